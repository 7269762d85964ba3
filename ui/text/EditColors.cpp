/*
 * Swaps and hands out the font and brush so that the edit does not keep a font that has been
 * deleted.
 */
#include "ui/text/EditColors.h"

#include "platform/gdi/Gdi.h"

namespace ui {

void CEditColors::Set(HWND edit, COLORREF text, COLORREF background, HFONT font) {
  text_ = text;
  background_ = background;
  HBRUSH brush = ::CreateSolidBrush(background);
  if (font_applied_ && ::IsWindow(edit))
    ::SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // The old font is deleted only now, after the edit has received the new one.
  Free();
  font_ = font;
  brush_ = brush;
  if (::IsWindow(edit)) ::InvalidateRect(edit, nullptr, TRUE);
}

LRESULT CEditColors::Answer(HWND edit, HDC dc, BOOL& handled) {
  if (!brush_) {
    handled = FALSE;
    return 0;
  }
  if (!font_applied_) {
    // Set before sending, so a colour request raised by WM_SETFONT does not send the font again.
    font_applied_ = true;
    ::SendMessage(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  ::SetTextColor(dc, text_);
  ::SetBkColor(dc, background_);
  return reinterpret_cast<LRESULT>(brush_);
}

void CEditColors::Detach(HWND edit) {
  if (font_applied_) ::SendMessage(edit, WM_SETFONT, 0, FALSE);
  font_applied_ = false;
}

void CEditColors::Free() {
  if (font_) ::DeleteObject(font_);
  if (brush_) ::DeleteObject(brush_);
  font_ = nullptr;
  brush_ = nullptr;
}

}  // namespace ui
