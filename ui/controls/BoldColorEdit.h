#pragma once
// An edit box of a dialog with its own text and background colours and a
// bold, smoothed font. The colours come through the WM_CTLCOLOREDIT that
// the parent reflects back; the font is set at the first one.
#include "platform/winlib/WindowImpl.h"

namespace ui {

class CBoldColorEdit : public platform::WindowImpl<CBoldColorEdit> {
 public:
  MSG_MAP_BEGIN(CBoldColorEdit)
    ON_MESSAGE(OCM__BASE + WM_CTLCOLOREDIT, OnCtlColorEdit)
    DEFAULT_REFLECTION_HANDLER()
  MSG_MAP_END()

  CBoldColorEdit() = default;
  ~CBoldColorEdit() override;

  // The font: `face` with a character height of `pixels`, weight 700,
  // antialiased.
  void SetColorsAndFont(COLORREF textColor, COLORREF backgroundColor, const char* face, int pixels);

  COLORREF TextColor() const { return text_color_; }
  COLORREF BackgroundColor() const { return background_color_; }
  HFONT Font() const { return font_; }
  bool FontApplied() const { return font_applied_; }

 private:
  LRESULT OnCtlColorEdit(UINT, WPARAM wParam, LPARAM, BOOL& handled);

  COLORREF text_color_ = 0;
  COLORREF background_color_ = 0xFFFFFF;
  HFONT font_ = nullptr;
  HBRUSH background_brush_ = nullptr;
  bool font_applied_ = false;
};

}  // namespace ui
