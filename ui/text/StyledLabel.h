#pragma once
// A static control of a dialog, subclassed to show its text in its own font
// and colour over the parent's background, or over a colour of its own.
#include <string>

#include "platform/winlib/WindowImpl.h"
#include "ui/text/LabelColors.h"
#include "ui/text/LabelFont.h"

namespace ui {

class CStyledLabel : public platform::WindowImpl<CStyledLabel> {
 public:
  MSG_MAP_BEGIN(CStyledLabel)
    ON_MESSAGE(OCM__BASE + WM_CTLCOLORSTATIC, OnCtlColorStatic)
    DEFAULT_REFLECTION_HANDLER()
  MSG_MAP_END()


  void SetTextColor(COLORREF color);
  void SetBold(bool bold);
  void SetFontSize(int pixels);
  void SetFontName(const char* face);
  virtual void SetBackgroundColor(COLORREF color);
  void SetStaticEdge(bool on);
  void SetBorder(bool on);

  HFONT Font() const { return font_.Get(); }
  HBRUSH BackgroundBrush() const { return colors_.BackgroundBrush(); }

 private:
  LRESULT OnCtlColorStatic(UINT, WPARAM wParam, LPARAM, BOOL&);
  void Redraw();

  CLabelColors colors_;
  CLabelFont font_;
  std::string text_;
};

}  // namespace ui
