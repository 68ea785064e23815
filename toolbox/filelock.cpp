// flock-based locks on files and folders, and the template set's locks.
#include "toolbox/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "toolbox/fatal.h"

namespace craq {

namespace {

// O_NONBLOCK: a FIFO planted at the name does not block the open.
constexpr int kLockOpen = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Opens path to lock it: for reading and writing when it may be (a file),
// for reading otherwise (a folder, a file this user may only read, a
// read-only mount).  create: O_CREAT, a new file getting 0666 less umask.
int openToLock(const std::string &path, int create) {
    const int fd = open(path.c_str(), O_RDWR | kLockOpen | create, 0666);
    if (fd >= 0 || (errno != EISDIR && errno != EACCES && errno != EROFS && errno != ETXTBSY)) return fd;
    return open(path.c_str(), O_RDONLY | kLockOpen | create, 0666);
}

// Takes the lock mode on fd, saying waitNote first when another process
// holds it.  On failure fd is closed and -1 returned, errno kept.
int takeLock(int fd, int mode, const std::string &waitNote) {
    int got = flock(fd, mode | LOCK_NB);
    if (got != 0 && errno == EWOULDBLOCK) {
        if (!waitNote.empty()) {
            std::fputs(waitNote.c_str(), stderr);
            std::fflush(stderr);
        }
        do got = flock(fd, mode);
        while (got != 0 && errno == EINTR);
    }
    if (got == 0) return fd;
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}

std::string setFolder(const std::string &dataRoot) { return dataRoot + "CL/"; }

// The gate's path: the data root folder itself ("" is the current folder).
std::string gatePath(const std::string &dataRoot) { return dataRoot.empty() ? "." : dataRoot; }

[[noreturn]] void cannotLock(const std::string &dataRoot, const char *purpose, const std::string &path,
                             const std::string &reason) {
    fatalExit(Stream::out, "cannot lock the template set " + setFolder(dataRoot) + purpose + " (" + path +
                               "): " + reason + "\n");
}

// A path missing, or a file where a folder of it should be: no set there.
bool missing(bool opened, int error) { return !opened && (error == ENOENT || error == ENOTDIR); }

}  // namespace

int lockPath(const std::string &path, bool exclusive, const std::string &waitNote, bool *opened) {
    const int fd = openToLock(path, 0);
    if (opened != nullptr) *opened = fd >= 0;
    if (fd < 0) return -1;
    return takeLock(fd, exclusive ? LOCK_EX : LOCK_SH, waitNote);
}

void unlockPath(int fd) {
    if (fd >= 0) close(fd);
}

std::string templateSetWaitNote(const std::string &dataRoot) {
    return "waiting for another run to finish with the template set " + setFolder(dataRoot) + "\n";
}

std::string templateSetReadersWaitNote(const std::string &dataRoot) {
    return "waiting for the runs reading the template set " + setFolder(dataRoot) + " to finish\n";
}

// The lock file is opened without following a link (one planted at its
// name would make the run create or lock whatever it points to) and must be
// a regular file.  Never closed: the lock goes when the process ends, after
// its last rename and its last word.
int lockTemplateSetForTraining(const std::string &dataRoot) {
    const std::string path = setFolder(dataRoot) + ".lock";
    const int fd = openToLock(path, O_CREAT);
    if (fd < 0) cannotLock(dataRoot, "", path, std::strerror(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) cannotLock(dataRoot, "", path, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) cannotLock(dataRoot, "", path, "not a regular file");
    if (takeLock(fd, LOCK_EX, templateSetWaitNote(dataRoot)) < 0)
        cannotLock(dataRoot, "", path, std::strerror(errno));
    return fd;
}

// The set's lock is never taken back: it goes when the process ends.
void lockTemplateSetForReading(const std::string &dataRoot, const std::function<void()> &atGate) {
    const std::string note = templateSetWaitNote(dataRoot);
    bool opened = false;
    const int gate = lockPath(gatePath(dataRoot), false, note, &opened);
    if (gate < 0) {
        if (missing(opened, errno)) return;
        cannotLock(dataRoot, " for reading", gatePath(dataRoot), std::strerror(errno));
    }
    if (atGate) atGate();
    const int set = lockPath(setFolder(dataRoot), false, note, &opened);
    if (set < 0 && !missing(opened, errno))
        cannotLock(dataRoot, " for reading", setFolder(dataRoot), std::strerror(errno));
    unlockPath(gate);
}

// The set's folder is taken exclusive and let go at once: the commit takes
// it again, and two descriptors of one process would wait for each other.
// No reader can come in between, as none passes the gate.
int holdOffTemplateSetReaders(const std::string &dataRoot) {
    const std::string note = templateSetReadersWaitNote(dataRoot);
    const int gate = lockPath(gatePath(dataRoot), true, note);
    if (gate < 0) cannotLock(dataRoot, " for replacing", gatePath(dataRoot), std::strerror(errno));
    const int set = lockPath(setFolder(dataRoot), true, note);
    if (set < 0) cannotLock(dataRoot, " for replacing", setFolder(dataRoot), std::strerror(errno));
    unlockPath(set);
    return gate;
}

}  // namespace craq
