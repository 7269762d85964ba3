#pragma once
// Talking to and ending child processes without letting them hurt us.
//
// WriteWithoutSigPipe: a write to a pipe whose reader has gone fails with
// EPIPE instead of raising SIGPIPE, whose default action ends the process.
// The signal is blocked for the calling thread around the write and, when
// the write raised it, taken from the thread's pending set before the mask
// is restored. Nothing process-wide changes: the disposition stays what the
// program chose, and children started later inherit none of this. (Sockets
// need no help: send() with MSG_NOSIGNAL.)
//
// EndChild: asks a child to end (SIGTERM) and returns at once; a thread of
// its own waits up to `grace` for it, ends it with SIGKILL after that and
// reaps it, so a child that ignores SIGTERM never holds the caller's thread.
#include <sys/types.h>

#include <chrono>
#include <cstddef>

namespace platform {

ssize_t WriteWithoutSigPipe(int fd, const void* data, size_t size);

void EndChild(pid_t pid, std::chrono::milliseconds grace);

}  // namespace platform
