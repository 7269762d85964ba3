// Regions over cairo_region_t, with our scanline code for round rectangles,
// ellipses and polygons (pixel rules in GdiRegion.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/gdi/GdiInternal.h"

namespace platform::gdi {
namespace {

// Coordinates farther out than this are refused: they only come from
// corrupt data and would make the scanline code run unbounded.
constexpr int64_t kMaxCoordinate = 1 << 27;
// Limit on the rows a round rectangle or polygon may span (65536), as each row costs a pass of its
// own.
constexpr int64_t kMaxScanSpan = 1 << 16;

// Takes ownership of `pixels`: it goes into a new Region, or is destroyed here when cairo marked
// it as failed. Cairo reports a failed allocation through the status and not as null, so a create
// call's result can be passed straight in.
HRGN Adopt(cairo_region_t* pixels) {
  if (cairo_region_status(pixels) != CAIRO_STATUS_SUCCESS) {
    cairo_region_destroy(pixels);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto region = std::make_shared<Region>();
  region->pixels = pixels;
  return reinterpret_cast<HRGN>(Insert(region));
}

// Puts the edges in order, then clamps them: left 10 and right 4 give x 4 and width 6. With both
// edges within 2^27 of zero, the width and height stay at or below 2^28 and fit an int. A
// rectangle wholly past the limit collapses to zero size.
cairo_rectangle_int_t Normalized(int64_t l, int64_t t, int64_t r, int64_t b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  l = std::clamp(l, -kMaxCoordinate, kMaxCoordinate);
  r = std::clamp(r, -kMaxCoordinate, kMaxCoordinate);
  t = std::clamp(t, -kMaxCoordinate, kMaxCoordinate);
  b = std::clamp(b, -kMaxCoordinate, kMaxCoordinate);
  return cairo_rectangle_int_t{int(l), int(t), int(r - l), int(b - t)};
}

// Sets the last error on a bad handle, which RegionOf leaves to its caller.
std::shared_ptr<Region> FindRegion(HRGN handle) {
  auto region = FindAs<Region>(handle, Kind::kRegion);
  if (!region) SetLastError(ERROR_INVALID_HANDLE);
  return region;
}

}  // namespace

// The pointer is borrowed from the region behind the handle. CombineRgn and SetRectRgn destroy
// what it points to when that handle is their target, so don't hold it across them.
const cairo_region_t* RegionOf(HRGN handle) {
  auto region = FindAs<Region>(handle, Kind::kRegion);
  return region ? region->pixels : nullptr;
}

HRGN RegionFromCairo(const cairo_region_t* pixels) {
  return pixels ? Adopt(CopyRegion(pixels)) : nullptr;
}

}  // namespace platform::gdi

using namespace platform::gdi;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  cairo_rectangle_int_t r = Normalized(left, top, right, bottom);
  return Adopt(cairo_region_create_rectangle(&r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// Builds the shape as one rectangle per pixel row, each drawn in at both ends by what the corner
// ellipse cuts off at that row's centre.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height) {
  cairo_rectangle_int_t box = Normalized(left, top, right, bottom);
  // The right and bottom edges are not part of the region.
  const int w = box.width - 1;
  const int h = box.height - 1;
  // A box no more than one pixel wide or high gives an empty region with a handle of its own, not
  // null.
  if (w <= 0 || h <= 0 || h > kMaxScanSpan) return Adopt(cairo_region_create());
  // Corner sizes count by magnitude and are capped at the shape, which lets CreateEllipticRgn pass
  // the whole box.
  const double ew = std::min(std::abs(width), w);
  const double eh = std::min(std::abs(height), h);
  // Corners under two pixels cut nothing off. Past this point the radii are at least 1, so the
  // division by b below is sound.
  if (ew < 2 || eh < 2) {
    cairo_rectangle_int_t r{box.x, box.y, w, h};
    return Adopt(cairo_region_create_rectangle(&r));
  }
  const double a = ew / 2, b = eh / 2;
  std::vector<cairo_rectangle_int_t> rows;
  for (int y = 0; y < h; ++y) {
    const double cy = y + 0.5;
    // How far the row's centre lies beyond the centre of the nearer corner ellipse; zero in the
    // straight rows between the corners.
    double dy = 0;
    if (cy < b)
      dy = b - cy;
    else if (cy > h - b)
      dy = cy - (h - b);
    int inset = 0;
    if (dy > 0) {
      // Half the ellipse's width at this row. With a = b = 4 the top row has dy 3.5 and dx about
      // 1.94, so the inset is ceil(1.56) = 2 pixels on either side.
      const double dx = a * std::sqrt(std::max(0.0, 1 - (dy / b) * (dy / b)));
      inset = int(std::ceil(a - dx - 0.5));
    }
    if (w - 2 * inset <= 0) continue;
    rows.push_back({box.x + inset, box.y + y, w - 2 * inset, 1});
  }
  return Adopt(cairo_region_create_rectangles(rows.data(), int(rows.size())));
}

// The corners are as large as the box, so the four arcs meet. A box 10 wide covers 9 pixels, and
// CreateRoundRectRgn caps the corner width to 9 as well.
HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  return CreateRoundRectRgn(left, top, right, bottom, std::abs(right - left),
                            std::abs(bottom - top));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// Scanline conversion in two passes: the edges first record where they cross the centre line of
// each pixel row, then every row's crossings are sorted and the stretches between neighbours that
// the fill mode calls inside become rectangles one pixel high.
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  if (!points || count < 2 || count > kMaxRegionPoints ||
      (fillMode != ALTERNATE && fillMode != WINDING)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int64_t top = points[0].y, bottom = points[0].y;
  for (int i = 0; i < count; ++i) {
    top = std::min<int64_t>(top, points[i].y);
    bottom = std::max<int64_t>(bottom, points[i].y);
  }
  // Every row an edge crosses costs one crossing; refuse work without bound.
  int64_t crossings = 0;
  for (int i = 0; i < count; ++i)
    crossings += std::abs(int64_t(points[(i + 1) % count].y) - points[i].y);
  if (bottom - top > kMaxScanSpan || crossings > int64_t(kMaxRegionRects) * 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  struct Crossing {
    double x;
    int direction;
  };
  // Index 0 is the row at `top`, and `bottom` is exclusive. A polygon without height has no rows
  // and ends as an empty region.
  std::vector<std::vector<Crossing>> rows(size_t(bottom - top));
  for (int i = 0; i < count; ++i) {
    const POINT& p = points[i];
    const POINT& q = points[(i + 1) % count];
    // A horizontal edge crosses no row centre, and would divide by zero below.
    if (p.y == q.y) continue;
    const int direction = q.y > p.y ? 1 : -1;
    const int y0 = std::min(p.y, q.y), y1 = std::max(p.y, q.y);
    // The lower end is left out so that a vertex shared by two edges is not counted twice: edges
    // over y 0 to 5 and 5 to 9 take rows 0-4 and 5-8.
    for (int y = y0; y < y1; ++y) {
      const double cy = y + 0.5;
      // The edge's x at the row's centre: from (0,0) to (10,5), row 0 has its centre at 0.5 and is
      // crossed at x = 1.
      const double x = p.x + (cy - p.y) * double(q.x - p.x) / double(q.y - p.y);
      rows[size_t(y - top)].push_back({x, direction});
    }
  }
  std::vector<cairo_rectangle_int_t> spans;
  for (size_t row = 0; row < rows.size(); ++row) {
    auto& xs = rows[row];
    std::sort(xs.begin(), xs.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
    int winding = 0;
    for (size_t i = 0; i + 1 < xs.size(); ++i) {
      // For ALTERNATE this counts crossings and odd means inside; for WINDING it sums edge
      // directions and nonzero means inside. The state holds from this crossing to the next one.
      winding += fillMode == ALTERNATE ? 1 : xs[i].direction;
      const bool inside = fillMode == ALTERNATE ? (winding % 2 != 0) : winding != 0;
      if (!inside) continue;
      // A centre on the left edge is inside, on the right edge outside.
      const int from = int(std::ceil(xs[i].x - 0.5));
      const int to = int(std::ceil(xs[i + 1].x - 0.5));
      if (to > from) spans.push_back({from, int(top + int64_t(row)), to - from, 1});
    }
    // Checked after each row, so an oversized result stops before the remaining rows add to it.
    if (spans.size() > kMaxRegionRects) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  }
  return Adopt(cairo_region_create_rectangles(spans.data(), int(spans.size())));
}

// The target may be the same handle as either source: the work is done on a copy, and the target's
// old pixels go only once the result is known to be good. A failed call leaves the target as it
// was. RGN_COPY never looks at the second source.
int CombineRgn(HRGN dstHandle, HRGN aHandle, HRGN bHandle, int mode) {
  auto dst = FindRegion(dstHandle);
  auto a = FindRegion(aHandle);
  if (!dst || !a) return ERROR;
  std::shared_ptr<Region> b;
  if (mode != RGN_COPY) {
    b = FindRegion(bHandle);
    if (!b) return ERROR;
  }
  cairo_region_t* result = cairo_region_copy(a->pixels);
  switch (mode) {
    case RGN_COPY:
      break;
    case RGN_AND:
      cairo_region_intersect(result, b->pixels);
      break;
    case RGN_OR:
      cairo_region_union(result, b->pixels);
      break;
    case RGN_XOR:
      cairo_region_xor(result, b->pixels);
      break;
    case RGN_DIFF:
      cairo_region_subtract(result, b->pixels);
      break;
    default:
      cairo_region_destroy(result);
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
  }
  // The cairo operations above leave an allocation failure in the region's status, so one check
  // covers them all.
  if (cairo_region_status(result) != CAIRO_STATUS_SUCCESS) {
    cairo_region_destroy(result);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return ERROR;
  }
  cairo_region_destroy(dst->pixels);
  dst->pixels = result;
  return RegionComplexity(result);
}

int OffsetRgn(HRGN handle, int dx, int dy) {
  auto region = FindRegion(handle);
  if (!region) return ERROR;
  cairo_region_translate(region->pixels, dx, dy);
  return RegionComplexity(region->pixels);
}

// Replaces the pixels behind the handle, so the handle itself stays valid for whoever holds it.
BOOL SetRectRgn(HRGN handle, int left, int top, int right, int bottom) {
  auto region = FindRegion(handle);
  if (!region) return FALSE;
  cairo_rectangle_int_t r = Normalized(left, top, right, bottom);
  cairo_region_destroy(region->pixels);
  region->pixels = cairo_region_create_rectangle(&r);
  return TRUE;
}

int GetRgnBox(HRGN handle, RECT* rect) {
  auto region = FindRegion(handle);
  if (!region || !rect) return ERROR;
  cairo_rectangle_int_t box;
  cairo_region_get_extents(region->pixels, &box);
  *rect = RECT{box.x, box.y, box.x + box.width, box.y + box.height};
  // An empty region reports 0, 0, 0, 0 whatever position cairo gives its extents.
  if (cairo_region_is_empty(region->pixels)) *rect = RECT{};
  return RegionComplexity(region->pixels);
}

BOOL PtInRegion(HRGN handle, int x, int y) {
  auto region = FindRegion(handle);
  return region && cairo_region_contains_point(region->pixels, x, y);
}

// True for a partial overlap too; the rectangle need not lie wholly inside.
BOOL RectInRegion(HRGN handle, const RECT* rect) {
  auto region = FindRegion(handle);
  if (!region || !rect) return FALSE;
  cairo_rectangle_int_t r = Normalized(rect->left, rect->top, rect->right, rect->bottom);
  return cairo_region_contains_rectangle(region->pixels, &r) != CAIRO_REGION_OVERLAP_OUT;
}

// ERROR is zero in Win32, so an unknown handle reads as "not equal".
BOOL EqualRgn(HRGN aHandle, HRGN bHandle) {
  auto a = FindRegion(aHandle);
  auto b = FindRegion(bHandle);
  if (!a || !b) return ERROR;
  return cairo_region_equal(a->pixels, b->pixels);
}

// Meant for two calls: with null data it returns the bytes needed, then it fills a buffer of at
// least that size. The layout is the header followed by the rectangles, as ExtCreateRegion reads
// it.
DWORD GetRegionData(HRGN handle, DWORD size, RGNDATA* data) {
  auto region = FindRegion(handle);
  if (!region) return 0;
  const int n = cairo_region_num_rectangles(region->pixels);
  const DWORD needed = DWORD(sizeof(RGNDATAHEADER) + size_t(n) * sizeof(RECT));
  if (!data) return needed;
  if (size < needed) {
    SetLastError(ERROR_MORE_DATA);
    return 0;
  }
  RGNDATAHEADER header;
  header.nCount = DWORD(n);
  header.nRgnSize = DWORD(size_t(n) * sizeof(RECT));
  GetRgnBox(handle, &header.rcBound);
  std::memcpy(static_cast<void*>(data), &header, sizeof(header));
  auto* rects = reinterpret_cast<char*>(data) + sizeof(RGNDATAHEADER);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region->pixels, i, &r);
    const RECT rect{r.x, r.y, r.x + r.width, r.y + r.height};
    std::memcpy(rects + size_t(i) * sizeof(RECT), &rect, sizeof(RECT));
  }
  return needed;
}

// Rebuilds a region from the layout GetRegionData writes, optionally scaled and moved.
HRGN ExtCreateRegion(const XFORM* transform, DWORD size, const RGNDATA* data) {
  if (!data || size < sizeof(RGNDATAHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RGNDATAHEADER header;
  std::memcpy(&header, static_cast<const void*>(data), sizeof(header));
  // The count is bounded before anything is reserved or read, and the rectangles it claims must
  // fit in the size the caller gave.
  if (header.dwSize != sizeof(RGNDATAHEADER) || header.iType != RDH_RECTANGLES ||
      header.nCount > kMaxRegionRects ||
      sizeof(RGNDATAHEADER) + size_t(header.nCount) * sizeof(RECT) > size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Rotation or shear would turn rectangles into other shapes, so a transform may only scale and
  // move.
  if (transform && (transform->eM12 != 0 || transform->eM21 != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const char* bytes = reinterpret_cast<const char*>(data) + sizeof(RGNDATAHEADER);
  std::vector<cairo_rectangle_int_t> rects;
  rects.reserve(header.nCount);
  for (DWORD i = 0; i < header.nCount; ++i) {
    RECT r;
    std::memcpy(&r, bytes + size_t(i) * sizeof(RECT), sizeof(RECT));
    double l = r.left, t = r.top, rr = r.right, b = r.bottom;
    if (transform) {
      // A negative scale swaps the edges and Normalized puts them back: edges 2 and 5 with scale
      // -1 and offset 10 become 8 and 5, then 5 to 8.
      l = l * transform->eM11 + transform->eDx;
      rr = rr * transform->eM11 + transform->eDx;
      t = t * transform->eM22 + transform->eDy;
      b = b * transform->eM22 + transform->eDy;
    }
    // Edges are rounded, not widths, so rectangles that share an edge still meet after scaling: at
    // 1.5 an edge at 3 becomes 5 for both neighbours.
    cairo_rectangle_int_t c =
        Normalized(std::llround(l), std::llround(t), std::llround(rr), std::llround(b));
    // Rectangles scaled down to nothing are dropped.
    if (c.width > 0 && c.height > 0) rects.push_back(c);
  }
  return Adopt(cairo_region_create_rectangles(rects.data(), int(rects.size())));
}
