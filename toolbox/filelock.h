// Locks that the kernel drops when their process ends (flock), on files or
// folders.  A lock taken here lives until its descriptor is closed or the
// process ends; descriptors are close-on-exec, so worker processes (started
// afresh) never hold their run's locks.
#pragma once

#include <functional>
#include <string>

namespace craq {

// Locks path (a file or a folder, opened without following a last link),
// shared or exclusive, waiting while another process holds it; waitNote,
// when not empty, is printed on standard error before the wait.  A file is
// opened for reading and writing when it may be (a mount that emulates
// flock with byte-range locks grants an exclusive lock only then).
// Returns the descriptor holding the lock, or -1 with errno set; *opened,
// when given, tells a path that did not open (errno is the open's) from a
// lock that could not be taken.
int lockPath(const std::string &path, bool exclusive, const std::string &waitNote = "",
             bool *opened = nullptr);

// Takes the lock back (closes the descriptor); -1 is ignored.
void unlockPath(int fd);

// ---------------------------------------------------------------------------
// The three locks on the template set "<dataRoot>CL/"
// ---------------------------------------------------------------------------
//
//   - the trainer's lock, CL/.lock exclusive: one training at a time, from
//     before it reads the set to its end;
//   - the readers' lock, the CL/ folder shared: a command that classifies
//     holds it from its start to its end, so the commit of a training
//     (which puts the new set in place under CL/ exclusive) waits for it and
//     the command works with one whole set;
//   - the gate, the data root folder itself: a reader passes it shared on
//     its way to CL/, and a training ready to commit holds it exclusive, so
//     a reader that comes after the training asked waits and gets the new
//     set, and no stream of readers holds the training off.
//
// Every wait says first on standard error what it waits for.  A lock that
// cannot be taken stops the run (status 1) with "cannot lock the template
// set <set>[ for reading| for replacing] (<path locked>): <reason>" on
// standard output.

// The trainer's lock (CL/.lock, created when missing, a regular file of its
// own: a link or anything else at its name is refused).  Held by another
// training: templateSetWaitNote, then waits.  Returns the descriptor, kept
// until the process ends.
int lockTemplateSetForTraining(const std::string &dataRoot);

// The readers' lock, through the gate, kept until the process ends.  A data
// root or set folder that does not exist is not locked: its reader then
// says what is wrong with the set.  atGate, when given, runs while the gate
// is held and the set's folder not yet: no training is between its renames
// then, so a group record found in the set is one whose writer is gone,
// and finishing it there leaves none for the reader to find.
void lockTemplateSetForReading(const std::string &dataRoot, const std::function<void()> &atGate = nullptr);

// The gate, exclusive, for a training about to replace the set: new readers
// wait from now on; returns once the readers already in have finished
// (saying templateSetReadersWaitNote while they run), so the commit that
// follows finds CL/ free.  Returns the gate's descriptor, to be unlocked
// after the commit.
int holdOffTemplateSetReaders(const std::string &dataRoot);

// "waiting for another run to finish with the template set <set>\n".
std::string templateSetWaitNote(const std::string &dataRoot);

// "waiting for the runs reading the template set <set> to finish\n".
std::string templateSetReadersWaitNote(const std::string &dataRoot);

}  // namespace craq
