#pragma once
// An edit box of a dialog with its own text and background colours and a
// bold, smoothed font. The colours come through the WM_CTLCOLOREDIT that
// the parent reflects back; the font is set at the first one.
#include "platform/winlib/WindowImpl.h"
#include "ui/text/EditColors.h"

namespace ui {

class CBoldColorEdit : public platform::WindowImpl<CBoldColorEdit> {
 public:
  MSG_MAP_BEGIN(CBoldColorEdit)
    ON_MESSAGE(OCM__BASE + WM_CTLCOLOREDIT, OnCtlColorEdit)
    DEFAULT_REFLECTION_HANDLER()
  MSG_MAP_END()

  CBoldColorEdit() = default;

  // The font: `face` with a character height of `pixels`, weight 700,
  // antialiased.
  void SetColorsAndFont(COLORREF textColor, COLORREF backgroundColor, const char* face, int pixels);

  COLORREF TextColor() const { return colors_.Text(); }
  COLORREF BackgroundColor() const { return colors_.Background(); }
  HFONT Font() const { return colors_.Font(); }
  bool FontApplied() const { return colors_.FontApplied(); }

 private:
  LRESULT OnCtlColorEdit(UINT, WPARAM wParam, LPARAM, BOOL& handled);

  CEditColors colors_{0, 0xFFFFFF};
};

}  // namespace ui
