// Bitmaps, icons and cursors from the program's resources or from files.
#include <unistd.h>

#include <sstream>
#include <string>

#include "platform/Win32Errors.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/resources/Resources.h"
#include "platform/window/Input.h"

using namespace platform::gdi;

namespace {

// The resource bytes for an id: bitmaps may be stored as BITMAP or PNG;
// icons and cursors by size ("ICON@16"), the 32-pixel one by default.
std::span<const uint8_t> FindImageResource(UINT type, uint32_t id, int size) {
  if (type == IMAGE_BITMAP) {
    auto found = platform::FindResource("BITMAP", id);
    return found.empty() ? platform::FindResource("PNG", id) : found;
  }
  const std::string base = type == IMAGE_CURSOR ? "CURSOR" : "ICON";
  for (int px : {size, 32, 16, 48}) {
    if (px <= 0) continue;
    auto found = platform::FindResource(base + "@" + std::to_string(px), id);
    if (!found.empty()) return found;
  }
  return platform::FindResource(base, id);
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
    auto bytes = FindImageResource(type, uint32_t(reinterpret_cast<uintptr_t>(name)), cx);
    if (bytes.empty()) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    decoded = image.Decode(bytes);
  }
  if (!decoded || !image.ConvertTo32()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (cx > 0 && cy > 0 && (uint32_t(cx) != image.GetWidth() || uint32_t(cy) != image.GetHeight()))
    image.Resample(uint32_t(cx), uint32_t(cy), platform::ResampleFilter::kBilinear);
  if (type == IMAGE_BITMAP) return platform::BitmapFromImage(image);
  cairo_surface_t* surface = platform::SurfaceFromImage(image);
  if (!surface) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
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
