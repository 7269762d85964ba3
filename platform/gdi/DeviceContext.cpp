// Device contexts: memory, window and printer DCs, their saved states,
// viewport origin and clipping, and the window core's entry points.
#include <cairo-pdf.h>

#include <cstdio>

#include "platform/Win32Errors.h"
#include "platform/gdi/GdiInternal.h"

namespace platform::gdi {
namespace {

// Gives up what one state holds: its uses of the four selected objects and its own clip region.
// Clearing the clip pointer matters because RestoreDC goes on using the same state object
// afterwards.
void ReleaseState(DcState& s) {
  // One lock for the four, as a DC ends with all of them.
  ReleaseAll({s.pen.get(), s.brush.get(), s.font.get(), s.bitmap.get()});
  if (s.clip) cairo_region_destroy(s.clip);
  s.clip = nullptr;
}

// The plain copy shares the clip pointer, so the clip is duplicated at once; otherwise two states
// would destroy the same region. The Hold calls pair with the ReleaseAll in ReleaseState, one per
// selected object, so every copied state has to be released exactly once.
DcState CopyState(const DcState& s) {
  DcState copy = s;
  copy.clip = s.clip ? CopyRegion(s.clip) : nullptr;
  Hold(copy.pen);
  Hold(copy.brush);
  Hold(copy.font);
  Hold(copy.bitmap);
  return copy;
}

cairo_rectangle_int_t TargetBounds(const Dc& dc) {
  cairo_rectangle_int_t r{0, 0, 0, 0};
  if (dc.target && cairo_surface_get_type(dc.target) == CAIRO_SURFACE_TYPE_IMAGE) {
    // Surface sizes are stored in physical pixels, while regions here use unscaled units. An image
    // 800 pixels wide at scale 2 gives a width of 400.
    const int scale = SurfaceScale(dc.target);
    r.width = cairo_image_surface_get_width(dc.target) / scale;
    r.height = cairo_image_surface_get_height(dc.target) / scale;
  } else if (dc.target) {
    // Surfaces other than images have no size to query here, so a square of 1048576 units stands
    // for a practically unlimited area.
    r.width = r.height = 1 << 20;
  }
  return r;
}

// What the DC can reach at all, in target pixels.
cairo_region_t* Reachable(const Dc& dc) {
  // A limit replaces the surface bounds altogether, even when it is empty. The caller owns the
  // returned region either way.
  if (dc.limit) return cairo_region_copy(dc.limit);
  cairo_rectangle_int_t r = TargetBounds(dc);
  return cairo_region_create_rectangle(&r);
}

// What the DC can reach, in device coordinates.
cairo_region_t* DeviceBounds(const Dc& dc) {
  cairo_region_t* bounds = Reachable(dc);
  cairo_region_translate(bounds, -dc.origin.x, -dc.origin.y);
  return bounds;
}

// Measures the clip after the limit and the surface bounds have cut it, so a clip region lying
// wholly outside the target reports NULLREGION.
int CurrentClipComplexity(const Dc& dc) {
  cairo_region_t* clip = EffectiveClip(dc);
  const int complexity = RegionComplexity(clip);
  cairo_region_destroy(clip);
  return complexity;
}

// Combines the DC's clip region (device coordinates) with `other`.
int CombineClip(Dc& dc, const cairo_region_t* other, int mode) {
  if (mode == RGN_COPY) {
    if (dc.state.clip) cairo_region_destroy(dc.state.clip);
    // A null region with RGN_COPY removes the clip, leaving the DC bounded only by what it can
    // reach.
    dc.state.clip = other ? CopyRegion(other) : nullptr;
  } else {
    if (!other) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
    }
    // No clip means everything reachable, so the other modes need that area as a real region to
    // work on. Excluding a rectangle from an unclipped DC then leaves the whole surface minus that
    // rectangle.
    if (!dc.state.clip) dc.state.clip = DeviceBounds(dc);
    switch (mode) {
      case RGN_AND:
        cairo_region_intersect(dc.state.clip, other);
        break;
      case RGN_OR:
        cairo_region_union(dc.state.clip, other);
        break;
      case RGN_XOR:
        cairo_region_xor(dc.state.clip, other);
        break;
      case RGN_DIFF:
        cairo_region_subtract(dc.state.clip, other);
        break;
      default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
  }
  // The cairo clip is not touched here; Prepare rebuilds it at the next drawing call.
  dc.clipDirty = true;
  return CurrentClipComplexity(dc);
}

class GdiWindowDrawing final : public window_core::WindowDrawing {
 public:
  HDC AcquireWindowDC(const window_core::WindowDcRequest& request) override {
    cairo_surface_t* target = request.store;
    cairo_surface_t* blank = nullptr;
    // A window without a store still gets a working DC: a one-pixel surface serves as target, and
    // the empty limit set below keeps anything from being drawn.
    if (!target) target = blank = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    auto dc = NewDc(Dc::Type::kWindow, target);
    // Drops only the local reference. The DC needs one of its own, which its destructor gives
    // back.
    if (blank) cairo_surface_destroy(blank);
    dc->hwnd = request.hwnd;
    // The origin places the window's device coordinates inside the store, which may hold more than
    // this window. The limit is in store pixels, so it is not shifted by the origin.
    dc->origin = request.origin;
    if (!request.store)
      dc->limit = cairo_region_create();
    else if (request.clip)
      dc->limit = cairo_region_copy(request.clip);
    return reinterpret_cast<HDC>(Insert(dc));
  }

  // Accepts window DCs only, as the counterpart of DeleteDC, which refuses them. The flush comes
  // first so that pending drawing reaches the store before its owner reads the pixels.
  bool ReleaseWindowDC(HDC handle) override {
    auto dc = FindAs<Dc>(handle, Kind::kDc);
    if (!dc || dc->type != Dc::Type::kWindow) return false;
    cairo_surface_flush(dc->target);
    Erase(dc->handle);
    return true;
  }

  void FillWithClassBrush(HDC dc, const RECT& rect, HBRUSH brush) override {
    if (brush) FillRect(dc, &rect, brush);
  }

  // The caller owns the copy and must destroy it; a handle that is not a region gives null.
  cairo_region_t* CopyRegionOf(HRGN region) override {
    const cairo_region_t* pixels = RegionOf(region);
    return pixels ? CopyRegion(pixels) : nullptr;
  }

  bool AssignRegion(HRGN handle, const cairo_region_t* area) override {
    auto region = FindAs<Region>(handle, Kind::kRegion);
    if (!region) return false;
    if (region->pixels) cairo_region_destroy(region->pixels);
    region->pixels = CopyRegion(area);
    return true;
  }

  int SaveDcState(HDC dc) override { return SaveDC(dc); }
  // SaveDcState returns 0 on failure, and passing that on is pointless. The test also keeps out
  // negative values, which RestoreDC would read as counted back from the newest level.
  void RestoreDcState(HDC dc, int saved) override {
    if (saved > 0) RestoreDC(dc, saved);
  }
  void MoveDcOrigin(HDC dc, int dx, int dy, const RECT& clip) override {
    // The offset has to come first: the clip rectangle is given in the moved coordinates, and
    // IntersectClipRect adds the current viewport origin to it.
    OffsetViewportOrgEx(dc, dx, dy, nullptr);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  }
  void FillFrame(HDC dc, const RECT& outer, const RECT& inner) override {
    HBRUSH brush = GetSysColorBrush(COLOR_WINDOWFRAME);
    // The top and bottom bands span the full width and the side bands only the height between
    // them, so no corner is painted twice. For outer 0,0,100,50 and inner 1,1,99,49 the left band
    // is 0,1,1,49. Bands without area are skipped below.
    const RECT bands[] = {{outer.left, outer.top, outer.right, inner.top},
                          {outer.left, inner.bottom, outer.right, outer.bottom},
                          {outer.left, inner.top, inner.left, inner.bottom},
                          {inner.right, inner.top, outer.right, inner.bottom}};
    for (const RECT& band : bands)
      if (band.right > band.left && band.bottom > band.top) FillRect(dc, &band, brush);
  }

  void InvertRect(HDC dc, const RECT& rect) override { ::InvertRect(dc, &rect); }
};

}  // namespace

// Saved levels that were never restored hold objects and clips of their own, so they are released
// along with the current state. The cairo context goes before the surface it draws on.
Dc::~Dc() {
  ReleaseState(state);
  for (DcState& s : saved)
    ReleaseState(s);
  if (cr) cairo_destroy(cr);
  if (target) {
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
  }
  if (limit) cairo_region_destroy(limit);
}

// Shared by the setters of point attributes. The old value is written out before the new one is
// stored, and previous may be null.
BOOL SwapPoint(HDC handle, POINT DcState::*field, POINT value, POINT* previous) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  if (previous) *previous = dc->state.*field;
  dc->state.*field = value;
  return TRUE;
}

// Cairo keeps a region as rectangles that do not overlap, so their count gives the class: none is
// empty, one is simple, and an L shape takes two and is complex.
int RegionComplexity(const cairo_region_t* region) {
  if (!region) return ERROR;
  const int n = cairo_region_num_rectangles(region);
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

cairo_region_t* CopyRegion(const cairo_region_t* region) {
  return cairo_region_copy(const_cast<cairo_region_t*>(region));
}

// Replaces the current path with the region's rectangles, in whatever coordinates the context's
// matrix has set. An empty region leaves an empty path.
void AddRegionPath(cairo_t* cr, const cairo_region_t* pixels) {
  cairo_new_path(cr);
  for (int i = 0, n = cairo_region_num_rectangles(pixels); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(pixels, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
}

// Returns a new region in target pixels, which the caller destroys. The clip is kept in device
// coordinates, so a copy is shifted by the origin before it is cut with the reachable area. With
// origin 100,50 a clip starting at 10,10 lands at 110,60.
cairo_region_t* EffectiveClip(const Dc& dc) {
  cairo_region_t* result = Reachable(dc);
  if (dc.state.clip) {
    cairo_region_t* clip = cairo_region_copy(dc.state.clip);
    cairo_region_translate(clip, dc.origin.x, dc.origin.y);
    cairo_region_intersect(result, clip);
    cairo_region_destroy(clip);
  }
  return result;
}

// Brings the cairo context in line with the DC before each drawing call. The order matters: the
// clip region already includes the origin, so it is applied before the translation, and after the
// printer scale so that it is measured in printer dots. Returns false when there is no target to
// draw on.
bool Prepare(Dc& dc) {
  if (!dc.cr) {
    if (!dc.target) return false;
    dc.cr = cairo_create(dc.target);
    // A new context starts without a clip, so whatever the DC has must be applied again.
    dc.clipDirty = true;
  }
  cairo_t* cr = dc.cr;
  cairo_identity_matrix(cr);
  // PDF units are points. At 300 dpi the factor is 0.24, so 300 dots come out as 72 points, one
  // inch.
  if (dc.type == Dc::Type::kPrinter) cairo_scale(cr, 72.0 / dc.dpi, 72.0 / dc.dpi);
  if (dc.clipDirty) {
    cairo_reset_clip(cr);
    if (dc.limit || dc.state.clip) {
      cairo_region_t* clip = EffectiveClip(dc);
      AddRegionPath(cr, clip);
      // An empty region adds no rectangles; this one has no area, so the clip shuts out all
      // drawing.
      if (cairo_region_is_empty(clip)) cairo_rectangle(cr, 0, 0, 0, 0);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_clip(cr);
      cairo_region_destroy(clip);
    }
    dc.clipDirty = false;
  }
  // Clears a path left by earlier drawing, which would otherwise be part of the next fill or
  // stroke.
  cairo_new_path(cr);
  // From here on callers draw in logical coordinates; the window origin and the viewport origin
  // are both added for them.
  cairo_translate(cr, dc.origin.x + dc.state.viewportOrg.x, dc.origin.y + dc.state.viewportOrg.y);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  return true;
}

void SetSourceColor(cairo_t* cr, COLORREF color) {
  cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0,
                       GetBValue(color) / 255.0);
}

// The returned pointers are borrowed from the DC and must not be used once it is deleted. An
// unknown handle or a missing target gives an empty result.
DcTarget PrepareDcForDrawing(HDC handle) {
  auto dc = FindDc(handle);
  if (!dc || !Prepare(*dc)) return {};
  return DcTarget{dc->cr, dc->target};
}

HDC CreatePrinterDC(const char* pdfPath, double widthPoints, double heightPoints) {
  if (!pdfPath || widthPoints <= 0 || heightPoints <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  cairo_surface_t* pdf = cairo_pdf_surface_create(pdfPath, widthPoints, heightPoints);
  // Cairo reports failure through the status of a surface it still returns, so the surface has to
  // be destroyed on this path too.
  if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pdf);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  auto dc = NewDc(Dc::Type::kPrinter, pdf);
  cairo_surface_destroy(pdf);
  dc->dpi = 300;
  // The page size in dots, with fractions cut off. A width of 612 points gives 612 * 300 / 72 =
  // 2550.
  dc->page =
      SIZE{static_cast<LONG>(widthPoints * 300 / 72), static_cast<LONG>(heightPoints * 300 / 72)};
  return reinterpret_cast<HDC>(Insert(dc));
}

// The single instance is never deleted, so it stays usable while other static objects are
// destroyed at exit.
window_core::WindowDrawing& WindowDrawingForGdi() {
  static GdiWindowDrawing* drawing = new GdiWindowDrawing;
  return *drawing;
}

}  // namespace platform::gdi

using namespace platform::gdi;

HDC CreateCompatibleDC(HDC reference) {
  std::shared_ptr<Dc> source = reference ? FindDc(reference) : nullptr;
  // A null reference is allowed and keeps the default scale, but a handle that names no DC is an
  // error.
  if (reference && !source) return nullptr;
  auto dc = NewDc(Dc::Type::kMemory, nullptr);
  // Taking the larger value lets a scale pass down a chain: a memory DC made from another memory
  // DC still knows the scale of the window behind the first.
  if (source && source->type != Dc::Type::kPrinter)
    dc->compatibleScale = std::max(source->compatibleScale, SurfaceScale(source->target));
  return reinterpret_cast<HDC>(Insert(dc));
}

BOOL DeleteDC(HDC handle) {
  auto dc = FindDc(handle);
  if (!dc || dc->type == Dc::Type::kWindow) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Finishing writes out the rest of the PDF now, so the file is complete on return even if
  // something still holds the surface.
  if (dc->type == Dc::Type::kPrinter) cairo_surface_finish(dc->target);
  Erase(dc->handle);
  return TRUE;
}

// Returns the new depth, which is also the level to hand to RestoreDC: the first save gives 1.
// Zero means failure.
int SaveDC(HDC handle) {
  auto dc = FindDc(handle);
  if (!dc) return 0;
  dc->saved.push_back(CopyState(dc->state));
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int level) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  const int count = int(dc->saved.size());
  // Positive levels count from the oldest, negative ones from the newest. With three saved states,
  // level 2 and level -2 both give index 1, and -1 gives index 2.
  const int index = level > 0 ? level - 1 : count + level;
  if (level == 0 || index < 0 || index >= count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto previousBitmap = dc->state.bitmap;
  ReleaseState(dc->state);
  // The slot's object uses and clip pass to the current state with this plain copy. That is why
  // the loop below starts one past it and the resize drops the slot without releasing it.
  dc->state = dc->saved[size_t(index)];
  for (size_t i = size_t(index) + 1; i < dc->saved.size(); ++i)
    ReleaseState(dc->saved[i]);
  dc->saved.resize(size_t(index));
  // The target follows the bitmap, so it is switched only when the restored state has a different
  // one selected.
  if (dc->state.bitmap && dc->state.bitmap != previousBitmap)
    RetargetDc(*dc, dc->state.bitmap->surface);
  dc->clipDirty = true;
  return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
  auto dc = FindDc(handle);
  if (!dc) return 0;
  cairo_rectangle_int_t size{0, 0, 1280, 1024};
  if (dc->type == Dc::Type::kMemory) {
    const int scale = SurfaceScale(dc->target);
    size.width = cairo_image_surface_get_width(dc->target) / scale;
    size.height = cairo_image_surface_get_height(dc->target) / scale;
  } else if (dc->type == Dc::Type::kPrinter) {
    size.width = dc->page.cx;
    size.height = dc->page.cy;
  }
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
      return dc->dpi;
    case HORZRES:
      return size.width;
    case VERTRES:
      return size.height;
    case HORZSIZE:
      // Dots to millimetres, at 25.4 per inch, in whole numbers. For 2550 dots at 300 dpi this is
      // 647700 / 3000 = 215.
      return size.width * 254 / (dc->dpi * 10);
    case VERTSIZE:
      return size.height * 254 / (dc->dpi * 10);
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case NUMCOLORS:
      return -1;
    default:
      return 0;
  }
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
  return SwapPoint(dc, &DcState::viewportOrg, POINT{x, y}, previous);
}

// Moves the viewport only. The clip is kept in device coordinates, so it stays where it is and
// needs no rebuilding.
BOOL OffsetViewportOrgEx(HDC handle, int dx, int dy, POINT* previous) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  if (previous) *previous = dc->state.viewportOrg;
  dc->state.viewportOrg.x += dx;
  dc->state.viewportOrg.y += dy;
  return TRUE;
}

BOOL GetViewportOrgEx(HDC handle, POINT* origin) {
  auto dc = FindDc(handle);
  if (!dc || !origin) return FALSE;
  *origin = dc->state.viewportOrg;
  return TRUE;
}

int SelectClipRgn(HDC handle, HRGN region) {
  return ExtSelectClipRgn(handle, region, RGN_COPY);
}

// A null region is accepted for RGN_COPY, where it removes the clip; CombineClip rejects it for
// the other modes. The region is copied or combined, so the caller keeps its handle.
int ExtSelectClipRgn(HDC handle, HRGN region, int mode) {
  auto dc = FindDc(handle);
  if (!dc) return ERROR;
  const cairo_region_t* pixels = nullptr;
  if (region) {
    pixels = RegionOf(region);
    if (!pixels) {
      SetLastError(ERROR_INVALID_HANDLE);
      return ERROR;
    }
  }
  return CombineClip(*dc, pixels, mode);
}

namespace {

int ClipWithRect(HDC handle, int left, int top, int right, int bottom, int mode) {
  auto dc = FindDc(handle);
  if (!dc) return ERROR;
  const POINT& vp = dc->state.viewportOrg;
  // Logical edges become device coordinates: with the viewport at 10,20, the rectangle 0,0,30,40
  // starts at 10,20. Reversed edges give an empty rectangle, which empties the clip for RGN_AND
  // and changes nothing for RGN_DIFF.
  cairo_rectangle_int_t r{left + vp.x, top + vp.y, std::max(0, right - left),
                          std::max(0, bottom - top)};
  cairo_region_t* rect = cairo_region_create_rectangle(&r);
  const int result = CombineClip(*dc, rect, mode);
  cairo_region_destroy(rect);
  return result;
}

}  // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
  return ClipWithRect(dc, left, top, right, bottom, RGN_AND);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom) {
  return ClipWithRect(dc, left, top, right, bottom, RGN_DIFF);
}

int GetClipBox(HDC handle, RECT* rect) {
  auto dc = FindDc(handle);
  if (!dc || !rect) return ERROR;
  cairo_region_t* clip = EffectiveClip(*dc);
  cairo_rectangle_int_t box;
  cairo_region_get_extents(clip, &box);
  const int complexity = RegionComplexity(clip);
  cairo_region_destroy(clip);
  // The box is in target pixels, so both origins come off to reach logical coordinates. With
  // origin 100 and viewport 5, a box starting at 120 is reported as 15. An empty clip gives a zero
  // rectangle, not a shifted one.
  const int dx = dc->origin.x + dc->state.viewportOrg.x;
  const int dy = dc->origin.y + dc->state.viewportOrg.y;
  if (complexity == NULLREGION) {
    *rect = RECT{};
  } else {
    *rect = RECT{box.x - dx, box.y - dy, box.x + box.width - dx, box.y + box.height - dy};
  }
  return complexity;
}

// Returns 1 with a copy of the clip, 0 when none is set, leaving the region as it was, and -1 for
// a bad handle. The copy is in device coordinates and is not cut by the limit or the surface.
int GetClipRgn(HDC handle, HRGN region) {
  auto dc = FindDc(handle);
  auto target = FindAs<Region>(region, Kind::kRegion);
  if (!dc || !target) return -1;
  if (!dc->state.clip) return 0;
  cairo_region_destroy(target->pixels);
  target->pixels = CopyRegion(dc->state.clip);
  return 1;
}

namespace {

// Each caller names its own failure value, since what counts as impossible differs: 0 suits the
// modes, while a colour of 0 is plain black.
template <class T>
T SwapAttribute(HDC handle, T DcState::*field, T value, T failure) {
  auto dc = FindDc(handle);
  if (!dc) return failure;
  T previous = dc->state.*field;
  dc->state.*field = value;
  return previous;
}

template <class T>
T ReadAttribute(HDC handle, T DcState::*field, T failure) {
  auto dc = FindDc(handle);
  return dc ? dc->state.*field : failure;
}

}  // namespace

COLORREF SetTextColor(HDC dc, COLORREF color) {
  // The mask drops the top byte, so a colour stored here can never be mistaken for CLR_INVALID
  // when it is returned later.
  return SwapAttribute(dc, &DcState::textColor, COLORREF(color & 0xFFFFFF), CLR_INVALID);
}
COLORREF GetTextColor(HDC dc) {
  return ReadAttribute(dc, &DcState::textColor, CLR_INVALID);
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  return SwapAttribute(dc, &DcState::bkColor, COLORREF(color & 0xFFFFFF), CLR_INVALID);
}
COLORREF GetBkColor(HDC dc) {
  return ReadAttribute(dc, &DcState::bkColor, CLR_INVALID);
}

int SetBkMode(HDC dc, int mode) {
  // Only the two non-zero modes are let in, which keeps 0 free to mean failure.
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SwapAttribute(dc, &DcState::bkMode, mode, 0);
}
int GetBkMode(HDC dc) {
  return ReadAttribute(dc, &DcState::bkMode, 0);
}

int SetStretchBltMode(HDC dc, int mode) {
  // The modes run without gaps from BLACKONWHITE to HALFTONE, so a range test covers them.
  if (mode < BLACKONWHITE || mode > HALFTONE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SwapAttribute(dc, &DcState::stretchMode, mode, 0);
}

int SetPolyFillMode(HDC dc, int mode) {
  if (mode != ALTERNATE && mode != WINDING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return SwapAttribute(dc, &DcState::polyFillMode, mode, 0);
}

UINT SetTextAlign(HDC dc, UINT align) {
  // Flags are stored unchecked. Zero is a valid alignment, left and top, so failure is GDI_ERROR
  // instead.
  return SwapAttribute(dc, &DcState::textAlign, align, UINT(GDI_ERROR));
}
UINT GetTextAlign(HDC dc) {
  return ReadAttribute(dc, &DcState::textAlign, UINT(GDI_ERROR));
}
