// Locks that the kernel drops when their process ends (flock), on files or
// folders.  A lock taken here lives until its descriptor is closed or the
// process ends; descriptors are close-on-exec, so worker processes (started
// afresh) never hold their run's locks.
#pragma once

#include <string>

namespace craq {

// Locks path (a file or a folder, opened without following a last link),
// shared or exclusive, waiting while another process holds it; waitNote,
// when not empty, is printed on standard error before the wait.  Returns
// the descriptor holding the lock, or -1 with errno set when path cannot be
// opened or locked.
int lockPath(const std::string &path, bool exclusive, const std::string &waitNote = "");

// Takes the lock back (closes the descriptor); -1 is ignored.
void unlockPath(int fd);

// Readers of the template set of dataRoot ("<dataRoot>CL/") hold a shared
// lock on its folder until the process ends, so a training (which replaces
// the set under the exclusive lock) never changes it under them: a reader
// classifies with the old set or the new one, whole.  When a training is
// replacing it, "waiting for another run to finish with the template set
// <set>" is said on standard error first.  A set folder that cannot be
// opened is not locked: its reader then says what is wrong with the set.
void lockTemplateSetForReading(const std::string &dataRoot);

// "waiting for another run to finish with the template set <set>\n".
std::string templateSetWaitNote(const std::string &dataRoot);

}  // namespace craq
