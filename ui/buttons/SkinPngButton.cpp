#include "ui/buttons/SkinPngButton.h"

namespace ui {
namespace {
constexpr COLORREF kPngButtonFill = 0x333333;
}  // namespace

CSkinPngButton::CSkinPngButton() : CSkinImageButton(kHoverMode) {
  SetImageSet(&own_images_);
}

int CSkinPngButton::SubclassWithPngs(HWND button,
                                     UINT normalPng,
                                     UINT pressedPng,
                                     UINT hoverPng,
                                     UINT disabledPng,
                                     int normalIndex,
                                     int pressedIndex,
                                     int hoverIndex,
                                     int disabledIndex) {
  SetBackgroundColor(kPngButtonFill);
  // Where each of the four pictures landed in the set: a picture that failed
  // is not appended, and the later ones must not take its place.
  int position[4];
  bool allLoaded = true;
  const UINT pngs[4] = {normalPng, pressedPng, hoverPng, disabledPng};
  for (int k = 0; k < 4; ++k) {
    int count = own_images_.AddPng(pngs[k]);
    position[k] = count > 0 ? count - 1 : -1;
    allLoaded = allLoaded && count > 0;
  }
  auto chosen = [&](int given, ImageSlot slot) {
    if (given < 0) return Image(slot);
    return given < 4 ? position[given] : given;
  };
  SetImages(chosen(normalIndex, kImageNormal), chosen(pressedIndex, kImagePushed),
            chosen(hoverIndex, kImageFocusOrHover), chosen(disabledIndex, kImageDisabled));
  SubclassButton(button);
  return allLoaded ? 0 : -1;
}

}  // namespace ui
