#pragma once
// Invalidation and WM_PAINT.
//
// Each window keeps an update region in client coordinates. WM_PAINT is made
// when the thread's queue has nothing sent, posted or input left, for the
// first window in pre-order (parent first, siblings back to front) whose
// region is not empty, and again until the region is validated. Without
// RDW_ALLCHILDREN or RDW_NOCHILDREN, invalidating a window includes its
// children only when it lacks WS_CLIPCHILDREN, as on Win32.
//
// BeginPaint sends a pending WM_NCPAINT, then WM_ERASEBKGND when the region
// was invalidated with erase, and returns a DC from the drawing layer on the
// top-level's store at the client origin, clipped to the update region within
// the visible region: ancestors' client rects, minus higher visible siblings
// when the window has WS_CLIPSIBLINGS, minus visible children when it has
// WS_CLIPCHILDREN. Stores are retained; nothing here repaints from memory.
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);
BOOL ValidateRgn(HWND hwnd, HRGN region);
// The update region's bounds in client coordinates; FALSE when empty.
BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
BOOL UpdateWindow(HWND hwnd);
// ScrollWindowEx flags.
constexpr UINT SW_SCROLLCHILDREN = 0x0001;
constexpr UINT SW_INVALIDATE = 0x0002;
constexpr UINT SW_ERASE = 0x0004;
// Moves the retained pixels of `rect` (null: the client area) by (dx, dy),
// keeping what lands outside `clip` (null: the rect) untouched. The part of
// the window's update region inside the rect moves with the pixels, as on
// Win32. The uncovered area (also what came from pixels not shown) goes to
// `update` and `updateRect` and, with SW_INVALIDATE, to the update region
// (erased with SW_ERASE). SW_SCROLLCHILDREN moves the children that
// intersect the rect (all with a null rect), each getting WM_MOVE. Returns
// the uncovered area's complexity (NULLREGION, SIMPLEREGION, COMPLEXREGION),
// or ERROR (0).
int ScrollWindowEx(HWND hwnd,
                   int dx,
                   int dy,
                   const RECT* rect,
                   const RECT* clip,
                   HRGN update,
                   RECT* updateRect,
                   UINT flags);
// ScrollWindowEx with SW_INVALIDATE | SW_ERASE, and SW_SCROLLCHILDREN when
// the rect is null.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rect, const RECT* clip);

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// A DC on the client area (GetDC) or the whole window (GetWindowDC), clipped
// to the visible region; ReleaseDC ends it.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);

namespace platform::window_core {

// Region forms of the calls above for the drawing layer, whose HRGN handles
// the core cannot read. Regions are in client coordinates.
bool InvalidateRegion(HWND hwnd, const cairo_region_t* region, bool erase);
bool ValidateRegion(HWND hwnd, const cairo_region_t* region);
// A copy of the update region (the caller destroys it); null for a dead window.
cairo_region_t* CopyUpdateRegion(HWND hwnd);

}  // namespace platform::window_core
