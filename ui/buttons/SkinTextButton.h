#pragma once
// A skin button with a caption: per-state caption colours, an optional icon
// beside the caption, and a strip that is stretched to any width (its left
// and right 8 columns kept, the middle stretched) when it is narrower than
// the button. The window keeps its size.
#include "ui/buttons/SkinButton.h"

namespace ui {

class CSkinTextButton : public CSkinButton {
 public:
  MSG_MAP_BEGIN(CSkinTextButton)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  CHAIN_MSG_MAP(CSkinButton)
  MSG_MAP_END()

  CSkinTextButton();
  ~CSkinTextButton() override;

  // Normal, hover and pressed captions take `color`; the font is made from
  // `face` at `pixels` (weight 700 when bold).
  void SetCaptionFont(COLORREF color,
                      COLORREF disabledColor,
                      const char* face,
                      int pixels,
                      bool bold);
  void SetTextColors(COLORREF hoverColor, COLORREF pressedColor);
  // The icon is copied.
  void SetIcon(const platform::Image& icon, bool onRight);
  // False (no icon) when the PNG cannot be loaded.
  bool SetIconFromPng(UINT pngId, bool onRight);

  void PaintOnParent(HDC backBuffer, HWND parent) override;

  HFONT CaptionFont() const { return font_; }
  bool HasIcon() const { return IsValidPicture(icon_); }

 protected:
  void DrawFace(HDC dc, SIZE size) override;

 private:
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  // The strip's frame in the band centred vertically in `size`.
  void DrawStrip(HDC dc, SIZE size, int frame);
  void DrawCaption(HDC dc, SIZE size, COLORREF color);
  void DeleteFont();

  HFONT font_ = nullptr;
  COLORREF normal_color_ = 0;
  COLORREF hover_color_ = 0;
  COLORREF pressed_color_ = 0;
  COLORREF disabled_color_ = 0;
  SkinPicture icon_;
  bool icon_on_right_ = false;
  int caption_height_ = 0;
};

}  // namespace ui
