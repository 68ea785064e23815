/*
 * Tests the feature-vector, store and classification code in halvern4 by building network lists by
 * hand, running the code under runCaptured, and checking stdout, stderr, exit status and the files
 * written under a temporary data root. featureVector turns a network into nine features.
 * writeTemplateLine and printResult write them as template lines. storeFV writes an image's
 * feature file and class file into FV/ and FVC/ or into TEMP/, classifying each network against
 * the template set in CL/. The storeFV tests build a root with only the folders a case needs, so a
 * missing folder or file drives each stop path.
 */
#include "pipeline/halvern4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

#include "classify/kNN2.h"
#include "tests/support/capture.h"
#include "toolbox/fatal.h"

namespace craq {
namespace {

using test::readFile;
using test::runCaptured;
using test::TempDir;
using test::writeFile;

// Sixty-two dashes, the rule that storeFV prints above and below the "Classification results for:"
// heading.
const std::string kRule(62, '-');

// A data root with the given subfolders.
void makeFolders(const TempDir &root, const std::vector<std::string> &subs) {
    // create_directory makes one level only, so each name must be a direct child of the existing
    // temporary root.
    for (const std::string &s : subs) std::filesystem::create_directory(root.file(s));
}

// Template set of 20 templates in four tight clusters: every feature of
// template j (0..4) of class c is c + 0.05 j.  A query whose nine features
// lie near c is then classified c with membership 1 in every stage.
void writeTemplateSet(const TempDir &root) {
    // The first two header numbers match the 20 rows and 9 values per row written below; the third
    // matches the four classes in the outer loop.
    std::string map = "20 9 4\n", labels = "20 9 4\n";
    for (int c = 1; c <= 4; c++) {
        for (int j = 0; j < 5; j++) {
            char line[200];
            // For example c = 3, j = 4 gives 3.2, so class 3 spans 3.0 to 3.2 and no two clusters
            // overlap.
            double v = c + 0.05 * j;
            std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", v,
                          v, v, v, v, v, v, v, v);
            map += line;
            labels += std::to_string(c) + "\n";
        }
    }
    // The files go under CL/, which callers must create with makeFolders first, since writeFile is
    // given a path whose folder it is not shown to make.
    writeFile(root.file("CL/feature_map.dat"), map);
    writeFile(root.file("CL/feature_label.dat"), labels);
}

// A network record holding the fields the feature vector reads.
struct NetworkFields {
    // edge and dimension are copied unscaled into the first four columns of feature and class
    // lines and summed into the Region line. The float fields feed features 0 to 7, and
    // lineLengthStd feeds feature 8.
    int edge[2];
    int dimension[2];
    float straightness1, uniDirectionality2, rectangularity2;
    float histShape[3], histShape2[3];
    double lineLengthStd;
};

// Owns a hand-built network list.
class NetworkList {
public:
    // Appends through a pointer to the last next link, so the list keeps the order of the given
    // fields and an empty vector leaves head_ null.
    explicit NetworkList(const std::vector<NetworkFields> &fields) {
        crknwk **tail = &head_;
        for (const NetworkFields &f : fields) {
            crknwk *n = makeNodeCrknwk();
            n->edge[0] = f.edge[0];
            n->edge[1] = f.edge[1];
            n->dimension[0] = f.dimension[0];
            n->dimension[1] = f.dimension[1];
            n->straightness1 = f.straightness1;
            // featureVector reads features 1 and 2 through this sub-record, so every built node
            // gets one. The test missingLineRepresentationGivesZero covers a node without one.
            n->hStraightLineRepresentation = makeNodeSLR();
            n->hStraightLineRepresentation->uniDirectionality2 = f.uniDirectionality2;
            n->hStraightLineRepresentation->rectangularity2 = f.rectangularity2;
            for (int i = 0; i < 3; i++) {
                n->histShape[i] = f.histShape[i];
                n->histShape2[i] = f.histShape2[i];
            }
            n->lineLengthStd = f.lineLengthStd;
            *tail = n;
            // Advance the tail to the new node's next field, so the next node is linked after it.
            tail = &n->next;
        }
    }
    // The list owns every node and frees it here. The copy operations are deleted below so that
    // two owners never free the same nodes.
    ~NetworkList() { freeCrknwkList(head_); }
    NetworkList(const NetworkList &) = delete;
    NetworkList &operator=(const NetworkList &) = delete;
    crknwk *head() const { return head_; }

private:
    crknwk *head_ = nullptr;
};

// Near the class-2 cluster (features 2.0 .. 2.25); histShape[1] is not a
// feature and is set far off to show it.
const NetworkFields kRectangular = {{12, 34}, {5, 6}, 1.5f, 1.875f, 1.96875f,
                                    {2.1f, 99.0f, 2.05f}, {2.1f, 2.2f, 2.0f}, 2.125};
// Near the class-3 cluster.
const NetworkFields kUnidirectional = {{40, 7}, {0, 11}, 2.25f, 2.8125f, 2.625f,
                                       {3.1f, -50.0f, 3.15f}, {3.05f, 3.1f, 3.2f}, 3.0625};

// The features of kRectangular after featureVector, preceded by edge and dimension. 4/3·1.5 = 2.0,
// 16/15·1.875 = 2.0 and 8/7·1.96875 = 2.25, then histShape[0], histShape[2], the three histShape2
// values and lineLengthStd, each to four decimals. kUnidirectional works the same way: 4/3·2.25,
// 16/15·2.8125 and 8/7·2.625 all give 3.0.
const char kRectFeatureLine[] =
    "12 34 5 6 2.0000 2.0000 2.2500 2.1000 2.0500 2.1000 2.2000 2.0000 2.1250\n";
const char kUnidFeatureLine[] =
    "40 7 0 11 3.0000 3.0000 3.0000 3.1000 3.1500 3.0500 3.1000 3.2000 3.0625\n";

// Builds the report that printClassResult prints for one network: a Region line, the four
// memberships in circular, rectangular, unidirectional, spiderweb order, and the CLASS line, each
// followed by the spacing the printer uses.
std::string resultBlock(const std::string &region, const char *memberships[4],
                        const std::string &classLine) {
    return "Region: " + region + "\n" + "    ----------------------  \n" +
           "  circular:       " + memberships[0] + "\n" + "  rectangular:    " + memberships[1] +
           "\n" + "  unidirectional: " + memberships[2] + "\n" + "  spiderweb:      " +
           memberships[3] + "\n\n" + "  CLASS:   " + classLine + "\n\n";
}

// ---- feature vector ---------------------------------------------------------

TEST(Halvern4_featureVector, orderAndScaling) {
    NetworkList list({kRectangular});
    double f[kFeatureCount];
    // Only the first node of the list is read; the list holds one node here.
    featureVector(list.head(), f);
    EXPECT_EQ(f[0], 1.3333333333333333 * 1.5);
    EXPECT_EQ(f[1], 1.0666666666666667 * 1.875);
    EXPECT_EQ(f[2], 1.1428571428571428 * 1.96875);
    EXPECT_EQ(f[3], static_cast<double>(2.1f));
    // histShape[1] is 99 in kRectangular, so a wrong index would give 99 here instead of 2.05.
    EXPECT_EQ(f[4], static_cast<double>(2.05f));  // histShape[2], not [1]
    EXPECT_EQ(f[5], static_cast<double>(2.1f));
    EXPECT_EQ(f[6], static_cast<double>(2.2f));
    EXPECT_EQ(f[7], static_cast<double>(2.0f));
    EXPECT_EQ(f[8], 2.125);
}

// Each scaled feature is a double constant times the widened float: for
// these fields the product taken in float rounds the other way at the
// fourth decimal.
TEST(Halvern4_featureVector, fourthDecimalFromDoubleProduct) {
    struct Case {
        int position;
        float field;
        float floatFactor;
        const char *written;   // what the files must hold
        const char *inFloat;   // what a float product would give
    };
    // Each field times its factor lands within a float rounding step of a fourth-decimal halfway
    // point. For example, 0.0001125 · 4/3 = 0.00015 exactly in decimal: the double product falls
    // just below it and prints 0.0001, while the float product lands above it and prints 0.0002.
    const Case cases[] = {
        {0, 0.0001125f, 4.0f / 3.0f, "0.0001", "0.0002"},
        {1, 4.03739f, 16.0f / 15.0f, "4.3065", "4.3066"},
        {2, 9.44838f, 8.0f / 7.0f, "10.7981", "10.7982"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.position);
        // All other fields stay zero, so every other feature prints as 0.0000 and only the tested
        // column differs.
        NetworkFields fields = {};
        if (c.position == 0) fields.straightness1 = c.field;
        if (c.position == 1) fields.uniDirectionality2 = c.field;
        if (c.position == 2) fields.rectangularity2 = c.field;
        NetworkList list({fields});
        double f[kFeatureCount];
        featureVector(list.head(), f);
        char written[32], inFloat[32];
        std::snprintf(written, sizeof written, "%.4f", f[c.position]);
        std::snprintf(inFloat, sizeof inFloat, "%.4f",
                      static_cast<double>(c.field * c.floatFactor));
        EXPECT_STREQ(written, c.written);
        EXPECT_STREQ(inFloat, c.inFloat);

        // The template line carries the same value.
        TempDir dir;
        std::FILE *fp = std::fopen(dir.file("t").c_str(), "w");
        ASSERT_NE(fp, nullptr);
        // The template line has only the nine features, with no edge or dimension columns, as the
        // expected string below shows.
        writeTemplateLine(fp, list.head());
        std::fclose(fp);
        std::string expected;
        for (int i = 0; i < kFeatureCount; i++) {
            expected += i == c.position ? c.written : "0.0000";
            expected += i + 1 < kFeatureCount ? " " : "\n";
        }
        EXPECT_EQ(readFile(dir.file("t")), expected);
    }
}

TEST(Halvern4_featureVector, missingLineRepresentationGivesZero) {
    // A default-built node whose line-representation record is not set. featureVector then gives 0
    // for features 1 and 2 but still scales straightness1: 4/3 · 0.75 = 1.0.
    crknwk n;
    n.straightness1 = 0.75f;
    double f[kFeatureCount];
    featureVector(&n, f);
    EXPECT_EQ(f[0], 1.3333333333333333 * 0.75);
    EXPECT_EQ(f[1], 0.0);
    EXPECT_EQ(f[2], 0.0);
}

// ---- store name -------------------------------------------------------------

TEST(Halvern4_storeName, pathTable) {
    struct Case {
        const char *path;
        bool found;
        const char *name;
    };
    // The store name is the last path component up to its first '.': "a.b.c.jpg" gives "a" and
    // ".jpg" gives an empty name. A path whose last component has no '.', or which ends in '/',
    // has none.
    const Case cases[] = {
        {"/data/img/ab12.tif", true, "ab12"},
        {"./x.jpg", true, "x"},
        {"../pics/x.jpg", true, "x"},
        {"/data/img/a.b.c.jpg", true, "a"},
        {"x.jpg", true, "x"},
        {"x.b.jpg", true, "x"},
        {".jpg", true, ""},
        {"noext", false, ""},
        {"/data/img/noext", false, ""},
        {"/data.d/img/", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string name = "unchanged";
        // On failure the output string is left as it was, which the "unchanged" marker checks.
        EXPECT_EQ(storeName(c.path, &name), c.found);
        EXPECT_EQ(name, c.found ? c.name : "unchanged");
    }
}

TEST(Halvern4_storeName, regression_longNameNotCut) {
    // Eighty characters, so the name must come through whole rather than through a fixed-size
    // buffer.
    const std::string longName(80, 'n');
    std::string name;
    ASSERT_TRUE(storeName("/some/folder/" + longName + ".tif", &name));
    EXPECT_EQ(name, longName);
}

// ---- storeFV ------------------------------------------------------------------

TEST(Halvern4_storeFV, storeFilesAndReport) {
    TempDir root;
    // CL holds the template set the classifier reads, and FV and FVC receive the two stored files.
    makeFolders(root, {"CL", "FV", "FVC"});
    writeTemplateSet(root);
    // Stale files of an earlier image with the same store name are replaced.
    writeFile(root.file("FV/fv_wall.dat"), "old\nold\nold\nold\n");
    writeFile(root.file("FVC/fvc_wall.dat"), "old\n");
    NetworkList list({kRectangular, kUnidirectional});
    const std::string path = "/pics/set.1/wall.b.tif";
    // Filled with 9s so that the printed values after the run can only come from storeFV.
    double cm[5] = {9, 9, 9, 9, 9};

    test::RunResult r = runCaptured([&] {
        // ClassReport::printed adds the heading and a result block after each feature line.
        // StoreDestination::store picks FV/ and FVC/ under the root, with store name "wall" from
        // "wall.b.tif".
        storeFV(list.head(), 100, 80, path, cm, ClassReport::printed, StoreDestination::store,
                root.path());
        // The vector holds the last network's result.
        std::printf("last %.4f %.4f %.4f %.4f %.4f\n", cm[0], cm[1], cm[2], cm[3], cm[4]);
    });

    const char *rect[4] = {"0.0000", "1.0000", "0.0000", "0.0000"};
    const char *unid[4] = {"0.0000", "0.0000", "1.0000", "0.0000"};
    // Region sums edge and dimension per axis: [12 + 5, 34 + 6]. Each network lies inside one
    // cluster, so it takes that class with membership 1. cm ends as 3 followed by the
    // unidirectional memberships.
    const std::string expectedOut =
        path + "\n" + "\n" + kRule + "\n" + "Classification results for:\n" + "     " + path +
        "\n" + kRule + "\n" + kRectFeatureLine +
        resultBlock("[12 + 5, 34 + 6]", rect, "rectangular with 1.0000 confidence") +
        kUnidFeatureLine +
        resultBlock("[40 + 0, 7 + 11]", unid, "unidirectional with 1.0000 confidence") +
        root.path() + "FV/fv_wall.dat and " + root.path() + "FVC/fvc_wall.dat successfully written\n" +
        "last 3.0000 0.0000 0.0000 1.0000 0.0000\n";
    EXPECT_EQ(r.out, expectedOut);
    EXPECT_EQ(r.status, 0);
    // The feature file holds the path, width and height as given (100 80), then one feature line
    // per network in list order.
    EXPECT_EQ(readFile(root.file("FV/fv_wall.dat")),
              path + "\n100 80\n" + kRectFeatureLine + kUnidFeatureLine);
    // A class line is edge and dimension, then the class code and the four memberships.
    EXPECT_EQ(readFile(root.file("FVC/fvc_wall.dat")),
              path + "\n100 80\n" + "12 34 5 6 2.0000 0.0000 1.0000 0.0000 0.0000\n" +
                  "40 7 0 11 3.0000 0.0000 0.0000 1.0000 0.0000\n");
}

TEST(Halvern4_storeFV, queryFilesWithoutReport) {
    TempDir root;
    makeFolders(root, {"CL", "TEMP"});
    writeTemplateSet(root);
    NetworkList list({kUnidirectional});
    const std::string path = "../q/ab12.tif";
    double cm[5] = {};

    test::RunResult r = runCaptured([&] {
        // With ClassReport::none only the path, the feature lines and the success line reach
        // stdout. queryFolder writes both files into TEMP/.
        storeFV(list.head(), 7, 9, path, cm, ClassReport::none, StoreDestination::queryFolder,
                root.path());
    });

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, path + "\n" + kUnidFeatureLine + root.path() + "TEMP/fv_ab12.dat and " +
                         root.path() + "TEMP/fvc_ab12.dat successfully written\n");
    // One network: exactly three lines in each file.
    EXPECT_EQ(readFile(root.file("TEMP/fv_ab12.dat")),
              path + "\n7 9\n" + kUnidFeatureLine);
    EXPECT_EQ(readFile(root.file("TEMP/fvc_ab12.dat")),
              path + "\n7 9\n40 7 0 11 3.0000 0.0000 0.0000 1.0000 0.0000\n");
}

// A path typed to be stored must name its folder: "x.jpg" has no store
// name (it used to be stored as "x"), nor has a file name without '.'.  The
// refusal comes before anything is opened, after the path line with
// echoPath, and says on standard error what is missing.
TEST(Halvern4_requireTypedStoreName, regression_pathWithoutFolderRefused) {
    // The same refusal line storeFV prints when the store name is missing, so both stops look
    // alike on stdout.
    const std::string refusal = "error in reading filename for feature storage\n";
    struct Case {
        const char *path;
        const char *why;  // nullptr: the path has a store name
    };
    const Case cases[] = {
        {"./x.jpg", nullptr},
        {"/data/img/a.b.c.jpg", nullptr},
        {"../pics/x.jpg", nullptr},
        {"x.jpg", "an image to store is named with its folder, as in ./x.jpg"},
        {"x.b.jpg", "an image to store is named with its folder, as in ./x.b.jpg"},
        {"noext", "its file name has no '.' to end the store name"},
        {"/data/img/noext", "its file name has no '.' to end the store name"},
        {"/data.d/img/", "its file name has no '.' to end the store name"},
    };
    for (const Case &c : cases) {
        for (bool echo : {false, true}) {
            SCOPED_TRACE(std::string(c.path) + (echo ? " echoed" : ""));
            // Refusal ends the process with status 1, which runCaptured reports; an accepted path
            // returns and prints nothing.
            test::RunResult r = runCaptured([&] { requireTypedStoreName(c.path, echo); });
            if (c.why == nullptr) {
                EXPECT_EQ(r.status, 0);
                EXPECT_EQ(r.out + r.err, "");
                continue;
            }
            EXPECT_EQ(r.status, 1);
            // With echo on, the path line comes before the refusal.
            EXPECT_EQ(r.out, (echo ? std::string(c.path) + "\n" : std::string()) + refusal);
            EXPECT_EQ(r.err, "cannot store " + std::string(c.path) + ": " + c.why + "\n");
        }
    }
}

TEST(Halvern4_storeFV, noStoreNameStops) {
    // Neither path has a '.' in its last component, so storeFV stops before either folder gets a
    // file.
    const char *paths[] = {"noext", "/data/img/noext"};
    for (const char *path : paths) {
        SCOPED_TRACE(path);
        TempDir root;
        makeFolders(root, {"FV", "FVC"});
        NetworkList list({kRectangular});
        double cm[5] = {};
        test::RunResult r = runCaptured([&] {
            storeFV(list.head(), 1, 1, path, cm, ClassReport::printed, StoreDestination::store,
                    root.path());
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string(path) + "\nerror in reading filename for feature storage\n");
        // is_empty shows that nothing, not even a partial file, was created.
        EXPECT_TRUE(std::filesystem::is_empty(root.file("FV")));
        EXPECT_TRUE(std::filesystem::is_empty(root.file("FVC")));
    }
}

TEST(Halvern4_storeFV, fileThatCannotBeOpenedStops) {
    struct Case {
        std::vector<std::string> folders;
        const char *message;
    };
    // Each case leaves out one target folder. A missing FV/ stops with the feature-vector message
    // and a missing FVC/ with the classification message.
    const Case cases[] = {
        {{"FVC"}, "fail to save feature vector"},
        {{"FV"}, "fail to save feature classification"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        TempDir root;
        makeFolders(root, c.folders);
        NetworkList list({kRectangular});
        double cm[5] = {};
        test::RunResult r = runCaptured([&] {
            // There is no template set here, so the stop must come from opening a file before any
            // classification.
            storeFV(list.head(), 1, 1, "/p/a.tif", cm, ClassReport::printed,
                    StoreDestination::store, root.path());
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, std::string("/p/a.tif\n") + c.message + "\n");
    }
}

// Every stop of storeFV leaves the image's earlier entry byte for byte as it
// was and no temporary file beside it: a class file that cannot be written
// (a folder in its place, a missing folder), a classifier stop (no template
// set) after the first feature line, a write error under a file-size limit
// (which also cuts the captured output: its message is checked end to end,
// where standard output is a pipe).
TEST(Halvern4_storeFV, regression_stopsKeepTheEarlierEntry) {
    struct Case {
        const char *name;
        bool templates;
        bool fvcFolder;   // FVC/ exists
        const char *fvcEntry;  // "dir": a folder in the class file's place
        long sizeLimit;   // 0: none
        std::string out;
    };
    // storeFV prints the path line first in every case, so each expected output starts with it.
    const std::string head = std::string("/p/a.tif\n");
    const Case cases[] = {
        {"no FVC folder", true, false, "", 0, head + "fail to save feature classification\n"},
        {"folder in place", true, true, "dir", 0, head + "fail to save feature classification\n"},
        {"classifier stop", false, true, "", 0,
         head + kRectFeatureLine + "can't open feature map file\n"},
        {"file-size limit", true, true, "", 120, "@"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        makeFolders(root, {"CL", "FV"});
        if (c.fvcFolder) makeFolders(root, {"FVC"});
        if (c.templates) writeTemplateSet(root);
        // A 150-character line makes the old entry larger than the 120-byte limit, so a rewrite
        // that does not keep it whole would show.
        const std::string oldFv = "/p/a.tif\n3 4\n" + std::string(150, 'f') + "\n";
        writeFile(root.file("FV/fv_a.dat"), oldFv);
        if (std::string(c.fvcEntry) == "dir")
            std::filesystem::create_directories(root.file("FVC/fvc_a.dat/x"));
        else if (c.fvcFolder)
            writeFile(root.file("FVC/fvc_a.dat"), "/p/a.tif\n3 4\nold class line\n");
        // Read before the run so the check below compares byte for byte. When there is no file,
        // this is whatever readFile returns for a missing file, both before and after.
        const std::string oldFvc = readFile(root.file("FVC/fvc_a.dat"));
        NetworkList list({kRectangular, kUnidirectional});
        double cm[5] = {};
        test::RunResult r = runCaptured([&] {
            if (c.sizeLimit > 0) {
                // With SIGXFSZ ignored, a write past the limit fails with an error that storeFV
                // must handle, instead of the signal ending the process.
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit limit = {static_cast<rlim_t>(c.sizeLimit), static_cast<rlim_t>(c.sizeLimit)};
                // Soft and hard limits are both 120 bytes, smaller than the new feature file of
                // the path, the size line and two feature lines.
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            storeFV(list.head(), 3, 4, "/p/a.tif", cm, ClassReport::none, StoreDestination::store,
                    root.path());
        });
        EXPECT_EQ(r.status, 1);
        if (c.out == "@") {
            EXPECT_EQ(r.out.substr(0, head.size()), head);
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(readFile(root.file("FV/fv_a.dat")), oldFv);
        EXPECT_EQ(readFile(root.file("FVC/fvc_a.dat")), oldFvc);
        // Exactly one entry in FV/ means no temporary or partial file was left beside fv_a.dat.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.file("FV")),
                                std::filesystem::directory_iterator()),
                  1);
        if (c.fvcFolder) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.file("FVC")),
                                    std::filesystem::directory_iterator()),
                      1);
        }
    }
}

// An entry that holds another image of the same store name is replaced, and
// the replacement is said on standard error; the same image (the same path,
// or another path of the same file) is replaced silently.
TEST(Halvern4_storeFV, replacingAnotherImageIsSaid) {
    struct Case {
        const char *stored;  // the path line of the earlier entry, "" for none
        const char *path;
        bool said;
    };
    TempDir images;
    writeFile(images.file("x.a.jpg"), "a");
    writeFile(images.file("x.b.jpg"), "b");
    const std::string a = images.file("x.a.jpg"), b = images.file("x.b.jpg");
    // The same file reached through a "." component, so the paths differ as strings but name one
    // file. This assumes images.path() ends with '/', as the concatenation relies on.
    const std::string aAgain = images.path() + "./x.a.jpg";
    const Case cases[] = {
        {"", a.c_str(), false},
        {a.c_str(), a.c_str(), false},
        {a.c_str(), aAgain.c_str(), false},
        {a.c_str(), b.c_str(), true},
        {"/moved/away/x.c.tif", b.c_str(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " -> " + c.path);
        TempDir root;
        makeFolders(root, {"CL", "FV", "FVC", "TEMP"});
        writeTemplateSet(root);
        // An empty stored path means no earlier entry is written, so the first store creates the
        // files without a message.
        if (*c.stored != '\0') {
            writeFile(root.file("FV/fv_x.dat"), std::string(c.stored) + "\n1 1\n");
            writeFile(root.file("FVC/fvc_x.dat"), std::string(c.stored) + "\n1 1\n");
        }
        NetworkList list({kRectangular});
        double cm[5] = {};
        test::RunResult r = runCaptured([&] {
            storeFV(list.head(), 3, 4, c.path, cm, ClassReport::none, StoreDestination::store,
                    root.path());
            // Query files replace each other without a word.
            storeFV(list.head(), 3, 4, "/q/x.jpg", cm, ClassReport::none,
                    StoreDestination::queryFolder, root.path());
        });
        EXPECT_EQ(r.status, 0);
        // The message names the old path, the new path and the shared store name, in that order.
        EXPECT_EQ(r.err, c.said ? std::string(c.stored) + " and " + c.path +
                                      " have the same store name x: the stored entry of " +
                                      c.stored + " is replaced\n"
                                : "");
        // Whatever was there before, the path line of both files is now the new path.
        EXPECT_EQ(test::lines(readFile(root.file("FV/fv_x.dat")))[0], c.path);
        EXPECT_EQ(test::lines(readFile(root.file("FVC/fvc_x.dat")))[0], c.path);
    }
}

// The query files stay after a good run and go when the run fails later.
TEST(Halvern4_storeFV, queryFilesGoWhenTheRunFails) {
    for (int status : {0, 1}) {
        SCOPED_TRACE(status);
        TempDir root;
        makeFolders(root, {"CL", "TEMP"});
        writeTemplateSet(root);
        NetworkList list({kRectangular});
        double cm[5] = {};
        runCaptured([&] {
            storeFV(list.head(), 3, 4, "/q/q.jpg", cm, ClassReport::none,
                    StoreDestination::queryFolder, root.path());
            // endProcess with status 1 removes the query files written earlier in the run; status
            // 0 leaves them.
            endProcess(status);
        });
        EXPECT_EQ(test::fileExists(root.file("TEMP/fv_q.dat")), status == 0);
        EXPECT_EQ(test::fileExists(root.file("TEMP/fvc_q.dat")), status == 0);
    }
}

// ---- printClassResult -----------------------------------------------------------

TEST(Halvern4_printClassResult, block) {
    // cm[0] = 2 picks cm[2] = 0.4 as the confidence and "rectangular" as the class name, while the
    // block lists cm[1] to cm[4] in order.
    const double cm[5] = {2.0, 0.1, 0.4, 0.2, 0.3};
    test::RunResult r = runCaptured([&] { printClassResult(cm, 3, 4, 10, 20); });
    const char *m[4] = {"0.1000", "0.4000", "0.2000", "0.3000"};
    EXPECT_EQ(r.out, resultBlock("[3 + 10, 4 + 20]", m, "rectangular with 0.4000 confidence"));
}

TEST(Halvern4_printClassResult, regression_codeOutsideRangeNamesUnclassified) {
    struct Case {
        double code;
        const char *classLine;
    };
    // The code is truncated toward zero: 3.9 becomes 3 and picks cm[3]. Codes outside 1 to 4,
    // including NaN, print "unclassified" with cm[0] itself as the confidence.
    const Case cases[] = {
        {0.0, "  CLASS:   unclassified with 0.0000 confidence\n"},
        {1.0, "  CLASS:   circular with 0.1000 confidence\n"},
        {3.9, "  CLASS:   unidirectional with 0.2000 confidence\n"},  // cut, not rounded
        {4.0, "  CLASS:   spiderweb with 0.3000 confidence\n"},
        {5.0, "  CLASS:   unclassified with 5.0000 confidence\n"},
        {-1.0, "  CLASS:   unclassified with -1.0000 confidence\n"},
        {1e30, "  CLASS:   unclassified with 1000000000000000019884624838656.0000 confidence\n"},
        {std::nan(""), "  CLASS:   unclassified with nan confidence\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        const double cm[5] = {c.code, 0.1, 0.4, 0.2, 0.3};
        test::RunResult r = runCaptured([&] { printClassResult(cm, 0, 0, 0, 0); });
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(c.classLine), std::string::npos) << r.out;
    }
}

// ---- class-file and template lines -------------------------------------------

TEST(Halvern4_storeFVC, line) {
    TempDir dir;
    std::FILE *fp = std::fopen(dir.file("c").c_str(), "w");
    ASSERT_NE(fp, nullptr);
    const double cm[5] = {4.0, 0.125, 0.0, 0.25, 0.625};
    // The four integers come first, then all five values of cm to four decimals, including the
    // code 4.0.
    storeFVC(fp, cm, 1, 2, 3, 4);
    std::fclose(fp);
    EXPECT_EQ(readFile(dir.file("c")), "1 2 3 4 4.0000 0.1250 0.0000 0.2500 0.6250\n");
}

TEST(Halvern4_printResult, writesTemplateLinesToItsStreamOnly) {
    TempDir root;
    makeFolders(root, {"CL"});
    writeFile(root.file("CL/feature_map.dat"), "2 9\n");
    writeFile(root.file("lines"), "2 9\n");
    NetworkList list({kRectangular, kUnidirectional});
    // Opened in append mode, so the existing "2 9" header must stay first and the two lines follow
    // in list order.
    std::FILE *fp = std::fopen(root.file("lines").c_str(), "a");
    ASSERT_NE(fp, nullptr);
    printResult(list.head(), fp);
    std::fclose(fp);
    EXPECT_EQ(readFile(root.file("lines")),
              "2 9\n"
              "2.0000 2.0000 2.2500 2.1000 2.0500 2.1000 2.2000 2.0000 2.1250\n"
              "3.0000 3.0000 3.0000 3.1000 3.1500 3.0500 3.1000 3.2000 3.0625\n");

    // Without a stream nothing is written, the set least of all.
    test::RunResult r = runCaptured([&] { printResult(list.head(), nullptr); });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(root.file("CL/feature_map.dat")), "2 9\n");
}

TEST(Halvern4_classify, sameAsClassifierWithFive) {
    TempDir root;
    makeFolders(root, {"CL"});
    writeTemplateSet(root);
    // All nine features lie near 1, inside the class-1 cluster (1.0 to 1.2), so both calls give
    // code 1.
    const double features[kFeatureCount] = {1.1, 1.0, 1.2, 1.05, 1.1, 1.0, 1.15, 1.1, 1.0};
    double a[5] = {}, b[5] = {};
    classify(features, a, root.path());
    // classify must match classifyKNN with k = 5 in every one of the five outputs.
    classifyKNN(5, features, b, root.path());
    for (int i = 0; i < 5; i++) EXPECT_EQ(a[i], b[i]) << i;
    EXPECT_EQ(a[0], 1.0);
}

TEST(Halvern4_classify2, lastLineClassified) {
    TempDir root;
    makeFolders(root, {"CL"});
    writeTemplateSet(root);
    // Line 3 is overwritten by line 4; line 4's tenth word is ignored.
    writeFile(root.file("f.txt"),
              "/p/a.tif\n5 5\n"
              "1 1 1 1 1 1 1 1 1\n"
              "4.1 4.6 4.0 4.1 4.2 4.0 4.1 4.0 4.1 77\n");
    test::RunResult r = runCaptured([&] {
        double cm[5] = {};
        classify2(root.file("f.txt"), cm, root.path());
        std::printf("%.4f %.4f\n", cm[0], cm[4]);
    });
    EXPECT_EQ(r.status, 0);
    // The first line is what classify2 prints itself; the second shows cm[0] = 4 and cm[4] = 1.
    EXPECT_EQ(r.out, "4 5 4 4 4\n4.0000 1.0000\n");
}

TEST(Halvern4_classify2, stops) {
    TempDir root;
    // Only eight numbers after the header, one short of kFeatureCount, which stops classify2 with
    // status 1.
    writeFile(root.file("short.txt"), "/p/a.tif\n5 5\n1 2 3 4 5 6 7 8\n");
    struct Case {
        std::string file;
        std::string out;
    };
    const Case cases[] = {
        {root.file("short.txt"),
         " error - maximum number of features exceed, fv_.dat maybe currupted\n"},
        {root.file("missing.txt"), "can't open file " + root.file("missing.txt") + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        test::RunResult r = runCaptured([&] {
            double cm[5] = {};
            classify2(c.file, cm, root.path());
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(Halvern4_copyQuery, pathWholeAndFloats) {
    result query;
    const std::string path = "/a/very/long/folder/name/that/goes/on/and/on/image_0001.tif";
    // Longer than 49 characters, so a truncated copy of the path would fail the equality below.
    ASSERT_GT(path.size(), 49u);
    const double cm[5] = {3.0, 0.1, 0.2, 0.3, 0.4};
    copyQuery(&query, path, cm);
    EXPECT_EQ(query.source, path);
    // category holds the five values narrowed to float, and category[5] stays 0.
    for (int i = 0; i < 5; i++) EXPECT_EQ(query.category[i], static_cast<float>(cm[i])) << i;
    EXPECT_EQ(query.category[5], 0.0f);
}

TEST(Halvern4_printUsage, text) {
    test::RunResult r = runCaptured([] { printUsage(); });
    const std::string &out = r.out;
    // rfind starting at position 0 only matches at the start, so this checks that the text begins
    // with the heading.
    EXPECT_EQ(out.rfind("\nCrack detection and classification\n"
                        "-------------------------------------------\n\n"
                        "Current working functionalities:\n",
                        0),
              0u);
    const std::string tail = "       - Fuzzy k-means clustering technique\n\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_NE(out.find("\n      - Prune image by eliminating insignificant network (i.e small "
                       "network) \n"),
              std::string::npos);
    size_t lines = 0;
    for (char ch : out) lines += ch == '\n';
    // Counts newline characters, pinning the whole text to 27 lines in addition to its head, tail
    // and one middle line.
    EXPECT_EQ(lines, 27u);
}

}  // namespace
}  // namespace craq
