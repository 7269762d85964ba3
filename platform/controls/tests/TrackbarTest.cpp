// The trackbar: range and position rules, keys, wheel, thumb drags and page
// presses with the parent's WM_HSCROLL/WM_VSCROLL codes, and its look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;
namespace input = platform::testinput;
using Codes = std::vector<std::pair<WORD, WORD>>;

// Checks a trackbar from three sides: the state it reports, the scroll messages its parent logs,
// and its pixels. SetUp builds the parent and a focused horizontal bar, Send and Pos talk to that
// bar, and Thumb and ScreenPoint turn its current geometry into places for the simulated mouse.
// TakeCodes reads on from where it last stopped in the parent's log, so each call covers one
// gesture. Input and timers need a Pump before their effects can be checked.
class TrackbarTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    parent = qvtest::MakeWindow(&log, RECT{100, 100, 500, 300}, WS_POPUP | WS_VISIBLE);
    bar = Make(WS_CHILD | WS_VISIBLE | TBS_NOTICKS, RECT{10, 10, 230, 40});
    // Simulated keys go to the focused window, so the key tests depend on this.
    SetFocus(bar);
  }
  // Takes edges in the parent's client coordinates and converts them to the size CreateWindowEx
  // wants. Every bar gets the id 7, so they are told apart by handle.
  HWND Make(DWORD style, RECT rect) {
    return CreateWindowEx(0, TRACKBAR_CLASS, "", style, rect.left, rect.top, rect.right - rect.left,
                          rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(7), nullptr,
                          nullptr);
  }
  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessage(bar, message, wParam, lParam);
  }
  int Pos() { return static_cast<int>(Send(TBM_GETPOS)); }
  // The scroll codes the parent got since the last call, with the position
  // for the thumb codes.
  Codes TakeCodes(UINT message = WM_HSCROLL) {
    Codes codes;
    auto seen = log.Only(message);
    for (size_t i = taken; i < seen.size(); ++i) {
      // Every message must come from bar, so another trackbar's WM_HSCROLL would fail the test
      // here.
      EXPECT_EQ(seen[i].lParam, reinterpret_cast<LPARAM>(bar));
      codes.push_back({LOWORD(seen[i].wParam), HIWORD(seen[i].wParam)});
    }
    // The log keeps its whole history, so this index marks what has been handed out already.
    taken = seen.size();
    return codes;
  }
  POINT ScreenPoint(int x, int y) {
    POINT point{x, y};
    ClientToScreen(bar, &point);
    return point;
  }
  RECT Thumb() {
    RECT rect{};
    Send(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&rect));
    return rect;
  }

  MessageLog log;
  HWND parent = nullptr;
  HWND bar = nullptr;
  // A single index for whichever message TakeCodes is asked for. It holds only while the tests
  // keep to the default WM_HSCROLL.
  size_t taken = 0;
};

TEST_F(TrackbarTest, RangeAndPositionClampWithoutNotifying) {
  EXPECT_EQ(Send(TBM_GETRANGEMIN), 0);
  EXPECT_EQ(Send(TBM_GETRANGEMAX), 100);
  EXPECT_EQ(Send(TBM_GETLINESIZE), 1);
  EXPECT_EQ(Send(TBM_GETPAGESIZE), 20);
  EXPECT_EQ(Send(WM_GETDLGCODE), DLGC_WANTARROWS);

  // One message with the range and position expected after it. Each row starts from the state the
  // row before left: SETRANGE 10 to 50 pulls the 70 set earlier down to 50, and with the minimum
  // back at -20 the position of 40 drops to the maximum, 30. The last row's 60000 does not fit a
  // signed 16-bit word, so the packed limits must be read as unsigned there.
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    int min, max, pos;
  } cases[] = {
      {TBM_SETPOS, TRUE, 70, 0, 100, 70},
      {TBM_SETRANGE, TRUE, MAKELPARAM(10, 50), 10, 50, 50},
      {TBM_SETPOS, TRUE, 99, 10, 50, 50},
      {TBM_SETPOS, FALSE, -5, 10, 50, 10},
      {TBM_SETRANGEMAX, TRUE, 30, 10, 30, 10},
      {TBM_SETPOS, TRUE, 25, 10, 30, 25},
      {TBM_SETRANGEMIN, TRUE, 40, 40, 30, 40},  // upside down: only the minimum fits
      {TBM_SETRANGEMIN, TRUE, -20, -20, 30, 30},
      {TBM_SETRANGE, TRUE, MAKELPARAM(0, 60000), 0, 60000, 30},
  };
  for (const Case& c : cases) {
    Send(c.message, c.wParam, c.lParam);
    EXPECT_EQ(Send(TBM_GETRANGEMIN), c.min) << c.message << " " << c.lParam;
    EXPECT_EQ(Send(TBM_GETRANGEMAX), c.max) << c.message << " " << c.lParam;
    EXPECT_EQ(Pos(), c.pos) << c.message << " " << c.lParam;
    // With minimum 40 above maximum 30 the range has a negative length, and the thumb must still
    // come out with a real width.
    RECT thumb = Thumb();
    EXPECT_LT(thumb.left, thumb.right) << "a thumb even for an upside-down range";
  }
  // The setters return the old value, so this also shows that the range changes left the line size
  // at 1.
  EXPECT_EQ(Send(TBM_SETLINESIZE, 0, 5), 1) << "the previous size";
  EXPECT_EQ(Send(TBM_SETPAGESIZE, 0, 25), 20);
  EXPECT_EQ(Send(TBM_GETPAGESIZE), 25);
  HFONT font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  Send(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(Send(WM_GETFONT), reinterpret_cast<LRESULT>(font));
  qvtest::Pump();
  EXPECT_TRUE(TakeCodes().empty()) << "messages never notify";
}

TEST_F(TrackbarTest, KeysAndWheelMoveByLinesAndPagesAndEndTheTrack) {
  Send(TBM_SETLINESIZE, 0, 5);
  Send(TBM_SETPAGESIZE, 0, 25);
  // Unlike the range table, these cases are independent, because the loop sets the starting
  // position each time. With a page of 25, VK_NEXT from 90 would reach 115 and is held at 100.
  struct Case {
    UINT vk;  // 0: one wheel notch, up (+1) or down (-1) in `from`
    int from;
    int pos;
    Codes codes;
  } cases[] = {
      {VK_LEFT, 50, 45, {{TB_LINEUP, 0}, {TB_ENDTRACK, 0}}},
      {VK_UP, 50, 45, {{TB_LINEUP, 0}, {TB_ENDTRACK, 0}}},
      {VK_RIGHT, 50, 55, {{TB_LINEDOWN, 0}, {TB_ENDTRACK, 0}}},
      {VK_DOWN, 50, 55, {{TB_LINEDOWN, 0}, {TB_ENDTRACK, 0}}},
      {VK_PRIOR, 50, 25, {{TB_PAGEUP, 0}, {TB_ENDTRACK, 0}}},
      {VK_NEXT, 50, 75, {{TB_PAGEDOWN, 0}, {TB_ENDTRACK, 0}}},
      {VK_NEXT, 90, 100, {{TB_PAGEDOWN, 0}, {TB_ENDTRACK, 0}}},
      {VK_HOME, 50, 0, {{TB_TOP, 0}, {TB_ENDTRACK, 0}}},
      {VK_END, 50, 100, {{TB_BOTTOM, 0}, {TB_ENDTRACK, 0}}},
      {VK_END, 100, 100, {{TB_ENDTRACK, 0}}},  // nothing moved
      {VK_LEFT, 0, 0, {{TB_ENDTRACK, 0}}},
  };
  for (const Case& c : cases) {
    Send(TBM_SETPOS, TRUE, c.from);
    input::Key(c.vk, true);
    qvtest::Pump();
    // The position is checked while the key is still down, since the move belongs to the press and
    // TB_ENDTRACK to the release.
    EXPECT_EQ(Pos(), c.pos) << "key " << c.vk << " from " << c.from;
    input::Key(c.vk, false);
    qvtest::Pump();
    EXPECT_EQ(TakeCodes(), c.codes) << "key " << c.vk << " from " << c.from;
  }
  Send(TBM_SETPOS, TRUE, 50);
  input::MoveTo(ScreenPoint(5, 5));
  input::Wheel(WHEEL_DELTA);
  qvtest::Pump();
  EXPECT_EQ(Pos(), 45);
  // Two notches in one turn move two lines, 45 + 2 * 5 = 55, but send a single TB_LINEDOWN.
  input::Wheel(-2 * WHEEL_DELTA);
  qvtest::Pump();
  EXPECT_EQ(Pos(), 55);
  EXPECT_EQ(TakeCodes(),
            (Codes{{TB_LINEUP, 0}, {TB_ENDTRACK, 0}, {TB_LINEDOWN, 0}, {TB_ENDTRACK, 0}}));

  HWND vertical = Make(WS_CHILD | WS_VISIBLE | TBS_VERT, RECT{300, 10, 330, 190});
  SetFocus(vertical);
  input::Key(VK_DOWN, true);
  input::Key(VK_DOWN, false);
  qvtest::Pump();
  // The line size of 5 was set on bar only, so this one moves by the default 1.
  EXPECT_EQ(SendMessage(vertical, TBM_GETPOS, 0, 0), 1);
  // Read straight from the log because TakeCodes insists on bar as the sender.
  auto vscroll = log.Only(WM_VSCROLL);
  ASSERT_EQ(vscroll.size(), 2u);
  EXPECT_EQ(vscroll[0].wParam, TB_LINEDOWN);
  EXPECT_EQ(vscroll[1].wParam, TB_ENDTRACK);
  EXPECT_EQ(vscroll[1].lParam, reinterpret_cast<LPARAM>(vertical));
}

TEST_F(TrackbarTest, DraggingTheThumbTracksThenSetsThePosition) {
  Send(TBM_SETPOS, TRUE, 20);
  RECT thumb = Thumb();
  RECT channel{};
  Send(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  // Where the thumb is gripped. The later moves add grab_x - thumb.left so that the pointer stays
  // over the same spot of the thumb.
  int grab_x = (thumb.left + thumb.right) / 2;
  int y = (thumb.top + thumb.bottom) / 2;
  input::MoveTo(ScreenPoint(grab_x, y));
  input::Press();
  qvtest::Pump();
  EXPECT_EQ(GetCapture(), bar);
  EXPECT_TRUE(TakeCodes().empty()) << "a press on the thumb moves nothing";
  // Half way along the thumb's travel, then far past the end.
  int travel = (channel.right - channel.left) - (thumb.right - thumb.left);
  // The thumb's left edge runs from channel.left over travel pixels, so half of travel stands for
  // position 50 in the range 0 to 100.
  input::MoveTo(ScreenPoint(channel.left + travel / 2 + (grab_x - thumb.left), y));
  qvtest::Pump();
  EXPECT_EQ(Pos(), 50);
  // Moves only downwards, off the thumb. The position stays at 50, so no second TB_THUMBTRACK may
  // follow.
  input::MoveTo(ScreenPoint(channel.left + travel / 2 + (grab_x - thumb.left), y + 30));
  qvtest::Pump();
  // Far outside the bar, where the mouse still reaches it because of the capture.
  input::MoveTo(ScreenPoint(1000, y));
  qvtest::Pump();
  EXPECT_EQ(Pos(), 100) << "clamped to the range";
  input::Release();
  qvtest::Pump();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(
      TakeCodes(),
      (Codes{{TB_THUMBTRACK, 50}, {TB_THUMBTRACK, 100}, {TB_THUMBPOSITION, 100}, {TB_ENDTRACK, 0}}))
      << "one THUMBTRACK per new position";
}

TEST_F(TrackbarTest, APressOnTheChannelPagesTowardsThePointerWhileHeld) {
  Send(TBM_SETPOS, TRUE, 0);
  RECT channel{};
  Send(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  RECT thumb = Thumb();
  int y = (thumb.top + thumb.bottom) / 2;
  // A point over where the thumb of position 70 would be.
  int travel = (channel.right - channel.left) - (thumb.right - thumb.left);
  // Seven tenths of the travel gives the left edge of that thumb, and half a thumb more gives its
  // middle.
  int target = channel.left + travel * 7 / 10 + (thumb.right - thumb.left) / 2;
  input::MoveTo(ScreenPoint(target, y));
  input::Press();
  qvtest::Pump();
  // The first page, 20 by default, comes with the press itself, before any time has passed.
  EXPECT_EQ(Pos(), 20);
  // Time goes on in small steps with a pump after each, so that the repeat timer can fire many
  // times within the 1000 ms.
  for (int i = 0; i < 10; ++i) {
    platform::AdvanceClock(100);
    qvtest::Pump();
  }
  int stopped = Pos();
  EXPECT_GT(stopped, 60);
  EXPECT_LT(stopped, 100) << "paging stops where the thumb reaches the pointer";
  RECT reached = Thumb();
  EXPECT_GE(reached.right, target);
  input::Release();
  qvtest::Pump();
  // Paging from 0 by 20 reaches only multiples of 20, and the one between 60 and 100 is 80. That
  // makes 80 / 20 = 4 page codes, then the release.
  Codes expected(static_cast<size_t>(stopped / 20), {TB_PAGEDOWN, 0});
  expected.push_back({TB_ENDTRACK, 0});
  EXPECT_EQ(TakeCodes(), expected);

  input::Click(ScreenPoint(channel.left + 1, y));
  qvtest::Pump();
  // Click releases at once, with no time for a repeat, so the thumb goes back one page, from 80 to
  // 60.
  EXPECT_EQ(Pos(), stopped - 20);
  EXPECT_EQ(TakeCodes(), (Codes{{TB_PAGEUP, 0}, {TB_ENDTRACK, 0}}));

  EnableWindow(bar, FALSE);
  input::Click(ScreenPoint(channel.left + 1, y));
  qvtest::Pump();
  EXPECT_EQ(Pos(), stopped - 20) << "a disabled trackbar ignores the mouse";
}

TEST_F(TrackbarTest, DrawnFlatOnTheParentsBackground) {
  HBRUSH dark = CreateSolidBrush(RGB(0x27, 0x27, 0x27));
  // The control asks its parent for a background brush with WM_CTLCOLORSTATIC, and this dark one
  // is easy to tell from the system colours.
  log.handler = [dark](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_CTLCOLORSTATIC) return reinterpret_cast<LRESULT>(dark);
    return std::nullopt;
  };
  HWND ticks = Make(WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS, RECT{10, 60, 230, 100});
  SendMessage(ticks, TBM_SETTICFREQ, 10, 0);
  SendMessage(ticks, TBM_SETPOS, TRUE, 30);
  HWND vertical = Make(WS_CHILD | WS_VISIBLE | TBS_VERT | TBS_BOTH, RECT{300, 10, 340, 190});
  SendMessage(vertical, TBM_SETTHUMBLENGTH, 30, 0);
  SendMessage(vertical, TBM_SETPOS, TRUE, 75);
  EXPECT_EQ(SendMessage(vertical, TBM_GETTHUMBLENGTH, 0, 0), 30);
  RECT vthumb{};
  SendMessage(vertical, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&vthumb));
  // On a vertical bar the thumb's length runs across the channel, so it shows up as the width of
  // the rectangle.
  EXPECT_EQ(vthumb.right - vthumb.left, 30);
  Send(TBM_SETPOS, TRUE, 60);
  // The first bar was created before the dark brush was on offer, so everything is painted again.
  InvalidateRect(parent, nullptr, TRUE);
  UpdateWindow(parent);
  qvtest::Pump();

  const char* dir = std::getenv("QV_SNAPSHOT_DIR");
  // Without QV_SNAPSHOT_DIR the picture goes to the test's own temporary folder.
  std::string folder = dir ? dir : world.Temp().string();
  EXPECT_TRUE(platform::SavePng(parent, folder + "/trackbars.png"));
  platform::Image image = platform::Snapshot(parent);
  ASSERT_TRUE(image.IsValid());
  auto at = [&](HWND control, POINT point) {
    // The snapshot is of the parent, so a point in a control has to be moved into the parent's
    // coordinates first.
    MapWindowPoints(control, parent, &point, 1);
    return image.GetPixelColor(static_cast<uint32_t>(point.x), static_cast<uint32_t>(point.y));
  };
  auto rgb = [](COLORREF c) {
    return platform::ImageColor::Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
  };
  RECT thumb = Thumb();
  RECT channel{};
  Send(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  EXPECT_EQ(at(bar, POINT{1, 1}), rgb(RGB(0x27, 0x27, 0x27))) << "the parent's background";
  EXPECT_EQ(at(bar, POINT{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2}),
            rgb(GetSysColor(COLOR_BTNFACE)));
  EXPECT_EQ(at(bar, POINT{thumb.left, thumb.top + 3}), rgb(GetSysColor(COLOR_3DDKSHADOW)));
  // Near the channel's left end, well clear of the thumb at position 60.
  EXPECT_EQ(at(bar, POINT{channel.left + 3, (channel.top + channel.bottom) / 2}),
            rgb(GetSysColor(COLOR_WINDOW)));
  DeleteObject(dark);
}

}  // namespace
