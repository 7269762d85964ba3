/*
 * Turns mouse and keyboard input on a scroll bar window into scroll messages for its parent, and
 * maps the SBM_ messages onto the window's SB_CTL bar. Painting, mouse tracking and the SBM_
 * handlers all work on that one bar, so there is no second copy of the range or position to keep
 * in step. Keys take another path: KeyCode translates them and Notify sends the result, leaving
 * the position alone. The parent must therefore set the new position itself for a key press to
 * move the thumb.
 */
#include "platform/controls/ScrollBar.h"

#include "platform/controls/ControlSupport.h"
#include "platform/controls/CommonControls.h"
#include "platform/window/Geometry.h"
#include "platform/window/Input.h"
#include "platform/window/Painting.h"

namespace platform::controls {

namespace {

// The bar keeps no state of its own beyond the font; its numbers are the
// window's SB_CTL bar.
constexpr int kFontSlot = 0;

// The bar's direction picks the message, and the position half of wParam is always 0, so a parent
// has to work from the code and the bar's current numbers.
void Notify(HWND hwnd, WORD code) {
  DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
  UINT message = (style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  SendMessage(GetParent(hwnd), message, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(hwnd));
}

// Both arrow axes map to the same codes whatever the bar's direction. On false, *code is left
// unset and must not be read.
bool KeyCode(WPARAM vk, WORD* code) {
  switch (vk) {
    case VK_UP:
    case VK_LEFT:
      *code = SB_LINEUP;
      return true;
    case VK_DOWN:
    case VK_RIGHT:
      *code = SB_LINEDOWN;
      return true;
    case VK_PRIOR:
      *code = SB_PAGEUP;
      return true;
    case VK_NEXT:
      *code = SB_PAGEDOWN;
      return true;
    case VK_HOME:
      *code = SB_TOP;
      return true;
    case VK_END:
      *code = SB_BOTTOM;
      return true;
    default:
      return false;
  }
}

LRESULT ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // A new bar starts with the empty range 0 to 0 until its owner sets one.
      SetScrollRange(hwnd, SB_CTL, 0, 0, FALSE);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_SETFONT:
      SetWindowLongPtr(hwnd, kFontSlot, static_cast<LONG_PTR>(wParam));
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return GetWindowLongPtr(hwnd, kFontSlot);
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the bar covers the whole client area
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PaintInto(hwnd, wParam, [&](HDC dc) { PaintScrollBar(hwnd, SB_CTL, dc); });
      return 0;
    }
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click; treating it as a press keeps
    // fast clicking from losing steps.
    case WM_LBUTTONDBLCLK: {
      if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_TABSTOP) SetFocus(hwnd);
      POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // TrackScrollBar takes screen coordinates, while the message carries client ones.
      ClientToScreen(hwnd, &point);
      TrackScrollBar(hwnd, SB_CTL, point);
      return 0;
    }
    case WM_KEYDOWN: {
      WORD code;
      if (KeyCode(wParam, &code)) Notify(hwnd, code);
      return 0;
    }
    // Auto-repeat sends many key-downs but one key-up, so a held key gives a run of scroll codes
    // closed by a single SB_ENDSCROLL.
    case WM_KEYUP: {
      WORD code;
      if (KeyCode(wParam, &code)) Notify(hwnd, SB_ENDSCROLL);
      return 0;
    }
    case SBM_SETPOS:
      return SetScrollPos(hwnd, SB_CTL, static_cast<int>(wParam), static_cast<BOOL>(lParam));
    case SBM_GETPOS:
      return GetScrollPos(hwnd, SB_CTL);
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      // Read before the range changes, because a narrower range can pull the position in and the
      // caller is owed the earlier one.
      int old = GetScrollPos(hwnd, SB_CTL);
      SetScrollRange(hwnd, SB_CTL, static_cast<int>(wParam), static_cast<int>(lParam),
                     message == SBM_SETRANGEREDRAW);
      return old;
    }
    case SBM_GETRANGE:
      GetScrollRange(hwnd, SB_CTL, reinterpret_cast<int*>(wParam), reinterpret_cast<int*>(lParam));
      return 0;
    case SBM_ENABLE_ARROWS:
      return EnableScrollBar(hwnd, SB_CTL, static_cast<UINT>(wParam));
    case SBM_SETSCROLLINFO:
      return SetScrollInfo(hwnd, SB_CTL, reinterpret_cast<const SCROLLINFO*>(lParam),
                           static_cast<BOOL>(wParam));
    case SBM_GETSCROLLINFO:
      return GetScrollInfo(hwnd, SB_CTL, reinterpret_cast<SCROLLINFO*>(lParam));
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void RegisterScrollBarClass() {
  RegisterControlClass(WC_SCROLLBAR, ScrollBarProc);
}

}  // namespace platform::controls
