/*
 * Tests of vosk2's store management run each call through runCaptured and check its exit status,
 * standard output and standard error. The files they need are made in temporary folders (TempDir)
 * or test roots (TestRoots). Tests of listing change into the folder first, because listFV lists
 * the current directory. Tests of deletion pass the answer to the prompt as standard input and
 * then check which files remain. The genFV tests cover only the stops that come before any image
 * is stored.
 */
#include "toolbox/fatal.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "programs/vosk2/vosk2.h"
#include "programs/vosk2/vosk2_test_support.h"

namespace craq {
namespace {

using test::fileExists;
using test::runCaptured;
using test::TempDir;
using test::TestRoots;
using test::writeFile;

// The prompt deleteFV prints before it reads the answer; each expected output begins with it,
// followed by the "\n" of the empty line printed after the answer.
const std::string kPrompt =
    " Delete all feature and classification files? Yes (y) or No (n) :";

// A folder that cannot be opened ends the run with status 1; the reason goes to standard error and
// nothing goes to standard output.
TEST(Vosk2_folderEntries, unopenableFolderStops) {
    auto r = runCaptured([] { folderEntries("/nonexistent/folder/"); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot open directory. \n/nonexistent/folder/: No such file or directory\n");
    EXPECT_EQ(r.out, "");
}

// Of these six names, only fv_a.dat, fvc_b.txt and xfv_c.dat count as store files; my_fv_d.dat,
// the upper-case fv_h.DAT and q.jpg are not listed. The lines are sorted so that the check does
// not depend on directory order.
TEST(Vosk2_listFV, listsStoreFilesOfCurrentDirectory) {
    TempDir dir;
    for (const char *name : {"fv_a.dat", "fvc_b.txt", "xfv_c.dat", "my_fv_d.dat", "fv_h.DAT", "q.jpg"})
        writeFile(dir.file(name), "x\n");
    auto r = runCaptured([&] {
        // Status 9 marks a failed chdir, which keeps it apart from listFV's own exits of 0 and 1.
        if (chdir(dir.path().c_str()) != 0) endProcess(9);
        listFV();
    });
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> listed = test::lines(r.out);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"fv_a.dat", "fvc_b.txt", "xfv_c.dat"}));
}

// A folder holding no store file ends with status 1 and "No matching files found".
TEST(Vosk2_listFV, nothingToListStops) {
    TempDir dir;
    writeFile(dir.file("image.jpg"), "x");
    auto r = runCaptured([&] {
        if (chdir(dir.path().c_str()) != 0) endProcess(9);
        listFV();
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No matching files found\n");
}

// A folder of two store files and two other files.
struct StoreFolder {
    TempDir dir;
    // fv_a.dat and fvc_a.dat are the store files here; keep.dat and my_fv_d.dat must survive a
    // deletion.
    StoreFolder() {
        for (const char *name : {"fv_a.dat", "fvc_a.dat", "keep.dat", "my_fv_d.dat"})
            writeFile(dir.file(name), "x\n");
    }
    bool has(const char *name) const { return fileExists(dir.file(name)); }
};

TEST(Vosk2_deleteFV, answerOtherThanYesDeletesNothing) {
    // Only a first character of 'y' or 'Y' deletes anything. Empty input, or "\ny", whose first
    // character is a newline, keeps every file, and the run still ends with status 0.
    for (const char *answer : {"n", "N", "", "\ny", "x"}) {
        SCOPED_TRACE(std::string("answer '") + answer + "'");
        StoreFolder f;
        auto r = runCaptured([&] { deleteFV(f.dir.path()); }, answer);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kPrompt + "\n");
        EXPECT_TRUE(f.has("fv_a.dat"));
        EXPECT_TRUE(f.has("fvc_a.dat"));
    }
}

TEST(Vosk2_deleteFV, yesDeletesStoreFilesOnly) {
    // In "Y\n" the rest of the line after the answer character changes nothing.
    for (const char *answer : {"y", "Y\n"}) {
        SCOPED_TRACE(answer);
        StoreFolder f;
        auto r = runCaptured([&] { deleteFV(f.dir.path()); }, answer);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kPrompt + "\n\n Feature and classification files deleted\n\n");
        EXPECT_FALSE(f.has("fv_a.dat"));
        EXPECT_FALSE(f.has("fvc_a.dat"));
        EXPECT_TRUE(f.has("keep.dat"));
        EXPECT_TRUE(f.has("my_fv_d.dat"));
    }
}

TEST(Vosk2_deleteFV, regression_folderWithoutSlash) {
    StoreFolder f;
    std::string folder = f.dir.path();
    // Dropping the trailing slash checks that deleteFV still finds the files under a folder name
    // with no separator at its end.
    folder.pop_back();
    auto r = runCaptured([&] { deleteFV(folder); }, "y");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(f.has("fv_a.dat"));
    EXPECT_FALSE(f.has("fvc_a.dat"));
}

TEST(Vosk2_deleteFV, currentDirectory) {
    StoreFolder f;
    auto r = runCaptured([&] {
        if (chdir(f.dir.path().c_str()) != 0) endProcess(9);
        // Here "." names the current directory, into which the test has changed.
        deleteFV(".");
    }, "y");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(f.has("fv_a.dat"));
    EXPECT_TRUE(f.has("keep.dat"));
}

// The question is asked before the store files are counted, so the prompt and its empty line come
// before the stop message, and the run ends with status 1.
TEST(Vosk2_deleteFV, noStoreFilesStops) {
    TempDir dir;
    writeFile(dir.file("keep.dat"), "x");
    auto r = runCaptured([&] { deleteFV(dir.path()); }, "y");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kPrompt + "\nNo feature/classification  files in " + dir.path() + "\n\n");
}

// folderEntries runs before askYesNo, so a folder that cannot be opened stops the run before any
// prompt is printed.
TEST(Vosk2_deleteFV, unopenableFolderStopsBeforePrompt) {
    auto r = runCaptured([] { deleteFV("/nonexistent/folder/"); }, "y");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cannot open directory. \n/nonexistent/folder/: No such file or directory\n");
}

// Names are only names: nothing in them is run.  (A shell run in the
// folder would create "touched" there.)
TEST(Vosk2_deleteFV, regression_noShell) {
    // The names hold "$(...)", ";" and a blank. The run starts inside the folder so that a shell
    // would create "touched" right there.
    TempDir dir;
    const std::vector<std::string> names = {"fv_a$(touch touched).dat", "fv_b;touch touched.dat",
                                            "fv_a b.dat"};
    for (const std::string &name : names) writeFile(dir.file(name), "x");
    auto r = runCaptured([&] {
        if (chdir(dir.path().c_str()) != 0) endProcess(9);
        deleteFV(dir.path());
    }, "y");
    EXPECT_EQ(r.status, 0);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fileExists(dir.file(name)));
    }
    EXPECT_FALSE(fileExists(dir.file("touched")));
}

// A store file that cannot be deleted is named on standard error, and
// "deleted" is printed only for those that were.
TEST(Vosk2_deleteFV, regression_failedDeletionNotReported) {
    TempDir dir;
    // The only store file is a non-empty directory, so found is 1 and deleted is 0. The "deleted"
    // line is not printed, and deleted < found gives exit 1.
    std::filesystem::create_directory(dir.file("fv_dir.dat"));
    writeFile(dir.file("fv_dir.dat/inside"), "x");
    auto r = runCaptured([&] { deleteFV(dir.path()); }, "y");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot delete " + dir.file("fv_dir.dat") + ": Is a directory\n");
    EXPECT_EQ(r.out, kPrompt + "\n");
    EXPECT_TRUE(fileExists(dir.file("fv_dir.dat/inside")));
}

// Deletion removes what rm removes: files and links (the link, not what it
// points to).  A directory named like a store file stays, even when empty,
// and is named as not deleted; the other files are still deleted.
TEST(Vosk2_deleteFV, regression_directoryNamedLikeStoreFileStays) {
    // The folder holds an empty directory, a plain file, a link to a file and a link to a
    // directory, all named like store files.
    TempDir dir;
    TempDir elsewhere;
    writeFile(elsewhere.file("target.dat"), "kept");
    std::filesystem::create_directory(dir.file("fvc_empty.dat"));
    writeFile(dir.file("fv_a.dat"), "x");
    std::filesystem::create_symlink(elsewhere.file("target.dat"), dir.file("fv_link.dat"));
    std::filesystem::create_directory_symlink(elsewhere.path(), dir.file("fv_dirlink.txt"));
    auto r = runCaptured([&] { deleteFV(dir.path()); }, "y");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot delete " + dir.file("fvc_empty.dat") + ": Is a directory\n");
    EXPECT_EQ(r.out, kPrompt + "\n\n Feature and classification files deleted\n\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("fvc_empty.dat")));
    EXPECT_FALSE(fileExists(dir.file("fv_a.dat")));
    // symlink_status checks that the link itself is gone, whatever it pointed to.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file("fv_link.dat"))));
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::symlink_status(dir.file("fv_dirlink.txt"))));
    EXPECT_EQ(test::readFile(elsewhere.file("target.dat")), "kept");
}

// deleteTemp deletes without asking and prints nothing when every store file in TEMP/ goes;
// other.txt is not a store file.
TEST(Vosk2_deleteTemp, deletesQueryFilesWithoutAsking) {
    TestRoots roots;
    writeFile(roots.data("TEMP/fv_q.dat"), "x");
    writeFile(roots.data("TEMP/fvc_q.dat"), "x");
    writeFile(roots.data("TEMP/other.txt"), "x");
    auto r = runCaptured([&] { deleteTemp(roots.locations); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fileExists(roots.data("TEMP/fv_q.dat")));
    EXPECT_FALSE(fileExists(roots.data("TEMP/fvc_q.dat")));
    EXPECT_TRUE(fileExists(roots.data("TEMP/other.txt")));
}

// A TEMP/ folder with no store file stops the run with status 1 and the folder named.
TEST(Vosk2_deleteTemp, emptyTempStops) {
    TestRoots roots;
    auto r = runCaptured([&] { deleteTemp(roots.locations); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No feature/classification  files in " + roots.data("TEMP/") + "\n\n");
}

TEST(Vosk2_genFV, noImageEntryStops) {
    TestRoots roots;
    // All three names are passed over: the upper-case .JPG, .jpeg, and .jpg followed by another
    // extension. passedOverNote counts them on standard error.
    for (const char *name : {"a.JPG", "b.jpeg", "c.jpg.txt"}) writeFile(roots.dir.file("images/") + name, "x");
    auto r = runCaptured([&] { genFV(roots.dir.file("images"), roots.locations); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No matching images found\n");
    EXPECT_EQ(r.err, "3 files in " + roots.dir.file("images") +
                         " were passed over: only names ending in .jpg, .tif or .v are read\n");
}

// A missing image folder stops genFV with status 1, naming the folder on standard error.
TEST(Vosk2_genFV, unopenableFolderStops) {
    TestRoots roots;
    auto r = runCaptured([&] { genFV(roots.dir.file("missing/"), roots.locations); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot open directory. \n" + roots.dir.file("missing/") + ": No such file or directory\n");
}

}  // namespace
}  // namespace craq
