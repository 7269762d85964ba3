/*
 * Runs the modal loop that drags or resizes a window, on the thread that owns it. A CBT hook can
 * refuse first; then the loop takes the capture, sends WM_ENTERSIZEMOVE and turns pointer messages
 * into SetWindowPos calls until the button is released, Escape is pressed, the capture or the
 * window is lost, or a quit message arrives. All exits from the loop pass through the same
 * cleanup, which balances modal_depth.
 */
#include "platform/window/Input.h"

#include "platform/Win32Errors.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

// The move (edge 0) and size loop (edge WMSZ_LEFT..WMSZ_BOTTOMRIGHT): a
// nested message loop on the capture that moves the window with the
// pointer. WM_MOVING and WM_SIZING may change the proposed rect.
void RunMoveSizeLoop(HWND hwnd, int edge, POINT start) {
  auto window = LookupWindow(hwnd);
  if (!window || !IsOwnThread(*window)) return;
  if (HasHooks(*window->queue, WH_CBT)) {
    RECT proposed;
    GetWindowRect(hwnd, &proposed);
    if (CallHooks(WH_CBT, HCBT_MOVESIZE, reinterpret_cast<WPARAM>(hwnd),
                  reinterpret_cast<LPARAM>(&proposed))) {
      return;
    }
  }
  RECT start_rect;
  GetWindowRect(hwnd, &start_rect);
  SetCapture(hwnd);
  Send(*window, WM_ENTERSIZEMOVE, 0, 0);
  auto queue = CurrentQueue();
  ++queue->modal_depth;
  MSG msg;
  for (;;) {
    if (GetCapture() != hwnd || !IsWindow(hwnd)) break;
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got <= 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
      break;
    }
    if (CallMsgFilter(&msg, edge ? MSGF_SIZE : MSGF_MOVE)) continue;
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
      int dx = msg.pt.x - start.x;
      int dy = msg.pt.y - start.y;
      // Each step starts again from start_rect, so changes made by WM_MOVING or WM_SIZING never
      // add up as drift: start (100,100) and pointer (130,90) give dx 30, dy -10 whatever came
      // before.
      RECT rect = start_rect;
      if (edge == 0) {
        rect = RECT{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
        SendMessage(hwnd, WM_MOVING, 0, reinterpret_cast<LPARAM>(&rect));
      } else {
        // The numbers are WMSZ codes, and a corner matches two tests: 4 (top-left) moves left and
        // top, 8 moves right and bottom.
        if (edge == 1 || edge == 4 || edge == 7) rect.left += dx;
        if (edge == 2 || edge == 5 || edge == 8) rect.right += dx;
        if (edge == 3 || edge == 4 || edge == 5) rect.top += dy;
        if (edge == 6 || edge == 7 || edge == 8) rect.bottom += dy;
        SendMessage(hwnd, WM_SIZING, static_cast<WPARAM>(edge), reinterpret_cast<LPARAM>(&rect));
      }
      POINT origin{rect.left, rect.top};
      // SetWindowPos takes a child's position in its parent's client coordinates, while rect is in
      // screen coordinates.
      if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) ScreenToClient(GetParent(hwnd), &origin);
      SetWindowPos(hwnd, nullptr, origin.x, origin.y, rect.right - rect.left,
                   rect.bottom - rect.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | (edge == 0 ? SWP_NOSIZE : 0));
      if (msg.message == WM_LBUTTONUP) break;
      continue;
    }
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
      POINT origin{start_rect.left, start_rect.top};
      if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) ScreenToClient(GetParent(hwnd), &origin);
      SetWindowPos(hwnd, nullptr, origin.x, origin.y, start_rect.right - start_rect.left,
                   start_rect.bottom - start_rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    if ((msg.message >= WM_MOUSEMOVE && msg.message <= WM_MOUSEWHEEL) ||
        (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSCHAR)) {
      continue;  // the loop owns the pointer and keys
    }
    DispatchMessage(&msg);
  }
  --queue->modal_depth;
  // Handlers may have moved the capture or destroyed the window meanwhile.
  if (GetCapture() == hwnd) ReleaseCapture();
  if (IsWindow(hwnd)) SendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace platform::window_core
