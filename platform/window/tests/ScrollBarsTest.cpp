// Scroll bars of windows: the clamping of scroll info, the client area they
// take, their hit tests, and the messages of the tracking loop.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Win32Errors.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Hooks.h"
#include "platform/window/ScrollBars.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::testinput::MoveTo;
using platform::testinput::Press;
using platform::testinput::Release;
using qvtest::MessageLog;

class ScrollBarsTest : public qvtest::WindowTest {
 protected:
  // A 200x200 popup at (100, 100).
  HWND MakeScrolled(DWORD style) {
    return qvtest::MakeWindow(&log, RECT{100, 100, 300, 300}, WS_POPUP | WS_VISIBLE | style);
  }

  static void SetInfo(HWND hwnd, int bar, int min, int max, UINT page, int pos) {
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    info.nMin = min;
    info.nMax = max;
    info.nPage = page;
    info.nPos = pos;
    SetScrollInfo(hwnd, bar, &info, TRUE);
  }

  // (code, position) of each WM_VSCROLL, in order.
  std::vector<std::pair<WORD, WORD>> VScrolls() {
    std::vector<std::pair<WORD, WORD>> out;
    for (const auto& seen : log.Only(WM_VSCROLL))
      out.emplace_back(LOWORD(seen.wParam), HIWORD(seen.wParam));
    return out;
  }

  MessageLog log;
};

TEST_F(ScrollBarsTest, ScrollInfoIsClampedAsOnWin32) {
  struct Case {
    int min, max;
    UINT page;
    int pos;
    UINT want_page;
    int want_pos;
  };
  const Case cases[] = {
      {0, 100, 0, 150, 0, 100},   // no page: up to max
      {0, 100, 10, 95, 10, 91},   // up to max - page + 1
      {0, 100, 10, -5, 10, 0},    // not below min
      {10, 20, 50, 15, 11, 10},   // the page is at most the range
      {0, 9, 1, 9, 1, 9},         // a page of one is no page
      {-50, 50, 20, 40, 20, 31},  // negative ranges
  };
  HWND hwnd = MakeScrolled(WS_VSCROLL);
  for (const Case& c : cases) {
    SCROLLINFO info;
    info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
    info.nMin = c.min;
    info.nMax = c.max;
    info.nPage = c.page;
    info.nPos = c.pos;
    EXPECT_EQ(SetScrollInfo(hwnd, SB_VERT, &info, TRUE), c.want_pos);
    SCROLLINFO got;
    got.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(hwnd, SB_VERT, &got));
    EXPECT_EQ(got.nMin, c.min);
    EXPECT_EQ(got.nMax, c.max);
    EXPECT_EQ(got.nPage, c.want_page) << c.min << ".." << c.max << " page " << c.page;
    EXPECT_EQ(got.nPos, c.want_pos) << c.min << ".." << c.max << " pos " << c.pos;
    EXPECT_EQ(got.nTrackPos, c.want_pos);
  }
  // SetScrollPos answers the old position; SetScrollRange re-clamps.
  SetInfo(hwnd, SB_VERT, 0, 100, 0, 40);
  EXPECT_EQ(SetScrollPos(hwnd, SB_VERT, 70, TRUE), 40);
  EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 70);
  EXPECT_TRUE(SetScrollRange(hwnd, SB_VERT, 0, 50, TRUE));
  int min = -1, max = -1;
  EXPECT_TRUE(GetScrollRange(hwnd, SB_VERT, &min, &max));
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 50);
  EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 50);
}

TEST_F(ScrollBarsTest, BadCallsFailWithWin32Errors) {
  HWND plain = MakeScrolled(0);
  SCROLLINFO info;
  info.fMask = SIF_ALL;
  SetLastError(0);
  EXPECT_FALSE(GetScrollInfo(plain, SB_VERT, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SCROLLBARS));
  EXPECT_FALSE(GetScrollInfo(plain, SB_CTL, &info));
  EXPECT_FALSE(GetScrollInfo(plain, 7, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HWND dead = MakeScrolled(WS_VSCROLL);
  DestroyWindow(dead);
  EXPECT_EQ(SetScrollInfo(dead, SB_VERT, &info, TRUE), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(ShowScrollBar(dead, SB_VERT, TRUE));
  // A window's bar has Win32's default range before anyone sets it.
  HWND fresh = MakeScrolled(WS_HSCROLL);
  int min = -1, max = -1;
  EXPECT_TRUE(GetScrollRange(fresh, SB_HORZ, &min, &max));
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 100);
  // Arrows already in the asked state answer FALSE.
  EXPECT_TRUE(EnableScrollBar(fresh, SB_HORZ, ESB_DISABLE_BOTH));
  EXPECT_FALSE(EnableScrollBar(fresh, SB_HORZ, ESB_DISABLE_BOTH));
  EXPECT_TRUE(EnableScrollBar(fresh, SB_HORZ, ESB_ENABLE_BOTH));
}

TEST_F(ScrollBarsTest, BarsTakeTheirSideOfTheClientAreaAndAnswerHitTests) {
  struct Case {
    DWORD style;
    LONG client_w, client_h;
    POINT right_edge;   // screen point at x 190, y 100
    LRESULT right_hit;  // its hit code
    POINT bottom_edge;  // screen point at x 100, y 190
    LRESULT bottom_hit;
  };
  const Case cases[] = {
      {0, 200, 200, {290, 200}, HTCLIENT, {200, 290}, HTCLIENT},
      {WS_VSCROLL, 183, 200, {290, 200}, HTVSCROLL, {200, 290}, HTCLIENT},
      {WS_HSCROLL, 200, 183, {290, 200}, HTCLIENT, {200, 290}, HTHSCROLL},
      {WS_VSCROLL | WS_HSCROLL, 183, 183, {290, 200}, HTVSCROLL, {200, 290}, HTHSCROLL},
  };
  for (const Case& c : cases) {
    HWND hwnd = MakeScrolled(c.style);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, c.client_w) << std::hex << c.style;
    EXPECT_EQ(client.bottom, c.client_h) << std::hex << c.style;
    EXPECT_EQ(SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(c.right_edge.x, c.right_edge.y)),
              c.right_hit);
    EXPECT_EQ(SendMessage(hwnd, WM_NCHITTEST, 0, MAKELPARAM(c.bottom_edge.x, c.bottom_edge.y)),
              c.bottom_hit);
    DestroyWindow(hwnd);
  }
}

TEST_F(ScrollBarsTest, RangesShowHideOrDisableTheBar) {
  HWND hwnd = MakeScrolled(0);
  qvtest::Pump();
  auto client_width = [&] {
    RECT client;
    GetClientRect(hwnd, &client);
    return client.right;
  };
  // A range that needs the bar adds it and shrinks the client area.
  SetInfo(hwnd, SB_VERT, 0, 99, 50, 0);
  EXPECT_TRUE(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(client_width(), 183);
  ASSERT_FALSE(log.Only(WM_SIZE).empty());
  EXPECT_EQ(LOWORD(log.Only(WM_SIZE).back().lParam), 183);
  // A page covering the range hides it again...
  SetInfo(hwnd, SB_VERT, 0, 99, 100, 0);
  EXPECT_FALSE(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(client_width(), 200);
  // ...unless the caller asks to keep it disabled.
  SetInfo(hwnd, SB_VERT, 0, 99, 50, 0);
  SCROLLINFO info;
  info.fMask = SIF_PAGE | SIF_DISABLENOSCROLL;
  info.nPage = 100;
  SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
  EXPECT_TRUE(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_VSCROLL);
  platform::ScrollBarLayout layout;
  ASSERT_TRUE(platform::GetScrollBarLayout(hwnd, SB_VERT, &layout));
  EXPECT_TRUE(layout.up_disabled && layout.down_disabled);
  EXPECT_EQ(layout.thumb.bottom - layout.thumb.top, 0);
  // ShowScrollBar flips both bars at once.
  ShowScrollBar(hwnd, SB_BOTH, FALSE);
  EXPECT_EQ(client_width(), 200);
  ShowScrollBar(hwnd, SB_BOTH, TRUE);
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 183);
  EXPECT_EQ(client.bottom, 183);
}

TEST_F(ScrollBarsTest, ArrowPressRepeatsOnTheClockUntilRelease) {
  HWND hwnd = MakeScrolled(WS_VSCROLL);
  SetInfo(hwnd, SB_VERT, 0, 99, 10, 0);
  qvtest::Pump();
  int lines = 0;
  log.handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_VSCROLL || LOWORD(wParam) != SB_LINEDOWN) return std::nullopt;
    ++lines;
    // Nothing repeats before the first delay; then every repeat interval.
    if (lines == 1) platform::AdvanceClock(platform::kScrollFirstDelayMs);
    if (lines == 2) platform::AdvanceClock(platform::kScrollRepeatMs);
    if (lines == 3) Release();
    return 0;
  };
  MoveTo(POINT{291, 291});  // the down arrow
  Press();
  qvtest::Pump();
  using Pair = std::pair<WORD, WORD>;
  EXPECT_EQ(
      VScrolls(),
      (std::vector<Pair>{{SB_LINEDOWN, 0}, {SB_LINEDOWN, 0}, {SB_LINEDOWN, 0}, {SB_ENDSCROLL, 0}}));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(log.Only(WM_VSCROLL)[0].lParam, 0);
}

// Feeds the loop's timers from a message filter hook. The loop restarts its
// timer after handling one, so the hook moves the clock one message later,
// on a message it posts itself; the button comes up after `g_timer_limit`.
constexpr UINT kMoveClock = 0x8000;
int g_timers = 0;
int g_timer_limit = 0;
LRESULT FilterTimers(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code == MSGF_SCROLLBAR && msg->message == WM_TIMER) {
    if (++g_timers >= g_timer_limit) {
      Release();
    } else {
      PostMessage(msg->hwnd, kMoveClock, 0, 0);
    }
  }
  if (code == MSGF_SCROLLBAR && msg->message == kMoveClock) {
    platform::AdvanceClock(platform::kScrollRepeatMs);
    return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(ScrollBarsTest, PageRepeatStopsWhenTheThumbReachesThePointer) {
  HWND hwnd = MakeScrolled(WS_VSCROLL);
  SetInfo(hwnd, SB_VERT, 0, 99, 10, 0);
  qvtest::Pump();
  log.handler = [&](HWND h, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_VSCROLL || LOWORD(wParam) != SB_PAGEDOWN) return std::nullopt;
    if (GetScrollPos(h, SB_VERT) == 0) platform::AdvanceClock(platform::kScrollFirstDelayMs);
    SetScrollPos(h, SB_VERT, GetScrollPos(h, SB_VERT) + 10, TRUE);
    return 0;
  };
  g_timers = 0;
  g_timer_limit = 20;
  HHOOK hook = SetWindowsHookEx(WH_MSGFILTER, FilterTimers, nullptr, GetCurrentThreadId());
  // Track 17..183 (166 px), thumb 16 px over 90 steps: the thumb covers
  // y 150 once the position is 80.
  MoveTo(POINT{291, 250});
  Press();
  qvtest::Pump();
  UnhookWindowsHookEx(hook);
  auto seen = VScrolls();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, SB_ENDSCROLL);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), std::make_pair(SB_PAGEDOWN, WORD{0})), 8);
  EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 80);
}

TEST_F(ScrollBarsTest, ThumbDragTracksThenSetsThePosition) {
  HWND hwnd = MakeScrolled(WS_VSCROLL);
  SetInfo(hwnd, SB_VERT, 0, 99, 10, 0);
  qvtest::Pump();
  std::vector<int> track_seen;
  log.handler = [&](HWND h, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_VSCROLL) return std::nullopt;
    if (LOWORD(wParam) == SB_THUMBPOSITION) {
      SCROLLINFO info;
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(h, SB_VERT, &info);
      EXPECT_EQ(info.nTrackPos, 45);  // still the dropped position
      SetScrollPos(h, SB_VERT, info.nTrackPos, TRUE);
    }
    if (LOWORD(wParam) != SB_THUMBTRACK) return std::nullopt;
    SCROLLINFO info;
    info.fMask = SIF_POS | SIF_TRACKPOS;
    GetScrollInfo(h, SB_VERT, &info);
    EXPECT_EQ(info.nPos, 0);  // tracking does not move the position
    track_seen.push_back(info.nTrackPos);
    // Queued moves coalesce, so each next step waits for the last one.
    if (track_seen.size() == 1) MoveTo(POINT{291, 100 + 20 + 75});
    if (track_seen.size() == 2) Release();
    return 0;
  };
  // The thumb lies at y 17..33; grab it at 20 and drag 30 px, then 75 px.
  MoveTo(POINT{291, 120});
  Press();
  MoveTo(POINT{291, 150});
  qvtest::Pump();
  using Pair = std::pair<WORD, WORD>;
  // 150 free pixels for 90 steps: 30 px is 18, 75 px is 45.
  EXPECT_EQ(
      VScrolls(),
      (std::vector<Pair>{
          {SB_THUMBTRACK, 18}, {SB_THUMBTRACK, 45}, {SB_THUMBPOSITION, 45}, {SB_ENDSCROLL, 0}}));
  EXPECT_EQ(track_seen, (std::vector<int>{18, 45}));
  EXPECT_EQ(GetScrollPos(hwnd, SB_VERT), 45);
}

TEST_F(ScrollBarsTest, DisabledArrowIgnoresPresses) {
  HWND hwnd = MakeScrolled(WS_HSCROLL);
  SetInfo(hwnd, SB_HORZ, 0, 99, 10, 0);
  EnableScrollBar(hwnd, SB_HORZ, ESB_DISABLE_LTUP);
  qvtest::Pump();
  platform::testinput::Click(POINT{108, 291});  // the left arrow
  qvtest::Pump();
  EXPECT_TRUE(log.Only(WM_HSCROLL).empty());
  platform::testinput::Click(POINT{291, 291});  // the right arrow
  qvtest::Pump();
  ASSERT_EQ(log.Only(WM_HSCROLL).size(), 2u);
  EXPECT_EQ(LOWORD(log.Only(WM_HSCROLL)[0].wParam), SB_LINERIGHT);
  EXPECT_EQ(LOWORD(log.Only(WM_HSCROLL)[1].wParam), SB_ENDSCROLL);
}

TEST_F(ScrollBarsTest, BarsArePaintedInTheFrame) {
  HWND hwnd = MakeScrolled(WS_VSCROLL | WS_HSCROLL);
  SetInfo(hwnd, SB_VERT, 0, 99, 25, 40);
  SetInfo(hwnd, SB_HORZ, 0, 9, 0, 0);
  qvtest::Pump();
  UpdateWindow(hwnd);
  std::string path = qvtest::SnapshotPath("scrollbars");
  ASSERT_TRUE(platform::SavePng(hwnd, path));
  platform::Image image = platform::Snapshot(hwnd);
  auto grey = [&](int x, int y) { return image.GetPixelColor(x, y).red; };
  platform::ScrollBarLayout layout;
  ASSERT_TRUE(platform::GetScrollBarLayout(hwnd, SB_VERT, &layout));
  int thumb_mid = (layout.thumb.top + layout.thumb.bottom) / 2;
  EXPECT_EQ(grey(191, thumb_mid), 128);                // thumb: button shadow
  EXPECT_EQ(grey(191, layout.thumb.bottom + 4), 212);  // track
  EXPECT_EQ(grey(191, 8), 0);                          // up arrow glyph
  EXPECT_EQ(grey(185, 3), 212);                        // up arrow face
  EXPECT_EQ(grey(191, 191), 212);                      // size box
}

TEST_F(ScrollBarsTest, BordersAreDrawnFlatInTheFrameColours) {
  // A 40x30 child of a plain parent, framed as its styles say.
  HWND parent = MakeScrolled(0);
  struct Case {
    const char* name;
    DWORD style, ex_style;
    int edge, line, band;  // COLOR_ at the edge, just inside, at the client's rim
  } cases[] = {
      {"border", WS_BORDER, 0, COLOR_WINDOWFRAME, -1, -1},
      {"client edge", 0, WS_EX_CLIENTEDGE, COLOR_WINDOWFRAME, COLOR_WINDOW, -1},
      {"border and client edge", WS_BORDER, WS_EX_CLIENTEDGE, COLOR_WINDOWFRAME, COLOR_WINDOW,
       COLOR_WINDOW},
      {"static edge", 0, WS_EX_STATICEDGE, COLOR_WINDOWFRAME, -1, -1},
      {"client edge with a scroll bar", WS_VSCROLL, WS_EX_CLIENTEDGE, COLOR_WINDOWFRAME,
       COLOR_WINDOW, -1},
  };
  const COLORREF client_fill = RGB(200, 30, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog child_log;
    child_log.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message != WM_PAINT) return std::nullopt;
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT client;
      GetClientRect(hwnd, &client);
      HBRUSH fill = CreateSolidBrush(client_fill);
      FillRect(dc, &client, fill);
      DeleteObject(fill);
      EndPaint(hwnd, &paint);
      return 0;
    };
    HWND child = qvtest::MakeWindow(&child_log, RECT{10, 10, 50, 40},
                                    WS_CHILD | WS_VISIBLE | c.style, c.ex_style, parent);
    ASSERT_NE(child, nullptr);
    qvtest::Pump();
    UpdateWindow(parent);
    platform::Image image = platform::Snapshot(parent);
    auto at = [&](int x, int y) {
      platform::ImageColor p = image.GetPixelColor(x, y);
      return RGB(p.red, p.green, p.blue);
    };
    // Every side, and no corner left out.
    auto expect_edges = [&] {
      for (POINT edge : {POINT{10, 25}, POINT{49, 25}, POINT{30, 10}, POINT{30, 39}, POINT{10, 10},
                         POINT{49, 39}}) {
        EXPECT_EQ(at(edge.x, edge.y), GetSysColor(c.edge)) << edge.x << "," << edge.y;
      }
    };
    expect_edges();
    {
      // The parent lacks WS_CLIPCHILDREN, so its erase covers the frame,
      // which must come back with the child's repaint.
      SCOPED_TRACE("after the parent's repaint");
      log.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_ERASEBKGND) return std::nullopt;
        RECT all;
        GetClientRect(hwnd, &all);
        HBRUSH fill = CreateSolidBrush(RGB(20, 160, 60));
        FillRect(reinterpret_cast<HDC>(wParam), &all, fill);
        DeleteObject(fill);
        return 1;
      };
      RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      qvtest::Pump();
      image = platform::Snapshot(parent);
      expect_edges();
      log.handler = nullptr;
    }
    if (c.line >= 0) {
      EXPECT_EQ(at(11, 25), GetSysColor(c.line));
    }
    if (c.band >= 0) {
      EXPECT_EQ(at(12, 25), GetSysColor(c.band));
    }
    RECT client;
    GetClientRect(child, &client);
    POINT inside{client.left + 2, client.top + 2};
    MapWindowPoints(child, parent, &inside, 1);
    EXPECT_EQ(at(inside.x, inside.y), client_fill);
    DestroyWindow(child);
  }
}

}  // namespace
