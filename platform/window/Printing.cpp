// DefWindowProc's WM_PRINT: the window's parts drawn into the caller's DC,
// whose logical (0,0) is the window's top-left corner.
#include <cairo.h>

#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

// A window printed inside another, at its offset there.
struct Placed {
  HWND hwnd;
  RECT at;
};

struct PrintLayout {
  bool visible = false;
  RECT window;                  // in the window's own coordinates: (0,0) top-left
  RECT client;                  // the same
  std::vector<Placed> children;  // bottom first, in the client area
  std::vector<Placed> owned;     // bottom first, in the window
};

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
    layout.children.push_back({child->hwnd, child->rect});
  }
  if (!(window->style & WS_CHILD)) {
    const auto& order = Windows().top_levels;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      auto other = FindLocked(*it);
      if (!other || other->owner != hwnd || !(other->style & WS_VISIBLE)) continue;
      RECT at = other->rect;
      at = RECT{at.left - window->rect.left, at.top - window->rect.top,
                at.right - window->rect.left, at.bottom - window->rect.top};
      layout.owned.push_back({other->hwnd, at});
    }
  }
  return layout;
}

void PrintAll(HDC dc, const std::vector<Placed>& windows, LPARAM flags) {
  WindowDrawing& drawing = GetWindowDrawing();
  for (const Placed& placed : windows) {
    const RECT& at = placed.at;
    int saved = drawing.SaveDcState(dc);
    drawing.MoveDcOrigin(dc, at.left, at.top, RECT{0, 0, at.right - at.left, at.bottom - at.top});
    ::SendMessage(placed.hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc), flags | PRF_CHECKVISIBLE);
    drawing.RestoreDcState(dc, saved);
  }
}

}  // namespace

LRESULT DefaultPrint(HWND hwnd, HDC dc, LPARAM flags) {
  if (!dc) return 0;
  PrintLayout layout = LayoutOf(hwnd);
  if ((flags & PRF_CHECKVISIBLE) && !layout.visible) return 0;
  WindowDrawing& drawing = GetWindowDrawing();
  if (flags & PRF_NONCLIENT) drawing.FillFrame(dc, layout.window, layout.client);
  const RECT& client = layout.client;
  const RECT client_area{0, 0, client.right - client.left, client.bottom - client.top};
  if (flags & (PRF_ERASEBKGND | PRF_CLIENT | PRF_CHILDREN)) {
    int saved = drawing.SaveDcState(dc);
    drawing.MoveDcOrigin(dc, client.left, client.top, client_area);
    if (flags & PRF_ERASEBKGND) ::SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    if (flags & PRF_CLIENT) ::SendMessage(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), flags);
    if (flags & PRF_CHILDREN) PrintAll(dc, layout.children, flags);
    drawing.RestoreDcState(dc, saved);
  }
  if (flags & PRF_OWNED) PrintAll(dc, layout.owned, flags);
  return 0;
}

}  // namespace platform::window_core
