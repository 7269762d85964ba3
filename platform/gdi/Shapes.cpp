// Filled and outlined shapes, lines and pixels. Shapes are aliased with pen
// centres on pixel centres; one-pixel lines are laid pixel by pixel
// (Bresenham, last pixel left out) so they land exactly where Win32's do.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/gdi/GdiInternal.h"

namespace platform::gdi {

namespace {

// An opaque fill of a 32-bit image at its own resolution writes the colour
// where the clip lets it, as cairo's fill does, without setting up a fill
// (a button's frame is four of them). False when the DC is not such a one.
bool FillOpaquePixels(Dc& dc, const RECT& rect, COLORREF color) {
  if (dc.type == Dc::Type::kPrinter || !dc.target ||
      cairo_surface_get_type(dc.target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(dc.target) != CAIRO_FORMAT_ARGB32 ||
      SurfaceScale(dc.target) != 1)
    return false;
  // Moves logical coordinates to the target's pixels; GetPixel uses the same sum and must stay in
  // step with it.
  const int ox = dc.origin.x + dc.state.viewportOrg.x;
  const int oy = dc.origin.y + dc.state.viewportOrg.y;
  cairo_rectangle_int_t target{rect.left + ox, rect.top + oy, rect.right - rect.left,
                               rect.bottom - rect.top};
  // This region belongs to the function, which narrows it and destroys it at the end. The writes
  // below have no bounds check of their own and rely on the clip lying inside the surface.
  cairo_region_t* area = EffectiveClip(dc);
  cairo_region_intersect_rectangle(area, &target);
  // COLORREF keeps red in its low byte while ARGB32 keeps it in bits 16 to 23, so RGB(255, 0, 0),
  // which is 0x000000FF, becomes 0xFFFF0000.
  const uint32_t pixel = 0xFF000000u | uint32_t(GetRValue(color)) << 16 |
                         uint32_t(GetGValue(color)) << 8 | GetBValue(color);
  // Cairo must finish pending drawing before its memory is touched, and must be told afterwards
  // with mark_dirty, or it may work from stale contents.
  cairo_surface_flush(dc.target);
  uint8_t* data = cairo_image_surface_get_data(dc.target);
  const int stride = cairo_image_surface_get_stride(dc.target);
  for (int i = 0, n = cairo_region_num_rectangles(area); i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(area, i, &r);
    for (int y = r.y; y < r.y + r.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + ptrdiff_t(y) * stride);
      std::fill(row + r.x, row + r.x + r.width, pixel);
    }
  }
  cairo_region_destroy(area);
  cairo_surface_mark_dirty(dc.target);
  return true;
}

}  // namespace

// The common solid fill, in logical coordinates with right and bottom exclusive. It tries the
// direct write first and falls back to cairo for printers, scaled surfaces and other formats. An
// empty or inverted rectangle draws nothing.
void FillRectPixels(Dc& dc, const RECT& rect, COLORREF color) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  if (FillOpaquePixels(dc, rect, color)) return;
  if (!Prepare(dc)) return;
  cairo_t* cr = dc.cr;
  SetSourceColor(cr, color);
  cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(cr);
}

namespace {

bool HasPen(const Dc& dc) {
  return dc.state.pen && dc.state.pen->style != PS_NULL;
}
bool HasBrush(const Dc& dc) {
  return dc.state.brush && dc.state.brush->style != BS_NULL;
}

// Adds the pixels of a one-pixel line from a to b (b left out) to the path.
void AddLinePixels(cairo_t* cr, POINT a, POINT b, int style, int* phase) {
  int x = a.x, y = a.y;
  // Bresenham for all directions: dx is kept positive and dy negative, and the signs of travel sit
  // in sx and sy. From (0,0) to (4,2), err starts at 2 and the pixels are (0,0), (1,1), (2,1) and
  // (3,2).
  const int dx = std::abs(b.x - a.x), sx = a.x < b.x ? 1 : -1;
  const int dy = -std::abs(b.y - a.y), sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  // Stops on reaching b before drawing it, so a line whose ends coincide adds nothing.
  while (!(x == b.x && y == b.y)) {
    // Dots alternate pixel by pixel, and dashes are 18 on and 6 off. Other styles come out solid.
    const bool on = style == PS_DOT    ? (*phase % 2 == 0)
                    : style == PS_DASH ? (*phase % 24 < 18)
                                       : true;
    if (on) cairo_rectangle(cr, x, y, 1, 1);
    // Counts skipped pixels as well and lives in the caller, so the pattern runs on through the
    // corners of a polyline.
    ++*phase;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Strokes the polyline with the current pen; `closed` joins the last point
// to the first.
void StrokePoints(Dc& dc, const POINT* points, int count, bool closed) {
  // Draws on dc.cr, so the caller must have had a true result from Prepare first.
  if (!HasPen(dc) || count < 2) return;
  const Pen& pen = *dc.state.pen;
  cairo_t* cr = dc.cr;
  cairo_new_path(cr);
  SetSourceColor(cr, pen.color);
  if (pen.width <= 1) {
    int phase = 0;
    for (int i = 0; i + 1 < count; ++i)
      AddLinePixels(cr, points[i], points[i + 1], pen.style, &phase);
    // Each segment leaves out its end, which the next one draws as its start. The closing segment
    // draws the last point; an open polyline leaves that point undrawn.
    if (closed) AddLinePixels(cr, points[count - 1], points[0], pen.style, &phase);
    // Pixels visited twice, as where lines cross, would cancel out under the even-odd rule, which
    // Polygon may have left set on the context.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    return;
  }
  // Half a pixel moves the path to pixel centres. Pens wider than one are stroked by cairo without
  // a dash pattern.
  cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
  for (int i = 1; i < count; ++i)
    cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
  if (closed) cairo_close_path(cr);
  cairo_set_line_width(cr, pen.width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// An ellipse arc path inscribed in the box of pixel centres.
void AddRoundRectPath(cairo_t* cr, double l, double t, double r, double b, double ew, double eh) {
  // ew and eh are full corner diameters. Capping them at the box lets Ellipse ask for the whole
  // size and get four arcs that meet.
  ew = std::min(ew, r - l);
  eh = std::min(eh, b - t);
  // Without a corner size there is no radius to scale by, so the path is a plain rectangle.
  if (ew <= 0 || eh <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  const double rx = ew / 2, ry = eh / 2;
  cairo_new_sub_path(cr);
  // Adds a quarter of a unit circle scaled to the corner's radii. The matrix is restored straight
  // after, so a later stroke keeps an even width instead of being stretched along with the arc.
  auto corner = [&](double cx, double cy, double from) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, from, from + M_PI / 2);
    cairo_restore(cr);
  };
  // With y pointing down, growing angles run clockwise: the corners go top right, bottom right,
  // bottom left, top left, and cairo joins them with the straight sides.
  corner(r - rx, t + ry, -M_PI / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, M_PI / 2);
  corner(l + rx, t + ry, M_PI);
  cairo_close_path(cr);
}

// Rectangle, RoundRect and Ellipse: the brush fills the inside and the pen
// outlines it; without a pen the shape is one pixel smaller on the right and
// bottom, as Win32's is.
BOOL DrawBoxShape(HDC handle, int l, int t, int r, int b, double ew, double eh) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  if (!Prepare(*dc)) return TRUE;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  cairo_t* cr = dc->cr;
  const bool pen = HasPen(*dc);
  // Half the pen width, so that a wide outline stays inside the box: a pen of 3 runs 1.5 pixels in
  // from each edge.
  const double inset = pen ? dc->state.pen->width / 2.0 : 0;
  if (HasBrush(*dc)) {
    cairo_new_path(cr);
    // With a pen the fill runs to the centres of the border pixels and the outline then covers its
    // edge. Without one, a box from 0 to 10 fills pixels 0 to 8.
    if (pen)
      AddRoundRectPath(cr, l + 0.5, t + 0.5, r - 0.5, b - 0.5, ew, eh);
    else
      AddRoundRectPath(cr, l, t, r - 1, b - 1, ew, eh);
    SetSourceColor(cr, dc->state.brush->color);
    cairo_fill(cr);
  }
  if (pen) {
    const Pen& p = *dc->state.pen;
    cairo_new_path(cr);
    // A thin outline with square corners goes pixel by pixel through StrokePoints, using the last
    // pixels inside the box, r - 1 and b - 1, as its corners. Rounded or wide outlines are left to
    // cairo's stroke.
    if (ew <= 0 && p.width <= 1) {
      POINT corners[4] = {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}};
      StrokePoints(*dc, corners, 4, true);
      return TRUE;
    }
    AddRoundRectPath(cr, l + inset, t + inset, r - inset, b - inset, ew, eh);
    SetSourceColor(cr, p.color);
    cairo_set_line_width(cr, p.width);
    if (p.style == PS_DOT) {
      const double dash[] = {1.0, 1.0};
      cairo_set_dash(cr, dash, 2, 0);
    }
    cairo_stroke(cr);
    // Clears the dash so it does not carry over to later strokes on this context.
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  return TRUE;
}

}  // namespace
}  // namespace platform::gdi

using namespace platform::gdi;

int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
  auto dc = FindDc(handle);
  auto brush = ResolveBrush(brushHandle);
  if (!dc || !rect || !brush) {
    if (dc) SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A null brush is a success that draws nothing.
  if (brush->style != BS_NULL) FillRectPixels(*dc, *rect, brush->color);
  return TRUE;
}

// Draws four strips one pixel thick, all inside the rectangle. They overlap at the corners, which
// does no harm because the fill is opaque.
int FrameRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
  auto dc = FindDc(handle);
  auto brush = ResolveBrush(brushHandle);
  if (!dc || !rect || !brush) return FALSE;
  if (brush->style == BS_NULL || rect->right <= rect->left || rect->bottom <= rect->top)
    return TRUE;
  const RECT& r = *rect;
  FillRectPixels(*dc, RECT{r.left, r.top, r.right, r.top + 1}, brush->color);
  FillRectPixels(*dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, brush->color);
  FillRectPixels(*dc, RECT{r.left, r.top, r.left + 1, r.bottom}, brush->color);
  FillRectPixels(*dc, RECT{r.right - 1, r.top, r.right, r.bottom}, brush->color);
  return TRUE;
}

BOOL InvertRect(HDC handle, const RECT* rect) {
  auto dc = FindDc(handle);
  if (!dc || !rect) return FALSE;
  if (!Prepare(*dc) || rect->right <= rect->left || rect->bottom <= rect->top) return TRUE;
  cairo_t* cr = dc->cr;
  // The difference from white is one minus the colour, so a channel of 0x20 becomes 0xDF and a
  // second call brings it back. The operator must return to OVER, or later drawing on this context
  // would invert as well.
  cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  return TRUE;
}

// Corner sizes of zero select the square-cornered path in DrawBoxShape.
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  return DrawBoxShape(dc, left, top, right, bottom, 0, 0);
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
  return DrawBoxShape(dc, left, top, right, bottom, width, height);
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  return DrawBoxShape(dc, left, top, right, bottom, std::abs(right - left), std::abs(bottom - top));
}

BOOL Polygon(HDC handle, const POINT* points, int count) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  if (!points || count < 2 || count > kMaxRegionPoints) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!Prepare(*dc)) return TRUE;
  // The fill reaches the outline's pixel centres, so no gap opens between
  // a diagonal edge and its Bresenham outline.
  if (HasBrush(*dc)) {
    cairo_t* cr = dc->cr;
    cairo_new_path(cr);
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (int i = 1; i < count; ++i)
      cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    cairo_close_path(cr);
    // The DC's fill mode decides whether areas that the outline encloses more than once are
    // filled.
    cairo_set_fill_rule(
        cr, dc->state.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    SetSourceColor(cr, dc->state.brush->color);
    cairo_fill(cr);
  }
  // The outline comes last, on top of the fill's edge.
  StrokePoints(*dc, points, count, true);
  return TRUE;
}

// Neither starts from the current position nor moves it, unlike LineTo.
BOOL Polyline(HDC handle, const POINT* points, int count) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  if (!points || count < 2 || count > kMaxRegionPoints) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Prepare(*dc)) StrokePoints(*dc, points, count, false);
  return TRUE;
}

// Sets the position that LineTo starts from, which text drawn with TA_UPDATECP uses and moves too.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  return SwapPoint(dc, &DcState::position, POINT{x, y}, previous);
}

BOOL LineTo(HDC handle, int x, int y) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  POINT line[2] = {dc->state.position, POINT{x, y}};
  if (Prepare(*dc)) StrokePoints(*dc, line, 2, false);
  // The position moves even when Prepare finds nothing to draw. The end pixel is left out here,
  // and a following LineTo draws it as its first.
  dc->state.position = line[1];
  return TRUE;
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF color) {
  auto dc = FindDc(handle);
  if (!dc) return CLR_INVALID;
  FillRectPixels(*dc, RECT{x, y, x + 1, y + 1}, color);
  // The colour is returned without its top byte, whether or not the pixel lay inside the clip.
  return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  auto dc = FindDc(handle);
  if (!dc || cairo_surface_get_type(dc->target) != CAIRO_SURFACE_TYPE_IMAGE) return CLR_INVALID;
  const int px = x + dc->origin.x + dc->state.viewportOrg.x;
  const int py = y + dc->origin.y + dc->state.viewportOrg.y;
  cairo_region_t* clip = EffectiveClip(*dc);
  // A point outside the clip yields CLR_INVALID; this test is also what keeps the read below
  // within the surface.
  const bool inside = cairo_region_contains_point(clip, px, py);
  cairo_region_destroy(clip);
  if (!inside) return CLR_INVALID;
  cairo_surface_flush(dc->target);
  const uint8_t* data = cairo_image_surface_get_data(dc->target);
  const int scale = SurfaceScale(dc->target);
  uint32_t p;
  // On a scaled surface one logical pixel is a block, and its top left pixel is read: at scale 2
  // the point (3,1) is column 6 of row 2.
  std::memcpy(
      &p,
      data + ptrdiff_t(py) * scale * cairo_image_surface_get_stride(dc->target) + px * scale * 4,
      4);
  return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p));
}

BOOL PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  // A negative size extends the other way from the starting point: x 10 with width -4 covers
  // pixels 6 to 9.
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  const RECT r{x, y, x + width, y + height};
  switch (rop) {
    case PATCOPY:
      // Without a brush the call succeeds and the target stays unchanged.
      if (HasBrush(*dc)) FillRectPixels(*dc, r, dc->state.brush->color);
      return TRUE;
    case BLACKNESS:
      FillRectPixels(*dc, r, RGB(0, 0, 0));
      return TRUE;
    case WHITENESS:
      FillRectPixels(*dc, r, RGB(255, 255, 255));
      return TRUE;
    case DSTINVERT:
      return InvertRect(handle, &r);
    default:
      platform::LogWarning("gdi", "PatBlt raster operation 0x%08x is not supported", rop);
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
  }
}

namespace {

// Regions are in device coordinates; the viewport origin does not move them.
void FillDevicePixels(Dc& dc, const cairo_region_t* pixels, const Brush& brush) {
  if (brush.style == BS_NULL || !Prepare(dc)) return;
  // Takes the viewport origin back out of the drawing position, since the region's coordinates
  // already are device ones.
  cairo_translate(dc.cr, -dc.state.viewportOrg.x, -dc.state.viewportOrg.y);
  AddRegionPath(dc.cr, pixels);
  SetSourceColor(dc.cr, brush.color);
  cairo_fill(dc.cr);
}

}  // namespace

// The region is read and stays the caller's; its handle can be used again.
BOOL FillRgn(HDC handle, HRGN region, HBRUSH brushHandle) {
  auto dc = FindDc(handle);
  const cairo_region_t* pixels = RegionOf(region);
  auto brush = ResolveBrush(brushHandle);
  if (!dc || !pixels || !brush) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  FillDevicePixels(*dc, pixels, *brush);
  return TRUE;
}

BOOL PaintRgn(HDC handle, HRGN region) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  // Uses the brush selected in the DC, passed by handle so that FillRgn resolves it as it would a
  // caller's.
  return FillRgn(handle, region, reinterpret_cast<HBRUSH>(dc->state.brush->handle));
}

BOOL FrameRgn(HDC handle, HRGN region, HBRUSH brushHandle, int width, int height) {
  auto dc = FindDc(handle);
  const cairo_region_t* pixels = RegionOf(region);
  auto brush = ResolveBrush(brushHandle);
  // Frames wider than this only come from bad input and would cost
  // width x height region passes.
  if (!dc || !pixels || !brush || width < 0 || height < 0 || width > 64 || height > 64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The frame is the region less the region eroded by width x height: a
  // pixel stays inside when the whole block around it is inside.
  cairo_region_t* eroded = cairo_region_copy(const_cast<cairo_region_t*>(pixels));
  // Intersecting the region with itself moved to every offset leaves the pixels whose whole block
  // is inside. A frame of 1 by 1 takes 9 passes and turns a 10 by 10 square into 8 by 8, so the
  // frame is a ring one pixel thick. With both sizes zero nothing is eroded and the frame is
  // empty.
  for (int dx = -width; dx <= width; ++dx) {
    for (int dy = -height; dy <= height; ++dy) {
      cairo_region_t* shifted = cairo_region_copy(const_cast<cairo_region_t*>(pixels));
      cairo_region_translate(shifted, dx, dy);
      cairo_region_intersect(eroded, shifted);
      cairo_region_destroy(shifted);
    }
  }
  // Works on a copy because `pixels` is borrowed from the caller's region.
  cairo_region_t* frame = cairo_region_copy(const_cast<cairo_region_t*>(pixels));
  cairo_region_subtract(frame, eroded);
  cairo_region_destroy(eroded);
  FillDevicePixels(*dc, frame, *brush);
  cairo_region_destroy(frame);
  return TRUE;
}
