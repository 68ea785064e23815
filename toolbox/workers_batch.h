// The run's writer of batches: the groups of files of finished tasks,
// written in a thread of its own.  Internal to toolbox/workers.cpp.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "toolbox/safefile.h"

namespace craq {

// Writes one batch of groups at a time in a thread of its own, so the run
// goes on reading the workers' frames and handing out tasks while a batch
// goes to disk; the entries that finish meanwhile make the next batch.
// The run touches no file while a batch is being written: the files are
// the writer's until the run has taken its result.
class BatchWriter {
public:
    BatchWriter() = default;
    BatchWriter(const BatchWriter &) = delete;
    BatchWriter &operator=(const BatchWriter &) = delete;
    ~BatchWriter() { stop(); }

    // False when no thread can be made (the run then writes itself).
    bool start();

    // Ends the thread (after the batch it is writing).
    void stop();

    bool running() const { return thread_.joinable(); }
    bool busy() const { return busy_; }
    // Readable once the batch is written.
    int doneFd() const { return done_[0]; }

    void submit(std::vector<std::vector<FileBytes>> groups) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = std::move(groups);
            hasJob_ = true;
        }
        busy_ = true;
        wake_.notify_one();
    }

    // Whether the batch is written yet; once it is, *ok says how it went
    // and, when it failed, *path and *reason what failed.
    bool finished(bool *ok, std::string *path, std::string *reason);

private:
    void serve();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::vector<FileBytes>> job_;
    bool hasJob_ = false, quit_ = false, ok_ = false;
    std::string path_, reason_;
    bool busy_ = false;  // the run's own view: a batch submitted, not yet taken
    int done_[2] = {-1, -1};
};

}  // namespace craq
