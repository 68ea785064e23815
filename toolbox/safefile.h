// Groups of files replaced whole or not at all.
//
// Everything the programs store (feature and class files, the template set,
// the web output) is written to a temporary file in the folder of its final
// place, checked and flushed to disk, and renamed over the old file only
// when the whole operation has succeeded.  A group of files (the two files
// of a store entry, the two template files, several store entries of a
// folder run written as one batch) is replaced all or nothing:
//
//   1. every new file is complete and on disk (its size and a 64-bit hash
//      of its bytes are taken);
//   2. the folder of the group's first file is locked (one group commits in
//      a folder at a time, so two writers of one entry take turns; a batch
//      locks the folder of each entry's first file);
//   3. a record of the group is put beside its first file
//      (".<name>.grp..."): for each file its folder relative to the
//      record's ("" or "../<sibling>/"), its final, temporary and kept base
//      names (the kept name, ".<name>.old...", is a second name of the old
//      file), and the new file's size and hash;
//   4. the kept names are made and the folders flushed; a flush that fails
//      ends the commit (nothing changed yet);
//   5. the new files are renamed over their places and the folders flushed
//      again; a flush that fails here takes the group back, as a failed
//      rename does, and the commit fails;
//   6. the kept names and then the record go.
// A single file needs no record: its rename is whole by itself (a flush
// failing after it fails the commit, the new file staying in place).
//
// A record whose writer is gone is finished by the next command that uses
// the store or the template set (finishLeftGroups), before it does anything
// else, from any working folder, on any machine, on a copy of the store:
// it holds no absolute path and no file identity.  A file whose temporary
// name is still there was not moved (rename is atomic); one whose temporary
// name is gone was moved when its place holds exactly its new bytes.  When
// every file was moved the group stands and the kept names go; otherwise
// each moved file gives way to its kept file (or goes, when the place had
// none), and the temporary files and kept names go.  So a group is old or
// new, never mixed.  The record goes only once its group is settled.
//
// A record touches nothing but its own group: final names in the folders
// it may span (given by the caller: a store entry's FV/ and FVC/), and the
// hidden names made for those final names in their folders.  A record that
// names anything else, that does not read whole, or whose moved file no
// longer holds its new bytes is left alone and named on standard error
// ("ignoring the file group record <record>: <what is wrong>").  A group
// that cannot be finished (a store that may only be read) is named too
// ("cannot finish the file group <record>: <reason>; its files may be
// mixed").
//
// A final name that is a symbolic link is replaced by the new file itself,
// as rename does; the file it pointed to is left untouched.  A folder that
// is a link is used as the folder it points to.
//
// A temporary file or a record is alive while its maker holds a lock on it
// (flock; the kernel drops it when the process ends, in any process-number
// space, on any machine sharing the folder).  The first file made in a
// folder removes the temporary files there that nobody holds, unless a
// record lies in that folder or in another folder of its group (as
// finishLeftGroups was told them): the group's temporary files tell which
// files were moved, so they go once it is finished.  A lock that
// cannot be taken (a network mount whose lock service is down) is an
// error that names the lock; nothing is left behind.
//
// Standard output that has failed (a full disk, "> /dev/full") stops the
// run before any commit changes a file (the stop of a write error on
// standard output, toolbox/fatal.h).
//
// What each kind of stop leaves, and who finishes it:
//   - error stop (endProcess): the run removes its temporary files (the
//     training's working copies temp_map.dat and temp_label.dat too, and
//     the files it kept only for a good ending, unless the stop keeps
//     them, as a query by example does once its query files are whole:
//     stopKeepingResults); a group or batch
//     already begun was finished or rolled back by commit itself.  Nothing
//     is left, but a group that commit could not settle (a failing disk):
//     its record, finished by the next command.
//   - SIGINT, SIGTERM, SIGHUP, SIGXFSZ: the handlers end the worker
//     processes (SIGKILL: they hold no file), remove the temporary files
//     and end the process by the same signal.  A commit (of a group or a
//     batch) holds these signals until it is done, so it is never cut.
//     Nothing is left.
//   - SIGKILL of a worker: a worker writes no file (its groups reach the run
//     as bytes, sendGroupsTo); nothing is left, and the run gives the task
//     to itself.
//   - SIGKILL of the run, or a crash: unlocked temporary files, removed by
//     the next run that makes a file in their folder; a record whose lock
//     is gone (of a group or a batch), finished by the next command on that
//     store or set; working copies of a training, removed by the next
//     command that finishes the template set's groups.
//   - power cut: the same, since every file, record and rename is flushed
//     before the step that depends on it.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace craq {

namespace records {
struct Member;
}
struct FileBytes;

// ===========================================================================
// A group of files replaced together
// ===========================================================================

class FileSet {
public:
    FileSet() = default;
    ~FileSet();  // removes what was not committed
    FileSet(const FileSet &) = delete;
    FileSet &operator=(const FileSet &) = delete;

    // Opens a new, empty temporary file in the folder of finalPath for
    // writing; it takes finalPath's place on commit.  The file is always
    // created by this call (O_CREAT | O_EXCL), never opened through a name
    // that stood there before.  temporaryPath, when given, names the
    // temporary file (in the same folder): whatever is at that name (a file
    // an earlier run left, a symbolic link) is removed without being
    // followed.  nullptr, with errno set, when it cannot be created or
    // finalPath cannot take a new file (canReplace); a lock that cannot be
    // taken on the new file is named on standard error.  A final path that
    // is a symbolic link is not followed: the link itself is replaced.  In
    // a worker process (sendGroupsTo) the file is kept in memory.
    std::FILE *create(const std::string &finalPath, const std::string &temporaryPath = "");

    // create; a failure ends the run with message as a line on standard
    // output (the caller's own text for a file that cannot be written).
    std::FILE *createOrStop(const std::string &finalPath, const std::string &message);

    // Finishes one file of create now (checked, flushed to disk, closed),
    // so a long group need not keep every file open; a failure is reported
    // by commit.  It is still moved into place by commit.
    void close(std::FILE *fp);

    // Text printed on standard error when the commit has to wait for
    // another process to leave the folder of the group's first file
    // (by default "waiting for another run to finish writing <folder>").
    void setWaitNote(const std::string &note) { waitNote_ = note; }

    // Checks every file for write errors, flushes it to disk, then replaces
    // the final paths all or none as described above, giving each new file
    // the permissions of the file it replaces (a later file of one final
    // path replaces an earlier one).  False on any failure, with
    // *failedPath the final path of the file that failed and *reason the
    // system's text; the old files are then in place and every temporary
    // file removed (but a group that could not be settled: its record and
    // temporary files stay for the next command).  The set is empty
    // afterwards.
    bool commit(std::string *failedPath, std::string *reason);

    // commit; a failure ends the run with "cannot write <final path>:
    // <reason>\n" on standard output (status 1).
    void commitOrStop();

    // Removes every temporary file not yet committed; the set is empty.
    void discard();

    bool empty() const { return members_.empty(); }

private:
    struct Memory {
        char *bytes = nullptr;
        std::size_t size = 0;
        ~Memory() { std::free(bytes); }
    };
    struct File {
        std::string finalPath;
        std::string tempPath;   // "" for a file kept in memory
        std::FILE *fp = nullptr;  // nullptr once closed
        int lockFd = -1;          // holds the temporary file's lock
        bool finished = false;    // closed early (close)
        std::string failure;      // what went wrong when it was closed early
        int slot = -1;            // its entry in the register
        std::shared_ptr<Memory> memory;  // a file kept in memory
    };
    bool finishAll(std::string *failedPath, std::string *reason);
    bool commitToSink(std::string *failedPath, std::string *reason);
    // The steps of commit (toolbox/safefile.cpp).
    bool prepare(std::vector<records::Member> *group, std::string *failedPath, std::string *reason);
    bool place(std::vector<records::Member> &group, std::string *failedPath, std::string *reason);
    void release(bool removeTemporaries);
    friend bool writeGroups(const std::vector<std::vector<FileBytes>> &groups, std::string *failedPath,
                            std::string *reason);
    std::vector<File> members_;
    std::vector<std::string> lockFolders_;  // "" : the first file's folder
    std::string waitNote_;
};

// Where left groups are looked for and what they may touch.
struct GroupFolders {
    // The folders whose records are finished, each ending in '/': a group
    // found in one of them may span them all (siblings: "data/FV/" and
    // "data/FVC/").
    std::vector<std::string> folders;
    // Names of working copies made under a fixed name (create's
    // temporaryPath) in these folders; removed when nobody holds them.
    std::vector<std::string> fixedTemporaries;
    // Printed on standard error when this process has to wait for a writer
    // between its renames; "" : "waiting for another run to finish writing
    // <folder>".
    std::string waitNote;
};

// Finishes every group in the folders whose writer is gone (see above) and
// then removes the temporary files there that nobody holds (none while a
// group there is left unfinished).  A record that is invalid, or a group
// that cannot be finished (a store the user may only read), is named on
// standard error and left as it is.
void finishLeftGroups(const GroupFolders &where);

// The folder beside folder named name, by their text ("data/FV/", "FVC"
// -> "data/FVC/"; "./", "FV" -> "./../FV/").
std::string siblingFolder(const std::string &folder, const std::string &name);

// ===========================================================================
// Groups computed in a worker process and written by the run
// ===========================================================================

struct FileBytes {
    std::string finalPath;
    std::string bytes;
};

// In a worker process: FileSet keeps its files in memory and commit gives
// each checked group to sink (which sends it to the run) instead of
// writing it.
using GroupSink = std::function<void(const std::vector<FileBytes> &)>;
void sendGroupsTo(GroupSink sink);

// In the run: writes a group a worker computed through a FileSet of its
// own (commit, with its failures).
bool writeGroup(const std::vector<FileBytes> &files, std::string *failedPath, std::string *reason);

// In the run: writes several groups (store entries) under one record, all
// or nothing: each file flushed, each folder flushed once before the
// renames and once after, one lock per folder of a group's first file, the
// stopping signals held throughout.  False with the failure as commit
// gives it; every old file is then in place (the caller may write the
// groups one by one instead).
bool writeGroups(const std::vector<std::vector<FileBytes>> &groups, std::string *failedPath,
                 std::string *reason);

// ===========================================================================
// The register and its clean-up
// ===========================================================================

// Reports of stored entries: with on, every commit first flushes standard
// output (the earlier entries' reports are out before the next files are
// put in place) and then holds the stopping signals until reported() has
// flushed this entry's report too.  So a log cut by a signal names exactly
// the entries that were stored.  Off: commits hold nothing.
void holdStopsUntilReported(bool on);
void reported();

// With holdStopsUntilReported on: flushes standard output and holds the
// stopping signals in this thread until reported(), as a commit does (for
// a run whose files another thread writes).
void holdStopsForReport();

// Keeps path, a finished file, only while the run goes well: a stopping
// signal or an error stop removes it (the query files of an interrupted
// query), but a stop that keeps results (stopKeepingResults) does not.
void removeOnFailure(const std::string &path);

// Ends the registered worker processes, then removes every registered
// temporary file and, when failed, the files of removeOnFailure.
// endProcess calls it; only async-signal-safe calls.
void removeRegisteredFiles(bool failed);

// Worker processes that every stop of this process ends first (SIGKILL,
// stopped ones included) and waits for.  Unregistered once waited for by
// their owner.
void registerWorkerProcess(pid_t pid);
void unregisterWorkerProcess(pid_t pid);

// True when path can take a new file in its place as the programs expect:
// it does not exist, or it is a file that opens for writing (not a folder,
// not read-only).  Nothing is changed.
bool canReplace(const std::string &path);

// The first line of a text file without its newline; false when the file
// does not open or is empty.
bool readFirstLine(const std::string &path, std::string *line);

}  // namespace craq
