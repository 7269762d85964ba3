/*
 * Exercises device contexts by drawing on small in-memory surfaces and reading pixels back. A
 * typical test builds a canvas or DIB, selects objects into its DC, draws, and compares colours
 * and return values with figures worked out by hand. Where clipping or blending makes that
 * impractical, the expected pixels come from a second GDI call, from cairo or from a formula. The
 * tests share only the colour constants, and they put old objects back before deleting their own,
 * because a selected object outlives its deletion.
 */
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/GdiTestSupport.h"

using gditest::MemoryCanvas;

namespace {

const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kWhite = RGB(255, 255, 255);

TEST(DeviceContextTest, ShapesAreAliasedAndRightBottomExclusive) {
  MemoryCanvas canvas(40, 40);
  HDC dc = canvas.dc();
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  HBRUSH brush = CreateSolidBrush(kBlue);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  // The outline lies inside the rectangle: columns 2 and 9, rows 2 and 7. Column 10 and row 8
  // therefore stay white, and the fill starts at (3, 3).
  ASSERT_TRUE(Rectangle(dc, 2, 2, 10, 8));
  EXPECT_EQ(canvas.At(2, 2), kRed);
  EXPECT_EQ(canvas.At(9, 7), kRed);
  EXPECT_EQ(canvas.At(10, 7), kWhite);
  EXPECT_EQ(canvas.At(9, 8), kWhite);
  EXPECT_EQ(canvas.At(3, 3), kBlue);
  EXPECT_EQ(canvas.At(8, 6), kBlue);

  // Without a pen the fill stops one pixel short on the right and bottom.
  SelectObject(dc, GetStockObject(NULL_PEN));
  // The fill covers 20 to 28 in both directions; 29, where a pen would have drawn the outline,
  // stays white.
  ASSERT_TRUE(Rectangle(dc, 20, 20, 30, 30));
  EXPECT_EQ(canvas.At(20, 20), kBlue);
  EXPECT_EQ(canvas.At(28, 28), kBlue);
  EXPECT_EQ(canvas.At(29, 28), kWhite);

  // LineTo leaves out the last pixel.
  SelectObject(dc, pen);
  MoveToEx(dc, 0, 35, nullptr);
  LineTo(dc, 5, 35);
  EXPECT_EQ(canvas.At(4, 35), kRed);
  EXPECT_EQ(canvas.At(5, 35), kWhite);
  MoveToEx(dc, 30, 0, nullptr);
  // The diagonal runs from (30, 0) and ends at (33, 3), one step before the given end point.
  LineTo(dc, 34, 4);
  EXPECT_EQ(canvas.At(33, 3), kRed);
  EXPECT_EQ(canvas.At(34, 4), kWhite);

  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST(DeviceContextTest, ViewportOriginMovesDrawingButNotClipRegions) {
  MemoryCanvas canvas(40, 40);
  HDC dc = canvas.dc();
  HRGN clip = CreateRectRgn(0, 0, 20, 20);
  // Selected while the origin is still (0, 0), and moving the origin afterwards must not shift it.
  ASSERT_EQ(SelectClipRgn(dc, clip), SIMPLEREGION);
  DeleteObject(clip);  // the DC keeps its own copy
  SetViewportOrgEx(dc, 10, 10, nullptr);
  RECT r{0, 0, 30, 30};
  // Logical 0..30 is device 10..40; the clip cuts that to 10..20.
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(canvas.At(10, 10), RGB(0, 0, 0));
  EXPECT_EQ(canvas.At(19, 19), RGB(0, 0, 0));
  EXPECT_EQ(canvas.At(20, 20), kWhite);  // clip is in device coordinates
  EXPECT_EQ(canvas.At(5, 5), kWhite);    // not reached: drawing starts at the origin
  RECT box;
  // The box comes back in logical units: device 0..20 less the origin of 10 gives -10..10.
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, -10);
  EXPECT_EQ(box.right, 10);

  ExcludeClipRect(dc, 0, 0, 5, 5);  // logical: device 10..15
  // The excluded square lies wholly inside the clip, so what remains has a hole and is no longer
  // one rectangle.
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  // A null region removes the clip, and the box becomes the whole canvas, 40 wide.
  SelectClipRgn(dc, nullptr);
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right - box.left, 40);
}

TEST(DeviceContextTest, SaveAndRestoreBringBackObjectsClipAndOrigin) {
  MemoryCanvas canvas(20, 20);
  HDC dc = canvas.dc();
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  const int level = SaveDC(dc);
  // SaveDC returns the depth of the saved state, so the first save on a fresh DC gives 1.
  ASSERT_EQ(level, 1);
  HGDIOBJ previous = SelectObject(dc, pen);
  SetViewportOrgEx(dc, 3, 4, nullptr);
  IntersectClipRect(dc, 0, 0, 2, 2);
  SetTextColor(dc, kBlue);
  // -1 means the most recently saved state, whatever its level.
  ASSERT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), previous);
  POINT origin;
  GetViewportOrgEx(dc, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  RECT box;
  GetClipBox(dc, &box);
  // Needs both the clip and the origin back: the full clip seen through the origin of 3 would end
  // at 17.
  EXPECT_EQ(box.right, 20);
  // The one saved state has been used up, so a second restore has nothing to return to.
  EXPECT_FALSE(RestoreDC(dc, -1));
  EXPECT_TRUE(DeleteObject(pen));
}

TEST(DeviceContextTest, DeletingASelectedObjectKeepsItUnderTheDc) {
  // Both counts are taken before anything is created, so the comparison at the end also catches a
  // leaked DC.
  const size_t before = platform::gdi::LiveObjectCount();
  const size_t bytesBefore = platform::gdi::LiveBitmapBytes();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
  // Four bytes a pixel: 8 x 8 adds 256 bytes.
  EXPECT_EQ(platform::gdi::LiveBitmapBytes(), bytesBefore + 8 * 8 * 4);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH brush = CreateSolidBrush(kRed);
  SelectObject(dc, brush);
  // Deleting a selected object succeeds at once, but only the handle is given up; the memory goes
  // when the DC lets go.
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(brush));
  // Still drawable: the DC holds both.
  EXPECT_TRUE(PatBlt(dc, 0, 0, 8, 8, PATCOPY));
  EXPECT_EQ(GetPixel(dc, 3, 3), kRed);
  // A second delete of the same handle fails; selecting it elsewhere too.
  EXPECT_FALSE(DeleteObject(brush));
  // Selecting other objects drops the DC's hold on the bitmap and the brush, which ends their
  // lives.
  SelectObject(dc, old);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  // Deselected: now gone.
  BITMAP info;
  EXPECT_EQ(GetObject(bitmap, sizeof(info), &info), 0);
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(platform::gdi::LiveObjectCount(), before);
  EXPECT_EQ(platform::gdi::LiveBitmapBytes(), bytesBefore) << "kept under the DC until deselected";
  // Stale and stock handles.
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), nullptr);
  // The DC was deleted above, so its handle is the invalid one here, not the stock pen.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // Deleting a stock object reports success but changes nothing, as the next check shows.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), OBJ_BRUSH);
}

TEST(DeviceContextTest, DibSectionRowsFollowTheSignOfTheHeight) {
  for (LONG sign : {1, -1}) {
    BITMAPINFO info{};
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 3 * sign;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(dib, nullptr);
    auto* pixels = static_cast<uint32_t*>(bits);
    // The untouched rows must be black for the opposite-row check below to mean anything.
    EXPECT_EQ(pixels[0], 0u);  // zeroed
    // The first row in memory: bottom for a positive height.
    for (int x = 0; x < 4; ++x)
      pixels[x] = 0xFF00FF00u;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    // Memory row 0 is image row 2 when the height is positive and image row 0 when it is negative.
    const int greenRow = sign > 0 ? 2 : 0;
    EXPECT_EQ(GetPixel(dc, 1, greenRow), RGB(0, 255, 0)) << sign;
    // 2 - greenRow is the opposite edge of the three rows, which nobody painted.
    EXPECT_EQ(GetPixel(dc, 1, 2 - greenRow), RGB(0, 0, 0)) << sign;

    // GetDIBits as 24-bit bottom-up rows (padded to 4 bytes).
    BITMAPINFO want{};
    want.bmiHeader.biWidth = 4;
    want.bmiHeader.biHeight = 3;
    want.bmiHeader.biBitCount = 24;
    // Four pixels of three bytes make 12, already a multiple of 4, so these rows need no padding.
    uint8_t rows[3 * 12] = {};
    EXPECT_EQ(GetDIBits(dc, dib, 0, 3, rows, &want, DIB_RGB_COLORS), 3);
    // The output is bottom-up whatever the DIB's own order. A green bottom row comes first; a
    // green top row comes third, at byte 24.
    const uint8_t* bottom = rows + (sign > 0 ? 0 : 2 * 12);
    // Pixels are stored blue, green, red, so byte 1 is the green of the first pixel.
    EXPECT_EQ(bottom[1], 255);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(dib);
  }
  BITMAPINFO huge{};
  // 2^20 by 2^20 pixels at four bytes is 2^42 bytes, which also overflows a 32-bit size.
  huge.bmiHeader.biWidth = 1 << 20;
  huge.bmiHeader.biHeight = 1 << 20;
  huge.bmiHeader.biBitCount = 32;
  // Starts non-null so that the check below proves the failing call clears it.
  void* bits = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateDIBSection(nullptr, &huge, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 100000, 100000), nullptr);
}

TEST(DeviceContextTest, BlitsCopyStretchAndKeyOutColours) {
  MemoryCanvas src(4, 4);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT left{0, 0, 2, 4};
  FillRect(src.dc(), &left, red);
  MemoryCanvas dst(20, 20);
  // Source columns 0 and 1 are red, so they land on columns 1 and 2, and white follows from column
  // 3. Column 5 is past the block.
  ASSERT_TRUE(BitBlt(dst.dc(), 1, 1, 4, 4, src.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst.At(1, 1), kRed);
  EXPECT_EQ(dst.At(3, 1), kWhite);
  EXPECT_EQ(dst.At(5, 1), kWhite);

  // Every source pixel becomes 2 x 2, so the red half covers columns 10 to 13 and white starts at
  // 14.
  ASSERT_TRUE(StretchBlt(dst.dc(), 10, 10, 8, 8, src.dc(), 0, 0, 4, 4, SRCCOPY));
  EXPECT_EQ(dst.At(13, 17), kRed);
  EXPECT_EQ(dst.At(14, 17), kWhite);

  // White is the key: only the red half lands.
  RECT blue{0, 0, 20, 20};
  HBRUSH blueBrush = CreateSolidBrush(kBlue);
  FillRect(dst.dc(), &blue, blueBrush);
  ASSERT_TRUE(TransparentBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 4, 4, kWhite));
  EXPECT_EQ(dst.At(0, 0), kRed);
  EXPECT_EQ(dst.At(3, 3), kBlue);

  // A blit within one surface reads the pixels before it writes.
  ASSERT_TRUE(BitBlt(dst.dc(), 1, 0, 4, 4, dst.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst.At(2, 0), kRed);
  // Before the copy row 0 is red, red, blue, blue. Copying in place from left to right would carry
  // red on into column 3; reading first leaves it blue.
  EXPECT_EQ(dst.At(3, 0), kBlue);

  EXPECT_FALSE(BitBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, SRCINVERT));
  // The block starts at 2 and is 4 wide, so it would end at 6 in a source of 4.
  EXPECT_FALSE(TransparentBlt(dst.dc(), 0, 0, 4, 4, src.dc(), 2, 2, 4, 4, kWhite));
  DeleteObject(red);
  DeleteObject(blueBrush);
}

// An unscaled copy takes a short way when it can; whatever the way, BitBlt
// must change exactly the pixels, to exactly the values, that StretchBlt of
// the same size (cairo's SOURCE paint) does: clips, viewport origins,
// bottom-up DIBs and blocks reaching off either surface.
TEST(DeviceContextTest, BitBltCopiesWhatAStretchOfTheSameSizeCopies) {
  constexpr int kSize = 40;
  // A source of varied opaque and translucent (premultiplied) pixels.
  auto fillSource = [](void* bits, int width, int height) {
    auto* px = static_cast<uint32_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
      // Every third pixel is opaque; the others have alphas from 40 to 239.
      const uint32_t a = i % 3 == 0 ? 255u : uint32_t(40 + i % 200);
      const uint32_t c = (uint32_t(i) * 2654435761u) >> 8;
      // Scaling each channel by alpha keeps it no larger than alpha, as premultiplied pixels
      // require: 200 at alpha 51 becomes 40.
      px[i] = (a << 24) | ((c & 0xFF) * a / 255) << 16 | (((c >> 8) & 0xFF) * a / 255) << 8 |
              ((c >> 16) & 0xFF) * a / 255;
    }
  };
  struct Case {
    const char* name;
    int x, y, w, h, srcX, srcY;
    POINT viewport;          // of the destination
    POINT sourceViewport;    // of the source
    std::vector<RECT> clip;  // destination clip rectangles, device units; none: no clip
    bool bottomUpSource;
    bool bottomUpDestination;
  };
  const std::vector<Case> cases = {
      {"plain", 3, 4, 20, 15, 2, 1, {0, 0}, {0, 0}, {}, false, false},
      {"viewport origins", 3, 4, 20, 15, 2, 1, {5, -2}, {3, 4}, {}, false, false},
      {"a two-part clip",
       0,
       0,
       40,
       40,
       0,
       0,
       {0, 0},
       {0, 0},
       {{2, 2, 10, 30}, {20, 5, 38, 12}},
       false,
       false},
      {"clip and origin", 1, 1, 30, 30, 4, 4, {2, 3}, {0, 0}, {{5, 5, 25, 25}}, false, false},
      {"bottom-up source", 6, 2, 25, 30, 3, 5, {0, 0}, {0, 0}, {}, true, false},
      {"bottom-up destination", 6, 2, 25, 30, 3, 5, {0, 0}, {0, 0}, {{0, 10, 40, 20}}, false, true},
      {"destination off the edge", 25, -6, 30, 20, 0, 0, {0, 0}, {0, 0}, {}, false, false},
      {"source off the edge", 2, 2, 20, 20, 30, -5, {0, 0}, {0, 0}, {}, false, false},
      {"empty", 2, 2, 0, 20, 0, 0, {0, 0}, {0, 0}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dib = [](bool bottomUp, void** bits) {
      BITMAPINFO info{};
      info.bmiHeader.biWidth = kSize;
      // A negative height makes the DIB top-down, so the same fill lands vertically mirrored
      // between the two kinds.
      info.bmiHeader.biHeight = bottomUp ? kSize : -kSize;
      info.bmiHeader.biBitCount = 32;
      return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
    };
    void* sourceBits = nullptr;
    HBITMAP source = dib(c.bottomUpSource, &sourceBits);
    ASSERT_TRUE(source);
    fillSource(sourceBits, kSize, kSize);
    HDC sourceDc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldSource = SelectObject(sourceDc, source);
    SetViewportOrgEx(sourceDc, c.sourceViewport.x, c.sourceViewport.y, nullptr);
    // Two destinations alike: a grey ramp, the same state.
    std::vector<uint32_t> results[2];
    // Side 0 uses BitBlt and side 1 StretchBlt. Each gets a fresh target with the same ramp, clip
    // and origin, so a difference can only come from the call.
    for (int side = 0; side < 2; ++side) {
      void* bits = nullptr;
      HBITMAP target = dib(c.bottomUpDestination, &bits);
      ASSERT_TRUE(target);
      auto* px = static_cast<uint32_t*>(bits);
      // 251 is not a multiple of the row length, so neighbouring rows differ and a pixel written
      // one row off shows up.
      for (int i = 0; i < kSize * kSize; ++i)
        px[i] = 0xFF000000u | uint32_t(i % 251) * 0x010101u;
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, target);
      SetViewportOrgEx(dc, c.viewport.x, c.viewport.y, nullptr);
      if (!c.clip.empty()) {
        // An empty region to start from; each rectangle is then joined to it, which allows clips
        // of several parts.
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        for (const RECT& r : c.clip) {
          HRGN part = CreateRectRgnIndirect(&r);
          CombineRgn(clip, clip, part, RGN_OR);
          DeleteObject(part);
        }
        SelectClipRgn(dc, clip);
        DeleteObject(clip);
      }
      if (side == 0) {
        EXPECT_TRUE(BitBlt(dc, c.x, c.y, c.w, c.h, sourceDc, c.srcX, c.srcY, SRCCOPY));
      } else {
        EXPECT_TRUE(
            StretchBlt(dc, c.x, c.y, c.w, c.h, sourceDc, c.srcX, c.srcY, c.w, c.h, SRCCOPY));
      }
      // Read through the surface and not the raw bits, so index i is pixel (i % kSize, i / kSize)
      // for both row orders.
      cairo_surface_t* surface = platform::gdi::BitmapSurface(target);
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
          results[side].push_back(MemoryCanvas::Argb(surface, x, y));
      SelectObject(dc, old);
      DeleteDC(dc);
      DeleteObject(target);
    }
    int differences = 0;
    for (size_t i = 0; i < results[0].size(); ++i) {
      if (results[0][i] == results[1][i]) continue;
      // All differences are counted, but only the first three are printed, so a broken copy does
      // not flood the log.
      if (++differences <= 3)
        ADD_FAILURE() << "pixel (" << i % kSize << ", " << i / kSize << "): BitBlt " << std::hex
                      << results[0][i] << ", StretchBlt " << results[1][i];
    }
    EXPECT_EQ(differences, 0);
    SelectObject(sourceDc, oldSource);
    DeleteDC(sourceDc);
    DeleteObject(source);
  }
}

TEST(DeviceContextTest, AlphaBlendFollowsTheFormulaWithinOne) {
  // Source: a premultiplied DIB pixel grid of varied colours and alphas.
  void* bits = nullptr;
  HBITMAP dib = gditest::TopDownDib(16, 16, &bits);
  auto* px = static_cast<uint8_t*>(bits);
  for (int i = 0; i < 256; ++i) {
    // 37 and 256 have no common factor, so the 256 pixels take each alpha from 0 to 255 exactly
    // once.
    const int a = (i * 37) % 256;
    px[i * 4 + 3] = uint8_t(a);
    // The remainder by a + 1 is at most a, which keeps the colour valid as premultiplied.
    px[i * 4 + 2] = uint8_t((i * 11) % (a + 1));
    px[i * 4 + 1] = uint8_t((i * 5) % (a + 1));
    px[i * 4 + 0] = uint8_t((i * 3) % (a + 1));
  }
  // The bytes were written directly, so cairo has to be told before it reads the surface.
  cairo_surface_mark_dirty(platform::gdi::BitmapSurface(dib));
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, dib);
  const COLORREF background = RGB(40, 120, 200);
  for (BYTE constant : {BYTE(255), BYTE(128), BYTE(30)}) {
    for (BYTE format : {AC_SRC_ALPHA, BYTE(0)}) {
      MemoryCanvas dst(16, 16);
      HBRUSH brush = CreateSolidBrush(background);
      RECT all{0, 0, 16, 16};
      FillRect(dst.dc(), &all, brush);
      DeleteObject(brush);
      BLENDFUNCTION blend{AC_SRC_OVER, 0, constant, format};
      ASSERT_TRUE(AlphaBlend(dst.dc(), 0, 0, 16, 16, src, 0, 0, 16, 16, blend));
      for (int i = 0; i < 256; ++i) {
        const double sca = constant / 255.0;
        // With format 0 the alpha byte is ignored: the pixel counts as opaque, and its colour
        // bytes are used as they stand.
        const double srcAlpha = format ? px[i * 4 + 3] : 255;
        const uint32_t got =
            MemoryCanvas::PixelOf(platform::gdi::BitmapSurface(dst.bitmap()), i % 16, i / 16);
        const int bg[3] = {GetRValue(background), GetGValue(background), GetBValue(background)};
        // Memory holds blue first, so the order is turned round to match the red, green, blue of
        // the other arrays.
        const int sc[3] = {px[i * 4 + 2], px[i * 4 + 1], px[i * 4 + 0]};
        const int out[3] = {GetRValue(got), GetGValue(got), GetBValue(got)};
        for (int c = 0; c < 3; ++c) {
          // The source is already multiplied by its own alpha, so only the constant scales it. A
          // channel of 100 at alpha 255 and constant 128 over 40 gives 50.2 + 19.9, about 70.1.
          const double want = sc[c] * sca + bg[c] * (1 - srcAlpha * sca / 255.0);
          EXPECT_NEAR(out[c], want, 1.0)
              << "pixel " << i << " channel " << c << " sca " << int(constant);
        }
      }
    }
  }
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  MemoryCanvas dst(4, 4);
  // 14 + 4 reaches 18 in a source of 16, and the call must refuse instead of clipping.
  EXPECT_FALSE(AlphaBlend(dst.dc(), 0, 0, 4, 4, src, 14, 14, 4, 4, blend));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  SelectObject(src, old);
  DeleteDC(src);
  DeleteObject(dib);
}

// Every alpha over opaque and translucent pixels, through a viewport origin
// and a clip: the fast path must give cairo's OVER to the bit.
TEST(DeviceContextTest, BlendSurfaceGivesTheBitsOfCairosOver) {
  const int size = 40;
  cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  auto* sp = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(source));
  for (int i = 0; i < 32 * 32; ++i) {
    const uint32_t a = uint32_t(i % 256);
    sp[i] = a << 24 | uint32_t((i * 11) % (a + 1)) << 16 | uint32_t((i * 5) % (a + 1)) << 8 |
            uint32_t((i * 3) % (a + 1));
  }
  cairo_surface_mark_dirty(source);
  MemoryCanvas canvas(size, size);
  cairo_surface_t* target = platform::gdi::BitmapSurface(canvas.bitmap());
  // Flushing before touching the pixels and marking them dirty afterwards is cairo's rule for
  // direct access.
  cairo_surface_flush(target);
  auto* tp = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
  // The stride is in bytes; dividing by 4 turns it into a step in pixels.
  const int stride = cairo_image_surface_get_stride(target) / 4;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Opaque pixels lie along diagonals among translucent ones, so a row of the block meets both
      // kinds of destination.
      const uint32_t a = (x + y) % 3 == 0 ? 255 : uint32_t((x * 7 + y * 13) % 256);
      tp[y * stride + x] = a << 24 | uint32_t((x * 29) % (a + 1)) << 16 |
                           uint32_t((y * 17) % (a + 1)) << 8 | uint32_t((x * y) % (a + 1));
    }
  }
  cairo_surface_mark_dirty(target);
  cairo_surface_t* want = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(want);
  // SOURCE copies the target bit for bit, alpha included. This must happen before the blend below,
  // because the copy is the background cairo then blends over.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, target, 0, 0);
  cairo_paint(cr);
  // The DC: origin (3, 2), clip (logical) 6..30 x 0..24; the block 20 x 20
  // from (4, 4) of the source goes to logical (5, 6), device (8, 8).
  HDC dc = canvas.dc();
  SetViewportOrgEx(dc, 3, 2, nullptr);
  IntersectClipRect(dc, 6, 0, 30, 24);
  ASSERT_TRUE(platform::gdi::BlendSurfaceUnscaled(dc, source, 4, 4, 20, 20, 5, 6));
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The logical clip moved by the origin: 6 + 3 = 9 and 0 + 2 = 2, 24 on each side. Together with
  // the block at (8, 8) it leaves columns 9 to 27 and rows 8 to 25.
  cairo_rectangle(cr, 9, 2, 24, 24);
  cairo_clip(cr);
  cairo_rectangle(cr, 8, 8, 20, 20);
  cairo_clip(cr);
  // Putting the source at (4, 4) makes its pixel (4, 4) fall on device (8, 8), where the block
  // starts.
  cairo_set_source_surface(cr, source, 4, 4);
  cairo_paint(cr);
  cairo_destroy(cr);
  int wrong = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const uint32_t got = MemoryCanvas::Argb(target, x, y), expected = MemoryCanvas::Argb(want, x, y);
      // The comparison is exact, with no tolerance; only the first five wrong pixels are printed.
      if (got != expected && ++wrong <= 5)
        ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << " not " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);

  // What it does not cover draws nothing and says so.
  const uint32_t before = MemoryCanvas::Argb(target, 10, 10);
  cairo_surface_t* opaque = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  const struct {
    const char* what;
    cairo_surface_t* surface;
    // 28 + 8 = 36 passes the right edge of the 32-wide source.
    int x, y;
  } refused[] = {{"a block past the source", source, 28, 0}, {"an RGB24 source", opaque, 0, 0}};
  for (const auto& c : refused) {
    EXPECT_FALSE(platform::gdi::BlendSurfaceUnscaled(dc, c.surface, c.x, c.y, 8, 8, 7, 8)) << c.what;
    EXPECT_EQ(MemoryCanvas::Argb(target, 10, 10), before) << c.what;
  }
  cairo_surface_destroy(opaque);
  cairo_surface_destroy(want);
  cairo_surface_destroy(source);
}

TEST(DeviceContextTest, WindowDcDrawsOffsetAndClippedOnTheStore) {
  cairo_surface_t* store = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 80);
  // Each entry is x, y, width, height on the store: columns 10 to 39 with rows 20 to 39, and
  // columns 60 to 69 with rows 20 to 29.
  cairo_rectangle_int_t parts[2] = {{10, 20, 30, 20}, {60, 20, 10, 10}};
  cairo_region_t* clip = cairo_region_create_rectangles(parts, 2);
  platform::window_core::WindowDcRequest request;
  request.store = store;
  request.origin = POINT{10, 20};
  request.clip = clip;
  auto& drawing = platform::gdi::WindowDrawingForGdi();
  HDC dc = drawing.AcquireWindowDC(request);
  cairo_region_destroy(clip);  // the DC copied it
  ASSERT_NE(dc, nullptr);
  // The rectangle is far larger than the store, so the clip alone decides what is painted. The
  // brush is a system colour index plus one passed as a handle, the form window classes use.
  drawing.FillWithClassBrush(dc, RECT{0, 0, 1000, 1000},
                             reinterpret_cast<HBRUSH>(COLOR_WINDOWTEXT + 1));
  SetPixel(dc, 0, 0, kRed);
  auto at = [&](int x, int y) { return MemoryCanvas::Argb(store, x, y); };
  EXPECT_EQ(at(10, 20), 0xFFFF0000u);  // logical (0,0) at the origin
  EXPECT_EQ(at(39, 39), 0xFF000000u);
  EXPECT_EQ(at(40, 39), 0u);  // outside the first rectangle
  EXPECT_EQ(at(9, 20), 0u);
  EXPECT_EQ(at(65, 25), 0xFF000000u);
  // Row 35 would be inside the first rectangle, but the second ends at row 29.
  EXPECT_EQ(at(65, 35), 0u);
  // Clip regions the caller selects are relative to the DC's origin too.
  HRGN mine = CreateRectRgn(0, 0, 5, 5);
  // Logical 0..5 is store columns 10 to 14 and rows 20 to 24, so (14, 24) turns white and (15, 25)
  // keeps the earlier black.
  SelectClipRgn(dc, mine);
  DeleteObject(mine);
  RECT all{0, 0, 100, 100};
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &all, white);
  EXPECT_EQ(at(14, 24), 0xFFFFFFFFu);
  EXPECT_EQ(at(15, 25), 0xFF000000u);
  EXPECT_TRUE(drawing.ReleaseWindowDC(dc));
  // The first release ended the DC, so the same handle is refused the second time.
  EXPECT_FALSE(drawing.ReleaseWindowDC(dc));
  HDC memory = CreateCompatibleDC(nullptr);
  // A memory DC did not come from AcquireWindowDC and must be left to DeleteDC.
  EXPECT_FALSE(drawing.ReleaseWindowDC(memory));
  DeleteDC(memory);

  // A window without a store yet: a DC that answers but draws nothing.
  platform::window_core::WindowDcRequest hidden;
  HDC none = drawing.AcquireWindowDC(hidden);
  ASSERT_NE(none, nullptr);
  // Callers painting a window that is not there yet see success, so they need no special case.
  EXPECT_TRUE(FillRect(none, &all, white));
  EXPECT_EQ(GetDeviceCaps(none, LOGPIXELSY), 96);
  EXPECT_TRUE(drawing.ReleaseWindowDC(none));
  cairo_surface_destroy(store);
}

TEST(DeviceContextTest, PrinterDcWritesAPdfAt300Dpi) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/qvprint-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/page.pdf";
  HDC printer = platform::gdi::CreatePrinterDC(path.c_str(), 595, 842);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(GetDeviceCaps(printer, LOGPIXELSX), 300);
  // At 300 units an inch this is a box two inches wide and one high, an inch from the left and
  // top.
  EXPECT_TRUE(Rectangle(printer, 300, 300, 900, 600));
  EXPECT_TRUE(TextOut(printer, 300, 700, "Printed", -1));
  // The DC has to be gone before the file is read, since a PDF is complete only once its surface
  // is finished.
  ASSERT_TRUE(DeleteDC(printer));
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // The fifth byte stays zero and ends the string for the comparison below.
  char magic[5] = {};
  EXPECT_EQ(std::fread(magic, 1, 4, file), 4u);
  std::fclose(file);
  EXPECT_STREQ(magic, "%PDF");
  std::remove(path.c_str());
  rmdir(folder);
  // A path that cannot be written gives no DC at all, not one that fails later.
  EXPECT_EQ(platform::gdi::CreatePrinterDC("/nonexistent-folder/x.pdf", 595, 842), nullptr);
}

TEST(DeviceContextTest, FrameRgnOutlinesTheRegion) {
  MemoryCanvas canvas(20, 20);
  HRGN region = CreateRectRgn(2, 2, 12, 12);
  HBRUSH red = CreateSolidBrush(kRed);
  ASSERT_TRUE(FrameRgn(canvas.dc(), region, red, 2, 1));
  EXPECT_EQ(canvas.At(3, 2), kRed);
  EXPECT_EQ(canvas.At(3, 5), kRed);  // two wide at the sides
  EXPECT_EQ(canvas.At(4, 5), kWhite);
  // Column 6 is clear of the two-wide sides, so this pixel tests the top edge alone.
  EXPECT_EQ(canvas.At(6, 3), kWhite);  // one high at top
  EXPECT_FALSE(FrameRgn(canvas.dc(), region, red, 100000, 100000));
  DeleteObject(region);
  DeleteObject(red);
}

TEST(DeviceContextTest, SystemColoursAndFrameDrawing) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), kWhite);
  MemoryCanvas canvas(30, 30);
  RECT r{0, 0, 20, 20};
  // BF_ADJUST shrinks r by the two lines of the edge on every side, from 0..20 to 2..18. The outer
  // line is read at (0, 0) and (19, 19), the inner one at (1, 1).
  ASSERT_TRUE(DrawEdge(canvas.dc(), &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 18);
  EXPECT_EQ(canvas.At(0, 0), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(canvas.At(19, 19), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(canvas.At(1, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(canvas.At(10, 10), GetSysColor(COLOR_BTNFACE));
  RECT focus{22, 22, 28, 28};
  DrawFocusRect(canvas.dc(), &focus);
  EXPECT_EQ(canvas.At(22, 22), RGB(0, 0, 0));
  // The outline is dotted, so the neighbour of a drawn pixel keeps its colour.
  EXPECT_EQ(canvas.At(23, 22), kWhite);
  // Drawing inverts the pixels, so the same call again takes the rectangle away.
  DrawFocusRect(canvas.dc(), &focus);
  EXPECT_EQ(canvas.At(22, 22), kWhite);
  // 21 / 2 is 10.5, and halves round away from zero, to 11 here and to -11 below. A zero divisor
  // gives -1.
  EXPECT_EQ(MulDiv(7, 3, 2), 11);
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

}  // namespace
