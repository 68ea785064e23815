// The records of file groups met by the next command in the places a real
// store is found: another working folder, a copy, a link, a planted record;
// locks and flushes that fail; a second writer inside the first's commit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/stops_support.h"

namespace craq {
namespace {

using namespace stoptest;

const std::string kFv = "data/FV/fv_" + kName + ".dat";
const std::string kFvc = "data/FVC/fvc_" + kName + ".dat";

// The hidden names in one folder of the root.
std::vector<std::string> hiddenIn(const Root &r, const std::string &folder) {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(r.file(folder)))
        if (e.path().filename().string()[0] == '.') found.push_back(e.path().filename().string());
    return found;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// A store of new over old killed at rename n of the entry, then the next
// command run from another working folder or on a copy of the data root:
// the entry is old or new, whole, and no hidden file is left.
TEST(Groups_leftRecord, finishedFromAnyFolderAndOnACopy) {
    const Expected &x = expected();
    enum Where { insideFV, copiedStore };
    for (int n = 2; n <= 3; n++) {
        for (Where where : {insideFV, copiedStore}) {
            SCOPED_TRACE("rename " + std::to_string(n) + (where == insideFV ? ", run in data/FV" : ", a copy"));
            Root r;
            ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
            {
                Hook hook("kill:" + std::to_string(n) + ":" + kName);
                ASSERT_EQ(vosk2(r, kStoreNew).signal, SIGKILL);
            }
            Root copy;
            const Root &at = where == copiedStore ? copy : r;
            if (where == copiedStore) {
                fs::remove_all(copy.file("data"));
                fs::copy(r.file("data"), copy.file("data"), fs::copy_options::recursive);
                const RunResult next = vosk2(copy, {"-queryType", "2"});
                EXPECT_EQ(next.status, 0) << next.out << next.err;
            } else {
                const RunResult next = test::runProgram(VOSK2_BINARY, {"-listFV"}, "", r.file("data/FV"));
                EXPECT_EQ(next.err, "");
            }
            const bool isOld = at.fv() == x.oldFv && at.fvc() == x.oldFvc;
            const bool isNew = at.fv() == x.newFv && at.fvc() == x.newFvc;
            EXPECT_TRUE(isOld || isNew) << at.fv() << "\n---\n" << at.fvc();
            EXPECT_EQ(at.hidden(), std::vector<std::string>{});
        }
    }
}

// A store file that is a symbolic link to a file outside the store: the
// new file replaces the link; the file it pointed to keeps its bytes, and
// nothing (record, kept name) is made beside it, even for a store killed
// between its renames.
TEST(Groups_link, finalLinkIsReplacedNotFollowed) {
    const Expected &x = expected();
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed between the renames" : "a store");
        Root r;
        ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
        fs::create_directories(r.file("alt"));
        fs::rename(r.file(kFv), r.file("alt/fv.dat"));
        fs::create_symlink("../../alt/fv.dat", r.file(kFv));
        if (killed) {
            Hook hook("kill:3:" + kName);
            ASSERT_EQ(vosk2(r, kStoreNew).signal, SIGKILL);
            EXPECT_EQ(hiddenIn(r, "alt"), std::vector<std::string>{});
            EXPECT_EQ(vosk2(r, {"-queryType", "2"}).status, 0);
            EXPECT_TRUE(fs::is_symlink(r.file(kFv)));  // old entry, link and all
            EXPECT_EQ(r.fvc(), x.oldFvc);
        } else {
            ASSERT_EQ(vosk2(r, kStoreNew).status, 0);
            EXPECT_FALSE(fs::is_symlink(r.file(kFv)));
            EXPECT_EQ(r.fv(), x.newFv);
        }
        EXPECT_EQ(readFile(r.file("alt/fv.dat")), x.oldFv);
        EXPECT_EQ(r.hidden(), std::vector<std::string>{});
    }
}

// A record of the earlier form planted in the store (a shared store, a
// restored backup) that names files outside its group: the next command
// touches none of them, leaves the record and names it.
TEST(Groups_plantedRecord, touchesNothingOutsideItsGroup) {
    struct Case {
        const char *name;
        std::string kept;   // the kept name the record gives its first file
        bool placedOther;   // its second file's place holds "the new file"
    };
    for (int k = 0; k < 4; k++) {
        Root r;
        ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
        fs::create_directories(r.file("victim"));
        writeFile(r.file("victim/c.txt"), "the victim's text\n");
        writeFile(r.file("data/FV/fv_y.dat"), "another entry\n");
        const Case cases[] = {
            {"kept name outside, absolute", r.file("victim/c.txt"), false},
            {"kept name outside, relative", "../../victim/c.txt", false},
            {"kept name another entry's file", "data/FV/fv_y.dat", false},
            {"an outside file renamed over another entry", r.file("victim/c.txt"), true},
        };
        const Case &c = cases[k];
        SCOPED_TRACE(c.name);
        struct stat y {};
        stat(r.file("data/FV/fv_y.dat").c_str(), &y);
        const auto field = [](const std::string &f) { return std::to_string(f.size()) + ":" + f + "\n"; };
        std::string text = "craq file group 1\n" + field("2");
        if (c.placedOther) {
            text += field("data/FV/fv_y.dat") + field("data/FV/.fv_y.dat.tmp1-00000000.0") + field(c.kept) +
                    field(std::to_string(y.st_dev) + " " + std::to_string(y.st_ino));
        } else {
            text += field("data/FV/fv_z.dat") + field("data/FV/.fv_z.dat.tmp1-00000000.0") + field(c.kept) +
                    field("0 0");
        }
        text += field("data/FVC/fvc_z.dat") + field("data/FVC/.fvc_z.dat.tmp1-00000000.0") + field("") +
                field("0 0");
        const std::string record = "data/FV/.fv_z.dat.grp1-00000000.0";
        writeFile(r.file(record), text);
        const RunResult next = vosk2(r, {"-listFV"});
        EXPECT_EQ(readFile(r.file("victim/c.txt")), "the victim's text\n");
        EXPECT_EQ(readFile(r.file("data/FV/fv_y.dat")), "another entry\n");
        EXPECT_TRUE(test::fileExists(r.file(record)));
        EXPECT_TRUE(has(next.err, "ignoring the file group record data/FV/.fv_z.dat.grp1-00000000.0: ")) << next.err;
    }
}

// The training's working copies left by a training killed at its first
// rename go with the next command that finishes the template set.
TEST(Groups_workingCopies, leftByAKilledTrainingGo) {
    for (bool measure : {false, true}) {
        SCOPED_TRACE(measure ? "pelko -error" : "a store");
        Root r;
        {
            Hook hook("kill:1:feature_");
            ASSERT_EQ(pelko(r, kTrain).signal, SIGKILL);
        }
        ASSERT_TRUE(test::fileExists(r.file("data/CL/temp_map.dat")));
        const RunResult after = measure ? pelko(r, {"-error", "1"}) : vosk2(r, kStoreOther);
        EXPECT_EQ(after.status, 0) << after.out << after.err;
        EXPECT_FALSE(test::fileExists(r.file("data/CL/temp_map.dat")));
        EXPECT_FALSE(test::fileExists(r.file("data/CL/temp_label.dat")));
    }
}

// A lock that cannot be taken (ENOLCK: a network mount whose lock service
// is down) on a new file or on the commit's folder: the store fails naming
// the lock, the entry stays old and nothing is left behind.
TEST(Groups_locks, lockThatCannotBeTakenFailsTheStore) {
    const Expected &x = expected();
    struct Case {
        const char *name;
        std::string hook, out, err;
    };
    const Case cases[] = {
        {"a new file", "37:/.fv_", "fail to save feature vector\n", "No locks available"},
        {"the commit's folder", "37:data/FV$",
         "cannot write " + kFv + ": cannot lock data/FV/: No locks available\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Root r;
        ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
        RunResult res;
        {
            Hook hook(c.hook, "CRAQ_FLOCK_HOOK");
            res = vosk2(r, kStoreNew);
        }
        EXPECT_EQ(res.status, 1);
        EXPECT_TRUE(has(res.out, c.out)) << res.out;
        EXPECT_TRUE(has(res.err, c.err)) << res.err;
        if (!c.err.empty()) {
            EXPECT_TRUE(has(res.err, "cannot lock ")) << res.err;
        }
        EXPECT_EQ(r.fv(), x.oldFv);
        EXPECT_EQ(r.fvc(), x.oldFvc);
        EXPECT_EQ(r.hidden(), std::vector<std::string>{});
    }
}

// A folder flush that fails: before the renames the entry stays old; after
// them the group is taken back (a new entry goes again); EINVAL (a folder
// that cannot be flushed at all) is passed over.
TEST(Groups_flush, failedFolderFlushFailsTheCommit) {
    const Expected &x = expected();
    struct Case {
        const char *name;
        std::string hook;
        std::vector<std::string> store;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"before the renames", "5:data/FV$", kStoreNew, 1,
         "cannot write " + kFv + ": cannot flush data/FV/: Input/output error\n"},
        {"after the renames", "5:data/FVC$", kStoreOther, 1,
         "cannot write data/FVC/fvc_photo_03.dat: cannot flush data/FVC/: Input/output error\n"},
        {"a folder that cannot be flushed", "22:data/FV$", kStoreNew, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Root r;
        ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
        RunResult res;
        {
            Hook hook(c.hook, "CRAQ_FSYNC_HOOK");
            res = vosk2(r, c.store);
        }
        EXPECT_EQ(res.status, c.status) << res.out << res.err;
        EXPECT_TRUE(has(res.out, c.out)) << res.out;
        EXPECT_EQ(r.fv(), c.status == 0 ? x.newFv : x.oldFv);
        EXPECT_FALSE(c.status != 0 && test::fileExists(r.file("data/FV/fv_photo_03.dat")));
        EXPECT_FALSE(c.status != 0 && test::fileExists(r.file("data/FVC/fvc_photo_03.dat")));
        // A group taken back while its folder still cannot be flushed keeps
        // its record until a command can.
        EXPECT_EQ(vosk2(r, {"-queryType", "2"}).status, 0);
        EXPECT_EQ(r.fv(), c.status == 0 ? x.newFv : x.oldFv);
        EXPECT_FALSE(c.status != 0 && test::fileExists(r.file("data/FVC/fvc_photo_03.dat")));
        EXPECT_EQ(r.hidden(), std::vector<std::string>{});
    }
}

// A left group that cannot be finished (its folder cannot be locked) is
// named, and the command does not touch it; the next command that can
// finishes it.
TEST(Groups_leftRecord, groupThatCannotBeFinishedIsNamed) {
    const Expected &x = expected();
    Root r;
    ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
    {
        Hook hook("kill:3:" + kName);
        ASSERT_EQ(vosk2(r, kStoreNew).signal, SIGKILL);
    }
    RunResult res;
    {
        Hook hook("37:data/FV$", "CRAQ_FLOCK_HOOK");
        res = vosk2(r, {"-queryType", "2"});
    }
    EXPECT_TRUE(has(res.err, "cannot finish the file group data/FV/.fv_" + kName.substr(0, 20))) << res.err;
    EXPECT_TRUE(has(res.err, ": cannot lock data/FV/: No locks available; its files may be mixed\n")) << res.err;
    EXPECT_EQ(r.fv(), x.newFv);  // the mixed pair, untouched
    EXPECT_EQ(r.fvc(), x.oldFvc);
    EXPECT_EQ(vosk2(r, {"-queryType", "2"}).status, 0);
    EXPECT_TRUE(r.fv() == x.oldFv && r.fvc() == x.oldFvc);
    EXPECT_EQ(r.hidden(), std::vector<std::string>{});
}

// The order of a commit's steps: the record made, the store folder flushed,
// then the first rename; the folders flushed again after the last.
TEST(Groups_flush, foldersFlushedAroundTheRenames) {
    Root r;
    ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
    const std::string log = r.file("calls.log");
    {
        Hook hook(log, "CRAQ_CALL_LOG");
        ASSERT_EQ(vosk2(r, kStoreNew).status, 0);
    }
    const std::vector<std::string> calls = test::lines(readFile(log));
    const auto find = [&](std::size_t from, const std::function<bool(const std::string &)> &is) {
        for (std::size_t k = from; k < calls.size(); k++)
            if (is(calls[k])) return k;
        return calls.size();
    };
    const std::string fvFolder = "fsync " + r.file("data/FV"), fvcFolder = "fsync " + r.file("data/FVC");
    const auto renameTo = [&](const std::string &to) {
        return find(0, [&](const std::string &l) {
            return l.rfind("rename ", 0) == 0 && l.size() > to.size() + 1 &&
                   l.compare(l.size() - to.size() - 1, std::string::npos, " " + to) == 0;
        });
    };
    const std::size_t record = find(0, [](const std::string &l) { return l.rfind("rename ", 0) == 0 && has(l, ".grp"); });
    const std::size_t flushed = find(record, [&](const std::string &l) { return l == fvFolder; });
    const std::size_t first = renameTo(kFv), last = renameTo(kFvc);
    ASSERT_LT(record, calls.size()) << readFile(log);
    ASSERT_LT(last, calls.size()) << readFile(log);
    EXPECT_LT(record, first) << readFile(log);
    EXPECT_LT(flushed, first) << readFile(log);
    EXPECT_LT(first, last) << readFile(log);
    EXPECT_LT(find(last, [&](const std::string &l) { return l == fvFolder; }), calls.size()) << readFile(log);
    EXPECT_LT(find(last, [&](const std::string &l) { return l == fvcFolder; }), calls.size()) << readFile(log);
}

// A second writer of the entry that reaches its commit while the first is
// inside its own (paused between its renames) says what it waits for,
// waits, and the entry ends whole, of the later writer.
TEST(Groups_concurrentWriters, secondWriterWaitsInsideTheCommit) {
    const Expected &x = expected();
    Root r;
    ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
    const std::string log = r.file("second.log");
    std::unique_ptr<test::RunningProgram> second, first;
    {
        Hook hook(log, "CRAQ_CALL_LOG");
        second = std::make_unique<test::RunningProgram>(VOSK2_BINARY, kStoreNew, r.dir.path());
    }
    // Past its start (the left groups finished, the template set locked
    // for reading), then held while the first writer enters its commit.
    bool started = false;
    for (int k = 0; k < 6000 && !started; k++) {
        started = has(readFile(log), "flock shnb " + r.file("data/CL"));
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(started);
    kill(second->pid(), SIGSTOP);
    {
        Hook hook("stop:3:" + kName);
        first = std::make_unique<test::RunningProgram>(VOSK2_BINARY, kStoreOld, r.dir.path());
    }
    ASSERT_TRUE(waitStopped(first->pid()));
    Release release(first->pid());
    kill(second->pid(), SIGCONT);
    EXPECT_TRUE(second->readUntil([](const RunResult &res) {
        return has(res.err, "waiting for another run to finish writing data/FV/\n");
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(r.fvc(), x.oldFvc);  // the first is still between its renames
    kill(first->pid(), SIGCONT);
    EXPECT_EQ(first->finish().status, 0);
    EXPECT_EQ(second->finish().status, 0);
    EXPECT_EQ(r.fv(), x.newFv);
    EXPECT_EQ(r.fvc(), x.newFvc);
    EXPECT_EQ(r.hidden(), std::vector<std::string>{});
}

// Standard output that already failed stops a store or a training before
// its commit: the stored files stay as they were.
TEST(Groups_output, failedOutputStopsBeforeTheCommit) {
    const Expected &x = expected();
    struct Case {
        const char *program;
        std::vector<std::string> args;
    };
    const Case cases[] = {{VOSK2_BINARY, kStoreNew}, {PELKO_BINARY, kTrain}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        Root r;
        ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
        std::string err;
        EXPECT_EQ(runToFullOutput(r, c.program, c.args, &err), 1);
        EXPECT_TRUE(has(err, "write error on standard output: ")) << err;
        EXPECT_EQ(r.fv(), x.oldFv);
        EXPECT_EQ(r.fvc(), x.oldFvc);
        EXPECT_EQ(r.set(), x.oldSet);
        EXPECT_EQ(r.hidden(), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace craq
