/*
 * Keeps the update regions of windows and turns them into clipped drawing on the pixel store of
 * the top-level window. Invalidation grows a region, sets the queue's paint_hint and wakes the
 * queue; NextToPaint finds a window that is due, and BeginPaint detaches its region and makes a DC
 * from it. Releasing the DC reports its clip to the host as damage. The window tree, the update
 * regions and the list of open DCs are shared under Windows().mu, which is let go before a message
 * is sent or a DC is requested, because handlers call back into these functions and the mutex is
 * not recursive.
 */
#include "platform/window/Painting.h"

#include <cairo.h>

#include <algorithm>

#include "platform/Win32Errors.h"
#include "platform/window/Caret.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

// window.client is relative to the window's own rect, so only its size counts here: client
// (4,24)-(204,124) gives {0, 0, 200, 100}.
cairo_rectangle_int_t ClientArea(const Window& window) {
  return cairo_rectangle_int_t{0, 0, window.client.right - window.client.left,
                               window.client.bottom - window.client.top};
}

// The window's rect's top-left in its top-level's store.
POINT StoreOffsetLocked(const Window& window) {
  // A top-level window is the origin of its own store. A child adds its parent's offset, the
  // parent's client origin and its own position: with a top-level client at (4,24) and a child
  // rect at (10,20), the child lies at (14,44).
  if (!(window.style & WS_CHILD)) return POINT{};
  Window* parent = PeekLocked(window.parent);
  if (!parent) return POINT{};
  POINT base = StoreOffsetLocked(*parent);
  return POINT{base.x + parent->client.left + window.rect.left,
               base.y + parent->client.top + window.rect.top};
}

cairo_rectangle_int_t ToCairo(const RECT& rect) {
  return cairo_rectangle_int_t{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Works in store pixels: parent_origin is where the parent's client area starts in the store,
// because sibling rects are relative to that area.
void SubtractVisibleSiblingsAbove(cairo_region_t* region,
                                  const Window& window,
                                  POINT parent_origin) {
  Window* parent = PeekLocked(window.parent);
  if (!parent) return;
  for (HWND hwnd : parent->children) {
    if (hwnd == window.hwnd) break;  // front to back: only those above
    Window* sibling = PeekLocked(hwnd);
    if (!sibling || !(sibling->style & WS_VISIBLE)) continue;
    RECT r = sibling->rect;
    cairo_rectangle_int_t area{parent_origin.x + r.left, parent_origin.y + r.top, r.right - r.left,
                               r.bottom - r.top};
    cairo_region_subtract_rectangle(region, &area);
  }
}

// What of the window (client area, or the whole window) may be painted, in
// store pixels, following Win32's clipping rules.
cairo_region_t* VisibleRegionLocked(const Window& window, bool client_only) {
  // The caller must hold Windows().mu and owns the region returned. The steps only ever shrink the
  // region, starting from the window's own rect.
  POINT offset = StoreOffsetLocked(window);
  RECT own = client_only ? RECT{offset.x + window.client.left, offset.y + window.client.top,
                                offset.x + window.client.right, offset.y + window.client.bottom}
                         : RECT{offset.x, offset.y, offset.x + window.rect.right - window.rect.left,
                                offset.y + window.rect.bottom - window.rect.top};
  auto own_area = ToCairo(own);
  cairo_region_t* region = cairo_region_create_rectangle(&own_area);
  if (window.shape) {
    // The shape is kept relative to the window's top-left, so a copy is moved into store
    // coordinates and the window's own region stays as it is.
    cairo_region_t* shape = cairo_region_copy(window.shape);
    cairo_region_translate(shape, offset.x, offset.y);
    cairo_region_intersect(region, shape);
    cairo_region_destroy(shape);
  }
  // Each ancestor's client area bounds what its descendants show; a window
  // with WS_CLIPSIBLINGS gives way to the siblings above it.
  const Window* level = &window;
  // Climbs one parent at a time up to the top-level. The sibling test uses the style of the
  // current level, so a sibling lying over an ancestor also cuts into this window when that
  // ancestor has WS_CLIPSIBLINGS.
  while (level->style & WS_CHILD) {
    Window* parent = PeekLocked(level->parent);
    if (!parent) break;
    POINT parent_offset = StoreOffsetLocked(*parent);
    POINT parent_client{parent_offset.x + parent->client.left,
                        parent_offset.y + parent->client.top};
    cairo_rectangle_int_t parent_area{parent_client.x, parent_client.y,
                                      parent->client.right - parent->client.left,
                                      parent->client.bottom - parent->client.top};
    cairo_region_intersect_rectangle(region, &parent_area);
    if (level->style & WS_CLIPSIBLINGS) SubtractVisibleSiblingsAbove(region, *level, parent_client);
    level = parent;
  }
  if (window.style & WS_CLIPCHILDREN) {
    POINT client{offset.x + window.client.left, offset.y + window.client.top};
    for (HWND hwnd : window.children) {
      Window* child = PeekLocked(hwnd);
      if (!child || !(child->style & WS_VISIBLE)) continue;
      auto area = ToCairo(RECT{client.x + child->rect.left, client.y + child->rect.top,
                               client.x + child->rect.right, client.y + child->rect.bottom});
      cairo_region_subtract_rectangle(region, &area);
    }
  }
  return region;
}

// One entry for each DC handed out. It holds the host alive until the DC is released, and owns the
// clip that was also lent to the drawing layer.
struct DcRecord {
  HDC dc;
  HWND hwnd;
  std::shared_ptr<TopLevelHost> host;
  cairo_region_t* drawn;  // what the DC may change, store coordinates; owned
};

// Guarded by Windows().mu. The vector is allocated once and never freed, so it stays usable while
// static objects are destroyed at exit.
std::vector<DcRecord>& OpenDcs() {
  static auto* dcs = new std::vector<DcRecord>;
  return *dcs;
}

// Computes origin and clip under the lock, then asks the drawing layer for the DC without it.
// update_client, if given, narrows the clip and is only copied; client_only chooses between the
// client origin and the window's top-left.
HDC AcquireDc(HWND hwnd, const cairo_region_t* update_client, bool client_only) {
  WindowDcRequest request;
  request.hwnd = hwnd;
  cairo_region_t* clip = nullptr;
  std::shared_ptr<TopLevelHost> host;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    Window* window = PeekLocked(hwnd);
    if (!window) return nullptr;
    Window* top = PeekLocked(TopLevelOfLocked(hwnd));
    // A hidden window, or one whose top-level has no host, still gets a DC, but with a null store
    // and an empty clip.
    if (top && IsVisibleLocked(*window)) host = top->host;
    POINT offset = StoreOffsetLocked(*window);
    request.origin =
        client_only ? POINT{offset.x + window->client.left, offset.y + window->client.top} : offset;
    if (host) {
      clip = VisibleRegionLocked(*window, client_only);
    } else {
      clip = cairo_region_create();
    }
    if (update_client) {
      cairo_region_t* update = cairo_region_copy(update_client);
      // The update region is in client coordinates and the clip in store coordinates, so it is
      // shifted by the DC's origin before the two are intersected.
      cairo_region_translate(update, request.origin.x, request.origin.y);
      cairo_region_intersect(clip, update);
      cairo_region_destroy(update);
    }
  }
  request.store = host ? host->store : nullptr;
  request.clip = clip;
  HDC dc = GetWindowDrawing().AcquireWindowDC(request);
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    OpenDcs().push_back(DcRecord{dc, hwnd, host, clip});
  }
  return dc;
}

// Both the DC and the window must match the entry made by AcquireDc; otherwise nothing is released
// and false is returned. The entry leaves the list under the lock, so a second release of the same
// pair finds nothing.
bool ReleaseDc(HWND hwnd, HDC dc) {
  DcRecord record{};
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    auto& dcs = OpenDcs();
    auto it = std::find_if(dcs.begin(), dcs.end(),
                           [&](const DcRecord& r) { return r.dc == dc && r.hwnd == hwnd; });
    if (it == dcs.end()) return false;
    record = std::move(*it);
    dcs.erase(it);
  }
  bool released = GetWindowDrawing().ReleaseWindowDC(dc);
  // The drawing becomes damage, presented before the thread sleeps.
  if (record.host && !cairo_region_is_empty(record.drawn)) record.host->AddDamage(record.drawn);
  // Destroyed only now because the DC was created with this clip and AddDamage has just read it.
  cairo_region_destroy(record.drawn);
  return released;
}

}  // namespace

// Returns the visible client area in client coordinates, owned by the caller, and sets
// store_origin to where client (0,0) lies in the store. The caller holds Windows().mu.
cairo_region_t* VisibleClientLocked(const Window& window, POINT* store_origin) {
  POINT offset = StoreOffsetLocked(window);
  *store_origin = POINT{offset.x + window.client.left, offset.y + window.client.top};
  cairo_region_t* region = VisibleRegionLocked(window, true);
  cairo_region_translate(region, -store_origin->x, -store_origin->y);
  return region;
}

// The caller holds Windows().mu. A null client_region means the whole client area, and a given one
// is copied, so the caller keeps it. The call recurses into children with the region shifted into
// each child's client coordinates.
void InvalidateLocked(Window& window,
                      const cairo_region_t* client_region,
                      bool erase,
                      bool children,
                      bool all_children) {
  // Stops the whole branch: when this window is hidden or has redraw off, its children are not
  // invalidated through it either.
  if (window.redraw_off || !IsVisibleLocked(window)) return;
  auto area = ClientArea(window);
  cairo_region_t* add =
      client_region ? cairo_region_copy(client_region) : cairo_region_create_rectangle(&area);
  // Keeps the update region inside the client area, including parts that reach a child with
  // negative coordinates from its parent.
  cairo_region_intersect_rectangle(add, &area);
  if (!cairo_region_is_empty(add)) {
    if (!window.update) window.update = cairo_region_create();
    cairo_region_union(window.update, add);
    // The flag covers the whole pending region and is only ever set here: a later invalidation
    // without erase does not cancel an earlier one with it.
    if (erase) window.erase_pending = true;
    window.queue->paint_hint.store(true, std::memory_order_relaxed);
    window.queue->Wake();
  }
  // Win32's rule: children share the invalidation only when the window
  // lacks WS_CLIPCHILDREN, unless all of them are asked for.
  if (all_children || (children && !(window.style & WS_CLIPCHILDREN))) {
    cairo_rectangle_int_t reach;
    // The extents are just a quick test by bounding box. A region of two distant rects can pass it
    // for a child lying between them; the exact intersections below then come out empty.
    cairo_region_get_extents(add, &reach);
    for (HWND hwnd : window.children) {
      Window* child = PeekLocked(hwnd);
      if (!child || !(child->style & WS_VISIBLE)) continue;
      // A child wholly outside the area gains nothing, nor do its children.
      const RECT& r = child->rect;
      if (r.right <= reach.x || r.left >= reach.x + reach.width || r.bottom <= reach.y ||
          r.top >= reach.y + reach.height)
        continue;
      // The parent paints over a child's frame too; one that the area meets
      // is drawn again, as Win32 sends such a child WM_NCPAINT.
      if (!child->ncpaint_pending && !child->redraw_off) {
        // The frame is whole minus inner, both in this window's client coordinates. For a child at
        // (10,10)-(60,60) with client (2,2)-(48,48), inner is (12,12)-(58,58): an area of
        // (20,20)-(30,30) leaves the frame alone, while (0,0)-(11,11) touches it and marks it.
        cairo_rectangle_int_t whole{r.left, r.top, r.right - r.left, r.bottom - r.top};
        cairo_rectangle_int_t inner{r.left + child->client.left, r.top + child->client.top,
                                    child->client.right - child->client.left,
                                    child->client.bottom - child->client.top};
        cairo_region_t* frame = cairo_region_copy(add);
        cairo_region_intersect_rectangle(frame, &whole);
        cairo_region_subtract_rectangle(frame, &inner);
        if (!cairo_region_is_empty(frame)) {
          child->ncpaint_pending = true;
          child->queue->paint_hint.store(true, std::memory_order_relaxed);
          child->queue->Wake();
        }
        cairo_region_destroy(frame);
      }
      cairo_region_t* part = cairo_region_copy(add);
      // Moves the area from this window's client coordinates to the child's: for a child at
      // (10,20) with its client at (2,2), the point (12,22) becomes (0,0).
      cairo_region_translate(part, -(child->rect.left + child->client.left),
                             -(child->rect.top + child->client.top));
      InvalidateLocked(*child, part, erase, children, all_children);
      cairo_region_destroy(part);
    }
  }
  cairo_region_destroy(add);
}

namespace {

// A pending frame counts as well as a non-empty update region, so a window whose client area is
// valid can still be due for WM_PAINT.
bool NeedsPaintLocked(const Window& window) {
  return IsVisibleLocked(window) &&
         ((window.update && !cairo_region_is_empty(window.update)) || window.ncpaint_pending);
}

HWND FirstToPaintLocked(const Window& window) {
  if (NeedsPaintLocked(window)) return window.hwnd;
  // Children are stored front to back, so the reverse walk reaches the rearmost first. A hidden
  // child is skipped together with its descendants.
  for (auto it = window.children.rbegin(); it != window.children.rend(); ++it) {
    Window* child = PeekLocked(*it);
    if (!child || !(child->style & WS_VISIBLE)) continue;
    if (HWND found = FirstToPaintLocked(*child)) return found;
  }
  return nullptr;
}

}  // namespace

HWND NextToPaint(Queue& queue) {
  // Reading the hint avoids taking the lock when nothing is due. While a window is found the hint
  // stays set, so the next call looks again and keeps returning that window until it is validated.
  if (!queue.paint_hint.load(std::memory_order_relaxed)) return nullptr;
  std::lock_guard<std::mutex> lock(Windows().mu);
  const auto& list = Windows().top_levels;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    Window* window = PeekLocked(*it);
    if (!window || window->queue.get() != &queue || !(window->style & WS_VISIBLE)) continue;
    if (HWND found = FirstToPaintLocked(*window)) return found;
  }
  // Cleared after a full scan and still under the lock. InvalidateLocked sets the hint under the
  // same lock, so an invalidation cannot slip in between the scan and the clearing.
  queue.paint_hint.store(false, std::memory_order_relaxed);
  return nullptr;
}

void AttachHost(Window& window) {
  // A host is at least 1 by 1 pixel: a window with an empty rect, or one whose edges are reversed,
  // gets size 1 in that direction.
  int width = std::max(1, static_cast<int>(window.rect.right - window.rect.left));
  int height = std::max(1, static_cast<int>(window.rect.bottom - window.rect.top));
  if (!window.host) {
    window.host = Backend().CreateHost(window.hwnd, width, height);
  } else if (window.host->width != width || window.host->height != height) {
    window.host->Resize(width, height);
  }
  SyncHostLocked(window);
}

// A null region invalidates the whole client area. Children follow unless the window has
// WS_CLIPCHILDREN.
bool InvalidateRegion(HWND hwnd, const cairo_region_t* region, bool erase) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  InvalidateLocked(*window, region, erase, true);
  return true;
}

namespace {

// The caller holds Windows().mu. A null region drops the whole update region, for children too
// when they are included. The erase flag goes once nothing is left to paint, while ncpaint_pending
// is left to the callers.
void ValidateLocked(Window& window, const cairo_region_t* region, bool children) {
  if (window.update) {
    if (region) {
      cairo_region_subtract(window.update, region);
    } else {
      cairo_region_destroy(window.update);
      window.update = nullptr;
    }
    if (!window.update || cairo_region_is_empty(window.update)) window.erase_pending = false;
  }
  if (!children) return;
  for (HWND hwnd : window.children) {
    Window* child = PeekLocked(hwnd);
    if (!child) continue;
    if (!region) {
      ValidateLocked(*child, nullptr, true);
      continue;
    }
    cairo_region_t* part = cairo_region_copy(region);
    // The same shift into the child's client coordinates as in InvalidateLocked; the subtraction
    // needs no clipping, since parts outside the child's update region remove nothing.
    cairo_region_translate(part, -(child->rect.left + child->client.left),
                           -(child->rect.top + child->client.top));
    ValidateLocked(*child, part, true);
    cairo_region_destroy(part);
  }
}

}  // namespace

bool ValidateRegion(HWND hwnd, const cairo_region_t* region) {
  bool frame_due;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    auto window = FindLocked(hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    ValidateLocked(*window, region, false);
    // A pending frame alone would bring WM_PAINT back to a window that only
    // validates there, without end: once the client area is valid, the
    // frame is drawn now instead, by its owner.
    bool client_valid = !window->update || cairo_region_is_empty(window->update);
    frame_due = client_valid && window->ncpaint_pending && IsOwnThread(*window);
    if (frame_due) window->ncpaint_pending = false;
  }
  // Sent after the lock is released, because a WM_NCPAINT handler that calls GetWindowDC takes the
  // same mutex. The flag was cleared before, so a frame marked during the handler stays pending.
  if (frame_due) Send(hwnd, WM_NCPAINT, 1, 0);
  return true;
}

cairo_region_t* CopyUpdateRegion(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(hwnd);
  if (!window) return nullptr;
  // A window with nothing to paint gives an empty region, not null, so that callers can tell it
  // from a window that does not exist.
  return window->update ? cairo_region_copy(window->update) : cairo_region_create();
}

}  // namespace platform::window_core

using namespace platform::window_core;

namespace {

// A null rect gives a null region, which the calls below take as the whole client area. A reversed
// rect is made empty instead: left 10 and right 4 give width 0.
cairo_region_t* RegionOf(const RECT* rect) {
  if (!rect) return nullptr;
  cairo_rectangle_int_t area{rect->left, rect->top, std::max<int>(0, rect->right - rect->left),
                             std::max<int>(0, rect->bottom - rect->top)};
  return cairo_region_create_rectangle(&area);
}

// Destroys its region at the end of the scope, on early returns too. It must not be copied, as
// both copies would destroy the same region.
struct RegionHolder {
  ~RegionHolder() {
    if (region) cairo_region_destroy(region);
  }
  cairo_region_t* region;
};

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!hwnd) {
    // Win32 repaints every window then; ours are repainted one by one.
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RegionHolder region{RegionOf(rect)};
  return InvalidateRegion(hwnd, region.region, erase != FALSE) ? TRUE : FALSE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  RegionHolder region{RegionOf(rect)};
  return ValidateRegion(hwnd, region.region) ? TRUE : FALSE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  RegionHolder copy{region ? GetWindowDrawing().CopyRegionOf(region) : nullptr};
  // A handle that cannot be read has to fail here: passed on, its null region would stand for the
  // whole client area.
  if (region && !copy.region) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return InvalidateRegion(hwnd, copy.region, erase != FALSE) ? TRUE : FALSE;
}

// Validates the client area when region is null, with the same check for unreadable handles as
// InvalidateRgn.
BOOL ValidateRgn(HWND hwnd, HRGN region) {
  RegionHolder copy{region ? GetWindowDrawing().CopyRegionOf(region) : nullptr};
  if (region && !copy.region) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return ValidateRegion(hwnd, copy.region) ? TRUE : FALSE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  RegionHolder update{CopyUpdateRegion(hwnd)};
  if (!update.region) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(update.region, &extents);
  if (rect) {
    *rect = RECT{extents.x, extents.y, extents.x + extents.width, extents.y + extents.height};
  }
  return cairo_region_is_empty(update.region) ? FALSE : TRUE;
}

// Invalidates first, then validates, then paints at once if asked, so flags that combine these
// take effect in that order. The region wins over rect when both are given.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RegionHolder area{region ? GetWindowDrawing().CopyRegionOf(region) : RegionOf(rect)};
  bool children =
      (flags & RDW_ALLCHILDREN) ||
      (!(flags & RDW_NOCHILDREN) && !(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CLIPCHILDREN));
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    if (flags & RDW_INVALIDATE) {
      if (flags & RDW_FRAME) window->ncpaint_pending = true;
      InvalidateLocked(*window, area.region, (flags & RDW_ERASE) != 0, children,
                       (flags & RDW_ALLCHILDREN) != 0);
    }
    if (flags & RDW_VALIDATE) {
      if (flags & RDW_NOFRAME) window->ncpaint_pending = false;
      ValidateLocked(*window, area.region, children);
    }
  }
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
    // Only the owning thread can paint at once; for other threads the marks made above are left
    // for the owner.
    if (!IsOwnThread(*window)) return TRUE;
    // The list is collected before anything is painted, since paint handlers may create or destroy
    // windows. UpdateWindow looks each handle up again, so one that is gone by then is passed
    // over.
    std::vector<HWND> order{hwnd};
    if (children) {
      EnumChildWindows(
          hwnd,
          [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&order));
    }
    for (HWND each : order)
      UpdateWindow(each);
  }
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!IsOwnThread(*window)) return TRUE;  // the owner paints when it next waits
  bool needs;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    needs = IsVisibleLocked(*window) &&
            ((window->update && !cairo_region_is_empty(window->update)) || window->ncpaint_pending);
  }
  // Sent directly to the window, ahead of whatever waits in the queue, and with the lock released
  // so that the handler can call BeginPaint.
  if (needs) Send(*window, WM_PAINT, 0, 0);
  return TRUE;
}

// Must run on the owning thread. It takes over the pending work in order: frame, update region,
// then background. The window counts as valid from here on, not from EndPaint.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  auto window = LookupWindow(hwnd);
  if (!window || !paint) {
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!IsOwnThread(*window)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  bool ncpaint;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    ncpaint = window->ncpaint_pending;
    window->ncpaint_pending = false;
  }
  if (ncpaint) Send(*window, WM_NCPAINT, 1, 0);
  cairo_region_t* update = nullptr;
  bool erase;
  {
    // The lock is taken a second time after WM_NCPAINT, so what that handler invalidated is still
    // part of this paint. Detaching the region here means that anything invalidated later, such as
    // during WM_ERASEBKGND, starts a new one and brings another WM_PAINT.
    std::lock_guard<std::mutex> lock(Windows().mu);
    update = window->update ? window->update : cairo_region_create();
    window->update = nullptr;
    erase = window->erase_pending;
    window->erase_pending = false;
  }
  RegionHolder holder{update};
  cairo_rectangle_int_t extents;
  cairo_region_get_extents(update, &extents);
  *paint = PAINTSTRUCT{};
  paint->rcPaint =
      RECT{extents.x, extents.y, extents.x + extents.width, extents.y + extents.height};
  // AcquireDc copies the update region into its clip, so holder can destroy the original on
  // return. Null comes back if a handler destroyed the window in the meantime.
  paint->hdc = AcquireDc(hwnd, update, true);
  if (!paint->hdc) return nullptr;
  HideCaretForPaint(hwnd);
  paint->fErase = TRUE;
  if (erase)
    paint->fErase =
        Send(*window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
  return paint->hdc;
}

// Undoes BeginPaint in reverse: the DC is released, which reports its clip as damage, and then the
// caret is restored. hwnd must be the window given to BeginPaint, or the DC is not found.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  BOOL released = ReleaseDc(hwnd, paint->hdc) ? TRUE : FALSE;
  platform::window_core::RestoreCaretAfterPaint(hwnd);
  return released;
}

HDC GetDC(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // No update region is given, so drawing may reach the whole visible client area and leaves the
  // pending region as it was.
  return AcquireDc(hwnd, nullptr, true);
}

HDC GetWindowDC(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The false argument puts the origin at the window's top-left and lets the clip include the
  // frame.
  return AcquireDc(hwnd, nullptr, false);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  return ReleaseDc(hwnd, dc) ? 1 : 0;
}
