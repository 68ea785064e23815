// Finishing left file groups of a data root and its web output.
#include "pipeline/datastore.h"

#include "toolbox/filelock.h"
#include "toolbox/safefile.h"

namespace craq {

void finishLeftGroups(const Locations &where, const std::string &extraFolder) {
    const auto finish = [](const std::string &folder) {
        finishLeftGroups(folder, "waiting for another run to finish writing " + folder + "\n");
    };
    for (const char *sub : {"FV/", "FVC/", "TEMP/"}) finish(where.dataRoot + sub);
    finishLeftGroups(where.dataRoot + "CL/", templateSetWaitNote(where.dataRoot));
    for (const char *sub : {"lib_0/metadata/", "lib_0/thumbnail/", "lib_0/analyse/", "lib_0/analyse_image/"})
        finish(where.webRoot + sub);
    if (!extraFolder.empty()) finish(extraFolder.back() == '/' ? extraFolder : extraFolder + "/");
}

void prepareDataRoot(const Locations &where, TemplateSetUse use, const std::string &extraFolder) {
    if (use == TemplateSetUse::training) lockTemplateSetForTraining(where.dataRoot);
    finishLeftGroups(where, extraFolder);
    if (use != TemplateSetUse::reading) return;
    // A training that died between its renames while this reader waited at
    // the gate left its group for the reader to finish there.
    const std::string set = where.dataRoot + "CL/";
    lockTemplateSetForReading(where.dataRoot,
                              [&] { finishLeftGroups(set, templateSetWaitNote(where.dataRoot)); });
}

}  // namespace craq
