/*
 * Checks windows and their messages from creation to destruction: classes, window data, queue
 * order and filters, sends between threads, timers, waits, and messages that can't be delivered.
 * Many tests make a recording window, which notes what it receives in a MessageLog and lets the
 * log's handler answer in place of the default, then pump the queue and compare the log. A
 * window's messages run on the thread that made it, so tests across threads use WindowThread or a
 * std::thread and order the steps with events, promises and joins.
 */
#include <atomic>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;
using qvtest::Seen;
using qvtest::WindowThread;

// What GetLastError gives after DestroyWindow is called from a thread that doesn't own the window.
constexpr DWORD kAccessDenied = 5;

class WindowMessagesTest : public qvtest::PrivateWorldTest {};

// The creation and destruction messages among what a window saw (sizing
// and showing messages come between them).
std::vector<UINT> Numbers(const std::vector<Seen>& seen) {
  std::vector<UINT> out;
  for (const auto& s : seen) {
    // Order and repeats are kept, so a message sent twice or out of turn fails the comparison.
    if (s.message == WM_NCCREATE || s.message == WM_CREATE || s.message == WM_DESTROY ||
        s.message == WM_NCDESTROY) {
      out.push_back(s.message);
    }
  }
  return out;
}

// Pumps the calling thread's queue until nothing is left to retrieve.
void PumpPending() {
  // PeekMessage returns at once on an empty queue, where GetMessage would block. Without PM_REMOVE
  // the loop would find the same message forever.
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessage(&msg);
}

TEST_F(WindowMessagesTest, LifecycleMessagesAndHandlesThatAreNeverReused) {
  MessageLog log;
  int param_seen = 0;
  log.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_CREATE) {
      auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
      // The width passed to creation, checked below to be 100, shows that lParam carries the
      // caller's arguments.
      param_seen = create->cx;
    }
    return std::nullopt;
  };
  HWND hwnd = qvtest::MakeRecordingWindow(&log);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(param_seen, 100);
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(Numbers(log.All()),
            (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(DestroyWindow(hwnd));
  // A dead handle makes a post fail with an error, while a send just returns 0.
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);

  // The set starts with the handle already destroyed, and each new window dies before the next is
  // made, which is when a freed handle would come round again.
  std::set<HWND> handles{hwnd};
  for (int i = 0; i < 200; ++i) {
    HWND next = qvtest::MakeRecordingWindow(nullptr);
    EXPECT_TRUE(handles.insert(next).second) << "handle reused";
    DestroyWindow(next);
  }
}

TEST_F(WindowMessagesTest, ChildrenDieWithTheirParent) {
  MessageLog log;
  HWND parent = qvtest::MakeRecordingWindow(&log);
  HWND child = qvtest::MakeRecordingWindow(&log, parent, WS_CHILD);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), parent);
  ASSERT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  // Both windows write to one log, so their order relative to each other shows: WM_DESTROY goes
  // from parent to child, WM_NCDESTROY from child to parent.
  std::vector<std::pair<HWND, UINT>> order;
  for (const auto& s : log.All()) {
    if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.push_back({s.hwnd, s.message});
  }
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{parent, WM_DESTROY},
                                                       {child, WM_DESTROY},
                                                       {child, WM_NCDESTROY},
                                                       {parent, WM_NCDESTROY}}));
}

TEST_F(WindowMessagesTest, TheProcedureCanRefuseCreation) {
  // Refusing at WM_NCCREATE takes FALSE and skips WM_CREATE and WM_DESTROY. Refusing at WM_CREATE
  // takes -1, and the window goes through the full destruction.
  struct Case {
    UINT refused_at;
    LRESULT answer;
    std::vector<UINT> expected;
  };
  for (const Case& c : {Case{WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
                        Case{WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}}}) {
    MessageLog log;
    HWND made = nullptr;
    log.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // Creation returns null, so the handle can be learned only from inside the procedure.
      made = hwnd;
      if (message == c.refused_at) return c.answer;
      return std::nullopt;
    };
    EXPECT_EQ(qvtest::MakeRecordingWindow(&log), nullptr);
    EXPECT_EQ(Numbers(log.All()), c.expected);
    EXPECT_FALSE(IsWindow(made));
  }
}

// The answers 1 and 2 differ from the subclass's 100, so a result tells which procedure gave it.
LRESULT OriginalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return 1;
  if (message == WM_USER + 1) return 2;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The procedure SubclassProc forwards to. It must be set before the subclassed window receives a
// message that is forwarded.
WNDPROC g_original = nullptr;

// Answers WM_USER itself and passes on the rest: WM_USER gives 100, while WM_USER + 1 still gives
// the original's 2.
LRESULT SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return 100;
  return CallWindowProc(g_original, hwnd, message, wParam, lParam);
}

TEST_F(WindowMessagesTest, SubclassingInterceptsAndForwards) {
  WNDCLASSEX wc;
  wc.lpfnWndProc = &OriginalProc;
  wc.lpszClassName = "QvSubclassed";
  ASSERT_NE(RegisterClassEx(&wc), 0);
  // Unregisters on every way out, a failed assertion included, so the name is free again. On the
  // normal path the window is destroyed first, since a class with windows can't be unregistered.
  struct Unregister {
    ~Unregister() { UnregisterClass("QvSubclassed", nullptr); }
  } unregister;
  HWND hwnd =
      CreateWindowEx(0, "qvsubclassed", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr) << "class names compare without case";
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 1);
  // SetWindowLongPtr returns the value it replaces, which here is the procedure to forward to.
  g_original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
  EXPECT_EQ(g_original, &OriginalProc);
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 100);
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 1, 0, 0), 2);
  // Posted messages reach the subclass too.
  PostMessage(hwnd, WM_USER, 0, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE));
  // DispatchMessage returns what the procedure returned.
  EXPECT_EQ(DispatchMessage(&msg), 100);
  DestroyWindow(hwnd);
}

TEST_F(WindowMessagesTest, ClassRegistrationErrors) {
  WNDCLASSEX wc;
  wc.lpfnWndProc = &OriginalProc;
  wc.lpszClassName = "QvOnce";
  ASSERT_NE(RegisterClassEx(&wc), 0);
  // Differs only in case from the registered name and so counts as the same class.
  wc.lpszClassName = "QVONCE";
  EXPECT_EQ(RegisterClassEx(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

  // A living window keeps its class registered; the same call succeeds once the window is gone.
  HWND hwnd = CreateWindowEx(0, "QvOnce", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_FALSE(UnregisterClass("QvOnce", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClass("QvOnce", nullptr));
}

TEST_F(WindowMessagesTest, WindowDataAndText) {
  HWND hwnd = qvtest::MakeRecordingWindow(nullptr);
  // The index is a byte offset, so the second slot begins at sizeof(LONG_PTR). Each call returns
  // the previous value, 0 in a new window.
  EXPECT_EQ(SetWindowLongPtr(hwnd, 0, 7), 0);
  EXPECT_EQ(SetWindowLongPtr(hwnd, sizeof(LONG_PTR), 8), 0);
  EXPECT_EQ(GetWindowLongPtr(hwnd, 0), 7);
  EXPECT_EQ(GetWindowLongPtr(hwnd, sizeof(LONG_PTR)), 8);
  // Past the class's extra bytes, and negative indexes that name nothing.
  for (int index : {static_cast<int>(2 * sizeof(LONG_PTR)), 13, -100}) {
    // Zero is also a valid stored value, so only the error tells a failure, and it is cleared
    // first to rule out an older one. With an 8-byte LONG_PTR, index 16 starts past both slots and
    // 13 would run to byte 21.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtr(hwnd, index), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX) << index;
  }
  ASSERT_TRUE(SetWindowText(hwnd, "Quorvale Player"));
  // The text has 15 characters. A buffer of 8 takes 7 and the terminator, and the returned length
  // leaves the terminator out.
  char text[8];
  EXPECT_EQ(GetWindowText(hwnd, text, sizeof text), 7);
  EXPECT_STREQ(text, "Quorval");
  EXPECT_EQ(GetWindowTextLength(hwnd), 15);
  DestroyWindow(hwnd);
}

TEST_F(WindowMessagesTest, PostedMessagesArriveInOrderAndQuitComesLast) {
  MessageLog log;
  HWND hwnd = qvtest::MakeRecordingWindow(&log);
  PostMessage(hwnd, WM_USER + 1, 1, 0);
  // The quit is held back until the posted messages are gone, so the two posted after this call
  // still arrive before it.
  PostQuitMessage(3);
  PostMessage(hwnd, WM_USER + 2, 2, 0);
  PostMessage(nullptr, WM_USER + 3, 3, 0);  // a thread message
  std::vector<UINT> order;
  MSG msg;
  // Not a plain bool: GetMessage gives 0 for quit and -1 for an error. Both end the loop, so the
  // value is checked afterwards.
  BOOL result;
  while ((result = GetMessage(&msg, nullptr, 0, 0)) > 0) {
    order.push_back(msg.message);
    DispatchMessage(&msg);
  }
  EXPECT_EQ(result, FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  // The thread message has no window, so only two of the three reach the log.
  EXPECT_EQ(log.Count(WM_USER + 1) + log.Count(WM_USER + 2), 2u);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "quit is retrieved once";
  DestroyWindow(hwnd);
}

TEST_F(WindowMessagesTest, FiltersSelectByWindowAndRange) {
  // The queue will hold, in order, WM_USER + 1 for a, WM_USER + 2 for b, WM_APP for a and WM_USER
  // + 9 for the thread. Each filter below has to pass over older messages that don't match.
  HWND a = qvtest::MakeRecordingWindow(nullptr);
  HWND b = qvtest::MakeRecordingWindow(nullptr);
  PostMessage(a, WM_USER + 1, 0, 0);
  PostMessage(b, WM_USER + 2, 0, 0);
  PostMessage(a, WM_APP, 0, 0);
  PostMessage(nullptr, WM_USER + 9, 0, 0);
  MSG msg;
  // PM_NOREMOVE leaves the message queued, so the next call finds it again and the third finds
  // nothing.
  ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2u);
  ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  // The filter -1 matches only messages without a window, so WM_USER + 1 is passed over although
  // it is older.
  ASSERT_TRUE(PeekMessage(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 9u);
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  DestroyWindow(b);
  // Fails at once instead of blocking. Because -1 is true as a condition, the message loops here
  // compare with > 0.
  EXPECT_EQ(GetMessage(&msg, b, 0, 0), -1) << "filter by a dead window";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  DestroyWindow(a);
}

TEST_F(WindowMessagesTest, PostFromAnotherThreadWakesABlockedGetMessage) {
  MessageLog log;
  HWND hwnd = qvtest::MakeRecordingWindow(&log);
  std::thread poster([hwnd] {
    for (WPARAM i = 0; i < 100; ++i)
      PostMessage(hwnd, WM_USER, i, 0);
    // Posted after the hundred messages, so the loop below ends only when they have been
    // dispatched.
    PostThreadMessage(GetWindowThreadProcessId(hwnd, nullptr), WM_QUIT, 0, 0);
  });
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0)
    DispatchMessage(&msg);
  poster.join();
  auto got = log.Only(WM_USER);
  ASSERT_EQ(got.size(), 100u);
  // The indexes 0 to 99 show that nothing was lost or reordered, and the thread id that the posts
  // ran here and not on the poster.
  for (WPARAM i = 0; i < 100; ++i) {
    EXPECT_EQ(got[i].wParam, i);
    EXPECT_EQ(got[i].thread, GetCurrentThreadId());
  }
  DestroyWindow(hwnd);
}

TEST_F(WindowMessagesTest, SendMessageRunsOnTheOwningThread) {
  MessageLog log;
  // Set before the owner thread starts, since it is that thread which calls it. Doubling 21 to 42
  // shows that the argument crossed over and the answer came back.
  log.handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) return static_cast<LRESULT>(wParam * 2);
    return std::nullopt;
  };
  WindowThread owner(&log);
  EXPECT_EQ(SendMessage(owner.window(), WM_USER, 21, 0), 42);
  auto got = log.Only(WM_USER);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].thread, owner.thread_id());
  EXPECT_NE(got[0].thread, GetCurrentThreadId());
}

TEST_F(WindowMessagesTest, ThreadsSendingToEachOtherDoNotDeadlock) {
  // This thread's window answers 1; the other thread's window, asked for
  // WM_USER, first sends back to this thread, which is still blocked in its
  // own SendMessage.
  MessageLog here_log;
  here_log.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER + 1) return 1;
    return std::nullopt;
  };
  // Made before the other handler, which captures the handle by value.
  HWND here = qvtest::MakeRecordingWindow(&here_log);
  MessageLog there_log;
  there_log.handler = [here](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // The inner send returns 1, so the outer one returns 1 + 10 = 11. It can finish only if a
    // thread blocked in SendMessage still serves sends to its own windows.
    if (message == WM_USER) return SendMessage(here, WM_USER + 1, 0, 0) + 10;
    return std::nullopt;
  };
  WindowThread there(&there_log);
  EXPECT_EQ(SendMessage(there.window(), WM_USER, 0, 0), 11);
  auto answered = here_log.Only(WM_USER + 1);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].thread, GetCurrentThreadId());

  // Both at once, from two threads that pump nothing while they send. When
  // done, each tells the other and serves it until told the same.
  MessageLog a_log, b_log;
  for (auto* l : {&a_log, &b_log}) {
    l->handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == WM_USER + 1) return 1;
      return std::nullopt;
    };
  }
  constexpr UINT kFinished = WM_USER + 5;
  auto side = [](MessageLog* log, std::promise<HWND>* mine_out, std::future<HWND>* theirs) {
    HWND mine = qvtest::MakeRecordingWindow(log);
    // Each side publishes its window before it waits for the other's; the other way round both
    // would wait forever.
    mine_out->set_value(mine);
    HWND target = theirs->get();
    for (int i = 0; i < 200; ++i)
      EXPECT_EQ(SendMessage(target, WM_USER + 1, 0, 0), 1);
    // Follows the last send, so a side that receives it will get no more sends and may destroy its
    // window. Until then its GetMessage serves the sends still coming from a slower partner.
    PostMessage(target, kFinished, 0, 0);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0 && msg.message != kFinished) {
      DispatchMessage(&msg);
    }
    DestroyWindow(mine);
  };
  std::promise<HWND> a_window, b_window;
  // Each thread gets its own promise and the other's future.
  auto a_future = a_window.get_future();
  auto b_future = b_window.get_future();
  std::thread a(side, &a_log, &a_window, &b_future);
  std::thread b(side, &b_log, &b_window, &a_future);
  a.join();
  b.join();
  EXPECT_EQ(a_log.Count(WM_USER + 1), 200u);
  EXPECT_EQ(b_log.Count(WM_USER + 1), 200u);
  DestroyWindow(here);
}

TEST_F(WindowMessagesTest, SendToAWindowWhoseThreadEndsReturnsZero) {
  // The owner makes its window and then never pumps: it waits for an event
  // and ends, leaving the sent message unserved.
  HANDLE finish = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::promise<HWND> made;
  auto future = made.get_future();
  std::thread owner([&] {
    made.set_value(qvtest::MakeRecordingWindow(nullptr));
    WaitForSingleObject(finish, INFINITE);
  });
  HWND hwnd = future.get();
  std::atomic<bool> sending{false};
  // Starts at -1, so a 0 can only have come from SendMessage.
  std::atomic<LRESULT> result{-1};
  std::thread sender([&] {
    sending = true;
    result = SendMessage(hwnd, WM_USER, 0, 0);
  });
  // The flag is raised just before the send, so the owner may end before or after the message is
  // queued. The result must be 0 both ways.
  ASSERT_TRUE(qvtest::WaitFor([&] { return sending.load(); }));
  SetEvent(finish);
  owner.join();
  sender.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(hwnd)) << "a thread's windows end with it";
  CloseHandle(finish);
}

TEST_F(WindowMessagesTest, WindowTimersComeFromTheQueueUntilKilled) {
  MessageLog log;
  HWND hwnd = qvtest::MakeRecordingWindow(&log);
  // A timer with a window keeps the id it was given.
  EXPECT_EQ(SetTimer(hwnd, 7, 10, nullptr), 7u);
  // Nothing was posted, so GetMessage blocks until the timer falls due and then supplies WM_TIMER
  // itself.
  MSG msg;
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, hwnd);
  EXPECT_EQ(msg.wParam, 7u);
  DispatchMessage(&msg);
  EXPECT_EQ(log.Count(WM_TIMER), 1u);

  // Posted messages go before a due timer, and a timer waits its turn.
  PostMessage(hwnd, WM_USER, 0, 0);
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_USER);

  ASSERT_TRUE(KillTimer(hwnd, 7));
  // The second call fails because the id no longer names a timer.
  EXPECT_FALSE(KillTimer(hwnd, 7));
  // A later timer is the clock: the killed one must not come before it.
  SetTimer(hwnd, 8, 60, nullptr);
  // If timer 7 were still running, its 10 ms would be up well before the 60 ms of timer 8 and it
  // would come first.
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 8u);
  DestroyWindow(hwnd);
  EXPECT_FALSE(KillTimer(hwnd, 8)) << "timers die with their window";
}

std::atomic<int> g_timer_proc_calls{0};
// Counts calls, so a test can tell whether dispatching a WM_TIMER ran the procedure.
void CountingTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  ++g_timer_proc_calls;
}

TEST_F(WindowMessagesTest, ThreadTimerCallsItsProcAndForgedTimersCallNothing) {
  g_timer_proc_calls = 0;
  // Without a window the asked id 0 isn't used: the call picks one, which WM_TIMER carries and
  // KillTimer needs.
  UINT_PTR id = SetTimer(nullptr, 0, 10, &CountingTimerProc);
  ASSERT_NE(id, 0u);
  MSG msg;
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.wParam, id);
  // The procedure runs from the dispatch, not when the timer falls due.
  DispatchMessage(&msg);
  EXPECT_EQ(g_timer_proc_calls, 1);
  KillTimer(nullptr, id);

  // A posted WM_TIMER whose lParam names code is not trusted.
  HWND hwnd = qvtest::MakeRecordingWindow(nullptr);
  PostMessage(hwnd, WM_TIMER, 99, reinterpret_cast<LPARAM>(&CountingTimerProc));
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessage(&msg);
  EXPECT_EQ(g_timer_proc_calls, 1);
  DestroyWindow(hwnd);
}

TEST_F(WindowMessagesTest, TimerSetFromAnotherThreadWakesTheOwner) {
  MessageLog log;
  WindowThread owner(&log);
  // The owner sleeps with no timer due; setting one must wake it to
  // recompute its wait.
  SetTimer(owner.window(), 1, 10, nullptr);
  // Two ticks are asked for, so a timer that fired once and was not armed again would fail.
  ASSERT_TRUE(qvtest::WaitFor([&] { return log.Count(WM_TIMER) >= 2; }));
  KillTimer(owner.window(), 1);
}

TEST_F(WindowMessagesTest, MsgWaitForMultipleObjectsWakesForEventsAndInput) {
  // An auto-reset event: the wait it ends also clears it, so the later waits can't be ended by the
  // same signal.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);

  std::thread setter([event] { SetEvent(event); });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  setter.join();

  DWORD me = GetCurrentThreadId();
  std::thread poster([me] { PostThreadMessage(me, WM_USER, 0, 0); });
  // With one handle, index 0 is the event and index 1, just past the handles, means input.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  MSG msg;
  // Takes the posted message out, so that only the timer can end the next input wait.
  EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

  // A window timer falling due is input as well.
  HWND hwnd = qvtest::MakeRecordingWindow(nullptr);
  SetTimer(hwnd, 1, 10, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  DestroyWindow(hwnd);
  CloseHandle(event);
}

TEST_F(WindowMessagesTest, MsgWaitForSentMessagesOnlyLeavesPostedOnesQueued) {
  MessageLog log;
  HWND hwnd = qvtest::MakeRecordingWindow(&log);
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  PostMessage(hwnd, WM_USER + 1, 0, 0);
  PostQuitMessage(3);
  // Neither the posted message nor the quit ends a wait for sent messages.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 20, QS_SENDMESSAGE), WAIT_TIMEOUT);

  std::thread sender([hwnd] { SendMessage(hwnd, WM_USER + 2, 0, 0); });
  DWORD result;
  // A wake may come before the message has been handled, so the wait is repeated until the log
  // shows it. Nothing else in the loop serves messages, so the procedure runs inside the wait. A
  // send that never arrives ends the loop by timeout after 5 seconds.
  do {
    result = MsgWaitForMultipleObjects(1, &event, FALSE, 5000, QS_SENDMESSAGE);
  } while (result == WAIT_OBJECT_0 + 1 && log.Count(WM_USER + 2) == 0);
  EXPECT_EQ(result, WAIT_OBJECT_0 + 1);
  sender.join();
  EXPECT_EQ(log.Count(WM_USER + 2), 1u);
  EXPECT_EQ(log.Count(WM_USER + 1), 0u);

  std::thread setter([event] { SetEvent(event); });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 5000, QS_SENDMESSAGE), WAIT_OBJECT_0);
  setter.join();
  MSG msg;
  // The waits took nothing from the queue: the posted message is still there, then the quit with
  // its code 3.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  DestroyWindow(hwnd);
  CloseHandle(event);
}

// Added up over the whole test: 2 after the first window dies, 3 after the late dispatch and 4
// after the owner thread ends.
std::atomic<int> g_drops{0};
void CountDrop(UINT, WPARAM, LPARAM) {
  ++g_drops;
}

TEST_F(WindowMessagesTest, MessagesThatCannotBeDeliveredRunTheirDropFunction) {
  g_drops = 0;
  // Queued for a window that is then destroyed.
  HWND hwnd = qvtest::MakeRecordingWindow(nullptr);
  ASSERT_TRUE(platform::PostMessageWithDrop(hwnd, WM_USER, 1, 0, &CountDrop));
  ASSERT_TRUE(platform::PostMessageWithDrop(hwnd, WM_USER, 2, 0, &CountDrop));
  PostMessage(hwnd, WM_USER, 3, 0);
  DestroyWindow(hwnd);
  // Three messages were queued, but the third was posted without a drop function.
  EXPECT_EQ(g_drops, 2);
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) << "nothing left for a dead window";

  // Refused at once: the caller keeps the cargo, nothing is dropped.
  EXPECT_FALSE(platform::PostMessageWithDrop(hwnd, WM_USER, 4, 0, &CountDrop));
  EXPECT_EQ(g_drops, 2);

  // Retrieved while alive, destroyed before it was dispatched.
  HWND other = qvtest::MakeRecordingWindow(nullptr);
  platform::PostMessageWithDrop(other, WM_USER, 5, 0, &CountDrop);
  // The message has left the queue, so destroying the window doesn't reach it. DispatchMessage
  // finds the window gone and runs the drop function instead.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(other);
  DispatchMessage(&msg);
  EXPECT_EQ(g_drops, 3);

  // Delivered normally: the receiver owns it, nothing is dropped.
  MessageLog log;
  HWND live = qvtest::MakeRecordingWindow(&log);
  platform::PostMessageWithDrop(live, WM_USER, 6, 0, &CountDrop);
  PumpPending();
  EXPECT_EQ(log.Count(WM_USER), 1u);
  DestroyWindow(live);
  EXPECT_EQ(g_drops, 3);

  // Still queued when the owning thread ends.
  MessageLog ended_log;
  WindowThread owner(&ended_log);
  HANDLE block = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ended_log.handler = [block](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Holds the owner inside its first message until everything below is queued; otherwise it
    // could quit before message 8 was posted.
    if (message == WM_USER + 1) WaitForSingleObject(block, INFINITE);
    return std::nullopt;
  };
  PostMessage(owner.window(), WM_USER + 1, 0, 0);  // keeps the owner busy
  platform::PostMessageWithDrop(owner.window(), WM_USER, 7, 0, &CountDrop);
  // Unlike PostQuitMessage, a posted WM_QUIT keeps its place in the queue, so message 8 stays
  // behind it.
  PostThreadMessage(owner.thread_id(), WM_QUIT, 0, 0);
  platform::PostMessageWithDrop(owner.window(), WM_USER, 8, 0, &CountDrop);
  SetEvent(block);
  // Must come before the checks, since the last drop happens as the thread ends.
  owner.Stop();
  // 7 is delivered before the quit; 8 is still queued when the thread ends.
  EXPECT_EQ(ended_log.Count(WM_USER), 1u);
  EXPECT_EQ(g_drops, 4);
  CloseHandle(block);
}

TEST_F(WindowMessagesTest, AFullQueueRefusesPosts) {
  HWND hwnd = qvtest::MakeRecordingWindow(nullptr);
  int accepted = 0;
  // Only accepted posts are counted, so the 10001st is the one refused. The bound of 20000 ends
  // the loop should no post ever fail.
  while (PostMessage(hwnd, WM_USER, 0, 0) && accepted < 20000)
    ++accepted;
  EXPECT_EQ(accepted, 10000);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  PumpPending();
  // Emptying the queue makes room again.
  EXPECT_TRUE(PostMessage(hwnd, WM_USER, 0, 0));
  DestroyWindow(hwnd);
}

TEST_F(WindowMessagesTest, OnlyTheOwningThreadDestroysOrDispatches) {
  MessageLog log;
  WindowThread owner(&log);
  EXPECT_FALSE(DestroyWindow(owner.window()));
  EXPECT_EQ(GetLastError(), kAccessDenied);
  EXPECT_TRUE(IsWindow(owner.window()));
  // Built by hand, as another thread's message can't be retrieved here. The dispatch returns 0 and
  // the procedure runs on neither thread.
  MSG msg{};
  msg.hwnd = owner.window();
  msg.message = WM_USER;
  EXPECT_EQ(DispatchMessage(&msg), 0);
  EXPECT_EQ(log.Count(WM_USER), 0u);
}

TEST_F(WindowMessagesTest, PostThreadMessageNeedsAThreadWithAQueue) {
  MessageLog log;
  WindowThread owner(&log);
  EXPECT_TRUE(PostThreadMessage(owner.thread_id(), WM_USER, 0, 0));
  EXPECT_FALSE(PostThreadMessage(0x7FFFFFF0, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  // Saved while the thread is running, to be used after Stop, when its queue has gone with it.
  DWORD ended = owner.thread_id();
  owner.Stop();
  EXPECT_FALSE(PostThreadMessage(ended, WM_USER, 0, 0));
}

}  // namespace
