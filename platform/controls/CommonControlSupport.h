#pragma once
// What the common controls share: sending a notification to the parent, the
// per-window state pointer, and the font every control falls back to.
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/window/Painting.h"

namespace platform::controls::cc {

// Registers a built-in control class: double clicks, one extra slot for
// the state pointer, the arrow cursor.
void RegisterControlClass(const char* name, WNDPROC proc);

// Fills the header (sender, its control id, code) and sends WM_NOTIFY to
// the sender's parent; 0 when there is no parent.
LRESULT NotifyParent(HWND from, UINT code, NMHDR* header);

// The control's own state, kept in its first window extra slot: made at
// WM_NCCREATE (T has an `hwnd` field), freed at WM_NCDESTROY.
template <typename T>
T* StateOf(HWND hwnd) {
  return reinterpret_cast<T*>(GetWindowLongPtr(hwnd, 0));
}
template <typename T>
T* AttachState(HWND hwnd) {
  T* state = new T;
  state->hwnd = hwnd;
  SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
  return state;
}
template <typename T>
void DetachState(HWND hwnd) {
  delete StateOf<T>(hwnd);
  SetWindowLongPtr(hwnd, 0, 0);
}

// Copies a text into a caller's buffer of `size` bytes, cut to fit and
// terminated; nothing for a null buffer or the callback marker.
void CopyText(const std::string& text, char* buffer, int size);

// Calls paint(HDC) once: with the DC that WM_PAINT or WM_PRINTCLIENT brings
// in wParam, else between BeginPaint and EndPaint.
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

// The font a control draws with: its own, else the default GUI font.
HFONT FontOrDefault(HFONT font);
// The cell height of the font (tmHeight).
int FontHeight(HFONT font);
// The width of a UTF-8 text in the font.
int TextWidth(HFONT font, const char* text);

}  // namespace platform::controls::cc
