// flock-based locks on files and folders.
#include "toolbox/filelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace craq {

int lockPath(const std::string &path, bool exclusive, const std::string &waitNote) {
    // O_NONBLOCK: a FIFO planted at the name does not block the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const int mode = exclusive ? LOCK_EX : LOCK_SH;
    if (flock(fd, mode | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!waitNote.empty()) {
        std::fputs(waitNote.c_str(), stderr);
        std::fflush(stderr);
    }
    while (flock(fd, mode) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void unlockPath(int fd) {
    if (fd >= 0) close(fd);
}

std::string templateSetWaitNote(const std::string &dataRoot) {
    return "waiting for another run to finish with the template set " + dataRoot + "CL/\n";
}

void lockTemplateSetForReading(const std::string &dataRoot) {
    // Never closed: the lock goes when the process ends.
    lockPath(dataRoot + "CL/", false, templateSetWaitNote(dataRoot));
}

}  // namespace craq
