#pragma once
// What the standard and common controls share: their state in the window's
// first extra slot, notifications to the parent (WM_COMMAND and WM_NOTIFY),
// colours asked of the parent, fonts and measuring, text copied to callers,
// and the two ways of being painted (WM_PAINT with or without a DC).
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Painting.h"

namespace platform::controls {

// Registers a built-in control class whose state pointer fills its extra
// bytes.
void RegisterControlClass(const char* name,
                          WNDPROC proc,
                          UINT style = CS_DBLCLKS,
                          const char* cursor = IDC_ARROW);

// WM_COMMAND (id, code) to the parent, with the control in lParam.
void NotifyParent(HWND hwnd, WORD code);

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

// The keyboard focus as the palette shows it: a flat 1 px ring in the
// accent colour (no dotted box).
void DrawFocusRing(HDC dc, const RECT& rect);
// False while the window's top level hides focus cues (WM_QUERYUISTATE).
bool FocusCuesShown(HWND hwnd);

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
  if (dc) paint(dc);
  EndPaint(hwnd, &ps);
}

// The font a control draws with: its own, else the default GUI font.
HFONT FontOrDefault(HFONT font);
// The cell height of the font (tmHeight).
int FontHeight(HFONT font);
// The width of a UTF-8 text in the font.
int TextWidth(HFONT font, const char* text);

// The control's state from WM_NCCREATE (which makes it) to WM_NCDESTROY
// (which frees it); null outside that span and for those two messages,
// which then want only their default processing.
template <class State>
State* TrackState(HWND hwnd, UINT message) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(new State));
    return nullptr;
  }
  if (message == WM_NCDESTROY) {
    DetachState<State>(hwnd);
    return nullptr;
  }
  return StateOf<State>(hwnd);
}

// Asks the parent for the background brush with `message`
// (WM_CTLCOLORBTN/STATIC/EDIT) after setting the DC's colours to the system
// defaults, which a parent answering nothing leaves in place.
HBRUSH AskColors(HWND hwnd, HDC dc, UINT message);

// PaintInto for a paint function of (window, DC) that may change the DC's
// state: what it selects is undone afterwards.
void PaintControl(HWND hwnd, WPARAM dc, void (*paint)(HWND, HDC));

RECT ClientRectOf(HWND hwnd);

// The window's text as the core keeps it.
std::string TextOf(HWND hwnd);

// Sends WM_DRAWITEM for an owner-drawn control of `type`.
void SendDrawItem(HWND hwnd, HDC dc, UINT type, UINT action, UINT state);

}  // namespace platform::controls
