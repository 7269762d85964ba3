// DefWindowProc's WM_PRINT: the window's parts drawn into the caller's DC,
// whose logical (0,0) is the window's top-left corner.
#include <cairo.h>

#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

struct PrintLayout {
  bool visible = false;
  RECT window;  // in the window's own coordinates: (0,0) top-left
  RECT client;  // the same
  std::vector<std::pair<HWND, POINT>> children;  // bottom first, at their offsets in the client
  std::vector<std::pair<HWND, POINT>> owned;     // bottom first, at their offsets in the window
};

// Copies everything DefaultPrint needs in one pass under the window lock, so the lock is free
// again before any message goes out; a child's own DefaultPrint comes back here and takes the same
// mutex. A handle that isn't found yields an invisible layout with no children and no owned
// windows.
PrintLayout LayoutOf(HWND hwnd) {
  PrintLayout layout;
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(hwnd);
  if (!window) return layout;
  layout.visible = IsVisibleLocked(*window);
  layout.window = RECT{0, 0, window->rect.right - window->rect.left,
                       window->rect.bottom - window->rect.top};
  layout.client = window->client;
  // Children are kept front to back; the back ones are drawn first.
  for (auto it = window->children.rbegin(); it != window->children.rend(); ++it) {
    auto child = FindLocked(*it);
    if (!child || !(child->style & WS_VISIBLE)) continue;
    layout.children.push_back({child->hwnd, POINT{child->rect.left, child->rect.top}});
  }
  // Owned windows are looked up only for a window without WS_CHILD, among the top-level windows,
  // again from back to front. One at (150,120) whose owner is at (100,100) gets the offset
  // (50,20).
  if (!(window->style & WS_CHILD)) {
    const auto& order = Windows().top_levels;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      auto other = FindLocked(*it);
      if (!other || other->owner != hwnd || !(other->style & WS_VISIBLE)) continue;
      layout.owned.push_back({other->hwnd, POINT{other->rect.left - window->rect.left,
                                                 other->rect.top - window->rect.top}});
    }
  }
  return layout;
}

// The DC state is restored after the send so that the next sibling's offset counts from the same
// origin instead of adding to this one.
void PrintAt(HDC dc, HWND hwnd, POINT offset, LPARAM flags, const RECT& bounds) {
  WindowDrawing& drawing = GetWindowDrawing();
  int saved = drawing.SaveDcState(dc);
  drawing.MoveDcOrigin(dc, offset.x, offset.y, bounds);
  ::SendMessage(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc), flags);
  drawing.RestoreDcState(dc, saved);
}

}  // namespace

LRESULT DefaultPrint(HWND hwnd, HDC dc, LPARAM flags) {
  if (!dc) return 0;
  PrintLayout layout = LayoutOf(hwnd);
  if ((flags & PRF_CHECKVISIBLE) && !layout.visible) return 0;
  WindowDrawing& drawing = GetWindowDrawing();
  if (flags & PRF_NONCLIENT) drawing.FillFrame(dc, layout.window, layout.client);
  const RECT& client = layout.client;
  // Same size as the client but starting at (0,0), because it is used after the origin has moved
  // to the client's corner.
  const RECT client_area{0, 0, client.right - client.left, client.bottom - client.top};
  if (flags & (PRF_ERASEBKGND | PRF_CLIENT | PRF_CHILDREN)) {
    int saved = drawing.SaveDcState(dc);
    drawing.MoveDcOrigin(dc, client.left, client.top, client_area);
    if (flags & PRF_ERASEBKGND) ::SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    if (flags & PRF_CLIENT) ::SendMessage(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), flags);
    if (flags & PRF_CHILDREN) {
      for (const auto& [child, at] : layout.children) {
        RECT child_rect;
        ::GetWindowRect(child, &child_rect);
        RECT bounds{0, 0, child_rect.right - child_rect.left, child_rect.bottom - child_rect.top};
        // With PRF_CHECKVISIBLE added, a child hidden since the layout was taken draws nothing if
        // its WM_PRINT reaches DefaultPrint.
        PrintAt(dc, child, at, flags | PRF_CHECKVISIBLE, bounds);
      }
    }
    drawing.RestoreDcState(dc, saved);
  }
  // Runs after the DC state is restored, since these offsets count from the window's corner and
  // not from the client's.
  if (flags & PRF_OWNED) {
    for (const auto& [owned, at] : layout.owned) {
      RECT owned_rect;
      ::GetWindowRect(owned, &owned_rect);
      RECT bounds{0, 0, owned_rect.right - owned_rect.left, owned_rect.bottom - owned_rect.top};
      PrintAt(dc, owned, at, flags | PRF_CHECKVISIBLE, bounds);
    }
  }
  return 0;
}

}  // namespace platform::window_core
