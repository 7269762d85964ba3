/*
 * Gives a subclassed push button its own painting, with mouse, focus and key messages reduced to
 * three state bits. Handlers change these bits mainly through SetStateBit, which repaints at once
 * through OnPaint and the virtual DoPaint. Mouse capture decides whether a press is under way:
 * moves during capture turn the pressed bit on and off, and losing capture clears it. In hover
 * mode this code takes the capture and sends BN_CLICKED itself; otherwise the original button
 * procedure does both.
 */
#include "ui/buttons/BitmapButtonBase.h"

#include "platform/gdi/Gdi.h"

namespace ui {

CBitmapButtonBase::~CBitmapButtonBase() {
  DestroyToolTip();
}

bool CBitmapButtonBase::AttachButton(HWND button) {
  // A failed subclassing returns before the style or the tooltip is touched.
  if (!::IsWindow(button) || !SubclassWindow(button)) return false;
  // The button type is a number in the low bits, not a set of flags, so the old type is cleared
  // before BS_OWNERDRAW goes in.
  DWORD style = GetStyle();
  ::SetWindowLongPtr(m_hWnd, GWL_STYLE,
                     static_cast<LONG_PTR>((style & ~BS_TYPEMASK) | BS_OWNERDRAW));
  DestroyToolTip();
  tooltip_ = ::CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP, 0, 0, 0, 0, m_hWnd,
                              nullptr, nullptr, nullptr);
  return true;
}

void CBitmapButtonBase::DestroyToolTip() {
  // The tooltip may already have been destroyed by the system, so the handle is tested first.
  // Clearing it lets AttachButton, OnDestroy and the destructor all call this in turn.
  if (tooltip_ && ::IsWindow(tooltip_)) ::DestroyWindow(tooltip_);
  tooltip_ = nullptr;
}

DWORD CBitmapButtonBase::SetExtendedStyle(DWORD style, DWORD mask) {
  DWORD old = extended_style_;
  // With old style 0x1, style 0x2 and mask 0x2 the result is 0x3. With mask 0 the whole style is
  // replaced, giving 0x2.
  extended_style_ = mask == 0 ? style : (extended_style_ & ~mask) | (style & mask);
  return old;
}

void CBitmapButtonBase::SetImages(int normal, int pushed, int focusOrHover, int disabled) {
  images_[kImageNormal] = normal;
  images_[kImagePushed] = pushed;
  images_[kImageFocusOrHover] = focusOrHover;
  images_[kImageDisabled] = disabled;
}

void CBitmapButtonBase::SetStateBit(unsigned bit, bool on) {
  unsigned wanted = on ? (state_ | bit) : (state_ & ~bit);
  // Repeated mouse moves and key repeats ask for the same state again; returning here keeps them
  // from repainting.
  if (wanted == state_) return;
  state_ = wanted;
  if (!m_hWnd) return;
  Invalidate();
  ::UpdateWindow(m_hWnd);
}

void CBitmapButtonBase::RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!tooltip_ || !::IsWindow(tooltip_)) return;
  // The tooltip expects a whole MSG as taken from the queue, so one is rebuilt from the handler's
  // arguments, with the current pointer position in screen coordinates.
  MSG msg;
  msg.hwnd = m_hWnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = ::GetMessageTime();
  ::GetCursorPos(&msg.pt);
  ::SendMessage(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

void CBitmapButtonBase::RelayMouseMove(UINT message, WPARAM wParam, LPARAM lParam) {
  RelayToToolTip(message, wParam, lParam);
}

LRESULT CBitmapButtonBase::OnRelayMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  RelayToToolTip(message, wParam, lParam);
  // Left unhandled so that the same message goes on to its own entry in the map, such as
  // OnLButtonDown.
  handled = FALSE;
  return 0;
}

LRESULT CBitmapButtonBase::OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // WM_PRINTCLIENT brings the caller's device context in wParam. BeginPaint is skipped then, since
  // there is no update region to validate.
  if (wParam) {
    DoPaint(reinterpret_cast<HDC>(wParam));
    return 0;
  }
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  DoPaint(dc);
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CBitmapButtonBase::OnFocus(UINT message, WPARAM, LPARAM, BOOL& handled) {
  SetStateBit(kFocused, message == WM_SETFOCUS);
  handled = FALSE;
  return 0;
}

LRESULT CBitmapButtonBase::OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  RelayMouseMove(message, wParam, lParam);
  if (::GetCapture() == m_hWnd) {
    // During capture the pointer may be left of or above the button, so the coordinates are read
    // as signed. With the button's left edge at screen x 100, client x -5 becomes 95 and the face
    // shows as released; moving back in presses it again.
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ClientToScreen(m_hWnd, &point);
    RECT window;
    GetWindowRect(&window);
    SetStateBit(kPressed, ::PtInRect(&window, point) != 0);
  } else if (IsHoverMode() && !(state_ & kMouseOver)) {
    // Leave tracking ends with each WM_MOUSELEAVE and has to be requested anew. The mouse-over bit
    // doubles as the sign that a request is pending.
    SetStateBit(kMouseOver, true);
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    ::TrackMouseEvent(&track);
  }
  handled = FALSE;
  return 0;
}

LRESULT CBitmapButtonBase::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  SetStateBit(kMouseOver, false);
  return 0;
}

LRESULT CBitmapButtonBase::OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  LRESULT result = 0;
  if (IsHoverMode())
    ::SetCapture(m_hWnd);
  else
    result = DefWindowProc(message, wParam, lParam);
  // Without hover mode the original procedure takes the capture, so the press is recorded only if
  // it did.
  if (::GetCapture() == m_hWnd) SetStateBit(kPressed, true);
  return result;
}

LRESULT CBitmapButtonBase::OnLButtonDblClk(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // A second click counts as a press of its own.
  LRESULT result = 0;
  if (!IsHoverMode()) result = DefWindowProc(message, wParam, lParam);
  // The default handling may have ended in the window's destruction.
  if (!m_hWnd) return result;
  // OnLButtonUp acts only while the button holds the capture, so it is taken here if the original
  // procedure did not.
  if (::GetCapture() != m_hWnd) ::SetCapture(m_hWnd);
  SetStateBit(kPressed, true);
  return result;
}

LRESULT CBitmapButtonBase::OnLButtonUp(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The handle and the mode are kept in locals because the default handling can send the click,
  // and its receiver may destroy the button.
  HWND self = m_hWnd;
  bool captured = ::GetCapture() == self;
  // Must precede DefWindowProc, which sends the click itself without hover mode.
  if (captured && (state_ & kPressed)) OnBeforeClick();
  LRESULT result = 0;
  bool hover = IsHoverMode();
  if (!hover) result = DefWindowProc(message, wParam, lParam);
  if (::IsWindow(self) && ::GetCapture() == self) {
    // The click goes out before the capture is released, because the release brings
    // OnCaptureChanged, which clears kPressed. A release outside the button sends nothing, as
    // OnMouseMove has cleared the bit by then.
    if (hover && (state_ & kPressed))
      ::SendMessage(GetParent(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                    reinterpret_cast<LPARAM>(self));
    // The parent may have destroyed the button on the click.
    if (::IsWindow(self) && ::GetCapture() == self) ::ReleaseCapture();
  }
  return result;
}

LRESULT CBitmapButtonBase::OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetStateBit(kPressed, false);
  handled = FALSE;
  return 0;
}

LRESULT CBitmapButtonBase::OnSpaceKey(UINT message, WPARAM wParam, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (wParam != VK_SPACE) return 0;
  if (IsHoverMode()) {
    // Marking the key as handled keeps the push button underneath from turning it into a click.
    handled = TRUE;  // ignored
    return 0;
  }
  bool down = message == WM_KEYDOWN;
  if (!down && (state_ & kPressed)) OnBeforeClick();
  SetStateBit(kPressed, down);
  return 0;
}

LRESULT CBitmapButtonBase::OnEnable(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Being enabled is not one of the state bits, so no SetStateBit call would repaint the face.
  Invalidate();
  ::UpdateWindow(m_hWnd);
  handled = FALSE;
  return 0;
}

LRESULT CBitmapButtonBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  DestroyToolTip();
  // Cleared directly, since SetStateBit would repaint a window that is being destroyed.
  state_ = 0;
  handled = FALSE;
  return 0;
}

}  // namespace ui
