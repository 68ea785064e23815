// A library the stop tests preload into the programs: it stops a program
// at a chosen rename, standing in for SIGKILL, a power cut or a preemption
// at the worst moment.
//
//   CRAQ_RENAME_HOOK=<action>:<n>:<text>
//
// Before the n-th rename (from 1) whose new name holds <text>, the process
// kills itself with SIGKILL ("kill"), stops itself with SIGSTOP and goes on
// once continued ("stop"), or fails the rename with EIO ("fail").
#include <dlfcn.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int rename(const char *from, const char *to) {
    static int (*real)(const char *, const char *);
    static int seen;
    if (real == nullptr) real = reinterpret_cast<int (*)(const char *, const char *)>(dlsym(RTLD_NEXT, "rename"));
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
    return real(from, to);
}
