// Copies between DCs: BitBlt, StretchBlt, AlphaBlend, TransparentBlt, icons.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/gdi/GdiInternal.h"

namespace platform::gdi {
namespace {

// One request to Composite. Both rectangles are in their DC's own coordinates, before origin and
// viewport are added, and a negative extent runs left or up from its start. The defaults describe
// a plain overwriting copy. Callers fill the first eight members by position, so their order
// matters.
struct Copy {
  int x, y, width, height;
  int srcX, srcY, srcWidth, srcHeight;
  cairo_operator_t op = CAIRO_OPERATOR_SOURCE;
  cairo_filter_t filter = CAIRO_FILTER_NEAREST;
  double alpha = 1.0;
  // The source's alpha is ignored (Win32 blits treat pixels as opaque
  // unless AlphaBlend is told AC_SRC_ALPHA).
  bool opaqueSource = false;
};

// A surface reading the same pixels as `surface` with alpha taken as 255.
cairo_surface_t* OpaqueView(cairo_surface_t* surface) {
  // RGB24 also takes 32 bits per pixel but ignores the top byte, so the same data and stride serve
  // without a copy.
  cairo_surface_t* view = cairo_image_surface_create_for_data(
      cairo_image_surface_get_data(surface), CAIRO_FORMAT_RGB24,
      cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface),
      cairo_image_surface_get_stride(surface));
  // Without the same scale a 2x surface would appear twice as large through the view.
  const int scale = SurfaceScale(surface);
  cairo_surface_set_device_scale(view, scale, scale);
  return view;
}

bool IsImage(cairo_surface_t* s) {
  return s && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE;
}

// A private copy of a block of `surface` (device coordinates) at its
// resolution, for blits within one surface and for TransparentBlt's keyed
// copy.
cairo_surface_t* CopyBlock(cairo_surface_t* surface, int x, int y, int w, int h) {
  // The bitmap is w * scale by h * scale pixels, but the device scale lets the drawing below stay
  // in unscaled units. The caller owns the result.
  const int scale = SurfaceScale(surface);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale);
  cairo_surface_set_device_scale(copy, scale, scale);
  cairo_t* cr = cairo_create(copy);
  // SOURCE carries the alpha over as it is. Where the block reaches beyond `surface`, the copy
  // stays transparent.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, surface, -x, -y);
  cairo_paint(cr);
  cairo_destroy(cr);
  return copy;
}

// The general path of the blits: it picks or prepares a source surface, maps the destination
// rectangle onto the source block with a pattern matrix, and paints through a clip. A non-null
// `key` makes pixels of that colour transparent. It returns FALSE for an unknown DC or a source
// that is no image surface; an empty rectangle is a success that draws nothing.
BOOL Composite(HDC dstHandle, HDC srcHandle, const Copy& c, uint32_t* key = nullptr) {
  auto dst = FindDc(dstHandle);
  auto src = FindDc(srcHandle);
  if (!dst || !src) return FALSE;
  if (!IsImage(src->target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // This also keeps the divisions by c.width and c.height further down from meeting zero.
  if (c.width == 0 || c.height == 0 || c.srcWidth == 0 || c.srcHeight == 0) return TRUE;
  // A false from Prepare is treated as nothing to draw, not as an error.
  if (!Prepare(*dst)) return TRUE;
  // The source is read as a bare surface, not through its DC, so the DC's origin and viewport have
  // to be added by hand.
  int sx = c.srcX + src->origin.x + src->state.viewportOrg.x;
  int sy = c.srcY + src->origin.y + src->state.viewportOrg.y;
  cairo_surface_flush(src->target);
  // Holding a reference of its own lets the steps below replace `source` and release the old one
  // in the same way in each case.
  cairo_surface_t* source = cairo_surface_reference(src->target);
  // Normalise to a positive source block; the sign moves into the mapping.
  int bx = c.srcWidth < 0 ? sx + c.srcWidth : sx;
  // With sy 30 and srcHeight -10 the block starts at 20, while sy stays 30 and the negative scale
  // walks upwards from there.
  int by = c.srcHeight < 0 ? sy + c.srcHeight : sy;
  const int bw = std::abs(c.srcWidth), bh = std::abs(c.srcHeight);
  // Within one surface, painting could otherwise read pixels it has just written. A keyed blit
  // needs the copy because its pixels are rewritten below.
  if (src->target == dst->target || key) {
    cairo_surface_t* block = CopyBlock(source, bx, by, bw, bh);
    cairo_surface_destroy(source);
    source = block;
    if (key) {
      uint8_t* data = cairo_image_surface_get_data(block);
      const int stride = cairo_image_surface_get_stride(block);
      // The loops run over real pixels, so a 2x block is covered in full. The comparison leaves
      // out the top byte; a match becomes 0 and other pixels become opaque.
      for (int y = 0; y < cairo_image_surface_get_height(block); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + ptrdiff_t(y) * stride);
        for (int x = 0; x < cairo_image_surface_get_width(block); ++x)
          row[x] = (row[x] & 0xFFFFFF) == *key ? 0 : (row[x] | 0xFF000000u);
      }
      // Cairo must be told that the pixels were changed behind its back.
      cairo_surface_mark_dirty(block);
    }
    // Positions now count from the block's corner: sx becomes 0 for a positive width, and 10 for a
    // width of -10.
    sx -= bx;
    sy -= by;
    bx = by = 0;
  }
  // A keyed block is left out because its alpha now carries the transparency.
  if (c.opaqueSource && !key) {
    cairo_surface_t* view = OpaqueView(source);
    cairo_surface_destroy(source);
    source = view;
  }
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source);
  cairo_matrix_t m;
  // A pattern matrix leads from destination to source, and the step added last is applied first.
  // With x 5, width 10, sx 100 and srcWidth 20, destination 7 gives (7 - 5) * 2 + 100 = 104.
  cairo_matrix_init_translate(&m, sx, sy);
  cairo_matrix_scale(&m, double(c.srcWidth) / c.width, double(c.srcHeight) / c.height);
  cairo_matrix_translate(&m, -c.x, -c.y);
  cairo_pattern_set_matrix(pattern, &m);
  cairo_pattern_set_filter(pattern, c.filter);
  // A smoothing filter looks at neighbours; padding repeats the edge pixels so that the border
  // does not fade into transparency.
  cairo_pattern_set_extend(pattern,
                           c.filter == CAIRO_FILTER_NEAREST ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
  cairo_t* cr = dst->cr;
  // The clip, source and operator set below last until the matching restore, so the DC's context
  // comes back unchanged.
  cairo_save(cr);
  // A width of -10 at x 50 covers 40 to 50.
  const int left = c.width < 0 ? c.x + c.width : c.x;
  const int top = c.height < 0 ? c.y + c.height : c.y;
  cairo_rectangle(cr, left, top, std::abs(c.width), std::abs(c.height));
  // The paint below fills the whole clip, so this is what confines it to the destination
  // rectangle.
  cairo_clip(cr);
  // With a padded pattern, the source block's edges are what pads, not
  // whatever lies beyond it on the source surface.
  if (c.filter != CAIRO_FILTER_NEAREST && !(src->target == dst->target || key)) {
    // The block is cut out and the pattern built again on it, with sx and sy counted from the
    // block's corner. The scale is the same as before.
    cairo_surface_t* block = CopyBlock(source, bx, by, bw, bh);
    cairo_pattern_destroy(pattern);
    pattern = cairo_pattern_create_for_surface(block);
    cairo_matrix_init_translate(&m, sx - bx, sy - by);
    cairo_matrix_scale(&m, double(c.srcWidth) / c.width, double(c.srcHeight) / c.height);
    cairo_matrix_translate(&m, -c.x, -c.y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, c.filter);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // The pattern keeps its own reference, so the block lives until the pattern is destroyed.
    cairo_surface_destroy(block);
  }
  cairo_set_source(cr, pattern);
  cairo_set_operator(cr, c.op);
  if (c.alpha < 1.0)
    cairo_paint_with_alpha(cr, c.alpha);
  else
    cairo_paint(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(source);
  return TRUE;
}

// AlphaBlend and TransparentBlt use this to refuse a block that leaves its surface. Negative
// extents fail, as does an unknown DC.
bool SourceBlockInside(HDC srcHandle, int x, int y, int w, int h) {
  auto src = FindDc(srcHandle);
  if (!src || !IsImage(src->target)) return false;
  const int sx = x + src->origin.x + src->state.viewportOrg.x;
  const int sy = y + src->origin.y + src->state.viewportOrg.y;
  // Surface sizes are in real pixels: a 2x surface 100 pixels wide offers 50 units.
  const int scale = SurfaceScale(src->target);
  return w >= 0 && h >= 0 && sx >= 0 && sy >= 0 &&
         sx + w <= cairo_image_surface_get_width(src->target) / scale &&
         sy + h <= cairo_image_surface_get_height(src->target) / scale;
}

// AlphaBlend without scaling on image surfaces, computed in one rounding
// step: pixman's two (mask, then OVER) can land 1.3 off the formula at low
// constant alphas.
bool BlendUnscaled(HDC dstHandle,
                   HDC srcHandle,
                   int x,
                   int y,
                   int w,
                   int h,
                   int srcX,
                   int srcY,
                   const BLENDFUNCTION& blend) {
  // False means not handled here, with nothing drawn, and AlphaBlend goes on to Composite. The
  // source block is not checked against its surface in this function; AlphaBlend has done that
  // before the call.
  auto dst = FindDc(dstHandle);
  auto src = FindDc(srcHandle);
  if (!dst || !src || !IsImage(dst->target) || !IsImage(src->target) ||
      dst->target == src->target || SurfaceScale(dst->target) != 1 ||
      SurfaceScale(src->target) != 1)
    return false;
  const int dx = dst->origin.x + dst->state.viewportOrg.x;
  const int dy = dst->origin.y + dst->state.viewportOrg.y;
  // These are distances from a destination pixel to its source pixel. If the block starts at 12
  // and is read from 3, sx is -9 and pixel 12 reads s[3].
  const int sx = srcX + src->origin.x + src->state.viewportOrg.x - (x + dx);
  const int sy = srcY + src->origin.y + src->state.viewportOrg.y - (y + dy);
  cairo_region_t* area = EffectiveClip(*dst);
  cairo_rectangle_int_t target{x + dx, y + dy, w, h};
  // Intersecting limits the writes to the visible part of the target. The region belongs to this
  // function and is destroyed at the end.
  cairo_region_intersect_rectangle(area, &target);
  // Pending drawing must reach memory before the pixels are used directly; mark_dirty at the end
  // is the other half of that.
  cairo_surface_flush(dst->target);
  cairo_surface_flush(src->target);
  uint8_t* dData = cairo_image_surface_get_data(dst->target);
  const int dStride = cairo_image_surface_get_stride(dst->target);
  const uint8_t* sData = cairo_image_surface_get_data(src->target);
  const int sStride = cairo_image_surface_get_stride(src->target);
  const uint32_t sca = blend.SourceConstantAlpha;
  const bool useAlpha = blend.AlphaFormat & AC_SRC_ALPHA;
  for (int i = 0, n = cairo_region_num_rectangles(area); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(area, i, &r);
    for (int py = r.y; py < r.y + r.height; ++py) {
      auto* d = reinterpret_cast<uint32_t*>(dData + ptrdiff_t(py) * dStride);
      const auto* s = reinterpret_cast<const uint32_t*>(sData + ptrdiff_t(py + sy) * sStride);
      for (int px = r.x; px < r.x + r.width; ++px) {
        const uint32_t sp = s[px + sx];
        const uint32_t dp = d[px];
        // Without AC_SRC_ALPHA the stored top byte is ignored and the pixel counts as opaque.
        const uint32_t sa = useAlpha ? sp >> 24 : 255;
        // 65025 is 255 * 255, the scale of the product of both alphas. The destination keeps what
        // the source does not cover.
        const uint32_t keep = 65025 - sa * sca;
        uint32_t out = 0;
        for (int shift = 0; shift <= 24; shift += 8) {
          // The top channel takes `sa` instead of the stored byte, so an opaque blend also writes
          // a matching alpha.
          const uint32_t sc = shift == 24 ? sa : (sp >> shift) & 0xFF;
          const uint32_t dc = (dp >> shift) & 0xFF;
          // Colours are premultiplied, so sc is weighted by the constant alone. With sa 255, sca
          // 128, sc 200 and dc 100: (6528000 + 3238500 + 32512) / 65025 gives 150. The largest sum
          // is far below 2^32.
          const uint32_t v = (sc * sca * 255 + dc * keep + 32512) / 65025;
          // A source colour larger than its alpha can push v over 255, and the surplus would spill
          // into the next channel.
          out |= std::min<uint32_t>(v, 255) << shift;
        }
        d[px] = out;
      }
    }
  }
  cairo_region_destroy(area);
  cairo_surface_mark_dirty(dst->target);
  return true;
}

// SRCCOPY between two image surfaces of one format, the source block wholly
// on its surface: the rows copied within the clip, as cairo's SOURCE paint
// copies them there, without setting up a paint per call. False when the
// case is not one of those.
bool CopyUnscaled(HDC dstHandle, HDC srcHandle, int x, int y, int w, int h, int srcX, int srcY) {
  // Negative extents are left to Composite.
  if (w <= 0 || h <= 0) return false;
  auto dst = FindDc(dstHandle);
  auto src = FindDc(srcHandle);
  // One shared surface is refused because the rows could overlap, which memcpy does not allow.
  if (!dst || !src || dst->type == Dc::Type::kPrinter || !IsImage(dst->target) ||
      !IsImage(src->target) || dst->target == src->target || SurfaceScale(dst->target) != 1 ||
      SurfaceScale(src->target) != 1)
    return false;
  const cairo_format_t format = cairo_image_surface_get_format(dst->target);
  // Equal formats make a byte copy exact, the top byte included. Both accepted ones use four bytes
  // per pixel.
  if ((format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) ||
      cairo_image_surface_get_format(src->target) != format)
    return false;
  const int dx = dst->origin.x + dst->state.viewportOrg.x;
  const int dy = dst->origin.y + dst->state.viewportOrg.y;
  const int sx = srcX + src->origin.x + src->state.viewportOrg.x;
  const int sy = srcY + src->origin.y + src->state.viewportOrg.y;
  // A block that sticks out is not trimmed here; the caller falls back to Composite.
  if (sx < 0 || sy < 0 || sx + w > cairo_image_surface_get_width(src->target) ||
      sy + h > cairo_image_surface_get_height(src->target))
    return false;
  cairo_rectangle_int_t target{x + dx, y + dy, w, h};
  // A DC without a clip or a window's limit reaches its whole target: one
  // rectangle, no region to build.
  cairo_region_t* area = nullptr;
  cairo_rectangle_int_t only{0, 0, 0, 0};
  if (dst->limit || dst->state.clip) {
    area = EffectiveClip(*dst);
    cairo_region_intersect_rectangle(area, &target);
  } else {
    // The target is cut to the surface by hand. With target.x -5 and w 20, right is 15, only.x is
    // 0 and only.width is 15. A target that lies outside would give a negative size, hence the max
    // with 0.
    const int right = std::min(target.x + w, cairo_image_surface_get_width(dst->target));
    const int bottom = std::min(target.y + h, cairo_image_surface_get_height(dst->target));
    only.x = std::max(target.x, 0);
    only.y = std::max(target.y, 0);
    only.width = std::max(0, right - only.x);
    only.height = std::max(0, bottom - only.y);
  }
  cairo_surface_flush(dst->target);
  cairo_surface_flush(src->target);
  uint8_t* dData = cairo_image_surface_get_data(dst->target);
  const int dStride = cairo_image_surface_get_stride(dst->target);
  const uint8_t* sData = cairo_image_surface_get_data(src->target);
  const int sStride = cairo_image_surface_get_stride(src->target);
  // The offset uses the uncut target. With target.x -5 and sx 0 it is 5, so destination pixel 0
  // reads source pixel 5 and the cut part is skipped on both sides.
  const int offsetX = sx - target.x, offsetY = sy - target.y;
  const int count = area ? cairo_region_num_rectangles(area) : 1;
  for (int i = 0; i < count; ++i) {
    cairo_rectangle_int_t r = only;
    if (area) cairo_region_get_rectangle(area, i, &r);
    // Row by row, since the two strides may differ and the rectangle may be narrower than the
    // surface.
    for (int py = r.y; py < r.y + r.height; ++py)
      std::memcpy(dData + ptrdiff_t(py) * dStride + ptrdiff_t(r.x) * 4,
                  sData + ptrdiff_t(py + offsetY) * sStride + ptrdiff_t(r.x + offsetX) * 4,
                  size_t(r.width) * 4);
  }
  if (area) cairo_region_destroy(area);
  cairo_surface_mark_dirty(dst->target);
  return true;
}

// dst * (255 - alpha of src) / 255 + src, two channels per half, rounded
// and saturated as pixman does it.
inline uint32_t Over(uint32_t src, uint32_t dst) {
  // kMask picks two channels with eight free bits above each, room for a product or a carry.
  constexpr uint32_t kMask = 0x00FF00FF, kHalf = 0x00800080, kCarry = 0x01000100;
  const uint32_t keep = 255 - (src >> 24);
  auto half = [&](uint32_t d, uint32_t s) {
    // Adding 128 and folding in the upper byte divides by 255 with rounding. For 200 and keep 127:
    // 25400 + 128 = 25528, plus 99 is 25627, and shifted by 8 that is 100 (exactly 99.6).
    uint32_t t = (d & kMask) * keep + kHalf;
    t = ((t + ((t >> 8) & kMask)) >> 8) & kMask;
    t += s & kMask;
    // A sum above 255 has its carry bit set, which turns 0x100 into 0xFF and fills the channel:
    // 200 + 100 ends as 255. Without a carry the 0x100 is masked away below.
    t |= kCarry - ((t >> 8) & kMask);
    return t & kMask;
  };
  // The first call does channels 0 and 2, the second 1 and 3 after a shift into the same places.
  return half(dst, src) | half(dst >> 8, src >> 8) << 8;
}

}  // namespace

// Blends a block of a bare surface over a DC. Here x and y are the block's place in `source`, and
// dx and dy its place on the DC. False means the case is not handled and nothing was drawn; an
// empty block is a success.
bool BlendSurfaceUnscaled(HDC handle, cairo_surface_t* source, int x, int y, int w, int h, int dx,
                          int dy) {
  auto dc = FindDc(handle);
  if (!dc || dc->type == Dc::Type::kPrinter || !IsImage(dc->target) || !IsImage(source) ||
      SurfaceScale(dc->target) != 1 || SurfaceScale(source) != 1 ||
      cairo_image_surface_get_format(dc->target) != CAIRO_FORMAT_ARGB32 ||
      cairo_image_surface_get_format(source) != CAIRO_FORMAT_ARGB32 || dc->target == source)
    return false;
  if (w <= 0 || h <= 0) return true;
  // The source block must lie wholly on its surface, because the loop below clips against the
  // destination alone.
  if (x < 0 || y < 0 || x + w > cairo_image_surface_get_width(source) ||
      y + h > cairo_image_surface_get_height(source))
    return false;
  const int ox = dc->origin.x + dc->state.viewportOrg.x;
  const int oy = dc->origin.y + dc->state.viewportOrg.y;
  cairo_rectangle_int_t target{dx + ox, dy + oy, w, h};
  cairo_region_t* area = EffectiveClip(*dc);
  // The clip decides which destination pixels are visited; the source follows through the offsets.
  cairo_region_intersect_rectangle(area, &target);
  cairo_surface_flush(dc->target);
  cairo_surface_flush(source);
  uint8_t* dData = cairo_image_surface_get_data(dc->target);
  const int dStride = cairo_image_surface_get_stride(dc->target);
  const uint8_t* sData = cairo_image_surface_get_data(source);
  const int sStride = cairo_image_surface_get_stride(source);
  const int offsetX = x - target.x, offsetY = y - target.y;
  for (int i = 0, n = cairo_region_num_rectangles(area); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(area, i, &r);
    for (int py = r.y; py < r.y + r.height; ++py) {
      auto* d = reinterpret_cast<uint32_t*>(dData + ptrdiff_t(py) * dStride);
      // The row pointer is shifted once, so that source and destination are both indexed by px.
      const auto* s =
          reinterpret_cast<const uint32_t*>(sData + ptrdiff_t(py + offsetY) * sStride) + offsetX;
      for (int px = r.x; px < r.x + r.width; ++px) {
        const uint32_t sp = s[px];
        // Opaque pixels replace and zero pixels change nothing, so the arithmetic of Over is spent
        // on the partly transparent ones.
        if (sp >= 0xFF000000u)
          d[px] = sp;
        else if (sp != 0)
          d[px] = Over(sp, d[px]);
      }
    }
  }
  cairo_region_destroy(area);
  cairo_surface_mark_dirty(dc->target);
  return true;
}

namespace {

// The stretch mode is taken from the destination DC. An unknown handle gives the plain filter and
// is left for Composite to refuse.
cairo_filter_t FilterFor(HDC handle) {
  auto dc = FindDc(handle);
  return dc && dc->state.stretchMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST;
}

}  // namespace
}  // namespace platform::gdi

using namespace platform::gdi;

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  switch (rop) {
    // These four use no source, so `src` is not looked at and may be null.
    case PATCOPY:
    case BLACKNESS:
    case WHITENESS:
    case DSTINVERT:
      return PatBlt(dst, x, y, width, height, rop);
    case SRCCOPY:
      break;
    default:
      platform::LogWarning("gdi", "BitBlt raster operation 0x%08x is not supported", rop);
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
  // The fast copy comes first. Its false can also mean a bad handle, which Composite then answers
  // with FALSE.
  if (CopyUnscaled(dst, src, x, y, width, height, srcX, srcY)) return TRUE;
  // The source gets the same extents as the destination, so a negative width has a scale of +1 and
  // does not mirror.
  return Composite(dst, src, Copy{x, y, width, height, srcX, srcY, width, height});
}

BOOL StretchBlt(HDC dst,
                int x,
                int y,
                int width,
                int height,
                HDC src,
                int srcX,
                int srcY,
                int srcWidth,
                int srcHeight,
                DWORD rop) {
  // Unlike BitBlt, the operations without a source are refused here too.
  if (rop != SRCCOPY) {
    platform::LogWarning("gdi", "StretchBlt raster operation 0x%08x is not supported", rop);
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  Copy c{x, y, width, height, srcX, srcY, srcWidth, srcHeight};
  // Composite itself copies the block apart when this filter smooths, so pixels beside it do not
  // bleed in.
  c.filter = FilterFor(dst);
  return Composite(dst, src, c);
}

BOOL AlphaBlend(HDC dst,
                int x,
                int y,
                int width,
                int height,
                HDC src,
                int srcX,
                int srcY,
                int srcWidth,
                int srcHeight,
                BLENDFUNCTION blend) {
  // The source block is checked before any drawing, and BlendUnscaled relies on that.
  if (blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 ||
      !SourceBlockInside(src, srcX, srcY, srcWidth, srcHeight)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A false here, for instance for a scaled surface, leads to the cairo path below.
  if (width == srcWidth && height == srcHeight &&
      BlendUnscaled(dst, src, x, y, width, height, srcX, srcY, blend))
    return TRUE;
  Copy c{x, y, width, height, srcX, srcY, srcWidth, srcHeight};
  c.op = CAIRO_OPERATOR_OVER;
  // The constant becomes a fraction: 255 gives exactly 1.0, for which Composite takes the plain
  // paint.
  c.alpha = blend.SourceConstantAlpha / 255.0;
  c.opaqueSource = !(blend.AlphaFormat & AC_SRC_ALPHA);
  // At equal sizes there is nothing to interpolate, so pixels are taken one to one.
  c.filter = (width == srcWidth && height == srcHeight) ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD;
  return Composite(dst, src, c);
}

BOOL TransparentBlt(HDC dst,
                    int x,
                    int y,
                    int width,
                    int height,
                    HDC src,
                    int srcX,
                    int srcY,
                    int srcWidth,
                    int srcHeight,
                    UINT transparent) {
  if (width < 0 || height < 0 || !SourceBlockInside(src, srcX, srcY, srcWidth, srcHeight)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // COLORREF 0x00BBGGRR against pixels 0xAARRGGBB.
  uint32_t key = (transparent & 0xFF) << 16 | (transparent & 0xFF00) | ((transparent >> 16) & 0xFF);
  Copy c{x, y, width, height, srcX, srcY, srcWidth, srcHeight};
  // Composite turns keyed pixels into 0, and OVER then leaves the destination visible there. The
  // filter stays at nearest, so no blend of key and picture colours appears at the edges.
  c.op = CAIRO_OPERATOR_OVER;
  return Composite(dst, src, c, &key);
}

// The two unnamed arguments have no effect. A width or height of zero or less means the icon's own
// size.
BOOL DrawIconEx(HDC handle,
                int x,
                int y,
                HICON iconHandle,
                int cx,
                int cy,
                UINT,
                HBRUSH flicker,
                UINT) {
  auto dc = FindDc(handle);
  auto icon = FindAs<Icon>(iconHandle, Kind::kIcon);
  if (!dc || !icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The icon's own size in the program's pixels: a 2x copy covers as many
  // as its 1x copy.
  const int scale = SurfaceScale(icon->surface);
  const int w = cairo_image_surface_get_width(icon->surface) / scale;
  const int h = cairo_image_surface_get_height(icon->surface) / scale;
  if (cx <= 0) cx = w;
  if (cy <= 0) cy = h;
  // The brush fills the whole rectangle before the icon goes over it, so it shows through
  // transparent parts.
  if (flicker) {
    const RECT r{x, y, x + cx, y + cy};
    FillRect(handle, &r, flicker);
  }
  if (!Prepare(*dc)) return TRUE;
  cairo_t* cr = dc->cr;
  cairo_save(cr);
  cairo_rectangle(cr, x, y, cx, cy);
  cairo_clip(cr);
  // The order matters: the clip is set in the DC's units, then the origin moves to x, y, then the
  // scale applies. A 32 wide icon with cx 16 is drawn at 0.5.
  cairo_translate(cr, x, y);
  cairo_scale(cr, double(cx) / w, double(cy) / h);
  cairo_set_source_surface(cr, icon->surface, 0, 0);
  // The filter belongs to the pattern made by the line above, so setting it earlier would be lost.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  // The zero sizes ask DrawIconEx for the icon's own size.
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

BOOL DestroyIcon(HICON icon) {
  // Erase takes a bare number, so the kind is checked first; otherwise the handle of a bitmap,
  // say, could be removed here.
  if (!FindAs<Icon>(icon, Kind::kIcon)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Erase(reinterpret_cast<uintptr_t>(icon));
  return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
  // A cursor is an Icon with its `cursor` mark set, so the same removal serves.
  return DestroyIcon(cursor);
}

BOOL GetIconInfo(HICON handle, ICONINFO* info) {
  auto icon = FindAs<Icon>(handle, Kind::kIcon);
  // A null `info` reports the same error as a bad handle.
  if (!icon || !info) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  info->fIcon = icon->cursor ? FALSE : TRUE;
  info->xHotspot = DWORD(icon->hotspot.x);
  info->yHotspot = DWORD(icon->hotspot.y);
  // The colour bitmap is a copy the caller deletes, as Win32's. A 2x icon's
  // is a device bitmap of its scale (DIB sections are 1x), sized in the
  // program's pixels.
  const int scale = SurfaceScale(icon->surface);
  const int w = cairo_image_surface_get_width(icon->surface) / scale;
  const int h = cairo_image_surface_get_height(icon->surface) / scale;
  auto bitmap = scale == 1 ? NewBitmap(w, h, {.dib = true}) : NewBitmap(w, h, {.scale = scale});
  // The kind and hotspot are already written at this point, but the two bitmap members are not.
  if (!bitmap) return FALSE;
  cairo_t* cr = cairo_create(bitmap->surface);
  // SOURCE replaces the new bitmap's pixels instead of blending with them, so the icon's alpha is
  // not applied on the way.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, icon->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Insert yields the number that becomes the caller's handle.
  info->hbmColor = reinterpret_cast<HBITMAP>(Insert(bitmap));
  // No mask bitmap is made, so the caller has just the colour bitmap to delete.
  info->hbmMask = nullptr;
  return TRUE;
}
