// ScrollWindowEx: the retained store's pixels move, so only what the scroll
// uncovers needs painting.
#include <cairo.h>

#include <algorithm>

#include "platform/Win32Errors.h"
#include "platform/window/WindowCore.h"

using namespace platform::window_core;

namespace {

// Region complexities, as GDI numbers them.
constexpr int kError = 0;
// The values are ordered by how many rectangles a region has: none, one, or more than one. The
// return statement of ScrollWindowEx picks between them by that count.
constexpr int kNullRegion = 1;
constexpr int kSimpleRegion = 2;
constexpr int kComplexRegion = 3;

// Owns one cairo region for the length of a scope. Copying is deleted because two owners would
// destroy the same region twice; the conversion lets an object go straight into cairo calls.
struct Region {
  explicit Region(cairo_region_t* r = cairo_region_create()) : region(r) {}
  ~Region() { cairo_region_destroy(region); }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  operator cairo_region_t*() const { return region; }
  cairo_region_t* region;
};

// Sizes are clamped at 0, so areas that do not meet give an empty box, not a negative one: x
// 0..100 against 120..150 gives left 120, right 100 and width 0.
cairo_rectangle_int_t Intersect(const cairo_rectangle_int_t& a, const RECT& b) {
  int left = std::max<int>(a.x, b.left), top = std::max<int>(a.y, b.top);
  int right = std::min<int>(a.x + a.width, b.right),
      bottom = std::min<int>(a.y + a.height, b.bottom);
  return cairo_rectangle_int_t{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// Copies `dest` (store pixels) from the same area shifted back by (dx, dy).
void MovePixels(cairo_surface_t* store, const cairo_region_t* dest, int dx, int dy) {
  if (cairo_region_is_empty(dest)) return;
  cairo_rectangle_int_t box;
  cairo_region_get_extents(dest, &box);
  // A copy first: source and destination overlap.
  double scale_x = 1, scale_y = 1;
  // The copy takes over the store's device scale, so pixels are copied one to one: a 100x50 box at
  // scale 2 needs a 200x100 image.
  cairo_surface_get_device_scale(store, &scale_x, &scale_y);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(box.width * scale_x),
                                                     int(box.height * scale_y));
  cairo_surface_set_device_scale(copy, scale_x, scale_y);
  cairo_t* cr = cairo_create(copy);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // Puts the store's point (box.x - dx, box.y - dy) at the copy's origin. With box.x 10 and dx 10,
  // store column 0 lands in copy column 0 and is painted back at column 10.
  cairo_set_source_surface(cr, store, -(box.x - dx), -(box.y - dy));
  cairo_paint(cr);
  cairo_destroy(cr);
  cr = cairo_create(store);
  for (int i = 0, n = cairo_region_num_rectangles(dest); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(dest, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  // The clip is the region's rectangles, not their bounding box, so pixels in the gaps between
  // them stay as they were.
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, copy, box.x, box.y);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(copy);
  cairo_surface_mark_dirty(store);
}

}  // namespace

int ScrollWindowEx(HWND hwnd,
                   int dx,
                   int dy,
                   const RECT* rect,
                   const RECT* clip,
                   HRGN update,
                   RECT* updateRect,
                   UINT flags) {
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return kError;
  }
  Region uncovered;
  cairo_rectangle_int_t scrolled;
  bool clip_children;
  {
    // The pixel move and the shift of the waiting update region happen under one hold of the lock,
    // so no other holder sees one without the other.
    std::lock_guard<std::mutex> lock(Windows().mu);
    cairo_rectangle_int_t client{0, 0, window->client.right - window->client.left,
                                 window->client.bottom - window->client.top};
    // `scrolled` is the area whose content moves, `kept` the part of it where content may land.
    // Both are in client coordinates.
    scrolled = rect ? Intersect(client, *rect) : client;
    cairo_rectangle_int_t kept = clip ? Intersect(scrolled, *clip) : scrolled;
    clip_children = (window->style & WS_CLIPCHILDREN) != 0;

    // Pixels land where their source showed and their destination shows.
    Region moved(cairo_region_create_rectangle(&scrolled));
    POINT origin{};
    std::shared_ptr<TopLevelHost> host;
    if (auto top = FindLocked(TopLevelOfLocked(hwnd)); top && IsVisibleLocked(*window))
      host = top->host;
    if (host) {
      Region visible(VisibleClientLocked(*window, &origin));
      cairo_region_intersect(moved, visible);
      cairo_region_translate(moved, dx, dy);
      cairo_region_intersect(moved, visible);
    } else {
      cairo_region_translate(moved, dx, dy);
      // Subtracting the region from itself empties it: with no host there are no pixels to move,
      // so all of `kept` counts as uncovered.
      cairo_region_subtract(moved, moved);
    }
    // For a client 100 high, fully visible, with dy -10 and no rectangles given, `moved` becomes
    // 0..90 and `uncovered` below 90..100.
    cairo_region_intersect_rectangle(moved, &kept);
    if (host) {
      // The store is addressed from another origin than the client area, so the region is shifted
      // for the move and shifted back before it is compared with `kept`.
      cairo_region_translate(moved, origin.x, origin.y);
      MovePixels(host->store, moved, dx, dy);
      cairo_region_translate(moved, -origin.x, -origin.y);
    }
    cairo_region_union_rectangle(uncovered, &kept);
    cairo_region_subtract(uncovered, moved);

    // What still waited to be painted moves with its pixels.
    if (window->update) {
      // The copy must be taken before the old area is cleared. A waiting strip at 20..30 with dy
      // -10 ends up at 10..20; what lies outside `kept` stays where it was.
      Region inside(cairo_region_copy(window->update));
      cairo_region_intersect_rectangle(inside, &scrolled);
      cairo_region_translate(inside, dx, dy);
      cairo_region_intersect_rectangle(inside, &kept);
      cairo_region_subtract_rectangle(window->update, &kept);
      cairo_region_union(window->update, inside);
    }
  }

  if (flags & SW_SCROLLCHILDREN) {
    // The list is built under the lock and used after its release, so SetWindowPos runs without
    // the lock held.
    std::vector<std::pair<HWND, RECT>> children;
    {
      std::lock_guard<std::mutex> lock(Windows().mu);
      for (HWND child : window->children) {
        auto c = FindLocked(child);
        if (!c) continue;
        const RECT& r = c->rect;
        // With a rectangle given, a child that overlaps it even partly moves as a whole; one that
        // merely touches its edge stays.
        if (rect && (r.right <= scrolled.x || r.left >= scrolled.x + scrolled.width ||
                     r.bottom <= scrolled.y || r.top >= scrolled.y + scrolled.height))
          continue;
        children.push_back({child, r});
      }
    }
    for (const auto& [child, r] : children) {
      // Their pixels moved with the parent's, unless the parent clips them.
      SetWindowPos(child, nullptr, r.left + dx, r.top + dy, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
      if (clip_children)
        RedrawWindow(child, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
  }

  if (flags & SW_INVALIDATE)
    platform::window_core::InvalidateRegion(hwnd, uncovered, (flags & SW_ERASE) != 0);
  // The caller's region and rectangle are filled whether or not SW_INVALIDATE is set.
  if (update) GetWindowDrawing().AssignRegion(update, uncovered);
  cairo_rectangle_int_t box;
  cairo_region_get_extents(uncovered, &box);
  // This is the bounding box and can be larger than the uncovered area: scrolling a 100x100 client
  // by (10, 10) uncovers an L of two rectangles, whose box is the whole client, and the result is
  // kComplexRegion.
  if (updateRect) *updateRect = RECT{box.x, box.y, box.x + box.width, box.y + box.height};
  int count = cairo_region_num_rectangles(uncovered);
  return count == 0 ? kNullRegion : count == 1 ? kSimpleRegion : kComplexRegion;
}

// Children move along when the whole client area scrolls; with a rectangle given they stay in
// place.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rect, const RECT* clip) {
  UINT flags = SW_INVALIDATE | SW_ERASE | (rect ? 0 : SW_SCROLLCHILDREN);
  return ScrollWindowEx(hwnd, dx, dy, rect, clip, nullptr, nullptr, flags) != kError ? TRUE : FALSE;
}
