// The pointer shapes: IDC_ cursors from the Xcursor theme (or the core
// cursor font), others from their pictures.
#include <X11/Xcursor/Xcursor.h>

#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/X11Internal.h"

namespace platform::x11 {

namespace {

// The Xcursor theme name of an IDC_ cursor, and the core font's shape when
// no theme has it.
struct CursorName {
  uintptr_t id;
  const char* theme;
  unsigned int shape;
};
constexpr CursorName kCursors[] = {
    {32512, "left_ptr", 68},
    {32513, "xterm", 152},
    {32514, "watch", 150},
    {32515, "crosshair", 34},
    {32642, "bottom_right_corner", 14},
    {32643, "bottom_left_corner", 12},
    {32644, "sb_h_double_arrow", 108},
    {32645, "sb_v_double_arrow", 116},
    {32646, "fleur", 52},
    {32648, "crossed_circle", 0},
    {32649, "hand2", 60},
    {32650, "left_ptr_watch", 150},
    {32651, "question_arrow", 92},
};

// One of our own cursors: its premultiplied ARGB pixels are what Xcursor
// takes, the hotspot kept inside the image. A 2x picture has its hotspot at
// twice the program's pixels.
Cursor ResourceCursor(Display* display, cairo_surface_t* image, HCURSOR cursor) {
  cairo_surface_flush(image);
  int width = cairo_image_surface_get_width(image);
  int height = cairo_image_surface_get_height(image);
  if (width <= 0 || height <= 0 || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) {
    return None;
  }
  double scale = 1, unused = 1;
  cairo_surface_get_device_scale(image, &scale, &unused);
  POINT hotspot{};
  ICONINFO info{};
  if (GetIconInfo(cursor, &info)) {
    hotspot =
        POINT{static_cast<LONG>(info.xHotspot * scale), static_cast<LONG>(info.yHotspot * scale)};
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  XcursorImage* pixels = XcursorImageCreate(width, height);
  if (!pixels) return None;
  pixels->xhot = static_cast<XcursorDim>(std::clamp<LONG>(hotspot.x, 0, width - 1));
  pixels->yhot = static_cast<XcursorDim>(std::clamp<LONG>(hotspot.y, 0, height - 1));
  const unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels->pixels + static_cast<size_t>(y) * width,
                data + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
  }
  Cursor made = XcursorImageLoadCursor(display, pixels);
  XcursorImageDestroy(pixels);
  return made;
}

// A theme cursor at the display's scale: at 2 the theme's size for at least
// twice the usual 24 pixels, unless the desktop already asks for more.
Cursor ThemeCursor(Display* display, const char* name, int scale) {
  if (scale == 1) return XcursorLibraryLoadCursor(display, name);
  const int size = std::max(XcursorGetDefaultSize(display), 24 * scale);
  XcursorImages* images = XcursorLibraryLoadImages(name, XcursorGetTheme(display), size);
  if (!images) return None;
  Cursor made = XcursorImagesLoadCursor(display, images);
  XcursorImagesDestroy(images);
  return made;
}

}  // namespace

void Connection::SetCursor(HCURSOR cursor) {
  cursor_ = cursor;
  Cursor shown = None;
  if (cursor) {
    // Made per scale: tests change the display's scale between windows.
    const int scale = DisplayScale();
    auto found = cursors_.find({cursor, scale});
    if (found != cursors_.end()) {
      shown = found->second;
    } else if (cairo_surface_t* image = gdi::IconSurface(cursor)) {
      shown = ResourceCursor(display, image, cursor);
      cursors_[{cursor, scale}] = shown;
    } else {
      // System cursors by their theme names.
      uintptr_t id = reinterpret_cast<uintptr_t>(cursor) - 0x7F000000;
      const CursorName* name = &kCursors[0];
      for (const auto& c : kCursors) {
        if (c.id == id) name = &c;
      }
      shown = ThemeCursor(display, name->theme, scale);
      if (shown == None) shown = XCreateFontCursor(display, name->shape);
      cursors_[{cursor, scale}] = shown;
    }
  }
  std::lock_guard<std::mutex> lock(hosts_mu_);
  for (auto& [window, host] : hosts_) {
    if (host->foreign()) continue;
    if (shown == None) {
      XUndefineCursor(display, window);
    } else {
      XDefineCursor(display, window, shown);
    }
  }
  XFlush(display);
}

}  // namespace platform::x11
