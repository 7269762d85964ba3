/*
 * Creates and deletes the label's brushes, which callers may use but not delete.
 */
#include "ui/text/LabelColors.h"

namespace ui {

CLabelColors::CLabelColors()
    : text(::GetSysColor(COLOR_WINDOWTEXT)), face_brush_(::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE))) {}

CLabelColors::~CLabelColors() {
  if (background_brush_) ::DeleteObject(background_brush_);
  ::DeleteObject(face_brush_);
}

void CLabelColors::SetBackground(COLORREF color) {
  // A brush fetched earlier is invalid after this.
  if (background_brush_) ::DeleteObject(background_brush_);
  background_ = color;
  background_brush_ = ::CreateSolidBrush(color);
}

}  // namespace ui
