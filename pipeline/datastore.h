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

}  // namespace craq
