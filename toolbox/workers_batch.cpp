// The run's writer of batches (toolbox/workers_batch.h).
#include "toolbox/workers_batch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "toolbox/workers_channel.h"

namespace craq {

bool BatchWriter::start() {
    if (pipe2(done_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    try {
        thread_ = std::thread([this] { serve(); });
    } catch (...) {
        channel::closeFd(&done_[0]);
        channel::closeFd(&done_[1]);
        return false;
    }
    return true;
}

void BatchWriter::serve() {
    // Signals sent to the process are the run's, which holds them while
    // a batch is written, so a batch is never cut.  Those this thread
    // raises itself stay its own: a file-size limit (SIGXFSZ) ends the
    // run here as it would end one process, and faults stay faults.
    sigset_t all;
    sigfillset(&all);
    for (int own : {SIGXFSZ, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        sigdelset(&all, own);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return hasJob_ || quit_; });
        if (quit_) return;
        std::vector<std::vector<FileBytes>> groups = std::move(job_);
        hasJob_ = false;
        lock.unlock();
        std::string path, reason;
        const bool ok = groups.size() == 1 ? writeGroup(groups[0], &path, &reason)
                                           : writeGroups(groups, &path, &reason);
        lock.lock();
        ok_ = ok;
        path_ = path;
        reason_ = reason;
        const char byte = 'd';
        (void)!write(done_[1], &byte, 1);
    }
}

void BatchWriter::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
    channel::closeFd(&done_[0]);
    channel::closeFd(&done_[1]);
}

bool BatchWriter::finished(bool *ok, std::string *path, std::string *reason) {
    char byte;
    if (read(done_[0], &byte, 1) != 1) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    *ok = ok_;
    *path = path_;
    *reason = reason_;
    busy_ = false;
    return true;
}

}  // namespace craq
