#pragma once
// Regions: sets of pixels held as y-x banded rectangles (cairo_region_t,
// pixman's), which pass 1:1 to a window shape.
//
// Round rectangles, ellipses and polygons follow Win32's pixel rules, so the
// shapes the program builds from them are exact:
// - CreateRoundRectRgn(l, t, r, b, w, h) covers [l, r-1) x [t, b-1) (the
//   right and bottom edges are left out, as Win32's are) with each corner cut
//   by the quarter of a w x h ellipse: a pixel of a corner row is inside when
//   its centre lies inside that ellipse. A 4 x 4 corner takes one pixel off
//   the first and last row at each end. CreateEllipticRgn is the round
//   rectangle whose corner ellipse is the whole box.
// - CreatePolygonRgn samples the pixel centres (x + 0.5, y + 0.5) with the
//   ALTERNATE (even-odd) or WINDING (non-zero) rule; a centre exactly on a left
//   edge is inside, on a right edge outside, so adjacent polygons share no
//   pixel and an axis-aligned rectangle polygon equals CreateRectRgn.
// - Bad input is refused, not approximated: more than kMaxRegionPoints
//   points, or a region data block whose count and size disagree or exceed
//   kMaxRegionRects rectangles, fail with ERROR_INVALID_PARAMETER.
#include "platform/gdi/Gdi.h"

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int GetRgnBox(HRGN region, RECT* rect);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
// With null data, answers the size needed; too small a size answers 0.
DWORD GetRegionData(HRGN region, DWORD size, RGNDATA* data);
// Identity, scale and translation transforms only; others fail.
HRGN ExtCreateRegion(const XFORM* transform, DWORD size, const RGNDATA* data);
// The window's shape (the window takes ownership of the region).
int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
int GetWindowRgn(HWND hwnd, HRGN region);

namespace platform::gdi {

inline constexpr int kMaxRegionPoints = 1 << 16;
inline constexpr DWORD kMaxRegionRects = 1 << 20;

// The region's pixels (owned by the region), or null for a bad handle.
const cairo_region_t* RegionOf(HRGN region);
// A region object over a copy of `pixels`.
HRGN RegionFromCairo(const cairo_region_t* pixels);

}  // namespace platform::gdi
