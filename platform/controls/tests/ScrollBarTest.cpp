// The "ScrollBar" control: its SBM_ messages share the SB_CTL state, and it
// notifies its parent from the mouse and the keys.
#include <gtest/gtest.h>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// Drives a real vertical scroll bar inside a logging popup, headlessly. SetUp makes both windows,
// the tests change the bar by message, API call or simulated input, and VScrolls turns the
// parent's logged WM_VSCROLL messages into (code, sender) pairs. Input is only queued until
// qvtest::Pump runs, so the tests pump before they check. The popup has no border, so bar
// coordinates plus 100 give screen coordinates.
class ScrollBarTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    parent = qvtest::MakeWindow(&log, RECT{100, 100, 300, 300}, WS_POPUP | WS_VISIBLE);
    bar = CreateWindowEx(0, WC_SCROLLBAR, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | SBS_VERT, 10, 10,
                         17, 120, parent, reinterpret_cast<HMENU>(5), nullptr, nullptr);
    ASSERT_NE(bar, nullptr);
  }

  std::vector<std::pair<WORD, LPARAM>> VScrolls() {
    std::vector<std::pair<WORD, LPARAM>> out;
    for (const auto& seen : log.Only(WM_VSCROLL))
      out.emplace_back(LOWORD(seen.wParam), seen.lParam);
    return out;
  }

  qvtest::MessageLog log;
  HWND parent = nullptr;
  HWND bar = nullptr;
};

TEST_F(ScrollBarTest, MessagesAndScrollInfoShareOneState) {
  int min = -1, max = -1;
  EXPECT_TRUE(GetScrollRange(bar, SB_CTL, &min, &max));
  EXPECT_EQ(max, 0);  // a control starts empty
  SendMessage(bar, SBM_SETRANGE, 0, 50);
  // The return value is the previous position, 0. The requested 60 is clamped to the range's end,
  // 50.
  EXPECT_EQ(SendMessage(bar, SBM_SETPOS, 60, TRUE), 0);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);
  SCROLLINFO info;
  info.fMask = SIF_PAGE;
  info.nPage = 11;
  // A page lowers the highest position to max - page + 1, here 50 - 11 + 1 = 40, so the position
  // of 50 is pulled back while the range still reads 0 to 50.
  SendMessage(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(SendMessage(bar, SBM_GETPOS, 0, 0), 40);
  SendMessage(bar, SBM_GETRANGE, reinterpret_cast<WPARAM>(&min), reinterpret_cast<LPARAM>(&max));
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 50);
  EXPECT_EQ(SendMessage(bar, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
}

TEST_F(ScrollBarTest, MouseAndKeysNotifyTheParent) {
  SetScrollRange(bar, SB_CTL, 0, 100, TRUE);
  qvtest::Pump();
  LPARAM self = reinterpret_cast<LPARAM>(bar);
  platform::testinput::Click(POINT{118, 110 + 120 - 8});  // the down arrow
  qvtest::Pump();
  EXPECT_EQ(GetFocus(), bar);  // WS_TABSTOP takes the focus on a click
  platform::testinput::Key(VK_PRIOR, true);
  platform::testinput::Key(VK_PRIOR, false);
  qvtest::Pump();
  using Pair = std::pair<WORD, LPARAM>;
  // The key's release, like the button's, adds its own SB_ENDSCROLL, so each gesture gives a pair.
  EXPECT_EQ(
      VScrolls(),
      (std::vector<Pair>{
          {SB_LINEDOWN, self}, {SB_ENDSCROLL, self}, {SB_PAGEUP, self}, {SB_ENDSCROLL, self}}));
}

TEST_F(ScrollBarTest, SnapshotShowsArrowsAndThumb) {
  SCROLLINFO info;
  info.fMask = SIF_ALL;
  info.nMax = 99;
  info.nPage = 20;
  info.nPos = 50;
  SetScrollInfo(bar, SB_CTL, &info, TRUE);
  HWND flat = CreateWindowEx(0, WC_SCROLLBAR, "", WS_CHILD | WS_VISIBLE | SBS_HORZ, 40, 10, 150, 17,
                             parent, nullptr, nullptr, nullptr);
  SetScrollRange(flat, SB_CTL, 0, 10, TRUE);
  EnableWindow(flat, FALSE);
  qvtest::Pump();
  UpdateWindow(parent);
  ASSERT_TRUE(platform::SavePng(parent, qvtest::SnapshotPath("scrollbar-control")));
  platform::Image image = platform::Snapshot(parent);
  // Thumb of 20 of 100 over 86 track pixels, position 50 of 80.
  EXPECT_EQ(image.GetPixelColor(18, 10 + 17 + 43 + 8).red, 128);
  // Two pixels past the 17-pixel arrow is bare track, since the thumb starts 43 pixels further
  // down.
  EXPECT_EQ(image.GetPixelColor(18, 10 + 17 + 2).red, 212);
  // The disabled bar has no thumb and greyed arrows.
  EXPECT_EQ(image.GetPixelColor(40 + 75, 18).red, 212);
  // The middle of the left arrow.
  EXPECT_EQ(image.GetPixelColor(40 + 8, 18).red, 128);
}

}  // namespace
