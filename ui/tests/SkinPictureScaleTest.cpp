// Skin pictures and photos on a display of scale 2: a picture comes from
// its 2x copy and is drawn into its size in the program's pixels, so each
// display pixel is the 2x art's own; at scale 1 nothing changes.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/Logger.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/imaging/Image.h"
#include "platform/resources/Resources.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Painting.h"
#include "ui/controls/PictureCtrl.h"
#include "ui/skin/PngStrip.h"
#include "ui/skin/SkinImageSet.h"
#include "ui/skin/SkinPicture.h"
#include "ui/tests/SkinControlsSupport.h"
#include "ui/tests/WarningLog.h"

namespace skinpicturescale {

// The size in the program's pixels; the 2x copy is 24 x 16.
constexpr int kWidth = 12, kHeight = 8;

// Every pixel its own; blue tells the copies apart, and the 2x copy's odd
// columns step, so no enlargement of the 1x copy passes for it.
platform::Image Art(int scale) {
  platform::Image art;
  art.Create(uint32_t(kWidth * scale), uint32_t(kHeight * scale), 32);
  for (uint32_t y = 0; y < art.GetHeight(); ++y) {
    uint8_t* row = art.GetRow(y);
    for (uint32_t x = 0; x < art.GetWidth(); ++x) {
      // Bytes go blue, green, red, alpha. Red over columns 0 to 5 is 0, 10, 20, 30, 40, 50 at
      // scale 1 and 0, 10, 10, 20, 20, 30 at scale 2. The largest values, 110 and 120, fit a byte.
      row[4 * x] = scale == 2 ? 0xB0 : 0x30;
      row[4 * x + 1] = uint8_t(y * 10 / scale);
      row[4 * x + 2] = uint8_t(x * 10 / scale + (scale == 2 ? 5 * (x % 2) : 0));
      // Fully opaque, so the premultiplied colours of the cairo surface equal the art's and can be
      // compared exactly.
      row[4 * x + 3] = 255;
    }
  }
  return art;
}

// Packs a pixel in the same order as Pixel() returns it, so the two can be compared directly. The
// image must have 32 bits per pixel.
uint32_t ArgbOf(const platform::Image& art, int x, int y) {
  const uint8_t* p = art.GetRow(uint32_t(y)) + 4 * x;
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

std::vector<uint8_t> PngOf(const platform::Image& image) {
  std::vector<uint8_t> bytes;
  image.Encode(platform::kImagePng, &bytes);
  return bytes;
}

// A picture with both copies under a fresh id.
uint32_t AddBothCopies() {
  const uint32_t id = uitest::AddPng(Art(1));
  // The 2x copy shares the id of the 1x picture and differs only in its resource type.
  platform::AddResource("PNG@2x", id, PngOf(Art(2)));
  return id;
}

class SkinPictureScaleTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Set before any picture is loaded, so that Said() can count the warnings of the loading.
    SetLogger(log);
    platform::headless::SetDeviceScale(GetParam());
    const int scale = GetParam();
    // The store is measured in display pixels: 64 x 64 at scale 1, 128 x 128 at scale 2.
    store_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide * scale, kSide * scale);
    // From here on drawing coordinates are the program's pixels: at scale 2 a picture drawn at (5,
    // 3) starts at display pixel (10, 6).
    cairo_surface_set_device_scale(store_, scale, scale);
    // The clip is in the program's pixels too, so it is not multiplied by the scale.
    cairo_rectangle_int_t all{0, 0, kSide, kSide};
    clip_ = cairo_region_create_rectangle(&all);
    platform::window_core::WindowDcRequest request;
    request.store = store_;
    request.clip = clip_;
    dc_ = platform::gdi::WindowDrawingForGdi().AcquireWindowDC(request);
  }
  void TearDown() override {
    // The DC draws into the store through the clip, so it is released before either of them goes.
    platform::gdi::WindowDrawingForGdi().ReleaseWindowDC(dc_);
    cairo_region_destroy(clip_);
    cairo_surface_destroy(store_);
    // The device scale is not part of the fixture, so it is put back to 1 for whatever test runs
    // next.
    platform::headless::SetDeviceScale(1);
    SetLogger(nullptr);
  }
  // A display pixel of the store, as 0xAARRGGBB.
  uint32_t Pixel(int x, int y) {
    // Cairo requires a flush before the surface's memory is read directly.
    cairo_surface_flush(store_);
    uint32_t p;
    // Takes display pixels, not the program's. Rows are found by the stride, which may be wider
    // than the pixels need.
    std::memcpy(&p,
                cairo_image_surface_get_data(store_) +
                    ptrdiff_t(y) * cairo_image_surface_get_stride(store_) + 4 * x,
                4);
    return p;
  }
  void Clear() {
    cairo_t* cr = cairo_create(store_);
    // Makes every pixel fully transparent, so alpha 0 afterwards means that nothing was drawn
    // there.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // Counts log lines, not occurrences: a line that has the text twice counts once.
  int Said(const std::string& text) const {
    int count = 0;
    for (const auto& line : log->lines)
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }

  static constexpr int kSide = 64;
  std::shared_ptr<uitest::WarningLog> log = std::make_shared<uitest::WarningLog>();
  HDC dc_ = nullptr;

 private:
  cairo_surface_t* store_ = nullptr;
  cairo_region_t* clip_ = nullptr;
};

// Each way a skin picture resource reaches a DC: loads `id` and draws it at
// (x, y); false when it could not, or the loader's size is not the
// program's pixels.
struct Loader {
  const char* name;
  std::function<bool(HDC dc, uint32_t id, int x, int y)> draw;
};

// Each entry also checks the size its loader reports against 12 x 8, which must hold at scale 2 as
// well although the pixels then come from the 24 x 16 copy.
const Loader kLoaders[] = {
    {"LoadSkinPng and DrawImage",
     [](HDC dc, uint32_t id, int x, int y) {
       ui::SkinPicture picture = ui::LoadSkinPng(id);
       return ui::IsValidPicture(picture) && picture->GetWidth() == kWidth &&
              picture->GetHeight() == kHeight && platform::DrawImage(dc, *picture, x, y);
     }},
    {"LoadSkinPng and StretchImage into its size",
     [](HDC dc, uint32_t id, int x, int y) {
       // The target is exactly the picture's size in the program's pixels, so stretching must give
       // the same pixels as plain drawing.
       ui::SkinPicture picture = ui::LoadSkinPng(id);
       return ui::IsValidPicture(picture) &&
              platform::StretchImage(dc, *picture, RECT{x, y, x + kWidth, y + kHeight});
     }},
    {"a skin image set",
     [](HDC dc, uint32_t id, int x, int y) {
       ui::CSkinImageSet set;
       // A count of 1 means the picture loaded; otherwise the empty SIZE makes the check below
       // fail.
       const SIZE size = set.AddPng(id) == 1 ? set.GetImageSize(0) : SIZE{};
       return size.cx == kWidth && size.cy == kHeight && set.Draw(dc, 0, x, y) == 1;
     }},
    {"a strip set from a loaded picture",
     [](HDC dc, uint32_t id, int x, int y) {
       ui::SkinPicture picture = ui::LoadSkinPng(id);
       ui::CPngStrip strip;
       // One frame, so the frame height is the full height of the picture.
       if (!picture || !strip.SetPicture(*picture, 1, "test control")) return false;
       strip.Draw(dc, x, y, 0);
       return strip.Width() == kWidth && strip.FrameHeight() == kHeight;
     }},
    {"a picture control's third picture",
     [](HDC dc, uint32_t id, int x, int y) {
       // The control has no window here; only its loading is used, and its third picture is drawn
       // directly.
       ui::CPictureCtrl control;
       return control.LoadPngResource(id) && control.ThirdImage().GetWidth() == kWidth &&
              platform::DrawImage(dc, control.ThirdImage(), x, y);
     }},
};

TEST_P(SkinPictureScaleTest, EveryLoaderDrawsTheCopyOfTheScaleIntoItsSize) {
  const int scale = GetParam();
  const platform::Image art = Art(scale);
  const uint32_t id = AddBothCopies();
  for (const Loader& loader : kLoaders) {
    SCOPED_TRACE(loader.name);
    // Otherwise the picture of the loader before could pass for one that drew nothing.
    Clear();
    ASSERT_TRUE(loader.draw(dc_, id, 5, 3));
    int wrong = 0;
    // Walks display pixels: 96 at scale 1, 384 at scale 2, each against the pixel of the art made
    // for that scale.
    for (int y = 0; y < kHeight * scale; ++y)
      for (int x = 0; x < kWidth * scale; ++x)
        if (Pixel(5 * scale + x, 3 * scale + y) != ArgbOf(art, x, y)) ++wrong;
    EXPECT_EQ(wrong, 0) << "display pixels that are not the art's of scale " << scale;
    // The first display pixel to the right of the picture, (34, 6) at scale 2; alpha 0 shows it
    // untouched.
    EXPECT_EQ(Pixel((5 + kWidth) * scale, 3 * scale) >> 24, 0u) << "drawn past its size";
    EXPECT_EQ(Pixel(5 * scale, (3 + kHeight) * scale) >> 24, 0u) << "drawn past its size";
  }
  EXPECT_EQ(Said("no 2x copy"), 0);
}

TEST_P(SkinPictureScaleTest, WithoutA2xCopyThePictureIsEnlargedSmoothlyAndSaidOnce) {
  const int scale = GetParam();
  // Black and white halves: an enlargement blends where they meet.
  platform::Image halves;
  halves.Create(kWidth, kHeight, 32);
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = halves.GetRow(y);
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Sets only the three colour bytes: columns 0 to 5 are black, 6 to 11 white. Alpha follows
      // separately.
      std::memset(row + 4 * x, x < kWidth / 2 ? 0 : 255, 3);
      row[4 * x + 3] = 255;
    }
  }
  const uint32_t id = uitest::AddPng(halves);
  // Loaded twice on purpose: the warning must come once for the id, not once for each load.
  ui::SkinPicture picture = ui::LoadSkinPng(id), again = ui::LoadSkinPng(id);
  ASSERT_TRUE(ui::IsValidPicture(picture));
  ASSERT_TRUE(ui::IsValidPicture(again));
  EXPECT_EQ(Said("PNG " + std::to_string(id) + " has no 2x copy"), scale == 2 ? 1 : 0);
  EXPECT_EQ(picture->GetWidth(), uint32_t(kWidth));
  EXPECT_EQ(picture->GetHeight(), uint32_t(kHeight));
  ASSERT_TRUE(platform::DrawImage(dc_, *picture, 0, 0));
  EXPECT_EQ(Pixel(kWidth * scale, 0) >> 24, 0u) << "still its own size";
  // The two display pixels where the halves meet, 11 and 12 at scale 2. The picture is grey
  // throughout, so the blue byte stands for all three.
  const uint32_t left = Pixel(kWidth / 2 * scale - 1, 0) & 0xFF,
                 right = Pixel(kWidth / 2 * scale, 0) & 0xFF;
  if (scale == 1) {
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(right, 255u);
  } else {
    // Repeating pixels would give exactly 0 and 255 here; one value in between is enough to show
    // blending.
    EXPECT_TRUE((left > 0 && left < 255) || (right > 0 && right < 255)) << left << " " << right;
  }
}

// A photo of single-pixel checks shrunk to half into the control: on a
// display of scale 2 that is its own pixels, so the checks stay; at 1 they
// average out to grey.
TEST_P(SkinPictureScaleTest, APictureControlsPhotoIsShownAtTheDisplaysResolution) {
  const int scale = GetParam();
  platform::Image checks;
  checks.Create(48, 48, 24);
  for (uint32_t y = 0; y < 48; ++y) {
    uint8_t* row = checks.GetRow(y);
    for (uint32_t x = 0; x < 48; ++x)
      std::memset(row + 3 * x, (x + y) % 2 ? 255 : 0, 3);
  }
  // The scale is in the name so that the two runs of this test do not share a file.
  const std::filesystem::path path =
      std::filesystem::path(testing::TempDir()) / ("checks-" + std::to_string(scale) + ".png");
  ASSERT_TRUE(checks.Save(path.string(), platform::kImagePng));
  ui::CPictureCtrl control;
  control.LoadImageFile(path.c_str(), -1, false, false);
  ASSERT_TRUE(control.HasImage());
  const RECT area{0, 0, 28, 28};  // 24 x 24 inside its margins
  control.Draw(dc_, false, &area);
  const RECT dest = control.Destination();
  ASSERT_EQ(dest.right - dest.left, 24) << "the program's pixels";
  ASSERT_EQ(dest.bottom - dest.top, 24);
  int all = 0, checked = 0, grey = 0;
  for (int y = 0; y < 24 * scale; ++y)
    for (int x = 0; x < 24 * scale; ++x, ++all) {
      // Destination() is in the program's pixels and is scaled here to find the photo's first
      // display pixel.
      const uint32_t v = Pixel(dest.left * scale + x, dest.top * scale + y) & 0xFF;
      // At scale 2 the 24 x 24 area has 48 x 48 display pixels, one for each pixel of the photo,
      // so the parity of x + y must match everywhere.
      if (v == ((x + y) % 2 ? 255u : 0u)) ++checked;
      // Halving averages two black and two white pixels to about 127; the wide band leaves room
      // for other filters and rounding.
      if (v > 64 && v < 192) ++grey;
    }
  std::filesystem::remove(path);
  if (scale == 2) {
    EXPECT_EQ(checked, all) << "every display pixel is the photo's own";
  } else {
    EXPECT_GT(grey, all / 2);
  }
}

// Runs each test at both scales, under names ending in Scale1 and Scale2.
INSTANTIATE_TEST_SUITE_P(Scales,
                         SkinPictureScaleTest,
                         testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Scale" + std::to_string(info.param);
                         });

}  // namespace skinpicturescale
