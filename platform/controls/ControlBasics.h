#pragma once
// What the standard controls of this folder share: painting into the DC that
// WM_PAINT or WM_PRINTCLIENT brings in wParam or else a BeginPaint one, and a
// built-in class whose windows keep a pointer to the control's state in
// their first extra bytes.
#include "platform/window/Painting.h"
#include "platform/window/Window.h"

namespace platform::controls {

// Calls paint(HDC) once, with wParam's DC when there is one.
template <typename PaintFn>
void PaintInto(HWND hwnd, WPARAM wParam, PaintFn paint) {
  if (wParam) {
    paint(reinterpret_cast<HDC>(wParam));
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  paint(dc);
  EndPaint(hwnd, &ps);
}

// The extra-bytes offset of the state pointer.
constexpr int kControlStateSlot = 0;

// Registers a built-in control class with the arrow cursor and room for the
// state pointer.
void RegisterControlClass(const char* name, WNDPROC proc, UINT classStyle);

}  // namespace platform::controls
