#pragma once
// The window tree, geometry, z-order, showing and enabling.
//
// Rects of child windows are in their parent's client coordinates, of
// top-levels in screen coordinates. Top-levels form one process-wide z-order
// with the topmost band first; owned windows stay above their owner unless
// SWP_NOOWNERZORDER. Child windows are created at the bottom of their
// siblings, so creation order is the order from the top, as dialogs expect.
//
// Calls that send messages (SetWindowPos, ShowWindow, EnableWindow,
// SetWindowText) made from another thread run on the owning thread and block
// like SendMessage. A dead handle fails with ERROR_INVALID_WINDOW_HANDLE and
// changes nothing.
#include <vector>

#include "platform/window/Messages.h"
#include "platform/window/Monitors.h"
#include "platform/window/Window.h"

using HDWP = struct HDWP__*;
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
HDWP BeginDeferWindowPos(int count);
HDWP DeferWindowPos(HDWP info,
                    HWND hwnd,
                    HWND insertAfter,
                    int x,
                    int y,
                    int cx,
                    int cy,
                    UINT flags);
BOOL EndDeferWindowPos(HDWP info);
// Returns whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int command);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// Returns whether the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL BringWindowToTop(HWND hwnd);

BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);

// The deepest visible, enabled window under a screen point whose hit test
// does not answer HTTRANSPARENT.
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);
HWND GetWindow(HWND hwnd, UINT command);
HWND GetAncestor(HWND hwnd, UINT flags);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetDesktopWindow();
HWND SetParent(HWND hwnd, HWND parent);
// Top-levels of this process in z-order.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
// Descendants, pre-order.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
// The direct children, top first, with their styles, read under one lock
// (GetWindow and GetWindowLongPtr take it per call); empty for a dead handle.
struct ChildWindow {
  HWND hwnd;
  DWORD style;
  DWORD ex_style;
};
std::vector<ChildWindow> ListChildWindows(HWND parent);
// Top-levels of this process only, by class and/or title (either may be null).
HWND FindWindow(const char* className, const char* windowName);
// The class name, cut to fit and zero-terminated; characters copied, 0 for
// a window that does not exist or no room.
int GetClassName(HWND hwnd, char* className, int maxCount);
BOOL SetProp(HWND hwnd, const char* name, void* data);
void* GetProp(HWND hwnd, const char* name);
void* RemoveProp(HWND hwnd, const char* name);

// The 44-byte record (see WINDOWPLACEMENT); a length other than 44 fails
// with ERROR_INVALID_PARAMETER.
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
