#pragma once
// The font description a label keeps and the font made from it: the
// library's default user-interface font until a setter changes it.
#include "platform/LogFont.h"
#include "platform/gdi/Gdi.h"

namespace ui {

class CLabelFont {
 public:
  CLabelFont();
  ~CLabelFont() { Destroy(); }
  CLabelFont(const CLabelFont&) = delete;
  CLabelFont& operator=(const CLabelFont&) = delete;

  // Each setter changes the description and makes the font again.
  void SetBold(bool bold) { Change([&] { logfont_.lfWeight = bold ? 700 : 400; }); }
  void SetItalic(bool italic) { Change([&] { logfont_.lfItalic = italic ? 1 : 0; }); }
  void SetUnderline(bool underline) { Change([&] { logfont_.lfUnderline = underline ? 1 : 0; }); }
  void SetPixels(int pixels) { Change([&] { logfont_.lfHeight = -pixels; }); }
  void SetFace(const char* face);

  // Deletes the font and makes it again from the description.
  void Recreate();
  void Destroy();
  HFONT Get() const { return font_; }
  const LOGFONT& Description() const { return logfont_; }

 private:
  template <class Edit>
  void Change(Edit edit) {
    edit();
    Recreate();
  }

  LOGFONT logfont_;
  HFONT font_ = nullptr;
};

}  // namespace ui
