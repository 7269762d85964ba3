#pragma once
// Moves the test clock for a thread that waits inside a call serving only
// sent messages (a fade of AnimateWindow, for one): a helper thread sends
// `message` to `hwnd`, and each time the waiting thread has served it, so it
// is known to be waiting, moves the clock `stepMs` on. Finish, called by the
// waiting thread once its call returned, stops and joins the helper.
#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/window/TestClock.h"
#include "platform/window/Window.h"

namespace qvtest {

class ClockDriver {
 public:
  explicit ClockDriver(HWND hwnd, UINT message = WM_NULL, uint32_t stepMs = 20)
      : thread_([this, hwnd, message, stepMs] {
          while (!done_.load()) {
            SendMessage(hwnd, message, 0, 0);
            if (done_.load()) break;
            platform::AdvanceClock(stepMs);
          }
          finished_.store(true);
        }) {}
  ClockDriver(const ClockDriver&) = delete;
  ClockDriver& operator=(const ClockDriver&) = delete;
  ~ClockDriver() {
    if (thread_.joinable()) Finish();
  }

  void Finish() {
    done_.store(true);
    MSG msg;
    while (!finished_.load()) PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // serves the last send
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace qvtest
