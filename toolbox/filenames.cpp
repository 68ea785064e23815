/*
 * Provides the file-name tests and folder listings the programs share. extensionOf feeds both
 * isImageEntry and isStoreFile. readFolder is the one place that lists a folder: folderEntries
 * stops the run when it fails, while passedOverNote just gives up silently. storableImages joins
 * folderPrefix with each image name and checks every path with requireOneLineName before handing
 * the list back. Every stop goes through fatalExit.
 */
#include "toolbox/filenames.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "toolbox/fatal.h"

namespace craq {

std::string extensionOf(const std::string &path) {
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
    const std::string::size_type dot = path.rfind('.');
    // A dot before the file name's start lies in a folder name. For "/home/a.b/x", slash is 9 and
    // start is 10, but dot is 7, so the result is "".
    if (dot == std::string::npos || dot < start) return std::string();
    return path.substr(dot);
}

bool isImageEntry(const std::string &name) {
    const std::string ext = extensionOf(name);
    return ext == ".jpg" || ext == ".tif" || ext == ".v";
}

std::string folderPrefix(const std::string &folder) {
    // The current folder gives bare names, so the paths read as "a.jpg" rather than "./a.jpg".
    if (folder == ".") return std::string();
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

const char kCannotOpenDirectory[] = "cannot open directory. \n";

std::string folderNote(const std::string &folder, int error) {
    return folder + ": " + std::strerror(error) + "\n";
}

void cannotOpenFolder(const std::string &folder, int error) {
    fatalExit(Stream::err, kCannotOpenDirectory, folderNote(folder, error));
}

void requireOneLineName(const std::string &path) {
    if (path.find('\n') == std::string::npos) return;
    std::string shown;
    // Each newline is shown as backslash and n, so the message itself stays on one line.
    for (const char c : path) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    fatalExit(Stream::out, "cannot store image " + shown + ": its name holds a line break\n");
}

// "fv_a.dat", "fvc_b.txt" and "xfv_c.dat" pass; "my_fv_d.dat" (first '_'
// before the first 'f'), "ffv_e.dat", "fv_f.dat.bak", "fv_g" and
// "fv_h.DAT" fail.  With a prefix only that one of "fv_" and "fvc_" passes.
bool isStoreFile(const std::string &name, const char *prefix) {
    const std::string::size_type f = name.find('f');
    const std::string::size_type u = name.find('_');
    if (f == std::string::npos || u == std::string::npos || u < f) return false;
    // head runs from the first 'f' through the first '_'. For "xfv_c.dat", f is 1 and u is 3, so
    // head is "fv_". For "my_fv_d.dat", u is 2 and f is 3, so the test above has already refused
    // it.
    const std::string head = name.substr(f, u - f + 1);
    if (prefix != nullptr) {
        if (head != prefix) return false;
    } else if (head != "fv_" && head != "fvc_") {
        return false;
    }
    const std::string ext = extensionOf(name);
    return ext == ".dat" || ext == ".txt";
}

bool readFolder(const std::string &folder, std::vector<std::string> *names, int *error) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        *error = errno;
        return false;
    }
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_ino == 0) continue;  // a deleted slot some file systems report
        names->emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

std::vector<std::string> folderEntries(const std::string &folder) {
    std::vector<std::string> names;
    int error = 0;
    if (!readFolder(folder, &names, &error)) cannotOpenFolder(folder, error);
    return names;
}

std::string passedOverNote(const std::string &folder) {
    std::vector<std::string> names;
    int error = 0;
    // The note is optional extra text, so a folder that fails to open yields "" instead of
    // stopping the run.
    if (!readFolder(folder, &names, &error)) return std::string();
    const std::string prefix = folderPrefix(folder);
    long count = 0;
    for (const std::string &name : names) {
        if (isImageEntry(name)) continue;
        struct stat st {};
        // An entry that cannot be looked at (a dangling link) was passed
        // over all the same.
        if (stat((prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        count++;
    }
    if (count == 0) return std::string();
    // With a count of 1 this gives "1 file in <folder> was passed over: ...".
    return std::to_string(count) + (count == 1 ? " file in " : " files in ") + folder +
           (count == 1 ? " was" : " were") + " passed over: only names ending in .jpg, .tif or .v are read\n";
}

std::vector<std::string> storableImages(const std::string &folder) {
    const std::string prefix = folderPrefix(folder);
    std::vector<std::string> paths;
    for (const std::string &name : folderEntries(folder))
        if (isImageEntry(name)) paths.push_back(prefix + name);
    // Every path is checked only after the listing is complete, so a bad name stops the run before
    // any list is returned.
    for (const std::string &path : paths) requireOneLineName(path);
    return paths;
}

}  // namespace craq
