#pragma once
// Something besides the queue that a thread's waits must watch: the thread's
// display connection, a GLib main context. Every wait of the thread
// (GetMessage, WaitMessage, SendMessage's, modal loops) polls the sources'
// descriptors with its own and dispatches them when ready.
#include <poll.h>

#include <span>
#include <vector>

namespace platform {

class WaitSource {
 public:
  virtual ~WaitSource() = default;
  // Adds descriptors to watch; may shorten *timeout_ms (-1: no limit).
  virtual void Prepare(std::vector<pollfd>* fds, int* timeout_ms) = 0;
  // Called after every poll with this source's descriptors as polled.
  virtual void Dispatch(std::span<const pollfd> fds) = 0;
};

// For the calling thread; the source must outlive its registration.
void AddWaitSource(WaitSource* source);
void RemoveWaitSource(WaitSource* source);

}  // namespace platform
