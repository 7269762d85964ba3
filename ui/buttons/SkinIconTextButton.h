#pragma once
// A skin button drawn as a state icon beside a caption (no button face): the
// icon strip holds one frame per state stacked vertically (normal, hover or
// focus, pressed, disabled) and the caption takes the state's colour.
// Everything else (mouse, focus, tooltip, commands) is the skin button's.
#include <string>

#include "ui/buttons/SkinButton.h"

namespace ui {

class CSkinIconTextButton : public CSkinButton {
 public:
  static constexpr COLORREF kNormalColor = 0xC4C4C4;
  static constexpr COLORREF kHoverColor = 0x00BEFF;
  static constexpr COLORREF kPressedColor = 0x0183B2;
  static constexpr COLORREF kDisabledColor = 0x2B2B2B;

  MSG_MAP_BEGIN(CSkinIconTextButton)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    CHAIN_MSG_MAP(CSkinButton)
  MSG_MAP_END()

  CSkinIconTextButton();
  ~CSkinIconTextButton() override;

  // Frame height = picture height / `frameCount`; false (no icon) when the
  // PNG cannot be loaded or the count is below 1.
  bool LoadIconStrip(UINT pngId, int frameCount = 1);
  void SetFont(const char* face, int pixels, bool bold, bool italic, bool underline);
  void SetTextColors(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled);
  void SetCaption(const char* text);

  void PaintOnParent(HDC backBuffer, HWND parent) override;

  // 0 normal, 1 hot, 2 pressed, 3 disabled.
  int IconState() const;
  const std::string& Caption() const { return caption_; }
  int TextHeight() const { return text_height_; }
  int IconFrameHeight() const { return icon_.FrameHeight(); }
  HFONT CaptionFont() const { return font_; }

 protected:
  void DrawFace(HDC dc, SIZE size) override;

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  void DeleteFont();

  std::string caption_;
  HFONT font_ = nullptr;
  CPngStrip icon_;
  int text_height_ = 0;
  COLORREF colors_[4] = {kNormalColor, kHoverColor, kPressedColor, kDisabledColor};
  // What the composed image shows, to know when a repaint needs a new one.
  int composed_state_ = -1;
  std::string composed_caption_;
};

}  // namespace ui
