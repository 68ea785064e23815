// Finishing left file groups of a data root and its web output.
#include "pipeline/datastore.h"

#include "toolbox/safefile.h"

namespace craq {

void finishLeftGroups(const Locations &where, const std::string &extraFolder) {
    for (const char *sub : {"FV/", "FVC/", "TEMP/", "CL/"}) finishLeftGroups(where.dataRoot + sub);
    for (const char *sub : {"lib_0/metadata/", "lib_0/thumbnail/", "lib_0/analyse/", "lib_0/analyse_image/"})
        finishLeftGroups(where.webRoot + sub);
    if (!extraFolder.empty())
        finishLeftGroups(extraFolder.back() == '/' ? extraFolder : extraFolder + "/");
}

}  // namespace craq
