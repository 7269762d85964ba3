// Moving by the caption, resizing by the edges and grips, and the window's
// own maximize.
#include <algorithm>

#include "ui/dialog/SkinnedDialogBase.h"

namespace ui {
namespace {

// True only when all bits of the mask are set, unlike a plain & test, which one bit satisfies. A
// grip therefore needs both kResizeHorizontal and its own flag.
bool Has(UINT bits, UINT mask) {
  return (bits & mask) == mask;
}

HCURSOR SizeCursor(const char* name) {
  return ::LoadCursor(nullptr, name);
}

// A wait cursor for the lifetime of the object.
class WaitCursor {
 public:
  // The previous cursor is kept by the constructor and put back by the destructor, so it returns
  // on every way out of the scope. Copying is deleted because a second object would restore it
  // twice.
  WaitCursor() : old_(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { ::SetCursor(old_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR old_;
};

}  // namespace

// Gives the window's edges in client coordinates, the system in which mouse messages report x and
// y, so hit tests can compare them directly.
RECT CSkinnedDialogBase::WindowRectInClient() const {
  RECT rect;
  GetWindowRect(&rect);
  ScreenToClientRect(m_hWnd, &rect);
  return rect;
}

// Sets the cursor for a pointer resting on a resize zone and returns 1, or returns 0 and leaves
// the cursor alone. The bottom corner grips are tested before the edges because the zones overlap.
// With right = 400 and a grip width of 12, the right grip starts at x = 389.
int CSkinnedDialogBase::UpdateResizeCursor(int x, int y, const RECT& rect) {
  bool rightGrip = x > rect.right - m_gripWidth && y > rect.bottom - m_gripHeight &&
                   Has(m_resizeFlags, kResizeHorizontal | kResizeRightGrip);
  bool leftGrip = x < rect.left + m_gripWidth && y > rect.bottom - m_gripHeight &&
                  Has(m_resizeFlags, kResizeHorizontal | kResizeLeftGrip);
  if (rightGrip || leftGrip) {
    const char* cursor = IDC_SIZEWE;
    // A grip sizes diagonally only when vertical resizing is allowed too; otherwise it acts as a
    // horizontal handle.
    if (m_resizeFlags & kResizeVertical) cursor = rightGrip ? IDC_SIZENWSE : IDC_SIZENESW;
    ::SetCursor(SizeCursor(cursor));
    return 1;
  }
  bool onRight = x > rect.right - m_borderWidth && (m_resizeFlags & kResizeHorizontal);
  bool onBottom = y > rect.bottom - m_borderWidth && (m_resizeFlags & kResizeVertical);
  if (onRight) {
    const char* cursor = IDC_SIZEWE;
    if (onBottom) cursor = (m_dragState & kDragFromRight) ? IDC_SIZENWSE : IDC_SIZENESW;
    ::SetCursor(SizeCursor(cursor));
    return 1;
  }
  if (onBottom) {
    ::SetCursor(SizeCursor(IDC_SIZENS));
    return 1;
  }
  return 0;
}

void CSkinnedDialogBase::SetDragCursor(UINT state) {
  const char* cursor = IDC_SIZENS;
  if (!(state & kDragBottom))
    cursor = IDC_SIZEWE;
  else if (state & kDragSide)
    cursor = (state & kDragFromRight) ? IDC_SIZENWSE : IDC_SIZENESW;
  ::SetCursor(SizeCursor(cursor));
}

// Decides whether a press starts a resize, moves the window or is passed on. A resize only records
// its kind in m_dragState and captures the mouse; OnMouseMove then does the sizing and OnLButtonUp
// ends it.
LRESULT CSkinnedDialogBase::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  auto moveByCaption = [&]() -> LRESULT {
    if (y > m_captionHeight) {
      handled = FALSE;
      return 0;
    }
    POINT screen{x, y};
    ::ClientToScreen(m_hWnd, &screen);
    // Posing as a press on a system caption hands the move to Windows' own move loop. That message
    // carries screen coordinates, hence the conversion above.
    PostMessage(WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION), MAKELPARAM(screen.x, screen.y));
    return 0;
  };
  if (m_maximized) {
    // A maximized window that can grow both ways fills the whole area and is not moved. One that
    // grows in a single direction may still be dragged by its caption, and OnMoving holds its
    // stretched axis in place.
    if (Has(m_resizeFlags, kResizeVertical | kResizeHorizontal) || y > m_captionHeight) {
      SetFocus();
      handled = FALSE;
      return 0;
    }
    return moveByCaption();
  }
  // While frozen, the press is swallowed: neither a resize nor a move starts.
  if (m_dragState & kDragFrozen) return 0;
  if (m_resizeFlags == 0 || !IsSkinned()) return moveByCaption();

  RECT rect = WindowRectInClient();
  // The side bits are cleared first so that a grip caught on the left in an earlier drag does not
  // count in this one.
  UINT grip = m_dragState & ~(kDragFromLeft | kDragFromRight);
  if (x > rect.right - m_gripWidth && Has(m_resizeFlags, kResizeHorizontal | kResizeRightGrip))
    grip |= kDragSide | kDragFromRight;
  if (x < rect.left + m_gripWidth && Has(m_resizeFlags, kResizeHorizontal | kResizeLeftGrip))
    grip |= kDragSide | kDragFromLeft;
  if (y > rect.bottom - m_gripHeight && (m_resizeFlags & kResizeVertical)) grip |= kDragBottom;
  UINT border = m_dragState;
  if (x > rect.right - m_borderWidth && (m_resizeFlags & kResizeHorizontal)) border |= kDragSide;
  if (y > rect.bottom - m_borderWidth && (m_resizeFlags & kResizeVertical)) border |= kDragBottom;

  // The grip result wins over the border result when it has a bottom or side bit, as it also
  // records which side was caught, and OnMouseMove and SetDragCursor read that.
  UINT chosen = 0;
  if (grip & (kDragBottom | kDragSide))
    chosen = grip;
  else if (border & (kDragBottom | kDragSide))
    chosen = border;
  if (!chosen) return moveByCaption();
  // Capture keeps mouse messages coming when the pointer leaves the window, which happens whenever
  // it is being enlarged.
  m_dragState = chosen;
  ::SetCapture(m_hWnd);
  SetDragCursor(m_dragState);
  return 0;
}

LRESULT CSkinnedDialogBase::OnMouseMove(WPARAM, LPARAM lParam) {
  if (m_resizeFlags == 0 || !IsSkinned() || !(m_dragState & kDragTracking)) return 0;
  // The coordinates are signed and go negative when a captured pointer passes the left or top
  // edge.
  int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  if (!(m_dragState & (kDragBottom | kDragSide))) {
    if (!m_maximized) UpdateResizeCursor(x, y, WindowRectInClient());
    return 0;
  }
  SetDragCursor(m_dragState);
  RECT window;
  GetWindowRect(&window);
  int left = window.left, top = window.top;
  int width = window.right - window.left, height = window.bottom - window.top;
  if (m_dragState & kDragSide) {
    // x is the pointer's offset from the left edge, so the right edge stays put. With left 100,
    // width 400 and a minimum of 300, x = -20 gives left 80 and width 420, while x = 150 would
    // leave 250 and changes nothing.
    if (m_dragState & kDragFromLeft) {
      // The left edge follows the pointer only while the minimum width holds.
      if (width - x >= m_minWidth) {
        left += x;
        width -= x;
      }
    } else {
      // The left edge is fixed here, so x is itself the new width, held at the minimum.
      width = std::max(x, m_minWidth);
    }
  }
  if (m_dragState & kDragBottom) height = std::max(y, m_minHeight);
  // Set before MoveWindow because the size messages are sent during that call.
  SetResizingWithMouse(true);
  MoveWindow(left, top, width, height, TRUE);
  Invalidate(FALSE);
  return 0;
}

LRESULT CSkinnedDialogBase::OnLButtonUp() {
  ::ReleaseCapture();
  if (m_dragState & (kDragBottom | kDragSide)) {
    // Only the bits that mark a running drag are cleared; kDragTracking stays, so hovering still
    // updates the cursor. A release without a drag does not reach OnResizeEnd.
    m_dragState &= ~(kDragBottom | kDragSide);
    SetResizingWithMouse(false);
    OnResizeEnd();
  }
  return 0;
}

// Maximizing here is an ordinary resize to the monitor's work area, not the system's maximized
// state, so m_maximized and m_normalRect are what remember it.
void CSkinnedDialogBase::ToggleMaximize() {
  WaitCursor wait;
  if (m_maximized) {
    m_maximized = false;
    SetWindowPos(nullptr, m_normalRect.left, m_normalRect.top,
                 m_normalRect.right - m_normalRect.left, m_normalRect.bottom - m_normalRect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowButton(m_maximizeId, true);
    ShowButton(m_restoreId, false);
    ShowWindow(SW_SHOWNORMAL);
  } else {
    // Has to be read before FitToMonitor changes the window, or the size to return to would be
    // lost.
    GetWindowRect(&m_normalRect);
    FitToMonitor(kFitWorkArea);
    GetWindowRect(&m_maximizedRect);
    m_maximized = true;
    ShowButton(m_maximizeId, false);
    ShowButton(m_restoreId, true);
  }
  Invalidate(TRUE);
}

// An id of 0 means the dialog has no such button, and an id without a control is ignored.
// SW_SHOWNA shows the button without activating it.
void CSkinnedDialogBase::ShowButton(int id, bool show) {
  if (!id) return;
  HWND button = GetDlgItem(id);
  if (button) ::ShowWindow(button, show ? SW_SHOWNA : SW_HIDE);
}

// Works out a rectangle on the nearest monitor without moving anything. Centring keeps the size: a
// width of 400 on an area from 0 to 1920 gives left = 760. Otherwise each axis is stretched to the
// area only if its resize flag is set. If the monitor cannot be queried, the input comes back
// unchanged.
RECT CSkinnedDialogBase::ClampRectToMonitor(const RECT& rect, UINT flags) const {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfo(::MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) return rect;
  const RECT& area = (flags & kFitWorkArea) ? info.rcWork : info.rcMonitor;
  RECT result = rect;
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (flags & kFitCenter) {
    result.left = area.left + ((area.right - area.left) - width) / 2;
    result.top = area.top + ((area.bottom - area.top) - height) / 2;
    result.right = result.left + width;
    result.bottom = result.top + height;
    return result;
  }
  if (m_resizeFlags & kResizeHorizontal) {
    result.left = area.left;
    result.right = area.right;
  }
  if (m_resizeFlags & kResizeVertical) {
    result.top = area.top;
    result.bottom = area.bottom;
  }
  return result;
}

void CSkinnedDialogBase::FitToMonitor(UINT flags) {
  RECT window;
  GetWindowRect(&window);
  RECT fitted = ClampRectToMonitor(window, flags);
  SetWindowPos(nullptr, fitted.left, fitted.top, fitted.right - fitted.left,
               fitted.bottom - fitted.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Edits the proposed rectangle in place, which is how a window constrains a move. The axis that
// cannot be resized is the one that may move, and m_normalRect follows along it with its size
// kept: a normal rectangle from 100 to 250 and a new top of 40 become 40 to 190.
LRESULT CSkinnedDialogBase::OnMoving(RECT* moving) {
  if (!(m_resizeFlags & kResizeVertical)) {
    moving->left = m_maximizedRect.left;
    moving->right = m_maximizedRect.right;
    int height = m_normalRect.bottom - m_normalRect.top;
    m_normalRect.top = moving->top;
    m_normalRect.bottom = moving->top + height;
  }
  if (!(m_resizeFlags & kResizeHorizontal)) {
    moving->top = m_maximizedRect.top;
    moving->bottom = m_maximizedRect.bottom;
    int width = m_normalRect.right - m_normalRect.left;
    m_normalRect.left = moving->left;
    m_normalRect.right = moving->left + width;
  }
  return 1;
}

}  // namespace ui
