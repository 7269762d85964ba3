/*
 * Converts pictures between straight-alpha Image pixels and cairo's premultiplied 32-bit pixels,
 * and paints them on device contexts. CopyImageTo is the one way in: it fills either a new cairo
 * surface or a bitmap's own bits, while ImageFromSurface goes back. The drawing calls end in
 * Paint, which makes a temporary surface for each call and destroys it. Wherever pixels are
 * touched directly, the surface is flushed first, and marked dirty after a write, so that cairo
 * and the memory agree.
 */
#include "platform/gdi/ImageDraw.h"

#include <cairo.h>

#include <cstring>

#include "platform/Win32Errors.h"
#include "platform/gdi/GdiInternal.h"

namespace platform {
namespace {

// Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. The result
// can't exceed the alpha, as cairo requires of premultiplied colours.
uint8_t Premultiply(uint8_t c, uint8_t a) {
  return uint8_t((c * a + 127) / 255);
}

// The destination needs `stride` bytes for each image row and room for four bytes per pixel.
// Depths other than 24 and 32 come out opaque.
void CopyImageTo(const Image& image, uint8_t* data, int stride) {
  // The photos' own depths read their rows directly: a frame's bitmap is
  // made on the user-interface thread.
  if (image.GetBpp() == 24 || image.GetBpp() == 32) {
    const bool alpha = image.GetBpp() == 32;
    const uint32_t step = alpha ? 4 : 3;
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      const uint8_t* in = image.GetRow(y);
      auto* out = reinterpret_cast<uint32_t*>(data + ptrdiff_t(y) * stride);
      for (uint32_t x = 0; x < image.GetWidth(); ++x, in += step) {
        const uint8_t a = alpha ? in[3] : 255;
        // Rows hold blue, green, red and then alpha. At alpha 255 premultiplying changes nothing,
        // so the division is skipped.
        out[x] = a == 255 ? 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0]
                          : uint32_t(a) << 24 | uint32_t(Premultiply(in[2], a)) << 16 |
                                uint32_t(Premultiply(in[1], a)) << 8 | Premultiply(in[0], a);
      }
    }
    return;
  }
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    auto* out = reinterpret_cast<uint32_t*>(data + ptrdiff_t(y) * stride);
    for (uint32_t x = 0; x < image.GetWidth(); ++x) {
      const ImageColor c = image.GetPixelColor(x, y);
      const uint8_t a = image.GetBpp() == 32 ? c.alpha : 255;
      out[x] = uint32_t(a) << 24 | uint32_t(Premultiply(c.red, a)) << 16 |
               uint32_t(Premultiply(c.green, a)) << 8 | Premultiply(c.blue, a);
    }
  }
}

bool Paint(HDC handle, const Image& image, double x, double y, double sx, double sy) {
  cairo_surface_t* surface = SurfaceFromImage(image);
  if (!surface) return false;
  // The surface is made first, so an invalid picture fails before the device context is prepared.
  gdi::DcTarget target = gdi::PrepareDcForDrawing(handle);
  if (!target.cr) {
    cairo_surface_destroy(surface);
    return false;
  }
  cairo_t* cr = target.cr;
  cairo_save(cr);
  // The clip is set in destination units, before the scale. Without it the padded pattern would
  // paint its edge pixels over the whole target.
  cairo_rectangle(cr, x, y, image.GetWidth() * sx, image.GetHeight() * sy);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, surface, 0, 0);
  // Unscaled pixels are copied exactly; a scaled picture is smoothed, and padding keeps its
  // borders from blending with transparency.
  cairo_pattern_set_filter(cairo_get_source(cr),
                           sx == 1 && sy == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
  return true;
}

}  // namespace

cairo_surface_t* SurfaceFromImage(const Image& image) {
  if (!image.IsValid()) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(image.GetWidth()),
                                                        int(image.GetHeight()));
  // Cairo reports failure through an error surface rather than null, and that too is released.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  CopyImageTo(image, cairo_image_surface_get_data(surface),
              cairo_image_surface_get_stride(surface));
  cairo_surface_mark_dirty(surface);
  return surface;
}

bool ImageFromSurface(cairo_surface_t* surface, Image* image) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_surface_flush(surface);
  // These count stored pixels, whatever device scale the surface carries.
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  if (!image->Create(uint32_t(w), uint32_t(h), 32)) return false;
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // The top byte of an RGB24 pixel is undefined, so it can't be read as alpha.
  const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(data + ptrdiff_t(y) * stride);
    uint8_t* out = image->GetRow(uint32_t(y));
    for (int x = 0; x < w; ++x) {
      const uint32_t p = in[x];
      const uint8_t a = opaque ? 255 : uint8_t(p >> 24);
      // Undoes the premultiplying with rounding: 100 at alpha 128 gives 25564 / 128 = 199, so a
      // colour that began as 200 doesn't return exactly. Alpha 0 would divide by zero and gives
      // black; a colour above its alpha is held at 255.
      auto un = [a](uint32_t c) {
        return a == 0 ? uint8_t(0) : uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
      };
      out[x * 4] = un(p & 0xFF);
      out[x * 4 + 1] = un((p >> 8) & 0xFF);
      out[x * 4 + 2] = un((p >> 16) & 0xFF);
      out[x * 4 + 3] = a;
    }
  }
  return true;
}

HBITMAP BitmapFromImage(const Image& image) {
  if (!image.IsValid()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biWidth = LONG(image.GetWidth());
  // A negative height makes the rows run top-down, matching the order CopyImageTo writes.
  info.bmiHeader.biHeight = -LONG(image.GetHeight());
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  // The surface belongs to the bitmap and is not destroyed here.
  cairo_surface_t* surface = gdi::BitmapSurface(bitmap);
  cairo_surface_flush(surface);
  CopyImageTo(image, static_cast<uint8_t*>(bits), int(image.GetWidth()) * 4);
  cairo_surface_mark_dirty(surface);
  return bitmap;
}

HBITMAP BitmapFromImage(const Image& image, int scale) {
  if (scale != 2) return BitmapFromImage(image);
  if (!image.IsValid()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An odd side has no whole program pixel at its end: stretched by one.
  const Image* source = &image;
  // Declared outside the block because `source` may point to it until the pixels are copied. The
  // caller's picture stays unchanged.
  Image even;
  if (image.GetWidth() % 2 || image.GetHeight() % 2) {
    even = image;
    if (!even.ConvertTo32() ||
        !even.Resample(image.GetWidth() + image.GetWidth() % 2,
                       image.GetHeight() + image.GetHeight() % 2, ResampleFilter::kBilinear))
      return nullptr;
    source = &even;
  }
  // A 33 x 20 picture becomes 34 x 20, then a 17 x 10 bitmap at scale 2, whose rows take 34 * 4 =
  // 136 bytes.
  auto bitmap =
      gdi::NewBitmap(int(source->GetWidth()) / 2, int(source->GetHeight()) / 2, {.scale = 2});
  if (!bitmap) return nullptr;
  cairo_surface_flush(bitmap->surface);
  CopyImageTo(*source, bitmap->bits, int(source->GetWidth()) * 4);
  cairo_surface_mark_dirty(bitmap->surface);
  return reinterpret_cast<HBITMAP>(gdi::Insert(bitmap));
}

bool ImageFromBitmap(HBITMAP bitmap, Image* image) {
  return ImageFromSurface(gdi::BitmapSurface(bitmap), image);
}

bool DrawImage(HDC dc, const Image& image, int x, int y) {
  return Paint(dc, image, x, y, 1, 1);
}

bool StretchImage(HDC dc, const Image& image, const RECT& dest) {
  // Mirrored or empty destinations are refused, and the validity check comes before the divisions
  // by the picture's size.
  if (!image.IsValid() || dest.right <= dest.left || dest.bottom <= dest.top) return false;
  return Paint(dc, image, dest.left, dest.top, double(dest.right - dest.left) / image.GetWidth(),
               double(dest.bottom - dest.top) / image.GetHeight());
}

bool DrawImage(HDC dc, const ScaledPicture& picture, int x, int y) {
  if (picture.scale == 1) return DrawImage(dc, picture.image, x, y);
  // If an image 64 pixels wide answers a width of 32, the scale passed to Paint is 0.5.
  return StretchImage(dc, picture.image,
                      RECT{x, y, x + LONG(picture.GetWidth()), y + LONG(picture.GetHeight())});
}

// `dest` alone sets the size, so the picture's own scale plays no part.
bool StretchImage(HDC dc, const ScaledPicture& picture, const RECT& dest) {
  return StretchImage(dc, picture.image, dest);
}

}  // namespace platform
