// The finishing of file groups whose writer is gone, and the removal of
// temporary files nobody holds (toolbox/safefile.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "toolbox/filelock.h"
#include "toolbox/safefile.h"
#include "toolbox/safefile_record.h"
#include "toolbox/safefile_stops.h"

namespace craq {

namespace records {

std::vector<std::string> folderNames(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent *e = readdir(dir)) names.emplace_back(e->d_name);
    closedir(dir);
    return names;
}

namespace {

// The groups of folders this process has finished (finishLeftGroups): the
// folders where a group that has a file in one of them keeps its record.
std::vector<std::vector<std::string>> &knownGroups() {
    static auto *groups = new std::vector<std::vector<std::string>>();
    return *groups;
}

bool holdsRecord(const std::string &folder) {
    for (const std::string &name : folderNames(folder))
        if (hiddenKind(name) == "grp") return true;
    return false;
}

// Whether a record lies in folder or in a folder of its group (a store
// entry's record is in FV/, its class file's temporary in FVC/).
bool recordNear(const std::string &folder) {
    if (holdsRecord(folder)) return true;
    const std::string f = asFolder(folder);
    for (const std::vector<std::string> &group : knownGroups()) {
        if (std::find(group.begin(), group.end(), f) == group.end()) continue;
        for (const std::string &other : group)
            if (other != f && holdsRecord(other)) return true;
    }
    return false;
}

}  // namespace

void sweepTemporaries(const std::string &folder, const std::vector<std::string> &names,
                      const std::vector<std::string> &fixedTemporaries) {
    for (const std::string &name : names) {
        if (hiddenKind(name) != "tmp" &&
            std::find(fixedTemporaries.begin(), fixedTemporaries.end(), name) == fixedTemporaries.end())
            continue;
        // Taken only when nobody holds it and the name still stands for
        // the file opened.
        const std::string path = folder + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened, named;
        // A record beside it, looked for once the file is held: a writer
        // that is gone wrote its record before it died, and its group's
        // temporary files say which of its files were moved, so they stay
        // until the record is finished.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev && S_ISREG(opened.st_mode) &&
            !recordNear(folder))
            unlink(path.c_str());
        close(fd);
    }
}

}  // namespace records

namespace {

using namespace records;

// Files a record may be, at most (a planted file is not read whole).
constexpr off_t kLargestRecord = 64 << 20;

void say(const std::string &text) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void cannotFinish(const std::string &record, const std::string &reason, bool mixed = true) {
    say("cannot finish the file group " + record + ": " + reason + (mixed ? "; its files may be mixed" : "") +
        "\n");
}

void ignoring(const std::string &record, const std::string &wrong) {
    say("ignoring the file group record " + record + ": " + wrong + "\n");
}

// Finishes one left record (its folder is locked): settles its group, then
// the record goes.  False when the record stays (invalid, or its group
// could not be settled), named on standard error.
bool finishRecord(const RecordPlace &place) {
    const std::string path = place.folder + place.name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;  // finished by its writer meanwhile
        cannotFinish(path, systemText(errno));
        return false;
    }
    struct stat opened, named;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        cannotFinish(path, "cannot lock it: " + systemText(errno));
        close(fd);
        return false;
    }
    if (fstat(fd, &opened) != 0 || lstat(path.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
        close(fd);
        return true;  // gone meanwhile
    }
    std::string text;
    if (!S_ISREG(opened.st_mode) || opened.st_size > kLargestRecord) {
        ignoring(path, "not a record file");
        close(fd);
        return false;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    if (n < 0) {
        cannotFinish(path, systemText(errno));
        close(fd);
        return false;
    }
    std::vector<Member> group;
    std::vector<bool> placed;
    std::string wrong = decodeRecord(text, place, &group);
    if (wrong.empty()) wrong = placedMembers(group, &placed);
    if (!wrong.empty()) {
        ignoring(path, wrong);
        close(fd);
        return false;
    }
    std::string reason;
    const bool stands = std::find(placed.begin(), placed.end(), false) == placed.end();
    bool settled = settleGroup(group, placed, false, &reason);
    if (settled && unlink(path.c_str()) != 0) {
        reason = "cannot remove it: " + systemText(errno);
        settled = false;
    }
    if (!settled) cannotFinish(path, reason, !stands);
    close(fd);
    return settled;
}

}  // namespace

std::string siblingFolder(const std::string &folder, const std::string &name) {
    return parentFolder(folder) + name + "/";
}

void finishLeftGroups(const GroupFolders &where) {
    std::vector<std::string> folders;
    for (const std::string &f : where.folders) folders.push_back(asFolder(f));
    if (folders.size() > 1) knownGroups().push_back(folders);
    std::vector<std::vector<std::string>> names;
    bool allFinished = true;
    for (const std::string &folder : folders) {
        names.push_back(folderNames(folder));
        int folderLock = -1;
        std::string lockFailure;
        for (const std::string &name : names.back()) {
            if (hiddenKind(name) != "grp") continue;
            // Under the folder's lock no writer is between its renames here:
            // a record found is a writer's that is gone.
            if (folderLock < 0 && lockFailure.empty()) {
                const std::string note = where.waitNote.empty()
                                             ? "waiting for another run to finish writing " + folder + "\n"
                                             : where.waitNote;
                folderLock = lockPath(folder, true, note);
                if (folderLock < 0) lockFailure = "cannot lock " + folder + ": " + systemText(errno);
            }
            if (folderLock < 0) {
                cannotFinish(folder + name, lockFailure);
                allFinished = false;
                continue;
            }
            stops::SignalHold hold;
            allFinished = finishRecord({folder, name, folders, where.fixedTemporaries}) && allFinished;
        }
        unlockPath(folderLock);
    }
    // While a record stays, so does everything beside it: the temporary
    // files of a group left unfinished tell which of its files were moved.
    if (!allFinished) return;
    for (std::size_t k = 0; k < folders.size(); k++) sweepTemporaries(folders[k], names[k], where.fixedTemporaries);
}

}  // namespace craq
