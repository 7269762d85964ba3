#pragma once
// Pictures on device contexts: platform::Image (straight alpha) to and from
// GDI bitmaps and cairo surfaces (premultiplied ARGB32).
#include "platform/gdi/Gdi.h"
#include "platform/gdi/PictureResource.h"
#include "platform/imaging/Image.h"

namespace platform {

// A premultiplied ARGB32 surface of the picture (any depth), or null for an
// invalid picture. The caller destroys it.
cairo_surface_t* SurfaceFromImage(const Image& image);
// A 32-bit picture of an image surface's pixels, alpha un-premultiplied.
bool ImageFromSurface(cairo_surface_t* surface, Image* image);

// A top-down 32-bit DIB section holding the picture.
HBITMAP BitmapFromImage(const Image& image);
// At scale 2, a bitmap of that scale holding the picture: it answers half
// the picture's size, its program pixels (DIB sections are 1x); an odd side
// is stretched by one pixel first.
HBITMAP BitmapFromImage(const Image& image, int scale);
bool ImageFromBitmap(HBITMAP bitmap, Image* image);

// Draws the picture with its per-pixel alpha at (x, y), or scaled into
// `dest` (bilinear, edges padded).
bool DrawImage(HDC dc, const Image& image, int x, int y);
bool StretchImage(HDC dc, const Image& image, const RECT& dest);
// The same for a picture of a scale: drawn into its size in the program's
// pixels, pixel for pixel on a display of that scale.
bool DrawImage(HDC dc, const ScaledPicture& picture, int x, int y);
bool StretchImage(HDC dc, const ScaledPicture& picture, const RECT& dest);

}  // namespace platform
