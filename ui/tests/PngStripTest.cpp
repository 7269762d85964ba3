// Cutting skin strips into frames: a strip whose height does not divide
// into its frames is refused with a line naming the picture, and each frame
// holds exactly its own band of rows.
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/log/Logger.h"
#include "platform/gdi/Gdi.h"
#include "platform/imaging/Image.h"
#include "platform/resources/Resources.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Painting.h"
#include "ui/skin/PngStrip.h"
#include "ui/tests/SkinControlsSupport.h"
#include "ui/tests/WarningLog.h"

namespace {

// A strip whose every row has its own colour, so a frame's rows tell where
// they were cut from.
platform::Image NumberedRows(uint32_t width, uint32_t height) {
  platform::Image image;
  image.Create(width, height, 32);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = image.GetRow(y);
    for (uint32_t x = 0; x < width; ++x) {
      row[4 * x] = static_cast<uint8_t>(y);
      row[4 * x + 1] = static_cast<uint8_t>(y >> 8);
      row[4 * x + 2] = static_cast<uint8_t>(x);
      row[4 * x + 3] = 255;
    }
  }
  return image;
}

class PngStripTest : public testing::Test {
 protected:
  void SetUp() override { SetLogger(log); }
  void TearDown() override { SetLogger(nullptr); }

  std::shared_ptr<uitest::WarningLog> log = std::make_shared<uitest::WarningLog>();
};

TEST_F(PngStripTest, AStripMustDivideIntoItsFrames) {
  struct Case {
    uint32_t height;
    int frames;
    int frameHeight;  // 0: refused
  };
  const Case cases[] = {
      {40, 4, 10}, {40, 1, 40}, {40, 40, 1}, {40, 3, 0}, {52, 5, 0}, {2, 3, 0}, {40, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " px in " + std::to_string(c.frames) + " frames");
    const uint32_t id = uitest::AddPng(NumberedRows(6, c.height));
    log->lines.clear();
    ui::CPngStrip strip;
    const bool loaded = strip.LoadResource(id, c.frames, "test control");
    EXPECT_EQ(loaded, c.frameHeight != 0);
    EXPECT_EQ(strip.IsValid(), loaded);
    EXPECT_EQ(strip.FrameHeight(), c.frameHeight);
    EXPECT_EQ(strip.FrameCount(), loaded ? c.frames : 0);
    if (loaded) {
      EXPECT_TRUE(log->lines.empty());
      continue;
    }
    ASSERT_EQ(log->lines.size(), 1u);
    const std::string& line = log->lines[0];
    EXPECT_NE(line.find("test control"), std::string::npos) << line;
    EXPECT_NE(line.find("PNG " + std::to_string(id)), std::string::npos) << line;
  }
}

TEST_F(PngStripTest, EachFrameHoldsItsOwnBand) {
  const platform::Image picture = NumberedRows(5, 12);
  ui::CPngStrip strip;
  ASSERT_TRUE(strip.SetPicture(picture, 3, "test control"));
  ASSERT_EQ(strip.FrameCount(), 3);
  EXPECT_EQ(strip.Width(), 5);
  EXPECT_EQ(strip.FrameHeight(), 4);
  // Drawn frames are read back through a memory bitmap of one frame's size.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 5, 4);
    HGDIOBJ old = SelectObject(dc, bitmap);
    strip.Draw(dc, 0, 0, k);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        const COLORREF got = GetPixel(dc, x, y);
        EXPECT_EQ(GetBValue(got), static_cast<uint8_t>(4 * k + y)) << x << "," << y;
        EXPECT_EQ(GetRValue(got), static_cast<uint8_t>(x)) << x << "," << y;
      }
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
}

TEST_F(PngStripTest, ManyFramesAreCutWithoutCopyingThePictureForEach) {
  // 4,000 frames of an 8 MB picture: a copy of the whole picture per frame
  // moves 32 GB and takes many seconds; cutting bands moves 8 MB.
  const platform::Image picture = NumberedRows(64, 32000);
  ui::CPngStrip strip;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(strip.SetPicture(picture, 4000, "test control"));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(strip.FrameHeight(), 8);
  EXPECT_LT(took, std::chrono::seconds(2));
}

// On a display of scale 2 a strip takes the resource's copy drawn at twice
// the size and draws it pixel for pixel into its size in the program's
// pixels; without such a copy, the 1x one enlarged smoothly, said once.
class ScaledPngStripTest : public PngStripTest {
 protected:
  void SetUp() override {
    PngStripTest::SetUp();
    platform::headless::SetDeviceScale(2);
    store_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * kSide, 2 * kSide);
    cairo_surface_set_device_scale(store_, 2, 2);
    cairo_rectangle_int_t all{0, 0, kSide, kSide};
    clip_ = cairo_region_create_rectangle(&all);
    platform::window_core::WindowDcRequest request;
    request.store = store_;
    request.clip = clip_;
    dc_ = platform::gdi::WindowDrawingForGdi().AcquireWindowDC(request);
  }
  void TearDown() override {
    platform::gdi::WindowDrawingForGdi().ReleaseWindowDC(dc_);
    cairo_region_destroy(clip_);
    cairo_surface_destroy(store_);
    platform::headless::SetDeviceScale(1);
    PngStripTest::TearDown();
  }
  // A display pixel of the store, as 0xAARRGGBB.
  uint32_t Pixel(int x, int y) {
    cairo_surface_flush(store_);
    uint32_t p;
    std::memcpy(&p,
                cairo_image_surface_get_data(store_) +
                    ptrdiff_t(y) * cairo_image_surface_get_stride(store_) + 4 * x,
                4);
    return p;
  }
  static constexpr int kSide = 16;
  HDC dc_ = nullptr;

 private:
  cairo_surface_t* store_ = nullptr;
  cairo_region_t* clip_ = nullptr;
};

TEST_F(ScaledPngStripTest, TheTwiceCopyIsDrawnPixelForPixelIntoTheProgramsSize) {
  const uint32_t id = uitest::AddPng(NumberedRows(3, 8));
  const platform::Image twice = NumberedRows(6, 16);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(twice.Encode(platform::kImagePng, &bytes));
  ASSERT_TRUE(platform::AddResource("PNG@2x", id, bytes));
  ui::CPngStrip strip;
  ASSERT_TRUE(strip.LoadResource(id, 2, "test control"));
  EXPECT_EQ(strip.Width(), 3);
  EXPECT_EQ(strip.FrameHeight(), 4);
  strip.Draw(dc_, 1, 1, 1);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 6; ++x) {
      const uint32_t p = Pixel(2 + x, 2 + y);
      EXPECT_EQ(p & 0xFF, uint32_t(8 + y)) << x << "," << y << ": row of the second frame";
      EXPECT_EQ((p >> 16) & 0xFF, uint32_t(x)) << x << "," << y;
    }
  }
  EXPECT_EQ(Pixel(2 + 6, 2) >> 24, 0u) << "nothing beyond the frame's size";
  EXPECT_TRUE(log->lines.empty());
}

TEST_F(ScaledPngStripTest, WithoutATwiceCopyTheOneTimesCopyIsEnlargedSmoothlyAndSaidOnce) {
  // Two columns, black and white.
  platform::Image picture;
  picture.Create(2, 2, 32);
  for (uint32_t y = 0; y < 2; ++y) {
    uint8_t* row = picture.GetRow(y);
    for (int c = 0; c < 4; ++c) {
      row[c] = 0;
      row[4 + c] = 255;
    }
    row[3] = 255;
  }
  const uint32_t id = uitest::AddPng(picture);
  ui::CPngStrip strip, again;
  ASSERT_TRUE(strip.LoadResource(id, 1, "test control"));
  ASSERT_TRUE(again.LoadResource(id, 1, "test control"));
  EXPECT_EQ(strip.Width(), 2);
  EXPECT_EQ(strip.FrameHeight(), 2);
  int said = 0;
  for (const auto& line : log->lines)
    if (line.find("PNG " + std::to_string(id) + " has no 2x copy") != std::string::npos) ++said;
  EXPECT_EQ(said, 1) << testing::PrintToString(log->lines);
  strip.Draw(dc_, 0, 0, 0);
  EXPECT_EQ(Pixel(0, 0) & 0xFF, 0u);
  EXPECT_EQ(Pixel(3, 0) & 0xFF, 255u);
  // Between the columns the enlargement blends; a blocky one would jump.
  const uint32_t between = Pixel(1, 0) & 0xFF, next = Pixel(2, 0) & 0xFF;
  EXPECT_TRUE((between > 0 && between < 255) || (next > 0 && next < 255)) << between << " " << next;
}

}  // namespace
