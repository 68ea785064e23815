// Ordered runs of per-image tasks in worker processes: the scheduler.  The
// worker processes and the frames they exchange with the run are in
// toolbox/workers_channel.*, the streams' records in toolbox/stdstreams.*.
//
// The run hands each idle worker its next task ('T'), collects what the
// task writes to its two streams (records in the order they were written
// out), the groups of files it stores ('C', acknowledged with 'A': the
// worker writes nothing more until then, so the run knows exactly where in
// the task's output each group belongs) and its data ('D').  It puts the
// tasks out in order: their output played back, their groups written
// through its own FileSets.  Finished tasks that wait together are written
// as one batch (one record, one flush per folder) and then reported in
// order; a batch that fails is written again entry by entry, so every
// entry before a failing one is stored.
//
// A worker that ends by an error stop ended its task as one process would
// have: the run stops at that task.  A worker killed by a signal (the
// out-of-memory killer, a signal sent to it) or one that sends what is no
// frame lost its task, which is run again in the run's own process at its
// turn, so a task that kills its process kills the run there as it would
// in one process.  When no worker is left, the rest of the tasks run in
// the run's own process.
#include "toolbox/workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "toolbox/fatal.h"
#include "toolbox/safefile.h"
#include "toolbox/stdstreams.h"
#include "toolbox/workers_batch.h"
#include "toolbox/workers_channel.h"

extern char **environ;

namespace craq {

namespace {

using channel::Reader;


const char kWorkersVariable[] = "CRAQ_WORKERS";
// Tasks per worker handed out or finished but not yet put out.
constexpr std::size_t kWindowPerWorker = 4;
// Finished tasks written together at the most.
constexpr std::size_t kMostPerBatch = 64;

std::vector<std::string> &programArguments() {
    static std::vector<std::string> *args = new std::vector<std::string>();
    return *args;
}
bool workersAllowed = false;

// ---- the worker's side -------------------------------------------------------

int channelFd = -1;

void sendOrEnd(const std::string &bytes) {
    // The run is gone: end as if stopped by it (a worker holds no file).
    if (!channel::sendAll(channelFd, bytes)) raise(SIGKILL);
}

// The task's output so far goes out before the group, and the worker
// writes nothing more until the run has read it ('A'), so the run knows
// exactly where in the output the group is stored.
void sendGroup(const std::vector<FileBytes> &files) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::string payload;
    channel::putU32(&payload, static_cast<uint32_t>(files.size()));
    for (const FileBytes &f : files) {
        channel::putText(&payload, f.finalPath);
        channel::putText(&payload, f.bytes);
    }
    sendOrEnd(channel::frame('C', payload));
    char type = 0;
    std::string reply;
    if (!channel::receiveFrame(channelFd, &type, &reply) || type != 'A') raise(SIGKILL);
}

// ---- the run's side -------------------------------------------------------------

struct Group {
    std::vector<FileBytes> files;
    std::size_t mark = 0;  // chunks of output put out before it is written
};

struct TaskResult {
    // again: its worker was killed; it runs in the run's own process.
    enum State { waiting, running, finished, stopped, again } state = waiting;
    std::vector<StreamChunk> chunks;  // its output, in order
    std::string data;
    std::vector<Group> groups;
    int status = 0;  // exit status of a stopped task's worker
};

struct Worker {
    channel::Process process;
    std::string inbox;    // bytes of frames not yet complete
    std::string records;  // bytes of stream records not yet complete
    long task = -1;       // running task, -1 when idle
    bool ready = false;
    bool alive = true;
};

class Run {
public:
    Run(const OrderedRun &run, const TaskFunction &task) : run_(run), task_(task) {}
    void go(int count);

private:
    void runHere(std::size_t i);
    bool advance();
    bool anyWorker() const;
    long nextTask() const;
    void handOut();
    void readOutput(Worker *w, bool block);
    bool readControl(Worker *w);
    bool handleFrame(Worker *w, const channel::Frame &f);
    void workerGone(Worker *w);
    void putOut(std::size_t i, long failedGroup = -1, const std::string &failure = "");
    void batchFailed(const std::string &path, const std::string &reason);
    bool startBatch();
    void endBatch();
    void putOutBatch(std::size_t from, std::size_t to);
    void playAll(TaskResult &t, std::size_t *at, std::size_t to);
    void finishTask(std::size_t i, bool report);
    std::vector<StreamChunk> *chunksOf(Worker *w) {
        return w->task >= 0 ? &results_[static_cast<std::size_t>(w->task)].chunks : &stray_;
    }

    const OrderedRun &run_;
    const TaskFunction &task_;
    std::vector<TaskResult> results_;
    std::deque<Worker> workers_;
    std::size_t committed_ = 0;  // tasks put out
    std::size_t window_ = 0;
    std::vector<StreamChunk> stray_;  // output of a worker between tasks
    BatchWriter writer_;
    std::size_t batchFrom_ = 0, batchTo_ = 0;  // the tasks of the batch being written
};

// Runs task i in this process, as one process would.
void Run::runHere(std::size_t i) {
    task_(run_.args[i], run_.data);
    if (run_.done) run_.done(i);
    reported();
    results_[i] = TaskResult();
    results_[i].state = TaskResult::finished;
}

bool Run::anyWorker() const {
    for (const Worker &w : workers_)
        if (w.alive) return true;
    return false;
}

// Puts out the next tasks in order when they are done: the finished ones
// that wait together are written as one batch (by the writer's thread,
// while the run goes on) and then reported, a stopped one is put out
// alone; a task whose worker was killed, or every task once no worker is
// left, runs here at its turn.  Between two calls, the workers' frames are
// read and idle workers get their next task.  True when it put out or ran
// a task, or started a batch.
bool Run::advance() {
    if (writer_.busy()) {
        bool ok = false;
        std::string path, reason;
        if (!writer_.finished(&ok, &path, &reason)) return false;
        if (ok)
            putOutBatch(batchFrom_, batchTo_);
        else
            batchFailed(path, reason);
        committed_ = batchTo_;
        return true;
    }
    if (committed_ >= run_.args.size()) return false;
    const TaskResult::State state = results_[committed_].state;
    if (state == TaskResult::finished) {
        if (!startBatch()) putOut(committed_++);
    } else if (state == TaskResult::stopped) {
        putOut(committed_++);
    } else if (state == TaskResult::again || (state == TaskResult::waiting && !anyWorker())) {
        runHere(committed_++);
    } else {
        return false;
    }
    return true;
}

// Hands the groups of the finished tasks from committed_ on to the writer;
// false when there is nothing to hand (no writer, or no groups: the task is
// put out at once).  The stopping signals wait from here until the batch
// is reported.
bool Run::startBatch() {
    if (!writer_.running()) return false;
    std::size_t end = committed_;
    std::vector<std::vector<FileBytes>> groups;
    while (end < run_.args.size() && end - committed_ < kMostPerBatch &&
           results_[end].state == TaskResult::finished) {
        for (const Group &g : results_[end].groups) groups.push_back(g.files);
        end++;
    }
    if (groups.empty()) return false;
    holdStopsForReport();
    batchFrom_ = committed_;
    batchTo_ = end;
    writer_.submit(std::move(groups));
    return true;
}

// The task to hand out next: of the waiting tasks within the window whose
// earlier task (run_.after) is out, the costliest (the first of equal
// costs), or the first without costs; -1 when there is none.
long Run::nextTask() const {
    const std::size_t end = std::min(run_.args.size(), committed_ + window_);
    long pick = -1;
    for (std::size_t i = committed_; i < end; i++) {
        if (results_[i].state != TaskResult::waiting) continue;
        const long after = i < run_.after.size() ? run_.after[i] : -1;
        if (after >= 0 && static_cast<std::size_t>(after) >= committed_) continue;
        if (run_.cost.size() != run_.args.size()) return static_cast<long>(i);
        if (pick < 0 || run_.cost[i] > run_.cost[static_cast<std::size_t>(pick)])
            pick = static_cast<long>(i);
    }
    return pick;
}

// Gives each idle worker the next task (nextTask).
void Run::handOut() {
    for (Worker &w : workers_) {
        if (!w.alive || !w.ready || w.task >= 0) continue;
        const long i = nextTask();
        if (i < 0) continue;
        const std::size_t task = static_cast<std::size_t>(i);
        std::string payload;
        channel::putU64(&payload, task);
        payload += run_.args[task];
        w.task = i;
        results_[task].state = TaskResult::running;
        // A worker that cannot take it is gone; its end shows on the socket.
        channel::sendAll(w.process.control, channel::frame('T', payload));
    }
}

// Takes what the worker's streams hold now (all of it, to their ends,
// when block) as chunks of its task's output.  What is written straight
// to descriptor 2 comes as it is read.  A worker whose records do not read
// is ended: its task runs again.
void Run::readOutput(Worker *w, bool block) {
    channel::drain(&w->process.out, &w->records, block);
    if (!takeStreamChunks(&w->records, chunksOf(w))) {
        kill(w->process.pid, SIGKILL);
        w->records.clear();
    }
    std::string raw;
    channel::drain(&w->process.err, &raw, block);
    if (!raw.empty()) chunksOf(w)->push_back({true, raw});
}

// Handles one frame; false when it is no frame a worker sends (the worker
// is then ended and treated as gone).
bool Run::handleFrame(Worker *w, const channel::Frame &f) {
    // All the output written before the frame is in the pipes now.
    readOutput(w, false);
    Reader r{f.payload};
    if (f.type == 'H') {
        w->ready = true;
        return true;
    }
    if (w->task < 0) return false;
    TaskResult &t = results_[static_cast<std::size_t>(w->task)];
    if (f.type == 'C') {
        Group g;
        const uint32_t n = r.u32();
        // Each file takes eight bytes at least: a count beyond what the
        // frame can hold is no group (and sizes no memory).
        if (!r.ok || n > r.left() / 8) return false;
        for (uint32_t k = 0; k < n; k++) {
            FileBytes file;
            file.finalPath = r.text();
            file.bytes = r.text();
            g.files.push_back(std::move(file));
        }
        if (!r.ok || r.left() != 0) return false;
        g.mark = t.chunks.size();
        t.groups.push_back(std::move(g));
        channel::sendAll(w->process.control, channel::frame('A', std::string()));
        return true;
    }
    if (f.type == 'D') {
        if (r.u64() != static_cast<uint64_t>(w->task) || !r.ok) return false;
        t.data = r.rest();
        t.state = TaskResult::finished;
        w->task = -1;
        return true;
    }
    return false;
}

// Reads and handles the frames the worker sent; true once it has closed
// the socket (it ended).
bool Run::readControl(Worker *w) {
    bool ended = false;
    for (;;) {
        char buffer[65536];
        const ssize_t n = read(w->process.control, buffer, sizeof buffer);
        if (n > 0) {
            w->inbox.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // Its end: handle what came before, then the worker is gone.
        ended = true;
        break;
    }
    std::vector<channel::Frame> frames;
    bool ok = channel::takeFrames(&w->inbox, &frames);
    for (const channel::Frame &f : frames)
        if (ok && !handleFrame(w, f)) ok = false;
    if (!ok) {
        // What is no frame: the worker is ended, its task runs again here.
        kill(w->process.pid, SIGKILL);
        w->inbox.clear();
        return true;
    }
    return ended;
}

// The worker ended: its task (if any) stopped there, with all it wrote.
void Run::workerGone(Worker *w) {
    readOutput(w, true);
    const int st = channel::reap(&w->process);
    w->alive = false;
    if (w->task < 0) return;
    TaskResult &t = results_[static_cast<std::size_t>(w->task)];
    w->task = -1;
    if (WIFSIGNALED(st)) {
        // Killed: what it computed goes, and the task starts again here.
        t = TaskResult();
        t.state = TaskResult::again;
        return;
    }
    t.state = TaskResult::stopped;
    t.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1;
}

// Plays back the chunks of t from *at up to (not including) to.
void Run::playAll(TaskResult &t, std::size_t *at, std::size_t to) {
    for (; *at < to; ++*at) playBack(t.chunks[*at]);
}

// Task i is out: its data, the run's callback, and (report) the hold of
// the stopping signals ends once its report is flushed.
void Run::finishTask(std::size_t i, bool report) {
    TaskResult &t = results_[i];
    if (run_.data != nullptr) std::fwrite(t.data.data(), 1, t.data.size(), run_.data);
    if (run_.done) run_.done(i);
    if (report) reported();
    t = TaskResult();
    t.state = TaskResult::finished;
}

// Puts task i out as one process would have written it; a stopped task
// ends the run.  failedGroup: the group of the task that is known to fail
// (a batch failed on it) with failure, the message of its stop.
void Run::putOut(std::size_t i, long failedGroup, const std::string &failure) {
    TaskResult &t = results_[i];
    std::size_t at = 0;
    for (std::size_t k = 0; k < t.groups.size(); k++) {
        const Group &g = t.groups[k];
        playAll(t, &at, g.mark);
        reported();
        if (static_cast<long>(k) == failedGroup) fatalExit(Stream::out, failure);
        std::string path, reason;
        if (!writeGroup(g.files, &path, &reason))
            fatalExit(Stream::out, "cannot write " + path + ": " + reason + "\n");
    }
    playAll(t, &at, t.chunks.size());
    // The worker's error stop: the run ends there with its status (the
    // other workers and every temporary file go first).
    if (t.state == TaskResult::stopped) endProcess(t.status);
    finishTask(i, true);
}

// The batch could not be written, and nothing of it was: the entries
// before the one that failed are written one by one, then the run stops
// at that one as one process would have, with the batch's reason (a
// failure of the whole batch is the first entry's).
void Run::batchFailed(const std::string &path, const std::string &reason) {
    std::size_t failedTask = batchFrom_;
    long failedGroup = -1;
    for (std::size_t i = batchFrom_; i < batchTo_ && failedGroup < 0; i++)
        for (std::size_t k = 0; k < results_[i].groups.size() && failedGroup < 0; k++)
            for (const FileBytes &f : results_[i].groups[k].files)
                if (f.finalPath == path) {
                    failedTask = i;
                    failedGroup = static_cast<long>(k);
                }
    if (failedGroup < 0) {
        while (results_[failedTask].groups.empty()) putOut(failedTask++);
        failedGroup = 0;
    }
    for (std::size_t i = batchFrom_; i < failedTask; i++) putOut(i);
    putOut(failedTask, failedGroup, "cannot write " + path + ": " + reason + "\n");
}

// Puts out the tasks from..to-1, whose files are in place, in order; the
// stopping signals wait until the last report is out, so a log cut by a
// signal names exactly what was stored.
void Run::putOutBatch(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; i++) {
        std::size_t at = 0;
        playAll(results_[i], &at, results_[i].chunks.size());
        finishTask(i, i + 1 == to);
    }
}

void Run::go(int count) {
    const std::size_t n = run_.args.size();
    results_.resize(n);
    window_ = kWindowPerWorker * static_cast<std::size_t>(count);

    // argv and environment of the workers, made before any fork.
    std::vector<std::string> &args = programArguments();
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const std::string prefix = std::string(channel::kVariable) + "=";
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; e++)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*e);
    env.push_back(prefix + std::to_string(getpid()) + ":" + std::to_string(channel::kFd) + ":" +
                  standardOutputBuffering());
    // One thread of the image library per worker: the cores are the workers'.
    if (std::getenv("VIPS_CONCURRENCY") == nullptr) env.emplace_back("VIPS_CONCURRENCY=1");
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);

    std::fflush(nullptr);
    for (int k = 0; k < count; k++) {
        workers_.emplace_back();
        if (!channel::start(&workers_.back().process, argv.data(), envp.data())) {
            workers_.pop_back();
            break;
        }
    }

    // Started after the workers: no thread of this process lives at a fork.
    writer_.start();
    while (committed_ < n) {
        const bool advanced = advance();
        if (committed_ >= n) break;
        handOut();
        std::vector<pollfd> fds;
        std::vector<Worker *> owners;
        if (writer_.busy()) {
            fds.push_back({writer_.doneFd(), POLLIN, 0});
            owners.push_back(nullptr);
        }
        for (Worker &w : workers_) {
            if (!w.alive) continue;
            for (int fd : {w.process.control, w.process.out, w.process.err}) {
                if (fd < 0) continue;
                fds.push_back({fd, POLLIN, 0});
                owners.push_back(&w);
            }
        }
        if (fds.empty()) continue;  // no worker left: advance runs the rest here
        // After tasks were put out, only what is there already: more may be
        // ready too.
        if (poll(fds.data(), fds.size(), advanced ? 0 : -1) < 0) continue;
        for (std::size_t k = 0; k < fds.size(); k++) {
            if (fds[k].revents == 0) continue;
            Worker *w = owners[k];
            if (w == nullptr || !w->alive) continue;  // the writer: advance takes its batch
            if (fds[k].fd == w->process.control) {
                if (readControl(w)) workerGone(w);
            } else {
                readOutput(w, false);
            }
        }
    }

    writer_.stop();
    // Every task is out: the workers end.
    for (Worker &w : workers_) {
        if (!w.alive) continue;
        channel::sendAll(w.process.control, channel::frame('Q', std::string()));
    }
    for (Worker &w : workers_) {
        if (!w.alive) continue;
        channel::reap(&w.process);
        w.alive = false;
    }
}

}  // namespace

void allowWorkerProcesses(int argc, char **argv) {
    ownStandardOutput();
    workersAllowed = true;
    std::vector<std::string> &args = programArguments();
    args.clear();
    for (int i = 0; i < argc; i++) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

std::vector<unsigned long long> fileSizes(const std::vector<std::string> &paths) {
    std::vector<unsigned long long> sizes;
    sizes.reserve(paths.size());
    for (const std::string &path : paths) {
        struct stat st;
        sizes.push_back(stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0);
    }
    return sizes;
}

// The CPUs this process may run on (its affinity mask), as nproc counts.
static long usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return sysconf(_SC_NPROCESSORS_ONLN);
}

int workerCount(std::size_t count) {
    if (!workersAllowed || count <= 1) return 1;
    long n = 0;
    const char *v = std::getenv(kWorkersVariable);
    if (v != nullptr && *v != '\0') {
        char *end = nullptr;
        errno = 0;
        const long asked = std::strtol(v, &end, 10);
        if (*end == '\0' && errno == 0 && asked >= 1) n = asked;
    }
    if (n == 0) n = usableCpus();
    if (n < 1) n = 1;
    if (static_cast<std::size_t>(n) > count) n = static_cast<long>(count);
    return static_cast<int>(n);
}

void serveIfWorker(const TaskFunction &task) {
    const char *v = std::getenv(channel::kVariable);
    if (v == nullptr) return;
    char *end = nullptr;
    const long parent = std::strtol(v, &end, 10);
    char *fdEnd = nullptr;
    const long fd = end != v && *end == ':' ? std::strtol(end + 1, &fdEnd, 10) : -1;
    struct stat st;
    // Only a worker started by its run: the variable names the parent and
    // the channel is a socket.
    if (end == v || *end != ':' || parent != static_cast<long>(getppid()) || fd != channel::kFd ||
        *fdEnd != ':' || fstat(channel::kFd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return;
    const std::string buffering = fdEnd + 1;
    unsetenv(channel::kVariable);
    channelFd = channel::kFd;
    fcntl(channelFd, F_SETFD, FD_CLOEXEC);
    // Both streams as records on the output pipe, standard output buffered
    // as the run's own; a worker that cannot is gone before its first task.
    if (!tagStandardStreams(STDOUT_FILENO, buffering)) raise(SIGKILL);
    sendGroupsTo(sendGroup);
    sendOrEnd(channel::frame('H', std::string()));
    char type = 0;
    std::string payload;
    while (channel::receiveFrame(channelFd, &type, &payload)) {
        if (type == 'Q') endProcess(0);
        if (type != 'T') continue;
        Reader r{payload};
        const uint64_t index = r.u64();
        const std::string arg = r.rest();
        char *bytes = nullptr;
        std::size_t size = 0;
        std::FILE *data = open_memstream(&bytes, &size);
        if (data == nullptr) outOfMemory();
        task(arg, data);
        std::fflush(stdout);
        std::fflush(stderr);
        std::fclose(data);
        std::string done;
        channel::putU64(&done, index);
        done.append(bytes, size);
        std::free(bytes);
        sendOrEnd(channel::frame('D', done));
    }
    // The run is gone without a word.
    raise(SIGKILL);
}

void runInOrder(const OrderedRun &run, const TaskFunction &task) {
    Run r(run, task);
    const int count = workerCount(run.args.size());
    holdStopsUntilReported(true);
    if (count <= 1) {
        for (std::size_t i = 0; i < run.args.size(); i++) {
            task(run.args[i], run.data);
            if (run.done) run.done(i);
            reported();
        }
    } else {
        r.go(count);
    }
    holdStopsUntilReported(false);
}

}  // namespace craq
