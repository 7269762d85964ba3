#pragma once
// The caret: one per thread, owned by a window of that thread.
//
// It is drawn by inverting its rect in the owner's client area, on and off
// every GetCaretBlinkTime() milliseconds of the core clock (the test clock
// in tests). ShowCaret and HideCaret count: the caret shows once as many
// ShowCaret calls as HideCaret calls (plus the one of creation) were made.
// BeginPaint of the owner takes the caret off the screen and EndPaint puts it
// back, so painting never leaves a half-inverted caret. When its owner is
// destroyed the caret goes with it.
//
// Differences from Win32: the bitmap argument is ignored; every caret is a
// solid block of the given width and height (the program only uses those).
#include "platform/window/Window.h"

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
// Only the owner's thread may destroy the caret.
BOOL DestroyCaret();
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
// Client coordinates of the owner.
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT* point);
UINT GetCaretBlinkTime();
BOOL SetCaretBlinkTime(UINT milliseconds);

namespace platform::window_core {

// BeginPaint and EndPaint of `hwnd`: the caret, if `hwnd` owns it, is taken
// off the screen for the paint and put back after.
void HideCaretForPaint(HWND hwnd);
void RestoreCaretAfterPaint(HWND hwnd);

}  // namespace platform::window_core
