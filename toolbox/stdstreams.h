// Standard output and standard error as the programs write them.
//
// A program's standard output is a stream of its own over descriptor 1,
// buffered as the C library buffers it (by line on a terminal, otherwise
// in blocks of the descriptor's size), that keeps the reason its first
// write failed: a full disk is named as such even when later flushes find
// only the stream's error flag.
//
// In a worker process of a folder run (toolbox/workers.h) both streams
// become records on one pipe, in the order their bytes were written out:
// standard output buffered exactly as the run's own (so it is written out
// at the same points as in one process), standard error unbuffered.  The
// run plays the records back in that order, so a log that takes both
// streams (`> log 2>&1`) reads as one process would have written it.
#pragma once

#include <string>
#include <vector>

namespace craq {

// Makes stdout the program's own stream over descriptor 1 (see above).
// Called once at the start of a program; what was buffered is flushed first.
void ownStandardOutput();

// The reason of the first failed write or close of standard output; 0 when
// none failed.
int standardOutputError();

// How standard output is buffered, as a worker's tagStandardStreams takes
// it: "L<size>" by line, "F<size>" in blocks, "N0" unbuffered.
std::string standardOutputBuffering();

// In a worker: stdout (buffered as buffering says) and stderr (unbuffered)
// write records to fd in the order of their writes.  False when buffering
// does not read or a stream cannot be made.
bool tagStandardStreams(int fd, const std::string &buffering);

// A record of a worker's streams: bytes its standard error (err) or
// standard output wrote out at once.
struct StreamChunk {
    bool err = false;
    std::string bytes;
};

// Moves the complete records at the front of pending into chunks (what is
// left is the start of a record still to come).  False when pending holds
// something that is no record.
bool takeStreamChunks(std::string *pending, std::vector<StreamChunk> *chunks);

// Writes a chunk out as the worker wrote it: standard output written and
// flushed, standard error written (unbuffered).
void playBack(const StreamChunk &chunk);

}  // namespace craq
