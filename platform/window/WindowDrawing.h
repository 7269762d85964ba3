#pragma once
// The seam between the window core and the drawing layer. The core owns the
// windows, their retained stores and what may be painted where (origin and
// clip); the drawing layer (platform/gdi) owns device contexts and GDI
// objects. The core only calls through WindowDrawing, which the drawing layer
// installs at start, so the core never depends on the layer above it.
//
// Until a drawing layer is installed (core-only tests), a window DC is a
// unique non-null handle that draws nothing, and erasing does nothing.
#include "platform/types.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_region cairo_region_t;

struct HWND__;
using HWND = HWND__*;

// GDI handles. Every kind converts to HGDIOBJ, as Win32's do.
using HGDIOBJ = void*;
struct HDC__;
using HDC = HDC__*;
struct HPEN__;
using HPEN = HPEN__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HRGN__;
using HRGN = HRGN__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;

namespace platform::window_core {

// What a window DC may touch. The store is the top-level's retained surface
// (cairo ARGB32, premultiplied) or null when the window has none yet (hidden);
// a DC on a null store draws nothing but still answers queries.
struct WindowDcRequest {
  HWND hwnd = nullptr;
  cairo_surface_t* store = nullptr;
  // Where the DC's logical (0,0) lies, in store pixels.
  POINT origin;
  // What may be drawn, in store pixels; the drawing layer copies it.
  const cairo_region_t* clip = nullptr;
};

class WindowDrawing {
 public:
  virtual ~WindowDrawing() = default;
  // A new DC for a window; never null.
  virtual HDC AcquireWindowDC(const WindowDcRequest& request) = 0;
  // Ends a DC from AcquireWindowDC. A handle that did not come from there is
  // ignored and false is returned.
  virtual bool ReleaseWindowDC(HDC dc) = 0;
  // DefWindowProc's WM_ERASEBKGND: fills `rect` (DC coordinates) with the
  // class brush, which may also be a system colour index plus one.
  virtual void FillWithClassBrush(HDC dc, const RECT& rect, HBRUSH brush) = 0;
  // A copy of a region handle's area for InvalidateRgn, ValidateRgn and
  // RedrawWindow (the caller destroys it); null for a handle it does not know.
  virtual cairo_region_t* CopyRegionOf(HRGN) { return nullptr; }
  // Makes a region handle hold `area` (ScrollWindowEx's update region);
  // false for a handle it does not know.
  virtual bool AssignRegion(HRGN, const cairo_region_t*) { return false; }

  // What DefWindowProc's WM_PRINT does to the caller's DC, any kind of DC.
  // SaveDcState's token goes back to RestoreDcState.
  virtual int SaveDcState(HDC) { return 0; }
  virtual void RestoreDcState(HDC, int) {}
  // Moves logical (0,0) by (dx, dy), then narrows the clip to `rect` in the
  // new logical coordinates.
  virtual void MoveDcOrigin(HDC, int, int, const RECT&) {}
  // The flat non-client frame: the band between `outer` and `inner`.
  virtual void FillFrame(HDC, const RECT&, const RECT&) {}
};

// Installs the drawing layer for the whole process (null restores the
// draw-nothing default). Call before the first window is painted.
void SetWindowDrawing(WindowDrawing* drawing);
WindowDrawing& GetWindowDrawing();

// The shape of a window (SetWindowRgn/GetWindowRgn sit in the drawing layer
// and come through here). The core takes ownership of `shape`; null removes
// the shape. Coordinates are relative to the window rect, as Win32's are.
// Returns false with ERROR_INVALID_WINDOW_HANDLE for a dead window.
bool SetWindowShape(HWND hwnd, cairo_region_t* shape, bool redraw);
// A copy of the shape (the caller destroys it), or null when there is none.
cairo_region_t* CopyWindowShape(HWND hwnd);

}  // namespace platform::window_core
