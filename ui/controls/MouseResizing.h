#pragma once
// The process-wide flag that is set while a skinned window is being resized
// with the mouse. Controls that recompose on every paint skip that work
// while it is set, and pictures stretch without smoothing.
namespace ui {

bool IsResizingWithMouse();
void SetResizingWithMouse(bool resizing);

}  // namespace ui
