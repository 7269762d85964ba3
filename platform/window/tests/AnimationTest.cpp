// AnimateWindow: the fade's opacity steps on the core clock, the sent
// messages served meanwhile, the window drawn complete before it appears,
// and the flags Win32 refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/Window.h"
#include "testsupport/ClockDriver.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kPosted = WM_USER + 2;

class AnimationTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    log.handler = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
      if (message != WM_ERASEBKGND) return std::nullopt;
      RECT client;
      GetClientRect(hwnd, &client);
      HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
      FillRect(reinterpret_cast<HDC>(wParam), &client, red);
      DeleteObject(red);
      return 1;
    };
    hwnd = qvtest::MakeWindow(&log, {10, 10, 60, 60}, WS_POPUP, WS_EX_TOOLWINDOW);
    platform::TakeFadeSteps();
  }

  BOOL Animate(DWORD time, DWORD flags) {
    qvtest::ClockDriver driver(hwnd, kPing);
    BOOL result = AnimateWindow(hwnd, time, flags);
    driver.Finish();
    return result;
  }

  MessageLog log;
  HWND hwnd = nullptr;
};

TEST_F(AnimationTest, FadeInShowsTheWindowCompleteInTenStepsServingOnlySentMessages) {
  PostMessage(hwnd, kPosted, 0, 0);
  DWORD start = GetTickCount();
  ASSERT_TRUE(Animate(200, AW_BLEND));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_NE(GetActiveWindow(), hwnd);

  auto steps = platform::TakeFadeSteps();
  ASSERT_EQ(steps.size(), 11u);
  EXPECT_EQ(steps[0].alpha, 0);  // before it appears
  for (int i = 1; i <= 10; ++i) {
    EXPECT_EQ(steps[i].alpha, 255 * i / 10) << i;
    // Never before its share of the time (the driver may run ahead).
    EXPECT_GE(steps[i].time, start + 20u * i) << i;
    EXPECT_GE(steps[i].time, steps[i - 1].time) << i;
  }
  EXPECT_GE(log.Count(kPing), 10u);
  EXPECT_EQ(log.Count(kPosted), 0u);
  // Printed into its store before the first step, before any WM_PAINT.
  EXPECT_EQ(log.Count(WM_PRINT), 1u);
  EXPECT_EQ(log.Count(WM_PAINT), 0u);
  platform::Image image = platform::Snapshot(hwnd);
  ASSERT_TRUE(image.IsValid());
  auto c = image.GetPixelColor(25, 25);
  EXPECT_EQ(c.red, 255);
  EXPECT_EQ(c.alpha, 255);
  qvtest::Pump();
  EXPECT_EQ(log.Count(kPosted), 1u);
}

TEST_F(AnimationTest, FadeOutHidesAtTheEndAndKeepsTheLayeredAlpha) {
  SetWindowLongPtr(hwnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  SetLayeredWindowAttributes(hwnd, 0, 200, LWA_ALPHA);
  ShowWindow(hwnd, SW_SHOWNA);
  qvtest::Pump();
  ASSERT_TRUE(Animate(100, AW_BLEND | AW_HIDE));
  EXPECT_FALSE(IsWindowVisible(hwnd));
  auto steps = platform::TakeFadeSteps();
  ASSERT_EQ(steps.size(), 10u);
  EXPECT_EQ(steps[0].alpha, 200 * 9 / 10);
  EXPECT_EQ(steps[9].alpha, 0);

  ShowWindow(hwnd, SW_SHOWNA);
  qvtest::Pump();
  EXPECT_EQ(platform::Snapshot(hwnd).GetPixelColor(25, 25).alpha, 200);
}

// Every send that arrives while the fade waits for its next step is served,
// whenever it comes: a wake-up lost between the fade's look for sent
// messages and its sleep would leave sender and fade waiting on each other.
// A watchdog wakes every queue when the sends stall, so that such a loss
// fails the test instead of hanging it.
TEST_F(AnimationTest, SendsArrivingAtAnyMomentOfAFadeAreServed) {
  constexpr int kSends = 10000;
  std::atomic<int> sends{0};
  std::atomic<bool> fade_done{false};
  std::atomic<bool> sender_done{false};
  std::atomic<bool> stalled{false};
  // The clock stands through the first sends, so that the fade waits
  // through all of them; then each send moves it on, to the fade's end.
  std::thread sender([&] {
    while (!fade_done.load()) {
      SendMessage(hwnd, kPing, 0, 0);
      if (sends.fetch_add(1) >= kSends) platform::AdvanceClock(20);
    }
    sender_done.store(true);
  });
  std::thread watchdog([&] {
    int last = sends.load();
    auto progress = std::chrono::steady_clock::now();
    while (!sender_done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const int now = sends.load();
      if (now != last) {
        last = now;
        progress = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - progress > std::chrono::seconds(1)) {
        stalled.store(true);
        platform::AdvanceClock(0);
        progress = std::chrono::steady_clock::now();
      }
    }
  });
  EXPECT_TRUE(AnimateWindow(hwnd, 100, AW_BLEND));
  fade_done.store(true);
  MSG msg;
  while (!sender_done.load())
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // serves the last send
  sender.join();
  watchdog.join();
  EXPECT_FALSE(stalled.load()) << "a send waited for a wake-up that never came";
  EXPECT_GE(log.Count(kPing), static_cast<size_t>(kSends));
}

TEST_F(AnimationTest, ActivateAndTheOtherAnimationsShowAndHidePlainly) {
  ASSERT_TRUE(Animate(200, AW_BLEND | AW_ACTIVATE));
  EXPECT_EQ(GetActiveWindow(), hwnd);
  platform::TakeFadeSteps();
  for (DWORD flags : {AW_SLIDE | AW_HOR_POSITIVE, AW_CENTER, AW_VER_NEGATIVE}) {
    EXPECT_TRUE(AnimateWindow(hwnd, 200, flags | AW_HIDE)) << flags;
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_TRUE(AnimateWindow(hwnd, 200, flags)) << flags;
    EXPECT_TRUE(IsWindowVisible(hwnd));
  }
  EXPECT_TRUE(platform::TakeFadeSteps().empty());
}

TEST_F(AnimationTest, RefusedCallsChangeNothing) {
  HWND child = qvtest::MakeWindow(&log, {0, 0, 10, 10}, WS_CHILD, 0, hwnd);
  struct Case {
    HWND target;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {hwnd, AW_HIDE | AW_BLEND, 0},                        // already hidden
      {child, AW_BLEND, ERROR_INVALID_PARAMETER},           // a child cannot fade
      {hwnd, AW_SLIDE, ERROR_INVALID_PARAMETER},            // no direction
      {hwnd, 0, ERROR_INVALID_PARAMETER},                   // a roll without direction
      {nullptr, AW_BLEND, ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(AnimateWindow(c.target, 200, c.flags)) << c.flags;
    EXPECT_EQ(GetLastError(), c.error) << c.flags;
    EXPECT_FALSE(IsWindowVisible(hwnd));
  }
  ShowWindow(hwnd, SW_SHOWNA);
  EXPECT_FALSE(AnimateWindow(hwnd, 200, AW_BLEND));  // already visible
  EXPECT_TRUE(platform::TakeFadeSteps().empty());

  // Another thread's window.
  qvtest::WindowThread other(&log);
  SetLastError(0);
  EXPECT_FALSE(AnimateWindow(other.window(), 200, AW_BLEND));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
