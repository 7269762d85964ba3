#pragma once
// The large pop-up alert (the default style): an opaque 196 x 232 panel
// with a count title, the loop's title, the photo scaled into 192 x 144 and
// three buttons ("All Messages", "Popup Options", "?"). It keeps every rule
// of the mini alert but its own skin, layout, painting, help button and
// saved place ("BigNotifyX"/"BigNotifyY").
#include "player/alerts/CPopupAlertWnd.h"
#include "ui/buttons/SkinTextButton.h"

class CLargePopupAlertWnd : public CPopupAlertWnd {
 public:
  static constexpr RECT kPictureArea{2, 60, 194, 204};

  CLargePopupAlertWnd();
  ~CLargePopupAlertWnd() override;

  bool Create(HWND owner) override;
  bool LoadSkin(UINT pngId, int red, int green, int blue) override;
  void SetFonts(const char* face, int pixels, int style, int hoverStyle) override;
  bool ShowMessage(const CMessageItem* message) override;

  // "New Photo", "%d New Photos", ... by the message's type and count.
  static CString CountText(int type, int count);
  // The picture's size once scaled into the picture area (never enlarged).
  static SIZE ScaledPictureSize(int width, int height);

  const CString& LoopTitle() const { return loop_title_; }
  SIZE PictureSize() const;

 protected:
  void WritePosition() override;
  void Paint(HDC dc) override;
  bool HandleCommand(int id) override;

 private:
  void ReadBigPosition();
  void MakeTextButton(ui::CSkinTextButton& button, const char* text, RECT rect, int id);

  CString loop_title_;
  HFONT title_font_ = nullptr;
  HFONT title_hover_font_ = nullptr;
  RECT loop_title_rect_{};
  ui::SkinPicture icons_[7];
  int icon_type_ = 0;
  ui::CSkinTextButton all_;
  ui::CSkinTextButton popup_options_;
  ui::CSkinTextButton help_;
};
