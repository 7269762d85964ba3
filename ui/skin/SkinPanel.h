#pragma once
// A dark panel over a control of a dialog (a header area, a size grip):
// the colour 0x333333 and, when one is loaded, a picture stretched over it.
#include "platform/winlib/WindowImpl.h"
#include "ui/skin/SkinPicture.h"

namespace ui {

class CSkinPanel : public platform::WindowImpl<CSkinPanel> {
 public:
  static constexpr COLORREF kFillColor = 0x333333;

  MSG_MAP_BEGIN(CSkinPanel)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  MSG_MAP_END()

  // False (the panel stays plain) when the PNG is missing or unreadable.
  bool LoadImage(UINT pngId);
  bool HasImage() const { return IsValidPicture(image_); }

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }

  SkinPicture image_;
};

}  // namespace ui
