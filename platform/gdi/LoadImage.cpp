// Bitmaps, icons and cursors from the program's resources or from files.
#include <unistd.h>

#include <sstream>
#include <string>

#include "platform/Win32Errors.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/gdi/PictureResource.h"
#include "platform/resources/Resources.h"
#include "platform/window/Input.h"

using namespace platform::gdi;

namespace {

// The resource bytes for an id: bitmaps may be stored as BITMAP or PNG;
// icons and cursors by size ("ICON@16"), the 32-pixel one by default. At
// scale 2 the 2x copy of a size comes before its 1x copy; `twice` says
// which was found.
std::span<const uint8_t> FindImageResource(UINT type,
                                           uint32_t id,
                                           int size,
                                           int scale,
                                           bool* twice) {
  *twice = false;
  auto find = [&](const std::string& name) {
    if (scale == 2) {
      auto found = platform::FindResource(name + "@2x", id);
      if (!found.empty()) {
        *twice = true;
        return found;
      }
    }
    return platform::FindResource(name, id);
  };
  if (type == IMAGE_BITMAP) {
    if (scale == 2) {
      for (const char* name : {"BITMAP@2x", "PNG@2x"}) {
        auto found = platform::FindResource(name, id);
        if (!found.empty()) {
          *twice = true;
          return found;
        }
      }
    }
    auto found = platform::FindResource("BITMAP", id);
    return found.empty() ? platform::FindResource("PNG", id) : found;
  }
  const std::string base = type == IMAGE_CURSOR ? "CURSOR" : "ICON";
  for (int px : {size, 32, 16, 48}) {
    if (px <= 0) continue;
    auto found = find(base + "@" + std::to_string(px));
    if (!found.empty()) return found;
  }
  return find(base);
}

// A cursor's hotspot from the art manifest's "CURSOR <id> ... hotspot x y"
// line; the top-left corner when it names none.
POINT CursorHotspot(uint32_t id) {
  auto bytes = platform::FindResource("ARTMANIFEST", 1);
  std::istringstream manifest(std::string(bytes.begin(), bytes.end()));
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream in(line);
    std::string type, word;
    uint32_t lineId = 0;
    if (!(in >> type >> lineId) || type != "CURSOR" || lineId != id) continue;
    while (in >> word) {
      POINT hotspot;
      if (word == "hotspot" && in >> hotspot.x >> hotspot.y) return hotspot;
    }
  }
  return POINT{};
}

}  // namespace

HANDLE LoadImage(HINSTANCE, const char* name, UINT type, int cx, int cy, UINT flags) {
  if (!name || type > IMAGE_CURSOR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  platform::Image image;
  bool decoded;
  int scale = 1;
  if (flags & LR_LOADFROMFILE) {
    if (IS_INTRESOURCE(name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    decoded = image.Load(name);
    if (!decoded) {
      SetLastError(access(name, R_OK) == 0 ? ERROR_INVALID_DATA : ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
  } else {
    if (!IS_INTRESOURCE(name)) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(name));
    // Icons, cursors and device bitmaps come at the display's scale: pixels
    // per program pixel, their sizes staying the program's (a DIB section
    // is 1x).
    if (type != IMAGE_BITMAP || !(flags & LR_CREATEDIBSECTION))
      scale = platform::DisplayScale() == 2 ? 2 : 1;
    bool twice = false;
    auto bytes = FindImageResource(type, id, cx, scale, &twice);
    if (bytes.empty()) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    decoded = image.Decode(bytes);
    if (decoded && scale == 2 && !twice) {
      const char* kind = type == IMAGE_CURSOR ? "CURSOR "
                         : type == IMAGE_ICON ? "ICON "
                                              : "BITMAP ";
      platform::NoteNoTwiceCopy(kind + std::to_string(id));
      if (!platform::EnlargeTwice(&image)) scale = 1;
    }
  }
  if (!decoded || !image.ConvertTo32()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (cx > 0 && cy > 0 &&
      (uint32_t(cx * scale) != image.GetWidth() || uint32_t(cy * scale) != image.GetHeight()))
    image.Resample(uint32_t(cx * scale), uint32_t(cy * scale), platform::ResampleFilter::kBilinear);
  if (type == IMAGE_BITMAP) return platform::BitmapFromImage(image, scale);
  cairo_surface_t* surface = platform::SurfaceFromImage(image);
  if (!surface) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  cairo_surface_set_device_scale(surface, scale, scale);
  const bool cursor = type == IMAGE_CURSOR;
  POINT hotspot;
  if (cursor && !(flags & LR_LOADFROMFILE))
    hotspot = CursorHotspot(uint32_t(reinterpret_cast<uintptr_t>(name)));
  HICON icon = IconFromSurface(surface, hotspot, cursor);
  cairo_surface_destroy(surface);
  return icon;
}

HBITMAP LoadBitmap(HINSTANCE instance, const char* name) {
  return static_cast<HBITMAP>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
}

HICON LoadIcon(HINSTANCE instance, const char* name) {
  return static_cast<HICON>(LoadImage(instance, name, IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
  if (!instance) {
    if (HCURSOR system = platform::SystemCursor(name)) return system;
  }
  return static_cast<HCURSOR>(LoadImage(instance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTCOLOR));
}
