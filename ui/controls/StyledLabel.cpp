#include "ui/controls/StyledLabel.h"

#include <cstring>

#include "platform/gdi/Gdi.h"
#include "ui/controls/TransparentChild.h"

namespace ui {

CStyledLabel::CStyledLabel()
    : text_color_(::GetSysColor(COLOR_WINDOWTEXT)),
      face_brush_(::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE))),
      logfont_(DefaultUiLogFont()) {
  RecreateFont();
}

CStyledLabel::~CStyledLabel() {
  if (font_) ::DeleteObject(font_);
  if (background_brush_) ::DeleteObject(background_brush_);
  ::DeleteObject(face_brush_);
}

void CStyledLabel::RecreateFont() {
  if (font_) ::DeleteObject(font_);
  font_ = ::CreateFontIndirect(&logfont_);
}

void CStyledLabel::Redraw() {
  if (m_hWnd) RedrawNow(m_hWnd);
}

void CStyledLabel::SetTextColor(COLORREF color) {
  text_color_ = color;
  Redraw();
}

void CStyledLabel::SetBold(bool bold) {
  logfont_.lfWeight = bold ? 700 : 400;
  RecreateFont();
  Redraw();
}

void CStyledLabel::SetFontSize(int pixels) {
  logfont_.lfHeight = -pixels;
  RecreateFont();
  Redraw();
}

void CStyledLabel::SetFontName(const char* face) {
  std::strncpy(logfont_.lfFaceName, face ? face : "", LF_FACESIZE - 1);
  RecreateFont();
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
  ::SelectObject(dc, font_);
  ::SetTextColor(dc, text_color_);
  ::SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<LRESULT>(background_brush_);
}

}  // namespace ui
