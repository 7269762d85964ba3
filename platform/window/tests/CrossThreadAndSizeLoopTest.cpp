// Activation of another thread's window (by SetForegroundWindow and by a
// click), and the size loop: WM_SIZING may change the rect,
// WM_GETMINMAXINFO limits it, Escape puts it back.
#include <gtest/gtest.h>

#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::testinput::Key;
using platform::testinput::MoveTo;
using platform::testinput::Press;
using platform::testinput::Release;
using qvtest::MessageLog;

class CrossThreadAndSizeLoopTest : public qvtest::WindowTest {
 protected:
  // WM_ACTIVATE states a window received, in order.
  static std::vector<WORD> Activations(MessageLog& log, HWND hwnd) {
    std::vector<WORD> states;
    for (const auto& seen : log.Only(WM_ACTIVATE))
      if (seen.hwnd == hwnd) states.push_back(LOWORD(seen.wParam));
    return states;
  }

  MessageLog log;
  MessageLog other_log;
};

TEST_F(CrossThreadAndSizeLoopTest, AnotherThreadsWindowIsActivatedAndGivesWayToAClick) {
  HWND mine = qvtest::MakeWindow(&log, {0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  qvtest::Pump();
  ASSERT_EQ(GetForegroundWindow(), mine);
  qvtest::WindowThread other(&other_log);
  HWND theirs = other.window();
  SetWindowPos(theirs, nullptr, 200, 0, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  ASSERT_EQ(GetForegroundWindow(), mine);

  EXPECT_TRUE(SetForegroundWindow(theirs));
  EXPECT_EQ(GetForegroundWindow(), theirs);
  EXPECT_EQ(Activations(other_log, theirs), std::vector<WORD>{WA_ACTIVE});
  qvtest::Pump();
  EXPECT_EQ(Activations(log, mine), (std::vector<WORD>{WA_ACTIVE, WA_INACTIVE}));

  platform::testinput::Click(POINT{50, 50});
  qvtest::Pump();
  EXPECT_EQ(GetForegroundWindow(), mine);
  EXPECT_EQ(GetActiveWindow(), mine);
  EXPECT_EQ(Activations(log, mine).back(), WA_CLICKACTIVE);
  SendMessage(theirs, WM_NULL, 0, 0);  // their thread has served what it was sent
  EXPECT_EQ(Activations(other_log, theirs).back(), WA_INACTIVE);
}

TEST_F(CrossThreadAndSizeLoopTest, TheSizeLoopHonoursSizingAndTheTrackLimits) {
  log.handler = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_GETMINMAXINFO) {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = POINT{150, 120};
      info->ptMaxTrackSize = POINT{260, 200};
      return 0;
    }
    if (message == WM_SIZING) {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      rect->right = rect->left + (rect->right - rect->left) / 10 * 10;  // whole tens wide
      return TRUE;
    }
    return std::nullopt;
  };
  HWND hwnd = qvtest::MakeWindow(&log, {100, 100, 300, 250}, WS_POPUP | WS_THICKFRAME | WS_VISIBLE);
  qvtest::Pump();

  // Drags from the bottom-right corner by (dx, dy); every event is queued
  // first, since the loop runs inside the dispatch of the press.
  auto drag = [&](int dx, int dy, bool cancel) {
    RECT before;
    GetWindowRect(hwnd, &before);
    POINT corner{before.right - 1, before.bottom - 1};
    MoveTo(corner);
    Press();
    MoveTo(POINT{corner.x + dx, corner.y + dy});
    if (cancel) {
      Key(VK_ESCAPE, true);
      Key(VK_ESCAPE, false);
    }
    Release();
    platform::AdvanceClock(1000);  // the next press is no double click
    qvtest::Pump();
    RECT after;
    GetWindowRect(hwnd, &after);
    return SIZE{after.right - after.left, after.bottom - after.top};
  };
  struct Case {
    int dx, dy;
    bool cancel;
    SIZE expected;
  } cases[] = {
      {-27, 10, false, {170, 160}},  // 173 snapped to 170
      {500, 500, false, {260, 200}},  // the largest track size
      {-500, -500, false, {150, 120}},  // the smallest
      {40, 40, true, {150, 120}},     // Escape restores
  };
  for (const Case& c : cases) {
    SIZE size = drag(c.dx, c.dy, c.cancel);
    EXPECT_EQ(size.cx, c.expected.cx) << c.dx;
    EXPECT_EQ(size.cy, c.expected.cy) << c.dy;
  }
  auto sizing = log.Only(WM_SIZING);
  ASSERT_FALSE(sizing.empty());
  EXPECT_EQ(sizing[0].wParam, 8u);  // WMSZ_BOTTOMRIGHT
  EXPECT_EQ(log.Count(WM_ENTERSIZEMOVE), 4u);
  EXPECT_EQ(log.Count(WM_EXITSIZEMOVE), 4u);
}

}  // namespace
