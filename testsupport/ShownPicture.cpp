#include "testsupport/ShownPicture.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/window/Backend.h"
#include "platform/window/HeadlessBackend.h"

// Xlib last: its macros (None, Bool, Status, ...) break the headers after it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qvtest {
namespace {

platform::Image Crop(const platform::Image& screen, const RECT& area) {
  platform::Image picture;
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (width <= 0 || height <= 0 || !picture.Create(width, height, 32)) return picture;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = picture.GetRow(static_cast<uint32_t>(y));
    for (int x = 0; x < width; ++x) {
      const int sx = area.left + x, sy = area.top + y;
      const bool inside = sx >= 0 && sy >= 0 && sx < static_cast<int>(screen.GetWidth()) &&
                          sy < static_cast<int>(screen.GetHeight());
      const uint8_t outside[4] = {0, 0, 0, 255};
      const uint8_t* in = inside ? screen.GetRow(static_cast<uint32_t>(sy)) + 4 * sx : outside;
      std::copy_n(in, 4, out + 4 * x);
    }
  }
  return picture;
}

platform::Image ReadBack(const RECT& area) {
  // Twice: the first round trip may bring exposures that the second answers.
  for (int i = 0; i < 2; ++i) {
    if (platform::DisplayConnection* connection = platform::Backend().ForThread())
      connection->Sync();
  }
  platform::Image picture;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return picture;
  Window root = DefaultRootWindow(display);
  XWindowAttributes screen{};
  XGetWindowAttributes(display, root, &screen);
  RECT clipped{std::max<LONG>(0, area.left), std::max<LONG>(0, area.top),
               std::min<LONG>(screen.width, area.right),
               std::min<LONG>(screen.height, area.bottom)};
  platform::Image whole;
  if (clipped.right > clipped.left && clipped.bottom > clipped.top &&
      whole.Create(screen.width, screen.height, 32)) {
    XImage* grab =
        XGetImage(display, root, clipped.left, clipped.top,
                  static_cast<unsigned>(clipped.right - clipped.left),
                  static_cast<unsigned>(clipped.bottom - clipped.top), AllPlanes, ZPixmap);
    if (grab) {
      for (int y = 0; y < grab->height; ++y) {
        uint8_t* row = whole.GetRow(static_cast<uint32_t>(clipped.top + y));
        for (int x = 0; x < grab->width; ++x) {
          const unsigned long pixel = XGetPixel(grab, x, y);
          uint8_t* out = row + 4 * (clipped.left + x);
          out[0] = pixel & 0xFF;
          out[1] = (pixel >> 8) & 0xFF;
          out[2] = (pixel >> 16) & 0xFF;
          out[3] = 255;
        }
      }
      XDestroyImage(grab);
    }
  }
  XCloseDisplay(display);
  return whole.IsValid() ? Crop(whole, area) : picture;
}

}  // namespace

platform::Image ShownPicture(const RECT& area) {
  if (std::string(platform::Backend().name()) == "x11") return ReadBack(area);
  return Crop(platform::SnapshotScreen(), area);
}

}  // namespace qvtest
