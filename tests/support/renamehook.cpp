// A library the stop tests preload into the programs: it stops a program
// at a chosen rename, standing in for SIGKILL, a power cut or a preemption
// at the worst moment, and it fails locks and flushes as a troubled mount
// would.
//
//   CRAQ_RENAME_HOOK=<action>:<n>:<text>
//     Before the n-th rename (from 1) whose new name holds <text>, the
//     process kills itself with SIGKILL ("kill"), stops itself with SIGSTOP
//     and goes on once continued ("stop"), or fails the rename with EIO
//     ("fail").
//   CRAQ_FLOCK_HOOK=<errno>:<text>
//     Every flock on a descriptor whose path holds <text> (any path when
//     <text> is empty; "<text>$": whose path ends with <text>, as a folder
//     does) fails with that error number.
//   CRAQ_FSYNC_HOOK=<errno>:<text>
//     The same for fsync.
//   CRAQ_CALL_LOG=<file>
//     Appends a line per rename ("rename <from> <to>"), per fsync of a
//     folder ("fsync <folder>") and per flock ("flock <op> <path>") to file.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename F>
F realCall(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The path a descriptor was opened with ("" when unknown).
void pathOf(int fd, char *into, std::size_t size) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, into, size - 1);
    into[n > 0 ? n : 0] = '\0';
}

void logCall(const char *what, const char *a, const char *b) {
    const char *log = std::getenv("CRAQ_CALL_LOG");
    if (log == nullptr) return;
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[8400];
    const int n = std::snprintf(line, sizeof line, "%s %s%s%s\n", what, a, *b != '\0' ? " " : "", b);
    if (n > 0) (void)!write(fd, line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1);
    close(fd);
}

// The error number a <errno>:<text> hook gives for path, 0 when none.
int hookedError(const char *variable, const char *path) {
    const char *hook = std::getenv(variable);
    int error = 0, used = 0;
    if (hook == nullptr || std::sscanf(hook, "%d:%n", &error, &used) != 1 || used == 0) return 0;
    const char *text = hook + used;
    const std::size_t size = std::strlen(text), length = std::strlen(path);
    if (size > 0 && text[size - 1] == '$')
        return length >= size - 1 && std::strncmp(path + length - (size - 1), text, size - 1) == 0 ? error : 0;
    return std::strstr(path, text) != nullptr ? error : 0;
}

}  // namespace

extern "C" int rename(const char *from, const char *to) {
    static auto real = realCall<int (*)(const char *, const char *)>("rename");
    static int seen;
    const char *hook = std::getenv("CRAQ_RENAME_HOOK");
    char action[16];
    int n = 0;
    int used = 0;
    if (hook != nullptr && std::sscanf(hook, "%15[a-z]:%d:%n", action, &n, &used) == 2 && used > 0 &&
        std::strstr(to, hook + used) != nullptr && ++seen == n) {
        if (std::strcmp(action, "kill") == 0) raise(SIGKILL);
        if (std::strcmp(action, "stop") == 0) raise(SIGSTOP);
        if (std::strcmp(action, "fail") == 0) {
            errno = EIO;
            return -1;
        }
    }
    logCall("rename", from, to);
    return real(from, to);
}

extern "C" int flock(int fd, int operation) {
    static auto real = realCall<int (*)(int, int)>("flock");
    char path[4096];
    pathOf(fd, path, sizeof path);
    char op[8];
    std::snprintf(op, sizeof op, "%s%s", (operation & LOCK_SH) != 0 ? "sh" : (operation & LOCK_EX) != 0 ? "ex" : "un",
                  (operation & LOCK_NB) != 0 ? "nb" : "");
    logCall("flock", op, path);
    if (const int error = hookedError("CRAQ_FLOCK_HOOK", path)) {
        errno = error;
        return -1;
    }
    return real(fd, operation);
}

extern "C" int fsync(int fd) {
    static auto real = realCall<int (*)(int)>("fsync");
    char path[4096];
    pathOf(fd, path, sizeof path);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) logCall("fsync", path, "");
    if (const int error = hookedError("CRAQ_FSYNC_HOOK", path)) {
        errno = error;
        return -1;
    }
    return real(fd);
}
