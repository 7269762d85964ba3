/*
 * Lays out, shapes and paints the player window, and opens and closes the tray below it.
 * SetupLayout runs once: it anchors the items, restores the saved placement and cuts the first
 * window region. After that OnSized fits the region to a new width, while ToggleTray changes the
 * height and makes the region anew. These share m_showTray, m_regionRect and m_regionData, and the
 * last two must describe the region now on the window, since the next stretch starts from them.
 */
#include <memory>
#include <string>
#include <vector>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/WindowGeometry.h"
#include "platform/Log.h"
#include "platform/desktop/Process.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/gdi/GdiText.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/Input.h"
#include "platform/window/Monitors.h"
#include "player/CPlayerWnd.h"
#include "player/shape/PlayerWndRegion.h"
#include "ui/dialog/WindowRegistry.h"

namespace {

// The three bytes are equal, so the colour is the same dark grey whichever end red is stored at.
constexpr COLORREF kBorderColor = 0x191919;
// OnDestroy saves the placement under the same name; the two have to stay equal for it to be found
// again.
constexpr const char* kPlacementName = "PlayerWnd";

// Both the template's id and the ids of this window's resource.
void ShowItem(HWND dialog, int id, bool show) {
  if (HWND item = ::GetDlgItem(dialog, id)) ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

// Asks only whether a value is stored under the name; the bytes themselves are dropped.
bool HasSavedPlacement() {
  RegKey key;
  const std::string path = std::string(GetRegistryRoot()) + "\\WindowPlacement";
  if (!key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_READ, false)) return false;
  std::unique_ptr<BYTE[]> bytes;
  return key.ReadBinary(kPlacementName, &bytes) != 0;
}

bool AlwaysOnTop() {
  RegKey key;
  const std::string path = std::string(GetRegistryRoot()) + "\\Settings\\General\\";
  if (!key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_READ, false)) return false;
  // Only a stored 1 counts; a missing value or key leaves the window in the normal order.
  return key.ReadInt("AlwaysOnTopStandard", 0) == 1;
}

}  // namespace

// The program's own name is args[0], so the switch counts only as the first argument: with "-hide"
// before it the result is false.
bool WantsBringToFront(const std::vector<std::string>& args) {
  return args.size() > 1 && args[1] == "-BringToFront";
}

LRESULT CPlayerWnd::OnActivate(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  const WORD state = LOWORD(wParam);
  const HWND other = reinterpret_cast<HWND>(lParam);
  // lParam names the window losing activation and is null when that one belongs to another
  // program. Coming from another window of this program therefore leaves the order of the windows
  // and the tip timer alone.
  if ((state == WA_ACTIVE || state == WA_CLICKACTIVE) && (!other || other == m_hWnd)) {
    ui::CWindowRegistry::Instance().BringToFront(this);
    m_tipPanel.StartTipTimer();
  } else if (state == WA_INACTIVE) {
    m_tipPanel.StopTipTimer();
  }
  return 1;
}

LRESULT CPlayerWnd::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  if (!info) return 0;
  info->ptMaxSize.y = m_trayTop;
  info->ptMaxPosition.x = -3;
  RECT window{};
  GetWindowRect(&window);
  if (window.top > 0) info->ptMaxPosition.y = window.top;
  // The smallest and largest track heights are the same, so dragging can change the width only,
  // down to m_minWidth.
  info->ptMinTrackSize = POINT{m_minWidth, m_trayTop};
  info->ptMaxTrackSize.y = m_trayTop;
  return 0;
}

LRESULT CPlayerWnd::OnSize(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const bool maximized = wParam == SIZE_MAXIMIZED;
  for (int id : {kItemGripLeft, kItemGripRight}) {
    HWND grip = ::GetDlgItem(m_hWnd, id);
    if (!grip) continue;
    ::ShowWindow(grip, maximized ? SW_HIDE : SW_SHOW);
    ::EnableWindow(grip, !maximized);
  }
  // The template drops the cached background and calls OnSized.
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // The system uses the low four bits itself: 0xF122 has to become 0xF120 before it equals
  // SC_RESTORE.
  const WPARAM command = wParam & 0xFFF0;
  if (command == SC_MINIMIZE)
    ui::CWindowRegistry::Instance().HideAll();
  else if (command == SC_RESTORE)
    ui::CWindowRegistry::Instance().ShowAll();
  // The other windows only follow; the player's own minimizing or restoring is still left to the
  // default handling.
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnToggleTrayCmd(WORD, WORD, HWND, BOOL&) {
  ToggleTray();
  return 0;
}

void CPlayerWnd::DrawBackground(HDC dc) {
  DrawFrame(dc, false);
  RECT client{};
  GetClientRect(&client);
  // The frame encloses the player part alone. With a client bottom of 300 and a tray of 200 it
  // ends at 100. Without the tray the extra 1 puts the lower line just outside the client area,
  // because RoundRect leaves out its bottom coordinate.
  const LONG bottom = m_showTray ? client.bottom - m_trayHeight : client.bottom + 1;
  HPEN pen = ::CreatePen(PS_SOLID, 1, kBorderColor);
  // Pen and brush are put back before the pen is deleted, as GDI does not free a pen still
  // selected into a context.
  HGDIOBJ oldPen = ::SelectObject(dc, pen);
  // RoundRect fills its inside with the current brush; the null brush keeps what DrawFrame has
  // just painted.
  HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
  ::RoundRect(dc, client.left, client.top, client.right, bottom, kRegionCornerSize,
              kRegionCornerSize);
  ::SelectObject(dc, oldBrush);
  ::SelectObject(dc, oldPen);
  ::DeleteObject(pen);
  if (m_showTray) {
    RECT tray{client.left, bottom, client.right, client.bottom};
    // An opaque ExtTextOut without text fills the rectangle with the background colour, so no
    // brush has to be made and freed.
    const COLORREF oldColor = ::SetBkColor(dc, kBorderColor);
    ::ExtTextOut(dc, 0, 0, ETO_OPAQUE, &tray, nullptr, 0, nullptr);
    ::SetBkColor(dc, oldColor);
  }
  RECT window{};
  GetWindowRect(&window);
  for (ui::ITransparentChild* decoration : m_backgroundDecorations)
    if (decoration->IntersectsRect(window)) decoration->PaintOnParent(dc, m_hWnd);
}

int CPlayerWnd::UpdateResizeCursor(int x, int y, const RECT& rect) {
  RECT player = rect;
  // With the tray open the grips sit at the bottom of the player part.
  if (m_showTray) player.bottom -= m_trayHeight;
  return CSkinnedDialogBase::UpdateResizeCursor(x, y, player);
}

void CPlayerWnd::SetupLayout() {
  // A hidden start lays the window out when it is first shown.
  if (m_layoutDone || m_inactive) return;
  // Set before the work starts, because moving and sizing the window below sends messages, and a
  // nested call must find the layout taken.
  m_layoutDone = true;
  // Width only, from the right edge and from both bottom grips.
  m_resizeFlags = ui::kResizeHorizontal | ui::kResizeLeftGrip | ui::kResizeRightGrip;
  m_gripWidth = 11;
  m_gripHeight = 16;
  // Only ids still at 0 are filled in, and before the base class's layout runs.
  if (!m_maximizeId) m_maximizeId = kItemMaximize;
  if (!m_restoreId) m_restoreId = kItemRestore;
  if (!m_minimizeId) m_minimizeId = kItemMinimize;
  CSkinnedDialogBase::SetupLayout();

  using namespace ui;
  auto& lm = LayoutManager;
  const int same = kAnchorSameEdge, opposite = kAnchorOppositeEdge;
  lm.SetAnchor(kItemMinimize, kSideTop, same, 1);
  // The top buttons hang in a chain from the right: minimize on mini mode, mini mode on maximize.
  lm.SetAnchor(kItemMinimize, kSideRight, opposite, -1, kItemMiniMode);
  lm.SetAnchor(kItemMiniMode, kSideTop, same, 1);
  lm.SetAnchor(kItemMiniMode, kSideRight, opposite, -1, kItemMaximize);
  lm.SetAnchor(kItemDisplay, kSideLeft, same, 0);
  lm.SetAnchor(kItemDisplay, kSideRight, same, 0);
  lm.SetAnchor(kItemGripLeft, kSideLeft, same, 1);
  lm.SetAnchor(kItemGripLeft, kSideBottom, same, 0, kItemNextLoop);
  // Both tray buttons get the same place, since only one of them is shown at a time.
  for (int id : {kItemTrayClose, kItemTrayOpen}) {
    lm.SetAnchor(id, kSideLeft, opposite, 0, kItemGripLeft);
    lm.SetAnchor(id, kSideBottom, same, 0, kItemNextLoop);
  }
  // Each pair is an item and its left neighbour, so kItemInvite starts where kItemCreate ends. The
  // 0 is never used: AnchorPrevLoop picks that neighbour by the state of the tray.
  const int row[][2] = {{kItemCreate, kItemTrayClose},   {kItemInvite, kItemCreate},
                        {kItemLoops, kItemInvite},       {kItemNetwork, kItemLoops},
                        {kItemOptions, kItemNetwork},    {kItemPrevLoop, 0},
                        {kItemPlayPause, kItemPrevLoop}, {kItemNextLoop, kItemPlayPause}};
  for (const auto& [id, left] : row) {
    if (id == kItemPrevLoop)
      AnchorPrevLoop();
    else
      lm.SetAnchor(id, kSideLeft, opposite, 0, left);
    lm.SetAnchor(id, kSideTop, opposite, 1, kItemDisplay);
  }
  lm.SetAnchor(kItemScrollBar, kSideLeft, opposite, 10, kItemNextLoop);
  lm.SetAnchor(kItemScrollBar, kSideRight, same, -15);
  lm.SetAnchor(kItemScrollBar, kSideTop, same, 5, kItemNextLoop);
  lm.SetAnchor(kItemGripRight, kSideRight, same, -1);
  lm.SetAnchor(kItemGripRight, kSideBottom, same, 0, kItemNextLoop);
  // The tip panel is anchored by its window handle, so it has to exist by now to be placed at all.
  if (HWND tip = m_tipPanel.GetHwnd()) {
    lm.SetAnchorByWindow(tip, kSideLeft, same, 50);
    lm.SetAnchorByWindow(tip, kSideRight, opposite, -10, ::GetDlgItem(m_hWnd, kItemMinimize));
  }
  lm.Relayout();

  RestorePlacement(m_hWnd, kPlacementName);
  RECT window{};
  GetWindowRect(&window);
  // A placement that no monitor shows any more comes back on the work area.
  const bool offScreen = !::MonitorFromRect(&window, MONITOR_DEFAULTTONULL);
  // A restored width of 300 with a minimum of 500 becomes 500. It then differs from the restored
  // rectangle, which is what triggers the second centring below.
  int width = window.right - window.left;
  if (width < m_minWidth) {
    CenterWindowOnMonitor(m_hWnd, nullptr);
    width = m_minWidth;
  }
  const bool saved = HasSavedPlacement();
  // The height is that of the closed tray whatever was restored; an open tray is added afterwards.
  SetWindowPos(nullptr, 0, 0, width, m_trayTop, SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
  // Centred again at the width it now has, so a widened window stays on
  // the work area.
  if (!saved || offScreen || width != window.right - window.left)
    CenterWindowOnMonitor(m_hWnd, nullptr);
  if (AlwaysOnTop()) SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  if (WantsBringToFront(platform::desktop::ProgramArguments())) ForceForeground(m_hWnd);

  GetWindowRect(&m_regionRect);
  if (m_showTray) {
    // ToggleTray flips the flag first, so it is cleared here to come out true again. That way the
    // opening code also adds the tray's height, hides the buttons and makes the region at startup.
    m_showTray = false;
    ToggleTray();
  } else {
    RECT client{};
    GetClientRect(&client);
    SetRegion(ClosedRegionPieces(client));
  }
  ShowItem(m_hWnd, kItemTrayClose, m_showTray);
  ShowItem(m_hWnd, kItemTrayOpen, !m_showTray);
}

// An open tray hides the buttons from kItemCreate to kItemOptions, so kItemPrevLoop moves up to
// the close button. This only sets the anchor; the item moves with the caller's next Relayout.
void CPlayerWnd::AnchorPrevLoop() {
  if (m_showTray)
    LayoutManager.SetAnchor(kItemPrevLoop, ui::kSideLeft, ui::kAnchorOppositeEdge, 0,
                            kItemTrayClose);
  else
    LayoutManager.SetAnchor(kItemPrevLoop, ui::kSideLeft, ui::kAnchorOppositeEdge, 3, kItemOptions);
}

TrayOutline CPlayerWnd::TrayShape() const {
  return TrayOutline{m_trayHeight, m_featureTray.Margin(), m_minWidth};
}

// On failure the old region and its data stay, and false tells OnSized to keep m_regionRect with
// them.
bool CPlayerWnd::SetRegion(const std::vector<RegionPiece>& pieces) {
  HRGN region = MakeRegionFromPieces(pieces);
  if (!region) {
    platform::LogWarning("player", "window shape not made; the previous one stays");
    return false;
  }
  // The data is copied while the handle is still ours; OnSized stretches this copy later.
  m_regionData = CopyRegionData(region);
  // The window owns the region from here on.
  ::SetWindowRgn(m_hWnd, region, TRUE);
  return true;
}

void CPlayerWnd::RefreshTransparentChildren() {
  CSkinnedDialogBase::RefreshTransparentChildren();
  if (m_btnMiniMode.m_hWnd) m_btnMiniMode.Invalidate();
}

void CPlayerWnd::OnSized() {
  // No region has been made yet, so there is nothing to stretch; SetupLayout makes the first one.
  if (m_regionData.empty()) return;
  RECT client{};
  GetClientRect(&client);
  const TrayOutline tray = TrayShape();
  RegionStretch stretch{};
  if (!PlanRegionStretch(m_regionRect, client, m_showTray, tray, &stretch)) return;
  // While the right corner lies within reach of the tray tab's end, part
  // of its edges would stay behind; the outline is made anew there.
  const LONG oldWidth = m_regionRect.right - m_regionRect.left;
  // With a pivot at 400 and, say, a corner size of 10, an old width of up to 410 rebuilds the
  // outline and 411 stretches it.
  if (oldWidth <= stretch.pivot.x + kRegionCornerSize) {
    const RECT& player = stretch.regionRect;
    if (SetRegion(m_showTray ? OpenRegionPieces(player, tray) : ClosedRegionPieces(player)))
      m_regionRect = player;
    return;
  }
  HRGN region = StretchKeptRegion(&m_regionData, stretch);
  if (!region) return;
  ::SetWindowRgn(m_hWnd, region, TRUE);
  // Moved on only after success, so the next stretch still measures from the region the window
  // really has.
  m_regionRect = stretch.regionRect;
}

void CPlayerWnd::PaintOverlay(HDC dc) {
  if (m_tipPanel.IsWindow()) m_tipPanel.PaintOnParent(dc, m_hWnd);
}

// The flag is flipped first because AnchorPrevLoop and the item visibility below read the new
// state.
void CPlayerWnd::ToggleTray() {
  m_showTray = !m_showTray;
  RECT window{};
  GetWindowRect(&window);
  AnchorPrevLoop();
  ShowItem(m_hWnd, kItemTrayClose, m_showTray);
  for (int id : {kItemTrayOpen, kItemCreate, kItemInvite, kItemLoops, kItemNetwork, kItemOptions})
    ShowItem(m_hWnd, id, !m_showTray);
  const int width = window.right - window.left, height = window.bottom - window.top;
  if (m_showTray) {
    if (HWND tray = m_featureTray.GetHwnd()) ::ShowWindow(tray, SW_SHOW);
    // Measured before the window grows, so the rectangle covers the player part alone; TrayShape
    // supplies the rest of the outline.
    GetClientRect(&m_regionRect);
    SetRegion(OpenRegionPieces(m_regionRect, TrayShape()));
    // A height of 100 with a tray of 200 becomes 300; closing takes the same 200 off again.
    SetWindowPos(nullptr, window.left, window.top, width, height + m_trayHeight, SWP_NOZORDER);
    // While maximized, the kept normal rectangle takes the same change, so it does not fall behind
    // the tray.
    if (m_maximized) m_normalRect.bottom += m_trayHeight;
  } else {
    // The tray window stays; it falls outside the window.
    SetWindowPos(nullptr, window.left, window.top, width, height - m_trayHeight, SWP_NOZORDER);
    if (m_maximized) m_normalRect.bottom -= m_trayHeight;
    // Closing measures after the window has shrunk, the reverse of opening, so the tray is no
    // longer in the rectangle.
    GetWindowRect(&m_regionRect);
    RECT client{};
    GetClientRect(&client);
    SetRegion(ClosedRegionPieces(client));
  }
  LayoutManager.Relayout();
  Invalidate();
}

// Windows may refuse the foreground to a thread that does not hold it. Sharing input with the
// foreground window's thread for the two calls gets round that.
void CPlayerWnd::ForceForeground(HWND hwnd) {
  if (!hwnd || !::IsWindow(hwnd) || !::IsWindowEnabled(hwnd)) return;
  const DWORD self = ::GetCurrentThreadId();
  const HWND foreground = ::GetForegroundWindow();
  const DWORD other = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
  // No attaching when there is no foreground window or it already belongs to this thread.
  const bool attach = other && other != self;
  if (attach) ::AttachThreadInput(self, other, TRUE);
  ::SetForegroundWindow(hwnd);
  ::SetFocus(hwnd);
  // Has to match the attach above, so nothing may return in between; otherwise both threads would
  // keep sharing focus and key state.
  if (attach) ::AttachThreadInput(self, other, FALSE);
}
