// File group records met by the next command in every state a writer can
// leave, records that name what is not theirs, and batches of groups.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/failures.h"
#include "toolbox/fatal.h"
#include "toolbox/safefile.h"
#include "toolbox/safefile_record.h"

namespace craq {
namespace {

namespace fs = std::filesystem;
using records::Member;
using test::readFile;
using test::runCaptured;
using test::TempDir;
using test::writeFile;

// The hidden names of a folder, sorted.
std::vector<std::string> hidden(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A store entry (FV/fv_x.dat, FVC/fvc_x.dat) of old files, and the record
// of a group that replaces them with new ones, its files in any state.
struct Store {
    TempDir dir;
    std::string fv = dir.file("FV/"), fvc = dir.file("FVC/");
    std::string recordName = ".fv_x.dat.grp1-0000000e.4";
    std::vector<Member> group;
    Store() {
        fs::create_directories(fv);
        fs::create_directories(fvc);
        fs::create_directories(dir.file("CL"));
        writeFile(fv + "fv_x.dat", "old fv\n");
        writeFile(fvc + "fvc_x.dat", "old fvc\n");
        group.push_back(member(fv, "", "fv_x.dat", ".fv_x.dat.tmp1-0000000a.0", ".fv_x.dat.old1-0000000b.1", "new fv\n"));
        group.push_back(member(fvc, "../FVC/", "fvc_x.dat", ".fvc_x.dat.tmp1-0000000c.2",
                               ".fvc_x.dat.old1-0000000d.3", "new fvc\n"));
    }
    static Member member(const std::string &folder, const std::string &rel, const std::string &final,
                         const std::string &temp, const std::string &kept, const std::string &bytes) {
        Member m{folder, rel, final, temp, kept};
        TempDir scratch;
        writeFile(scratch.file("b"), bytes);
        const int fd = open(scratch.file("b").c_str(), O_RDONLY);
        records::hashFile(fd, &m.size, &m.hash);
        close(fd);
        return m;
    }
    std::string newBytes(int k) const { return k == 0 ? "new fv\n" : "new fvc\n"; }
    // The group as its writer leaves it before any rename.
    void begin() {
        for (int k = 0; k < 2; k++) {
            writeFile(group[k].tempPath(), newBytes(k));
            fs::create_hard_link(group[k].finalPath(), group[k].keptPath());
        }
    }
    void moved(int k) { fs::rename(group[k].tempPath(), group[k].finalPath()); }
    void writeRecord(const std::string &text) { writeFile(fv + recordName, text); }
    std::string record() const { return fv + recordName; }
    test::RunResult finish() {
        return runCaptured([&] { finishLeftGroups(GroupFolders{{fv, fvc}, {}, ""}); });
    }
};

// A left record in each state its writer (or an earlier finishing) can
// leave it: the group ends old or new, whole, and only a record that is
// not whole or does not fit what is on disk stays, named.
TEST(SafeFile_leftRecord, finishedInEveryState) {
    struct Case {
        const char *name;
        std::function<void(Store &)> leave;
        const char *fv, *fvc;  // what the entry holds afterwards
        const char *err;       // part of standard error; "" : nothing said
    };
    const Case cases[] = {
        {"torn record", [](Store &s) {
             s.begin();
             const std::string text = records::encodeRecord(s.group);
             s.writeRecord(text.substr(0, text.size() / 2));
         }, "old fv\n", "old fvc\n", "the record is cut short or damaged"},
        {"before the renames", [](Store &s) { s.begin(); }, "old fv\n", "old fvc\n", ""},
        {"between the renames", [](Store &s) { s.begin(); s.moved(0); }, "old fv\n", "old fvc\n", ""},
        {"after the renames", [](Store &s) { s.begin(); s.moved(0); s.moved(1); }, "new fv\n", "new fvc\n", ""},
        {"group stands, kept names gone", [](Store &s) {
             s.begin(); s.moved(0); s.moved(1);
             fs::remove(s.group[0].keptPath());
             fs::remove(s.group[1].keptPath());
         }, "new fv\n", "new fvc\n", ""},
        {"half taken back", [](Store &s) {
             s.begin(); s.moved(0);
             fs::rename(s.group[0].keptPath(), s.group[0].finalPath());
         }, "old fv\n", "old fvc\n", ""},
        {"a new entry half made", [](Store &s) {
             fs::remove(s.group[0].finalPath());
             fs::remove(s.group[1].finalPath());
             s.group[0].keptName = s.group[1].keptName = "";
             writeFile(s.group[0].tempPath(), "new fv\n");
             writeFile(s.group[1].tempPath(), "new fvc\n");
             s.moved(0);
         }, "", "", ""},
        {"moved file changed since", [](Store &s) {
             s.begin(); s.moved(0);
             writeFile(s.group[0].finalPath(), "someone else's\n");
         }, "someone else's\n", "old fvc\n", "but fv_x.dat does not hold it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        c.leave(s);
        const bool torn = std::string(c.name) == "torn record";
        if (!torn) s.writeRecord(records::encodeRecord(s.group));
        const test::FolderSnapshot before = test::snapshot(s.dir.path());
        const test::RunResult r = s.finish();
        EXPECT_EQ(readFile(s.fv + "fv_x.dat"), c.fv);
        EXPECT_EQ(readFile(s.fvc + "fvc_x.dat"), c.fvc);
        if (*c.err != '\0') {
            EXPECT_EQ(r.err.rfind("ignoring the file group record " + s.record() + ": ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
            EXPECT_EQ(test::snapshot(s.dir.path()), before);  // left alone
        } else {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(hidden(s.fv), std::vector<std::string>{});
            EXPECT_EQ(hidden(s.fvc), std::vector<std::string>{});
        }
    }
}

// A run that makes a file beside a group whose writer died after the run
// had started (and finished the left groups it found) keeps that group's
// temporary files: they tell which of its files were moved, so the next
// command still takes the entry back whole.
TEST(SafeFile_leftRecord, temporariesOfALeftGroupSurviveASweep) {
    Store s;
    const test::RunResult made = runCaptured([&] {
        // The run starts and finds nothing to finish; then a writer dies
        // between its renames (its files unheld); then the run makes a file
        // beside the writer's class file.
        finishLeftGroups(GroupFolders{{s.fv, s.fvc}, {}, ""});
        s.begin();
        s.moved(0);
        s.writeRecord(records::encodeRecord(s.group));
        FileSet set;
        std::FILE *fp = set.create(s.fvc + "fvc_y.dat");
        if (fp == nullptr) std::exit(3);
        set.discard();
    });
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(test::fileExists(s.group[1].tempPath()));
    const test::RunResult r = s.finish();
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(s.fv + "fv_x.dat"), "old fv\n");
    EXPECT_EQ(readFile(s.fvc + "fvc_x.dat"), "old fvc\n");
    EXPECT_EQ(hidden(s.fv), std::vector<std::string>{});
    EXPECT_EQ(hidden(s.fvc), std::vector<std::string>{});
}

// A record that names anything but its own group's files is left alone
// and named, whatever it asks: nothing on disk changes.
TEST(SafeFile_leftRecord, invalidRecordsTouchNothing) {
    struct Case {
        const char *name;
        std::function<void(Store &)> spoil;
        const char *wrong;
    };
    const Case cases[] = {
        {"final path outside", [](Store &s) { s.group[1].finalName = "../../victim/c.txt"; }, "is not the name of a stored file"},
        {"absolute final path", [](Store &s) { s.group[1].finalName = s.dir.file("victim/c.txt"); }, "is not the name of a stored file"},
        {"folder outside", [](Store &s) { s.group[1].rel = "../../victim/"; }, "is not one of the group's folders"},
        {"sibling not of the group", [](Store &s) { s.group[1].rel = "../CL/"; }, "is not one of the group's folders"},
        {"hidden final name", [](Store &s) { s.group[1].finalName = ".fvc_x.dat"; }, "is not the name of a stored file"},
        {"final name \"..\"", [](Store &s) { s.group[1].finalName = ".."; }, "is not the name of a stored file"},
        {"kept name another file", [](Store &s) { s.group[0].keptName = "fv_y.dat"; }, "is not a kept name of fv_x.dat"},
        {"kept name of another final", [](Store &s) { s.group[0].keptName = ".fv_y.dat.old1-0000000b.1"; }, "is not a kept name"},
        {"temporary name another entry", [](Store &s) { s.group[1].tempName = "fv_y.dat"; }, "is not a temporary name"},
        {"temporary name of another kind", [](Store &s) { s.group[1].tempName = ".fvc_x.dat.old1-0000000c.2"; }, "is not a temporary name"},
        {"first file in another folder", [](Store &s) { std::swap(s.group[0], s.group[1]); }, "not named for its first file"},
        {"record named for another file", [](Store &s) { s.recordName = ".fv_y.dat.grp1-0000000e.4"; }, "not named for its first file"},
        {"one file twice", [](Store &s) { s.group[1] = s.group[0]; }, "is named twice"},
        {"earlier form", [](Store &) {}, "not a file group record of this version"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        fs::create_directories(s.dir.file("victim"));
        writeFile(s.dir.file("victim/c.txt"), "the victim's text\n");
        writeFile(s.fv + "fv_y.dat", "another entry\n");
        writeFile(s.fv + ".fv_y.dat.old1-0000000b.1", "another entry\n");
        s.begin();
        s.moved(0);
        c.spoil(s);
        std::string text = records::encodeRecord(s.group);
        if (std::string(c.name) == "earlier form") text.replace(text.find(" 2\n"), 3, " 1\n");
        s.writeRecord(text);
        const test::FolderSnapshot before = test::snapshot(s.dir.path());
        const test::RunResult r = s.finish();
        EXPECT_EQ(test::snapshot(s.dir.path()), before);
        EXPECT_EQ(r.err.rfind("ignoring the file group record " + s.record() + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.wrong), std::string::npos) << r.err;
    }
}

// The training's working copies: removed by the finishing of their folder
// when nobody holds them.
TEST(SafeFile_leftRecord, fixedTemporariesGoWhenNobodyHoldsThem) {
    TempDir dir;
    writeFile(dir.file("temp_map.dat"), "left\n");
    writeFile(dir.file("temp_label.dat"), "left\n");
    writeFile(dir.file("other.dat"), "kept\n");
    finishLeftGroups(GroupFolders{{dir.path()}, {"temp_map.dat", "temp_label.dat"}, ""});
    EXPECT_FALSE(test::fileExists(dir.file("temp_map.dat")));
    EXPECT_FALSE(test::fileExists(dir.file("temp_label.dat")));
    EXPECT_TRUE(test::fileExists(dir.file("other.dat")));
}

TEST(SafeFile_names, siblingFoldersByTheirText) {
    EXPECT_EQ(siblingFolder("data/FV/", "FVC"), "data/FVC/");
    EXPECT_EQ(siblingFolder("FV/", "FVC"), "FVC/");
    EXPECT_EQ(siblingFolder("./", "FV"), "./../FV/");
    EXPECT_EQ(siblingFolder("/srv/store/x/", "FV"), "/srv/store/FV/");
    EXPECT_EQ(records::hiddenKind(".a.dat.tmp12-0123abcd.3"), "tmp");
    EXPECT_EQ(records::hiddenKind(".a.dat.grp12-0123abcd.3"), "grp");
    EXPECT_EQ(records::hiddenKind(".a.dat.tmp12-0123456789abcdef-12.3"), "");  // the earlier form
    EXPECT_EQ(records::hiddenKind(".a.dat.tmp12-0123abcd.3.jpg"), "");
    EXPECT_EQ(records::hiddenKind("a.dat.tmp12-0123abcd.3"), "");
}

// ---- batches --------------------------------------------------------------------

// Two store entries (a, b) over old ones.
struct Batch {
    TempDir dir;
    Batch() {
        fs::create_directories(dir.file("FV"));
        fs::create_directories(dir.file("FVC"));
        for (const char *e : {"a", "b"}) {
            writeFile(dir.file(std::string("FV/fv_") + e + ".dat"), "old\n");
            writeFile(dir.file(std::string("FVC/fvc_") + e + ".dat"), "old\n");
        }
    }
    std::vector<std::vector<FileBytes>> groups() const { return groupsIn(dir.path()); }
    static std::vector<std::vector<FileBytes>> groupsIn(const std::string &folder) {
        return {{{folder + "FV/fv_a.dat", "new\n"}, {folder + "FVC/fvc_a.dat", "new\n"}},
                {{folder + "FV/fv_b.dat", "new\n"}, {folder + "FVC/fvc_b.dat", "new\n"}}};
    }
    // "old" or "new" when all four files say so, else "mixed".
    std::string state() const {
        std::string seen;
        for (const char *f : {"FV/fv_a.dat", "FVC/fvc_a.dat", "FV/fv_b.dat", "FVC/fvc_b.dat"}) {
            const std::string text = readFile(dir.file(f));
            if (seen.empty()) seen = text;
            if (text != seen) return "mixed";
        }
        return seen == "new\n" ? "new" : seen == "old\n" ? "old" : "mixed";
    }
    bool clean() const { return hidden(dir.file("FV")).empty() && hidden(dir.file("FVC")).empty(); }
};

TEST(SafeFile_writeGroups, allOrNothing) {
    {
        Batch b;
        std::string path, reason;
        EXPECT_TRUE(writeGroups(b.groups(), &path, &reason)) << path << ": " << reason;
        EXPECT_EQ(b.state(), "new");
        EXPECT_TRUE(b.clean());
    }
    // The last file's place taken by a folder: every entry stays old.
    Batch b;
    fs::remove(b.dir.file("FVC/fvc_b.dat"));
    fs::create_directories(b.dir.file("FVC/fvc_b.dat/inside"));
    std::string path, reason;
    std::vector<std::vector<FileBytes>> groups = b.groups();
    EXPECT_FALSE(writeGroups(groups, &path, &reason));
    EXPECT_EQ(path, b.dir.file("FVC/fvc_b.dat"));
    for (const char *f : {"FV/fv_a.dat", "FVC/fvc_a.dat", "FV/fv_b.dat"}) EXPECT_EQ(readFile(b.dir.file(f)), "old\n") << f;
    EXPECT_TRUE(b.clean());
}

const test::FreshBody kWriteBatch("safefile.writeBatch", [](const std::vector<std::string> &args) {
    std::string path, reason;
    if (!writeGroups(Batch::groupsIn(args[0]), &path, &reason)) endProcess(3);
});

// A batch killed before each of its renames (the record's, then the four
// files'): the next finishing leaves every entry old or every entry new,
// and nothing hidden.
TEST(SafeFile_writeGroups, killedAtItsRenamesFinishedByTheNextCommand) {
    for (int n = 1; n <= 6; n++) {
        SCOPED_TRACE("rename " + std::to_string(n));
        Batch b;
        {
            test::ScopedEnv preload("LD_PRELOAD", RENAME_HOOK);
            test::ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
            test::ScopedEnv hook("CRAQ_RENAME_HOOK", ("kill:" + std::to_string(n) + ":").c_str());
            const test::RunResult r = test::runFresh("safefile.writeBatch", {b.dir.path()});
            EXPECT_EQ(r.signal, n <= 5 ? SIGKILL : 0) << r.err;
        }
        finishLeftGroups(GroupFolders{{b.dir.file("FV/"), b.dir.file("FVC/")}, {}, ""});
        EXPECT_EQ(b.state(), n <= 5 ? "old" : "new");
        EXPECT_TRUE(b.clean());
    }
}

}  // namespace
}  // namespace craq
