// A pumped call runs its work on another thread while the caller's windows
// go on: what the work sends or posts to them is served, they paint, a
// handler may pump a call of its own, and what the work throws or returns
// comes back to the caller.
#include "platform/window/PumpedCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT kSent = WM_USER + 1;
constexpr UINT kPosted = WM_USER + 2;
constexpr UINT kNested = WM_USER + 3;

class PumpedCallTest : public qvtest::PrivateWorldTest {
 protected:
  void TearDown() override {
    // The handlers point into the finished test's locals.
    log.handler = nullptr;
    if (hwnd_) DestroyWindow(hwnd_);
  }
  HWND MakeWindow() {
    hwnd_ = qvtest::MakeWindow(&log, RECT{0, 0, 120, 80}, WS_POPUP | WS_VISIBLE);
    return hwnd_;
  }
  // Outlives the window, which records into it until it is destroyed.
  qvtest::MessageLog log;
  HWND hwnd_ = nullptr;
};

TEST_F(PumpedCallTest, WhatTheWorkSendsOrPostsIsServedAndTheWindowPaintsMeanwhile) {
  std::atomic<int> posted{0}, paints{0};
  const DWORD ui = GetCurrentThreadId();
  std::atomic<DWORD> served_on{0};
  log.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == kSent) {
      served_on = GetCurrentThreadId();
      return 42;
    }
    if (message == kPosted) {
      ++posted;
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    if (message == WM_PAINT) {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      ++paints;
      return 0;
    }
    return std::nullopt;
  };
  HWND hwnd = MakeWindow();
  ASSERT_NE(hwnd, nullptr);
  qvtest::Pump();
  const int paints_before = paints;

  LRESULT answer = 0;
  bool saw_post_and_paint = false;
  platform::PumpedCall([&] {
    EXPECT_NE(GetCurrentThreadId(), ui);
    answer = SendMessage(hwnd, kSent, 0, 0);
    PostMessage(hwnd, kPosted, 0, 0);
    saw_post_and_paint =
        qvtest::WaitFor([&] { return posted == 1 && paints > paints_before; }, 10s);
  });
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(served_on, ui);
  EXPECT_TRUE(saw_post_and_paint);
}

TEST_F(PumpedCallTest, AHandlerServedDuringACallMayPumpACallOfItsOwn) {
  std::vector<std::string> order;
  std::mutex order_mu;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(order_mu);
    order.push_back(what);
  };
  log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != kNested) return std::nullopt;
    note("inner start");
    const int inner = platform::PumpedCallResult([&] {
      std::this_thread::sleep_for(20ms);
      return 7;
    });
    note("inner end");
    return inner;
  };
  HWND hwnd = MakeWindow();
  ASSERT_NE(hwnd, nullptr);

  const LRESULT outer = platform::PumpedCallResult([&] {
    note("outer start");
    const LRESULT inner = SendMessage(hwnd, kNested, 0, 0);
    note("outer end");
    return inner * 6;
  });
  EXPECT_EQ(outer, 42);
  EXPECT_EQ(order,
            (std::vector<std::string>{"outer start", "inner start", "inner end", "outer end"}));
}

TEST_F(PumpedCallTest, WhatTheWorkThrowsOrReturnsComesBackToTheCaller) {
  try {
    platform::PumpedCall([] { throw std::runtime_error("the service is unreachable"); });
    ADD_FAILURE() << "nothing was thrown";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the service is unreachable");
  }
  EXPECT_THROW(platform::PumpedCallResult([]() -> std::string { throw 5; }), int);
  EXPECT_EQ(platform::PumpedCallResult([] { return std::string("connected"); }), "connected");
}

TEST_F(PumpedCallTest, AQuitDuringTheCallWaitsForTheWorkAndIsPostedAgain) {
  std::atomic<int> posted_after_quit{0};
  log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == kPosted) {
      ++posted_after_quit;
      return 0;
    }
    if (message == kSent) return 9;
    return std::nullopt;
  };
  HWND hwnd = MakeWindow();
  ASSERT_NE(hwnd, nullptr);
  const DWORD ui = GetCurrentThreadId();
  LRESULT sent_after_quit = 0;
  std::atomic<bool> finished{false};
  platform::PumpedCall([&] {
    PostThreadMessage(ui, WM_QUIT, 3, 0);
    PostMessage(hwnd, kPosted, 0, 0);
    // Posted after the quit, so never taken during the call; a send still is.
    sent_after_quit = SendMessage(hwnd, kSent, 0, 0);
    finished = true;
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(sent_after_quit, 9);
  EXPECT_EQ(posted_after_quit, 0);
  // The quit comes back as PostQuitMessage's, behind what is still posted
  // (and ahead of a paint the window may still owe, as a quit flag is).
  MSG msg;
  std::vector<UINT> rest;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    rest.push_back(msg.message);
    if (msg.message == WM_QUIT) {
      EXPECT_EQ(msg.wParam, 3u);
      break;
    }
    DispatchMessage(&msg);
  }
  EXPECT_EQ(rest, (std::vector<UINT>{kPosted, WM_QUIT}));
}

}  // namespace
