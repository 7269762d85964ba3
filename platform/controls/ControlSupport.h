#pragma once
// What the standard controls share: their state in the window's extra
// bytes, notifications to the parent, colours asked of the parent, fonts
// and the two ways of being painted (WM_PAINT with or without a DC).
#include <string>

#include "platform/controls/CommonControlSupport.h"
#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"

namespace platform::controls {

// State in the first extra slot and the fallback font are shared with the
// common controls.
using cc::FontOrDefault;
using cc::StateOf;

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
    delete StateOf<State>(hwnd);
    SetWindowLongPtr(hwnd, 0, 0);
    return nullptr;
  }
  return StateOf<State>(hwnd);
}

// Registers a standard control class whose state pointer fills its extra
// bytes.
void RegisterControlClass(const char* name, WNDPROC proc, UINT style, const char* cursor);

// WM_COMMAND (id, code) to the parent, with the control in lParam.
void NotifyParent(HWND hwnd, WORD code);

// Asks the parent for the background brush with `message`
// (WM_CTLCOLORBTN/STATIC/EDIT) after setting the DC's colours to the system
// defaults, which a parent answering nothing leaves in place.
HBRUSH AskColors(HWND hwnd, HDC dc, UINT message);

// WM_PAINT / WM_PRINTCLIENT: paints into the DC in wParam when there is one,
// else between BeginPaint and EndPaint.
void PaintControl(HWND hwnd, WPARAM dc, void (*paint)(HWND, HDC));

RECT ClientRectOf(HWND hwnd);

// The window's text as the core keeps it.
std::string TextOf(HWND hwnd);

// Sends WM_DRAWITEM for an owner-drawn control of `type`.
void SendDrawItem(HWND hwnd, HDC dc, UINT type, UINT action, UINT state);

}  // namespace platform::controls
