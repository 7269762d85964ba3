#pragma once
// A static control of a dialog, subclassed to show its text in its own font
// and colour over the parent's background, or over a colour of its own.
#include <string>

#include "ui/controls/LabelFont.h"
#include "platform/winlib/WindowImpl.h"

namespace ui {

class CStyledLabel : public platform::WindowImpl<CStyledLabel> {
 public:
  MSG_MAP_BEGIN(CStyledLabel)
    ON_MESSAGE(OCM__BASE + WM_CTLCOLORSTATIC, OnCtlColorStatic)
    DEFAULT_REFLECTION_HANDLER()
  MSG_MAP_END()

  CStyledLabel();
  ~CStyledLabel() override;

  void SetTextColor(COLORREF color);
  void SetBold(bool bold);
  void SetFontSize(int pixels);
  void SetFontName(const char* face);
  virtual void SetBackgroundColor(COLORREF color);
  void SetStaticEdge(bool on);
  void SetBorder(bool on);

  HFONT Font() const { return font_.Get(); }
  HBRUSH BackgroundBrush() const { return background_brush_; }

 private:
  LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM, BOOL&);
  void Redraw();

  COLORREF text_color_;
  COLORREF background_color_ = 0;
  HBRUSH background_brush_ = nullptr;
  HBRUSH face_brush_;
  CLabelFont font_;
  std::string text_;
};

}  // namespace ui
