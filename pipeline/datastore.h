// What a command does first with the data root it works on.
#pragma once

#include <string>

#include "config/locations.h"

namespace craq {

// Finishes the file groups whose writer is gone (toolbox/safefile.h) in
// the store (FV/, FVC/), the query files (TEMP/), the template set (CL/)
// of the data root and the web output folders, and in extraFolder when not
// empty (a folder a command names, whose groups may span it and its
// siblings FV/ and FVC/).  Every command that reads or writes them calls
// it before anything else; in a folder run, only the run itself (never its
// workers).
void finishLeftGroups(const Locations &where, const std::string &extraFolder = "");

// The same for the template set of dataRoot ("<dataRoot>CL/") alone,
// removing the training's working copies that nobody holds.
void finishTemplateSetGroups(const std::string &dataRoot);

// What a command does with the template set of its data root.
enum class TemplateSetUse {
    none,      // reads or writes only the store, the query files, the web output
    reading,   // classifies or measures with the set
    training,  // replaces the set
};

// The one call with which every command prepares its data root, before it
// reads or writes anything there (in a folder run, the run itself, never
// its workers): finishes the left groups (finishLeftGroups above) and takes
// the template set's lock the use needs (toolbox/filelock.h), each in the
// order that is safe.  A reader finishes the set only at the gate, before
// it takes the set's shared lock (finishing takes the set's folder
// exclusive, which the reader's own shared lock would hold off), so a
// training that died while the reader waited leaves nothing half done for
// it.  A training locks first, so no other training can leave a group half
// done after it was finished.  The locks are kept until the process ends.
void prepareDataRoot(const Locations &where, TemplateSetUse use, const std::string &extraFolder = "");

}  // namespace craq
