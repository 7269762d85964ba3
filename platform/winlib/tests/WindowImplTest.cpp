// The class library: message maps, binding, subclassing in both directions,
// the final message, and the message loop's filters and idle handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/window/TestClock.h"
#include "platform/winlib/WindowImpl.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::MessageLoop;
using platform::WindowImpl;

class WindowImplTest : public qvtest::WindowTest {};

std::vector<std::string> g_trace;

class Base : public WindowImpl<Base> {
 public:
  MSG_MAP_BEGIN(Base)
  ON_MESSAGE(WM_USER, OnUser)
  ON_COMMAND_ID(7, OnSeven)
  ALT_MSG_MAP(1)
  ON_MESSAGE(WM_USER + 5, OnAlternate)
  MSG_MAP_END()

  LRESULT OnUser(UINT, WPARAM, LPARAM, BOOL&) {
    g_trace.push_back("base user");
    return 10;
  }
  LRESULT OnSeven(WORD code, WORD, HWND, BOOL& handled) {
    handled = code == 0;  // other codes pass on
    return 70;
  }
  LRESULT OnAlternate(UINT, WPARAM, LPARAM, BOOL&) { return 5; }
};

class Derived : public WindowImpl<Derived> {
 public:
  Base chained;
  bool deleted_in_final = false;
  bool* final_flag = nullptr;

  MSG_MAP_BEGIN(Derived)
  ON_MESSAGE(WM_USER, OnUser)
  ON_MESSAGE_RANGE(WM_USER + 10, WM_USER + 19, OnRange)
  CHAIN_MSG_MAP_MEMBER(chained)
  MSG_MAP_END()

  LRESULT OnUser(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    g_trace.push_back("derived user");
    handled = wParam == 0;  // wParam 1: let the chained map answer
    return 20;
  }
  LRESULT OnRange(UINT message, WPARAM, LPARAM, BOOL&) { return message - WM_USER; }

  void OnFinalMessage(HWND) override {
    if (final_flag) *final_flag = true;
    delete this;  // safe: the outermost call on the object has returned
  }
};

TEST_F(WindowImplTest, MessageMapsHandleChainAndPassOn) {
  auto* window = new Derived;
  ASSERT_NE(window->Create(nullptr, RECT{0, 0, 50, 50}, "w", WS_POPUP), nullptr);
  EXPECT_EQ(window->SendMessage(WM_USER, 0), 20);
  EXPECT_EQ(window->SendMessage(WM_USER, 1), 10) << "handled cleared: the chain answers";
  EXPECT_EQ(window->SendMessage(WM_USER + 13), 13);
  EXPECT_EQ(window->SendMessage(WM_COMMAND, MAKEWPARAM(7, 0)), 70);
  EXPECT_EQ(window->SendMessage(WM_COMMAND, MAKEWPARAM(7, 1)), 0) << "passed to DefWindowProc";
  LRESULT result = 0;
  EXPECT_TRUE(window->chained.ProcessWindowMessage(nullptr, WM_USER + 5, 0, 0, result, 1));
  EXPECT_EQ(result, 5);
  EXPECT_FALSE(window->chained.ProcessWindowMessage(nullptr, WM_USER + 5, 0, 0, result, 0));
  bool finished = false;
  window->final_flag = &finished;
  HWND hwnd = window->m_hWnd;
  DestroyWindow(hwnd);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(IsWindow(hwnd));
}

// A window that destroys itself from its own handler, deep inside nested
// sends: OnFinalMessage waits for the outermost call, then deletes.
class SelfDestroying : public WindowImpl<SelfDestroying> {
 public:
  int* finals = nullptr;
  MSG_MAP_BEGIN(SelfDestroying)
  ON_MESSAGE(WM_USER, OnUser)
  ON_MESSAGE(WM_USER + 1, OnClose)
  MSG_MAP_END()

  LRESULT OnUser(UINT, WPARAM, LPARAM, BOOL&) {
    HWND self = m_hWnd;
    ::SendMessage(self, WM_USER + 1, 0, 0);
    // Still inside a call on the object: it has not been deleted yet.
    EXPECT_EQ(*finals, 0);
    EXPECT_FALSE(::IsWindow(self));
    return 1;
  }
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&) {
    DestroyWindow();
    return 0;
  }
  void OnFinalMessage(HWND) override {
    ++*finals;
    delete this;
  }
};

TEST_F(WindowImplTest, DeleteThisInOnFinalMessageWaitsForTheOutermostCall) {
  int finals = 0;
  auto* window = new SelfDestroying;
  window->finals = &finals;
  HWND hwnd = window->Create(nullptr, RECT{0, 0, 10, 10});
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(::SendMessage(hwnd, WM_USER, 0, 0), 1);
  EXPECT_EQ(finals, 1);
  EXPECT_FALSE(IsWindow(hwnd));
}

WNDPROC g_previous = nullptr;
LRESULT PlainSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    g_trace.push_back("plain");
  }
  return CallWindowProc(g_previous, hwnd, message, wParam, lParam);
}

LRESULT PlainClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    g_trace.push_back("class");
    return 3;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

class Watcher : public WindowImpl<Watcher> {
 public:
  MSG_MAP_BEGIN(Watcher)
  ON_MESSAGE(WM_USER, OnUser)
  MSG_MAP_END()
  LRESULT OnUser(UINT, WPARAM, LPARAM, BOOL& handled) {
    g_trace.push_back("watcher");
    handled = FALSE;
    return 0;
  }
};

TEST_F(WindowImplTest, SubclassingChainsBothWaysAndUnsubclassesInOrder) {
  // A library window, then a plain GWLP_WNDPROC subclass on top of it.
  g_trace.clear();
  Base base;
  HWND hwnd = base.Create(nullptr, RECT{0, 0, 10, 10});
  WNDPROC bound = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC));
  ASSERT_NE(bound, nullptr);
  g_previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PlainSubclass)));
  EXPECT_EQ(g_previous, bound) << "the stored procedure is the object's own";
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 10);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"plain", "base user"}));
  // Another bound object's procedure is distinct.
  Base other;
  other.Create(nullptr, RECT{0, 0, 10, 10});
  EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtr(other, GWLP_WNDPROC)), bound);
  // Unsubclassing in order: the plain subclass leaves first.
  SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
  g_trace.clear();
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 10);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"base user"}));
  DestroyWindow(hwnd);
  EXPECT_EQ(base.m_hWnd, nullptr);

  // A plain window, subclassed by a library object, then by plain code.
  g_trace.clear();
  WNDCLASSEX wc;
  wc.lpfnWndProc = &PlainClassProc;
  wc.lpszClassName = "QvPlainForWinlib";
  ASSERT_NE(RegisterClassEx(&wc), 0);
  HWND plain = CreateWindowEx(0, "QvPlainForWinlib", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
  Watcher watcher;
  ASSERT_TRUE(watcher.SubclassWindow(plain));
  g_previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PlainSubclass)));
  EXPECT_EQ(SendMessage(plain, WM_USER, 0, 0), 3);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"plain", "watcher", "class"}));
  // Out of order is refused and changes nothing.
  EXPECT_EQ(watcher.UnsubclassWindow(), nullptr);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtr(plain, GWLP_WNDPROC)), &PlainSubclass);
  SetWindowLongPtr(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
  EXPECT_EQ(watcher.UnsubclassWindow(), plain);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtr(plain, GWLP_WNDPROC)), &PlainClassProc);
  g_trace.clear();
  EXPECT_EQ(SendMessage(plain, WM_USER, 0, 0), 3);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"class"}));
  DestroyWindow(plain);
}

LRESULT ClassProcSeeingTheEnd(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) g_trace.push_back("class");
  if (message == WM_NCDESTROY) g_trace.push_back("class end");
  return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(WindowImplTest, AnObjectGoneUnderALaterSubclassStillPassesMessagesOn) {
  // The class below keeps its state until its WM_NCDESTROY; a subclassing
  // object deleted first must not cut it off.
  WNDCLASSEX wc;
  wc.lpfnWndProc = &ClassProcSeeingTheEnd;
  wc.lpszClassName = "QvClassSeeingTheEnd";
  ASSERT_NE(RegisterClassEx(&wc), 0);
  HWND plain = CreateWindowEx(0, "QvClassSeeingTheEnd", "", WS_POPUP, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr);
  const size_t thunks = platform::ThunksInUse();
  auto watcher = std::make_unique<Watcher>();
  ASSERT_TRUE(watcher->SubclassWindow(plain));
  g_previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&PlainSubclass)));
  watcher.reset();
  g_trace.clear();
  SendMessage(plain, WM_USER, 0, 0);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"plain", "class"}));
  DestroyWindow(plain);
  EXPECT_EQ(g_trace.back(), "class end");
  EXPECT_EQ(platform::ThunksInUse(), thunks) << "the procedure returns to the pool with its window";
}

TEST_F(WindowImplTest, AnEmptyThunkPoolFailsCreation) {
  std::vector<WNDPROC> taken;
  while (WNDPROC proc = platform::AllocateThunk(nullptr, nullptr))
    taken.push_back(proc);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  Base base;
  EXPECT_EQ(base.Create(nullptr, RECT{0, 0, 10, 10}), nullptr);
  for (WNDPROC proc : taken)
    platform::FreeThunk(proc);
  EXPECT_NE(base.Create(nullptr, RECT{0, 0, 10, 10}), nullptr);
  base.DestroyWindow();
}

struct Filter : platform::CMessageFilter {
  UINT take = 0;
  std::vector<UINT>* seen = nullptr;
  const char* name = "";
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message >= WM_USER) g_trace.push_back(name);
    return msg->message == take;
  }
};

struct Idle : platform::CIdleHandler {
  int runs = 0;
  int quit_code = 0;
  BOOL OnIdle() override {
    ++runs;
    if (quit_code) PostQuitMessage(quit_code);
    return FALSE;
  }
};

TEST_F(WindowImplTest, TheMessageLoopRunsFiltersNewestFirstAndIdleOnAnEmptyQueue) {
  g_trace.clear();
  Base base;
  HWND hwnd = base.Create(nullptr, RECT{0, 0, 10, 10});
  Filter older;
  older.name = "older";
  Filter newer;
  newer.name = "newer";
  newer.take = WM_USER + 1;
  Idle idle;
  auto* loop = MessageLoop::Current();
  loop->AddMessageFilter(&older);
  loop->AddMessageFilter(&newer);
  loop->AddIdleHandler(&idle);
  PostMessage(hwnd, WM_USER, 0, 0);
  PostMessage(hwnd, WM_USER + 1, 0, 0);  // taken by the newer filter
  PostMessage(hwnd, WM_MOUSEMOVE, 0, 0);
  PostQuitMessage(3);
  EXPECT_EQ(loop->Run(), 3);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"newer", "older", "base user", "newer"}));
  EXPECT_EQ(idle.runs, 0) << "the queue was never empty until WM_QUIT";
  idle.quit_code = 4;
  EXPECT_EQ(loop->Run(), 4);
  EXPECT_EQ(idle.runs, 1);
  loop->RemoveMessageFilter(&older);
  loop->RemoveMessageFilter(&newer);
  loop->RemoveIdleHandler(&idle);
  base.DestroyWindow();
}

// After a message the loop runs its idle handlers again once the queue is
// empty, except after moves, paints and the caret blink: then it waits for
// what comes next (here a timer on the test clock).
TEST_F(WindowImplTest, MovesPaintsAndTheCaretBlinkDoNotRearmIdleProcessing) {
  const struct {
    UINT message;
    const char* trace;
  } cases[] = {
      {WM_MOUSEMOVE, "idle m timer idle"},
      {WM_NCMOUSEMOVE, "idle m timer idle"},
      {WM_PAINT, "idle m timer idle"},
      {WM_SYSTIMER, "idle m timer idle"},
      {WM_USER + 3, "idle m idle"},
      {WM_KEYDOWN, "idle m idle"},
      {WM_NULL, "idle m idle"},
      {WM_LBUTTONDOWN, "idle m idle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    qvtest::MessageLog log;
    HWND hwnd = qvtest::MakeRecordingWindow(&log);
    std::string trace;
    std::atomic<bool> dispatched{false};
    log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == c.message) {
        trace += " m";
        dispatched.store(true);
      } else if (message == WM_TIMER && !trace.ends_with(" timer")) {
        // The clock runs on until the loop quits, so a slow loop may see the
        // timer due twice before it idles; what counts is that idle waited.
        trace += " timer";
      }
      return std::nullopt;
    };
    struct Script : platform::CIdleHandler {
      std::string* trace;
      HWND hwnd;
      UINT message;
      int runs = 0;
      BOOL OnIdle() override {
        *trace += trace->empty() ? "idle" : " idle";
        if (++runs == 1) {
          PostMessage(hwnd, message, 0, 0);
          SetTimer(hwnd, 1, 10, nullptr);
        } else {
          KillTimer(hwnd, 1);
          PostQuitMessage(0);
        }
        return FALSE;
      }
    } script;
    script.trace = &trace;
    script.hwnd = hwnd;
    script.message = c.message;
    // The clock moves once the message is through: at once where idle must
    // not run again, and only past a generous bound where it must, so a loop
    // that failed to run it would show the timer first.
    const bool rearms = std::string(c.trace) == "idle m idle";
    std::atomic<bool> done{false};
    std::thread clock([&] {
      while (!dispatched.load() && !done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (rearms) {
        for (int i = 0; i < 2000 && !done.load(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      while (!done.load()) {
        platform::AdvanceClock(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    auto* loop = MessageLoop::Current();
    loop->AddIdleHandler(&script);
    EXPECT_EQ(loop->Run(), 0);
    done.store(true);
    clock.join();
    loop->RemoveIdleHandler(&script);
    EXPECT_EQ(trace, c.trace);
    DestroyWindow(hwnd);
  }
}

}  // namespace
