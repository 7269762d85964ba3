// Drawing on a store of device scale 2: the program's coordinates, the
// display's resolution, and back buffers that keep it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/GdiTestSupport.h"
#include "platform/window/Painting.h"

namespace {

constexpr int kWidth = 120, kHeight = 40, kScale = 2;

HFONT Tahoma(LONG height) {
  LOGFONT lf;
  lf.lfHeight = height;
  std::strncpy(lf.lfFaceName, "Tahoma", LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

// A label on a face with a 1-pixel rule, in the program's pixels.
void PaintLabel(HDC dc) {
  RECT all{0, 0, kWidth, kHeight};
  HBRUSH face = CreateSolidBrush(RGB(78, 78, 78));
  FillRect(dc, &all, face);
  DeleteObject(face);
  RECT rule{0, kHeight - 1, kWidth, kHeight};
  FillRect(dc, &rule, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HFONT font = Tahoma(-11);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(240, 240, 240));
  RECT text{4, 4, kWidth - 4, kHeight - 4};
  DrawText(dc, "Sample Loop", -1, &text, DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteObject(font);
}

class ScaledStore {
 public:
  ScaledStore() {
    store_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth * kScale, kHeight * kScale);
    cairo_surface_set_device_scale(store_, kScale, kScale);
    cairo_rectangle_int_t all{0, 0, kWidth, kHeight};
    clip_ = cairo_region_create_rectangle(&all);
    platform::window_core::WindowDcRequest request;
    request.store = store_;
    request.clip = clip_;
    dc_ = platform::gdi::WindowDrawingForGdi().AcquireWindowDC(request);
  }
  ~ScaledStore() {
    platform::gdi::WindowDrawingForGdi().ReleaseWindowDC(dc_);
    cairo_region_destroy(clip_);
    cairo_surface_destroy(store_);
  }
  HDC dc() const { return dc_; }
  uint32_t Pixel(int x, int y) const {
    cairo_surface_flush(store_);
    const uint8_t* data = cairo_image_surface_get_data(store_);
    uint32_t p;
    std::memcpy(&p, data + ptrdiff_t(y) * cairo_image_surface_get_stride(store_) + x * 4, 4);
    return p;
  }
  bool SamePixels(const ScaledStore& other) const {
    for (int y = 0; y < kHeight * kScale; ++y)
      for (int x = 0; x < kWidth * kScale; ++x)
        if (Pixel(x, y) != other.Pixel(x, y)) return false;
    return true;
  }
  // Blocks of 2x2 display pixels that are not one colour: detail finer than
  // the program's pixel, which a picture drawn at 1x and enlarged lacks.
  int FineBlocks() const {
    int count = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint32_t p = Pixel(2 * x, 2 * y);
        if (Pixel(2 * x + 1, 2 * y) != p || Pixel(2 * x, 2 * y + 1) != p ||
            Pixel(2 * x + 1, 2 * y + 1) != p)
          ++count;
      }
    return count;
  }

 private:
  cairo_surface_t* store_;
  cairo_region_t* clip_;
  HDC dc_;
};

TEST(ScaledDrawingTest, TheProgramsPixelsCoverTwoByTwoDisplayPixels) {
  ScaledStore store;
  PaintLabel(store.dc());
  // The rule is the last program row: the last two display rows, whole.
  EXPECT_EQ(store.Pixel(0, 2 * kHeight - 1), 0xFFFFFFFFu);
  EXPECT_EQ(store.Pixel(2 * kWidth - 1, 2 * kHeight - 2), 0xFFFFFFFFu);
  EXPECT_EQ(store.Pixel(2 * kWidth - 1, 2 * kHeight - 3), 0xFF4E4E4Eu);
  EXPECT_EQ(GetPixel(store.dc(), kWidth - 1, kHeight - 1), RGB(255, 255, 255));
  EXPECT_EQ(GetDeviceCaps(store.dc(), LOGPIXELSX), 96) << "the program keeps its own pixels";
  // Text is drawn at the display's resolution.
  EXPECT_GT(store.FineBlocks(), 20);
}

// What a skinned window does on every paint: draw into a compatible bitmap,
// then copy it to the window. The copy must be what drawing there directly
// gives, display pixel for display pixel.
TEST(ScaledDrawingTest, ABackBufferOfAScaledWindowKeepsItsResolution) {
  ScaledStore direct;
  PaintLabel(direct.dc());

  ScaledStore buffered;
  HDC memory = CreateCompatibleDC(buffered.dc());
  HBITMAP bitmap = CreateCompatibleBitmap(buffered.dc(), kWidth, kHeight);
  HGDIOBJ old = SelectObject(memory, bitmap);
  PaintLabel(memory);
  BITMAP info{};
  ASSERT_EQ(GetObject(bitmap, sizeof info, &info), int(sizeof info));
  EXPECT_EQ(info.bmWidth, kWidth);
  EXPECT_EQ(info.bmHeight, kHeight);
  EXPECT_EQ(GetPixel(memory, 0, kHeight - 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(memory, 0, kHeight - 2), RGB(78, 78, 78));
  // A bitmap made from the memory DC is at the window's scale too.
  HBITMAP second = CreateCompatibleBitmap(memory, 8, 8);
  HDC secondDc = CreateCompatibleDC(memory);
  HGDIOBJ oldSecond = SelectObject(secondDc, second);
  EXPECT_TRUE(BitBlt(secondDc, 0, 0, 8, 8, memory, 0, kHeight - 8, SRCCOPY));
  EXPECT_EQ(GetPixel(secondDc, 0, 7), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(secondDc, 0, 6), RGB(78, 78, 78));
  SelectObject(secondDc, oldSecond);
  DeleteDC(secondDc);
  DeleteObject(second);

  EXPECT_TRUE(BitBlt(buffered.dc(), 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY));
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  EXPECT_TRUE(buffered.SamePixels(direct));
  EXPECT_GT(buffered.FineBlocks(), 20);
}

// Rows in and out of a scaled bitmap are the program's pixels.
TEST(ScaledDrawingTest, DibTransfersOfAScaledBitmapAreInTheProgramsPixels) {
  ScaledStore store;
  HBITMAP bitmap = CreateCompatibleBitmap(store.dc(), 4, 2);
  uint32_t rows[8] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0,
                      0xFF010203, 0xFF040506, 0xFF070809, 0xFF0A0B0C};
  BITMAPINFO info{};
  info.bmiHeader.biWidth = 4;
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biBitCount = 32;
  ASSERT_EQ(SetDIBits(nullptr, bitmap, 0, 2, rows, &info, DIB_RGB_COLORS), 2);
  uint32_t back[8] = {};
  ASSERT_EQ(GetDIBits(store.dc(), bitmap, 0, 2, back, &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(std::memcmp(rows, back, sizeof rows), 0);
  HDC memory = CreateCompatibleDC(store.dc());
  HGDIOBJ old = SelectObject(memory, bitmap);
  EXPECT_TRUE(BitBlt(store.dc(), 10, 10, 4, 2, memory, 0, 0, SRCCOPY));
  // Each program pixel fills its 2x2 display pixels.
  EXPECT_EQ(store.Pixel(26, 20), 0xFFA0B0C0u);
  EXPECT_EQ(store.Pixel(27, 21), 0xFFA0B0C0u);
  EXPECT_EQ(store.Pixel(27, 23), 0xFF0A0B0Cu);
  EXPECT_EQ(store.Pixel(20, 23), 0xFF010203u);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

}  // namespace
