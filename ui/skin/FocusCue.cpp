/*
 * Decides from live window state which keyboard cue a control shows, and draws the cues as
 * one-pixel frames in the system highlight colour. Nothing is cached, so an answer holds only for
 * the moment it is asked.
 */
#include "ui/skin/FocusCue.h"

#include <cstdint>

#include "platform/dialog/Dialog.h"

namespace ui {
namespace {

constexpr LRESULT kPushButton = DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON;

void Ring(HDC dc, RECT rect) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  ::FrameRect(dc, &rect, ::GetSysColorBrush(COLOR_HIGHLIGHT));
}

}  // namespace

bool ShowsFocusRing(HWND hwnd) {
  return ::GetFocus() == hwnd && !(::SendMessage(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
}

bool IsDefaultButton(HWND hwnd) {
  // Only a dialog with a default button has one for Enter.
  HWND parent = ::GetParent(hwnd);
  if (!parent) return false;
  auto def = static_cast<uintptr_t>(::SendMessage(parent, DM_GETDEFID, 0, 0));
  if (HIWORD(def) != DC_HASDEFID) return false;
  HWND focus = ::GetFocus();
  if (focus == hwnd) return true;
  // A focused push button beside this one takes Enter, so the default button loses its mark
  // meanwhile; a focused edit field leaves it.
  if (focus && ::GetParent(focus) == parent && (::SendMessage(focus, WM_GETDLGCODE, 0, 0) & kPushButton))
    return false;
  return LOWORD(def) == ::GetDlgCtrlID(hwnd);
}

void DrawFocusRing(HDC dc, const RECT& rect) {
  // A rect of 0,0,20,10 gets frames at 1,1,19,9 and 2,2,18,8.
  RECT ring = rect;
  ::InflateRect(&ring, -1, -1);
  Ring(dc, ring);
  ::InflateRect(&ring, -1, -1);
  Ring(dc, ring);
}

void DrawDefaultCue(HDC dc, const RECT& rect) {
  Ring(dc, rect);
}

}  // namespace ui
