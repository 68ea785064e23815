#include "toolbox/filelock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/capture.h"

namespace craq {
namespace {

using test::RunResult;
using test::runCaptured;

// Whether another description of path could take the lock now.
bool lockable(const std::string &path, int mode) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && flock(fd, mode | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// A mount that emulates flock with byte-range locks grants an exclusive
// lock only on a descriptor open for writing: a regular file is locked
// through one (a folder, which cannot be, through a read-only one).
TEST(FileLock_lockPath, regularFileIsOpenForWriting) {
    test::TempDir dir;
    test::writeFile(dir.file("lock"), "");
    for (const std::string &path : {dir.file("lock"), dir.path()}) {
        SCOPED_TRACE(path);
        const int fd = lockPath(path, true);
        ASSERT_GE(fd, 0);
        const bool file = path == dir.file("lock");
        EXPECT_EQ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR, file);
        EXPECT_FALSE(lockable(path, LOCK_SH));
        unlockPath(fd);
        EXPECT_TRUE(lockable(path, LOCK_EX));
    }
    bool opened = true;
    errno = 0;
    EXPECT_EQ(lockPath(dir.file("missing"), false, "", &opened), -1);
    EXPECT_FALSE(opened);
    EXPECT_EQ(errno, ENOENT);
}

// A reader holds the set's folder shared and has let the gate (the data
// root folder) go, after running what it must do at the gate with the gate
// held and the set's folder not; a training about to commit holds the gate and leaves the
// set's folder free for its commit.
TEST(FileLock_templateSet, readersAndTheGate) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("CL"));
    const RunResult r = runCaptured([&] {
        lockTemplateSetForReading(dir.path(), [&] {
            std::printf("at the gate: gate shared %d, exclusive %d, set exclusive %d\n",
                        lockable(dir.path(), LOCK_SH), lockable(dir.path(), LOCK_EX),
                        lockable(dir.file("CL/"), LOCK_EX));
        });
        std::printf("reading: gate %d, set shared %d, set exclusive %d\n", lockable(dir.path(), LOCK_EX),
                    lockable(dir.file("CL/"), LOCK_SH), lockable(dir.file("CL/"), LOCK_EX));
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "at the gate: gate shared 1, exclusive 0, set exclusive 1\n"
                     "reading: gate 1, set shared 1, set exclusive 0\n");
    const RunResult t = runCaptured([&] {
        const int gate = holdOffTemplateSetReaders(dir.path());
        std::printf("training: gate %d, set %d\n", lockable(dir.path(), LOCK_SH), lockable(dir.file("CL/"), LOCK_EX));
        unlockPath(gate);
        std::printf("after: gate %d\n", lockable(dir.path(), LOCK_EX));
    });
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_EQ(t.out, "training: gate 0, set 1\nafter: gate 1\n");
    EXPECT_EQ(t.err, "");
}

// A data root or set folder that is not there (or a file where the set's
// folder should be) is not locked and does not stop a reader: the reader
// then says what is wrong with the set.  Nothing is made.
TEST(FileLock_templateSet, missingSetIsNotLocked) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.file("file"));
    test::writeFile(dir.file("file/CL"), "");
    std::filesystem::create_directories(dir.file("empty"));
    for (const char *root : {"none/", "empty/", "file/"}) {
        SCOPED_TRACE(root);
        const RunResult r = runCaptured([&] { lockTemplateSetForReading(dir.file(root)); });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out + r.err, "");
    }
    EXPECT_FALSE(test::fileExists(dir.file("none")));
    EXPECT_EQ(std::filesystem::directory_iterator(dir.file("empty")), std::filesystem::directory_iterator());
}

}  // namespace
}  // namespace craq
