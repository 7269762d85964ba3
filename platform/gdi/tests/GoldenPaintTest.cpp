/*
 * Paints one skinned dialog by two routes and holds both to the same golden picture. The first
 * route acquires a window DC directly on a cairo surface; the second lets a real window paint
 * itself in WM_PAINT and takes a snapshot. Both call the same painting function with the same size
 * and rounded shape, and trace the text while it runs so the comparison knows where the text lies.
 * A change to the painting therefore affects both tests at once.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/gdi/TextTrace.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Painting.h"
#include "testsupport/Golden.h"
#include "testsupport/WindowTestSupport.h"

namespace {

const std::filesystem::path kGoldens =
    std::filesystem::path(QV_SOURCE_DIR) / "platform" / "gdi" / "tests" / "goldens";

// The caller owns the font and has to delete it once it is no longer selected.
HFONT MakeFont(LONG height, LONG weight, const char* face) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

// What a skinned dialog paints: a caption band with its close button from
// the art, a raised frame, a label, a push button, a check box and an
// alpha-blended panel, all through a window DC on a store, as the window
// core hands them out.
void PaintWindow(HDC dc, int width, int height) {
  RECT all{0, 0, width, height};
  // A system colour index plus one, cast to a brush, is the GDI way to name a system colour; the
  // one keeps index 0 from looking like a null handle.
  FillRect(dc, &all, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  RECT frame = all;
  // BF_ADJUST shrinks frame to the inside of the edge, and the parts below are placed from that
  // smaller rectangle.
  DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT | BF_ADJUST);

  RECT caption{frame.left, frame.top, frame.right, frame.top + 24};
  HBRUSH band = CreateSolidBrush(RGB(34, 62, 110));
  FillRect(dc, &caption, band);
  // The brush was passed to FillRect and never selected, so it can go at once.
  DeleteObject(band);
  HFONT title = MakeFont(-12, FW_BOLD, "Tahoma");
  // This is the DC's original font, kept until the end. The later switch to the body font drops
  // its return value, which is just the title font.
  HGDIOBJ oldFont = SelectObject(dc, title);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  // The 32 pixels kept free on the right hold the close button, which starts 26 pixels from the
  // edge, and a gap of 6.
  RECT titleRect{caption.left + 8, caption.top, caption.right - 32, caption.bottom};
  DrawText(dc, "Quorvale loops", -1, &titleRect,
           DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);

  // The close button: frame 1 (hover) of the 4-frame strip.
  HBITMAP strip = LoadBitmap(nullptr, MAKEINTRESOURCE(375));
  HDC art = CreateCompatibleDC(dc);
  HGDIOBJ oldBitmap = SelectObject(art, strip);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // The frames are stacked downwards, 21 pixels each, so frame 1 starts at source row 21. A
  // constant alpha of 255 leaves the picture's own alpha as it is.
  AlphaBlend(dc, caption.right - 26, caption.top + 2, 24, 21, art, 0, 21, 24, 21, blend);
  // The strip has to leave the art DC before either of them is deleted.
  SelectObject(art, oldBitmap);
  DeleteDC(art);
  DeleteObject(strip);

  HFONT body = MakeFont(-11, FW_NORMAL, "MS Shell Dlg");
  SelectObject(dc, body);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  RECT label{frame.left + 10, caption.bottom + 8, frame.right - 10, caption.bottom + 44};
  DrawText(dc, "Photos you add to a loop are shared with everyone who follows it.", -1, &label,
           DT_WORDBREAK | DT_NOPREFIX);

  RECT check{frame.left + 10, label.bottom + 6, frame.left + 23, label.bottom + 19};
  DrawFrameControl(dc, &check, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  RECT checkText{check.right + 6, check.top - 1, frame.right - 10, check.bottom + 1};
  DrawText(dc, "&Play when the program starts", -1, &checkText, DT_SINGLELINE | DT_VCENTER);

  // A translucent panel over the lower left, the way alerts fade in.
  void* bits = nullptr;
  // The bitmap starts zeroed, so the corners outside the rounded rectangle add nothing when it is
  // blended.
  HBITMAP panel = gditest::TopDownDib(90, 30, &bits);
  HDC panelDc = CreateCompatibleDC(dc);
  HGDIOBJ oldPanel = SelectObject(panelDc, panel);
  HBRUSH blue = CreateSolidBrush(RGB(40, 110, 200));
  HGDIOBJ oldBrush = SelectObject(panelDc, blue);
  HGDIOBJ oldPen = SelectObject(panelDc, GetStockObject(WHITE_PEN));
  RoundRect(panelDc, 0, 0, 90, 30, 8, 8);
  // Pen and brush go back before the blue brush is deleted; the white pen is a stock object and
  // stays.
  SelectObject(panelDc, oldPen);
  SelectObject(panelDc, oldBrush);
  DeleteObject(blue);
  // The whole panel is faded to 160/255, about 63 %, on top of its own per-pixel alpha.
  BLENDFUNCTION fade{AC_SRC_OVER, 0, 160, AC_SRC_ALPHA};
  AlphaBlend(dc, frame.left + 10, height - 44, 90, 30, panelDc, 0, 0, 90, 30, fade);
  SelectObject(panelDc, oldPanel);
  DeleteDC(panelDc);
  DeleteObject(panel);

  RECT button{frame.right - 85, height - 36, frame.right - 10, height - 13};
  DrawFrameControl(dc, &button, DFC_BUTTON, DFCS_BUTTONPUSH);
  // A copy, so that the focus frame can be inset by 4 while the caption is still centred in the
  // full button.
  RECT focus = button;
  InflateRect(&focus, -4, -4);
  DrawFocusRect(dc, &focus);
  DrawText(dc, "OK", -1, &button, DT_SINGLELINE | DT_CENTER | DT_VCENTER);

  // The title font left the DC when the body font was selected, and the body font leaves it here,
  // so both can be deleted.
  SelectObject(dc, oldFont);
  DeleteObject(title);
  DeleteObject(body);
}

TEST(GoldenPaintTest, SkinnedWindowThroughAWindowDc) {
  constexpr int kWidth = 240, kHeight = 150;
  cairo_surface_t* store = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  platform::window_core::WindowDcRequest request;
  request.store = store;
  cairo_rectangle_int_t window{0, 0, kWidth, kHeight};
  cairo_region_t* clip = cairo_region_create_rectangle(&window);
  request.clip = clip;
  auto& drawing = platform::gdi::WindowDrawingForGdi();
  HDC dc = drawing.AcquireWindowDC(request);
  // Rounded corners as the window's shape would give them.
  HRGN shape = CreateRoundRectRgn(0, 0, kWidth + 1, kHeight + 1, 8, 8);
  SelectClipRgn(dc, shape);
  // SelectClipRgn works with a copy of the region, so the handle is still ours to delete.
  DeleteObject(shape);
  platform::gdi::StartTextTrace();
  PaintWindow(dc, kWidth, kHeight);
  auto runs = platform::gdi::StopTextTrace();
  drawing.ReleaseWindowDC(dc);
  // The request holds a plain pointer to this region, so it is kept until the DC has been
  // released.
  cairo_region_destroy(clip);

  platform::Image snapshot;
  // Copies the pixels out before the surface is destroyed.
  ASSERT_TRUE(platform::ImageFromSurface(store, &snapshot));
  cairo_surface_destroy(store);
  // Title, two label lines, check box text and button caption. A different count means the label
  // wrapped differently or a text was not drawn.
  ASSERT_EQ(runs.size(), 5u);  // the label takes two lines
  EXPECT_TRUE(qvtest::MatchesGolden(kGoldens, "skinned-window", snapshot, runs));
}

// The same chrome painted by a real window in its WM_PAINT, shaped by
// SetWindowRgn: what the window core's snapshot shows must be what the
// store-level drawing above produced.
class GoldenWindowTest : public qvtest::WindowTest {
 protected:
  qvtest::MessageLog log;
};

TEST_F(GoldenWindowTest, APaintedShapedWindowMatchesTheGolden) {
  constexpr int kWidth = 240, kHeight = 150;
  std::vector<platform::gdi::TextRun> runs;
  // The handler fills runs by reference while messages are pumped, so runs must outlive the
  // painting. Returning no value leaves the other messages to their usual handling.
  log.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    platform::gdi::StartTextTrace();
    PaintWindow(dc, kWidth, kHeight);
    runs = platform::gdi::StopTextTrace();
    EndPaint(hwnd, &ps);
    return 0;
  };
  // A plain popup has no frame or caption of its own, so the client area is the full 240 by 150
  // that PaintWindow fills.
  HWND window = qvtest::MakeWindow(&log, RECT{100, 80, 100 + kWidth, 80 + kHeight}, WS_POPUP);
  ASSERT_NE(window, nullptr);
  // Once the call succeeds the system owns the region, so it is not deleted here. It is set before
  // the window is shown, so the first paint is already shaped.
  ASSERT_TRUE(SetWindowRgn(window, CreateRoundRectRgn(0, 0, kWidth + 1, kHeight + 1, 8, 8), FALSE));
  ShowWindow(window, SW_SHOWNOACTIVATE);
  // Painting happens while messages are dispatched; without this runs would still be empty.
  qvtest::Pump();

  platform::Image snapshot = platform::Snapshot(window);
  ASSERT_EQ(snapshot.GetWidth(), uint32_t{kWidth});
  ASSERT_EQ(snapshot.GetHeight(), uint32_t{kHeight});
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_TRUE(qvtest::MatchesGolden(kGoldens, "skinned-window", snapshot, runs));
  // Outside the shape nothing of the window shows.
  EXPECT_EQ(snapshot.GetPixelColor(0, 0).alpha, 0);
  EXPECT_EQ(snapshot.GetPixelColor(kWidth / 2, kHeight / 2).alpha, 255);
}

}  // namespace
