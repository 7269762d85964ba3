#pragma once
// The colours a label keeps: its text colour (the system window-text colour
// at first), an optional background colour with its solid brush, and a brush
// of the button-face colour made at construction.
#include "platform/gdi/Gdi.h"

namespace ui {

class CLabelColors {
 public:
  CLabelColors();
  ~CLabelColors();
  CLabelColors(const CLabelColors&) = delete;
  CLabelColors& operator=(const CLabelColors&) = delete;

  // Replaces the background brush with one of `color`.
  void SetBackground(COLORREF color);
  // Null until a background colour is set.
  HBRUSH BackgroundBrush() const { return background_brush_; }
  COLORREF Background() const { return background_; }

  COLORREF text;

 private:
  COLORREF background_ = 0;
  HBRUSH background_brush_ = nullptr;
  HBRUSH face_brush_;
};

}  // namespace ui
