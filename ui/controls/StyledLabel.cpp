/*
 * Styles a subclassed static control by answering the WM_CTLCOLORSTATIC that its parent reflects
 * back to it. The text and font setters store their value and then redraw, which makes the handler
 * put the new font and colour into the control's DC. The two edge setters go straight to the
 * window's style bits.
 */
#include "ui/controls/StyledLabel.h"

#include "platform/gdi/Gdi.h"
#include "ui/controls/TransparentChild.h"

namespace ui {

CStyledLabel::CStyledLabel()
    : text_color_(::GetSysColor(COLOR_WINDOWTEXT)),
      face_brush_(::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE))) {}

CStyledLabel::~CStyledLabel() {
  if (background_brush_) ::DeleteObject(background_brush_);
  ::DeleteObject(face_brush_);
}

void CStyledLabel::Redraw() {
  // Before a window is attached, a setter only stores its value for the first paint.
  if (m_hWnd) RedrawNow(m_hWnd);
}

void CStyledLabel::SetTextColor(COLORREF color) {
  text_color_ = color;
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
  if (background_brush_) ::DeleteObject(background_brush_);
  background_color_ = color;
  background_brush_ = ::CreateSolidBrush(color);
}

void CStyledLabel::SetStaticEdge(bool on) { ChangeStyleBit(m_hWnd, GWL_EXSTYLE, WS_EX_STATICEDGE, on); }

void CStyledLabel::SetBorder(bool on) { ChangeStyleBit(m_hWnd, GWL_STYLE, WS_BORDER, on); }

LRESULT CStyledLabel::OnCtlColorStatic(UINT, WPARAM wParam, LPARAM, BOOL&) {
  HDC dc = reinterpret_cast<HDC>(wParam);
  ::SelectObject(dc, font_.Get());
  ::SetTextColor(dc, text_color_);
  ::SetBkMode(dc, TRANSPARENT);
  // The brush stays owned by this object; the control only fills with it.
  return reinterpret_cast<LRESULT>(background_brush_);
}

}  // namespace ui
