#include "testsupport/ShownPicture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/GdiRect.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/window/Backend.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Window.h"
#include "platform/x11/X11Backend.h"

// Xlib last: its macros (None, Bool, Status, ...) break the headers after it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qvtest {
namespace {

// The headless screen picture comes at its finest window's scale, so the
// area is cut in display pixels.
platform::Image Crop(const platform::Image& screen, const RECT& area) {
  platform::Image picture;
  const int logical = GetSystemMetrics(SM_CXSCREEN);
  const int scale =
      logical > 0 ? std::max(1, static_cast<int>(screen.GetWidth()) / logical) : 1;
  const int width = (area.right - area.left) * scale, height = (area.bottom - area.top) * scale;
  if (width <= 0 || height <= 0 || !picture.Create(width, height, 32)) return picture;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = picture.GetRow(static_cast<uint32_t>(y));
    for (int x = 0; x < width; ++x) {
      const int sx = area.left * scale + x, sy = area.top * scale + y;
      const bool inside = sx >= 0 && sy >= 0 && sx < static_cast<int>(screen.GetWidth()) &&
                          sy < static_cast<int>(screen.GetHeight());
      const uint8_t outside[4] = {0, 0, 0, 255};
      const uint8_t* in = inside ? screen.GetRow(static_cast<uint32_t>(sy)) + 4 * sx : outside;
      std::copy_n(in, 4, out + 4 * x);
    }
  }
  return picture;
}

// Each of our visible top-levels read back from its own X window (what the
// server holds for it, also under a compositor, whose picture of the root
// lags behind), laid over black back to front within its shape. X windows
// hold display pixels: at scale s each program pixel is s x s of them.
platform::Image ReadBack(const RECT& area) {
  // Twice: the first round trip may bring exposures that the second answers.
  for (int i = 0; i < 2; ++i) {
    if (platform::DisplayConnection* connection = platform::Backend().ForThread())
      connection->Sync();
  }
  const int scale = std::max(1, platform::x11::DisplayScale());
  platform::Image picture;
  const int width = (area.right - area.left) * scale, height = (area.bottom - area.top) * scale;
  if (width <= 0 || height <= 0 || !picture.Create(width, height, 32)) return picture;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture.GetRow(static_cast<uint32_t>(y));
    for (int x = 0; x < width; ++x) {
      row[4 * x + 3] = 255;
    }
  }
  std::vector<HWND> front_to_back;
  EnumWindows(
      [](HWND hwnd, LPARAM list) {
        if (IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&front_to_back));
  Display* display = XOpenDisplay(nullptr);
  if (!display) return platform::Image();
  for (auto it = front_to_back.rbegin(); it != front_to_back.rend(); ++it) {
    const Window window = platform::x11::NativeWindow(*it);
    RECT rect;
    if (!window || !GetWindowRect(*it, &rect)) continue;
    RECT part;
    if (!IntersectRect(&part, &rect, &area)) continue;
    // In display pixels, from the window's and the picture's corners.
    const int in_x = (part.left - rect.left) * scale, in_y = (part.top - rect.top) * scale;
    const int out_x = (part.left - area.left) * scale, out_y = (part.top - area.top) * scale;
    const int grab_width = (part.right - part.left) * scale,
              grab_height = (part.bottom - part.top) * scale;
    // The server gives only what is on its screen (else BadMatch): a window
    // of scale 2 can be larger than a screen sized for scale 1.
    int screen_x = 0, screen_y = 0;
    Window child;
    const int screen = DefaultScreen(display);
    if (XTranslateCoordinates(display, window, RootWindow(display, screen), in_x, in_y, &screen_x,
                              &screen_y, &child) &&
        (screen_x < 0 || screen_y < 0 || screen_x + grab_width > DisplayWidth(display, screen) ||
         screen_y + grab_height > DisplayHeight(display, screen))) {
      fprintf(stderr, "ShownPicture: %dx%d pixels at %d,%d are not all on the %dx%d screen\n",
              grab_width, grab_height, screen_x, screen_y, DisplayWidth(display, screen),
              DisplayHeight(display, screen));
      continue;
    }
    XImage* grab = XGetImage(display, window, in_x, in_y, static_cast<unsigned>(grab_width),
                             static_cast<unsigned>(grab_height), AllPlanes, ZPixmap);
    if (!grab) continue;
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    // The shape is in program pixels; the server scales each of its rectangles.
    const bool shaped = GetWindowRgn(*it, shape) != ERROR;
    for (int y = 0; y < grab->height; ++y) {
      uint8_t* row = picture.GetRow(static_cast<uint32_t>(out_y + y));
      for (int x = 0; x < grab->width; ++x) {
        if (shaped && !PtInRegion(shape, (in_x + x) / scale, (in_y + y) / scale)) continue;
        const unsigned long pixel = XGetPixel(grab, x, y);
        uint8_t* out = row + 4 * (out_x + x);
        out[0] = pixel & 0xFF;
        out[1] = (pixel >> 8) & 0xFF;
        out[2] = (pixel >> 16) & 0xFF;
      }
    }
    DeleteObject(shape);
    XDestroyImage(grab);
  }
  XCloseDisplay(display);
  return picture;
}

}  // namespace

platform::Image ShownPicture(const RECT& area) {
  if (std::string(platform::Backend().name()) == "x11") return ReadBack(area);
  return Crop(platform::SnapshotScreen(), area);
}

}  // namespace qvtest
