#pragma once
// Keyboard cues on skinned controls: the focus ring, shown once the keyboard
// has moved the focus in the window (WM_UPDATEUISTATE), and the mark of the
// button Enter presses.
#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"

namespace ui {

// `hwnd` has the focus and its window shows focus cues.
bool ShowsFocusRing(HWND hwnd);
// `hwnd` is the button Enter presses in a dialog that has a default button:
// the focused push button, else the default one.
bool IsDefaultButton(HWND hwnd);

// A 2 px ring of the accent colour, 1 px inside `rect`.
void DrawFocusRing(HDC dc, const RECT& rect);
// A 1 px line of the accent colour along `rect`'s edge.
void DrawDefaultCue(HDC dc, const RECT& rect);

}  // namespace ui
