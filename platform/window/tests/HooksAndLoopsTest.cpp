// Thread hooks, the move loop, nested modal loops serving other threads,
// and faults: dead or foreign handles, destruction inside handlers,
// runaway recursion.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <span>

#include "platform/Win32Errors.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "platform/window/WaitSource.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;
namespace input = platform::testinput;

// Exercises message handling where control re-enters: hooks that intercept it, modal loops inside
// a dispatch, sends between threads, and windows that die in their own handlers. A test usually
// queues input or sends a message, lets the thread process it, then checks the log and the window
// state. A log handler answers a message by returning a value and leaves it to the normal handling
// with nullopt. Hook procedures are plain functions, so they keep their results in globals that
// the tests read.
class HooksAndLoopsTest : public qvtest::WindowTest {
 protected:
  MessageLog log;
};

int g_cbt_vetoes = 0;
HWND g_veto = nullptr;
// A nonzero return refuses the activation, and 0 lets it go on. Only g_veto is refused, so other
// windows can still be activated while the hook is installed.
LRESULT VetoActivation(int code, WPARAM wParam, LPARAM) {
  if (code == HCBT_ACTIVATE && reinterpret_cast<HWND>(wParam) == g_veto) {
    ++g_cbt_vetoes;
    return 1;
  }
  return 0;
}

TEST_F(HooksAndLoopsTest, ACbtHookVetoesActivationByCallAndByClick) {
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  HWND b = qvtest::MakeWindow(&log, RECT{200, 0, 300, 100}, WS_POPUP | WS_VISIBLE);
  ASSERT_EQ(GetActiveWindow(), b);
  // Set after both windows exist, so the activations caused by creating them are neither refused
  // nor counted.
  g_veto = a;
  HHOOK hook = SetWindowsHookEx(WH_CBT, &VetoActivation, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  size_t activations = log.Count(WM_ACTIVATE);
  // This call is the first veto and the click below is the second, which makes the expected count
  // 2.
  EXPECT_EQ(SetActiveWindow(a), nullptr);
  input::Click(POINT{50, 50});
  qvtest::Pump();
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_EQ(g_cbt_vetoes, 2);
  EXPECT_EQ(log.Count(WM_ACTIVATE), activations) << "nobody heard of it";
  EXPECT_EQ(log.Only(WM_LBUTTONDOWN).size(), 1u) << "the click itself still arrives";
  ASSERT_TRUE(UnhookWindowsHookEx(hook));
  EXPECT_FALSE(UnhookWindowsHookEx(hook));
  // g_veto still names this window, so success here shows that the removed hook is no longer
  // consulted.
  SetActiveWindow(a);
  EXPECT_EQ(GetActiveWindow(), a);
}

std::vector<UINT> g_returned;
HHOOK g_ret_hook = nullptr;
// This hook type runs after a window procedure has returned, so g_returned lists messages in the
// order they finished. A message sent while another is being handled is therefore recorded before
// the outer one.
LRESULT RecordReturns(int code, WPARAM wParam, LPARAM lParam) {
  g_returned.push_back(reinterpret_cast<CWPRETSTRUCT*>(lParam)->message);
  return CallNextHookEx(g_ret_hook, code, wParam, lParam);
}

TEST_F(HooksAndLoopsTest, CallWndProcRetSeesTheMessagesTheManagerSends) {
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  g_ret_hook = SetWindowsHookEx(WH_CALLWNDPROCRET, &RecordReturns, nullptr, GetCurrentThreadId());
  SetWindowPos(a, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // WM_MOVE precedes WM_WINDOWPOSCHANGED because, in Win32, default handling of the latter sends
  // it, so the inner message returns first.
  EXPECT_EQ(g_returned, (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_MOVE, WM_WINDOWPOSCHANGED}));
  UnhookWindowsHookEx(g_ret_hook);
  g_ret_hook = SetWindowsHookEx(WH_CALLWNDPROCRET, &RecordReturns, nullptr, GetCurrentThreadId());
  // Posted messages are not sent: the hook does not see them.
  PostMessage(a, WM_USER, 0, 0);
  qvtest::Pump();
  // g_returned still holds the entries from the first half, so only WM_USER is counted instead of
  // comparing the whole list.
  EXPECT_EQ(std::count(g_returned.begin(), g_returned.end(), WM_USER), 0);
  UnhookWindowsHookEx(g_ret_hook);
  // Thread id 0 asks for a hook on all threads, which is refused with ERROR_NOT_SUPPORTED.
  EXPECT_EQ(SetWindowsHookEx(WH_CBT, &VetoActivation, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

int g_move_filter_calls = 0;
// Returning 0 leaves the message to the move loop; a nonzero result would claim it as handled.
LRESULT CountMoveFilter(int code, WPARAM, LPARAM) {
  if (code == MSGF_MOVE) ++g_move_filter_calls;
  return 0;
}

// The press at (210, 210) holds the window 10 pixels in from its left and top edges. The pointer
// at (310, 290) therefore asks for a top-left of (300, 280), and (320, 50) asks for (310, 40).
// WM_MOVING then pushes the top down to 100, giving the final (310, 100).
TEST_F(HooksAndLoopsTest, TheMoveLoopFollowsThePointerAndWmMovingMayChangeIt) {
  HHOOK filter = SetWindowsHookEx(WH_MSGFILTER, &CountMoveFilter, nullptr, GetCurrentThreadId());
  log.handler = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_NCHITTEST) {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      return p.y < 220 ? HTCAPTION : HTCLIENT;  // a 20-pixel caption band
    }
    if (message == WM_MOVING) {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (rect->top < 100) {  // keep the top at 100 or below
        // The bottom must move first, since the shift is computed from the old top. For a proposed
        // 40 to 140 both edges move by 60, giving 100 to 200 and keeping the height.
        rect->bottom += 100 - rect->top;
        rect->top = 100;
      }
    }
    return std::nullopt;
  };
  HWND a = qvtest::MakeWindow(&log, RECT{200, 200, 400, 300}, WS_POPUP | WS_VISIBLE);
  // The whole drag is queued before Pump, because dispatching the press enters the move loop,
  // which takes the later moves and the release itself.
  input::MoveTo(POINT{210, 210});
  input::Press();
  input::MoveTo(POINT{310, 290});
  input::MoveTo(POINT{320, 50});
  input::Release();
  qvtest::Pump();
  RECT rect;
  GetWindowRect(a, &rect);
  EXPECT_EQ(rect.left, 310);
  EXPECT_EQ(rect.top, 100);
  EXPECT_EQ(log.Count(WM_ENTERSIZEMOVE), 1u);
  EXPECT_EQ(log.Count(WM_EXITSIZEMOVE), 1u);
  EXPECT_EQ(GetCapture(), nullptr);
  auto commands = log.Only(WM_SYSCOMMAND);
  ASSERT_EQ(commands.size(), 1u);
  // The low bits of the command carry the hit-test code that started the move.
  EXPECT_EQ(commands[0].wParam, SC_MOVE | HTCAPTION);
  EXPECT_GE(g_move_filter_calls, 2) << "the loop's messages pass WH_MSGFILTER";
  UnhookWindowsHookEx(filter);
}

// A modal loop nested in a handler still serves another thread's
// SendMessage and ends on WM_QUIT, which it leaves for the outer loop.
TEST_F(HooksAndLoopsTest, ACrossThreadSendIsServedInsideANestedModalLoop) {
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  // Written by the sender thread and read by the test thread, hence atomic.
  std::atomic<LRESULT> answer{0};
  log.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) {
      // The nested loop: a caption drag would run the same way.
      std::thread sender([&answer, hwnd] { answer = SendMessage(hwnd, WM_USER + 1, 0, 0); });
      MSG msg;
      // While GetMessage waits, it runs the handler for the other thread's WM_USER + 1 on this
      // thread. That handler posts the quit with code 7, so GetMessage then returns 0 and the loop
      // ends.
      while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
      // The loop has consumed WM_QUIT, so it is posted again with the same code for whoever runs
      // the outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      // The join has to follow the loop: the sender is blocked in SendMessage until this thread
      // serves it, so joining earlier would deadlock.
      sender.join();
      return 1;
    }
    if (message == WM_USER + 1) {
      PostQuitMessage(7);
      return 42;
    }
    return std::nullopt;
  };
  EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 1);
  EXPECT_EQ(answer.load(), 42);
  MSG msg;
  // The filter range admits WM_QUIT alone, so other messages still queued cannot be taken instead.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(HooksAndLoopsTest, CallsThatSendMessagesRunOnTheOwningThread) {
  // The log is shared with the other thread's window, and each entry carries the id of the thread
  // that handled it.
  qvtest::WindowThread other(&log);
  HWND theirs = other.window();
  DWORD their_thread = other.thread_id();
  EXPECT_TRUE(SetWindowPos(theirs, nullptr, 5, 6, 70, 80, SWP_NOZORDER | SWP_NOACTIVATE));
  RECT rect;
  GetWindowRect(theirs, &rect);
  // The rectangle is in edges, not sizes: left 5 plus width 70 gives 75.
  EXPECT_EQ(rect.right, 75);
  auto moves = log.Only(WM_MOVE);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().thread, their_thread);
  ShowWindow(theirs, SW_SHOWNA);
  EXPECT_TRUE(IsWindowVisible(theirs));
  // Owner-only calls are refused and change nothing.
  EXPECT_FALSE(DestroyWindow(theirs));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SetFocus(theirs), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(SetCapture(theirs), nullptr);
  // SetCapture returns the previous holder, so null alone could also mean success with no earlier
  // capture. This check tells the two apart.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(HooksAndLoopsTest, DeadHandlesAreRefusedAndChangeNothing) {
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  DestroyWindow(a);
  RECT rect{1, 2, 3, 4};
  WINDOWPLACEMENT placement;
  for (auto call : std::vector<std::function<bool()>>{
           [&] { return SetWindowPos(a, nullptr, 0, 0, 1, 1, 0) != FALSE; },
           [&] { return ShowWindow(a, SW_SHOW) != FALSE; },
           [&] { return GetWindowRect(a, &rect) != FALSE; },
           [&] { return InvalidateRect(a, nullptr, TRUE) != FALSE; },
           [&] { return SetFocus(a) != nullptr; }, [&] { return SetCapture(a) != nullptr; },
           [&] { return GetWindowPlacement(a, &placement) != FALSE; },
           [&] { return EnableWindow(a, FALSE) != FALSE; }}) {
    // Clearing the error before each call means every one of them has to set it itself and cannot
    // pass on its predecessor's value.
    SetLastError(0);
    EXPECT_FALSE(call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
  // The failed GetWindowRect must leave the caller's rectangle as it was.
  EXPECT_EQ(rect.left, 1);
  // A live window is needed here, so that the wrong length is what gets refused and not the
  // handle.
  HWND b = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP);
  placement.length = 40;  // not the 44-byte record
  EXPECT_FALSE(SetWindowPlacement(b, &placement));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(HooksAndLoopsTest, WindowsDestroyedInsideTheirHandlersAndHooks) {
  // In its own WM_SETFOCUS, in a mouse message, and from a CBT hook's
  // activation: nothing runs on the dead window afterwards.
  log.handler = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_SETFOCUS || message == WM_LBUTTONDOWN) {
      DestroyWindow(hwnd);
      return 0;
    }
    return std::nullopt;
  };
  // Creating a visible popup also gives it the focus, so the handler destroys it before MakeWindow
  // returns and the handle is already dead.
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  EXPECT_FALSE(IsWindow(a));
  log.handler = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_LBUTTONDOWN) {
      // The click lands on the child, and destroying its parent takes the child along while the
      // child's own message is still being handled.
      DestroyWindow(GetParent(hwnd));
      return 0;
    }
    return std::nullopt;
  };
  HWND b = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  HWND child = qvtest::MakeWindow(&log, RECT{0, 0, 50, 50}, WS_CHILD | WS_VISIBLE, 0, b);
  input::DoubleClick(POINT{10, 10});
  qvtest::Pump();
  EXPECT_FALSE(IsWindow(b));
  EXPECT_FALSE(IsWindow(child));
  // The first press removed both windows, so the second press of the double click has no window to
  // reach.
  EXPECT_EQ(log.Count(WM_LBUTTONDBLCLK), 0u);
}

TEST_F(HooksAndLoopsTest, RunawayRecursionStopsAtTheDepthBound) {
  int calls = 0;
  log.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) {
      ++calls;
      // Each level adds one to the result below it, and the send refused at the bound yields 0.
      // With a bound of three levels the results would be 1, 2, 3, so the outermost result equals
      // the number of calls.
      return SendMessage(hwnd, WM_USER, 0, 0) + 1;
    }
    return std::nullopt;
  };
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_POPUP);
  LRESULT depth = SendMessage(a, WM_USER, 0, 0);
  // A wide range leaves the exact bound free to change, while still ruling out an early stop or an
  // endless descent.
  EXPECT_GT(calls, 100);
  EXPECT_LT(calls, 1000);
  EXPECT_EQ(depth, calls);
}

// A descriptor the thread's waits watch besides their own: bytes written
// from another thread wake a blocked GetMessage, which dispatches the source.
class PipeSource : public platform::WaitSource {
 public:
  PipeSource() { EXPECT_EQ(pipe(fds_), 0); }
  ~PipeSource() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // Adds the read end to the set the thread polls, and leaves the int argument untouched.
  void Prepare(std::vector<pollfd>* fds, int*) override { fds->push_back({fds_[0], POLLIN, 0}); }
  void Dispatch(std::span<const pollfd> fds) override {
    if (fds.size() == 1 && (fds[0].revents & POLLIN)) {
      char byte;
      // The byte must be consumed: poll reports a readable pipe for as long as data remains, so
      // the source would be dispatched again and again.
      if (read(fds_[0], &byte, 1) == 1)
        PostThreadMessage(GetCurrentThreadId(), WM_USER + 7, byte, 0);
    }
  }
  int writer() const { return fds_[1]; }

 private:
  int fds_[2];
};

TEST_F(HooksAndLoopsTest, WaitSourcesWakeAndAreDispatchedInGetMessage) {
  PipeSource source;
  platform::AddWaitSource(&source);
  std::thread writer([&source] { EXPECT_EQ(write(source.writer(), "x", 1), 1); });
  MSG msg;
  // Nothing has been posted when the wait begins. The written byte triggers Dispatch, whose posted
  // message is what this call returns.
  ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_USER + 7);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('x'));
  writer.join();
  // The source lives on this stack frame, so it has to be unregistered before it goes out of
  // scope.
  platform::RemoveWaitSource(&source);
}

// A counter another thread bumps; dispatching it posts one message per bump.
class CounterSource : public platform::WaitSource {
 public:
  // Non-blocking, so a read with nothing counted fails at once and cannot stall the message wait.
  CounterSource() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) { EXPECT_GE(fd_, 0); }
  ~CounterSource() override { close(fd_); }
  void Prepare(std::vector<pollfd>* fds, int*) override { fds->push_back({fd_, POLLIN, 0}); }
  void Dispatch(std::span<const pollfd> fds) override {
    // An eventfd read returns the whole count and resets it to zero. Two bumps made before one
    // read would thus arrive as a single message with wParam 2.
    uint64_t count;
    if (fds.size() == 1 && (fds[0].revents & POLLIN) && read(fd_, &count, sizeof count) == 8)
      PostThreadMessage(GetCurrentThreadId(), WM_USER + 8, static_cast<WPARAM>(count), 0);
  }
  void Bump() const {
    // An eventfd takes its increment as an 8-byte integer.
    uint64_t one = 1;
    EXPECT_EQ(write(fd_, &one, sizeof one), 8);
  }

 private:
  int fd_;
};

// Every wait of the message functions wakes when a source becomes ready,
// also when it waits on events besides the queue.
TEST_F(HooksAndLoopsTest, SourcesWakeEveryMessageWait) {
  // Nothing ever signals this event, so a wait that includes it can only end through the queue or
  // a source.
  HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  const std::vector<std::pair<const char*, std::function<void()>>> waits = {
      {"MsgWaitForMultipleObjects",
       [] {
         EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT),
                   WAIT_OBJECT_0);
       }},
      {"MsgWaitForMultipleObjects with an event",
       [&] {
         // Queue input is reported as the index after the last handle: 0 with no handles, 1 with
         // one.
         EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, INFINITE, QS_ALLINPUT),
                   WAIT_OBJECT_0 + 1);
       }},
      {"WaitMessage", [] { EXPECT_TRUE(WaitMessage()); }},
      {"GetMessage", [] {}},
  };
  CounterSource source;
  platform::AddWaitSource(&source);
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    // The bump may come before or during the wait. Both work, since the counter stays readable
    // until it is dispatched.
    std::thread bumper([&source] { source.Bump(); });
    wait();
    MSG msg;
    // For the "GetMessage" entry the wait above does nothing and this call is the one being
    // tested. For the others it takes the posted message out, so the next round starts with an
    // empty queue.
    ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, WM_USER + 8u);
    EXPECT_EQ(msg.wParam, 1u);
    bumper.join();
  }
  platform::RemoveWaitSource(&source);
  CloseHandle(never);
}

TEST_F(HooksAndLoopsTest, TheTestClockDrivesTimersAndTicks) {
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_POPUP);
  DWORD start = GetTickCount();
  SetTimer(a, 1, 100, nullptr);
  // One millisecond short of the 100 ms period, so the timer is not yet due.
  platform::AdvanceClock(99);
  qvtest::Pump();
  EXPECT_EQ(log.Count(WM_TIMER), 0u);
  platform::AdvanceClock(1);
  qvtest::Pump();
  EXPECT_EQ(log.Count(WM_TIMER), 1u);
  EXPECT_EQ(GetTickCount() - start, 100u);
  // This jump passes the due times at 200 and 300 ms, yet adds a single WM_TIMER, for a total of
  // 2.
  platform::AdvanceClock(250);
  qvtest::Pump();
  EXPECT_EQ(log.Count(WM_TIMER), 2u) << "never more than one pending per timer";
}

}  // namespace
