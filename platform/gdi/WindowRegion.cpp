// SetWindowRgn and GetWindowRgn hand regions to and from the window core.
#include "platform/Win32Errors.h"
#include "platform/gdi/GdiInternal.h"

using namespace platform::gdi;

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  cairo_region_t* shape = nullptr;
  if (region) {
    const cairo_region_t* pixels = RegionOf(region);
    if (!pixels) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    shape = CopyRegion(pixels);
  }
  if (!platform::window_core::SetWindowShape(hwnd, shape, redraw != FALSE)) return 0;
  // The window owns the region now: the handle is spent.
  if (region) DeleteObject(region);
  return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region) {
  auto target = FindAs<Region>(region, Kind::kRegion);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  cairo_region_t* shape = platform::window_core::CopyWindowShape(hwnd);
  if (!shape) return ERROR;
  cairo_region_destroy(target->pixels);
  target->pixels = shape;
  return RegionComplexity(shape);
}
