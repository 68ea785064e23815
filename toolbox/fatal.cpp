#include "toolbox/fatal.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolbox/safefile.h"
#include "toolbox/stdstreams.h"

namespace craq {

namespace {

// Closes standard output; false, with errno, when anything written to it
// was lost.
bool closeStandardOutput() {
    errno = 0;
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    const int error = errno;
    if (std::fclose(stdout) != 0 && !failed) return false;
    errno = error;
    return !failed;
}

// Temporary files never outlive the run; a failed run also takes back
// the files it kept only for a good ending, unless told to keep them.
[[noreturn]] void finishProcess(int status, bool keepResults) {
    removeRegisteredFiles(status != 0 && !keepResults);
    if (!closeStandardOutput()) {
        // The first cause (a full disk), not what later flushes found.
        const int error = standardOutputError() != 0 ? standardOutputError() : errno != 0 ? errno : EIO;
        std::fprintf(stderr, "%s: write error on standard output: %s\n", program_invocation_short_name,
                     std::strerror(error));
        if (status == 0) status = 1;
    }
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace

void endProcess(int status) { finishProcess(status, false); }

void stopKeepingResults() { finishProcess(1, true); }

void fatalExit(Stream stream, const std::string &text) {
    std::FILE *fp = stream == Stream::out ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), fp);
    endProcess(1);
}

void fatalExit(Stream stream, const std::string &text, const std::string &note) {
    std::FILE *fp = stream == Stream::out ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fflush(fp);
    std::fwrite(note.data(), 1, note.size(), stderr);
    endProcess(1);
}

void silentStop() { endProcess(1); }

void outOfMemory() { fatalExit(Stream::out, "out of memory!!"); }

void *zeroAlloc(std::size_t count, std::size_t size) {
    void *p = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (p == nullptr) outOfMemory();
    return p;
}

bool checkedAdd(int64_t a, int64_t b, int64_t *out) {
    return !__builtin_add_overflow(a, b, out);
}

bool checkedMul(int64_t a, int64_t b, int64_t *out) {
    return !__builtin_mul_overflow(a, b, out);
}

bool truncToInt(double value, int *out) {
    if (!(value > static_cast<double>(INT_MIN) - 1.0 &&
          value < static_cast<double>(INT_MAX) + 1.0))
        return false;  // also catches NaN
    *out = static_cast<int>(value);
    return true;
}

}  // namespace craq

#ifdef CRAQ_SANITIZE_BUILD
// The sanitizer build only: a huge request returns null to the caller, as
// it does in the normal build, so it reaches our own failure message
// instead of the address sanitizer's abort.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif
