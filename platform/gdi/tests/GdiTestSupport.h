#pragma once
// Shared by the drawing tests: pinned fonts, memory DCs and pixel reads.
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gdi/Gdi.h"

namespace gditest {

// Text must measure the same everywhere: only the pinned fonts are seen.
// The font folders are scanned once per build tree, not once per test.
inline const bool kPinnedFonts = [] {
  setenv("QV_PINNED_FONTS", "1", 1);
  setenv("QV_FONT_CACHE_DIR", QV_BINARY_DIR "/fontconfig-cache", 1);
  return true;
}();

// A zeroed 32-bit DIB section with rows top-down.
inline HBITMAP TopDownDib(int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biBitCount = 32;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// A memory DC with a fresh 32-bit bitmap selected, filled white.
class MemoryCanvas {
 public:
  MemoryCanvas(int width, int height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(nullptr, width, height);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~MemoryCanvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  COLORREF At(int x, int y) const {
    return PixelOf(platform::gdi::BitmapSurface(bitmap_), x, y) & 0xFFFFFF;
  }

  // 0xAARRGGBB of a premultiplied image surface.
  static uint32_t Argb(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface) +
                                              x * 4);
  }
  // As a COLORREF (0x00BBGGRR) with alpha in the top byte.
  static uint32_t PixelOf(cairo_surface_t* surface, int x, int y) {
    const uint32_t p = Argb(surface, x, y);
    return (p & 0xFF000000u) | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
  }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

}  // namespace gditest
