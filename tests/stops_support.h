// What the stop tests share: a data root with the template set and images,
// the preloaded hook (tests/support/renamehook.cpp), the programs, and the
// store entry and template set before and after.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/failures.h"

namespace craq::stoptest {

namespace fs = std::filesystem;
using test::readFile;
using test::RunResult;
using test::writeFile;

// A store name of 70 characters: its hidden names pass 64.
inline const std::string kName = "a_painting_with_a_long_name_" + std::string(42, 'x');

// A data root with the checked-in template set, and images: old/ and new/
// hold two pictures of the same store name, other/ a third.
struct Root {
    test::TempDir dir;
    Root() {
        for (const char *sub : {"data/FV", "data/FVC", "data/TEMP", "data/CL", "web/lib_0/metadata",
                                "web/lib_0/thumbnail", "web/lib_0/analyse", "web/lib_0/analyse_image",
                                "web/placeholder", "images/old", "images/new", "images/other",
                                "images/train"})
            fs::create_directories(dir.file(sub));
        const std::string golden = GOLDEN_DIR;
        for (const char *f : {"feature_map.dat", "feature_label.dat"})
            fs::copy_file(golden + "/templates/vosk2/" + f, dir.file(std::string("data/CL/") + f));
        fs::copy_file(golden + "/images/photo_01.jpg", dir.file("images/old/" + kName + ".jpg"));
        fs::copy_file(golden + "/images/photo_02.jpg", dir.file("images/new/" + kName + ".jpg"));
        fs::copy_file(golden + "/images/photo_03.jpg", dir.file("images/other/photo_03.jpg"));
        std::string list;
        for (int i = 1; i <= 5; i++) {
            const std::string name = "images/train/t" + std::to_string(i) + ".jpg";
            fs::copy_file(golden + "/images/photo_0" + std::to_string(i == 5 ? 1 : i) + ".jpg",
                          dir.file(name));
            list += name + " " + std::to_string(i == 5 ? 2 : i) + "\n";
        }
        writeFile(dir.file("data/CL/image_label.dat"), list);
    }
    std::string file(const std::string &rel) const { return dir.file(rel); }
    std::string fv() const { return readFile(file("data/FV/fv_" + kName + ".dat")); }
    std::string fvc() const { return readFile(file("data/FVC/fvc_" + kName + ".dat")); }
    std::string set() const {
        return readFile(file("data/CL/feature_map.dat")) + "|" + readFile(file("data/CL/feature_label.dat"));
    }
    // Hidden files anywhere but the template set's lock file.
    std::vector<std::string> hidden() const {
        std::vector<std::string> found;
        for (const auto &e : fs::recursive_directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name[0] == '.' && name != ".lock") found.push_back(e.path().string());
        }
        return found;
    }
};

// The environment that makes the hook act in the programs started while it
// lives ("" : no hook); variable is the hook's (CRAQ_RENAME_HOOK,
// CRAQ_FLOCK_HOOK, CRAQ_FSYNC_HOOK, CRAQ_CALL_LOG).
struct Hook {
    test::ScopedEnv preload{"LD_PRELOAD", RENAME_HOOK};
    test::ScopedEnv asan{"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"};
    test::ScopedEnv hook;
    explicit Hook(const std::string &action, const char *variable = "CRAQ_RENAME_HOOK")
        : hook(variable, action.c_str()) {}
};

inline RunResult vosk2(const Root &r, const std::vector<std::string> &args, const std::string &input = "") {
    return test::runProgram(VOSK2_BINARY, args, input, r.dir.path());
}
inline RunResult pelko(const Root &r, const std::vector<std::string> &args, const std::string &input = "") {
    return test::runProgram(PELKO_BINARY, args, input, r.dir.path());
}

inline const std::vector<std::string> kStoreOld = {"-generateFV", "-file", "images/old/" + kName + ".jpg"};
inline const std::vector<std::string> kStoreNew = {"-generateFV", "-file", "images/new/" + kName + ".jpg"};
inline const std::vector<std::string> kStoreOther = {"-generateFV", "-file", "images/other/photo_03.jpg"};
inline const std::vector<std::string> kTrain = {"train", "-textfile"};

// What the store holds after storing old, and after storing new over it;
// the template set before and after the training.
struct Expected {
    std::string oldFv, oldFvc, newFv, newFvc, oldSet, newSet;
};

inline const Expected &expected() {
    static const Expected *e = [] {
        Root r;
        auto *x = new Expected();
        EXPECT_EQ(vosk2(r, kStoreOld).status, 0);
        x->oldFv = r.fv();
        x->oldFvc = r.fvc();
        EXPECT_EQ(vosk2(r, kStoreNew).status, 0);
        x->newFv = r.fv();
        x->newFvc = r.fvc();
        x->oldSet = r.set();
        EXPECT_EQ(pelko(r, kTrain).status, 0);
        x->newSet = r.set();
        return x;
    }();
    return *e;
}

// True when the process is stopped (state T), waiting up to 60 s for it.
inline bool waitStopped(int pid) {
    for (int k = 0; k < 6000; k++) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::string::size_type paren = line.rfind(')');
        if (paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'T') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Lets a paused process go on after 10 s at the latest, so a command that
// waits for it in vain ends the test with a failure instead of a hang.
class Release {
public:
    explicit Release(int pid)
        : pid_(pid), thread_([this] {
              for (int k = 0; k < 200 && !done_; k++) std::this_thread::sleep_for(std::chrono::milliseconds(50));
              kill(pid_, SIGCONT);
          }) {}
    ~Release() {
        done_ = true;
        thread_.join();
    }

private:
    int pid_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Runs program with args in the root, standard output going to /dev/full
// (every write fails) and standard error to *err; its exit status, -1 when
// it did not exit.
inline int runToFullOutput(const Root &r, const char *program, const std::vector<std::string> &args,
                           std::string *err) {
    const std::string errFile = r.file("err.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        const int full = open("/dev/full", O_WRONLY);
        const int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (full < 0 || e < 0 || in < 0 || chdir(r.dir.path().c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(full, 1);
        dup2(e, 2);
        std::vector<char *> argv{const_cast<char *>(program)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    *err = readFile(errFile);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace craq::stoptest
