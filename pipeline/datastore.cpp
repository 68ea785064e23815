// Finishing left file groups of a data root and its web output.
#include "pipeline/datastore.h"

#include "toolbox/filelock.h"
#include "toolbox/safefile.h"

namespace craq {

void finishLeftGroups(const Locations &where, const std::string &extraFolder) {
    const std::string &data = where.dataRoot, &web = where.webRoot;
    // A store entry spans FV/ and FVC/; the web output's groups span a
    // folder pair each.
    finishLeftGroups(GroupFolders{{data + "FV/", data + "FVC/"}, {}, ""});
    finishLeftGroups(GroupFolders{{data + "TEMP/"}, {}, ""});
    finishTemplateSetGroups(data);
    finishLeftGroups(GroupFolders{{web + "lib_0/metadata/", web + "lib_0/thumbnail/"}, {}, ""});
    finishLeftGroups(GroupFolders{{web + "lib_0/analyse/", web + "lib_0/analyse_image/"}, {}, ""});
    if (!extraFolder.empty()) {
        const std::string folder = extraFolder.back() == '/' ? extraFolder : extraFolder + "/";
        finishLeftGroups(GroupFolders{{folder, siblingFolder(folder, "FV"), siblingFolder(folder, "FVC")}, {}, ""});
    }
}

void finishTemplateSetGroups(const std::string &dataRoot) {
    // The training's working copies, made under fixed names.
    finishLeftGroups(
        GroupFolders{{dataRoot + "CL/"}, {"temp_map.dat", "temp_label.dat"}, templateSetWaitNote(dataRoot)});
}

void prepareDataRoot(const Locations &where, TemplateSetUse use, const std::string &extraFolder) {
    if (use == TemplateSetUse::training) lockTemplateSetForTraining(where.dataRoot);
    finishLeftGroups(where, extraFolder);
    if (use != TemplateSetUse::reading) return;
    // A training that died between its renames while this reader waited at
    // the gate left its group for the reader to finish there.
    lockTemplateSetForReading(where.dataRoot, [&] { finishTemplateSetGroups(where.dataRoot); });
}

}  // namespace craq
