/*
 * Keeps a font in step with its description by rebuilding it.
 */
#include "ui/text/LabelFont.h"

#include <cstring>

#include "ui/skin/TransparentChild.h"

namespace ui {

CLabelFont::CLabelFont() : logfont_(DefaultUiLogFont()) { Recreate(); }

void CLabelFont::SetFace(const char* face) {
  // Copying one byte less than the field leaves its last byte untouched.
  Change([&] { std::strncpy(logfont_.lfFaceName, face ? face : "", LF_FACESIZE - 1); });
}

void CLabelFont::Recreate() {
  Destroy();
  font_ = ::CreateFontIndirect(&logfont_);
}

void CLabelFont::Destroy() {
  if (font_) ::DeleteObject(font_);
  font_ = nullptr;
}

}  // namespace ui
