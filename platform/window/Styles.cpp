// Style changes through SetWindowLongPtr, as on Win32: WM_STYLECHANGING may
// rewrite the new style, WM_STYLECHANGED reports it. Only the bits the core
// reads at once take effect here: visibility and enabling. A frame change
// waits for SetWindowPos(SWP_FRAMECHANGED); topmost is a z-order band that
// only SetWindowPos moves a window into or out of, so its bit is kept.
#include <cairo.h>

#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

DWORD& Field(Window& window, int index) {
  return index == GWL_STYLE ? window.style : window.ex_style;
}

}  // namespace

LONG_PTR ChangeStyle(const std::shared_ptr<Window>& window, int index, DWORD value) {
  STYLESTRUCT change;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    change.styleOld = Field(*window, index);
  }
  change.styleNew = value;
  HWND hwnd = window->hwnd;
  ::SendMessage(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index),
                reinterpret_cast<LPARAM>(&change));
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    if (!window->alive) return static_cast<LONG_PTR>(change.styleOld);
    DWORD& field = Field(*window, index);
    change.styleOld = field;
    if (index == GWL_EXSTYLE)
      change.styleNew = (change.styleNew & ~WS_EX_TOPMOST) | (field & WS_EX_TOPMOST);
    bool shown_before = IsVisibleLocked(*window);
    field = change.styleNew;
    bool shown_after = IsVisibleLocked(*window);
    if (shown_before != shown_after) {
      // Shown or hidden without messages; what appears is painted.
      if (!(window->style & WS_CHILD)) {
        if (shown_after)
          AttachHost(*window);
        else
          window->host.reset();
      }
      if (shown_after) {
        window->ncpaint_pending = true;
        InvalidateLocked(*window, nullptr, true, true, true);
      } else if (auto parent = (window->style & WS_CHILD) ? FindLocked(window->parent) : nullptr) {
        const RECT& r = window->rect;
        cairo_rectangle_int_t area{r.left, r.top, r.right - r.left, r.bottom - r.top};
        cairo_region_t* left = cairo_region_create_rectangle(&area);
        InvalidateLocked(*parent, left, true, true);
        cairo_region_destroy(left);
      }
    }
  }
  ::SendMessage(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index),
                reinterpret_cast<LPARAM>(&change));
  return static_cast<LONG_PTR>(change.styleOld);
}

}  // namespace platform::window_core
