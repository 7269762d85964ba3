/*
 * Creates and subclasses an edit, then steps into its messages to add colours, a frame and
 * select-all. Colours and font live in `colors_`, which answers each reflected WM_CTLCOLOREDIT.
 * Ctrl+A spans two messages: the key-down selects and sets a flag, and the next WM_CHAR clears it.
 */
#include "ui/text/ColorEdit.h"

#include <cstring>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Input.h"

namespace ui {
namespace {

// What TranslateMessage makes of Ctrl+A.
constexpr WPARAM kCtrlAChar = 0x01;

}  // namespace

CColorEdit::CColorEdit() : logfont_{} {}

HWND CColorEdit::CreateChild(HWND parent, RECT rect, DWORD style, UINT id) {
  HWND edit =
      ::CreateWindowEx(0, "EDIT", "", WS_CHILD | style, rect.left, rect.top, rect.right - rect.left,
                       rect.bottom - rect.top, parent,
                       reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  if (!edit) return nullptr;
  if (!SubclassWindow(edit)) {
    ::DestroyWindow(edit);
    return nullptr;
  }
  return edit;
}

void CColorEdit::SetColors(COLORREF textColor,
                           COLORREF backgroundColor,
                           const char* face,
                           int size) {
  // The colour is only stored here; no frame is drawn until SetFrameColor is called.
  if (!frame_set_) frame_color_ = backgroundColor;
  logfont_ = LOGFONT{};
  std::strncpy(logfont_.lfFaceName, face ? face : "", LF_FACESIZE - 1);
  logfont_.lfHeight = -size;
  colors_.Set(m_hWnd, textColor, backgroundColor, ::CreateFontIndirect(&logfont_));
}

void CColorEdit::SetFrameColor(COLORREF color) {
  frame_color_ = color;
  frame_set_ = true;
  // The colour may be chosen before the edit exists.
  if (::IsWindow(m_hWnd)) Invalidate();
}

LRESULT CColorEdit::OnCtlColorEdit(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  return colors_.Answer(m_hWnd, reinterpret_cast<HDC>(wParam), handled);
}

LRESULT CColorEdit::OnPaint(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The edit paints first, so that its own drawing does not cover the frame.
  LRESULT result = DefWindowProc(message, wParam, lParam);
  if (frame_set_) {
    RECT client;
    GetClientRect(&client);
    HDC dc = ::GetDC(m_hWnd);
    HBRUSH frame = ::CreateSolidBrush(frame_color_);
    ::FrameRect(dc, &client, frame);
    ::DeleteObject(frame);
    ::ReleaseDC(m_hWnd, dc);
  }
  return result;
}

LRESULT CColorEdit::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // GetKeyState is negative while the key is down.
  if ((wParam != 'A' && wParam != 'a') || ::GetKeyState(VK_CONTROL) >= 0) {
    handled = FALSE;
    return 0;
  }
  SendMessage(EM_SETSEL, 0, -1);
  SendMessage(EM_SCROLLCARET);
  select_all_done_ = true;
  return 0;
}

// After Ctrl+A, a 0x01 is swallowed, while an 'x' clears the flag and still reaches the edit.
LRESULT CColorEdit::OnChar(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (!select_all_done_) {
    handled = FALSE;
    return 0;
  }
  select_all_done_ = false;
  // Only the character of Ctrl+A itself is swallowed. Where Ctrl+A makes no
  // character, the next one is the user's first key after the select-all
  // and must reach the edit.
  if (wParam != kCtrlAChar) handled = FALSE;
  return 0;
}

LRESULT CColorEdit::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The font is taken back while the edit can still receive messages; the message then continues
  // to the default handling.
  colors_.Detach(m_hWnd);
  handled = FALSE;
  return 0;
}

}  // namespace ui
