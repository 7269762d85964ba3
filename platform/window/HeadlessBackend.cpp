/*
 * Keeps the display-free side of the window system in memory: the drawing layer in use, window
 * shapes and opacity, a bounded list of beeps, one clipboard, and pictures made from the window
 * stores. Window state is read and changed under Windows().mu, while the beeps and the clipboard
 * have mutexes of their own. The picture functions copy what they need (host pointer, rect, shape,
 * alpha) under the window lock and do the pixel work after letting it go. Snapshot and
 * SnapshotScreen both end in CopyStore, which turns a cairo surface into an image with straight
 * alpha.
 */
#include "platform/window/HeadlessBackend.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/Win32Errors.h"
#include "platform/window/Backend.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

// Until the drawing layer is installed: unique handles that draw nothing.
class NullDrawing : public WindowDrawing {
 public:
  HDC AcquireWindowDC(const WindowDcRequest&) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The counter starts at 0x1000, so the handles run 0x10000, 0x10010 and on: not null, and
    // distinct even after a release.
    HDC dc = reinterpret_cast<HDC>(next_++ * 16);
    live_.push_back(dc);
    return dc;
  }
  bool ReleaseWindowDC(HDC dc) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = std::find(live_.begin(), live_.end(), dc);
    // A handle that was not given out, or was released before, is refused, so a double release
    // shows as false.
    if (it == live_.end()) return false;
    live_.erase(it);
    return true;
  }
  void FillWithClassBrush(HDC, const RECT&, HBRUSH) override {}

 private:
  std::mutex mu_;
  uintptr_t next_ = 0x1000;
  std::vector<HDC> live_;
};

std::atomic<WindowDrawing*> g_drawing{nullptr};

NullDrawing& DefaultDrawing() {
  // Allocated once and not deleted, so it stays usable while other statics are being destroyed at
  // exit.
  static auto* drawing = new NullDrawing;
  return *drawing;
}

}  // namespace

// Null brings back the null drawing through GetWindowDrawing. Only the pointer is kept, so the
// object must outlive its use.
void SetWindowDrawing(WindowDrawing* drawing) {
  g_drawing.store(drawing);
}

WindowDrawing& GetWindowDrawing() {
  WindowDrawing* drawing = g_drawing.load();
  return drawing ? *drawing : DefaultDrawing();
}

// Takes ownership of `shape` on both paths: it is destroyed at once for a dead window, and
// otherwise kept until the next call replaces it. Null removes the shape.
bool SetWindowShape(HWND hwnd, cairo_region_t* shape, bool redraw) {
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    auto window = FindLocked(hwnd);
    if (!window) {
      if (shape) cairo_region_destroy(shape);
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if (window->shape) cairo_region_destroy(window->shape);
    window->shape = shape;
    SyncHostLocked(*window);
  }
  // The block above has ended, so the window lock is not held while the redraw runs.
  if (redraw) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE);
  return true;
}

// The caller owns the copy and must destroy it. Copying under the lock keeps SetWindowShape from
// destroying the region midway.
cairo_region_t* CopyWindowShape(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(hwnd);
  if (!window || !window->shape) return nullptr;
  return cairo_region_copy(window->shape);
}

}  // namespace platform::window_core

namespace {

std::mutex g_beeps_mu;
std::vector<platform::headless::RecordedBeep> g_beeps;

}  // namespace

// Once 1024 beeps are held, new ones are dropped and the oldest stay until TakeBeeps empties the
// list.
void platform::headless::RecordBeepForTests(const RecordedBeep& beep) {
  std::lock_guard<std::mutex> lock(g_beeps_mu);
  // Bounded: a program that beeps in a loop must not grow without end.
  if (g_beeps.size() < 1024) g_beeps.push_back(beep);
}

BOOL MessageBeep(UINT type) {
  platform::Backend().Beep(type, 0, 0);
  return TRUE;
}

BOOL Beep(DWORD frequency, DWORD duration) {
  // Win32 refuses tones outside 37..32767 Hz.
  if (frequency < 37 || frequency > 32767) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  platform::Backend().Beep(0, frequency, duration);
  return TRUE;
}

std::vector<platform::headless::RecordedBeep> platform::headless::TakeBeeps() {
  std::lock_guard<std::mutex> lock(g_beeps_mu);
  // Handing over the list and leaving an empty one is a single step under the lock, so a beep
  // recorded meanwhile lands in the next batch.
  return std::exchange(g_beeps, {});
}

namespace platform::headless {

namespace {

// The one clipboard of the process, shared with the pretend other
// application.
class InProcess : public Clipboard {
 public:
  bool SetText(const std::string& utf8) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The whole content is replaced, so setting text drops earlier files and setting files drops
    // earlier text.
    content_ = ClipboardContent{utf8, {}};
    ours_ = true;
    return true;
  }
  bool SetFiles(const std::vector<std::string>& paths) override {
    std::lock_guard<std::mutex> lock(mu_);
    content_ = ClipboardContent{std::nullopt, paths};
    ours_ = true;
    return true;
  }
  std::optional<std::string> GetText() override {
    std::lock_guard<std::mutex> lock(mu_);
    return content_.text;
  }
  std::optional<std::vector<std::string>> GetFiles() override {
    std::lock_guard<std::mutex> lock(mu_);
    // An empty list means no files, so SetFiles with an empty list reads back as nullopt.
    if (content_.files.empty()) return std::nullopt;
    return content_.files;
  }
  // Clears only what SetText or SetFiles put there; content taken over by the other application
  // stays.
  void Clear() override {
    std::lock_guard<std::mutex> lock(mu_);
    if (ours_) content_ = {};
  }
  void SetOutside(const ClipboardContent& content) {
    std::lock_guard<std::mutex> lock(mu_);
    content_ = content;
    ours_ = false;
  }
  ClipboardContent Content() {
    std::lock_guard<std::mutex> lock(mu_);
    return content_;
  }

 private:
  std::mutex mu_;
  ClipboardContent content_;
  bool ours_ = false;
};

InProcess& TheClipboard() {
  static auto* clipboard = new InProcess;
  return *clipboard;
}

}  // namespace

Clipboard& InProcessClipboard() {
  return TheClipboard();
}

void SetOutsideClipboard(const ClipboardContent& content) {
  TheClipboard().SetOutside(content);
}

ClipboardContent OutsideClipboardView() {
  return TheClipboard().Content();
}

}  // namespace platform::headless

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF, BYTE alpha, DWORD flags) {
  using namespace platform::window_core;
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindOrFailLocked(hwnd);
  if (!window) return FALSE;
  // Unknown flag bits and windows without WS_EX_LAYERED are refused before anything changes.
  if (!(window->ex_style & WS_EX_LAYERED) || (flags & ~(LWA_ALPHA | LWA_COLORKEY))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (flags & LWA_COLORKEY) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // With flags 0 the alpha keeps its value and the call still succeeds.
  if (flags & LWA_ALPHA) window->alpha = alpha;
  SyncHostLocked(*window);
  return TRUE;
}

namespace platform {

using namespace window_core;

namespace {

// Copies `area` (the program's pixels) of a store into a 32-bit picture of
// its display pixels, unpremultiplied, with the shape (the program's pixels)
// and alpha applied.
Image CopyStore(cairo_surface_t* store, const RECT& area, const cairo_region_t* shape, BYTE alpha) {
  Image image;
  double device_scale = 1, unused;
  cairo_surface_get_device_scale(store, &device_scale, &unused);
  // Cut to a whole number of at least 1. A 10x5 area at scale 2 gives a 20x10 picture.
  const int scale = std::max(1, static_cast<int>(device_scale));
  int width = (area.right - area.left) * scale;
  int height = (area.bottom - area.top) * scale;
  if (width <= 0 || height <= 0 || !image.Create(width, height, 32)) return image;
  // Cairo requires a flush before the pixels of a surface are read directly.
  cairo_surface_flush(store);
  int store_width = cairo_image_surface_get_width(store);
  int store_height = cairo_image_surface_get_height(store);
  int stride = cairo_image_surface_get_stride(store);
  const unsigned char* data = cairo_image_surface_get_data(store);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Display pixels of the store. A child that reaches beyond its top-level gives values
      // outside the store, and those pixels stay transparent black.
      int sx = area.left * scale + x;
      int sy = area.top * scale + y;
      ImageColor color{0, 0, 0, 0};
      if (sx >= 0 && sy >= 0 && sx < store_width && sy < store_height &&
          (!shape || cairo_region_contains_point(shape, sx / scale, sy / scale))) {
        uint32_t pixel;
        memcpy(&pixel, data + sy * stride + sx * 4, 4);
        uint32_t a = pixel >> 24;
        // ARGB32 holds colours multiplied by alpha, so this divides it out again with rounding: c
        // = 64 at a = 128 gives (16320 + 64) / 128 = 128. Zero alpha gives 0 instead of a division
        // by zero.
        auto channel = [&](int shift) -> uint8_t {
          uint32_t c = (pixel >> shift) & 0xFF;
          return a ? static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a)) : 0;
        };
        // Opacity scales the alpha channel alone, as the colours are no longer multiplied by it: a
        // = 255 with alpha = 128 gives (32640 + 127) / 255 = 128.
        color = ImageColor{channel(0), channel(8), channel(16),
                           static_cast<uint8_t>((a * alpha + 127) / 255)};
      }
      uint8_t* out = image.GetRow(y) + x * 4;
      out[0] = color.blue;
      out[1] = color.green;
      out[2] = color.red;
      out[3] = color.alpha;
    }
  }
  return image;
}

}  // namespace

Image Snapshot(HWND hwnd) {
  std::shared_ptr<TopLevelHost> host;
  RECT area;
  cairo_region_t* shape = nullptr;
  BYTE alpha = 255;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    auto window = FindLocked(hwnd);
    if (!window || !IsVisibleLocked(*window)) return Image();
    // Store, shape and opacity are taken from the top-level, so a child's picture is cut and faded
    // with it.
    auto top = FindLocked(TopLevelOfLocked(hwnd));
    if (!top || !top->host) return Image();
    // The shared pointer keeps the host alive for the copy below, even if the window is destroyed
    // once the lock is gone.
    host = top->host;
    RECT top_rect = top->rect;
    RECT rect = ScreenRectLocked(*window);
    // The store begins at the top-level's corner, so screen coordinates are shifted by it: a child
    // at screen x 130 in a top-level at 100 starts at 30.
    area = RECT{rect.left - top_rect.left, rect.top - top_rect.top, rect.right - top_rect.left,
                rect.bottom - top_rect.top};
    if (top->shape) shape = cairo_region_copy(top->shape);
    alpha = top->alpha;
  }
  Image image = CopyStore(host->store, area, shape, alpha);
  if (shape) cairo_region_destroy(shape);
  return image;
}

Image SnapshotScreen() {
  int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  std::vector<HWND> order;
  // The screen has the resolution of its finest window, as a display of
  // that scale would show them all.
  int scale = 1;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    // A copy, so painting can go on without the lock. A window that is hidden or destroyed before
    // its turn is skipped by the second test below.
    order = Windows().top_levels;
    for (HWND hwnd : order) {
      auto window = FindLocked(hwnd);
      if (!window || !window->host || !(window->style & WS_VISIBLE)) continue;
      double x_scale = 1, y_scale = 1;
      cairo_surface_get_device_scale(window->host->store, &x_scale, &y_scale);
      scale = std::max(scale, static_cast<int>(x_scale));
    }
  }
  cairo_surface_t* screen =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  // From here on the drawing is in the program's pixels and cairo scales it up.
  cairo_surface_set_device_scale(screen, scale, scale);
  cairo_t* cr = cairo_create(screen);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  // The list has the topmost window first, so going backwards paints the lowest first and lets
  // higher ones cover it.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    std::shared_ptr<TopLevelHost> host;
    RECT rect;
    cairo_region_t* shape = nullptr;
    BYTE alpha;
    {
      std::lock_guard<std::mutex> lock(Windows().mu);
      auto window = FindLocked(*it);
      if (!window || !window->host || !(window->style & WS_VISIBLE)) continue;
      host = window->host;
      rect = window->rect;
      if (window->shape) shape = cairo_region_copy(window->shape);
      alpha = window->alpha;
    }
    cairo_save(cr);
    // The virtual screen may begin left of or above zero: with left = -1280, a window at x = -200
    // is drawn at 1080.
    cairo_translate(cr, rect.left - left, rect.top - top);
    if (shape) {
      int count = cairo_region_num_rectangles(shape);
      for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(shape, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      }
      // The clip is the union of the shape's rectangles. An empty shape adds none, and then
      // nothing of the window is painted.
      cairo_clip(cr);
      cairo_region_destroy(shape);
    }
    cairo_set_source_surface(cr, host->store, 0, 0);
    cairo_paint_with_alpha(cr, alpha / 255.0);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  Image image = CopyStore(screen, RECT{0, 0, width, height}, nullptr, 255);
  cairo_surface_destroy(screen);
  return image;
}

bool SavePng(HWND hwnd, const std::string& path) {
  Image image = Snapshot(hwnd);
  // A hidden or dead window gives an invalid image, so no file is written.
  return image.IsValid() && image.Save(path, kImagePng);
}

}  // namespace platform
