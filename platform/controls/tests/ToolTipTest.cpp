// The tooltip control: when tips show and hide on the test clock, what the
// tool's window hears, its tool messages, and wrapping.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/Painting.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::AdvanceClock;
using platform::testinput::MoveTo;

// Runs a tooltip against a simulated pointer and clock, so delays can be checked to the
// millisecond. SetUp creates the host and the tip with fixed delays, AddTool registers rectangles
// of the host as tools, and Move and Advance change the pointer or the time and then pump so that
// the control reacts. A test that calls ListenForNotifications has the host's tooltip
// notifications gathered in heard, which Heard hands over and empties. Tests that need other
// behaviour install their own log.handler instead.
class ToolTipTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    host = qvtest::MakeWindow(&log, RECT{100, 100, 400, 300}, WS_POPUP | WS_VISIBLE);
    tip = CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, host, nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    // The program's values for its controls' tips.
    SendMessage(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 1000);
    SendMessage(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 10000);
    SendMessage(tip, TTM_SETDELAYTIME, TTDT_RESHOW, 100);
    SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, 300);
    // Parks the pointer outside the host, which spans (100, 100) to (400, 300), so that no tool is
    // under it when a test begins.
    MoveTo(POINT{600, 600});
    qvtest::Pump();
  }

  // TTF_SUBCLASS, the default, lets the tooltip watch the host's mouse messages itself, so these
  // tools need no relaying. The cast is there because lpszText is not const.
  void AddTool(UINT_PTR id, RECT rect, const char* text, UINT flags = TTF_SUBCLASS) {
    TOOLINFO info;
    info.uFlags = flags;
    info.hwnd = host;
    info.uId = id;
    info.rect = rect;
    info.lpszText = const_cast<char*>(text);
    ASSERT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info)));
  }

  // The pump is what delivers the timers that the new time has made due.
  void Advance(uint32_t ms) {
    AdvanceClock(ms);
    qvtest::Pump();
  }

  void Move(int x, int y) {  // host client coordinates
    MoveTo(POINT{100 + x, 100 + y});
    qvtest::Pump();
  }

  // (code, tool id) of each tooltip notification the host heard.
  std::vector<std::pair<UINT, UINT_PTR>> Heard() {
    std::vector<std::pair<UINT, UINT_PTR>> out;
    // Swapping with an empty vector means each call returns only what came since the last one.
    out.swap(heard);
    return out;
  }

  // Takes over log.handler, so a test has either this listener or its own. Messages other than the
  // tip's notifications return nullopt and get their normal handling.
  void ListenForNotifications() {
    log.handler = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (message != WM_NOTIFY) return std::nullopt;
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->hwndFrom != tip) return std::nullopt;
      heard.emplace_back(header->code, header->idFrom);
      if (header->code == TTN_GETDISPINFO) {
        auto* info = reinterpret_cast<NMTTDISPINFO*>(lParam);
        // Answers a text callback by writing into the notification's own buffer, with its size as
        // the limit.
        snprintf(info->szText, sizeof info->szText, "Tool %d", static_cast<int>(header->idFrom));
      }
      return 0;
    };
  }

  qvtest::MessageLog log;
  HWND host = nullptr;
  HWND tip = nullptr;
  std::vector<std::pair<UINT, UINT_PTR>> heard;
};

using Events = std::vector<std::pair<UINT, UINT_PTR>>;

TEST_F(ToolTipTest, ShowsAfterTheInitialDelayAndPopsAfterAutopop) {
  ListenForNotifications();
  AddTool(1, RECT{10, 10, 110, 60}, "Open the loop");
  Move(50, 30);
  // Stops one millisecond short of the 1000 ms initial delay, and the next step lands exactly on
  // it.
  Advance(999);
  EXPECT_FALSE(IsWindowVisible(tip));
  Advance(1);
  ASSERT_TRUE(IsWindowVisible(tip));
  EXPECT_EQ(Heard(), (Events{{TTN_SHOW, 1}}));
  RECT rect;
  GetWindowRect(tip, &rect);
  // The host's left edge at 100 plus the pointer's client x of 50.
  EXPECT_EQ(rect.left, 150);
  EXPECT_EQ(rect.top, 130 + 20);  // below the pointer
  EXPECT_TRUE(GetWindowLongPtr(tip, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetActiveWindow(), host);  // showing never activates

  // The same boundary check for the autopop delay: 9999 + 1 = 10000 ms after showing.
  Advance(9999);
  EXPECT_TRUE(IsWindowVisible(tip));
  Advance(1);
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_EQ(Heard(), (Events{{TTN_POP, 1}}));
  // Resting on the tool does not bring it back...
  Advance(3000);
  EXPECT_FALSE(IsWindowVisible(tip));
  // ...leaving and coming back does, after the initial delay again.
  Move(200, 150);
  // (200, 150) was outside the tool's rectangle but still in the host, so this move enters the
  // tool afresh.
  Move(60, 30);
  Advance(1000);
  EXPECT_TRUE(IsWindowVisible(tip));
}

TEST_F(ToolTipTest, MovingRestartsTheWaitAndPressesHide) {
  AddTool(1, RECT{10, 10, 110, 60}, "Open the loop");
  Move(50, 30);
  Advance(600);
  Move(52, 30);  // not resting yet
  // 1200 ms have passed since entering but only 600 since the last move, and the wait counts from
  // the move. The 400 after that complete the 1000.
  Advance(600);
  EXPECT_FALSE(IsWindowVisible(tip));
  Advance(400);
  EXPECT_TRUE(IsWindowVisible(tip));
  platform::testinput::Press();
  platform::testinput::Release();
  qvtest::Pump();
  EXPECT_FALSE(IsWindowVisible(tip));
  Move(53, 31);
  // Twice the initial delay, so a wait restarted by the small move would have ended by now.
  Advance(2000);
  EXPECT_FALSE(IsWindowVisible(tip));  // quiet until the pointer leaves
}

TEST_F(ToolTipTest, MovingToAnotherToolReshowsQuickly) {
  ListenForNotifications();
  AddTool(1, RECT{10, 10, 110, 60}, "First");
  // The tools share the edge x = 110. A rectangle's right side is exclusive, so there is neither
  // gap nor overlap between them.
  AddTool(2, RECT{110, 10, 210, 60}, "Second");
  Move(50, 30);
  Advance(1000);
  ASSERT_TRUE(IsWindowVisible(tip));
  Move(150, 30);
  EXPECT_FALSE(IsWindowVisible(tip));
  // Only the 100 ms reshow delay applies here, since a tip was showing when the pointer changed
  // tools.
  Advance(100);
  EXPECT_TRUE(IsWindowVisible(tip));
  TOOLINFO current;
  EXPECT_TRUE(SendMessage(tip, TTM_GETCURRENTTOOL, 0, reinterpret_cast<LPARAM>(&current)));
  EXPECT_EQ(current.uId, 2u);
  EXPECT_EQ(Heard(), (Events{{TTN_SHOW, 1}, {TTN_POP, 1}, {TTN_SHOW, 2}}));
  // Leaving the window hides the tip at the next check.
  MoveTo(POINT{700, 700});
  // The host gets no mouse message once the pointer is outside it, so the control has to notice by
  // its own timer.
  Advance(100);
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_EQ(Heard(), (Events{{TTN_POP, 2}}));
}

TEST_F(ToolTipTest, RelayedWindowToolsAskForTheirTextEachTime) {
  qvtest::MessageLog child_log;
  HWND child =
      qvtest::MakeWindow(&child_log, RECT{20, 20, 120, 60}, WS_CHILD | WS_VISIBLE, 0, host);
  // The child relays its mouse messages, as the program's controls do.
  child_log.handler = [&](HWND hwnd, UINT message, WPARAM wParam,
                          LPARAM lParam) -> std::optional<LRESULT> {
    // This range takes in moves, button messages and the wheel, so the tooltip hears presses as
    // well as motion.
    if (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) {
      MSG msg;
      msg.hwnd = hwnd;
      msg.message = message;
      msg.wParam = wParam;
      msg.lParam = lParam;
      SendMessage(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    }
    return std::nullopt;
  };
  ListenForNotifications();
  TOOLINFO info;
  // With TTF_IDISHWND, uId is a window handle and the tool is that whole window, so no rectangle
  // is set. TTF_SUBCLASS is left out, which makes the child's relaying the tooltip's only source
  // of mouse messages.
  info.uFlags = TTF_IDISHWND;
  info.hwnd = host;
  info.uId = reinterpret_cast<UINT_PTR>(child);
  info.lpszText = LPSTR_TEXTCALLBACK;
  SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info));
  Move(30, 30);
  Advance(1000);
  ASSERT_TRUE(IsWindowVisible(tip));
  UINT_PTR id = reinterpret_cast<UINT_PTR>(child);
  // The text is asked for before the tip shows, and the request goes to the host named in
  // info.hwnd, not to the child.
  EXPECT_EQ(Heard(), (Events{{TTN_GETDISPINFO, id}, {TTN_SHOW, id}}));
  TOOLINFO got;
  got.hwnd = host;
  got.uId = id;
  ASSERT_TRUE(SendMessage(tip, TTM_GETTOOLINFO, 0, reinterpret_cast<LPARAM>(&got)));
  // The record keeps the callback marker, not the text last supplied, so the next showing asks
  // again.
  EXPECT_EQ(got.lpszText, LPSTR_TEXTCALLBACK);
  // Deactivated, nothing shows.
  SendMessage(tip, TTM_ACTIVATE, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(tip));
  // Leaving and re-entering would normally start a new wait, so the missing tip can only be due to
  // the deactivation.
  Move(200, 150);
  Move(40, 30);
  Advance(2000);
  EXPECT_FALSE(IsWindowVisible(tip));
  DestroyWindow(child);  // its log ends with this test
}

TEST_F(ToolTipTest, ToolMessagesKeepTheirRecords) {
  AddTool(1, RECT{10, 10, 110, 60}, "Before");
  AddTool(2, RECT{110, 10, 210, 60}, "Two");
  TOOLINFO info;
  info.hwnd = host;
  // The pair of hwnd and uId picks the tool, and the messages below change or read that record
  // alone.
  info.uId = 1;
  info.lpszText = const_cast<char*>("After");
  SendMessage(tip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&info));
  info.rect = RECT{0, 0, 50, 50};
  SendMessage(tip, TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&info));
  char buffer[100];
  TOOLINFO got;
  got.hwnd = host;
  got.uId = 1;
  // For TTM_GETTOOLINFO the caller supplies the memory, and the tool's text is copied into it.
  got.lpszText = buffer;
  ASSERT_TRUE(SendMessage(tip, TTM_GETTOOLINFO, 0, reinterpret_cast<LPARAM>(&got)));
  EXPECT_STREQ(buffer, "After");
  EXPECT_EQ(got.rect.right, 50);
  EXPECT_EQ(got.uFlags, TTF_SUBCLASS);
  // A long text is copied only as far as Win32's 80-byte buffer.
  std::string longer(150, 'x');
  info.lpszText = longer.data();
  SendMessage(tip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&info));
  SendMessage(tip, TTM_GETTOOLINFO, 0, reinterpret_cast<LPARAM>(&got));
  // 79 characters and the terminator fill the 80 bytes, leaving the rest of the 100-byte buffer
  // unused.
  EXPECT_EQ(strlen(buffer), 79u);
  got.uId = 9;
  EXPECT_FALSE(SendMessage(tip, TTM_GETTOOLINFO, 0, reinterpret_cast<LPARAM>(&got)));

  EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 2);
  info.uId = 2;
  SendMessage(tip, TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(SendMessage(tip, TTM_GETTOOLCOUNT, 0, 0), 1);

  // One step of setting a delay, with all three delays expected afterwards. The steps build on
  // each other, so their order matters.
  struct Delay {
    WPARAM which;
    int value;
    UINT initial, autopop, reshow;
  };
  // TTDT_AUTOMATIC derives all three from one value: 400 gives 400 initial, 400 * 10 = 4000
  // autopop and 400 / 5 = 80 reshow. The other kinds change just their own delay. The last row's
  // 500, 5000 and 100 follow the same ratios from a double-click time of 500.
  const Delay delays[] = {
      {TTDT_AUTOMATIC, 400, 400, 4000, 80},
      {TTDT_INITIAL, 1000, 1000, 4000, 80},
      {TTDT_AUTOPOP, 10000, 1000, 10000, 80},
      {TTDT_AUTOMATIC, -1, 500, 5000, 100},  // back to the double-click time's
  };
  for (const Delay& d : delays) {
    // MAKELPARAM keeps 16 bits, so -1 travels as 0xFFFF and the control must read the low word as
    // signed.
    SendMessage(tip, TTM_SETDELAYTIME, d.which, MAKELPARAM(d.value, 0));
    EXPECT_EQ(SendMessage(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0), d.initial);
    EXPECT_EQ(SendMessage(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), d.autopop);
    EXPECT_EQ(SendMessage(tip, TTM_GETDELAYTIME, TTDT_RESHOW, 0), d.reshow);
  }
  // Returns the previous width, the 300 given in SetUp.
  EXPECT_EQ(SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, 120), 300);
  EXPECT_EQ(SendMessage(tip, TTM_GETMAXTIPWIDTH, 0, 0), 120);
}

// The window is destroyed from inside its own TTN_SHOW, so the control must cope with being gone
// when that notification returns.
TEST_F(ToolTipTest, AToolMayDestroyTheTooltipWhenItShows) {
  AddTool(1, RECT{10, 10, 110, 60}, "Open the loop");
  log.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TTN_SHOW) {
      DestroyWindow(tip);
    }
    return std::nullopt;
  };
  Move(50, 30);
  Advance(1000);
  EXPECT_FALSE(IsWindow(tip));
  Move(60, 30);  // the host's subclass is gone with the tooltip
  log.handler = nullptr;
}

TEST_F(ToolTipTest, SubclassingEndsWithTheTooltip) {
  // The host's window procedure is compared before, during and after, since subclassing replaces
  // it and the tooltip has to put the same one back.
  LONG_PTR original = GetWindowLongPtr(host, GWLP_WNDPROC);
  AddTool(1, RECT{10, 10, 110, 60}, "Open the loop");
  EXPECT_NE(GetWindowLongPtr(host, GWLP_WNDPROC), original);
  DestroyWindow(tip);
  EXPECT_EQ(GetWindowLongPtr(host, GWLP_WNDPROC), original);
}

TEST_F(ToolTipTest, TextWrapsWithinTheMaximumWidth) {
  const char* text = "Drag photos here to add them to this loop, or paste them from the clipboard";
  AddTool(1, RECT{10, 10, 110, 60}, text);
  // A width of -1 turns wrapping off, which gives a one-line size to compare with.
  SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, -1);
  Move(50, 30);
  Advance(1000);
  RECT single;
  GetWindowRect(tip, &single);
  SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, 150);
  // Makes the visible tip lay itself out again with the new width, with no need to hide and show
  // it.
  SendMessage(tip, TTM_UPDATE, 0, 0);
  RECT wrapped;
  GetWindowRect(tip, &wrapped);
  EXPECT_GT(single.right - single.left, 150);
  EXPECT_LE(wrapped.right - wrapped.left, 150);
  // Requires at least three lines: 6 pixels are taken off the one-line height before it is
  // tripled, so a one-line tip 20 high would need 3 * 14 = 42.
  EXPECT_GE(wrapped.bottom - wrapped.top, 3 * (single.bottom - single.top - 6));
  UpdateWindow(tip);
  ASSERT_TRUE(platform::SavePng(tip, qvtest::SnapshotPath("tooltip-wrapped")));
  // Line breaks in the text break lines when wrapping is on.
  TOOLINFO info;
  info.hwnd = host;
  info.uId = 1;
  info.lpszText = const_cast<char*>("Line one\nLine two");
  SendMessage(tip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&info));
  RECT two;
  GetWindowRect(tip, &two);
  EXPECT_GT(two.bottom - two.top, single.bottom - single.top);
  UpdateWindow(tip);
  platform::Image image = platform::Snapshot(tip);
  auto frame = image.GetPixelColor(0, 0);
  EXPECT_EQ(frame.red, 0);  // window frame colour
  // Just inside the frame. Blue tells the info background from plain white, which would read 255.
  auto inside = image.GetPixelColor(2, 1);
  EXPECT_EQ(inside.blue, 225);  // info background (255, 255, 225)
}

}  // namespace
