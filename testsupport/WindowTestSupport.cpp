/*
 * Gives window tests windows that record their messages, ways to run a message queue, and a
 * fixture that sets up and clears the windowing state. A recording window keeps a bare pointer to
 * its MessageLog, so the log must outlive the window. RecordingProc files a message there, then
 * offers it to the log's handler and falls back to DefWindowProc. Tests serve their own thread
 * with Pump or PumpUntil, while WindowThread runs its own loop; the log's mutex lets windows on
 * several threads share one log.
 */
#include "testsupport/WindowTestSupport.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Win32Errors.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/PictureResource.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/Backend.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/WindowDrawing.h"
#include "platform/x11/X11Backend.h"

namespace qvtest {

void MessageLog::Add(const Seen& seen) {
  std::lock_guard<std::mutex> lock(mu_);
  seen_.push_back(seen);
}

// Returns a copy, so the caller can walk it while other threads go on recording.
std::vector<Seen> MessageLog::All() {
  std::lock_guard<std::mutex> lock(mu_);
  return seen_;
}

std::vector<Seen> MessageLog::Only(UINT message) {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Seen> out;
  for (const auto& s : seen_) {
    if (s.message == message) out.push_back(s);
  }
  return out;
}

size_t MessageLog::Count(UINT message) {
  return Only(message).size();
}

namespace {

// The log arrives as the creation parameter and is kept in the window's user data from WM_NCCREATE
// on. Messages before that, or to a window made without a log, get default processing and are not
// recorded.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* log = reinterpret_cast<MessageLog*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (!log) return DefWindowProc(hwnd, message, wParam, lParam);
  log->Add({hwnd, message, wParam, lParam, GetCurrentThreadId()});
  // Runs after Add has released the mutex, so a handler may query the log or send messages that
  // are recorded in turn. The handler itself is read without a lock: set it before another
  // thread's windows receive messages.
  if (log->handler) {
    if (auto result = log->handler(hwnd, message, wParam, lParam)) return *result;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

// The static initializer registers the class on the first call only, even when several threads
// make windows at once.
const char* RecordingClass() {
  static const char* name = [] {
    WNDCLASSEX wc;
    wc.lpfnWndProc = &RecordingProc;
    wc.style = CS_DBLCLKS;
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.lpszClassName = "QvRecordingWindow";
    RegisterClassEx(&wc);
    return "QvRecordingWindow";
  }();
  return name;
}

HWND MakeRecordingWindow(MessageLog* log, HWND parent, DWORD style) {
  return CreateWindowEx(0, RecordingClass(), "recorder", style, 0, 0, 100, 100, parent, nullptr,
                        nullptr, log);
}

HWND MakeWindow(MessageLog* log, RECT rect, DWORD style, DWORD ex_style, HWND parent) {
  return CreateWindowEx(ex_style, RecordingClass(), "recorder", style, rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                        log);
}

std::vector<std::pair<HWND, UINT>> Sequence(MessageLog& log, const std::vector<UINT>& keep) {
  std::vector<std::pair<HWND, UINT>> out;
  for (const auto& seen : log.All()) {
    if (std::find(keep.begin(), keep.end(), seen.message) != keep.end()) {
      out.push_back({seen.hwnd, seen.message});
    }
  }
  return out;
}

void Pump() {
  // On a display, what was drawn is shown and what the display sent
  // (injected input among it) is queued first.
  if (auto* connection = platform::Backend().ForThread()) connection->Sync();
  MSG msg;
  // Bounded, so that a window that never validates fails the test instead
  // of hanging it.
  for (int i = 0; i < 100000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    // Posted again so that an enclosing message loop also sees the quit. The rest of the queue is
    // left alone.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (auto* connection = platform::Backend().ForThread()) connection->PresentAll();
}

// `done` is tested before the clock, so a condition that already holds succeeds even with a zero
// bound. The bound is checked only between turns, so a slow handler can overrun it.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The 20 ms limit lets `done` be tested again when it depends on something that sends this
    // thread no message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    Pump();
  }
  return true;
}

bool ShowAtScale(int scale) {
  platform::headless::SetDeviceScale(scale);
  return platform::DisplayScale() == scale;
}

bool PumpUntilOnDisplay(HWND hwnd) {
  if (std::string_view(platform::Backend().name()) != "x11") {
    Pump();
    return IsWindowVisible(hwnd);
  }
  HWND top = GetAncestor(hwnd, GA_ROOT);
  // IsWindow comes first because the top-level may be destroyed while its messages are served.
  return PumpUntil([top] { return IsWindow(top) && platform::x11::ShownOnDisplay(top); });
}

bool X11WantedWithoutDisplay() {
  const char* backend = getenv("QV_DISPLAY_BACKEND");
  return backend && std::string(backend) == "x11" && !getenv("DISPLAY") &&
         !getenv("QV_REQUIRE_X11");
}

void WindowTest::SetUp() {
  PrivateWorldTest::SetUp();
  // Tests run headless unless ctest asks for a display backend.
  setenv("QV_DISPLAY_BACKEND", "headless", 0);
  // GTEST_SKIP returns from SetUp here, so the drawing and the controls below are not set up;
  // TearDown checks IsSkipped for that reason.
  if (X11WantedWithoutDisplay()) GTEST_SKIP() << "no X display (run under scripts/with-xvfb.sh)";
  platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
  platform::controls::RegisterStandardControls();
}

void WindowTest::TearDown() {
  if (IsSkipped()) {
    PrivateWorldTest::TearDown();
    return;
  }
  // Handles are collected first and destroyed afterwards, so the window list does not change
  // during the enumeration. Only this thread's windows are taken, as a window can be destroyed
  // only by the thread that made it.
  std::vector<HWND> left;
  EnumWindows(
      [](HWND hwnd, LPARAM list) {
        if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&left));
  for (HWND hwnd : left)
    DestroyWindow(hwnd);
  Pump();
  // Screens a test set up are the default single monitor again, at 1x.
  platform::headless::SetScreens(
      {platform::Screen{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true}});
  platform::headless::SetDeviceScale(1);
  platform::window_core::SetWindowDrawing(nullptr);
  PrivateWorldTest::TearDown();
}

// Waits until the windows exist, so window() and thread_id() are valid as soon as the constructor
// returns. The new thread refers to the local promise, so the constructor may not leave early:
// after ten seconds it aborts the process.
WindowThread::WindowThread(MessageLog* log, int count) {
  std::promise<std::pair<DWORD, std::vector<HWND>>> ready;
  auto made = ready.get_future();
  thread_ = std::thread([log, count, &ready] {
    std::vector<HWND> windows;
    for (int i = 0; i < count; ++i)
      windows.push_back(MakeRecordingWindow(log));
    ready.set_value({GetCurrentThreadId(), windows});
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0)
      DispatchMessage(&msg);
  });
  if (made.wait_for(std::chrono::seconds(10)) != std::future_status::ready) std::abort();
  auto [thread_id, windows] = made.get();
  thread_id_ = thread_id;
  windows_ = windows;
}

WindowThread::~WindowThread() {
  Stop();
}

// WM_QUIT makes GetMessage return 0, which ends the loop. A second call finds the thread no longer
// joinable and does nothing, so the destructor may follow an explicit Stop. The join does not
// serve the caller's queue, and the thread must not call this on itself.
void WindowThread::Stop() {
  if (!thread_.joinable()) return;
  PostThreadMessage(thread_id_, WM_QUIT, 0, 0);
  thread_.join();
}

}  // namespace qvtest
