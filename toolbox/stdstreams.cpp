// Standard streams of the programs and of their worker processes.
#include "toolbox/stdstreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace craq {

namespace {

// Holds only the first failure, of a write or of the close, so later errors never replace it;
// standardOutputError reports it.
int firstOutError = 0;
// 'L' for line buffering, 'F' for blocks, 'N' for none; ownStandardOutput sets it and
// standardOutputBuffering reports it with outSize, as in "F4096".
char outMode = 'F';
std::size_t outSize = BUFSIZ;

// Writes all of bytes to fd; the error, or 0.
int writeAll(int fd, const char *bytes, std::size_t size) {
    std::size_t done = 0;
    // A short write goes on from where it stopped and an interrupted one is tried again; a write
    // of zero bytes counts as EIO, so the loop cannot spin.
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// stdio calls this when it writes out its buffer; returning -1 with errno set raises the stream's
// error flag, while firstOutError keeps the reason that later flushes would no longer see.
ssize_t writeOut(void *, const char *bytes, std::size_t size) {
    if (const int error = writeAll(STDOUT_FILENO, bytes, size)) {
        if (firstOutError == 0) firstOutError = error;
        errno = error;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

int closeOut(void *) {
    // fclose of stdout closes descriptor 1 here, so an error that close reports also counts as a
    // failed write.
    if (close(STDOUT_FILENO) == 0) return 0;
    if (firstOutError == 0) firstOutError = errno;
    return -1;
}

// A worker's stream: each write becomes one record on the pipe, a tag
// ('O' or 'E'), the length (32 bits, host order) and the bytes.
struct Tagged {
    int fd;
    char tag;
};

ssize_t writeTagged(void *cookie, const char *bytes, std::size_t size) {
    const Tagged *t = static_cast<const Tagged *>(cookie);
    // One record per write: 'O' plus the two bytes of "hi" gives the tag, four length bytes and
    // the bytes, seven in all, sent through a single writeAll.
    std::string record(1, t->tag);
    const uint32_t length = static_cast<uint32_t>(size);
    record.append(reinterpret_cast<const char *>(&length), 4);
    record.append(bytes, size);
    if (const int error = writeAll(t->fd, record.data(), record.size())) {
        errno = error;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

// Both streams share the pipe, so closing one stream must not close the descriptor.
int closeTagged(void *) { return 0; }

bool setBuffering(std::FILE *fp, char mode, std::size_t size) {
    // Any letter other than 'L' or 'F' means unbuffered, which takes size 0.
    const int how = mode == 'L' ? _IOLBF : mode == 'F' ? _IOFBF : _IONBF;
    return setvbuf(fp, nullptr, how, how == _IONBF ? 0 : size) == 0;
}

}  // namespace

void ownStandardOutput() {
    // Bytes already buffered in the library's stream go out before the new stream takes over.
    std::fflush(stdout);
    // The C library's own choice for descriptor 1: a terminal by line, a
    // file or pipe in blocks of its size (at most BUFSIZ).
    struct stat st;
    outMode = 'F';
    outSize = BUFSIZ;
    if (fstat(STDOUT_FILENO, &st) == 0) {
        if (S_ISCHR(st.st_mode) && isatty(STDOUT_FILENO)) outMode = 'L';
        // A smaller block size is taken and a larger one keeps BUFSIZ: blksize 4096 with BUFSIZ
        // 8192 gives "F4096".
        if (st.st_blksize > 0 && st.st_blksize < BUFSIZ) outSize = static_cast<std::size_t>(st.st_blksize);
    }
    cookie_io_functions_t io = {nullptr, writeOut, nullptr, closeOut};
    std::FILE *fp = fopencookie(nullptr, "w", io);
    if (fp == nullptr || !setBuffering(fp, outMode, outSize)) {
        if (fp != nullptr) std::fclose(fp);
        return;  // the library's own stream stays
    }
    stdout = fp;
}

int standardOutputError() { return firstOutError; }

std::string standardOutputBuffering() { return outMode + std::to_string(outSize); }

bool tagStandardStreams(int fd, const std::string &buffering) {
    // "F4096" passes; "F" and "F0" fail, as does "F2097152", which is above 1 MiB. After 'N' any
    // number is accepted.
    if (buffering.size() < 2 || std::strchr("LFN", buffering[0]) == nullptr) return false;
    char *end = nullptr;
    const unsigned long size = std::strtoul(buffering.c_str() + 1, &end, 10);
    if (*end != '\0' || (buffering[0] != 'N' && (size == 0 || size > (1u << 20)))) return false;
    // The streams use these cookies for as long as they live, so they are static; a second call
    // points both at the new fd.
    static Tagged out{fd, 'O'}, err{fd, 'E'};
    out.fd = err.fd = fd;
    cookie_io_functions_t io = {nullptr, writeTagged, nullptr, closeTagged};
    std::FILE *o = fopencookie(&out, "w", io);
    std::FILE *e = fopencookie(&err, "w", io);
    if (o == nullptr || e == nullptr || !setBuffering(o, buffering[0], size) || !setBuffering(e, 'N', 0)) {
        if (o != nullptr) std::fclose(o);
        if (e != nullptr) std::fclose(e);
        return false;
    }
    // Earlier bytes go out through the old streams before they are replaced.
    std::fflush(stdout);
    std::fflush(stderr);
    stdout = o;
    stderr = e;
    return true;
}

bool takeStreamChunks(std::string *pending, std::vector<StreamChunk> *chunks) {
    std::size_t at = 0;
    while (pending->size() - at >= 5) {
        const char tag = (*pending)[at];
        if (tag != 'O' && tag != 'E') return false;
        uint32_t length = 0;
        std::memcpy(&length, pending->data() + at + 1, 4);
        // A record that is not complete yet stops the loop and stays in pending: a length of 3
        // with only two bytes after the header waits for more.
        if (pending->size() - at - 5 < length) break;
        StreamChunk c;
        c.err = tag == 'E';
        c.bytes = pending->substr(at + 5, length);
        chunks->push_back(std::move(c));
        at += 5 + static_cast<std::size_t>(length);
    }
    pending->erase(0, at);
    return true;
}

void playBack(const StreamChunk &chunk) {
    if (chunk.err) {
        std::fwrite(chunk.bytes.data(), 1, chunk.bytes.size(), stderr);
        return;
    }
    // Each output chunk is flushed at once, so it comes out before any standard-error chunk that
    // follows it.
    std::fwrite(chunk.bytes.data(), 1, chunk.bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace craq
