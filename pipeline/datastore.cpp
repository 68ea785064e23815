// Finishing left file groups of a data root and its web output.
#include "pipeline/datastore.h"

#include "toolbox/filelock.h"
#include "toolbox/safefile.h"

namespace craq {

namespace {

// Every folder of finishLeftGroups but the template set's.
void finishOutsideTheSet(const Locations &where, const std::string &extraFolder) {
    const std::string &data = where.dataRoot, &web = where.webRoot;
    // A store entry spans FV/ and FVC/; the web output's groups span a
    // folder pair each.
    finishLeftGroups(GroupFolders{{data + "FV/", data + "FVC/"}, {}, ""});
    finishLeftGroups(GroupFolders{{data + "TEMP/"}, {}, ""});
    finishLeftGroups(GroupFolders{{web + "lib_0/metadata/", web + "lib_0/thumbnail/"}, {}, ""});
    finishLeftGroups(GroupFolders{{web + "lib_0/analyse/", web + "lib_0/analyse_image/"}, {}, ""});
    if (!extraFolder.empty()) {
        const std::string folder = extraFolder.back() == '/' ? extraFolder : extraFolder + "/";
        finishLeftGroups(GroupFolders{{folder, siblingFolder(folder, "FV"), siblingFolder(folder, "FVC")}, {}, ""});
    }
}

}  // namespace

void finishLeftGroups(const Locations &where, const std::string &extraFolder) {
    finishOutsideTheSet(where, extraFolder);
    finishTemplateSetGroups(where.dataRoot);
}

void finishTemplateSetGroups(const std::string &dataRoot) {
    // The training's working copies, made under fixed names.
    finishLeftGroups(
        GroupFolders{{dataRoot + "CL/"}, {"temp_map.dat", "temp_label.dat"}, templateSetWaitNote(dataRoot)});
}

void prepareDataRoot(const Locations &where, TemplateSetUse use, const std::string &extraFolder) {
    if (use == TemplateSetUse::training) lockTemplateSetForTraining(where.dataRoot);
    if (use != TemplateSetUse::reading) {
        finishLeftGroups(where, extraFolder);
        return;
    }
    // A reader finishes the set at the gate only: a training that died
    // between its renames while this reader waited there left its group
    // for the reader to finish.
    finishOutsideTheSet(where, extraFolder);
    lockTemplateSetForReading(where.dataRoot, [&] { finishTemplateSetGroups(where.dataRoot); });
}

}  // namespace craq
