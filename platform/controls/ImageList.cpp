/*
 * Keeps image lists as vectors of ARGB cairo surfaces and draws from them. A handle is a key into
 * one registry; WithList looks it up and runs the operation while holding the registry's lock.
 * Bitmaps enter through Cut, which slices them and turns a mask or key colour into transparent
 * pixels; icons are scaled to the list's size. Stored images carry their own alpha, so drawing
 * needs no separate mask. A surface may hold several device pixels per program pixel, and its
 * device scale keeps sizes and coordinates in program pixels.
 */
#include "platform/controls/ImageList.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"

namespace {

// Owns one reference to a cairo surface. A move leaves the source null, so the reference is
// dropped once; assignment swaps, and the old surface goes when the source is destroyed.
struct Surface {
  cairo_surface_t* s = nullptr;
  explicit Surface(cairo_surface_t* surface) : s(surface) {}
  Surface(Surface&& other) noexcept : s(std::exchange(other.s, nullptr)) {}
  Surface& operator=(Surface&& other) noexcept {
    std::swap(s, other.s);
    return *this;
  }
  ~Surface() {
    if (s) cairo_surface_destroy(s);
  }
};

// No list holds more pixels than this (1 GB of images).
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

struct ImageListData {
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
  COLORREF bk = CLR_NONE;
  std::vector<Surface> images;
};

// next only counts up, so the handle of a destroyed list is not given out again and later calls
// with it fail the lookup.
struct Registry {
  std::mutex mu;
  std::map<uintptr_t, std::unique_ptr<ImageListData>> lists;
  uintptr_t next = 0x1000;
};

Registry& TheRegistry() {
  // Allocated and never freed, so the registry still works while other static objects are
  // destroyed at exit.
  static Registry* registry = new Registry;
  return *registry;
}

// Runs `fn` on the live list under the registry lock, or fails with
// ERROR_INVALID_HANDLE.
template <typename Fn, typename R>
R WithList(HIMAGELIST handle, R failure, Fn fn) {
  // The mutex is not recursive: fn must not call another ImageList_ function, which would lock it
  // twice on one thread.
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  auto it = r.lists.find(reinterpret_cast<uintptr_t>(handle));
  if (it == r.lists.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return failure;
  }
  return fn(*it->second);
}

// An image of cx x cy of the program's pixels, `scale` pixels a side each.
Surface NewImage(int cx, int cy, int scale = 1) {
  // Cairo clears a new surface, so the image starts fully transparent. With 16 x 16 and scale 2 it
  // has 32 x 32 pixels but is still drawn as 16 x 16.
  Surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cx * scale, cy * scale));
  if (scale != 1) cairo_surface_set_device_scale(image.s, scale, scale);
  return image;
}

int ScaleOf(cairo_surface_t* surface) {
  double x = 1, y = 1;
  cairo_surface_get_device_scale(surface, &x, &y);
  return std::max(1, int(x));
}

// Raw BGRA bytes of a pixel of a 32-bit surface; out of range reads as 0.
uint32_t RawPixel(cairo_surface_t* surface, int x, int y) {
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface)) {
    return 0;
  }
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  uint32_t value;
  std::memcpy(&value, row + 4 * x, 4);
  return value;
}

// COLORREF has red in the low byte, the pixel in bits 16 to 23: 0xFFFF8000 becomes 0x000080FF.
// Alpha is dropped.
COLORREF RgbOf(uint32_t pixel) {
  return RGB(BYTE(pixel >> 16), BYTE(pixel >> 8), BYTE(pixel));
}

enum class MaskKind { kNone, kBitmap, kColour };

struct MaskSource {
  MaskKind kind = MaskKind::kNone;
  cairo_surface_t* bitmap = nullptr;
  COLORREF colour = CLR_NONE;
};

// Cuts `image` into images of the list's size, one per list width.
std::vector<Surface> Cut(const ImageListData& list, HBITMAP image, const MaskSource& mask) {
  cairo_surface_t* src = platform::gdi::BitmapSurface(image);
  if (!src) return {};
  cairo_surface_flush(src);
  if (mask.bitmap) cairo_surface_flush(mask.bitmap);
  // A bitmap of scale 2 gives images of that scale: the list's sizes stay
  // the program's pixels. Loops below run over the bitmap's own pixels.
  const int scale = ScaleOf(src);
  const int maskScale = mask.bitmap ? ScaleOf(mask.bitmap) : 1;
  const int width = cairo_image_surface_get_width(src);
  const int height = cairo_image_surface_get_height(src);
  const int cx = list.cx * scale, cy = list.cy * scale;
  // A strip narrower than one image still gives one, padded with transparent pixels; columns left
  // over at the right are dropped. Width 70 with cx 16 gives 4 images and loses 6 columns.
  const int count = std::max(1, width / cx);
  const bool use_mask = (list.flags & ILC_MASK) && mask.kind != MaskKind::kNone;
  // A 32-bit list given no mask keeps the bitmap's alpha if at least one pixel has some. Alpha of
  // 0 throughout is taken as a bitmap without alpha, and its pixels are made opaque below; they
  // would be invisible otherwise.
  bool keep_alpha = false;
  if ((list.flags & 0xFE) == ILC_COLOR32 && !use_mask) {
    for (int y = 0; y < height && !keep_alpha; ++y) {
      for (int x = 0; x < width; ++x) {
        if (RawPixel(src, x, y) >> 24) {
          keep_alpha = true;
          break;
        }
      }
    }
  }
  std::vector<Surface> out;
  for (int k = 0; k < count; ++k) {
    Surface img = NewImage(list.cx, list.cy, scale);
    cairo_surface_flush(img.s);
    unsigned char* data = cairo_image_surface_get_data(img.s);
    const int stride = cairo_image_surface_get_stride(img.s);
    for (int y = 0; y < cy; ++y) {
      for (int x = 0; x < cx; ++x) {
        const int sx = k * cx + x;
        uint32_t p = 0;
        if (sx < width && y < height) {
          p = RawPixel(src, sx, y);
          if (!keep_alpha) p |= 0xFF000000u;
          if (use_mask) {
            // A colour key compares RGB only. A mask bitmap makes a pixel transparent where it is
            // not black, as in Win32, and is read at its own scale: at bitmap scale 2 and mask
            // scale 1, column 37 reads mask column 18. Places beyond the mask read as 0 and stay
            // opaque.
            const bool transparent =
                mask.kind == MaskKind::kColour
                    ? RgbOf(p) == (mask.colour & 0xFFFFFF)
                    : (RawPixel(mask.bitmap, sx * maskScale / scale, y * maskScale / scale) &
                       0xFFFFFF) != 0;
            // Cairo's pixels are premultiplied, so zero alpha needs zero colour too.
            if (transparent) p = 0;
          }
        }
        std::memcpy(data + y * stride + 4 * x, &p, 4);
      }
    }
    // Cairo has to be told that the pixels were written directly, or it may draw from stale
    // content.
    cairo_surface_mark_dirty(img.s);
    out.push_back(std::move(img));
  }
  return out;
}

MaskSource MaskOf(HBITMAP mask) {
  MaskSource source;
  source.bitmap = mask ? platform::gdi::BitmapSurface(mask) : nullptr;
  if (source.bitmap) source.kind = MaskKind::kBitmap;
  return source;
}

int AddImages(HIMAGELIST handle, HBITMAP image, const MaskSource& mask) {
  return WithList(handle, -1, [&](ImageListData& list) {
    auto images = Cut(list, image, mask);
    if (images.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    // The new images get consecutive indices: adding a strip of 4 to a list of 3 returns 3 and
    // leaves 7.
    const int first = int(list.images.size());
    for (auto& img : images)
      list.images.push_back(std::move(img));
    return first;
  });
}

void PaintImage(cairo_t* cr, cairo_surface_t* img, int x, int y, int dx, int dy) {
  // The size clips and does not scale; save and restore keep the clip from later drawing.
  cairo_save(cr);
  cairo_rectangle(cr, x, y, dx, dy);
  cairo_clip(cr);
  cairo_set_source_surface(cr, img, x, y);
  // A 2x image on a 1x target is shrunk smoothly; at its own scale either
  // filter copies it pixel for pixel.
  cairo_pattern_set_filter(cairo_get_source(cr),
                           ScaleOf(img) == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void SetColour(cairo_t* cr, COLORREF c, double alpha) {
  cairo_set_source_rgba(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0,
                        alpha);
}

}  // namespace

// The last two parameters, initial and growth count, are ignored: the vector grows as images come
// in.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto list = std::make_unique<ImageListData>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  const uintptr_t id = r.next++;
  r.lists[id] = std::move(list);
  return reinterpret_cast<HIMAGELIST>(id);
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
  // Declared outside the block, so the list and its surfaces are freed after the lock is released.
  std::unique_ptr<ImageListData> doomed;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mu);
    auto it = r.lists.find(reinterpret_cast<uintptr_t>(handle));
    if (it == r.lists.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    doomed = std::move(it->second);
    r.lists.erase(it);
  }
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
  return WithList(handle, 0, [](ImageListData& list) { return int(list.images.size()); });
}

BOOL ImageList_SetImageCount(HIMAGELIST handle, UINT count) {
  return WithList(handle, FALSE, [&](ImageListData& list) {
    // Widened to 64 bits before multiplying, as the product can exceed 32 bits. At 4096 x 4096,
    // 2^24 pixels each, 16 images just fit.
    if (uint64_t(count) * list.cx * list.cy > kMaxPixels) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
    while (list.images.size() > count)
      list.images.pop_back();
    while (list.images.size() < count)
      list.images.push_back(NewImage(list.cx, list.cy));
    return TRUE;
  });
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask) {
  return AddImages(handle, image, MaskOf(mask));
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF mask) {
  MaskSource source;
  // CLR_NONE means no key colour. A key works only in a list created with ILC_MASK; Cut ignores it
  // otherwise.
  if (mask != CLR_NONE) {
    source.kind = MaskKind::kColour;
    source.colour = mask;
  }
  return AddImages(handle, image, source);
}

BOOL ImageList_Replace(HIMAGELIST handle, int index, HBITMAP image, HBITMAP mask) {
  const MaskSource source = MaskOf(mask);
  return WithList(handle, FALSE, [&](ImageListData& list) {
    if (index < 0 || index >= int(list.images.size())) {
      SetLastError(ERROR_INVALID_INDEX);
      return FALSE;
    }
    auto images = Cut(list, image, source);
    if (images.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Only the first image cut from the bitmap is used.
    list.images[index] = std::move(images.front());
    return TRUE;
  });
}

int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) {
  cairo_surface_t* src = platform::gdi::IconSurface(icon);
  return WithList(handle, -1, [&](ImageListData& list) {
    if (!src) {
      SetLastError(ERROR_INVALID_HANDLE);
      return -1;
    }
    // -1 is a valid index here and appends; other indices must exist already.
    if (index < -1 || index >= int(list.images.size())) {
      SetLastError(ERROR_INVALID_INDEX);
      return -1;
    }
    // An icon of scale 2 keeps its resolution in the list.
    const int scale = ScaleOf(src);
    Surface img = NewImage(list.cx, list.cy, scale);
    cairo_t* cr = cairo_create(img.s);
    const double w = double(cairo_image_surface_get_width(src)) / scale;
    const double h = double(cairo_image_surface_get_height(src)) / scale;
    // Fits the icon to the list's size, each axis on its own. 96 pixels at scale 2 are 48 units,
    // so a list width of 16 gives a factor of 1/3. The scale has to be set before the source,
    // which takes up the current transformation.
    if (w > 0 && h > 0) cairo_scale(cr, list.cx / w, list.cy / h);
    cairo_set_source_surface(cr, src, 0, 0);
    // Edge pixels must not fade into the transparent outside when scaled.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    if (index == -1) {
      list.images.push_back(std::move(img));
      return int(list.images.size()) - 1;
    }
    list.images[index] = std::move(img);
    return index;
  });
}

BOOL ImageList_Remove(HIMAGELIST handle, int index) {
  return WithList(handle, FALSE, [&](ImageListData& list) {
    if (index == -1) {
      list.images.clear();
      return TRUE;
    }
    if (index < 0 || index >= int(list.images.size())) {
      SetLastError(ERROR_INVALID_INDEX);
      return FALSE;
    }
    list.images.erase(list.images.begin() + index);
    return TRUE;
  });
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT style) {
  // Zero sizes stand for the whole image; CLR_DEFAULT takes the list's background and, for a
  // blend, the highlight colour.
  return ImageList_DrawEx(handle, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_DrawEx(HIMAGELIST handle,
                      int index,
                      HDC dc,
                      int x,
                      int y,
                      int dx,
                      int dy,
                      COLORREF bk,
                      COLORREF fg,
                      UINT style) {
  return WithList(handle, FALSE, [&](ImageListData& list) {
    if (index < 0 || index >= int(list.images.size())) {
      SetLastError(ERROR_INVALID_INDEX);
      return FALSE;
    }
    cairo_t* cr = platform::gdi::PrepareDcForDrawing(dc).cr;
    if (!cr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (dx <= 0) dx = list.cx;
    if (dy <= 0) dy = list.cy;
    cairo_surface_t* img = list.images[index].s;
    // The device context outlives this call, so the operator and clip set here must be undone on
    // both ways out.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_rectangle(cr, x, y, dx, dy);
    cairo_clip(cr);
    if (style & ILD_MASK) {
      // The mask as Win32 keeps it: white where transparent, black where not.
      SetColour(cr, RGB(255, 255, 255), 1);
      cairo_paint(cr);
      SetColour(cr, RGB(0, 0, 0), 1);
      // Black goes on through the image's alpha, so a half transparent pixel ends up grey.
      cairo_mask_surface(cr, img, x, y);
      cairo_restore(cr);
      return TRUE;
    }
    // CLR_NONE, passed or stored in the list, leaves what is already on the target showing
    // through.
    const COLORREF background = bk == CLR_DEFAULT ? list.bk : bk;
    if (!(style & ILD_TRANSPARENT) && background != CLR_NONE) {
      SetColour(cr, background, 1);
      cairo_paint(cr);
    }
    PaintImage(cr, img, x, y, dx, dy);
    // The 50 percent flag wins if both are set. The tint is laid on through the image's alpha, so
    // an opaque pixel becomes half tint colour at 0.5 and a transparent one is untouched.
    const double tint = (style & ILD_BLEND50) ? 0.5 : (style & ILD_BLEND25) ? 0.25 : 0;
    if (tint > 0) {
      const COLORREF colour =
          (fg == CLR_DEFAULT || fg == CLR_NONE) ? GetSysColor(COLOR_HIGHLIGHT) : fg;
      SetColour(cr, colour, tint);
      cairo_mask_surface(cr, img, x, y);
    }
    cairo_restore(cr);
    return TRUE;
  });
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
  return WithList(handle, FALSE, [&](ImageListData& list) {
    if (!cx || !cy) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *cx = list.cx;
    *cy = list.cy;
    return TRUE;
  });
}

BOOL ImageList_SetIconSize(HIMAGELIST handle, int cx, int cy) {
  return WithList(handle, FALSE, [&](ImageListData& list) {
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    list.cx = cx;
    list.cy = cy;
    // Stored surfaces have the old size, so all images go, even when the size stays the same.
    list.images.clear();
    return TRUE;
  });
}

COLORREF ImageList_SetBkColor(HIMAGELIST handle, COLORREF color) {
  return WithList(handle, CLR_NONE,
                  [&](ImageListData& list) { return std::exchange(list.bk, color); });
}

COLORREF ImageList_GetBkColor(HIMAGELIST handle) {
  return WithList(handle, CLR_NONE, [](ImageListData& list) { return list.bk; });
}

HICON ImageList_GetIcon(HIMAGELIST handle, int index, UINT) {
  // The cast makes R deduce as HICON; a bare nullptr would make it nullptr_t.
  return WithList(handle, static_cast<HICON>(nullptr), [&](ImageListData& list) -> HICON {
    if (index < 0 || index >= int(list.images.size())) {
      SetLastError(ERROR_INVALID_INDEX);
      return nullptr;
    }
    Surface copy = NewImage(list.cx, list.cy, ScaleOf(list.images[index].s));
    cairo_t* cr = cairo_create(copy.s);
    cairo_set_source_surface(cr, list.images[index].s, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return platform::gdi::IconFromSurface(copy.s, POINT{list.cx / 2, list.cy / 2}, false);
  });
}

HIMAGELIST ImageList_LoadImage(HINSTANCE instance,
                               const char* name,
                               int cx,
                               int grow,
                               COLORREF mask,
                               UINT type,
                               UINT flags) {
  if (type != IMAGE_BITMAP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = static_cast<HBITMAP>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, flags));
  if (!bitmap) return nullptr;
  BITMAP info;
  GetObject(bitmap, sizeof(info), &info);
  // The bitmap's full height becomes the image height and cx slices its width, so 64 x 16 with cx
  // 16 gives 4 images. ILC_MASK is set only with a key colour, since Cut heeds keys only in such
  // lists.
  HIMAGELIST list = ImageList_Create(cx, int(info.bmHeight),
                                     ILC_COLOR32 | (mask != CLR_NONE ? ILC_MASK : 0), 1, grow);
  if (list && ImageList_AddMasked(list, bitmap, mask) < 0) {
    ImageList_Destroy(list);
    list = nullptr;
  }
  // The list holds its own pixels by now, so the bitmap is released on success and failure alike.
  DeleteObject(bitmap);
  return list;
}
