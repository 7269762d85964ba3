/*
 * Gives a dialog's edit box its own colours and bold font by answering the WM_CTLCOLOREDIT its
 * parent reflects. SetColorsAndFont may come before or after the window exists: it stores the
 * colours and builds the font and brush, and OnCtlColorEdit applies them when the edit is about to
 * draw. The object owns both GDI objects and frees them when they are replaced or when it dies.
 */
#include "ui/controls/BoldColorEdit.h"

#include <cstring>

#include "platform/gdi/Gdi.h"

namespace ui {

CBoldColorEdit::~CBoldColorEdit() {
  if (font_) ::DeleteObject(font_);
  if (background_brush_) ::DeleteObject(background_brush_);
}

void CBoldColorEdit::SetColorsAndFont(COLORREF textColor, COLORREF backgroundColor, const char* face,
                                      int pixels) {
  text_color_ = textColor;
  background_color_ = backgroundColor;
  LOGFONT logfont{};
  std::strncpy(logfont.lfFaceName, face ? face : "", LF_FACESIZE - 1);
  // A negative height asks for the character height without internal leading: 14 gives -14.
  logfont.lfHeight = -pixels;
  logfont.lfWeight = 700;
  logfont.lfQuality = ANTIALIASED_QUALITY;
  HFONT font = ::CreateFontIndirect(&logfont);
  HBRUSH brush = ::CreateSolidBrush(backgroundColor);
  // The edit may hold the old font already: it gets the new one before the
  // old one is deleted.
  if (font_applied_ && ::IsWindow(m_hWnd)) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (font_) ::DeleteObject(font_);
  if (background_brush_) ::DeleteObject(background_brush_);
  font_ = font;
  background_brush_ = brush;
  if (::IsWindow(m_hWnd)) Invalidate();
}

LRESULT CBoldColorEdit::OnCtlColorEdit(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Without a brush no colours were set, so the message goes on to default handling.
  if (!background_brush_) {
    handled = FALSE;
    return 0;
  }
  if (!font_applied_) {
    font_applied_ = true;
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  HDC dc = reinterpret_cast<HDC>(wParam);
  ::SetTextColor(dc, text_color_);
  ::SetBkColor(dc, background_color_);
  return reinterpret_cast<LRESULT>(background_brush_);
}

}  // namespace ui
