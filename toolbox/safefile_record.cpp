// The record of a file group: hidden names, the record's text and its
// checks, and the settling of a group (toolbox/safefile_record.h).
#include "toolbox/safefile_record.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace craq::records {

// ---- names -------------------------------------------------------------------

std::string folderOf(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string asFolder(const std::string &folder) {
    if (folder.empty()) return "./";
    return folder.back() == '/' ? folder : folder + "/";
}

std::string parentFolder(const std::string &folder) {
    std::string f = asFolder(folder);
    std::string::size_type end = f.find_last_not_of('/');
    if (end == std::string::npos) return "";  // the root
    const std::string trimmed = f.substr(0, end + 1);
    const std::string last = baseOf(trimmed);
    if (last == "." || last == "..") return f + "../";
    return folderOf(trimmed);
}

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

namespace {

bool allOf(const std::string &s, std::size_t from, std::size_t to, const char *chars) {
    if (from >= to) return false;
    for (std::size_t k = from; k < to; k++)
        if (s[k] == '\0' || std::strchr(chars, s[k]) == nullptr) return false;
    return true;
}

// The start of the tag "<kind><pid>-<8 hex>.<n>" that ends name at kind's
// place, or npos when name does not end so.
std::string::size_type tagStart(const std::string &name) {
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos || !allOf(name, dot + 1, name.size(), "0123456789")) return std::string::npos;
    if (dot < 9 || name[dot - 9] != '-' || !allOf(name, dot - 8, dot, "0123456789abcdef"))
        return std::string::npos;
    std::string::size_type pid = dot - 9;
    while (pid > 0 && name[pid - 1] >= '0' && name[pid - 1] <= '9') pid--;
    if (pid == dot - 9 || pid < 4) return std::string::npos;
    return pid - 3;
}

}  // namespace

std::string hiddenKind(const std::string &name) {
    const std::string::size_type at = tagStart(name);
    // ".<name>.": a hidden name of at least one byte before the tag.
    if (at == std::string::npos || at < 3 || name[0] != '.' || name[at - 1] != '.') return "";
    const std::string kind = name.substr(at, 3);
    return kind == "tmp" || kind == "old" || kind == "grp" ? kind : "";
}

bool isHiddenNameOf(const std::string &name, const std::string &finalName, const char *kind) {
    const std::string head = "." + finalName.substr(0, 200) + "." + kind;
    return name.size() > head.size() && name.compare(0, head.size(), head) == 0 &&
           tagStart(name) == head.size() - 3;
}

bool hashFile(int fd, uint64_t *size, uint64_t *hash) {
    uint64_t h = 14695981039346656037ull;
    uint64_t total = 0;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        for (ssize_t k = 0; k < n; k++) {
            h ^= static_cast<unsigned char>(buffer[k]);
            h *= 1099511628211ull;
        }
        at += n;
        total += static_cast<uint64_t>(n);
    }
    *size = total;
    *hash = h;
    return true;
}

std::string systemText(int error) { return std::strerror(error != 0 ? error : EIO); }

// ---- the record's text -------------------------------------------------------------
//
// "craq file group 2\n", then fields "<length>:<bytes>\n": the number of
// members, and for each its folder (relative to the record's), final,
// temporary and kept names, and "<size> <hash>" of its new file.

namespace {

const char kRecordHeader[] = "craq file group 2\n";

void putField(std::string *out, const std::string &field) {
    *out += std::to_string(field.size()) + ":" + field + "\n";
}

bool getField(const std::string &in, std::size_t *at, std::string *field) {
    const std::size_t colon = in.find(':', *at);
    if (colon == std::string::npos || !allOf(in, *at, colon, "0123456789")) return false;
    const unsigned long long n = std::strtoull(in.c_str() + *at, nullptr, 10);
    if (n > in.size() - colon - 1) return false;
    *field = in.substr(colon + 1, n);
    *at = colon + 1 + n;
    if (*at >= in.size() || in[*at] != '\n') return false;
    ++*at;
    return true;
}

// A name of one folder entry: not empty, no '/', not "." or "..".
bool plainName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The folder of place that rel names, "" when none.
std::string resolveFolder(const std::string &rel, const RecordPlace &place) {
    if (rel.empty()) return place.folder;
    if (rel.compare(0, 3, "../") != 0 || rel.back() != '/') return "";
    const std::string name = rel.substr(3, rel.size() - 4);
    if (!plainName(name)) return "";
    const std::string parent = parentFolder(place.folder);
    if (parent.empty()) return "";
    for (const std::string &f : place.folders) {
        const std::string folder = asFolder(f);
        if (parentFolder(folder) == parent && baseOf(folder.substr(0, folder.size() - 1)) == name) return folder;
    }
    return "";
}

bool contains(const std::vector<std::string> &list, const std::string &s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// "" when member m names only its own files in an allowed folder.
std::string checkMember(Member *m, const RecordPlace &place) {
    m->folder = resolveFolder(m->rel, place);
    if (m->folder.empty()) return "folder \"" + m->rel + "\" is not one of the group's folders";
    const std::string &f = m->finalName;
    if (!plainName(f) || f[0] == '.' || contains(place.fixedTemporaries, f))
        return "\"" + f + "\" is not the name of a stored file";
    if (!plainName(m->tempName) ||
        !(isHiddenNameOf(m->tempName, f, "tmp") || contains(place.fixedTemporaries, m->tempName)))
        return "\"" + m->tempName + "\" is not a temporary name of " + f;
    if (!m->keptName.empty() && !isHiddenNameOf(m->keptName, f, "old"))
        return "\"" + m->keptName + "\" is not a kept name of " + f;
    return "";
}

}  // namespace

std::string encodeRecord(const std::vector<Member> &group) {
    std::string out = kRecordHeader;
    putField(&out, std::to_string(group.size()));
    for (const Member &m : group) {
        putField(&out, m.rel);
        putField(&out, m.finalName);
        putField(&out, m.tempName);
        putField(&out, m.keptName);
        putField(&out, std::to_string(m.size) + " " + std::to_string(m.hash));
    }
    return out;
}

std::string decodeRecord(const std::string &text, const RecordPlace &place, std::vector<Member> *group) {
    const std::size_t header = std::strlen(kRecordHeader);
    if (text.compare(0, header, kRecordHeader) != 0) return "not a file group record of this version";
    std::size_t at = header;
    std::string count, sums;
    if (!getField(text, &at, &count) || !allOf(count, 0, count.size(), "0123456789"))
        return "the record is cut short or damaged";
    const unsigned long n = std::strtoul(count.c_str(), nullptr, 10);
    if (n == 0 || n > 100000) return "the record is cut short or damaged";
    std::set<std::string> names;
    for (unsigned long k = 0; k < n; k++) {
        Member m;
        if (!getField(text, &at, &m.rel) || !getField(text, &at, &m.finalName) ||
            !getField(text, &at, &m.tempName) || !getField(text, &at, &m.keptName) ||
            !getField(text, &at, &sums))
            return "the record is cut short or damaged";
        char *end = nullptr;
        const std::string::size_type space = sums.find(' ');
        if (space == std::string::npos || !allOf(sums, 0, space, "0123456789") ||
            !allOf(sums, space + 1, sums.size(), "0123456789"))
            return "the record is cut short or damaged";
        m.size = std::strtoull(sums.c_str(), &end, 10);
        m.hash = std::strtoull(sums.c_str() + space + 1, nullptr, 10);
        const std::string wrong = checkMember(&m, place);
        if (!wrong.empty()) return wrong;
        for (const std::string &name : {m.finalName, m.tempName, m.keptName}) {
            if (!name.empty() && !names.insert(m.folder + name).second)
                return "\"" + m.folder + name + "\" is named twice";
        }
        group->push_back(m);
    }
    if (at != text.size()) return "the record is cut short or damaged";
    if ((*group)[0].rel != "" || !isHiddenNameOf(place.name, (*group)[0].finalName, "grp"))
        return "the record is not named for its first file";
    return "";
}

// ---- settling ----------------------------------------------------------------------

namespace {

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// True when path is a regular file (not reached through a link) holding
// exactly the new file of m.
bool holdsNewFile(const Member &m, const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    uint64_t size = 0, hash = 0;
    const bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == m.size &&
                      hashFile(fd, &size, &hash) && size == m.size && hash == m.hash;
    close(fd);
    return same;
}

// unlink, where a name already gone is no failure.
bool removeName(const std::string &path, std::string *reason) {
    if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    *reason = "cannot remove " + path + ": " + systemText(errno);
    return false;
}

}  // namespace

std::string placedMembers(const std::vector<Member> &group, std::vector<bool> *placed) {
    placed->clear();
    for (const Member &m : group) {
        // A temporary name still there: its rename (atomic) never happened.
        if (exists(m.tempPath())) {
            placed->push_back(false);
            continue;
        }
        if (holdsNewFile(m, m.finalPath())) {
            placed->push_back(true);
            continue;
        }
        // Taken back already by an earlier finishing: the kept name was
        // renamed over the place (or the place emptied when it had none).
        const bool restored = m.keptName.empty() ? !exists(m.finalPath()) : !exists(m.keptPath());
        if (!restored) return "the new file of " + m.finalPath() + " is gone but " + m.finalName + " does not hold it";
        placed->push_back(false);
    }
    return "";
}

bool settleGroup(const std::vector<Member> &group, const std::vector<bool> &placed, bool rollBack,
                 std::string *reason) {
    bool stands = !rollBack;
    for (bool p : placed) stands = stands && p;
    bool ok = true;
    std::set<std::string> folders;
    for (std::size_t k = 0; k < group.size(); k++) {
        const Member &m = group[k];
        if (stands) {
            if (!m.keptName.empty()) ok = removeName(m.keptPath(), reason) && ok;
            continue;
        }
        if (placed[k]) folders.insert(m.folder);
        if (placed[k] && m.keptName.empty()) {
            ok = removeName(m.finalPath(), reason) && ok;
        } else if (placed[k]) {
            // A kept name that is gone leaves the file in place: better
            // than none.
            if (exists(m.keptPath()) && rename(m.keptPath().c_str(), m.finalPath().c_str()) != 0) {
                *reason = "cannot put back " + m.finalPath() + ": " + systemText(errno);
                ok = false;
            }
        } else if (m.keptName.empty() || removeName(m.keptPath(), reason)) {
            // The temporary name last: while it stands, the member reads as
            // not moved, whatever happened to its kept name.
            ok = removeName(m.tempPath(), reason) && ok;
        } else {
            ok = false;
        }
    }
    // Only places given back are flushed: after a power cut the names
    // removed here (kept names, temporary files) and the record come back
    // at most, and are finished again.
    std::string failed;
    return ok && syncFolders(folders, &failed, reason);
}

int syncFolder(const std::string &folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    return error == EINVAL ? 0 : error;
}

bool syncFolders(const std::set<std::string> &folders, std::string *failed, std::string *reason) {
    for (const std::string &f : folders) {
        if (const int error = syncFolder(f)) {
            *failed = f;
            *reason = "cannot flush " + f + ": " + systemText(error);
            return false;
        }
    }
    return true;
}

}  // namespace craq::records
