// The record of a file group (toolbox/safefile.h): its hidden names, its
// text, the checks a record must pass before anything it names is touched,
// and the settling of its group.  Internal to the safe-file module.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace craq::records {

// "dir/a.dat" -> "dir/", "a.dat" -> "".
std::string folderOf(const std::string &path);
// "dir/a.dat" -> "a.dat".
std::string baseOf(const std::string &path);
// folder with a final '/' ("" is "./").
std::string asFolder(const std::string &folder);
// The parent of a folder written as a path, by its text alone ("data/FV/"
// -> "data/", "./" -> "./../"); "" for the root, which has none.
std::string parentFolder(const std::string &folder);

// Hidden names beside a final place, in its folder:
// ".<name>.<kind><pid>-<8 hex digits>.<n>", kind "tmp" (a new file being
// written), "old" (a stored file kept for the way back) or "grp" (the
// record of a group).  The name is cut to 200 bytes so the whole stays
// within the file system's 255.
std::string hiddenName(const std::string &finalPath, const char *kind);
// The kind of a name hiddenName makes ("tmp", "old", "grp"), "" for any
// other name.
std::string hiddenKind(const std::string &name);
// True when name is one hiddenName makes for the final name finalName.
bool isHiddenNameOf(const std::string &name, const std::string &finalName, const char *kind);

// The FNV-1a hash of a file's bytes and its size, read from fd from its
// start; false when it cannot be read.
bool hashFile(int fd, uint64_t *size, uint64_t *hash);

// One file of a group.  The names are base names in folder; rel is folder
// as the record writes it, relative to the record's own folder ("" or
// "../<sibling>/").
struct Member {
    std::string folder, rel;
    std::string finalName, tempName, keptName;  // keptName "" when there was no old file
    uint64_t size = 0, hash = 0;                // the new file
    std::string finalPath() const { return folder + finalName; }
    std::string tempPath() const { return folder + tempName; }
    std::string keptPath() const { return folder + keptName; }
};

std::string encodeRecord(const std::vector<Member> &group);

// Where a record was found and what its group may touch.
struct RecordPlace {
    std::string folder;                       // the record's folder
    std::string name;                         // its name there
    std::vector<std::string> folders;         // the folders its group may span
    std::vector<std::string> fixedTemporaries;  // working copies made by name
};

// Reads a record's text into *group (member folders resolved to the
// folders of place) and checks that it touches only its own group's files;
// "" when it does, else what is wrong.
std::string decodeRecord(const std::string &text, const RecordPlace &place, std::vector<Member> *group);

// Which members of a left group reached their places, by names and
// content (see toolbox/safefile.h); "" or what makes the record
// inconsistent.
std::string placedMembers(const std::vector<Member> &group, std::vector<bool> *placed);

// Brings a group to one whole state from the members that reached their
// places: all of them (and not rollBack), the group stands and the kept
// names go; otherwise each placed member gets its kept file back (or,
// having had none, goes), unplaced temporary files and kept names go and
// the folders are flushed.  False, with *reason, when a step failed: the
// group is then not settled (its record must stay).
bool settleGroup(const std::vector<Member> &group, const std::vector<bool> &placed, bool rollBack,
                 std::string *reason);

// Flushes a folder's names to disk; 0, or the error (EINVAL, a folder that
// cannot be flushed at all, counts as done).
int syncFolder(const std::string &folder);
// Flushes each folder; false with *failed and *reason at the first that fails.
bool syncFolders(const std::set<std::string> &folders, std::string *failed, std::string *reason);

std::string systemText(int error);

// The names in folder ("" when it cannot be read).
std::vector<std::string> folderNames(const std::string &folder);
// Removes the temporary files among names (hidden "tmp" names, and the
// fixed names of working copies) that nobody holds.
void sweepTemporaries(const std::string &folder, const std::vector<std::string> &names,
                      const std::vector<std::string> &fixedTemporaries = {});

}  // namespace craq::records
