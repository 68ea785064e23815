// Groups of files replaced whole: temporary files beside their places, the
// record that makes a group's renames all or nothing across any stop, and
// the finishing of groups whose writer is gone.  The clean-up on a stop is
// beside it (toolbox/safefile_stops.cpp).
#include "toolbox/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "toolbox/fatal.h"
#include "toolbox/filelock.h"
#include "toolbox/safefile_stops.h"
#include "toolbox/textline.h"

namespace craq {

using stops::holdForReport;
using stops::kTemporary;
using stops::registerPath;
using stops::SignalHold;
using stops::unregisterPath;

namespace {

GroupSink &groupSink() {
    static GroupSink *sink = new GroupSink();
    return *sink;
}

// ---- names -------------------------------------------------------------------

std::string folderOf(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a final path stands for: a symbolic link is followed (a few
// levels at most), so the file it names is replaced, not the link.
std::string followLinks(const std::string &path) {
    std::string p = path;
    for (int depth = 0; depth < 16; depth++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target.string() : folderOf(p) + target.string();
    }
    return p;
}

// Hidden names beside a final place: ".<name>.<kind><pid>-<random>.<n>",
// kind "tmp" (a new file being written), "old" (a stored file kept for the
// way back) or "grp" (the record of a group).  The name is cut so the whole
// stays within the file system's 255 bytes; nothing is read back from it
// but its kind (records hold the full paths).  The extension is never one
// that a folder listing of the programs picks up.
std::string hiddenName(const std::string &finalPath, const char *kind) {
    static unsigned long counter = 0;
    uint32_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = static_cast<uint32_t>(counter * 2654435761u);
    char tag[48];
    std::snprintf(tag, sizeof tag, "%s%ld-%08x.%lu", kind, static_cast<long>(getpid()), random,
                  counter++);
    return folderOf(finalPath) + "." + baseOf(finalPath).substr(0, 200) + "." + tag;
}

// The kind of a hidden name ("tmp", "old", "grp"), "" for any other name.
// Names of earlier versions (".<name>.tmp<owner>-<key>-<pid>.<n>") count
// too; an extension after the number is allowed.
std::string hiddenKind(const std::string &name) {
    if (name.size() < 2 || name[0] != '.') return "";
    for (std::string::size_type at = name.size(); at-- > 1;) {
        if (name[at] != '.') continue;
        const std::string kind = name.substr(at + 1, 3);
        if (kind != "tmp" && kind != "old" && kind != "grp") continue;
        std::size_t p = at + 4;
        const std::size_t from = p;
        while (p < name.size() && name[p] != '\0' && std::strchr("0123456789abcdef-", name[p]) != nullptr)
            p++;
        if (p == from || p >= name.size() || name[p] != '.') continue;
        std::size_t end = ++p;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9') end++;
        if (end == p || (end < name.size() && name[end] != '.')) continue;
        return kind;
    }
    return "";
}

std::string systemText(int error) { return std::strerror(error != 0 ? error : EIO); }

void syncFolder(const std::string &folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

void syncFolders(const std::set<std::string> &folders) {
    for (const std::string &f : folders) syncFolder(f);
}

// ---- temporary files and their locks -------------------------------------------
//
// A temporary file is locked by its maker from the moment it has a name on
// disk until it is renamed or removed.  A process that opens it between its
// creation and the lock and finds it unheld may remove it; the maker then
// finds its file without a name and makes another.

// Creates path new (O_EXCL; never through a link) and locks it; the
// descriptor, or -1 with errno set.
int createLocked(const std::string &path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat st;
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) {
        close(fd);
        errno = EEXIST;  // removed meanwhile: try another name
        return -1;
    }
    return fd;
}

// Opens path (never through a link) and takes its lock if nobody holds it
// and the name still stands for the file opened; -1 otherwise.
int takeUnheld(const std::string &path, bool wait) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat opened, named;
    if (flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0 || fstat(fd, &opened) != 0 ||
        lstat(path.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev || !S_ISREG(opened.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Removes the temporary files of folder that nobody holds.
void sweepTemporaries(const std::string &folder, const std::vector<std::string> &names) {
    for (const std::string &name : names) {
        if (hiddenKind(name) != "tmp") continue;
        const std::string path = folder + name;
        const int fd = takeUnheld(path, false);
        if (fd < 0) continue;
        unlink(path.c_str());
        close(fd);
    }
}

std::vector<std::string> folderNames(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent *e = readdir(dir)) names.emplace_back(e->d_name);
    closedir(dir);
    return names;
}

// Once per folder and process, before its first new file.
void sweepOnce(const std::string &folder) {
    static std::set<std::string> *swept = new std::set<std::string>();
    if (!swept->insert(folder).second) return;
    sweepTemporaries(folder, folderNames(folder));
}

// ---- the record of a group -------------------------------------------------------

struct Placed {
    std::string finalPath, tempPath, keptPath;  // keptPath "" when there was no file
    uint64_t dev = 0, ino = 0;                  // the new file
};

void putField(std::string *out, const std::string &field) {
    *out += std::to_string(field.size()) + ":" + field + "\n";
}

bool getField(const std::string &in, std::size_t *at, std::string *field) {
    const std::size_t colon = in.find(':', *at);
    if (colon == std::string::npos) return false;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(in.c_str() + *at, &end, 10);
    if (end != in.c_str() + colon || n > in.size() - colon - 1) return false;
    *field = in.substr(colon + 1, n);
    *at = colon + 1 + n;
    if (*at >= in.size() || in[*at] != '\n') return false;
    ++*at;
    return true;
}

const char kRecordHeader[] = "craq file group 1\n";

std::string encodeRecord(const std::vector<Placed> &group) {
    std::string out = kRecordHeader;
    putField(&out, std::to_string(group.size()));
    for (const Placed &p : group) {
        putField(&out, p.finalPath);
        putField(&out, p.tempPath);
        putField(&out, p.keptPath);
        putField(&out, std::to_string(p.dev) + " " + std::to_string(p.ino));
    }
    return out;
}

bool decodeRecord(const std::string &in, std::vector<Placed> *group) {
    const std::size_t header = std::strlen(kRecordHeader);
    if (in.compare(0, header, kRecordHeader) != 0) return false;
    std::size_t at = header;
    std::string count, ids;
    if (!getField(in, &at, &count)) return false;
    const unsigned long n = std::strtoul(count.c_str(), nullptr, 10);
    if (n == 0 || n > 100000) return false;
    for (unsigned long k = 0; k < n; k++) {
        Placed p;
        if (!getField(in, &at, &p.finalPath) || !getField(in, &at, &p.tempPath) ||
            !getField(in, &at, &p.keptPath) || !getField(in, &at, &ids))
            return false;
        char *end = nullptr;
        p.dev = std::strtoull(ids.c_str(), &end, 10);
        p.ino = std::strtoull(end, nullptr, 10);
        group->push_back(p);
    }
    return at == in.size();
}

bool isNewFile(const Placed &p, const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && st.st_ino == p.ino &&
           static_cast<uint64_t>(st.st_dev) == p.dev;
}

// Brings a group to one whole state: when every new file is in its place
// the group stands; otherwise every place gets its old file back (or is
// emptied when it had none) and the new files not placed go.  The kept
// names go in both cases.  The same step ends a failed commit and
// finishes the group of a writer that is gone.
void settleGroup(const std::vector<Placed> &group) {
    bool all = true;
    std::vector<bool> placed;
    for (const Placed &p : group) {
        placed.push_back(isNewFile(p, p.finalPath));
        all = all && placed.back();
    }
    std::set<std::string> folders;
    for (std::size_t k = 0; k < group.size(); k++) {
        const Placed &p = group[k];
        if (!all) folders.insert(folderOf(p.finalPath));
        if (all) {
            if (!p.keptPath.empty()) unlink(p.keptPath.c_str());
        } else if (placed[k]) {
            // A kept name that is gone leaves the new file: better than none.
            if (p.keptPath.empty())
                unlink(p.finalPath.c_str());
            else
                rename(p.keptPath.c_str(), p.finalPath.c_str());
        } else {
            if (isNewFile(p, p.tempPath)) unlink(p.tempPath.c_str());
            if (!p.keptPath.empty()) unlink(p.keptPath.c_str());
        }
    }
    // A group that stands needs no flush: after a power cut its kept names
    // and record come back at most, and are finished again.
    syncFolders(folders);
}

// Writes the record of group beside its first file: made under a locked
// temporary name, flushed, then renamed to its own name, so it appears
// whole and held.  Its folder is flushed by the caller.  Returns the descriptor holding it (-1, errno set, on
// failure) and its path in *recordPath.
int writeRecord(const std::vector<Placed> &group, std::string *recordPath) {
    const std::string text = encodeRecord(group);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        temp = hiddenName(group[0].finalPath, "tmp");
        fd = createLocked(temp);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    *recordPath = hiddenName(group[0].finalPath, "grp");
    if (done != text.size() || fsync(fd) != 0 || rename(temp.c_str(), recordPath->c_str()) != 0) {
        const int error = errno != 0 ? errno : EIO;
        unlink(temp.c_str());
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Finishes one left record (the folder is locked): settles its group,
// then the record goes.
void finishRecord(const std::string &path) {
    const int fd = takeUnheld(path, true);
    if (fd < 0) return;  // finished by its writer meanwhile
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    std::vector<Placed> group;
    // A record that does not read holds no plan to follow (it cannot be
    // one the writer finished writing).
    if (n == 0 && decodeRecord(text, &group)) settleGroup(group);
    unlink(path.c_str());
    close(fd);
}

// 0 when path can take a new file (canReplace), else the reason.
int replaceProblem(const std::string &path) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    close(fd);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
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
    Member m;
    m.finalPath = followLinks(finalPath);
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
    if (!temporaryPath.empty()) {
        // A fixed name: whatever stands there (a file an earlier run left, a
        // link planted by someone else) is removed, never followed, and the
        // file is made anew by this process.  Something planted again in
        // between makes the creation fail with EEXIST; a few tries, then
        // give up.
        m.tempPath = temporaryPath;
        m.slot = registerPath(m.tempPath, kTemporary);
        for (int attempt = 0; attempt < 10 && fd < 0; attempt++) {
            if (unlink(m.tempPath.c_str()) != 0 && errno != ENOENT) break;
            fd = createLocked(m.tempPath);
            if (fd < 0 && errno != EEXIST) break;
        }
    } else {
        sweepOnce(folderOf(m.finalPath));
        for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
            if (m.slot >= 0) unregisterPath(m.slot);
            m.tempPath = hiddenName(m.finalPath, "tmp");
            m.slot = registerPath(m.tempPath, kTemporary);
            fd = createLocked(m.tempPath);
            if (fd < 0 && errno != EEXIST) break;
        }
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
    for (Member &m : members_) {
        if (m.fp != fp || fp == nullptr) continue;
        m.fp = nullptr;
        m.finished = true;
        if (!finish(fp, m.lockFd >= 0, &m.failure) && m.failure.empty()) m.failure = systemText(EIO);
        return;
    }
}

void FileSet::discard() {
    for (Member &m : members_) {
        if (m.fp != nullptr) std::fclose(m.fp);
        if (!m.tempPath.empty()) unlink(m.tempPath.c_str());
        if (m.lockFd >= 0) ::close(m.lockFd);
        unregisterPath(m.slot);
    }
    members_.clear();
}

bool FileSet::finishAll(std::string *failedPath, std::string *reason) {
    for (Member &m : members_) {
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
    for (const Member &m : members_) {
        const Memory &mem = *m.memory;
        files.push_back({m.finalPath, std::string(mem.bytes != nullptr ? mem.bytes : "", mem.size)});
    }
    discard();
    groupSink()(files);
    return true;
}

bool FileSet::commit(std::string *failedPath, std::string *reason) {
    if (groupSink()) return commitToSink(failedPath, reason);
    // Every file complete and on disk before any is moved.
    if (!finishAll(failedPath, reason)) return false;
    std::vector<Placed> group;
    for (const Member &m : members_) {
        struct stat st;
        if (stat(m.finalPath.c_str(), &st) == 0) chmod(m.tempPath.c_str(), st.st_mode & 07777);
        Placed p;
        p.finalPath = m.finalPath;
        p.tempPath = m.tempPath;
        if (fstat(m.lockFd, &st) == 0) {
            p.dev = static_cast<uint64_t>(st.st_dev);
            p.ino = static_cast<uint64_t>(st.st_ino);
        }
        group.push_back(p);
    }
    if (group.empty()) return true;

    // One group at a time in the folder of its first file: writers of one
    // entry take turns, and no left group is finished under a live one.
    int folderLock = -1;
    if (group.size() > 1) {
        const std::string folder = folderOf(group[0].finalPath);
        folderLock = lockPath(folder.empty() ? "." : folder, true, waitNote_);
    }
    holdForReport();
    bool ok = true;
    {
        SignalHold hold;
        std::string recordPath;
        int record = -1;
        std::set<std::string> folders;  // folders with new names to flush
        if (group.size() > 1) {
            for (Placed &p : group) {
                struct stat st;
                if (lstat(p.finalPath.c_str(), &st) != 0) continue;
                p.keptPath = hiddenName(p.finalPath, "old");
                folders.insert(folderOf(p.finalPath));
            }
            folders.insert(folderOf(group[0].finalPath));
            record = writeRecord(group, &recordPath);
            ok = record >= 0;
            if (!ok) {
                *failedPath = group[0].finalPath;
                *reason = systemText(errno);
            }
            for (std::size_t k = 0; ok && k < group.size(); k++) {
                const Placed &p = group[k];
                if (!p.keptPath.empty() && link(p.finalPath.c_str(), p.keptPath.c_str()) != 0) {
                    *failedPath = p.finalPath;
                    *reason = systemText(errno);
                    ok = false;
                }
            }
            // The record and the kept names are on disk before any rename.
            if (ok) syncFolders(folders);
            folders.clear();
        }
        for (std::size_t k = 0; ok && k < group.size(); k++) {
            const Placed &p = group[k];
            folders.insert(folderOf(p.finalPath));
            if (rename(p.tempPath.c_str(), p.finalPath.c_str()) != 0) {
                *failedPath = p.finalPath;
                *reason = systemText(errno);
                ok = false;
            }
        }
        syncFolders(folders);
        // A group is settled only when it has a record; a single file's
        // rename is whole by itself.
        if (group.size() > 1) settleGroup(group);
        if (record >= 0) {
            unlink(recordPath.c_str());
            ::close(record);
        }
        for (Member &m : members_) {
            if (!ok) unlink(m.tempPath.c_str());
            if (m.lockFd >= 0) ::close(m.lockFd);
            m.lockFd = -1;
            unregisterPath(m.slot);
        }
        members_.clear();
    }
    unlockPath(folderLock);
    return ok;
}

void FileSet::commitOrStop() {
    std::string path, reason;
    if (!commit(&path, &reason)) fatalExit(Stream::out, "cannot write " + path + ": " + reason + "\n");
}

void finishLeftGroups(const std::string &folder, const std::string &waitNote) {
    const std::vector<std::string> names = folderNames(folder);
    int folderLock = -1;
    for (const std::string &name : names) {
        if (hiddenKind(name) != "grp") continue;
        // Under the folder's lock no writer is between its renames here:
        // a record found is a writer's that is gone.
        if (folderLock < 0) folderLock = lockPath(folder.empty() ? "." : folder, true, waitNote);
        SignalHold hold;
        finishRecord(folder + name);
    }
    unlockPath(folderLock);
    sweepTemporaries(folder, names);
}

// ---- groups computed in workers -------------------------------------------------

void sendGroupsTo(GroupSink sink) { groupSink() = std::move(sink); }

bool writeGroup(const std::vector<FileBytes> &files, std::string *failedPath, std::string *reason) {
    FileSet set;
    for (const FileBytes &f : files) {
        std::FILE *fp = set.create(f.finalPath);
        if (fp == nullptr) {
            *failedPath = f.finalPath;
            *reason = systemText(errno);
            return false;
        }
        std::fwrite(f.bytes.data(), 1, f.bytes.size(), fp);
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
