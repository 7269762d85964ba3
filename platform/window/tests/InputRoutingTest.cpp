// Raw input turned into messages: click routing, mouse activation, double
// clicks and tracking on the test clock, keys and characters.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/window/Backend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::testinput::Button;
using qvtest::MessageLog;
namespace input = platform::testinput;

// Queues raw pointer and key events, pumps them, and checks which window got which message, in
// what order and with what parameters. Window layout, focus, capture and handler answers decide
// the route, while the test clock decides double clicks and hovering. Logs accumulate over a test,
// so checks look at the latest entry, count from a saved mark, or use a fresh log for each case.
class InputRoutingTest : public qvtest::WindowTest {
 protected:
  MessageLog log;
};

// Where a click at (50, 50) lands, in a frame at (0,0)-(200,200) holding
// one child at (20,20)-(120,120), while another top-level is active.
TEST_F(InputRoutingTest, ClickRoutingTable) {
  struct Case {
    const char* what;
    LRESULT child_hit;  // the child's WM_NCHITTEST answer, 0 = default
    bool child_disabled;
    bool capture_on_other;        // the other top-level holds the capture
    LRESULT mouse_activate;       // the frame's WM_MOUSEACTIVATE answer, 0 = default
    const char* expected_target;  // "child", "frame", "other"
    bool expect_activated;
  };
  const Case cases[] = {
      {"plain", 0, false, false, 0, "child", true},
      {"transparent child", HTTRANSPARENT, false, false, 0, "frame", true},
      {"disabled child", 0, true, false, 0, "frame", true},
      {"capture", 0, false, true, 0, "other", false},
      {"MA_ACTIVATE", 0, false, false, MA_ACTIVATE, "child", true},
      {"MA_ACTIVATEANDEAT", 0, false, false, MA_ACTIVATEANDEAT, nullptr, true},
      {"MA_NOACTIVATE", 0, false, false, MA_NOACTIVATE, "child", false},
      {"MA_NOACTIVATEANDEAT", 0, false, false, MA_NOACTIVATEANDEAT, nullptr, false},
  };
  for (const auto& c : cases) {
    // Fresh logs for each case keep the press counts at zero or one.
    MessageLog frame_log;
    MessageLog child_log;
    MessageLog other_log;
    HWND other = qvtest::MakeWindow(&other_log, RECT{300, 300, 400, 400}, WS_POPUP | WS_VISIBLE);
    HWND frame = qvtest::MakeWindow(&frame_log, RECT{0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
    qvtest::MakeWindow(&child_log, RECT{20, 20, 120, 120},
                       WS_CHILD | WS_VISIBLE | (c.child_disabled ? WS_DISABLED : 0), 0, frame);
    // Creating the frame made it active. Handing activation to the other window first is what lets
    // the click's effect on the frame show.
    SetActiveWindow(other);
    child_log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // A zero in the table selects the default, so a child answer of HTNOWHERE, which is 0,
      // cannot be expressed here.
      if (message == WM_NCHITTEST && c.child_hit) return c.child_hit;
      return std::nullopt;
    };
    frame_log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == WM_MOUSEACTIVATE && c.mouse_activate) return c.mouse_activate;
      return std::nullopt;
    };
    if (c.capture_on_other) SetCapture(other);
    input::Click(POINT{50, 50});
    qvtest::Pump();

    std::map<std::string, MessageLog*> logs{
        {"child", &child_log}, {"frame", &frame_log}, {"other", &other_log}};
    for (auto& [name, each] : logs) {
      size_t downs = each->Count(WM_LBUTTONDOWN);
      // A null target means that nobody may receive the press. Testing it first also keeps the
      // string from being compared with null.
      bool expected = c.expected_target && name == c.expected_target;
      EXPECT_EQ(downs, expected ? 1u : 0u) << c.what << ": " << name;
    }
    if (c.expected_target) {
      auto down = logs[c.expected_target]->Only(WM_LBUTTONDOWN);
      if (!down.empty()) {
        POINT expected_point{50, 50};
        // Button messages carry client coordinates, so (50, 50) becomes (30, 30) in the child and
        // (-250, -250) in the capturing window. The signed GET_X_LPARAM is needed for the latter.
        ScreenToClient(down[0].hwnd, &expected_point);
        EXPECT_EQ(GET_X_LPARAM(down[0].lParam), expected_point.x) << c.what;
        EXPECT_EQ(down[0].wParam, MK_LBUTTON) << c.what;
      }
    }
    EXPECT_EQ(GetActiveWindow() == frame, c.expect_activated) << c.what;
    if (c.expect_activated) {
      // The log also holds the activation from when the frame was created, so the last entry is
      // the one that belongs to the click.
      auto activate = frame_log.Only(WM_ACTIVATE);
      ASSERT_FALSE(activate.empty()) << c.what;
      EXPECT_EQ(LOWORD(activate.back().wParam), WA_CLICKACTIVE) << c.what;
    }
    // A capture left over would draw the next case's click to the wrong window.
    ReleaseCapture();
    // The windows report to logs that live in this loop body, so they are destroyed before the
    // logs go out of scope.
    DestroyWindow(frame);
    DestroyWindow(other);
  }
}

TEST_F(InputRoutingTest, MouseActivateComesBeforeSetCursorAndTheButton) {
  HWND other = qvtest::MakeWindow(&log, RECT{300, 300, 400, 400}, WS_POPUP | WS_VISIBLE);
  HWND frame = qvtest::MakeWindow(&log, RECT{0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
  HWND child = qvtest::MakeWindow(&log, RECT{20, 20, 120, 120}, WS_CHILD | WS_VISIBLE, 0, frame);
  SetActiveWindow(other);
  // Marks the end of the creation and activation messages, so that the comparison starts at the
  // click.
  size_t before = log.All().size();
  input::Click(POINT{50, 50});
  qvtest::Pump();
  // The click yields a move, a press and a release, and each is hit-tested again from the frame
  // inward to the child. WM_SETCURSOR and WM_MOUSEACTIVATE go the other way, from the child up to
  // its parent. Activation falls between them: the old window hears first, then the frame, and
  // only afterwards does the child get the button.
  std::vector<std::pair<HWND, UINT>> got;
  auto all = log.All();
  for (size_t i = before; i < all.size(); ++i) {
    UINT m = all[i].message;
    if (m == WM_MOUSEACTIVATE || m == WM_SETCURSOR || m == WM_LBUTTONDOWN || m == WM_ACTIVATE ||
        m == WM_NCHITTEST || m == WM_LBUTTONUP) {
      got.push_back({all[i].hwnd, m});
    }
  }
  using Order = std::vector<std::pair<HWND, UINT>>;
  // The move that brings the pointer there, then the press.
  EXPECT_EQ(got, (Order{{frame, WM_NCHITTEST},
                        {child, WM_NCHITTEST},
                        {child, WM_SETCURSOR},
                        {frame, WM_SETCURSOR},
                        {frame, WM_NCHITTEST},
                        {child, WM_NCHITTEST},
                        {child, WM_MOUSEACTIVATE},
                        {frame, WM_MOUSEACTIVATE},
                        {other, WM_ACTIVATE},
                        {frame, WM_ACTIVATE},
                        {child, WM_SETCURSOR},
                        {frame, WM_SETCURSOR},
                        {child, WM_LBUTTONDOWN},
                        {frame, WM_NCHITTEST},
                        {child, WM_NCHITTEST},
                        {child, WM_SETCURSOR},
                        {frame, WM_SETCURSOR},
                        {child, WM_LBUTTONUP}}));
}

TEST_F(InputRoutingTest, AClickOnADisabledOwnerActivatesItsPopup) {
  HWND owner = qvtest::MakeWindow(&log, RECT{0, 0, 300, 300}, WS_POPUP | WS_VISIBLE);
  HWND dialog = qvtest::MakeWindow(&log, RECT{400, 0, 500, 100}, WS_POPUP | WS_VISIBLE, 0, owner);
  EnableWindow(owner, FALSE);
  // Takes the activation away from the dialog, so that the click has something to change.
  HWND other = qvtest::MakeWindow(&log, RECT{600, 600, 700, 700}, WS_POPUP | WS_VISIBLE);
  ASSERT_EQ(GetActiveWindow(), other);
  size_t downs = log.Count(WM_LBUTTONDOWN);
  input::Click(POINT{10, 10});
  qvtest::Pump();
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(log.Count(WM_LBUTTONDOWN), downs) << "the disabled owner gets no click";
}

TEST_F(InputRoutingTest, DoubleClicksFollowTheClockAndTheDistance) {
  HWND frame = qvtest::MakeWindow(&log, RECT{0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
  struct Case {
    const char* what;
    uint32_t gap_ms;
    POINT second;
    UINT expected;
  };
  // Both limits are inclusive where tested: 500 ms still pairs and 501 does not. An offset of (1,
  // 2) pixels pairs, while 3 pixels sideways does not.
  const Case cases[] = {
      {"quick", 100, {50, 50}, WM_LBUTTONDBLCLK},
      {"at the limit", 500, {51, 52}, WM_LBUTTONDBLCLK},
      {"too slow", 501, {50, 50}, WM_LBUTTONDOWN},
      {"too far", 100, {53, 50}, WM_LBUTTONDOWN},
  };
  for (const auto& c : cases) {
    // A long pause keeps the first click of this case from pairing with the last click of the one
    // before.
    platform::AdvanceClock(5000);
    input::Click(POINT{50, 50});
    qvtest::Pump();
    platform::AdvanceClock(c.gap_ms);
    input::Click(c.second);
    qvtest::Pump();
    auto all = log.All();
    // The log is never cleared, so the scan runs over all of it and keeps the latest press, which
    // is the second click of this case.
    UINT last_press = 0;
    for (const auto& seen : all) {
      if (seen.message == WM_LBUTTONDOWN || seen.message == WM_LBUTTONDBLCLK)
        last_press = seen.message;
    }
    EXPECT_EQ(last_press, c.expected) << c.what;
  }
  // A third quick click starts over.
  platform::AdvanceClock(5000);
  input::DoubleClick(POINT{50, 50});
  input::Click(POINT{50, 50});
  qvtest::Pump();
  auto presses = log.Only(WM_LBUTTONDBLCLK);
  auto downs = log.Only(WM_LBUTTONDOWN);
  EXPECT_EQ(presses.back().hwnd, frame);
  // The four cases give 6 plain presses and 2 double clicks. The last three clicks add down,
  // double, down, for 8 against 3.
  EXPECT_GT(downs.size(), presses.size());
}

TEST_F(InputRoutingTest, MouseLeaveIntoAChildAndHoverOnTheTestClock) {
  HWND frame = qvtest::MakeWindow(&log, RECT{0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
  HWND child = qvtest::MakeWindow(&log, RECT{100, 100, 150, 150}, WS_CHILD | WS_VISIBLE, 0, frame);
  input::MoveTo(POINT{10, 10});
  qvtest::Pump();
  TRACKMOUSEEVENT track;
  track.dwFlags = TME_LEAVE | TME_HOVER;
  track.hwndTrack = frame;
  track.dwHoverTime = 300;
  ASSERT_TRUE(TrackMouseEvent(&track));

  // 299 ms and then 1 ms more meet the requested 300 ms exactly, which pins the hover to its due
  // time.
  platform::AdvanceClock(299);
  qvtest::Pump();
  EXPECT_EQ(log.Count(WM_MOUSEHOVER), 0u);
  platform::AdvanceClock(1);
  qvtest::Pump();
  ASSERT_EQ(log.Count(WM_MOUSEHOVER), 1u);
  // The frame's client area starts at the screen origin, so client and screen coordinates are the
  // same here.
  EXPECT_EQ(log.Only(WM_MOUSEHOVER)[0].lParam, MAKELPARAM(10, 10));
  platform::AdvanceClock(1000);
  qvtest::Pump();
  EXPECT_EQ(log.Count(WM_MOUSEHOVER), 1u) << "hover comes once";

  // Moving within the window keeps the tracking; into the child ends it.
  input::MoveTo(POINT{20, 20});
  qvtest::Pump();
  // The hover has already fired, but the leave request made with it is still pending.
  EXPECT_EQ(log.Count(WM_MOUSELEAVE), 0u);
  // This point is still inside the frame's rectangle but over the child, which counts as leaving
  // the frame.
  input::MoveTo(POINT{120, 120});
  qvtest::Pump();
  ASSERT_EQ(log.Count(WM_MOUSELEAVE), 1u);
  EXPECT_EQ(log.Only(WM_MOUSELEAVE)[0].hwnd, frame);
  input::MoveTo(POINT{500, 500});
  qvtest::Pump();
  EXPECT_EQ(log.Count(WM_MOUSELEAVE), 1u) << "posted once";

  // Tracking a window not under the pointer answers at once.
  track.dwFlags = TME_LEAVE;
  track.hwndTrack = child;
  // The pointer rests at (500, 500), far from the child, so the leave message comes without
  // another move.
  ASSERT_TRUE(TrackMouseEvent(&track));
  qvtest::Pump();
  EXPECT_EQ(log.Only(WM_MOUSELEAVE).back().hwnd, child);
}

TEST_F(InputRoutingTest, KeysGoToTheFocusWithWin32BitsAndTypeCharacters) {
  if (std::string(platform::Backend().name()) == "x11") {
    GTEST_SKIP()
        << "XTest cannot press a key that is already down; the repeat bit is headless-only";
  }
  HWND frame = qvtest::MakeWindow(&log, RECT{0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
  HWND edit = qvtest::MakeWindow(&log, RECT{0, 0, 50, 20}, WS_CHILD | WS_VISIBLE, 0, frame);
  SetFocus(edit);
  input::Key(VK_LEFT, true);
  input::Key(VK_LEFT, true);
  input::Key(VK_LEFT, false);
  qvtest::Pump();
  auto downs = log.Only(WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].hwnd, edit);
  EXPECT_EQ(downs[0].wParam, VK_LEFT);
  // Cutting lParam to 32 unsigned bits lets bit 31 be tested without sign extension getting in the
  // way.
  auto bits = [](LPARAM lParam) { return static_cast<uint32_t>(lParam); };
  EXPECT_EQ(bits(downs[0].lParam) & 0xFFFF, 1u) << "repeat count";
  EXPECT_TRUE(bits(downs[0].lParam) & (1u << 24)) << "extended key";
  // Bit 30 holds the key's previous state: clear on the first press, set on the second because no
  // release came between them.
  EXPECT_FALSE(bits(downs[0].lParam) & (1u << 30));
  EXPECT_TRUE(bits(downs[1].lParam) & (1u << 30)) << "auto-repeat: was down";
  auto up = log.Only(WM_KEYUP);
  ASSERT_EQ(up.size(), 1u);
  // Bit 31 marks the transition to up.
  EXPECT_TRUE(bits(up[0].lParam) & (1u << 31));
  EXPECT_FALSE(GetKeyState(VK_LEFT) & 0x8000);

  input::Type("aB é");
  qvtest::Pump();
  std::vector<WPARAM> chars;
  for (const auto& seen : log.Only(WM_CHAR)) {
    EXPECT_EQ(seen.hwnd, edit);
    chars.push_back(seen.wParam);
  }
  // The Shift needed for "B" adds no character of its own, and "é" arrives as the single UTF-16
  // unit 0xE9.
  EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 'B', ' ', 0xE9}));

  // Alt makes system keys; Alt+F4 closes the top-level.
  input::Key(VK_MENU, true);
  input::Key(VK_F4, true);
  input::Key(VK_F4, false);
  input::Key(VK_MENU, false);
  qvtest::Pump();
  // Alt itself and F4 each count as a system key press, hence at least two.
  EXPECT_GE(log.Count(WM_SYSKEYDOWN), 2u);
  EXPECT_FALSE(IsWindow(frame));
  // F4 has closed the window before the releases are processed, so the key state must be updated
  // even though no window receives the message.
  EXPECT_FALSE(GetKeyState(VK_MENU) & 0x8000) << "let go with no window to take it";
}

TEST_F(InputRoutingTest, WheelGoesToTheFocusAndUpToItsParent) {
  HWND frame = qvtest::MakeWindow(&log, RECT{0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
  HWND child = qvtest::MakeWindow(&log, RECT{0, 0, 50, 20}, WS_CHILD | WS_VISIBLE, 0, frame);
  SetFocus(child);
  // The pointer is over the frame but outside the child's 50 by 20 area, so the child getting the
  // wheel first shows that focus decides and not position.
  input::MoveTo(POINT{150, 150});
  input::Wheel(-WHEEL_DELTA);
  qvtest::Pump();
  auto wheels = log.Only(WM_MOUSEWHEEL);
  // The child leaves the message to default handling, which passes it to the parent, so one turn
  // is logged twice.
  ASSERT_EQ(wheels.size(), 2u);
  EXPECT_EQ(wheels[0].hwnd, child);
  EXPECT_EQ(wheels[1].hwnd, frame);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[0].wParam), -WHEEL_DELTA);
  EXPECT_EQ(wheels[0].lParam, MAKELPARAM(150, 150)) << "screen coordinates";
}

}  // namespace
