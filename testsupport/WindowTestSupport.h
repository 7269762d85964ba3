#pragma once
// Windows whose procedure records every message it gets, and a thread that
// owns such windows and pumps its queue, for the window and notification
// tests.
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/window/Backend.h"
#include "platform/window/TestClock.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateWorld.h"

namespace qvtest {

struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD thread;
};

// What one or more windows received; handlers may add behaviour.
class MessageLog {
 public:
  void Add(const Seen& seen);
  std::vector<Seen> All();
  // The messages with this number, in arrival order.
  std::vector<Seen> Only(UINT message);
  size_t Count(UINT message);

  // Called (on the window's thread) for every message before it is
  // recorded; a result other than nullopt is returned instead of the
  // default processing.
  std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)> handler;

 private:
  std::mutex mu_;
  std::vector<Seen> seen_;
};

// The class of recording windows (CS_DBLCLKS); the log is the creation
// parameter.
const char* RecordingClass();
HWND MakeRecordingWindow(MessageLog* log, HWND parent = nullptr, DWORD style = 0);
// A recording window at `rect` (parent client or screen coordinates).
HWND MakeWindow(MessageLog* log, RECT rect, DWORD style, DWORD ex_style = 0, HWND parent = nullptr);

// (window, message) pairs of the log, keeping only the listed messages.
std::vector<std::pair<HWND, UINT>> Sequence(MessageLog& log, const std::vector<UINT>& keep);

// Records what a drop target is told; DragOver answers `accept`.
class RecordingDropSink : public platform::DropTargetSink {
 public:
  DWORD DragOver(HWND target, POINT, const std::vector<std::string>&) override {
    overs.push_back(target);
    return accept;
  }
  void DragLeave(HWND target) override { leaves.push_back(target); }
  DWORD Drop(HWND target, POINT point, const std::vector<std::string>& paths) override {
    dropped_on = target;
    at = point;
    files = paths;
    return platform::kDropCopy;
  }
  DWORD accept = platform::kDropCopy;
  std::vector<HWND> overs, leaves;
  HWND dropped_on = nullptr;
  POINT at{};
  std::vector<std::string> files;
};

// Runs the calling thread's queue (sent, posted, input, paint, due timers
// and hover) until nothing is left but timers not yet due.
void Pump();
// Serves the calling thread (waiting in MsgWaitForMultipleObjects between
// turns) until `done` holds or the bound passes; whether it held.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(20));

// Top-levels shown from now on are at the device scale `scale` where the
// backend lets a test choose (headless); an X display keeps the scale it
// started with (QV_SCALE). Whether they are.
bool ShowAtScale(int scale);

// Serves the calling thread until the window's top-level is on the display,
// where pointer input reaches it: at once headless; on X11 once a window
// manager, if one runs, has mapped it in its own time. Whether it is.
bool PumpUntilOnDisplay(HWND hwnd);

// Whether the x11 backend is asked for without a display to open; a
// window test then skips (unless QV_REQUIRE_X11 is set).
bool X11WantedWithoutDisplay();

// A private world with the headless backend on the test clock.
// Windows the test left behind are destroyed at its end.
class WindowTest : public PrivateWorldTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  // For the fixture's whole life, so that a derived fixture's members end
  // on it too.
  platform::ScopedTestClock test_clock_;
};

// A thread that makes `count` recording windows and runs a GetMessage loop
// until WM_QUIT; the destructor ends it.
class WindowThread {
 public:
  explicit WindowThread(MessageLog* log, int count = 1);
  ~WindowThread();
  HWND window(int i = 0) const { return windows_[i]; }
  DWORD thread_id() const { return thread_id_; }
  // Ends the thread now (its windows die with it).
  void Stop();

 private:
  std::thread thread_;
  std::vector<HWND> windows_;
  DWORD thread_id_ = 0;
};

}  // namespace qvtest
