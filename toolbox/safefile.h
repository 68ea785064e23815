// Groups of files replaced whole or not at all.
//
// Everything the programs store (feature and class files, the template set,
// the web output) is written to a temporary file in the folder of its final
// place, checked and flushed to disk, and renamed over the old file only
// when the whole operation has succeeded.  A group of files (the two files
// of a store entry, the two template files) is replaced all or nothing:
//
//   1. every new file is complete and on disk;
//   2. the folder of the group's first file is locked (one group commits in
//      a folder at a time, so two writers of one entry take turns);
//   3. a record of the group is put beside its first file and flushed: each
//      final path, its new file, and where the old file is kept (a second
//      name of it, ".<name>.old..."), with the files' identities;
//   4. the kept names are made, the new files renamed over their places,
//      the folders flushed;
//   5. the kept names and then the record go.
//
// A record whose writer is gone is finished by the next command that uses
// the store or the template set (finishLeftGroups), before it does anything
// else: when every new file had reached its place the group stands and
// only the kept names and the record go; otherwise each place gets its old
// file back (or is emptied when it had none) and the new files go.  So a
// group is old or new, never mixed.
//
// A temporary file or a record is alive while its maker holds a lock on it
// (flock; the kernel drops it when the process ends, in any process-number
// space, on any machine sharing the folder).  The first file made in a
// folder removes the temporary files there that nobody holds.
//
// What each kind of stop leaves, and who finishes it:
//   - error stop (endProcess): the run removes its temporary files (and the
//     query files it kept only for a good ending); a group already begun
//     was finished or rolled back by commit itself.  Nothing is left.
//   - SIGINT, SIGTERM, SIGHUP, SIGXFSZ: the handlers end the worker
//     processes (SIGKILL: they hold no file), remove the temporary files
//     and end the process by the same signal.  A commit holds these signals
//     until it is done, so it is never cut.  Nothing is left.
//   - SIGKILL of a worker: a worker writes no file (its groups reach the run
//     as bytes, sendGroupsTo); nothing is left, and the run gives the task
//     to itself.
//   - SIGKILL of the run, or a crash: unlocked temporary files, removed by
//     the next run that makes a file in their folder; a record whose lock
//     is gone, finished by the next command on that store or set.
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
    // finalPath cannot take a new file (canReplace).  A final path that is
    // a symbolic link is followed: the file it names is the one replaced.
    // In a worker process (sendGroupsTo) the file is kept in memory.
    std::FILE *create(const std::string &finalPath, const std::string &temporaryPath = "");

    // create; a failure ends the run with message as a line on standard
    // output (the caller's own text for a file that cannot be written).
    std::FILE *createOrStop(const std::string &finalPath, const std::string &message);

    // Finishes one file of create now (checked, flushed to disk, closed),
    // so a long group need not keep every file open; a failure is reported
    // by commit.  It is still moved into place by commit.
    void close(std::FILE *fp);

    // Text printed on standard error when the commit has to wait for
    // another process to leave the folder of the group's first file.
    void setWaitNote(const std::string &note) { waitNote_ = note; }

    // Checks every file for write errors, flushes it to disk, then replaces
    // the final paths all or none as described above, giving each new file
    // the permissions of the file it replaces.  False on any failure, with
    // *failedPath the final path of the file that failed and *reason the
    // system's text; the old files are then in place and every temporary
    // file removed.  The set is empty afterwards.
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
    struct Member {
        std::string finalPath;  // symbolic links followed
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
    std::vector<Member> members_;
    std::string waitNote_;
};

// Finishes every group in folder whose writer is gone (see above) and
// removes the temporary files there that nobody holds.  Nothing happens to
// what cannot be read or changed (a store the user may only read).
// waitNote is printed on standard error when a writer is between its
// renames there and this process has to wait for it.
void finishLeftGroups(const std::string &folder, const std::string &waitNote = "");

// ===========================================================================
// Groups computed in a worker process and written by the run
// ===========================================================================

struct FileBytes {
    std::string finalPath;  // symbolic links followed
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

// Keeps path, a finished file, only while the run goes well: an error stop
// or a stopping signal removes it (the query files of a query that fails).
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
