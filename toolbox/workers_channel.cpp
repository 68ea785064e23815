// Worker processes and the frames of their channel (toolbox/workers_channel.h).
#include "toolbox/workers_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "toolbox/safefile.h"

namespace craq::channel {

// Its value is given to workers with the parent's pid so that the command can tell it runs as a
// worker.
const char kVariable[] = "CRAQ_WORKER_CHANNEL";

// Values go out in host byte order as raw bytes; Reader::u32 and Reader::u64 read them back with
// memcpy in the same order.
void putU32(std::string *s, uint32_t v) { s->append(reinterpret_cast<const char *>(&v), 4); }
void putU64(std::string *s, uint64_t v) { s->append(reinterpret_cast<const char *>(&v), 8); }
// A text field is its 32-bit byte count followed by the bytes, which Reader::text reads back.
void putText(std::string *s, const std::string &t) {
    putU32(s, static_cast<uint32_t>(t.size()));
    s->append(t);
}

// The length counts the type byte too, so it is never zero, and receiveFrame and takeFrames reject
// a zero length. For example, type 'T' with payload "ab" gives length 3 and 7 bytes in all.
std::string frame(char type, const std::string &payload) {
    std::string f;
    putU32(&f, static_cast<uint32_t>(payload.size() + 1));
    f.push_back(type);
    f.append(payload);
    return f;
}

// The position advances even when the field is short, so left() is then 0 and every later field
// also fails.
uint32_t Reader::u32() {
    uint32_t v = 0;
    if (left() >= 4) std::memcpy(&v, s.data() + at, 4);
    else ok = false;
    at += 4;
    return v;
}

uint64_t Reader::u64() {
    uint64_t v = 0;
    if (left() >= 8) std::memcpy(&v, s.data() + at, 8);
    else ok = false;
    at += 8;
    return v;
}

std::string Reader::text() {
    const uint32_t n = u32();
    // The length is checked against what is left before any copy is made, so a bogus count from a
    // worker sizes no memory.
    if (!ok || n > left()) {
        ok = false;
        return std::string();
    }
    std::string t = s.substr(at, n);
    at += n;
    return t;
}

std::string Reader::rest() const { return at < s.size() ? s.substr(at) : std::string(); }

// The socket is non-blocking, so a frame larger than its buffer is sent piece by piece, polling
// for room in between.
bool sendAll(int fd, const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p = {fd, POLLOUT, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

bool readAll(int fd, char *into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, into + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // End of file counts as failure, so a frame cut off by the worker's end reads as the
        // channel being gone.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool receiveFrame(int fd, char *type, std::string *payload) {
    uint32_t length = 0;
    if (!readAll(fd, reinterpret_cast<char *>(&length), 4) || length == 0) return false;
    std::string body(length, '\0');
    if (!readAll(fd, &body[0], length)) return false;
    *type = body[0];
    *payload = body.substr(1);
    return true;
}

// A partial frame at the end stops the loop and stays in inbox for the next read. For example,
// with 10 bytes where the first length is 3, one frame of 7 bytes is taken and 3 bytes remain. A
// declared length is compared with the bytes present before it is copied, so a huge length only
// waits.
bool takeFrames(std::string *inbox, std::vector<Frame> *frames) {
    std::size_t at = 0;
    bool ok = true;
    while (inbox->size() - at >= 4) {
        uint32_t length = 0;
        std::memcpy(&length, inbox->data() + at, 4);
        if (length == 0) {
            ok = false;
            break;
        }
        if (inbox->size() - at - 4 < length) break;
        Frame f;
        f.type = (*inbox)[at + 4];
        f.payload = inbox->substr(at + 5, length - 1);
        frames->push_back(std::move(f));
        at += 4 + static_cast<std::size_t>(length);
    }
    // Only the bytes of whole frames are removed, including when a zero length ended the loop.
    inbox->erase(0, at);
    return ok;
}

// Setting the descriptor to -1 makes a second call do nothing.
void closeFd(int *fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void drain(int *fd, std::string *into, bool block) {
    while (*fd >= 0) {
        char buffer[65536];
        const ssize_t n = read(*fd, buffer, sizeof buffer);
        if (n > 0) {
            into->append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (!block) return;
            pollfd p = {*fd, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        // End of file, or an error other than EINTR or EAGAIN, closes the pipe, which also ends
        // the loop.
        closeFd(fd);  // its end
    }
}

bool start(Process *p, char *const *argv, char *const *envp) {
    int sv[2], out[2], err[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(sv[0]);
        close(sv[1]);
        return false;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(sv[0]);
        close(sv[1]);
        close(out[0]);
        close(out[1]);
        return false;
    }
    // It is opened before the fork so that the child makes only async-signal-safe calls before
    // execve.
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();

    // No signal handler of this process may run in the child before exec:
    // it would remove this process's files.
    sigset_t all, old;
    sigfillset(&all);
    // With all signals blocked across the fork, no handler can run in the child until it has reset
    // the handlers and restored the mask.
    pthread_sigmask(SIG_BLOCK, &all, &old);
    const pid_t pid = fork();
    if (pid == 0) {
        // Handlers go (they would act on this process's files); a signal
        // that is ignored stays ignored (a file-size limit then fails the
        // write).
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; sig++) {
            struct sigaction current;
            if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &current) != 0) continue;
            if (current.sa_handler != SIG_IGN) sigaction(sig, &dfl, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        // Terminal signals reach the run only; it ends its workers itself.
        setpgid(0, 0);
        // A run that dies without ending them ends them too.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then the death signal would never
        // come.
        if (getppid() != parent) _exit(127);
        if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0)
            _exit(127);
        // When the socket already has descriptor 3, dup2 would keep its close-on-exec flag, so the
        // flag is cleared instead.
        if (sv[1] == kFd ? fcntl(kFd, F_SETFD, 0) != 0 : dup2(sv[1], kFd) < 0) _exit(127);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve("/proc/self/exe", argv, envp);
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The child's ends are closed here so that the parent sees end of file once the worker ends.
    close(sv[1]);
    close(out[1]);
    close(err[1]);
    if (devNull >= 0) close(devNull);
    if (pid < 0) {
        close(sv[0]);
        close(out[0]);
        close(err[0]);
        return false;
    }
    registerWorkerProcess(pid);
    p->pid = pid;
    p->control = sv[0];
    p->out = out[0];
    p->err = err[0];
    setNonBlocking(p->control);
    setNonBlocking(p->out);
    setNonBlocking(p->err);
    return true;
}

// The descriptors are closed before the wait, and waitpid is retried when a signal interrupts it.
int reap(Process *p) {
    closeFd(&p->control);
    closeFd(&p->out);
    closeFd(&p->err);
    int st = 0;
    while (waitpid(p->pid, &st, 0) < 0 && errno == EINTR) {
    }
    unregisterWorkerProcess(p->pid);
    return st;
}

}  // namespace craq::channel
