#pragma once
// A bitmap button that paints its own window from an image set it does not
// own: the client area filled with one colour and the picture of the state's
// image index centred on it. An index that is not set, or a picture that is
// missing, falls back to the normal picture, and without any picture the
// window text is drawn instead.
#include "ui/buttons/BitmapButtonBase.h"
#include "ui/skin/SkinImageSet.h"

namespace ui {

class CSkinImageButton : public CBitmapButtonBase {
 public:
  explicit CSkinImageButton(DWORD extendedStyle = 0);

  // Attaches to a push button (made owner-drawn).
  bool SubclassButton(HWND button) { return AttachButton(button); }
  // The set the indexes refer to; not owned, it must outlive the button.
  void SetImageSet(const CSkinImageSet* images) { image_set_ = images; }
  const CSkinImageSet* ImageSet() const { return image_set_; }
  void SetBackgroundColor(COLORREF color) { fill_color_ = color; }
  COLORREF BackgroundColor() const { return fill_color_; }

  // The image index the current state shows.
  int ChooseImage() const;
  void DoPaint(HDC dc) override;

 protected:
  void FillBackground(HDC dc, const RECT& client) const;

 private:
  const CSkinImageSet* image_set_ = nullptr;
  COLORREF fill_color_;
};

}  // namespace ui
