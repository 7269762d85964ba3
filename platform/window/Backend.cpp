/*
 * Ties windows to whatever display is in use. A host keeps a window's pixels in a retained store
 * and gathers damage until it is presented; the process has one backend, picked at first use. When
 * a window changes, its state is copied to its host under the window table's lock and the visible
 * hosts are restacked. File drops go another way: a screen point is resolved to a window, then up
 * through its parents to a registered sink, with the sinks kept under a lock of their own.
 */
#include "platform/window/Backend.h"

#include <map>
#include <mutex>

#include "platform/Win32Errors.h"
#include "platform/window/WindowCore.h"

namespace platform {

TopLevelHost::~TopLevelHost() {
  if (store) cairo_surface_destroy(store);
  if (damage_) cairo_region_destroy(damage_);
}

// The SOURCE operator replaces pixels, alpha included, instead of blending them; cairo clips
// whatever lies outside the target.
void TopLevelHost::CopyPixels(cairo_surface_t* from, cairo_surface_t* to) {
  cairo_t* cr = cairo_create(to);
  cairo_set_source_surface(cr, from, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
}

// At scale 2, a 200 x 100 request gives 400 x 200 display pixels. The caller owns the surface.
cairo_surface_t* TopLevelHost::NewStore(int w, int h) const {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
  cairo_surface_set_device_scale(surface, scale, scale);
  return surface;
}

void TopLevelHost::Resize(int new_width, int new_height) {
  cairo_surface_t* next = NewStore(new_width, new_height);
  // The old store must live until its pixels are copied. Pointers to it are stale after this call.
  CopyPixels(store, next);
  cairo_surface_destroy(store);
  store = next;
  width = new_width;
  height = new_height;
}

void TopLevelHost::AddDamage(const cairo_region_t* region) {
  if (!damage_) damage_ = cairo_region_create();
  cairo_region_union(damage_, region);
  // The clip covers earlier damage too, so what a smaller size cut off goes with the next call.
  cairo_rectangle_int_t all{0, 0, width, height};
  cairo_region_intersect_rectangle(damage_, &all);
}

void TopLevelHost::ClearDamage() {
  if (damage_) cairo_region_destroy(damage_);
  damage_ = nullptr;
}

ImageHost::ImageHost(int w, int h, int device_scale) {
  scale = device_scale;
  store = NewStore(w, h);
  width = w;
  height = h;
}

DisplayBackend& Backend() {
  // Released from its unique_ptr, the backend is never destroyed and can still be used during
  // static destruction.
  static DisplayBackend* backend = ChooseBackend().release();
  return *backend;
}

namespace {

struct DropTargets {
  std::mutex mu;
  std::map<HWND, DropTargetSink*> sinks;
};

DropTargets& Targets() {
  static auto* targets = new DropTargets;
  return *targets;
}

}  // namespace

// The table holds a plain pointer and never deletes the sink, so it must outlive its registration.
bool RegisterDropTarget(HWND hwnd, DropTargetSink* sink) {
  if (!IsWindow(hwnd) || !sink) {
    SetLastError(!sink ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::lock_guard<std::mutex> lock(Targets().mu);
  // Handles are never reused, so entries of dead windows only wait to be
  // swept.
  for (auto it = Targets().sinks.begin(); it != Targets().sinks.end();) {
    it = IsWindow(it->first) ? std::next(it) : Targets().sinks.erase(it);
  }
  if (Targets().sinks.count(hwnd)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  Targets().sinks[hwnd] = sink;
  return true;
}

bool RevokeDropTarget(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Targets().mu);
  if (!Targets().sinks.erase(hwnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

DropTargetSink* DropTargetAt(POINT point, HWND* target) {
  // Finding the window can send WM_NCHITTEST, so it is done before the lock is taken.
  HWND hwnd = WindowFromPoint(point);
  // GetAncestor takes the window table's lock inside this one, so code holding the table's lock
  // must not come here.
  std::lock_guard<std::mutex> lock(Targets().mu);
  for (; hwnd; hwnd = GetAncestor(hwnd, GA_PARENT)) {
    auto it = Targets().sinks.find(hwnd);
    if (it != Targets().sinks.end() && IsWindow(hwnd)) {
      if (target) *target = hwnd;
      return it->second;
    }
  }
  if (target) *target = nullptr;
  return nullptr;
}

}  // namespace platform

namespace platform::window_core {

std::shared_ptr<TopLevelHost> HostOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto top = FindLocked(TopLevelOfLocked(hwnd));
  return top ? top->host : nullptr;
}

void DeliverDrop(POINT point, const std::vector<std::string>& paths) {
  HWND target = nullptr;
  DropTargetSink* sink = DropTargetAt(point, &target);
  if (!sink) return;
  if (sink->DragOver(target, point, paths) == kDropNone) {
    sink->DragLeave(target);
    return;
  }
  sink->Drop(target, point, paths);
}

void SyncHostLocked(Window& window) {
  if (!window.host) return;
  HostState state;
  state.hwnd = window.hwnd;
  state.rect = window.rect;
  state.style = window.style;
  state.ex_style = window.ex_style;
  state.owner = window.owner;
  state.class_name = window.window_class->name;
  state.title = window.text;
  // An alpha of 128 on a window neither layered nor fading is sent as 255.
  state.alpha = ((window.ex_style & WS_EX_LAYERED) || window.fading) ? window.alpha : 255;
  state.shape = window.shape;
  state.shown_inactive = window.shown_inactive;
  state.icon_big = window.icon_big ? window.icon_big : window.window_class->icon;
  state.icon_small = window.icon_small ? window.icon_small : window.window_class->icon_small;
  window.host->Update(state);
  std::vector<TopLevelHost*> order;
  for (HWND hwnd : Windows().top_levels) {
    auto top = FindLocked(hwnd);
    if (top && top->host && (top->style & WS_VISIBLE)) order.push_back(top->host.get());
  }
  Backend().Restack(order);
}

}  // namespace platform::window_core
