// The worker processes of a folder run and the frames they exchange with
// the run: starting a worker, the frame format, reading and writing them.
// Internal to toolbox/workers.cpp (the scheduler).
//
// Each worker is the program started again (/proc/self/exe with the same
// arguments) with standard input from /dev/null, its two output streams as
// tagged records on one pipe (toolbox/stdstreams.h), a second pipe for
// what is written straight to descriptor 2 (the image library's own
// messages), and a stream socket on descriptor 3.  The variable
// CRAQ_WORKER_CHANNEL ("<parent pid>:3:<buffering of standard output>")
// tells the command it is a worker.  Messages on the socket are frames: a
// 32-bit length of what follows, a type byte, the payload.
//   worker -> run:  'H' ready; 'C' a group of files to store (count, then
//                   final path and bytes of each); 'D' task done (index,
//                   data).
//   run -> worker:  'T' a task (index, argument); 'A' a group was read (the
//                   worker waits for it); 'Q' end.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace craq::channel {

extern const char kVariable[];  // "CRAQ_WORKER_CHANNEL"
constexpr int kFd = 3;

void putU32(std::string *s, uint32_t v);
void putU64(std::string *s, uint64_t v);
void putText(std::string *s, const std::string &t);

// A frame of type with payload, as sent.
std::string frame(char type, const std::string &payload);

// Reads a payload field by field; a field that runs past the payload's end
// reads as zero or empty and clears ok.
struct Reader {
    const std::string &s;
    std::size_t at = 0;
    bool ok = true;
    uint32_t u32();
    uint64_t u64();
    std::string text();
    std::string rest() const;
    std::size_t left() const { return at < s.size() ? s.size() - at : 0; }
};

// Writes all of bytes to a socket, waiting while it is full (no SIGPIPE
// when the other end is gone); false when it is gone.
bool sendAll(int fd, const std::string &bytes);

// One frame from a blocking descriptor; false at its end.
bool receiveFrame(int fd, char *type, std::string *payload);

// Takes the complete frames at the front of inbox; false when inbox holds
// something that is no frame.
struct Frame {
    char type = 0;
    std::string payload;
};
bool takeFrames(std::string *inbox, std::vector<Frame> *frames);

void closeFd(int *fd);
void setNonBlocking(int fd);

// Appends what the pipe holds now (all of it, to its end, when block);
// closes it at its end.
void drain(int *fd, std::string *into, bool block);

struct Process {
    pid_t pid = -1;
    int control = -1;  // the socket
    int out = -1;      // the tagged records of both streams
    int err = -1;      // what is written straight to descriptor 2
};

// Starts a worker with argv and envp (made before: between fork and exec
// only async-signal-safe calls happen); its descriptors are non-blocking.
bool start(Process *p, char *const *argv, char *const *envp);

// Closes the worker's descriptors and waits for its end; its wait status.
int reap(Process *p);

}  // namespace craq::channel
