#pragma once
// What a self-coloured edit box answers the WM_CTLCOLOREDIT its parent
// reflects back: its text and background colours, a brush of the
// background, and its own font, handed to the edit at the first answer.
// Owns the font and the brush.
#include "platform/winlib/WindowImpl.h"

namespace ui {

class CEditColors {
 public:
  CEditColors(COLORREF text, COLORREF background) : text_(text), background_(background) {}
  ~CEditColors() { Free(); }
  CEditColors(const CEditColors&) = delete;
  CEditColors& operator=(const CEditColors&) = delete;

  // Takes `font` and makes the background brush. An edit that holds the
  // old font already gets the new one before the old one is deleted.
  void Set(HWND edit, COLORREF text, COLORREF background, HFONT font);
  // The answer; `handled` is FALSE until Set was called.
  LRESULT Answer(HWND edit, HDC dc, BOOL& handled);
  // The edit going away gives the font back first.
  void Detach(HWND edit);

  COLORREF Text() const { return text_; }
  COLORREF Background() const { return background_; }
  HFONT Font() const { return font_; }
  bool FontApplied() const { return font_applied_; }

 private:
  void Free();

  COLORREF text_;
  COLORREF background_;
  HFONT font_ = nullptr;
  HBRUSH brush_ = nullptr;
  bool font_applied_ = false;
};

}  // namespace ui
