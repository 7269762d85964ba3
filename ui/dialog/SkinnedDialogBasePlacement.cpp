// The window placement store: one 44-byte record per window name under
// HKEY_CURRENT_USER "SOFTWARE\Quorvale Player\WindowPlacement".
#include <algorithm>

#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "ui/dialog/SkinnedDialogBase.h"

namespace ui {
namespace {

constexpr int kOnScreenMargin = 50;

// The area a stored placement must lie in: the virtual screen, which is
// never smaller than the primary screen.
RECT ScreenBounds() {
  int vx = ::GetSystemMetrics(SM_XVIRTUALSCREEN), vy = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
  int primaryWidth = ::GetSystemMetrics(SM_CXSCREEN),
      primaryHeight = ::GetSystemMetrics(SM_CYSCREEN);
  RECT bounds{std::min(0, vx), std::min(0, vy), primaryWidth + std::max(0, vx),
              primaryHeight + std::max(0, vy)};
  // A monitor right of or below the primary one widens the virtual screen
  // past the primary's size; placements there are on screen too.
  bounds.right = std::max<LONG>(bounds.right, vx + ::GetSystemMetrics(SM_CXVIRTUALSCREEN));
  bounds.bottom = std::max<LONG>(bounds.bottom, vy + ::GetSystemMetrics(SM_CYVIRTUALSCREEN));
  return bounds;
}

}  // namespace

void CSkinnedDialogBase::SavePlacement(HWND window, const char* name) {
  WINDOWPLACEMENT placement;
  if (!::GetWindowPlacement(window, &placement)) return;
  if (m_maximized) {
    placement.showCmd = SW_SHOWMAXIMIZED;
    placement.rcNormalPosition = m_normalRect;
  }
  SaveWindowPlacement(placement, name);
}

void CSkinnedDialogBase::RestorePlacement(HWND window, const char* name) {
  ::GetWindowRect(window, &m_maximizedRect);
  WINDOWPLACEMENT placement;
  if (!RestoreWindowPlacement(&placement, name)) {
    ::ShowWindow(window, SW_SHOW);
    ShowCaptionButtons();
    return;
  }
  RECT& normal = placement.rcNormalPosition;
  if (normal.right <= normal.left || normal.bottom <= normal.top) {
    GetLogger()->Warning("placement \"%s\" has an empty rectangle; the window opens where it is",
                         name);
    m_maximized = false;
    ::ShowWindow(window, SW_SHOW);
    ShowCaptionButtons();
    return;
  }
  if (placement.showCmd == SW_SHOWMAXIMIZED) {
    m_maximized = true;
    placement.showCmd = SW_SHOWNORMAL;
    m_normalRect = normal;
    normal = ClampRectToMonitor(normal, kFitWorkArea);
  } else if (placement.showCmd != SW_SHOWNORMAL) {
    // A window saved hidden or minimized opens shown, so it cannot be lost.
    placement.showCmd = SW_SHOWNORMAL;
  }

  RECT bounds = ScreenBounds();
  bool onScreen = normal.top + m_captionHeight + 2 >= bounds.top &&
                  normal.left + kOnScreenMargin < bounds.right &&
                  normal.right > bounds.left + kOnScreenMargin &&
                  normal.top + kOnScreenMargin < bounds.bottom;
  if (!onScreen) {
    m_maximized = false;
    ::ShowWindow(window, SW_SHOW);
    return;
  }
  m_maximizedRect = normal;
  ::SetWindowPlacement(window, &placement);
  ShowCaptionButtons();
}

void CSkinnedDialogBase::ShowCaptionButtons() {
  ShowButton(m_maximizeId, !m_maximized);
  ShowButton(m_restoreId, m_maximized);
  ShowButton(m_minimizeId, true);
}

}  // namespace ui
