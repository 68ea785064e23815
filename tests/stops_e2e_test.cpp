// Stops at the worst moment.  A preloaded library (tests/support/
// renamehook.cpp) kills or pauses a program just before a chosen rename of a
// store entry or of the template set; the next command, whatever it is,
// must find the group old or new and whole, and no hidden file may stay.
// Also: two writers of one entry, a training under a store, a stopped
// worker, and an output that cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/stops_support.h"

namespace craq {
namespace {

using namespace stoptest;

enum class Next { list, store, query, remove };

RunResult runNext(const Root &r, Next next) {
    switch (next) {
    case Next::list: return vosk2(r, {"-listFV"});
    case Next::store: return vosk2(r, kStoreOther);
    case Next::query: return vosk2(r, {"-queryType", "2"});
    case Next::remove: return vosk2(r, {"-deleteFV", "data/FV/"}, "y\n");
    }
    return RunResult();
}

// A store of new over old killed before each of its renames (the record,
// the feature file, the class file): every next command sees the old entry
// or the new one whole (a deletion: no feature file, and it stays deleted),
// and no hidden file is left.
TEST(Stops_killedCommit, storeEntryIsOldOrNewWhole) {
    const Expected &x = expected();
    for (int n = 1; n <= 3; n++) {
        for (Next next : {Next::list, Next::store, Next::query, Next::remove}) {
            SCOPED_TRACE("rename " + std::to_string(n) + ", next " + std::to_string(static_cast<int>(next)));
            Root r;
            ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
            {
                Hook hook("kill:" + std::to_string(n) + ":" + kName);
                EXPECT_EQ(vosk2(r, kStoreNew).signal, SIGKILL);
            }
            const RunResult after = runNext(r, next);
            // The listing of the current folder finds no store file there.
            EXPECT_EQ(after.status, next == Next::list ? 1 : 0) << after.out << after.err;
            const bool isOld = r.fv() == x.oldFv && r.fvc() == x.oldFvc;
            const bool isNew = r.fv() == x.newFv && r.fvc() == x.newFvc;
            if (next == Next::remove) {
                EXPECT_FALSE(test::fileExists(r.file("data/FV/fv_" + kName + ".dat")));
                EXPECT_TRUE(r.fvc() == x.oldFvc || r.fvc() == x.newFvc);
                // A later store does not bring the deleted entry back.
                EXPECT_EQ(vosk2(r, kStoreOther).status, 0);
                EXPECT_FALSE(test::fileExists(r.file("data/FV/fv_" + kName + ".dat")));
            } else {
                EXPECT_TRUE(isOld || isNew) << r.fv() << "\n---\n" << r.fvc();
            }
            EXPECT_EQ(r.hidden(), std::vector<std::string>{});
        }
    }
}

// A training killed before each rename of the template set: a store and
// the measures then work with the old set or the new one, whole.
TEST(Stops_killedCommit, templateSetIsOldOrNewWhole) {
    const Expected &x = expected();
    for (int n = 1; n <= 3; n++) {
        for (bool measure : {false, true}) {
            SCOPED_TRACE("rename " + std::to_string(n) + (measure ? ", pelko -error" : ", a store"));
            Root r;
            {
                Hook hook("kill:" + std::to_string(n) + ":feature_");
                EXPECT_EQ(pelko(r, kTrain).signal, SIGKILL);
            }
            const RunResult after = measure ? pelko(r, {"-error", "1"}) : vosk2(r, kStoreOther);
            EXPECT_EQ(after.status, 0) << after.out << after.err;
            EXPECT_TRUE(r.set() == x.oldSet || r.set() == x.newSet) << r.set();
            EXPECT_EQ(r.hidden(), std::vector<std::string>{});
        }
    }
}

// A writer paused before each rename: the next command waits for it or
// works beside it, and once it goes on, the group is new and whole.
TEST(Stops_pausedCommit, nextCommandSeesAWholeGroup) {
    const Expected &x = expected();
    struct Case {
        bool templateSet;
        int n;
    };
    for (const Case c : {Case{false, 1}, Case{false, 2}, Case{false, 3}, Case{true, 1}, Case{true, 2},
                         Case{true, 3}}) {
        SCOPED_TRACE(std::string(c.templateSet ? "template set" : "store entry") + ", rename " +
                     std::to_string(c.n));
        Root r;
        ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
        std::unique_ptr<test::RunningProgram> writer;
        {
            Hook hook("stop:" + std::to_string(c.n) + ":" + (c.templateSet ? "feature_" : kName));
            writer = std::make_unique<test::RunningProgram>(c.templateSet ? PELKO_BINARY : VOSK2_BINARY,
                                                            c.templateSet ? kTrain : kStoreNew,
                                                            r.dir.path());
        }
        ASSERT_TRUE(waitStopped(writer->pid()));
        test::RunningProgram next(VOSK2_BINARY, {"-queryType", "2"}, r.dir.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(writer->pid(), SIGCONT);
        EXPECT_EQ(writer->finish().status, 0);
        EXPECT_EQ(next.finish().status, 0);
        if (c.templateSet)
            EXPECT_EQ(r.set(), x.newSet);
        else
            EXPECT_TRUE(r.fv() == x.newFv && r.fvc() == x.newFvc);
        EXPECT_EQ(r.hidden(), std::vector<std::string>{});
    }
}

// Two stores of one store name at once (two images of that name from two
// folders): the second waits while the first is between its renames, and
// the entry ends whole, of one image.
TEST(Stops_concurrentWriters, oneEntryWrittenInTurns) {
    const Expected &x = expected();
    Root r;
    ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
    std::unique_ptr<test::RunningProgram> first;
    {
        Hook hook("stop:1:fvc_" + kName);
        first = std::make_unique<test::RunningProgram>(VOSK2_BINARY, kStoreOld, r.dir.path());
    }
    ASSERT_TRUE(waitStopped(first->pid()));
    test::RunningProgram second(VOSK2_BINARY, kStoreNew, r.dir.path());
    // Time to analyse its image and reach the commit, where it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(first->pid(), SIGCONT);
    EXPECT_EQ(first->finish().status, 0);
    EXPECT_EQ(second.finish().status, 0);
    EXPECT_EQ(r.fv(), x.newFv);
    EXPECT_EQ(r.fvc(), x.newFvc);
    EXPECT_EQ(r.hidden(), std::vector<std::string>{});
}

// A store while a training is between its two renames waits for it (and
// says so), then classifies with the new set: its class file is the one a
// store gives after the training.
TEST(Stops_concurrentWriters, storeDuringTrainingUsesOneWholeSet) {
    Root reference;
    ASSERT_EQ(pelko(reference, kTrain).status, 0);
    ASSERT_EQ(vosk2(reference, kStoreNew).status, 0);
    const std::string wanted = reference.fvc();

    Root r;
    std::unique_ptr<test::RunningProgram> training;
    {
        Hook hook("stop:1:feature_label");
        training = std::make_unique<test::RunningProgram>(PELKO_BINARY, kTrain, r.dir.path());
    }
    ASSERT_TRUE(waitStopped(training->pid()));
    test::RunningProgram store(VOSK2_BINARY, kStoreNew, r.dir.path());
    Release release(training->pid());
    EXPECT_TRUE(store.readUntil([](const RunResult &res) {
        return res.err.find("waiting for another run to finish with the template set") != std::string::npos;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(test::fileExists(r.file("data/FVC/fvc_" + kName + ".dat")));
    kill(training->pid(), SIGCONT);
    EXPECT_EQ(training->finish().status, 0);
    EXPECT_EQ(store.finish().status, 0);
    EXPECT_EQ(r.fvc(), wanted);
}

// Two appending trainings at once: the second waits for the first (it says
// so) and appends to the set the first wrote, so no template is lost.
TEST(Stops_concurrentWriters, appendsTakeTurns) {
    Root r;
    fs::create_directories(r.file("f1"));
    fs::create_directories(r.file("f2"));
    fs::copy_file(r.file("images/train/t1.jpg"), r.file("f1/a.jpg"));
    fs::copy_file(r.file("images/train/t2.jpg"), r.file("f2/b.jpg"));
    writeFile(r.file("data/CL/image_label.dat"), "1 9\n");
    const std::string header = test::lines(readFile(r.file("data/CL/feature_map.dat")))[0];
    const long before = std::stol(header);
    std::unique_ptr<test::RunningProgram> first;
    {
        Hook hook("stop:1:feature_map");
        first = std::make_unique<test::RunningProgram>(PELKO_BINARY,
                                                       std::vector<std::string>{"-generateMap", "-folder", "f1/"},
                                                       r.dir.path(), "a\n");
    }
    ASSERT_TRUE(waitStopped(first->pid()));
    test::RunningProgram second(PELKO_BINARY, {"-generateMap", "-folder", "f2/"}, r.dir.path(), "a\n");
    Release release(first->pid());
    EXPECT_TRUE(second.readUntil([](const RunResult &res) {
        return res.err.find("waiting for another run to finish with the template set") != std::string::npos;
    }));
    kill(first->pid(), SIGCONT);
    EXPECT_EQ(first->finish().status, 0);
    EXPECT_EQ(second.finish().status, 0);
    const std::vector<std::string> map = test::lines(readFile(r.file("data/CL/feature_map.dat")));
    EXPECT_EQ(std::stol(map[0]), before + 2) << map[0];
    EXPECT_EQ(static_cast<long>(map.size()), before + 3);
}

// The processes whose parent is pid.
std::vector<int> childrenOf(int pid) {
    std::vector<int> found;
    for (const auto &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::string::size_type paren = line.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream rest(line.substr(paren + 2));
        char state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == pid) found.push_back(std::stoi(name));
    }
    return found;
}

// A folder run with a stopped worker still ends at once on SIGTERM, SIGINT
// or SIGHUP, by that signal, its workers with it.
TEST(Stops_workers, stoppedWorkerDoesNotHoldTheRun) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        Root r;
        fs::create_directories(r.file("many"));
        for (int i = 0; i < 400; i++)
            fs::copy_file(r.file("images/train/t" + std::to_string(i % 4 + 1) + ".jpg"),
                          r.file("many/m" + std::to_string(i) + ".jpg"));
        test::ScopedEnv workers("CRAQ_WORKERS", "2");
        test::RunningProgram run(VOSK2_BINARY, {"-generateFV", "-folder", "many/"}, r.dir.path());
        std::vector<int> children;
        for (int k = 0; k < 3000 && children.size() < 2; k++) {
            children = childrenOf(run.pid());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(children.size(), 2u);
        kill(children[0], SIGSTOP);
        ASSERT_TRUE(waitStopped(children[0]));
        const int runPid = run.pid();
        const auto start = std::chrono::steady_clock::now();
        kill(runPid, sig);
        // A run that hangs is freed here after 10 s, so the test fails
        // instead of hanging.
        std::atomic<bool> ended{false};
        std::thread guard([&] {
            for (int k = 0; k < 200 && !ended; k++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!ended) kill(children[0], SIGCONT);
        });
        const RunResult res = run.finish();
        const auto took = std::chrono::steady_clock::now() - start;
        ended = true;
        guard.join();
        EXPECT_EQ(res.signal, sig);
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_EQ(childrenOf(runPid), std::vector<int>{});
        for (int child : children) EXPECT_NE(kill(child, 0), 0) << child;
        EXPECT_EQ(r.hidden(), std::vector<std::string>{});
    }
}

// A folder run whose run cannot put an image's files in place: with any
// number of workers, the output is what one process gives, the image's
// report lines up to its files included, then the failure.
TEST(Stops_workers, failedWriteKeepsTheReportBeforeIt) {
    std::string one;
    for (const char *count : {"1", "3"}) {
        SCOPED_TRACE(count);
        Root r;
        fs::create_directories(r.file("few"));
        for (int i = 1; i <= 4; i++)
            fs::copy_file(r.file("images/train/t" + std::to_string(i) + ".jpg"),
                          r.file("few/f" + std::to_string(i) + ".jpg"));
        test::ScopedEnv workers("CRAQ_WORKERS", count);
        Hook hook("fail:1:fvc_f3");
        const RunResult res = vosk2(r, {"-generateFV", "-folder", "few/"});
        EXPECT_EQ(res.status, 1);
        EXPECT_NE(res.out.find("Classification results for:\n     few/f3.jpg"), std::string::npos) << res.out;
        EXPECT_NE(res.out.find("cannot write data/FVC/fvc_f3.dat: Input/output error\n"), std::string::npos);
        EXPECT_FALSE(test::fileExists(r.file("data/FV/fv_f3.dat")));
        if (one.empty()) one = res.out;
        else EXPECT_EQ(res.out, one);
        EXPECT_EQ(r.hidden(), std::vector<std::string>{});
    }
}

// Standard output that cannot be written is an error: the run says so on
// standard error, naming the first cause (not what later flushes found),
// and exits 1, as the system's own tools do.
TEST(Stops_output, unwritableStandardOutputIsAnError) {
    Root r;
    ASSERT_EQ(vosk2(r, kStoreOld).status, 0);
    struct Case {
        const char *program;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {VOSK2_BINARY, {"-generateFV", "-folder", "images/other/"}},
        {VOSK2_BINARY, {"-queryImage", "-pattern", "images/new/" + kName + ".jpg"}},
        {VOSK2_BINARY, {"-listFV"}},
        {PELKO_BINARY, {"-error", "1", "5"}},
        {PELKO_BINARY, {"train", "-textfile"}},
    };
    for (const char *workers : {"1", "3"}) {
        test::ScopedEnv env("CRAQ_WORKERS", workers);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.args[0] + " with " + workers + " workers");
            std::string err;
            EXPECT_EQ(runToFullOutput(r, c.program, c.args, &err), 1);
            EXPECT_NE(err.find("write error on standard output: No space left on device\n"), std::string::npos)
                << err;
        }
    }
}

}  // namespace
}  // namespace craq
