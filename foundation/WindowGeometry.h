#pragma once
// Geometry services of the skinned windows: centring a window within one
// monitor, cutting a window shape out of a skin bitmap, stretching such a
// shape as the window grows, and the hand cursor.
#include <cstddef>
#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"

// Centres `window` on `centreOn`, or without it on its parent (a child
// window) or owner (a top-level window), without resizing, activating or
// restacking it, and keeps it inside the area: a child within its parent's
// client area; a top-level within the work area of one monitor, the one
// nearest the rectangle it centres on (its own when it has nothing to
// centre on). A hidden or minimised `centreOn` of a top-level is ignored.
void CenterWindowOnMonitor(HWND window, HWND centreOn = nullptr);

// The bitmap's pixels as top-down rows of 3 bytes per pixel (blue, green,
// red), `*width` rounded down to a multiple of 4 so rows need no padding.
// Null, with the sizes left alone, for a bitmap that cannot be read, that
// is narrower than 4 pixels or has no rows, or that has more than
// kMaxRegionBitmapPixels pixels.
std::unique_ptr<BYTE[]> GetBitmapBits24(HBITMAP bitmap, int* width, int* height);
inline constexpr long long kMaxRegionBitmapPixels = 2048LL * 2048;

// A region over the rectangle (0, 0, used width, height) of the bitmap less
// every pixel of the key colour; the caller owns it. Null (logged) when the
// bitmap cannot be read as GetBitmapBits24 says.
HRGN CreateRegionFromBitmap(HBITMAP bitmap, BYTE red, BYTE green, BYTE blue);

// Moves, in place, every left or right edge of the data's rectangles that
// lies beyond pivot.x by delta.x, and every top or bottom edge beyond
// pivot.y by delta.y; then, for fewer than kMaxStretchRects rectangles,
// makes a region of it and ORs it into *targetRegion (or stores it there
// when that is null). Absent data or data without rectangles does nothing.
void StretchRegionData(RGNDATA* regionData, HRGN* targetRegion, POINT pivot, POINT delta);
inline constexpr DWORD kMaxStretchRects = 2000;

// The system's hand cursor (IDC_HAND).
HCURSOR LoadHandCursor();
