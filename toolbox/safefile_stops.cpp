// The clean-up of a stop: a register of the temporary files (and of the
// files kept only for a good ending) that every error stop and the
// stopping signals remove, the worker processes they end first, and the
// holding of the signals while a group is put in place.
//
// Signals: the register is only changed, and a group only moved into place,
// with the four stopping signals blocked in the calling thread, so a
// handler never sees a half-changed register nor a half-moved group.  A
// signal that the kernel hands to another thread (the image library keeps
// worker threads) is passed on to the thread that registered the files,
// where it waits until the change is done.
#include "toolbox/safefile_stops.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "toolbox/fatal.h"
#include "toolbox/safefile.h"

namespace craq {

namespace stops {

namespace {

struct Entry {
    char *path = nullptr;  // malloc'ed; the handler reads it
    int kind = kFree;
};

// Never destroyed: a signal may arrive while static objects are destroyed.
std::vector<Entry> &entries() {
    static std::vector<Entry> *list = new std::vector<Entry>();
    return *list;
}

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    return set;
}


pthread_t ownerThread;
bool handlersInstalled = false;

// Stops held from a commit until its report is out (holdStopsUntilReported).
bool reportHoldWanted = false;
bool reportHeld = false;
sigset_t beforeReportHold;

void unlinkEntries(bool failed) {
    for (const Entry &e : entries()) {
        if (e.path == nullptr) continue;
        if (e.kind == kTemporary || (failed && e.kind == kOnFailure)) unlink(e.path);
    }
}

// Worker processes ended before this process's files are removed (a fixed
// table: the handler must not allocate).  0 marks a free slot.  They hold
// no file, so SIGKILL ends them at once, stopped ones too.
constexpr int kMaxWorkers = 1024;
pid_t workerPids[kMaxWorkers];

void endWorkers() {
    for (pid_t pid : workerPids)
        if (pid > 0) kill(pid, SIGKILL);
    for (pid_t &pid : workerPids) {
        if (pid <= 0) continue;
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
    }
}

extern "C" void onStopSignal(int sig) {
    if (!pthread_equal(pthread_self(), ownerThread)) {
        const int saved = errno;
        pthread_kill(ownerThread, sig);
        errno = saved;
        return;
    }
    endWorkers();
    unlinkEntries(true);
    // End by the same signal: it is delivered with the default action as
    // soon as this handler returns.
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

// Called with the signals held.
void installHandlers() {
    if (handlersInstalled) return;
    handlersInstalled = true;
    ownerThread = pthread_self();
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = onStopSignal;
    act.sa_mask = stopSignalSet();
    act.sa_flags = SA_RESTART;
    for (int sig : kStopSignals) {
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN) continue;  // nohup, a test's SIGXFSZ
        sigaction(sig, &act, nullptr);
    }
}

}  // namespace

SignalHold::SignalHold() {
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

SignalHold::~SignalHold() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void holdForReport() {
    // Standard output that failed (now or in an earlier write) stops the
    // run as any write error on it does, before the commit changes a file.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) endProcess(1);
    if (!reportHoldWanted || reportHeld) return;
    const sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &beforeReportHold);
    reportHeld = true;
}

int registerPath(const std::string &path, int kind) {
    char *copy = static_cast<char *>(std::malloc(path.size() + 1));
    if (copy == nullptr) outOfMemory();
    std::memcpy(copy, path.c_str(), path.size() + 1);
    SignalHold hold;
    installHandlers();
    std::vector<Entry> &list = entries();
    for (std::size_t i = 0; i < list.size(); i++) {
        if (list[i].kind == kFree) {
            list[i].path = copy;
            list[i].kind = kind;
            return static_cast<int>(i);
        }
    }
    list.push_back(Entry{copy, kind});
    return static_cast<int>(list.size() - 1);
}

void unregisterPath(int slot) {
    if (slot < 0) return;
    char *path = nullptr;
    {
        SignalHold hold;
        Entry &e = entries()[static_cast<std::size_t>(slot)];
        path = e.path;
        e.path = nullptr;
        e.kind = kFree;
    }
    std::free(path);
}

}  // namespace stops

// The public calls of the register (toolbox/safefile.h).
using namespace stops;

void removeOnFailure(const std::string &path) { stops::registerPath(path, stops::kOnFailure); }

void removeRegisteredFiles(bool failed) {
    SignalHold hold;
    endWorkers();
    unlinkEntries(failed);
}

void holdStopsUntilReported(bool on) {
    reported();
    reportHoldWanted = on;
}

void holdStopsForReport() { holdForReport(); }

void reported() {
    std::fflush(stdout);
    if (!reportHeld) return;
    reportHeld = false;
    pthread_sigmask(SIG_SETMASK, &beforeReportHold, nullptr);
}

void registerWorkerProcess(pid_t pid) {
    SignalHold hold;
    installHandlers();
    for (pid_t &slot : workerPids) {
        if (slot == 0) {
            slot = pid;
            return;
        }
    }
}

void unregisterWorkerProcess(pid_t pid) {
    SignalHold hold;
    for (pid_t &slot : workerPids)
        if (slot == pid) slot = 0;
}

}  // namespace craq
