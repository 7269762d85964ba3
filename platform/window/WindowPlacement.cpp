// A window's placement: its show state and the rect it has when neither
// minimized nor maximized.
#include "platform/window/Geometry.h"

#include "platform/Win32Errors.h"
#include "platform/window/WindowCore.h"

using namespace platform::window_core;

// Derives the show state from the style bits under the core's lock. The caller must set length to
// 44 first; any other value fails before anything is written.
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != 44) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindOrFailLocked(hwnd);
  if (!window) return FALSE;
  bool min = window->style & WS_MINIMIZE;
  bool max = window->style & WS_MAXIMIZE;
  placement->flags = 0;
  // The order of the tests decides: hidden beats minimized, and minimized beats maximized. A
  // hidden, maximized window thus reports SW_HIDE, though rcNormalPosition still comes from
  // normal_rect.
  placement->showCmd = !(window->style & WS_VISIBLE) ? SW_HIDE
                       : min                         ? SW_SHOWMINIMIZED
                       : max                         ? SW_SHOWMAXIMIZED
                                                     : SW_SHOWNORMAL;
  placement->ptMinPosition = window->min_position;
  placement->ptMaxPosition = window->max_position;
  placement->rcNormalPosition = (min || max) ? window->normal_rect : window->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != 44) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Checked before anything is stored, so a refused rect leaves the window as it was. Zero width
  // or height passes; only inverted edges fail.
  RECT normal = placement->rcNormalPosition;
  if (normal.right < normal.left || normal.bottom < normal.top) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool min_or_max;
  {
    // The lock ends with this block because SetWindowPos and ShowWindow can send messages, and a
    // window procedure may call back into GetWindowPlacement, which takes the same non-recursive
    // mutex.
    std::lock_guard<std::mutex> lock(Windows().mu);
    min_or_max = window->style & (WS_MINIMIZE | WS_MAXIMIZE);
    window->min_position = placement->ptMinPosition;
    window->max_position = placement->ptMaxPosition;
    window->normal_rect = normal;
  }
  // A minimized or maximized window keeps its current rect and only has normal_rect stored.
  // Otherwise edges become position and size: {10, 20, 110, 70} moves to (10, 20) at 100 by 50.
  if (!min_or_max) {
    SetWindowPos(hwnd, nullptr, normal.left, normal.top, normal.right - normal.left,
                 normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  int command = static_cast<int>(placement->showCmd);
  // SW_SHOWNORMAL is skipped for a window already visible and normal. Commands matched by neither
  // branch are ignored, and the call still succeeds.
  if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE ||
      command == SW_SHOWMAXIMIZED || command == SW_HIDE ||
      ((command == SW_SHOWNORMAL || command == SW_RESTORE) && min_or_max) ||
      (command == SW_SHOWNORMAL && !IsWindowVisible(hwnd))) {
    ShowWindow(hwnd, command);
  } else if (command == SW_SHOW || command == SW_SHOWNA || command == SW_SHOWNOACTIVATE) {
    ShowWindow(hwnd, command);
  }
  return TRUE;
}
