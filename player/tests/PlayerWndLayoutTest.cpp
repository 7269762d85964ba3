// The main window's layout, tray fold, shape and placement: the regions as
// rectangles (closed, open, stretched), where every control lies at three
// widths, the four ways of toggling the tray, the size limits, and a stored
// placement coming back or being repaired.
#include <string>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/window/HeadlessBackend.h"
#include "player/tests/PlayerWndFixture.h"
#include "ui/dialog/WindowRegistry.h"

namespace playerlayouttest {

using playerwndfixture::ChildRect;
using playerwndfixture::PlayerWndFixture;
using playerwndfixture::Visible;
using playerwndfixture::WindowRectOf;

// Puts all four edges into one string, since RECT has no equality operator or readable printout of
// its own. A failed comparison then shows both rectangles, for instance "140,150,1160,359".
std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

class PlayerWndLayoutTest : public PlayerWndFixture {};

// Compares regions as raw bytes: WindowRegion reads back what the window holds, and RegionOf
// builds the expected shape from pieces. The expectation therefore has to cover exactly the same
// area, curves included.
TEST_F(PlayerWndLayoutTest, RegionsAreTheRoundedWindowAndTheTrayTab) {
  Open();
  SetTray(false);
  const RECT closed = WindowRectOf(wnd->m_hWnd);
  // The width comes from the window as it opened, so every expected right edge below is relative
  // to it. Only the height is fixed.
  const int width = closed.right - closed.left;
  ASSERT_EQ(closed.bottom - closed.top, 209);
  using Kind = RegionPiece::Kind;
  // The rounded piece is given one past the window on the right and at the bottom: a height of 209
  // gives 210 here.
  EXPECT_EQ(WindowRegion(), RegionOf({{Kind::kRounded, RECT{0, 0, width + 1, 210}}}));
  // The copy the window keeps must match the region actually set on it.
  EXPECT_EQ(wnd->RegionData(), WindowRegion());

  SetTray(true);
  // T 120, A 2, M 867: the tab from x 2 to 865 under the player part.
  const std::vector<RegionPiece> open = {
      {Kind::kRounded, RECT{0, 0, width + 1, 210}},
      {Kind::kRounded, RECT{2, 205, 865, 328}},
      {Kind::kRect, RECT{0, 209, 866, 210}},
      {Kind::kRect, RECT{1, 210, 865, 211}},
  };
  // 209 for the player part plus 120 for the tray.
  EXPECT_EQ(WindowRectOf(wnd->m_hWnd).bottom - WindowRectOf(wnd->m_hWnd).top, 329);
  EXPECT_EQ(WindowRegion(), RegionOf(open));

  // Wider and narrower again: the right edge follows, the tab stays.
  for (int newWidth : {width + 300, width + 40, width + 700, width, width + 2, width + 60}) {
    // The widths go up, down, back to the start and then by a mere 2 pixels, so a region left over
    // from the previous size would be noticed at some step.
    Resize(newWidth);
    std::vector<RegionPiece> stretched = open;
    // Only the player's rounded piece takes the new width, so width + 300 gives a right edge of
    // width + 301. The three pieces that form the tab are compared unchanged.
    stretched[0].rect.right = newWidth + 1;
    EXPECT_EQ(WindowRegion(), RegionOf(stretched)) << newWidth;
  }
  // The width changes while the tray is open, and then the tray closes. The closed region must use
  // the current width, ending at width + 124, and not the one measured at the start.
  Resize(width + 123);
  SetTray(false);
  EXPECT_EQ(WindowRegion(), RegionOf({{Kind::kRounded, RECT{0, 0, width + 124, 210}}}));
}

// Positions are checked relative to each other and to the window edges, in dialog coordinates. The
// button row is chained from the left and the caption buttons from the right, so one misplaced
// control shows up at its own id.
TEST_F(PlayerWndLayoutTest, ControlsFollowTheirAnchorsAtEveryWidth) {
  Open();
  SetTray(false);
  const HWND w = wnd->m_hWnd;
  // 867 is the smallest width the window allows, as the sizing test below confirms.
  for (int width : {867, 1000, 1400}) {
    Resize(width);
    const RECT display = ChildRect(w, CPlayerWnd::kItemDisplay);
    EXPECT_EQ(display.left, 0);
    EXPECT_EQ(display.right, width) << width;
    // The row starts one pixel under the display, so this is derived from the display's real
    // bottom and not from a fixed number.
    const int rowTop = display.bottom + 1;
    // Left to right along the button row, each against the previous one.
    const int row[] = {
        CPlayerWnd::kItemTrayOpen, CPlayerWnd::kItemCreate,    CPlayerWnd::kItemInvite,
        CPlayerWnd::kItemLoops,    CPlayerWnd::kItemNetwork,   CPlayerWnd::kItemOptions,
        CPlayerWnd::kItemPrevLoop, CPlayerWnd::kItemPlayPause, CPlayerWnd::kItemNextLoop};
    const RECT grip = ChildRect(w, CPlayerWnd::kItemGripLeft);
    EXPECT_EQ(grip.left, 1);
    // Holds the right edge of the control just checked. The next one must start there, and the
    // chain begins at the left grip.
    int left = grip.right;
    for (int id : row) {
      const RECT r = ChildRect(w, id);
      // The feature buttons touch each other, while the first playback button stands 3 pixels off.
      const int gap = id == CPlayerWnd::kItemPrevLoop ? 3 : 0;
      EXPECT_EQ(r.left, left + gap) << id << " at " << width;
      // The tray button is not held to the row's top. Its bottom edge is checked further down
      // instead, together with the grips.
      if (id != CPlayerWnd::kItemTrayOpen) {
        EXPECT_EQ(r.top, rowTop) << id;
      }
      left = r.right;
    }
    const RECT next = ChildRect(w, CPlayerWnd::kItemNextLoop);
    const RECT bar = ChildRect(w, CPlayerWnd::kItemScrollBar);
    // The scroll bar is tied to both sides: its left edge to the last button and its right edge to
    // the window. Its end moves from 852 at width 867 to 1385 at width 1400.
    EXPECT_EQ(bar.left, next.right + 10);
    EXPECT_EQ(bar.right, width - 15) << width;
    EXPECT_EQ(bar.top, next.top + 5);
    for (int id : {CPlayerWnd::kItemGripLeft, CPlayerWnd::kItemGripRight, CPlayerWnd::kItemTrayOpen,
                   CPlayerWnd::kItemTrayClose})
      EXPECT_EQ(ChildRect(w, id).bottom, next.bottom) << id;
    EXPECT_EQ(ChildRect(w, CPlayerWnd::kItemGripRight).right, width - 1);
    // Caption buttons from the right edge: close, maximise, mini mode, minimise.
    const RECT close = ChildRect(w, CPlayerWnd::kItemClose);
    EXPECT_EQ(close.right, width - 1) << Text(close);
    // Each caption button ends one pixel before its right neighbour begins, so an error in one gap
    // does not spread to the checks of the others.
    EXPECT_EQ(ChildRect(w, CPlayerWnd::kItemMaximize).right, close.left - 1);
    EXPECT_EQ(ChildRect(w, CPlayerWnd::kItemMiniMode).right,
              ChildRect(w, CPlayerWnd::kItemMaximize).left - 1);
    EXPECT_EQ(ChildRect(w, CPlayerWnd::kItemMinimize).right,
              ChildRect(w, CPlayerWnd::kItemMiniMode).left - 1);
    for (int id : {CPlayerWnd::kItemClose, CPlayerWnd::kItemMaximize, CPlayerWnd::kItemMiniMode,
                   CPlayerWnd::kItemMinimize})
      EXPECT_EQ(ChildRect(w, id).top, 1) << id;
  }
  // Open, "<" follows the tray-close button straight away.
  SetTray(true);
  // The feature buttons are hidden while the tray is open, so the playback buttons move up and the
  // 3 pixel gap of the closed row is gone. This runs at the last width of the loop, 1400.
  EXPECT_EQ(ChildRect(w, CPlayerWnd::kItemPrevLoop).left,
            ChildRect(w, CPlayerWnd::kItemTrayClose).right);
}

// Each command is sent twice, first to open and then to close. Every pass therefore starts from a
// closed tray and can be compared with the same starting rectangle and region.
TEST_F(PlayerWndLayoutTest, EveryTrayCommandTogglesAndTwiceRestores) {
  Open();
  SetTray(false);
  // Taken once before the loop, so a drift of even a pixel per toggle would still show in a later
  // pass.
  const RECT closedRect = WindowRectOf(wnd->m_hWnd);
  const std::vector<char> closedRegion = WindowRegion();
  const int features[] = {CPlayerWnd::kItemCreate, CPlayerWnd::kItemInvite, CPlayerWnd::kItemLoops,
                          CPlayerWnd::kItemNetwork, CPlayerWnd::kItemOptions};
  const int commands[] = {CPlayerWnd::kItemTrayOpen, CPlayerWnd::kItemTrayClose,
                          CPlayerWnd::kCmdToggleTray, CPlayerWnd::kCmdOpenTray};
  for (int command : commands) {
    SCOPED_TRACE(command);
    SendMessage(wnd->m_hWnd, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    qvtest::Pump();
    // Stops the test if the tray stayed shut, because the second send would then open it and the
    // remaining checks would be about the wrong state.
    ASSERT_TRUE(wnd->ShowTray());
    RECT r = WindowRectOf(wnd->m_hWnd);
    // The window grows downwards: the top stays and the bottom moves by the tray's height.
    EXPECT_EQ(r.top, closedRect.top);
    EXPECT_EQ(r.bottom - r.top, 209 + wnd->TrayHeight());
    EXPECT_TRUE(Visible(wnd->m_hWnd, CPlayerWnd::kItemTrayClose));
    EXPECT_FALSE(Visible(wnd->m_hWnd, CPlayerWnd::kItemTrayOpen));
    for (int id : features)
      EXPECT_FALSE(Visible(wnd->m_hWnd, id)) << id;
    // A difference is enough here, as the exact open shape is covered by the region test.
    EXPECT_NE(WindowRegion(), closedRegion);

    SendMessage(wnd->m_hWnd, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    qvtest::Pump();
    ASSERT_FALSE(wnd->ShowTray());
    r = WindowRectOf(wnd->m_hWnd);
    EXPECT_EQ(Text(r), Text(closedRect));
    EXPECT_EQ(WindowRegion(), closedRegion);
    EXPECT_FALSE(Visible(wnd->m_hWnd, CPlayerWnd::kItemTrayClose));
    EXPECT_TRUE(Visible(wnd->m_hWnd, CPlayerWnd::kItemTrayOpen));
    for (int id : features)
      EXPECT_TRUE(Visible(wnd->m_hWnd, id)) << id;
  }
}

TEST_F(PlayerWndLayoutTest, SizingChangesTheWidthOnlyAndMaximisingHidesTheGrips) {
  Open();
  MINMAXINFO info{};
  // Filled in by hand as the system would do before asking, with values large enough to show which
  // fields the window cuts down and which it leaves.
  info.ptMaxSize = POINT{5000, 5000};
  info.ptMaxTrackSize = POINT{5000, 5000};
  SendMessage(wnd->m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // Height has the same lower and upper limit, 209, so a drag can only change the width. The
  // largest width stays at the 5000 passed in.
  EXPECT_EQ(info.ptMaxSize.y, 209);
  EXPECT_EQ(info.ptMaxTrackSize.y, 209);
  EXPECT_EQ(info.ptMaxTrackSize.x, 5000);
  EXPECT_EQ(info.ptMinTrackSize.x, 867);
  EXPECT_EQ(info.ptMinTrackSize.y, 209);
  EXPECT_EQ(info.ptMaxPosition.x, -3);

  const RECT r = WindowRectOf(wnd->m_hWnd);
  // The size message is sent directly and keeps the present width, so the window is not really
  // maximised. What is tested is the reaction to the message's state alone.
  SendMessage(wnd->m_hWnd, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(r.right - r.left, 209));
  for (int id : {CPlayerWnd::kItemGripLeft, CPlayerWnd::kItemGripRight}) {
    HWND grip = GetDlgItem(wnd->m_hWnd, id);
    EXPECT_FALSE(IsWindowVisible(grip)) << id;
    // Hidden and disabled are separate states, so both are checked, here and after the restore.
    EXPECT_FALSE(IsWindowEnabled(grip)) << id;
  }
  SendMessage(wnd->m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right - r.left, 209));
  for (int id : {CPlayerWnd::kItemGripLeft, CPlayerWnd::kItemGripRight}) {
    HWND grip = GetDlgItem(wnd->m_hWnd, id);
    EXPECT_TRUE(IsWindowVisible(grip) && IsWindowEnabled(grip)) << id;
  }
}

TEST_F(PlayerWndLayoutTest, AStoredPlacementComesBackAndOneOffScreenIsRepaired) {
  Open();
  SetTray(false);
  SetWindowPos(wnd->m_hWnd, nullptr, 140, 150, 1020, 209, SWP_NOZORDER);
  // The name is the key of the stored placement. It must be the one the window reads when created,
  // as the SaveWindowPlacement call below also relies on.
  wnd->SavePlacement(wnd->m_hWnd, "PlayerWnd");
  const RECT saved = WindowRectOf(wnd->m_hWnd);
  // Closes the first window and creates a new one, so the position can only come back through the
  // stored placement.
  Open();
  SetTray(false);
  EXPECT_EQ(Text(WindowRectOf(wnd->m_hWnd)), Text(saved));

  struct Case {
    const char* what;
    RECT stored;
  };
  // The first and last are 1000 by 209, a valid size in an unreachable place. The middle one is on
  // screen but only 300 by 100, below the minimum of 867 by 209.
  const Case cases[] = {
      {"far left and above every monitor", RECT{-6000, -4000, -5000, -3791}},
      {"too small", RECT{100, 100, 400, 200}},
      {"right of a screen that is gone", RECT{3000, 200, 4000, 409}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = c.stored;
    SaveWindowPlacement(placement, "PlayerWnd");
    Open();
    SetTray(false);
    const RECT r = WindowRectOf(wnd->m_hWnd);
    // At least the minimum, not exactly it, since a stored width of 1000 is valid and may be kept.
    EXPECT_GE(r.right - r.left, 867) << Text(r);
    EXPECT_EQ(r.bottom - r.top, 209);
    RECT work{0, 0, 1280, 1024}, inside{};
    // The intersection equals the window's rectangle only if the window lies wholly inside the
    // work area. A window that merely overlaps it fails.
    EXPECT_TRUE(IntersectRect(&inside, &r, &work) && EqualRect(&inside, &r)) << Text(r);
  }
}

TEST_F(PlayerWndLayoutTest, TheResizeCursorLiesAboveAnOpenTray) {
  Open();
  SetTray(true);
  const RECT r = WindowRectOf(wnd->m_hWnd);
  // The edge between the player part and the tray. The grips lie just above it, not at the bottom
  // of the whole window.
  const int playerBottom = r.bottom - wnd->TrayHeight();
  struct Case {
    int x, y;
    bool sizing;
  };
  const Case cases[] = {
      {r.right - 3, playerBottom - 5, true},    // right grip
      {r.left + 3, playerBottom - 5, true},     // left grip
      {r.right - 2, r.top + 100, true},         // right edge band
      {r.left + 400, playerBottom - 2, false},  // the bottom edge never sizes
      {r.left + 400, r.bottom - 5, false},      // the tray's bottom
  };
  // A result other than zero means that a sizing cursor applies at this screen point.
  for (const Case& c : cases)
    EXPECT_EQ(wnd->UpdateResizeCursor(c.x, c.y, r) != 0, c.sizing) << c.x << "," << c.y;
}

TEST_F(PlayerWndLayoutTest, TheStandardWindowStaysOnTopWhenTheSettingSaysSo) {
  const std::string general = std::string(GetRegistryRoot()) + "\\Settings\\General\\";
  // Only the value 1 counts. The 2 is there because a plain test for non-zero would wrongly accept
  // it.
  for (const auto& [value, topmost] : {std::pair{0, false}, {1, true}, {2, false}}) {
    RegKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, general.c_str(), KEY_ALL_ACCESS, true));
    key.WriteInt("AlwaysOnTopStandard", value);
    // Reopens after the write, so each pass looks at a window created under the new value.
    Open();
    const bool isTopmost = (GetWindowLongPtr(wnd->m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    EXPECT_EQ(isTopmost, topmost) << value;
  }
}

TEST_F(PlayerWndLayoutTest, MinimisingHidesTheProgramsOtherWindowsAndRestoringShowsThem) {
  Open();
  qvtest::MessageLog log;
  // Visible from the start, so the first check can only pass if minimising hid it.
  platform::Window other(qvtest::MakeWindow(&log, RECT{10, 10, 200, 100}, WS_POPUP | WS_VISIBLE));
  auto& registry = ui::CWindowRegistry::Instance();
  // The main window has no other link to this one; the registry is what ties them together.
  registry.Add(&other, false);
  SendMessage(wnd->m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  qvtest::Pump();
  EXPECT_FALSE(IsWindowVisible(other.m_hWnd));
  SendMessage(wnd->m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  qvtest::Pump();
  EXPECT_TRUE(IsWindowVisible(other.m_hWnd));
  // The registry is shared by the whole process and was given the address of a local object, so
  // the entry has to go before that object does.
  registry.Forget(&other);
  DestroyWindow(other.m_hWnd);
}

// Needs no window, as the answer depends on the argument list alone. The option must be the second
// element, after the program name, with the same case and nothing appended. Lists with one element
// or none give false.
TEST(PlayerWndBringToFront, OnlyTheExactFirstArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool wanted;
  };
  const Case cases[] = {
      {{"quorvale", "-BringToFront"}, true},
      {{"quorvale", "-BringToFront", "-hide"}, true},
      {{"quorvale", "-bringtofront"}, false},
      {{"quorvale", "-BringToFrontX"}, false},
      {{"quorvale", "-hide", "-BringToFront"}, false},
      {{"-BringToFront"}, false},
      {{}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WantsBringToFront(c.args), c.wanted) << c.args.size();
}

}  // namespace playerlayouttest
