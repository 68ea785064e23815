// Template set generation of pelko: from the images of one folder
// (genMapFolder, checked against the first line of image_label.dat by
// findImageFile) and from a list of labelled images (genMapText).
//
// Both build the new set in the working copies temp_map.dat and
// temp_label.dat: the header lines first, then the pipeline in mode 3 on
// every training image with the merge setting set, so each image adds
// exactly one template line (and, in the list form, its label).  Only when
// every image was trained are the two copies renamed over feature_map.dat
// and feature_label.dat, together.  Any stop before that (an image without
// cracks or that does not open, a write error, a signal) leaves the old set
// byte for byte as it was and removes the working copies.
//
// One run at a time writes a set: each holds an exclusive lock on CL/.lock
// from before it first reads the set to its end (prepareDataRoot), so a
// second run waits and then builds on what the first put in place.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "classify/kNN2.h"
#include "pipeline/datastore.h"
#include "pipeline/halvern4.h"
#include "programs/pelko/pelko.h"
#include "toolbox/fatal.h"
#include "toolbox/filelock.h"
#include "toolbox/nrutil.h"
#include "toolbox/safefile.h"
#include "toolbox/vipsio.h"
#include "toolbox/workers.h"

namespace craq {

namespace {

// Line buffer of the first line of the folder form's list file.
constexpr int kLineBuffer = 200;
// Line buffer of the list form: room for the longest path the system opens
// and its label, so no line that names an image is cut.
constexpr int kListLineBuffer = 8192;
// Features per template line; classes of the list form's header.
constexpr int kFeatures = 9;
constexpr int kClasses = 4;
// Largest label of the list form: the class codes go up to 4.
constexpr long kMaxLabel = 4;

struct TemplatePaths {
    std::string map, labels, tempMap, tempLabels, imageLabels;
};

TemplatePaths templatePaths(const Locations &where) {
    const std::string cl = where.dataRoot + "CL/";
    return {templateMapPath(where.dataRoot), templateLabelPath(where.dataRoot), cl + "temp_map.dat",
            cl + "temp_label.dat", cl + "image_label.dat"};
}

bool readsAsNumber(const char *word) {
    char *end = nullptr;
    std::strtol(word, &end, 10);
    return end != word;
}

// Copies what follows the first line of from to the end of to, byte for
// byte (a last line without a newline stays without one).
void copyBody(std::FILE *from, std::FILE *to, const std::string &fromPath, const std::string &toPath) {
    std::rewind(from);
    int c;
    while ((c = std::getc(from)) != EOF && c != '\n') {
    }
    char block[8192];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, from)) > 0)
        if (std::fwrite(block, 1, n, to) != n) fatalExit(Stream::out, "cannot write " + toPath + "\n");
    if (std::ferror(from)) fatalExit(Stream::out, "cannot read " + fromPath + "\n");
}

// The label word of list line number: a whole number up to 4, written as
// it reads ("0", "-1" and "04" are labels 0, -1 and 4).  A word that is no
// whole number at all ("x", "2.5", "2x") would silently become another
// class: it is refused naming the line, as is one below the 32-bit range
// the label is written in.  A label above 4 ends the run with the system's
// message on standard output, the line named on standard error.
long checkedLabel(const std::string &word, int number) {
    const std::string line = "image_label.dat line " + std::to_string(number) + ": label " + word;
    errno = 0;
    char *end = nullptr;
    const long label = std::strtol(word.c_str(), &end, 10);
    const bool range = errno != ERANGE;
    if (end == word.c_str() || *end != '\0') fatalExit(Stream::out, " " + line + " is not a whole number\n");
    if (label > kMaxLabel)  // also beyond the range of long
        fatalExit(Stream::out, " error - label exceeds the maximum value, image_label.dat maybe corrupted\n",
                  line + " is above " + std::to_string(kMaxLabel) + "\n");
    if (!range || label < INT32_MIN)
        fatalExit(Stream::out, " " + line + " is below " + std::to_string(INT32_MIN) + "\n");
    return label;
}

// A template file the run will replace must be able to take a new file;
// the stop names it on standard error with the reason.
void requireReplaceable(const std::string &path, const char *message) {
    if (canReplace(path)) return;
    std::error_code ec;
    int error = EINVAL;  // something other than a file, a folder aside
    if (std::filesystem::is_directory(path, ec))
        error = EISDIR;
    else if (access(path.c_str(), W_OK) != 0)
        error = errno;
    fatalExit(Stream::out, message, "cannot replace " + path + ": " + std::strerror(error) + "\n");
}

// The stop of a template file that did not open for appending to the set.
[[noreturn]] void cannotAppendTo(const std::string &path, int error, const char *message) {
    fatalExit(Stream::out, message,
              templateOpenNote(path, error, "there is no set to append to; answer c to create one"));
}

// The stop of an image_label.dat that does not open (error: the errno of
// the open).  Standard error names it by its full path, which tells the
// user where the data root is, with the reason.
[[noreturn]] void cannotOpenImageLabels(const std::string &path, int error) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    fatalExit(Stream::out, "can't open image label file\n",
              "cannot open " + (ec ? path : full.string()) + ": " + std::strerror(error) + "\n");
}

// Every listed image must open before the first is analysed: one that does
// not would otherwise stop the run only at its turn, after the analyses
// before it.  Standard error names its line; standard output gets the stop
// the image would have given at its turn.
void requireOpenableImages(const std::vector<TrainingLine> &list) {
    for (const TrainingLine &line : list) {
        std::string reason;
        if (readableFile(line.path, &reason)) continue;
        std::fprintf(stderr, "image_label.dat line %d: cannot open %s: %s\n", line.line,
                     line.path.c_str(), reason.c_str());
        fatalExit(Stream::out, "cannot open image " + line.path + ": " + reason + "\n");
    }
}

// The per-image code of both forms: the pipeline in mode 3 on the image at
// path, its template line going to map (the set's working copy, or in a
// worker the bytes sent to the run).  The class-membership vector and the
// record are its own; mode 3 reads and writes neither.
void trainImage(const std::string &path, std::FILE *map, const Locations &where) {
    result *record = makeNodeResult();
    double *classMembership = dvector(0, 4);
    halvern4(record, path, classMembership, true, PipelineMode::templateLines, where, map);
    free_dvector(classMembership, 0, 4);
    freeResultList(record);
}

TaskFunction trainingTask(const Locations &where) {
    return [&where](const std::string &path, std::FILE *map) { trainImage(path, map, where); };
}

// Runs the pipeline in mode 3 on every image entry of folder (which ends
// in '/' or is ""), its template lines going to map, printing each entry
// name; the images are shared among worker processes and put out in
// listing order (toolbox/workers.h).
void trainFolder(const std::string &folder, std::FILE *map, const Locations &where) {
    const std::vector<std::string> names = trainingImages(folder);
    // The folder was counted a moment ago; it can only be empty now if its
    // images were removed in between.
    if (names.empty()) fatalExit(Stream::out, "No matching images found\n", passedOverNote(folder));
    OrderedRun run;
    for (const std::string &name : names) run.args.push_back(folder + name);
    run.cost = fileSizes(run.args);
    run.data = map;
    run.done = [&names](std::size_t i) { std::printf(" %s processed\n", names[i].c_str()); };
    runInOrder(run, trainingTask(where));
}

// The set's folder must be a folder before the lock is taken in it: without
// one neither template file opens, and the set's own message says so first.
void requireTemplateFolder(const Locations &where) {
    const std::string set = where.dataRoot + "CL/";
    struct stat st {};
    int error = 0;
    if (stat(set.c_str(), &st) != 0)
        error = errno;
    else if (!S_ISDIR(st.st_mode))
        error = ENOTDIR;
    if (error != 0)
        fatalExit(Stream::out, "can't open feature map file\n",
                  "cannot use the template set folder " + set + ": " + std::strerror(error) + "\n");
}

}  // namespace

std::vector<std::string> trainingImages(const std::string &folder) {
    std::vector<std::string> names;
    for (const std::string &name : folderEntries(folder))
        if (isImageEntry(name)) names.push_back(name);
    return names;
}

// The first line of image_label.dat must start with two numbers: the number
// of images in the folder and one more, which is only printed.  Both are
// 32-bit numbers: "4294967299 -4294967299" reads as 2147483647, -2147483648.
int findImageFile(const std::string &folder, const Locations &where) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) cannotOpenFolder(folder, errno);
    closedir(dir);

    const std::string listPath = templatePaths(where).imageLabels;
    std::FILE *fp = std::fopen(listPath.c_str(), "r");
    if (fp == nullptr) cannotOpenImageLabels(listPath, errno);
    char line[kLineBuffer];
    char *words[kMaxLineWords];
    const int nwords = fgetline(fp, line, kLineBuffer) < 0 ? 0 : getwords(line, words, kMaxLineWords);
    std::fclose(fp);
    // Degenerate list file: nothing to compare the folder with.
    if (nwords < 2 || !readsAsNumber(words[0]) || !readsAsNumber(words[1]))
        fatalExit(Stream::out, listPath +
                                   ": its first line must hold the number of images in the folder "
                                   "and a second number\n");
    const int32_t announced = strtol32(words[0]);
    const int32_t second = strtol32(words[1]);
    std::printf("%d, %d\n", announced, second);

    const int count = static_cast<int>(trainingImages(folder).size());
    if (count == 0) fatalExit(Stream::out, "No matching files found\n", passedOverNote(folder));
    if (count != announced)
        fatalExit(Stream::out, "Image label and image source do not match - check the files\n");
    return count;
}

// Nothing is touched before every image was trained: creating and
// appending both build the new set in the working copies, and a folder that
// fails the count check, or an image that stops the run, leaves the old set
// as it was.
void genMapFolder(const std::string &folder, const Locations &where) {
    serveIfWorker(trainingTask(where));
    const std::string prefix = folderPrefix(folder);
    const TemplatePaths paths = templatePaths(where);

    std::printf("Are you appending or creating a file? Appending (a) or Creating (c):");
    std::fflush(stdout);
    const int answer = std::getchar();
    std::printf("\n");
    // End of input is no a or c either: the system's answer, and standard
    // error says that nothing was read and nothing changes.
    const bool creating = answer == 'c' || answer == 'C';
    if (!creating && answer != 'a' && answer != 'A')
        fatalExit(Stream::out, " Wrong option\n",
                  answer == EOF ? "no answer (end of input): the template set is left unchanged\n" : "");

    requireTemplateFolder(where);
    prepareDataRoot(where, TemplateSetUse::training);
    std::FILE *map = nullptr, *labels = nullptr;
    if (creating) {
        requireReplaceable(paths.map, "can't open feature map file\n");
        requireReplaceable(paths.labels, "can't open feature label file\n");
    } else {
        map = std::fopen(paths.map.c_str(), "r");
        if (map == nullptr) cannotAppendTo(paths.map, errno, "can't open feature map file\n");
        labels = std::fopen(paths.labels.c_str(), "r");
        if (labels == nullptr) cannotAppendTo(paths.labels, errno, "can't open feature label file\n");
    }

    const int count = findImageFile(prefix, where);

    NewTemplateSet set;
    if (creating) {
        openNewTemplateSet(&set, where);
        std::fprintf(set.map, "%d %d\n", count, kFeatures);
        std::fprintf(set.labels, "%d %d\n", count, kFeatures);
    } else {
        appendTemplateSet(map, labels, count, &set, where);
    }
    trainFolder(prefix, set.map, where);
    commitTemplateSet(&set, where);
}

// The new set replaces the old one under the set folder's exclusive lock,
// once no reader holds it shared; readers that come meanwhile wait at the
// gate and then read the new set (toolbox/filelock.h).
void commitTemplateSet(NewTemplateSet *set, const Locations &where) {
    const int gate = holdOffTemplateSetReaders(where.dataRoot);
    set->files.setWaitNote(templateSetReadersWaitNote(where.dataRoot));
    set->files.commitOrStop();
    unlockPath(gate);
}

void openNewTemplateSet(NewTemplateSet *set, const Locations &where) {
    const TemplatePaths paths = templatePaths(where);
    set->map = set->files.create(paths.map, paths.tempMap);
    if (set->map == nullptr) fatalExit(Stream::out, "can't open temporary feature map file\n");
    set->labels = set->files.create(paths.labels, paths.tempLabels);
    if (set->labels == nullptr) fatalExit(Stream::out, "can't open temporary feature label file\n");
}

// The working copies are written fresh, not appended to: what an earlier
// interrupted run left in them would otherwise land in front of the new
// header.
void appendTemplateSet(std::FILE *map, std::FILE *labels, int count, NewTemplateSet *set,
                       const Locations &where) {
    const TemplatePaths paths = templatePaths(where);
    int header[4];
    readTemplateHeader(map, paths.map, header);
    std::printf("%d, %d\n", header[0], header[1]);

    openNewTemplateSet(set, where);
    // In 64 bits: an old count near INT_MAX must not wrap.
    const long long total = static_cast<long long>(header[0]) + count;
    std::fprintf(set->map, "%lld %d\n", total, kFeatures);
    std::fprintf(set->labels, "%lld %d\n", total, kFeatures);
    copyBody(map, set->map, paths.map, paths.tempMap);
    copyBody(labels, set->labels, paths.labels, paths.tempLabels);

    std::fclose(map);
    std::fclose(labels);
}

// The whole list is read and checked before the template set is touched, so
// a missing, unreadable or malformed list changes nothing.  Lines without a
// word (what an editor leaves at the end) are passed over; the others keep
// their place in the file as their number in every message.
std::vector<TrainingLine> readImageLabels(const Locations &where) {
    const std::string listPath = templatePaths(where).imageLabels;
    std::FILE *fp = std::fopen(listPath.c_str(), "r");
    if (fp == nullptr) cannotOpenImageLabels(listPath, errno);
    std::vector<TrainingLine> lines;
    std::vector<char> line(kListLineBuffer);
    char *words[kMaxLineWords];
    int number = 0;
    int length;
    while ((length = fgetline(fp, line.data(), kListLineBuffer)) >= 0) {
        number++;
        const std::string name = "image_label.dat line " + std::to_string(number);
        // A line that fills the buffer may have lost its end: refused, not cut.
        if (length >= kListLineBuffer - 1)
            fatalExit(Stream::out, " " + name + " is longer than " +
                                       std::to_string(kListLineBuffer - 2) + " characters\n");
        const int nwords = getwords(line.data(), words, kMaxLineWords);
        if (nwords == 0) continue;
        if (nwords > 2) {
            const std::string count =
                nwords < kMaxLineWords ? std::to_string(nwords) : std::to_string(nwords) + " or more";
            fatalExit(Stream::out, " image_label.dat corrupted\n",
                      name + " holds " + count + " words, not an image path and its label " +
                          "(a path holding a blank cannot be read)\n");
        }
        // A line of one word names no image or no label to train.
        if (nwords < 2) fatalExit(Stream::out, " " + name + " holds no image path and label\n");
        checkedLabel(words[1], number);
        lines.push_back({words[0], words[1], number});
    }
    // A folder of that name opens but does not read, for one.
    const bool failed = std::ferror(fp) != 0;
    std::fclose(fp);
    if (failed) fatalExit(Stream::out, "can't read image label file\n");
    return lines;
}

void genMapText(const Locations &where) {
    serveIfWorker(trainingTask(where));
    const std::vector<TrainingLine> list = readImageLabels(where);
    // An empty list would replace the set by one without templates.
    if (list.empty())
        fatalExit(Stream::out, " image_label.dat is empty - the template set is left unchanged\n");
    // Every query and pelko -error would refuse a set of fewer templates than
    // the classifier's neighbours.
    if (list.size() < static_cast<std::size_t>(kNeighbours)) {
        const std::string images = list.size() == 1 ? " image" : " images";
        fatalExit(Stream::out, " image_label.dat lists " + std::to_string(list.size()) + images +
                                   " - at least " + std::to_string(kNeighbours) +
                                   " are needed, as the classifier votes among the " +
                                   std::to_string(kNeighbours) +
                                   " nearest templates; the template set is left unchanged\n");
    }
    // The list is the user's input, read and checked above; the set itself
    // is touched only under the lock.
    prepareDataRoot(where, TemplateSetUse::training);
    const TemplatePaths paths = templatePaths(where);
    requireReplaceable(paths.map, "can't open feature map file\n");
    requireReplaceable(paths.labels, "can't open feature label file\n");
    requireOpenableImages(list);

    NewTemplateSet set;
    openNewTemplateSet(&set, where);
    const int count = static_cast<int>(list.size());
    std::fprintf(set.map, "%d %d %d\n", count, kFeatures, kClasses);
    std::fprintf(set.labels, "%d %d %d\n", count, kFeatures, kClasses);

    OrderedRun run;
    for (const TrainingLine &line : list) run.args.push_back(line.path);
    run.cost = fileSizes(run.args);
    run.data = set.map;
    run.done = [&](std::size_t i) {
        std::fprintf(set.labels, "%ld\n", checkedLabel(list[i].label, list[i].line));
        std::printf("%s processed, class:  %s\n", list[i].path.c_str(), list[i].label.c_str());
    };
    runInOrder(run, trainingTask(where));
    commitTemplateSet(&set, where);
}

}  // namespace craq
