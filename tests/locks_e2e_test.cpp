// The template set's locks between programs: a training waits for the runs
// that read the set (saying so), the runs that start after it asked wait
// for it and read the new set, and a lock that cannot be taken stops a run
// naming the lock.  A preloaded library (tests/support/renamehook.cpp)
// pauses a program at a chosen rename or fails its locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/failures.h"

namespace craq {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::RunResult;
using test::RunningProgram;

const char kReadersNote[] = "waiting for the runs reading the template set data/CL/ to finish\n";
const char kTrainingNote[] = "waiting for another run to finish with the template set data/CL/\n";

// A data root with the checked-in template set, a training list of five
// images (train/) and twelve images to store (many/).
struct DataRoot {
    test::TempDir dir;
    DataRoot() {
        for (const char *sub : {"data/FV", "data/FVC", "data/TEMP", "data/CL", "web/lib_0/metadata",
                                "web/lib_0/thumbnail", "web/lib_0/analyse", "web/lib_0/analyse_image",
                                "web/placeholder", "train", "many"})
            fs::create_directories(dir.file(sub));
        const std::string golden = GOLDEN_DIR;
        for (const char *f : {"feature_map.dat", "feature_label.dat"})
            fs::copy_file(golden + "/templates/vosk2/" + f, dir.file(std::string("data/CL/") + f));
        auto photo = [&](int i) { return golden + "/images/photo_0" + std::to_string(i % 4 + 1) + ".jpg"; };
        std::string list;
        for (int i = 0; i < 5; i++) {
            const std::string name = "train/t" + std::to_string(i) + ".jpg";
            fs::copy_file(photo(i), dir.file(name));
            list += name + " " + std::to_string(i % 4 + 1) + "\n";
        }
        test::writeFile(dir.file("data/CL/image_label.dat"), list);
        for (int i = 0; i < 12; i++)
            fs::copy_file(photo(i), dir.file("many/m" + std::to_string(10 + i) + ".jpg"));
    }
    std::string file(const std::string &rel) const { return dir.file(rel); }
    // The class files of the store, by name.
    std::map<std::string, std::string> classFiles() const {
        std::map<std::string, std::string> found;
        for (const auto &e : fs::directory_iterator(file("data/FVC")))
            found[e.path().filename().string()] = readFile(e.path().string());
        return found;
    }
    RunResult run(const char *program, const std::vector<std::string> &args, const std::string &input = "") const {
        return test::runProgram(program, args, input, dir.path());
    }
    std::unique_ptr<RunningProgram> start(const char *program, const std::vector<std::string> &args,
                                          const std::string &input = "") const {
        return std::make_unique<RunningProgram>(program, args, dir.path(), input);
    }
};

const std::vector<std::string> kTrain = {"train", "-textfile"};
const std::vector<std::string> kStoreMany = {"-generateFV", "-folder", "many/"};
const std::vector<std::string> kStoreOne = {"-generateFV", "-file", "many/m12.jpg"};
const std::vector<std::string> kQuery = {"-queryImage", "-pattern", "many/m11.jpg"};

// The preload library for the programs started while it lives, acting as
// the variable name=value says.
struct Preload {
    test::ScopedEnv preload{"LD_PRELOAD", RENAME_HOOK};
    test::ScopedEnv asan{"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"};
    test::ScopedEnv hook;
    Preload(const char *name, const std::string &value) : hook(name, value.c_str()) {}
};

// Waits until the child pid has stopped itself (the hook's SIGSTOP).
bool stopped(int pid) {
    int st = 0;
    return waitpid(pid, &st, WUNTRACED) == pid && WIFSTOPPED(st);
}

// Continues a paused program when the test is done with it or after 20 s at
// the latest, so a program that waits for it in vain fails the test
// instead of hanging it.
class ContinueLater {
public:
    explicit ContinueLater(int pid) : pid_(pid), timer_([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return now_; });
        kill(pid_, SIGCONT);
    }) {}
    void now() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now_ = true;
        }
        changed_.notify_all();
    }
    ~ContinueLater() {
        now();
        timer_.join();
    }

private:
    int pid_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool now_ = false;
    std::thread timer_;
};

bool says(RunningProgram &program, const std::string &note) {
    return program.readUntil([&](const RunResult &r) { return r.err.find(note) != std::string::npos; });
}

// The class files a store gives alone, with the checked-in set or with
// the set the training list gives.
std::map<std::string, std::string> storedAlone(const std::vector<std::string> &store, bool trained) {
    DataRoot r;
    if (trained) {
        EXPECT_EQ(r.run(PELKO_BINARY, kTrain).status, 0);
    }
    EXPECT_EQ(r.run(VOSK2_BINARY, store).status, 0);
    return r.classFiles();
}

// A reader holding the set, paused as the group record of its n-th group
// is about to appear (a record in place would be one the training finishes
// first, waiting for the reader there), and a training started then: it
// says that it waits for the reader.
struct ReaderAndTraining {
    std::unique_ptr<RunningProgram> reader, training;
    std::unique_ptr<ContinueLater> go;
    bool trainingWaits = false;
    ReaderAndTraining(const DataRoot &r, const std::vector<std::string> &args, int n) {
        {
            Preload hook("CRAQ_RENAME_HOOK", "stop:" + std::to_string(n) + ":.grp");
            reader = r.start(VOSK2_BINARY, args);
        }
        if (!stopped(reader->pid())) return;
        go = std::make_unique<ContinueLater>(reader->pid());
        training = r.start(PELKO_BINARY, kTrain);
        trainingWaits = says(*training, kReadersNote);
    }
    // Lets the reader go on; both must end well.
    void finish() {
        if (go) go->now();
        const RunResult read = reader->finish();
        EXPECT_EQ(read.status, 0) << read.out;
        if (!training) return;
        const RunResult trained = training->finish();
        EXPECT_EQ(trained.status, 0) << trained.out;
    }
};

// A folder store paused after its first two entries holds the set: a
// training started then waits for it (and says so) and every entry is
// classified with the old set, as a store alone gives it.  Were the
// readers' lock let go early, the entries after the pause would get the
// new set.
TEST(Locks_templateSet, folderStoreClassifiesWithOneWholeSet) {
    test::ScopedEnv workers("CRAQ_WORKERS", "2");
    const std::map<std::string, std::string> wanted = storedAlone(kStoreMany, false);
    ASSERT_EQ(wanted.size(), 12u);
    ASSERT_NE(wanted, storedAlone(kStoreMany, true)) << "the two sets must classify differently";

    DataRoot r;
    ReaderAndTraining run(r, kStoreMany, 3);
    EXPECT_TRUE(run.trainingWaits);
    run.finish();
    EXPECT_EQ(r.classFiles(), wanted);
}

// Writer preference: with a query holding the set (paused) and a training
// waiting to replace it, a store started after the training asked waits
// for it (saying so) and classifies with the new set.
TEST(Locks_templateSet, readerAfterAWaitingTrainingGetsTheNewSet) {
    const std::string wanted = storedAlone(kStoreOne, true)["fvc_m12.dat"];
    ASSERT_NE(wanted, storedAlone(kStoreOne, false)["fvc_m12.dat"]);

    DataRoot r;
    ASSERT_EQ(r.run(VOSK2_BINARY, {"-generateFV", "-file", "many/m13.jpg"}).status, 0);  // for the query to find
    ReaderAndTraining run(r, kQuery, 1);
    ASSERT_TRUE(run.trainingWaits);
    std::unique_ptr<RunningProgram> store = r.start(VOSK2_BINARY, kStoreOne);
    EXPECT_TRUE(says(*store, kTrainingNote));
    EXPECT_FALSE(test::fileExists(r.file("data/FVC/fvc_m12.dat")));
    run.finish();
    const RunResult stored = store->finish();
    EXPECT_EQ(stored.status, 0) << stored.out;
    EXPECT_EQ(readFile(r.file("data/FVC/fvc_m12.dat")), wanted);
}

// A training that dies between its two renames while a store waits at the
// gate for it: the store finishes the training's group (the old set comes
// back) before it reads the set, and classifies with the old set, whole.
// The test holds the set as a reader would, so the training waits with the
// gate held until the store is waiting too.
TEST(Locks_templateSet, readerFinishesATrainingThatDiedWhileItWaited) {
    const std::string wanted = storedAlone(kStoreOne, false)["fvc_m12.dat"];
    DataRoot r;
    auto set = [&r] { return readFile(r.file("data/CL/feature_map.dat")) + readFile(r.file("data/CL/feature_label.dat")); };
    const std::string oldSet = set();
    const int held = open(r.file("data/CL").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    std::unique_ptr<RunningProgram> training;
    {
        Preload hook("CRAQ_RENAME_HOOK", "kill:1:feature_label");
        training = r.start(PELKO_BINARY, kTrain);
    }
    EXPECT_TRUE(says(*training, kReadersNote));
    std::unique_ptr<RunningProgram> store = r.start(VOSK2_BINARY, kStoreOne);
    EXPECT_TRUE(says(*store, kTrainingNote));
    close(held);
    EXPECT_EQ(training->finish().signal, SIGKILL);
    const RunResult stored = store->finish();
    EXPECT_EQ(stored.status, 0) << stored.out;
    EXPECT_EQ(readFile(r.file("data/FVC/fvc_m12.dat")), wanted);
    EXPECT_EQ(set(), oldSet);
}

// A lock that cannot be taken (no lock service on the mount: ENOLCK) stops
// the run naming the lock, with nothing written.  The set folder is a link
// to a folder beside the data root, so the data root's own lock (the gate)
// can fail alone.
TEST(Locks_templateSet, lockThatCannotBeTakenStops) {
    struct Case {
        const char *failing;  // the path, below the test folder, whose locks fail
        const char *program;
        std::vector<std::string> args;
        const char *message;  // what follows "cannot lock the template set data/CL/"
    };
    const Case cases[] = {
        {"set", VOSK2_BINARY, kStoreOne, " for reading (data/CL/)"},
        {"set", VOSK2_BINARY, kStoreMany, " for reading (data/CL/)"},
        {"set", VOSK2_BINARY, kQuery, " for reading (data/CL/)"},
        {"set", VOSK2_BINARY, {"-analyse", "many/m10.jpg"}, " for reading (data/CL/)"},
        {"set", PELKO_BINARY, {"-error", "1"}, " for reading (data/CL/)"},
        {"set", PELKO_BINARY, {"-fisher"}, " for reading (data/CL/)"},
        {"data", VOSK2_BINARY, kStoreOne, " for reading (data/)"},
        {"data", PELKO_BINARY, {"-error", "1"}, " for reading (data/)"},
        {"set/.lock", PELKO_BINARY, kTrain, " (data/CL/.lock)"},
        {"set/.lock", PELKO_BINARY, {"-generateMap", "-folder", "many/"}, " (data/CL/.lock)"},
        {"data", PELKO_BINARY, kTrain, " for replacing (data/)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.failing) + ": " + c.args[0]);
        DataRoot r;
        fs::rename(r.file("data/CL"), r.file("set"));
        fs::create_directory_symlink("../set", r.file("data/CL"));
        test::writeFile(r.file("set/.lock"), "");
        if (c.args[0] == "-generateMap") test::writeFile(r.file("set/image_label.dat"), "12 0\n");
        const test::FolderSnapshot before = test::snapshot(r.dir.path());
        RunResult res;
        {
            Preload hook("CRAQ_FLOCK_HOOK", "37:" + fs::canonical(r.file(c.failing)).string());
            res = r.run(c.program, c.args, "a");
        }
        const std::string message =
            "cannot lock the template set data/CL/" + std::string(c.message) + ": No locks available\n";
        EXPECT_EQ(res.status, 1);
        ASSERT_GE(res.out.size(), message.size()) << res.out;
        EXPECT_EQ(res.out.substr(res.out.size() - message.size()), message);
        EXPECT_EQ(test::differences(before, test::snapshot(r.dir.path())), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace craq
