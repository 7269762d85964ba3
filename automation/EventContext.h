#pragma once
// Where a client thread without a message loop gets the events of its
// proxies: a GLib context of the thread's own, made the thread's default
// while this lives. Make it before the proxies' Advise calls on that thread;
// the sinks then run inside Pump, on this thread, in the order the events
// came. (A UI thread with a platform::ipc::ServedContext needs none: its
// waits serve the events.)
//
//   automation::EventContext events;
//   automation::FrameManagerProxy frames;
//   frames.Advise(sink, &cookie);
//   events.Pump([&] { return sink->seen; }, std::chrono::seconds(30));
#include <chrono>
#include <functional>

namespace automation {

class EventContext {
 public:
  EventContext();
  ~EventContext();
  EventContext(const EventContext&) = delete;
  EventContext& operator=(const EventContext&) = delete;

  // Delivers events until `done` answers true (checked before each wait)
  // or `bound` has passed; whether `done` held.
  bool Pump(const std::function<bool()>& done, std::chrono::milliseconds bound);
  // Delivers what has arrived already, without waiting.
  void PumpPending();

 private:
  void* context_;  // GMainContext
};

}  // namespace automation
