// The clean-up of a stop, as the file groups of toolbox/safefile.h use it:
// the register of temporary files that error stops and stopping signals
// remove, and the holding of those signals while a group is put in place.
// Internal to the safe-file module.
#pragma once

#include <signal.h>

#include <string>

namespace craq::stops {

enum Kind : int { kFree = 0, kTemporary = 1, kOnFailure = 2 };

// Lists path for removal by the stops (kTemporary: any stop; kOnFailure: a
// failed run); returns its slot.  Installs the signal handlers first.
int registerPath(const std::string &path, int kind);
// Drops a slot of registerPath (-1 is ignored).
void unregisterPath(int slot);

// Blocks the stopping signals in this thread for its lifetime.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold &) = delete;
    SignalHold &operator=(const SignalHold &) = delete;

private:
    sigset_t old_;
};

// Called before files are put in place: the reports so far go out first
// (standard output that failed ends the run here, endProcess), then the
// stopping signals wait until this commit is reported too
// (holdStopsUntilReported).
void holdForReport();

}  // namespace craq::stops
