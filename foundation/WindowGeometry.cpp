/*
 * Positions windows and builds their shapes with Win32 window and region calls.
 * CenterWindowOnMonitor brings the window, the rectangle to centre on and the allowed area into
 * one coordinate system, then clamps the centred position. CreateRegionFromBitmap takes packed
 * pixels from GetBitmapBits24 and turns the runs that are not key colour into a region.
 * StretchRegionData works on the rectangle data of a region and adds the result to a region the
 * caller holds. The functions share no state.
 */
#include "foundation/WindowGeometry.h"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/log/Logger.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/window/Geometry.h"
#include "platform/window/Input.h"
#include "platform/window/Messages.h"
#include "platform/window/Monitors.h"

namespace {

// The edge that keeps [start, start + size) inside [low, high): the low
// edge wins when it does not fit.
LONG Clamp(LONG start, LONG size, LONG low, LONG high) {
  // Within [0, 100), a size of 30 at 90 moves to 70, while a size of 120 at 5 gets max(0, -20),
  // which is 0.
  if (start < low) return low;
  if (start + size > high) return std::max(low, high - size);
  return start;
}

}  // namespace

void CenterWindowOnMonitor(HWND window, HWND centreOn) {
  if (!IsWindow(window)) return;
  // The style is read, not asked for with a private message that a window
  // may not answer: a child must centre within its parent.
  const bool child = (GetWindowLongPtr(window, GWL_STYLE) & WS_CHILD) != 0;
  HWND parent = child ? GetParent(window) : nullptr;
  if (!centreOn) centreOn = child ? parent : GetWindow(window, GW_OWNER);

  RECT self;
  GetWindowRect(window, &self);
  RECT area{};
  RECT centre{};
  if (child) {
    if (!parent) return;
    GetClientRect(parent, &area);
    if (centreOn && IsWindow(centreOn)) {
      GetClientRect(centreOn, &centre);
      // The two points are the rectangle's corners, moved from the client coordinates of centreOn
      // to those of the parent, where area already is.
      MapWindowPoints(centreOn, parent, reinterpret_cast<POINT*>(&centre), 2);
    } else {
      centre = area;
    }
    // SetWindowPos places a child in its parent's client coordinates, so the screen rectangle is
    // converted to them as well.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&self), 2);
  } else {
    // This must come before the monitor is chosen; otherwise a hidden or minimised window would
    // still decide on which monitor the window appears.
    if (centreOn && (!IsWindowVisible(centreOn) || IsIconic(centreOn))) centreOn = nullptr;
    if (centreOn) GetWindowRect(centreOn, &centre);
    MONITORINFO monitor;
    if (!GetMonitorInfo(MonitorFromRect(centreOn ? &centre : &self, MONITOR_DEFAULTTONEAREST),
                        &monitor)) {
      return;
    }
    area = monitor.rcWork;
    if (!centreOn) centre = area;
  }
  const LONG width = self.right - self.left;
  const LONG height = self.bottom - self.top;
  // A centre rectangle from 100 to 500 and a width of 300 give 300 - 150 = 150 before clamping.
  const LONG left = Clamp((centre.left + centre.right) / 2 - width / 2, width, area.left,
                          area.right);
  const LONG top = Clamp((centre.top + centre.bottom) / 2 - height / 2, height, area.top,
                         area.bottom);
  // The two zeros are ignored because of SWP_NOSIZE.
  SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::unique_ptr<BYTE[]> GetBitmapBits24(HBITMAP bitmap, int* width, int* height) {
  BITMAP info;
  if (!bitmap || GetObject(bitmap, sizeof info, &info) != sizeof info) return nullptr;
  // A width of 10 becomes 8, and a width of 3 becomes 0, which the check below rejects.
  const int used_width = info.bmWidth & ~3;
  const int rows = std::abs(info.bmHeight);
  if (used_width <= 0 || rows <= 0) return nullptr;
  // The product is formed in long long because two large int sizes could overflow, and it is
  // checked before any memory is requested.
  if (static_cast<long long>(used_width) * rows > kMaxRegionBitmapPixels) return nullptr;

  // Read whole rows (padded to 4 bytes), then keep the columns used.
  BITMAPINFO header{};
  header.bmiHeader.biWidth = info.bmWidth;
  header.bmiHeader.biHeight = -rows;  // top-down
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 24;
  header.bmiHeader.biCompression = BI_RGB;
  // A DIB row is padded to 4 bytes: 10 pixels take 30 bytes and so 32 in the read buffer, while
  // the 8 used pixels take 24 in the result.
  const size_t stride = (static_cast<size_t>(info.bmWidth) * 3 + 3) & ~size_t{3};
  const size_t used_stride = static_cast<size_t>(used_width) * 3;
  std::unique_ptr<BYTE[]> read(new (std::nothrow) BYTE[stride * static_cast<size_t>(rows)]);
  std::unique_ptr<BYTE[]> bits(new (std::nothrow) BYTE[used_stride * static_cast<size_t>(rows)]);
  if (!read || !bits) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(rows), read.get(), &header,
                              DIB_RGB_COLORS);
  DeleteDC(dc);
  // A partial read counts as failure. The caller's sizes are written only after this point, so
  // they stay unchanged on every null return.
  if (lines != rows) return nullptr;
  for (int y = 0; y < rows; ++y)
    std::memcpy(bits.get() + used_stride * y, read.get() + stride * y, used_stride);
  *width = used_width;
  *height = rows;
  return bits;
}

HRGN CreateRegionFromBitmap(HBITMAP bitmap, BYTE red, BYTE green, BYTE blue) {
  int width = 0;
  int height = 0;
  std::unique_ptr<BYTE[]> bits = GetBitmapBits24(bitmap, &width, &height);
  if (!bits) {
    GetLogger()->Error("CreateRegionFromBitmap: the bitmap cannot be read, is empty or larger "
                       "than %lld pixels",
                       kMaxRegionBitmapPixels);
    return nullptr;
  }
  // The pixels left after taking away every key pixel of the rectangle,
  // gathered as runs of each row and made into one region at once.
  std::vector<cairo_rectangle_int_t> runs;
  for (int y = 0; y < height; ++y) {
    const BYTE* row = bits.get() + static_cast<size_t>(y) * width * 3;
    int x = 0;
    while (x < width) {
      // The stored order is blue, green, red, the reverse of the parameters.
      auto is_key = [&](int at) {
        return row[at * 3] == blue && row[at * 3 + 1] == green && row[at * 3 + 2] == red;
      };
      while (x < width && is_key(x)) ++x;
      const int start = x;
      while (x < width && !is_key(x)) ++x;
      // With K for a key pixel, the row "K K P P P K" gives one run at 2 with length 3. A row
      // ending in key pixels leaves start at the width and adds nothing.
      if (x > start) runs.push_back(cairo_rectangle_int_t{start, y, x - start, 1});
    }
  }
  cairo_region_t* pixels =
      cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size()));
  HRGN region = platform::gdi::RegionFromCairo(pixels);
  cairo_region_destroy(pixels);
  return region;
}

// The caller's data is changed for good, so a second call with the same data moves the edges
// again.
void StretchRegionData(RGNDATA* regionData, HRGN* targetRegion, POINT pivot, POINT delta) {
  if (!regionData || regionData->rdh.nCount == 0) return;
  const DWORD count = regionData->rdh.nCount;
  char* bytes = regionData->Buffer;
  for (DWORD i = 0; i < count; ++i) {
    RECT r;
    // The rectangles are copied out and back because Buffer is a char array, which promises no
    // alignment for a RECT.
    std::memcpy(&r, bytes + i * sizeof(RECT), sizeof r);
    // With pivot.x 10 and delta.x 5, a rectangle from 4 to 20 widens to 4 to 25, one from 12 to 20
    // shifts to 17 to 25, and an edge exactly at 10 stays.
    if (r.left > pivot.x) r.left += delta.x;
    if (r.right > pivot.x) r.right += delta.x;
    if (r.top > pivot.y) r.top += delta.y;
    if (r.bottom > pivot.y) r.bottom += delta.y;
    std::memcpy(bytes + i * sizeof(RECT), &r, sizeof r);
  }
  // The edges have already been moved when the function stops here; just the region is left out.
  if (count >= kMaxStretchRects || !targetRegion) return;
  const DWORD size = static_cast<DWORD>(sizeof(RGNDATAHEADER) + sizeof(RECT) * count);
  HRGN stretched = ExtCreateRegion(nullptr, size, regionData);
  if (!stretched) return;
  // An existing target takes in the new shape and the temporary region is deleted; otherwise the
  // new region itself passes to the caller, who must delete it.
  if (*targetRegion) {
    CombineRgn(*targetRegion, *targetRegion, stretched, RGN_OR);
    DeleteObject(stretched);
  } else {
    *targetRegion = stretched;
  }
}

HCURSOR LoadHandCursor() {
  // A predefined cursor is shared by the system, so callers must not destroy it.
  return LoadCursor(nullptr, IDC_HAND);
}
