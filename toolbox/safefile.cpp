// Groups of files replaced whole: temporary files beside their places and
// the commit of a group in its steps.  The record and the settling of a
// group are in toolbox/safefile_record.cpp, the finishing of groups whose
// writer is gone in toolbox/safefile_finish.cpp, the clean-up on a stop in
// toolbox/safefile_stops.cpp.
#include "toolbox/safefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "toolbox/fatal.h"
#include "toolbox/filelock.h"
#include "toolbox/safefile_record.h"
#include "toolbox/safefile_stops.h"
#include "toolbox/textline.h"

namespace craq {

using stops::holdForReport;
using stops::kTemporary;
using stops::registerPath;
using stops::SignalHold;
using stops::unregisterPath;

namespace {

using records::asFolder;
using records::baseOf;
using records::folderOf;
using records::hiddenName;
using records::Member;
using records::systemText;

GroupSink &groupSink() {
    static GroupSink *sink = new GroupSink();
    return *sink;
}

// ---- temporary files and their locks -------------------------------------------
//
// A temporary file is locked by its maker from the moment it has a name on
// disk until it is renamed or removed.  A process that opens it between its
// creation and the lock and finds it unheld may remove it; the maker then
// finds its file without a name and makes another.

// Creates path new (O_EXCL; never through a link), open for reading too
// (its bytes are hashed for the record), and locks it; the descriptor, or
// -1 with errno set.  A lock that cannot be taken removes the file again
// and says why in *lockFailure.
int createLocked(const std::string &path, std::string *lockFailure) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    int error = 0;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
    }
    if (error != 0) {
        unlink(path.c_str());
        close(fd);
        *lockFailure = "cannot lock " + path + ": " + systemText(error);
        errno = error;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_nlink == 0) {
        close(fd);
        errno = EEXIST;  // removed meanwhile: try another name
        return -1;
    }
    return fd;
}

// Once per folder and process, before its first new file.
void sweepOnce(const std::string &folder) {
    static std::set<std::string> *swept = new std::set<std::string>();
    if (!swept->insert(folder).second) return;
    records::sweepTemporaries(folder, records::folderNames(folder));
}

// Writes the record of group beside its first file: made under a locked
// temporary name, flushed, then renamed to its own name, so it appears
// whole and held.  Its folder is flushed by the caller.  Returns the
// descriptor holding it (-1 and *reason on failure) and its path in
// *recordPath.
int writeRecord(const std::vector<Member> &group, std::string *recordPath, std::string *reason) {
    const std::string text = records::encodeRecord(group);
    const std::string first = group[0].finalPath();
    std::string temp, lockFailure;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        temp = hiddenName(first, "tmp");
        fd = createLocked(temp, &lockFailure);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *reason = lockFailure.empty() ? systemText(errno) : lockFailure;
        return -1;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    *recordPath = hiddenName(first, "grp");
    errno = 0;
    if (done != text.size() || (fsync(fd) != 0 && errno != EINVAL) ||
        rename(temp.c_str(), recordPath->c_str()) != 0) {
        *reason = systemText(errno);
        unlink(temp.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

// Names a kept name for each member that replaces a file (made once the
// record is on disk); their folders go to *folders.
void nameKeptFiles(std::vector<Member> &group, std::set<std::string> *folders) {
    for (Member &m : group) {
        struct stat st;
        if (lstat(m.finalPath().c_str(), &st) != 0) continue;
        m.keptName = baseOf(hiddenName(m.finalPath(), "old"));
        folders->insert(m.folder);
    }
}

// 0 when path can take a new file (canReplace), else the reason.  A
// symbolic link at path can: the new file replaces the link itself.
int replaceProblem(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode)) return 0;
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    close(fd);
    return S_ISREG(st.st_mode) ? 0 : EINVAL;
}

// Checks, flushes to disk and closes one member's file (the lock stays).
bool finish(std::FILE *fp, bool toDisk, std::string *reason) {
    errno = 0;
    const bool flushed = std::fflush(fp) == 0 && !std::ferror(fp);
    const int error = errno;
    if (!flushed) {
        std::fclose(fp);
        *reason = systemText(error);
        return false;
    }
    // EINVAL: a file that cannot be synced (a special file); nothing to do.
    if (toDisk && fsync(fileno(fp)) != 0 && errno != EINVAL) {
        *reason = systemText(errno);
        std::fclose(fp);
        return false;
    }
    errno = 0;
    if (std::fclose(fp) != 0) {
        *reason = systemText(errno);
        return false;
    }
    return true;
}

}  // namespace

// ---- FileSet -----------------------------------------------------------------

FileSet::~FileSet() { discard(); }

std::FILE *FileSet::createOrStop(const std::string &finalPath, const std::string &message) {
    std::FILE *fp = create(finalPath);
    if (fp == nullptr) fatalExit(Stream::out, message + "\n");
    return fp;
}

std::FILE *FileSet::create(const std::string &finalPath, const std::string &temporaryPath) {
    File m;
    m.finalPath = finalPath;
    if (const int problem = replaceProblem(m.finalPath)) {
        errno = problem;
        return nullptr;
    }
    if (groupSink()) {
        // A worker: the file is kept in memory; its folder must take a new
        // file as it would in the run.
        const std::string folder = folderOf(m.finalPath);
        if (access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) return nullptr;
        m.memory = std::make_shared<Memory>();
        m.fp = open_memstream(&m.memory->bytes, &m.memory->size);
        if (m.fp == nullptr) return nullptr;
        members_.push_back(m);
        return members_.back().fp;
    }
    int fd = -1;
    std::string lockFailure;
    if (!temporaryPath.empty()) {
        // A fixed name: whatever stands there (a file an earlier run left, a
        // link planted by someone else) is removed, never followed, and the
        // file is made anew by this process.  Something planted again in
        // between makes the creation fail with EEXIST; a few tries, then
        // give up.
        m.tempPath = temporaryPath;
        m.slot = registerPath(m.tempPath, kTemporary);
        for (int attempt = 0; attempt < 10 && fd < 0 && lockFailure.empty(); attempt++) {
            if (unlink(m.tempPath.c_str()) != 0 && errno != ENOENT) break;
            fd = createLocked(m.tempPath, &lockFailure);
            if (fd < 0 && errno != EEXIST) break;
        }
    } else {
        sweepOnce(folderOf(m.finalPath));
        for (int attempt = 0; attempt < 100 && fd < 0 && lockFailure.empty(); attempt++) {
            if (m.slot >= 0) unregisterPath(m.slot);
            m.tempPath = hiddenName(m.finalPath, "tmp");
            m.slot = registerPath(m.tempPath, kTemporary);
            fd = createLocked(m.tempPath, &lockFailure);
            if (fd < 0 && errno != EEXIST) break;
        }
    }
    // The caller's own message follows: it cannot name the lock.
    if (!lockFailure.empty()) {
        const int error = errno;
        std::fputs((lockFailure + "\n").c_str(), stderr);
        errno = error;
    }
    if (fd >= 0) m.lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0 && m.lockFd >= 0) m.fp = fdopen(fd, "w");
    if (m.fp == nullptr) {
        const int error = errno;
        if (fd >= 0) {
            ::close(fd);
            unlink(m.tempPath.c_str());
        }
        if (m.lockFd >= 0) ::close(m.lockFd);
        unregisterPath(m.slot);
        errno = error;
        return nullptr;
    }
    members_.push_back(m);
    return m.fp;
}

void FileSet::close(std::FILE *fp) {
    for (File &m : members_) {
        if (m.fp != fp || fp == nullptr) continue;
        m.fp = nullptr;
        m.finished = true;
        if (!finish(fp, m.lockFd >= 0, &m.failure) && m.failure.empty()) m.failure = systemText(EIO);
        return;
    }
}

void FileSet::release(bool removeTemporaries) {
    for (File &m : members_) {
        if (m.fp != nullptr) std::fclose(m.fp);
        if (removeTemporaries && !m.tempPath.empty()) unlink(m.tempPath.c_str());
        if (m.lockFd >= 0) ::close(m.lockFd);
        unregisterPath(m.slot);
    }
    members_.clear();
    lockFolders_.clear();
}

void FileSet::discard() { release(true); }

bool FileSet::finishAll(std::string *failedPath, std::string *reason) {
    for (File &m : members_) {
        std::FILE *fp = m.fp;
        m.fp = nullptr;
        const bool done = m.finished ? m.failure.empty() : finish(fp, m.lockFd >= 0, reason);
        if (m.finished && !done) *reason = m.failure;
        if (!done) {
            *failedPath = m.finalPath;
            discard();
            return false;
        }
    }
    return true;
}

bool FileSet::commitToSink(std::string *failedPath, std::string *reason) {
    if (!finishAll(failedPath, reason)) return false;
    std::vector<FileBytes> files;
    for (const File &m : members_) {
        const Memory &mem = *m.memory;
        files.push_back({m.finalPath, std::string(mem.bytes != nullptr ? mem.bytes : "", mem.size)});
    }
    discard();
    groupSink()(files);
    return true;
}

// Step 1: every file complete and on disk, with the permissions of the file
// it replaces; a later file of one place replaces an earlier one.  The
// group's description (names, folders relative to the first file's, sizes
// and hashes) in *group.  On failure everything is discarded.
bool FileSet::prepare(std::vector<records::Member> *group, std::string *failedPath, std::string *reason) {
    if (!finishAll(failedPath, reason)) return false;
    for (std::size_t k = 0; k < members_.size(); k++) {
        for (std::size_t later = k + 1; later < members_.size(); later++) {
            if (members_[later].finalPath != members_[k].finalPath) continue;
            unlink(members_[k].tempPath.c_str());
            ::close(members_[k].lockFd);
            unregisterPath(members_[k].slot);
            members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(k--));
            break;
        }
    }
    for (const File &f : members_) {
        Member m;
        m.folder = folderOf(f.finalPath);
        m.finalName = baseOf(f.finalPath);
        m.tempName = baseOf(f.tempPath);
        struct stat st;
        if (stat(f.finalPath.c_str(), &st) == 0) fchmod(f.lockFd, st.st_mode & 07777);
        const std::string first = asFolder(group->empty() ? m.folder : (*group)[0].folder);
        const std::string parent = records::parentFolder(first);
        const std::string own = asFolder(m.folder);
        if (own != first && (parent.empty() || records::parentFolder(own) != parent)) {
            *reason = "the files of a group must lie in one folder or in sibling folders";
        } else if (!records::hashFile(f.lockFd, &m.size, &m.hash)) {
            *reason = systemText(errno);
        } else {
            m.rel = own == first ? "" : "../" + baseOf(own.substr(0, own.size() - 1)) + "/";
            group->push_back(m);
            continue;
        }
        *failedPath = f.finalPath;
        discard();
        return false;
    }
    return true;
}

// Step 2, with the folders locked and the stopping signals held: the
// record and the kept names, the folders flushed, the renames, the folders
// flushed again, then settling (toolbox/safefile_record.h) and the record
// goes.  A group that cannot be settled keeps its record for the next
// command.  False when the group did not stand.
bool FileSet::place(std::vector<records::Member> &group, std::string *failedPath, std::string *reason) {
    const bool recorded = group.size() > 1;
    std::vector<bool> placed(group.size(), false);
    std::string recordPath, failedFolder;
    int record = -1;
    bool ok = true;
    const auto fail = [&](const std::string &path, const std::string &why) {
        *failedPath = path;
        *reason = why;
        ok = false;
    };
    if (recorded) {
        std::set<std::string> folders = {group[0].folder};
        nameKeptFiles(group, &folders);
        record = writeRecord(group, &recordPath, reason);
        if (record < 0) fail(group[0].finalPath(), *reason);
        for (std::size_t k = 0; ok && k < group.size(); k++) {
            const Member &m = group[k];
            if (!m.keptName.empty() && linkat(AT_FDCWD, m.finalPath().c_str(), AT_FDCWD, m.keptPath().c_str(), 0) != 0)
                fail(m.finalPath(), systemText(errno));
        }
        // The record and the kept names are on disk before any rename.
        if (ok && !records::syncFolders(folders, &failedFolder, reason)) fail(group[0].finalPath(), *reason);
    }
    for (std::size_t k = 0; ok && k < group.size(); k++) {
        if (rename(group[k].tempPath().c_str(), group[k].finalPath().c_str()) != 0)
            fail(group[k].finalPath(), systemText(errno));
        else
            placed[k] = true;
    }
    // A flush that fails after the renames takes a recorded group back.
    std::set<std::string> folders;
    for (const Member &m : group) folders.insert(m.folder);
    if (ok && !records::syncFolders(folders, &failedFolder, reason)) {
        const auto in = [&](const Member &m) { return m.folder == failedFolder; };
        fail(std::find_if(group.begin(), group.end(), in)->finalPath(), *reason);
    }
    bool settled = true;
    if (recorded) {
        std::string why;
        settled = records::settleGroup(group, placed, !ok, &why);
        if (!settled && ok) fail(group[0].finalPath(), why);
    }
    if (record >= 0) {
        if (settled) unlink(recordPath.c_str());
        ::close(record);
    }
    // The temporary files of a group left unsettled stay: they tell the
    // next command which files were moved.
    release(!ok && settled);
    return ok;
}

bool FileSet::commit(std::string *failedPath, std::string *reason) {
    if (groupSink()) return commitToSink(failedPath, reason);
    std::vector<records::Member> group;
    if (!prepare(&group, failedPath, reason)) return false;
    if (group.empty()) return true;
    // Standard output that already failed stops the run here, before
    // anything changes.
    holdForReport();
    // One group at a time in the folder of its first file: writers of one
    // entry take turns, and no left group is finished under a live one.
    std::set<std::string> lockFolders(lockFolders_.begin(), lockFolders_.end());
    if (lockFolders.empty() && group.size() > 1) lockFolders.insert(asFolder(group[0].folder));
    std::vector<int> locks;
    for (const std::string &folder : lockFolders) {
        const std::string note =
            waitNote_.empty() ? "waiting for another run to finish writing " + folder + "\n" : waitNote_;
        locks.push_back(lockPath(folder, true, note));
        if (locks.back() >= 0) continue;
        *failedPath = group[0].finalPath();
        *reason = "cannot lock " + folder + ": " + systemText(errno);
        for (int fd : locks) unlockPath(fd);
        discard();
        return false;
    }
    bool ok;
    {
        SignalHold hold;
        ok = place(group, failedPath, reason);
    }
    for (int fd : locks) unlockPath(fd);
    return ok;
}

void FileSet::commitOrStop() {
    std::string path, reason;
    if (!commit(&path, &reason)) fatalExit(Stream::out, "cannot write " + path + ": " + reason + "\n");
}

// ---- groups computed in workers -------------------------------------------------

void sendGroupsTo(GroupSink sink) { groupSink() = std::move(sink); }

namespace {

// Adds files to set, each finished at once; false with the failure.
bool addFiles(FileSet &set, const std::vector<FileBytes> &files, std::string *failedPath, std::string *reason) {
    for (const FileBytes &f : files) {
        std::FILE *fp = set.create(f.finalPath);
        if (fp == nullptr) {
            *failedPath = f.finalPath;
            *reason = systemText(errno);
            return false;
        }
        std::fwrite(f.bytes.data(), 1, f.bytes.size(), fp);
        set.close(fp);
    }
    return true;
}

}  // namespace

bool writeGroup(const std::vector<FileBytes> &files, std::string *failedPath, std::string *reason) {
    FileSet set;
    return addFiles(set, files, failedPath, reason) && set.commit(failedPath, reason);
}

bool writeGroups(const std::vector<std::vector<FileBytes>> &groups, std::string *failedPath,
                 std::string *reason) {
    FileSet set;
    for (const std::vector<FileBytes> &files : groups) {
        if (files.empty()) continue;
        set.lockFolders_.push_back(asFolder(folderOf(files[0].finalPath)));
        if (!addFiles(set, files, failedPath, reason)) return false;
    }
    return set.commit(failedPath, reason);
}

bool canReplace(const std::string &path) { return replaceProblem(path) == 0; }

bool readFirstLine(const std::string &path, std::string *line) {
    std::FILE *fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return false;
    const bool read = readTextLine(fp, line);
    std::fclose(fp);
    return read;
}

}  // namespace craq
