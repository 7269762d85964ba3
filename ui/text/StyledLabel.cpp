/*
 * Keeps a text colour, a font and a background for a static control and hands them over when the
 * control's colour message is reflected back to it. The setters store a value and repaint if a
 * window exists, so they also work before one is attached.
 */
#include "ui/text/StyledLabel.h"

#include "platform/gdi/Gdi.h"
#include "ui/skin/TransparentChild.h"

namespace ui {

void CStyledLabel::Redraw() {
  if (m_hWnd) RedrawNow(m_hWnd);
}

void CStyledLabel::SetTextColor(COLORREF color) {
  colors_.text = color;
  Redraw();
}

void CStyledLabel::SetBold(bool bold) {
  font_.SetBold(bold);
  Redraw();
}

void CStyledLabel::SetFontSize(int pixels) {
  font_.SetPixels(pixels);
  Redraw();
}

void CStyledLabel::SetFontName(const char* face) {
  font_.SetFace(face);
  Redraw();
}

void CStyledLabel::SetBackgroundColor(COLORREF color) {
  colors_.SetBackground(color);
}

void CStyledLabel::SetStaticEdge(bool on) { ChangeStyleBit(m_hWnd, GWL_EXSTYLE, WS_EX_STATICEDGE, on); }

void CStyledLabel::SetBorder(bool on) { ChangeStyleBit(m_hWnd, GWL_STYLE, WS_BORDER, on); }

LRESULT CStyledLabel::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM, BOOL&) {
  HDC dc = reinterpret_cast<HDC>(wParam);
  ::SelectObject(dc, font_.Get());
  ::SetTextColor(dc, colors_.text);
  ::SetBkMode(dc, TRANSPARENT);
  // Windows fills the control with this brush, and the transparent mode set above lets it show
  // behind the letters.
  return reinterpret_cast<LRESULT>(colors_.BackgroundBrush());
}

}  // namespace ui
