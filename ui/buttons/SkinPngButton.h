#pragma once
// An image button in hover mode that owns its image set: four PNG resources
// for normal, pressed, hover and disabled.
//
// Differences: a PNG that cannot be loaded leaves its state without a
// picture (the normal one shows) instead of moving the later pictures one
// place up into its index, and SubclassWithPngs then answers -1.
#include "ui/buttons/SkinImageButton.h"

namespace ui {

class CSkinPngButton : public CSkinImageButton {
 public:
  CSkinPngButton();

  // Fill colour 0x333333; the four PNGs are appended to the own set (0 to 3
  // in this order) and the indexes given (-1 = keep) select among them; then
  // attaches to `button`. A PNG that cannot be loaded leaves its index unset,
  // so that state shows the normal picture: 0, or -1 when any PNG failed.
  int SubclassWithPngs(HWND button,
                       UINT normalPng,
                       UINT pressedPng,
                       UINT hoverPng,
                       UINT disabledPng,
                       int normalIndex,
                       int pressedIndex,
                       int hoverIndex,
                       int disabledIndex);

  const CSkinImageSet& OwnImages() const { return own_images_; }

 private:
  CSkinImageSet own_images_;
};

}  // namespace ui
