// Monitors, work areas and system metrics over two headless screens: the
// primary at the origin and a taller one to its right reaching above it.
#include <gtest/gtest.h>

#include "platform/Win32Errors.h"
#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Monitors.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// The right and bottom edges are exclusive, so this screen covers x 0 to 1279 and y 0 to 1023. Its
// work area gives up 40 rows at the bottom.
constexpr RECT kPrimary{0, 0, 1280, 1024};
constexpr RECT kPrimaryWork{0, 0, 1280, 984};
// 1920 by 1080, touching the primary at x = 1280. It spans y -200 to 880, so it starts above the
// primary and ends 144 rows before the primary does; the cases below use both gaps.
constexpr RECT kSide{1280, -200, 3200, 880};
constexpr RECT kSideWork{1320, -200, 3200, 880};  // a panel on its left

// Argument-dependent lookup inside gtest does not find an operator from this unnamed namespace, so
// the tests compare rects with EXPECT_TRUE(a == b) and not with EXPECT_EQ.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class MonitorsTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The primary is listed second, so nothing can rely on list order.
    platform::headless::SetScreens({{kSide, kSideWork, false}, {kPrimary, kPrimaryWork, true}});
    // The handles can be looked up only after the screens are set. y = -100 exists only on the
    // side screen, and MONITOR_DEFAULTTONULL gives null on a miss instead of passing off another
    // monitor as the right one.
    primary = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL);
    side = MonitorFromPoint(POINT{2000, -100}, MONITOR_DEFAULTTONULL);
  }
  MONITORINFO Info(HMONITOR monitor) {
    MONITORINFO info;
    EXPECT_TRUE(GetMonitorInfo(monitor, &info));
    return info;
  }
  qvtest::MessageLog log;
  HMONITOR primary = nullptr;
  HMONITOR side = nullptr;
};

TEST_F(MonitorsTest, InfoNamesEachScreenAndThePrimary) {
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(side, nullptr);
  ASSERT_NE(primary, side);
  MONITORINFO info = Info(primary);
  EXPECT_TRUE(info.rcMonitor == kPrimary);
  EXPECT_TRUE(info.rcWork == kPrimaryWork);
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  info = Info(side);
  EXPECT_TRUE(info.rcMonitor == kSide);
  EXPECT_TRUE(info.rcWork == kSideWork);
  EXPECT_EQ(info.dwFlags, 0u);

  MONITORINFO wrong_size;
  // The handle is valid here, so the failure can come only from the structure size.
  wrong_size.cbSize = 8;
  EXPECT_FALSE(GetMonitorInfo(primary, &wrong_size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(GetMonitorInfo(nullptr, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MONITOR_HANDLE));
  platform::headless::SetScreens({{kPrimary, kPrimaryWork, true}});
  // Does not say which handle has to die, only that both cannot still succeed once a single screen
  // is left.
  EXPECT_FALSE(GetMonitorInfo(side, &info) && GetMonitorInfo(primary, &info))
      << "one of the two screens went away";
}

// Points and rects off every screen fall back as the flags say; a rect on
// two screens belongs to the one it covers most.
TEST_F(MonitorsTest, PointsAndRectsFindTheirMonitor) {
  struct Case {
    const char* what;
    RECT rect;
    HMONITOR to_null, to_primary, to_nearest;
  };
  // The rect "mostly on the side" has 80 of its 300 columns on the primary and 220 on the side
  // screen; the next one has 280 and 20. The last lies 100 rows above the primary but only 10
  // columns left of the side screen, so the nearest is the side.
  const Case cases[] = {
      {"on the primary", RECT{100, 100, 200, 200}, primary, primary, primary},
      {"mostly on the side", RECT{1200, 0, 1500, 100}, side, side, side},
      {"mostly on the primary", RECT{1000, 0, 1300, 100}, primary, primary, primary},
      {"below the side", RECT{2000, 950, 2100, 1000}, nullptr, primary, side},
      {"left of the primary", RECT{-300, 10, -200, 20}, nullptr, primary, primary},
      {"above the primary, near the side", RECT{1200, -150, 1270, -100}, nullptr, primary, side},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MonitorFromRect(&c.rect, MONITOR_DEFAULTTONULL), c.to_null);
    EXPECT_EQ(MonitorFromRect(&c.rect, MONITOR_DEFAULTTOPRIMARY), c.to_primary);
    EXPECT_EQ(MonitorFromRect(&c.rect, MONITOR_DEFAULTTONEAREST), c.to_nearest);
    // The corner is checked only for rects off both screens. For the others it may lie on a
    // different monitor than most of the area: (1200,0) is on the primary, though its rect belongs
    // to the side screen.
    POINT corner{c.rect.left, c.rect.top};
    if (c.to_null == nullptr) {
      EXPECT_EQ(MonitorFromPoint(corner, MONITOR_DEFAULTTONULL), nullptr);
      EXPECT_EQ(MonitorFromPoint(corner, MONITOR_DEFAULTTONEAREST), c.to_nearest);
    }
  }
  EXPECT_EQ(MonitorFromPoint(POINT{1279, 0}, MONITOR_DEFAULTTONULL), primary);
  EXPECT_EQ(MonitorFromPoint(POINT{1280, 0}, MONITOR_DEFAULTTONULL), side)
      << "right edge is exclusive";
}

TEST_F(MonitorsTest, WindowsAreOnTheirMonitorAndMaximizeToItsWorkArea) {
  HWND hwnd =
      qvtest::MakeWindow(&log, RECT{1500, 100, 1900, 400}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), side);
  ShowWindow(hwnd, SW_MAXIMIZE);
  RECT rect;
  GetWindowRect(hwnd, &rect);
  // The window fills the work area of the screen it is on, so its left edge is 1320, beside the
  // panel, and not 1280.
  EXPECT_TRUE(rect == kSideWork);
  ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), side) << "by its restored rect";
  DestroyWindow(hwnd);
  // A destroyed window gives null even with MONITOR_DEFAULTTONEAREST, which finds a monitor for
  // any live position.
  EXPECT_EQ(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(MonitorsTest, MetricsFollowTheScreensAndTheFrames) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), -200);
  // The virtual screen is the bounding box of both: x from 0 to 3200, and y from -200 (side) to
  // 1024 (primary), which makes 1224 rows.
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1224);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  RECT work;
  // SPI_GETWORKAREA takes no monitor and reports the primary's work area.
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_TRUE(work == kPrimaryWork);

  // The frame metrics are what the default non-client sizing takes off.
  struct Case {
    DWORD style, ex_style;
    int metric;
  };
  // Each metric is checked against both the left and the top offset, so horizontal and vertical
  // frame widths must agree.
  const Case frames[] = {
      {WS_POPUP | WS_BORDER, 0, SM_CXBORDER},         {WS_POPUP | WS_BORDER, 0, SM_CYBORDER},
      {WS_POPUP | WS_THICKFRAME, 0, SM_CXFRAME},      {WS_POPUP | WS_THICKFRAME, 0, SM_CYSIZEFRAME},
      {WS_POPUP, WS_EX_DLGMODALFRAME, SM_CXDLGFRAME}, {WS_POPUP, WS_EX_CLIENTEDGE, SM_CXEDGE},
      {WS_OVERLAPPEDWINDOW, 0, SM_CXFRAME},
  };
  for (const auto& f : frames) {
    SCOPED_TRACE(f.metric);
    HWND hwnd = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, f.style, f.ex_style);
    RECT window, client;
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    // Client point (0,0) in screen coordinates, less the window's corner, is what the frame takes
    // on the left and at the top.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    EXPECT_EQ(origin.x - window.left, GetSystemMetrics(f.metric));
    // For WS_OVERLAPPEDWINDOW this means that the client area starts right below the sizing frame.
    EXPECT_EQ(origin.y - window.top, GetSystemMetrics(f.metric)) << "no caption height";
    DestroyWindow(hwnd);
  }
  // Has no border, so the scroll bars alone account for the lost size: the vertical bar takes
  // width, the horizontal one height.
  HWND scrolled =
      qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VSCROLL | WS_HSCROLL);
  RECT client;
  GetClientRect(scrolled, &client);
  EXPECT_EQ(client.right, 100 - GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(client.bottom, 100 - GetSystemMetrics(SM_CYHSCROLL));
}

}  // namespace
