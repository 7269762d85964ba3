// Wake-ups of a waiting thread: posts and sends from several threads at
// once, each waited for by its sender, against every wait of the message
// functions. A wake-up lost between the waiter's look and its sleep leaves
// the waiter asleep with work queued; a watchdog wakes every queue when the
// traffic stalls, so that such a loss fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "platform/window/TestClock.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

constexpr UINT kPosted = WM_USER + 40;
constexpr UINT kSent = WM_USER + 41;
constexpr int kSenders = 4;
constexpr int kPerSender = 1500;

// Per sender: how many of its messages the waiting thread has handled.
std::atomic<int> g_handled[kSenders];

void Handle(WPARAM sender) {
  g_handled[sender].fetch_add(1);
  g_handled[sender].notify_all();
}

LRESULT ReceiverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPosted || message == kSent) {
    Handle(wParam);
    return 1;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND MakeReceiver() {
  static const bool registered = [] {
    WNDCLASSEX wc;
    wc.lpfnWndProc = &ReceiverProc;
    wc.lpszClassName = "QvWakeUpReceiver";
    return RegisterClassEx(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowEx(0, "QvWakeUpReceiver", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                        nullptr, nullptr);
}

class WakeUpTest : public qvtest::WindowTest {};

// Messages for this thread with nothing else to do: a thread message is
// handled here, a window's through its procedure.
bool HandleWaiting() {
  bool any = false;
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    any = true;
    if (msg.message == kPosted && !msg.hwnd) {
      Handle(msg.wParam);
    } else {
      DispatchMessage(&msg);
    }
  }
  return any;
}

TEST_F(WakeUpTest, PostsAndSendsFromSeveralThreadsAlwaysWakeTheWaiter) {
  HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  // One wait of the message functions, then what it found is handled.
  const std::vector<std::pair<const char*, std::function<void()>>> waits = {
      {"GetMessage",
       [] {
         MSG msg;
         ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), TRUE);
         if (msg.message == kPosted && !msg.hwnd) {
           Handle(msg.wParam);
         } else {
           DispatchMessage(&msg);
         }
       }},
      {"MsgWaitForMultipleObjects",
       [&] {
         ASSERT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, INFINITE, QS_ALLINPUT),
                   WAIT_OBJECT_0 + 1);
         HandleWaiting();
       }},
      {"WaitMessage",
       [] {
         ASSERT_TRUE(WaitMessage());
         HandleWaiting();
       }},
  };
  HWND receiver = MakeReceiver();
  ASSERT_TRUE(receiver);
  const DWORD me = GetCurrentThreadId();
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    for (auto& handled : g_handled)
      handled.store(0);
    std::atomic<int> finished{0};
    std::atomic<bool> stalled{false};
    // Each sender waits until its last message was handled before the next,
    // so that most messages find the waiter asleep, and after a few at once
    // (up to three) so that wake-ups also meet a waiter that is looking.
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, s] {
        std::minstd_rand random(static_cast<unsigned>(s + 1));
        int sent = 0;
        while (sent < kPerSender) {
          const int burst = 1 + static_cast<int>(random() % 3);
          for (int i = 0; i < burst && sent < kPerSender; ++i, ++sent) {
            // Even senders post (to the thread or the window), odd ones send.
            if (s % 2 == 1) {
              EXPECT_EQ(SendMessage(receiver, kSent, static_cast<WPARAM>(s), 0), 1);
            } else if (sent % 2) {
              EXPECT_TRUE(PostThreadMessage(me, kPosted, static_cast<WPARAM>(s), 0));
            } else {
              EXPECT_TRUE(PostMessage(receiver, kPosted, static_cast<WPARAM>(s), 0));
            }
          }
          for (int seen = g_handled[s].load(); seen < sent; seen = g_handled[s].load())
            g_handled[s].wait(seen);
        }
        finished.fetch_add(1);
        PostThreadMessage(me, WM_NULL, 0, 0);  // lets the waiter see the end
      });
    }
    std::thread watchdog([&] {
      auto total = [] {
        int sum = 0;
        for (auto& handled : g_handled)
          sum += handled.load();
        return sum;
      };
      int last = total();
      auto progress = std::chrono::steady_clock::now();
      while (finished.load() < kSenders) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int now = total();
        if (now != last) {
          last = now;
          progress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - progress > std::chrono::seconds(2)) {
          stalled.store(true);
          platform::AdvanceClock(0);  // wakes every queue
          progress = std::chrono::steady_clock::now();
        }
      }
    });
    while (finished.load() < kSenders)
      wait();
    for (auto& sender : senders)
      sender.join();
    watchdog.join();
    HandleWaiting();
    EXPECT_FALSE(stalled.load()) << "a message waited for a wake-up that never came";
    for (int s = 0; s < kSenders; ++s)
      EXPECT_EQ(g_handled[s].load(), kPerSender) << "sender " << s;
  }
  DestroyWindow(receiver);
  CloseHandle(never);
}

}  // namespace
