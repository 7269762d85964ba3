#pragma once
// Focus, activation, capture, mouse tracking and key state.
//
// Raw input waits in the queue of the thread that owns its target and turns
// into messages when retrieved (after sent and posted messages and WM_QUIT,
// before WM_PAINT and WM_TIMER), so capture and focus set by earlier messages
// apply. Mouse messages go to the capture window, else down the tree by
// WM_NCHITTEST (HTTRANSPARENT falls through to the window below); a click on
// a top-level that is not active asks WM_MOUSEACTIVATE first; WM_SETCURSOR
// precedes every mouse message. Keys go to the focus window, else (as
// WM_SYSKEY*) to the active window.
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

// SetFocus activates the focus window's top-level first. Both are per
// thread; a window of another thread is refused with ERROR_ACCESS_DENIED.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
namespace platform::window {
// While one lives, SetForegroundWindow on this thread succeeds and changes
// nothing: a window asked what it would show is not brought to the front.
class ForegroundHold {
 public:
  ForegroundHold();
  ~ForegroundHold();
  ForegroundHold(const ForegroundHold&) = delete;
  ForegroundHold& operator=(const ForegroundHold&) = delete;
};
}  // namespace platform::window
// Null while another application is in front.
HWND GetForegroundWindow();
HWND GetLastActivePopup(HWND hwnd);
// Attached threads share one focus, active window and capture: each sees
// the last one any of them set, and may set them to a window of the other
// (the call runs on that window's thread). Key state and the cursor count
// stay per thread. Detaching gives each thread its own state back. FALSE
// (ERROR_INVALID_PARAMETER) for the same thread, a thread without a queue,
// or detaching threads that are not attached.
BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL attach);
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);
// As of the last message retrieved.
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL GetCursorPos(POINT* point);
HCURSOR SetCursor(HCURSOR cursor);
// The calling thread's display counter, starting at 0: TRUE adds one, FALSE
// takes one away; the cursor shows while it is 0 or more. Returns the new
// count. The headless backend only records it.
int ShowCursor(BOOL show);
HCURSOR GetCursor();
// System cursors: LoadCursor(NULL, IDC_...) gives a stable handle for each.
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(32512);
inline const char* const IDC_IBEAM = reinterpret_cast<const char*>(32513);
inline const char* const IDC_WAIT = reinterpret_cast<const char*>(32514);
inline const char* const IDC_SIZENWSE = reinterpret_cast<const char*>(32642);
inline const char* const IDC_SIZENESW = reinterpret_cast<const char*>(32643);
inline const char* const IDC_SIZEWE = reinterpret_cast<const char*>(32644);
inline const char* const IDC_SIZENS = reinterpret_cast<const char*>(32645);
inline const char* const IDC_SIZEALL = reinterpret_cast<const char*>(32646);
inline const char* const IDC_HAND = reinterpret_cast<const char*>(32649);
// LoadCursor itself sits in the drawing layer, which also loads the
// program's own cursors.
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
namespace platform {
// A thread's cursor display counter (0 for a thread that never called
// ShowCursor).
int CursorDisplayCount(DWORD threadId);
// The stable handle of an IDC_ system cursor, or null for any other name.
HCURSOR SystemCursor(const char* name);
}  // namespace platform
UINT GetDoubleClickTime();
DWORD GetTickCount();
DWORD GetMessageTime();
