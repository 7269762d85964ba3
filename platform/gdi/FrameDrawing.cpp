// The classic 3-D look: edges, focus rectangles, frame controls and the
// disabled (embossed) state, from the system colours.
#include <cstring>

#include <algorithm>

#include "platform/Win32Errors.h"
#include "platform/gdi/GdiInternal.h"

using namespace platform::gdi;

namespace {

// The rectangle is half-open, so a one-pixel edge is written as top to top + 1. The colour is
// looked up on each call and so follows a palette switch.
void Line(Dc& dc, int l, int t, int r, int b, int colorIndex) {
  FillRectPixels(dc, RECT{l, t, r, b}, GetSysColor(colorIndex));
}

// One ring of an edge: top-left in one colour, bottom-right in another.
void Ring(Dc& dc, RECT& r, UINT flags, int topLeft, int bottomRight) {
  // Bottom and right are drawn after top and left, so with all four sides the top-right and
  // bottom-left corner pixels take the bottomRight colour.
  if (flags & BF_TOP) Line(dc, r.left, r.top, r.right, r.top + 1, topLeft);
  if (flags & BF_LEFT) Line(dc, r.left, r.top, r.left + 1, r.bottom, topLeft);
  if (flags & BF_BOTTOM) Line(dc, r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
  if (flags & BF_RIGHT) Line(dc, r.right - 1, r.top, r.right, r.bottom, bottomRight);
  // Only the sides that were drawn move inwards, so the caller's next ring nests inside this one:
  // 0,0,10,10 with BF_RECT becomes 1,1,9,9.
  if (flags & BF_LEFT) ++r.left;
  if (flags & BF_TOP) ++r.top;
  if (flags & BF_RIGHT) --r.right;
  if (flags & BF_BOTTOM) --r.bottom;
}

// Draws a tick or a cross with points given as fractions of the rectangle, so the mark scales with
// its box. The stroke is a seventh of the width but at least one pixel: 9 wide gives about 1.3.
void Glyph(Dc& dc, const RECT& r, COLORREF color, bool check) {
  if (!Prepare(dc)) return;
  cairo_t* cr = dc.cr;
  SetSourceColor(cr, color);
  const double w = r.right - r.left, h = r.bottom - r.top;
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_line_width(cr, std::max(1.0, w / 7));
  if (check) {
    cairo_move_to(cr, r.left + w * 0.22, r.top + h * 0.5);
    cairo_line_to(cr, r.left + w * 0.42, r.top + h * 0.72);
    cairo_line_to(cr, r.left + w * 0.78, r.top + h * 0.28);
  } else {
    cairo_move_to(cr, r.left + w * 0.3, r.top + h * 0.3);
    cairo_line_to(cr, r.left + w * 0.7, r.top + h * 0.7);
    cairo_move_to(cr, r.left + w * 0.7, r.top + h * 0.3);
    cairo_line_to(cr, r.left + w * 0.3, r.top + h * 0.7);
  }
  cairo_stroke(cr);
}

}  // namespace

// Rings are drawn on a copy, outer before inner, each shrinking it for the next step. The caller's
// rectangle changes only with BF_ADJUST. BF_MONO takes precedence over BF_FLAT, and a raised bit
// over a sunken one in the normal look.
BOOL DrawEdge(HDC handle, RECT* rect, UINT edge, UINT flags) {
  auto dc = FindDc(handle);
  if (!dc || !rect) return FALSE;
  RECT r = *rect;
  const UINT outer = edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER);
  const UINT inner = edge & (BDR_RAISEDINNER | BDR_SUNKENINNER);
  if (flags & BF_MONO) {
    if (outer) Ring(*dc, r, flags, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
    if (inner) Ring(*dc, r, flags, COLOR_WINDOW, COLOR_WINDOW);
  } else if (flags & BF_FLAT) {
    if (outer) Ring(*dc, r, flags, COLOR_BTNSHADOW, COLOR_BTNSHADOW);
    if (inner) Ring(*dc, r, flags, COLOR_BTNFACE, COLOR_BTNFACE);
  } else {
    if (outer & BDR_RAISEDOUTER)
      Ring(*dc, r, flags, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    else if (outer & BDR_SUNKENOUTER)
      Ring(*dc, r, flags, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
    if (inner & BDR_RAISEDINNER)
      Ring(*dc, r, flags, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    else if (inner & BDR_SUNKENINNER)
      Ring(*dc, r, flags, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  }
  // Fills what the rings left: EDGE_RAISED with BF_RECT on 0,0,20,20 leaves 2,2,18,18. A side
  // missing from the flags was not shrunk, so the fill reaches it.
  if (flags & BF_MIDDLE)
    FillRectPixels(*dc, r, GetSysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

BOOL DrawFocusRect(HDC handle, const RECT* rect) {
  auto dc = FindDc(handle);
  if (!dc || !rect) return FALSE;
  if (!Prepare(*dc)) return TRUE;
  // Every other pixel of the outline inverted, so a second call restores it.
  cairo_t* cr = dc->cr;
  const RECT& r = *rect;
  // The cairo context persists between calls, and a leftover path would be inverted along with the
  // dots.
  cairo_new_path(cr);
  for (int x = r.left; x < r.right; x += 2) {
    cairo_rectangle(cr, x, r.top, 1, 1);
    // In a rectangle one pixel high the top and bottom rows coincide, so the row is added once.
    if (r.bottom - 1 > r.top) cairo_rectangle(cr, x, r.bottom - 1, 1, 1);
  }
  // Starts two below the top because the row loop already has the corner, which keeps the dots
  // alternating down the left side. The bottom row is left out for the same reason.
  for (int y = r.top + 2; y < r.bottom - 1; y += 2) {
    cairo_rectangle(cr, r.left, y, 1, 1);
    if (r.right - 1 > r.left) cairo_rectangle(cr, r.right - 1, y, 1, 1);
  }
  // Difference with white turns each colour value d into 1 - d, so 0.2 becomes 0.8 and then 0.2
  // again.
  cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  // Later drawing on the same context would otherwise go on inverting.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  return TRUE;
}

// Chooses the control by type and builds it from DrawEdge, Ellipse and Glyph. The work is done on
// copies, so the caller's rectangle is never changed.
BOOL DrawFrameControl(HDC handle, RECT* rect, UINT type, UINT state) {
  auto dc = FindDc(handle);
  if (!dc || !rect) return FALSE;
  RECT r = *rect;
  if (type == DFC_BUTTON && (state & DFCS_BUTTONPUSH)) {
    UINT flags = BF_RECT | BF_MIDDLE | BF_SOFT;
    if (state & DFCS_FLAT) flags |= BF_FLAT;
    DrawEdge(handle, &r, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, flags);
    return TRUE;
  }
  if (type == DFC_BUTTON) {
    // Check boxes and radio buttons: a square (or round) 13-pixel box.
    const int size = std::min(r.right - r.left, r.bottom - r.top);
    // The box sits at the left and is centred vertically: in a rectangle 13 wide and 21 high it
    // starts 4 pixels down.
    RECT box{r.left, r.top + (r.bottom - r.top - size) / 2, r.left + size, 0};
    box.bottom = box.top + size;
    const int face = (state & (DFCS_INACTIVE | DFCS_PUSHED)) ? COLOR_BTNFACE : COLOR_WINDOW;
    if (state & DFCS_BUTTONRADIO) {
      HBRUSH brush = GetSysColorBrush(face);
      HGDIOBJ oldBrush = SelectObject(handle, brush);
      HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
      HGDIOBJ oldPen = SelectObject(handle, pen);
      Ellipse(handle, box.left, box.top, box.right, box.bottom);
      // The pen must leave the DC before DeleteObject, or it would live on under the DC. The brush
      // is a stock object and is not deleted.
      SelectObject(handle, oldPen);
      SelectObject(handle, oldBrush);
      DeleteObject(pen);
      if (state & DFCS_CHECKED) {
        HBRUSH dot = GetSysColorBrush(state & DFCS_INACTIVE ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
        oldBrush = SelectObject(handle, dot);
        oldPen = SelectObject(handle, GetStockObject(NULL_PEN));
        // For a 13-pixel box the inset is 3, and the dot's ellipse runs from 3 to 11.
        const int inset = size * 3 / 10;
        Ellipse(handle, box.left + inset, box.top + inset, box.right - inset + 1,
                box.bottom - inset + 1);
        SelectObject(handle, oldPen);
        SelectObject(handle, oldBrush);
      }
      return TRUE;
    }
    RECT inside = box;
    // BF_ADJUST leaves the area within the edge for the fill and the tick: a 13-pixel box keeps 9
    // pixels, or 11 when flat.
    DrawEdge(handle, &inside, (state & DFCS_FLAT) ? BDR_SUNKENOUTER : EDGE_SUNKEN,
             BF_RECT | BF_ADJUST | ((state & DFCS_FLAT) ? BF_FLAT : 0));
    FillRectPixels(*dc, inside, GetSysColor(face));
    if (state & DFCS_CHECKED)
      Glyph(*dc, inside, GetSysColor(state & DFCS_INACTIVE ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT),
            true);
    return TRUE;
  }
  if (type == DFC_CAPTION) {
    DrawEdge(handle, &r, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED,
             BF_RECT | BF_MIDDLE | BF_ADJUST);
    // The edge took two pixels a side; one more keeps the cross clear of it.
    InflateRect(&r, -1, -1);
    Glyph(*dc, r, GetSysColor(state & DFCS_INACTIVE ? COLOR_GRAYTEXT : COLOR_BTNTEXT), false);
    return TRUE;
  }
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL DrawState(HDC handle,
               HBRUSH,
               void*,
               LPARAM data,
               WPARAM,
               int x,
               int y,
               int cx,
               int cy,
               UINT flags) {
  auto dc = FindDc(handle);
  if (!dc) return FALSE;
  // The picture type is in the low four bits, so DSS_DISABLED (0x20) does not disturb it.
  const UINT type = flags & 0xF;
  cairo_surface_t* picture = nullptr;
  if (type == DST_BITMAP)
    picture = BitmapSurface(reinterpret_cast<HBITMAP>(data));
  else if (type == DST_ICON)
    picture = IconSurface(reinterpret_cast<HICON>(data));
  if (!picture) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A 2x picture covers as many of the program's pixels as its 1x copy.
  const int scale = SurfaceScale(picture);
  const int w = cairo_image_surface_get_width(picture);
  const int h = cairo_image_surface_get_height(picture);
  // Sizes are in the program's pixels: a 32-pixel picture at scale 2 counts as 16.
  if (cx <= 0) cx = w / scale;
  if (cy <= 0) cy = h / scale;
  if (!Prepare(*dc)) return TRUE;
  cairo_t* cr = dc->cr;
  cairo_save(cr);
  if (!(flags & DSS_DISABLED)) {
    // A 1x picture on a scaled DC is enlarged smoothly within its own size.
    cairo_rectangle(cr, x, y, std::min(cx, w / scale), std::min(cy, h / scale));
    // A smaller cx or cy crops the picture and a larger one does not stretch it. The clip also
    // stops the padding below from smearing edge pixels over the rest of the DC.
    cairo_clip(cr);
    cairo_set_source_surface(cr, picture, x, y);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    return TRUE;
  }
  // Disabled: the picture's dark pixels as an emboss, highlight below right,
  // shadow on top.
  cairo_rectangle(cr, x, y, cx + 1, cy + 1);
  cairo_clip(cr);
  // Pending cairo drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(picture);
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_surface_flush(mask);
  const uint8_t* in = cairo_image_surface_get_data(picture);
  const int inStride = cairo_image_surface_get_stride(picture);
  uint8_t* out = cairo_image_surface_get_data(mask);
  const int outStride = cairo_image_surface_get_stride(mask);
  for (int py = 0; py < h; ++py) {
    const auto* row = reinterpret_cast<const uint32_t*>(in + ptrdiff_t(py) * inStride);
    for (int px = 0; px < w; ++px) {
      const uint32_t p = row[px];
      const int a = int(p >> 24);
      const int luma =
          (int((p >> 16) & 0xFF) * 30 + int((p >> 8) & 0xFF) * 59 + int(p & 0xFF) * 11) / 100;
      // Premultiplied: a dark pixel has low colour against its alpha.
      out[ptrdiff_t(py) * outStride + px] = (a > 128 && luma < a * 3 / 4) ? 255 : 0;
    }
  }
  // Cairo has to be told that the mask's bytes were written behind its back.
  cairo_surface_mark_dirty(mask);
  // Gives the mask the picture's scale, so both cover the same area and the one-pixel offset is in
  // the program's pixels.
  cairo_surface_set_device_scale(mask, scale, scale);
  SetSourceColor(cr, GetSysColor(COLOR_BTNHIGHLIGHT));
  cairo_mask_surface(cr, mask, x + 1, y + 1);
  SetSourceColor(cr, GetSysColor(COLOR_BTNSHADOW));
  cairo_mask_surface(cr, mask, x, y);
  cairo_surface_destroy(mask);
  cairo_restore(cr);
  return TRUE;
}
