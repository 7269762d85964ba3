// Icons and cursors on a display of scale 2: loaded from their 2x copies,
// drawn into their size in the program's pixels, so every display pixel is
// the 2x art's own; at scale 1 nothing changes.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/controls/ImageList.h"
#include "platform/gdi/Gdi.h"
#include "platform/imaging/Image.h"
#include "platform/resources/Resources.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowDrawing.h"

namespace scaledicon {

// Positions and sizes given to GDI count in these pixels; Store::Pixel counts display pixels, so
// the tests multiply by the scale before reading.
constexpr int kSide = 16;  // the icon's size in the program's pixels
constexpr uint32_t kTwoCopies = 64901, kOneCopy = 64902, kCursor = 64903, kBitmap = 64904;

// Every pixel its own: red and green count the columns and rows, blue tells
// the copies apart, so a 1x copy enlarged can never pass for the 2x art.
platform::Image Art(int scale) {
  platform::Image art;
  art.Create(uint32_t(kSide * scale), uint32_t(kSide * scale), 32);
  for (uint32_t y = 0; y < art.GetHeight(); ++y) {
    uint8_t* row = art.GetRow(y);
    for (uint32_t x = 0; x < art.GetWidth(); ++x) {
      // Bytes are blue, green, red, alpha. At scale 2 the blue is 0xB0 instead of 0x30, so one
      // channel is enough to tell which copy was drawn.
      row[4 * x] = scale == 2 ? 0xB0 : 0x30;
      row[4 * x + 1] = uint8_t(y * 8 / scale);
      // At scale 2 the two columns inside one program pixel differ by 8: column 0 gives 0 and
      // column 1 gives 4 + 4. The highest value, in column 31, is 124 + 4 = 128, so nothing wraps.
      row[4 * x + 2] = uint8_t(x * 8 / scale + (scale == 2 ? 4 * (x % 2) : 0));
      // Full alpha makes premultiplied and plain colours equal, so the art can be compared exactly
      // with cairo's premultiplied store.
      row[4 * x + 3] = 255;
    }
  }
  return art;
}

// Packs the bytes the way cairo's ARGB32 reads as a number, to match Store::Pixel. Pixel (2, 1) of
// Art(1) has blue 0x30, green 8 and red 16, which gives 0xFF100830.
uint32_t ArgbOf(const platform::Image& art, int x, int y) {
  const uint8_t* p = art.GetRow(uint32_t(y)) + 4 * x;
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// SetUp calls this before each test, while resources outlive a test, so the art for a given type
// and id must stay the same from run to run. A failed assertion leaves this helper but not SetUp.
void Add(const char* type, uint32_t id, const platform::Image& art) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(art.Encode(platform::kImagePng, &bytes));
  platform::AddResource(type, id, std::move(bytes));  // false when an earlier test added it
}

// Black and white halves: an enlargement blends where they meet.
platform::Image Halves() {
  platform::Image art;
  art.Create(kSide, kSide, 32);
  for (uint32_t y = 0; y < kSide; ++y) {
    uint8_t* row = art.GetRow(y);
    for (uint32_t x = 0; x < kSide; ++x) {
      // Sets blue, green and red alike, so the tests can read the low byte as the grey level.
      // Columns 0 to 7 are black and 8 to 15 white.
      std::memset(row + 4 * x, x < kSide / 2 ? 0 : 255, 3);
      row[4 * x + 3] = 255;
    }
  }
  return art;
}

std::mutex logMu;
std::vector<std::string> logLines;
// The log sink while a test runs. It copies the text under the lock that Said and SetUp also take,
// so a line may come from another thread.
void Record(const char*, const char* text) {
  std::lock_guard<std::mutex> lock(logMu);
  logLines.emplace_back(text);
}

// A window's store at a scale, as the backends give it to the DC.
class Store {
 public:
  // The device scale lets the DC work in program pixels while the surface has scale times as many
  // each way; the clip is therefore given unscaled. A new cairo image surface is fully
  // transparent, and the tests rely on that: alpha 0 means nothing was drawn there.
  explicit Store(int scale) : scale_(scale) {
    store_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth * scale, kWidth * scale);
    cairo_surface_set_device_scale(store_, scale, scale);
    cairo_rectangle_int_t all{0, 0, kWidth, kWidth};
    clip_ = cairo_region_create_rectangle(&all);
    platform::window_core::WindowDcRequest request;
    request.store = store_;
    request.clip = clip_;
    dc_ = platform::gdi::WindowDrawingForGdi().AcquireWindowDC(request);
  }
  // The DC was acquired with pointers to the clip and the surface, so it is released before either
  // is destroyed.
  ~Store() {
    platform::gdi::WindowDrawingForGdi().ReleaseWindowDC(dc_);
    cairo_region_destroy(clip_);
    cairo_surface_destroy(store_);
  }
  HDC dc() const { return dc_; }
  int scale() const { return scale_; }
  // Takes display pixels, not program pixels. The flush makes cairo finish pending drawing before
  // its memory is read directly.
  uint32_t Pixel(int x, int y) const {
    cairo_surface_flush(store_);
    uint32_t p;
    std::memcpy(&p,
                cairo_image_surface_get_data(store_) +
                    ptrdiff_t(y) * cairo_image_surface_get_stride(store_) + 4 * x,
                4);
    return p;
  }
  static constexpr int kWidth = 40;

 private:
  int scale_;
  cairo_surface_t* store_;
  cairo_region_t* clip_;
  HDC dc_;
};

class ScaledIconTest : public testing::TestWithParam<int> {
 protected:
  // The parameter is the display scale. It is set before a test loads anything, because loading
  // picks the copy. The log is emptied and the sink installed last, so Said counts just the lines
  // of the current test.
  void SetUp() override {
    Add("ICON@16", kTwoCopies, Art(1));
    Add("ICON@16@2x", kTwoCopies, Art(2));
    Add("ICON@16", kOneCopy, Halves());
    Add("CURSOR", kCursor, Art(1));
    Add("CURSOR@2x", kCursor, Art(2));
    Add("PNG", kBitmap, Art(1));
    Add("PNG@2x", kBitmap, Art(2));
    platform::headless::SetDeviceScale(GetParam());
    {
      std::lock_guard<std::mutex> lock(logMu);
      logLines.clear();
    }
    platform::SetLogSink(Record);
  }
  // The sink and the scale are global, so both go back to their defaults for the tests that
  // follow.
  void TearDown() override {
    platform::SetLogSink(nullptr);
    platform::headless::SetDeviceScale(1);
  }
  // Size 0 without LR_DEFAULTSIZE asks for the resource's own size. The icon is not shared, so the
  // caller destroys it.
  static HICON Load(uint32_t id, UINT type = IMAGE_ICON, int size = 0) {
    return static_cast<HICON>(LoadImage(nullptr, MAKEINTRESOURCE(id), type, size, size, 0));
  }
  // Counts lines that contain the text, not occurrences within a line.
  static int Said(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMu);
    int count = 0;
    for (const auto& line : logLines)
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }
};

// Each way an icon reaches a DC, drawing it with its top-left corner at
// (x, y) and its own size.
struct Way {
  const char* name;
  // Gives false when a step fails. The icon stays the caller's, so an entry destroys just the
  // copies it makes.
  std::function<bool(HDC dc, int x, int y, HICON icon)> draw;
};

bool ThroughImageList(HDC dc, int x, int y, HICON icon, bool fromBitmap) {
  HIMAGELIST list = ImageList_Create(kSide, kSide, ILC_COLOR32, 1, 1);
  int index;
  if (fromBitmap) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    // GetIconInfo hands out a colour bitmap that the caller owns. It can be deleted right after
    // the add because the list keeps its own picture.
    index = ImageList_Add(list, info.hbmColor, nullptr);
    DeleteObject(info.hbmColor);
  } else {
    index = ImageList_AddIcon(list, icon);
  }
  int cx = 0, cy = 0;
  // The first image of a new list must get index 0; a failed add gives -1 and stops the chain
  // before drawing.
  const bool drawn = index == 0 && ImageList_GetIconSize(list, &cx, &cy) && cx == kSide &&
                     ImageList_Draw(list, index, dc, x, y, ILD_TRANSPARENT);
  ImageList_Destroy(list);
  return drawn;
}

const Way kWays[] = {
    {"DrawIcon", [](HDC dc, int x, int y, HICON icon) { return DrawIcon(dc, x, y, icon) != 0; }},
    {"DrawIconEx at its own size",
     [](HDC dc, int x, int y, HICON icon) {
       return DrawIconEx(dc, x, y, icon, kSide, kSide, 0, nullptr, DI_NORMAL) != 0;
     }},
    {"DrawState of the icon",
     [](HDC dc, int x, int y, HICON icon) {
       return DrawState(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, y, 0, 0,
                        DST_ICON) != 0;
     }},
    {"DrawState of its colour bitmap",
     [](HDC dc, int x, int y, HICON icon) {
       ICONINFO info{};
       if (!GetIconInfo(icon, &info)) return false;
       BITMAP size{};
       GetObject(info.hbmColor, sizeof size, &size);
       // The bitmap must report 16 x 16 even at scale 2, where its picture holds 32 x 32 display
       // pixels.
       const bool drawn = size.bmWidth == kSide && size.bmHeight == kSide &&
                          DrawState(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(info.hbmColor),
                                    0, x, y, 0, 0, DST_BITMAP);
       DeleteObject(info.hbmColor);
       return drawn;
     }},
    {"a copy",
     [](HDC dc, int x, int y, HICON icon) {
       HICON copy = CopyIcon(icon);
       const bool drawn = DrawIcon(dc, x, y, copy);
       DestroyIcon(copy);
       return drawn;
     }},
    {"an image list of icons",
     [](HDC dc, int x, int y, HICON icon) { return ThroughImageList(dc, x, y, icon, false); }},
    {"an image list of its colour bitmap",
     [](HDC dc, int x, int y, HICON icon) { return ThroughImageList(dc, x, y, icon, true); }},
    {"an image list's icon",
     [](HDC dc, int x, int y, HICON icon) {
       HIMAGELIST list = ImageList_Create(kSide, kSide, ILC_COLOR32, 1, 1);
       ImageList_AddIcon(list, icon);
       HICON back = ImageList_GetIcon(list, 0, ILD_NORMAL);
       // The list goes before the icon is drawn, which shows that the icon does not depend on the
       // list's pixels.
       ImageList_Destroy(list);
       const bool drawn = DrawIcon(dc, x, y, back);
       DestroyIcon(back);
       return drawn;
     }},
};

TEST_P(ScaledIconTest, EveryWayDrawsTheCopyOfTheScaleIntoTheIconsOwnSize) {
  const int scale = GetParam();
  const platform::Image art = Art(scale);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    HICON icon = Load(kTwoCopies);
    ASSERT_NE(icon, nullptr);
    Store store(scale);
    ASSERT_TRUE(way.draw(store.dc(), 3, 2, icon));
    int wrong = 0;
    // At scale 2 the icon drawn at (3, 2) starts at display pixel (6, 4) and covers 32 x 32.
    // Mismatches are counted, so a bad picture gives one message instead of up to 1024.
    for (int y = 0; y < kSide * scale; ++y)
      for (int x = 0; x < kSide * scale; ++x)
        if (store.Pixel(3 * scale + x, 2 * scale + y) != ArgbOf(art, x, y)) ++wrong;
    EXPECT_EQ(wrong, 0) << "display pixels that are not the art's of scale " << scale;
    // The first column past the icon, (3 + 16) * 2 = 38 at scale 2, must still be transparent; the
    // next check does the same for the row below.
    EXPECT_EQ(store.Pixel((3 + kSide) * scale, 2 * scale) >> 24, 0u) << "drawn past its size";
    EXPECT_EQ(store.Pixel(3 * scale, (2 + kSide) * scale) >> 24, 0u) << "drawn past its size";
    DestroyIcon(icon);
  }
  EXPECT_EQ(Said("no 2x copy"), 0);
}

TEST_P(ScaledIconTest, AnIconAskedForAtASizeIsThatManyProgramPixels) {
  const int scale = GetParam();
  // 24 matches neither the 16-pixel copy nor the 32-pixel one, so the picture has to be resized.
  // At scale 2 it covers display pixels 0 to 47, and 48 stays empty.
  HICON icon = Load(kTwoCopies, IMAGE_ICON, 24);
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP size{};
  GetObject(info.hbmColor, sizeof size, &size);
  EXPECT_EQ(size.bmWidth, 24);
  EXPECT_EQ(size.bmHeight, 24);
  DeleteObject(info.hbmColor);
  Store store(scale);
  ASSERT_TRUE(DrawIcon(store.dc(), 0, 0, icon));
  EXPECT_NE(store.Pixel(24 * scale - 1, 24 * scale - 1) >> 24, 0u);
  EXPECT_EQ(store.Pixel(24 * scale, 0) >> 24, 0u);
  DestroyIcon(icon);
}

TEST_P(ScaledIconTest, WithoutA2xCopyTheIconIsEnlargedSmoothlyAndSaidOnce) {
  const int scale = GetParam();
  // Loading twice shows that the missing copy is reported once for the resource, not once per
  // load; at scale 1 it is not reported at all.
  HICON icon = Load(kOneCopy), again = Load(kOneCopy);
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Said("ICON " + std::to_string(kOneCopy) + " has no 2x copy"), scale == 2 ? 1 : 0);
  Store store(scale);
  ASSERT_TRUE(DrawIcon(store.dc(), 0, 0, icon));
  EXPECT_EQ(store.Pixel(0, 0) & 0xFF, 0u);
  EXPECT_EQ(store.Pixel(kSide * scale - 1, 0) & 0xFF, 255u);
  EXPECT_EQ(store.Pixel(kSide * scale, 0) >> 24, 0u) << "still its own size";
  // Where the halves meet: a sharp edge at scale 1, blended when enlarged.
  const uint32_t left = store.Pixel(kSide / 2 * scale - 1, 0) & 0xFF,
                 right = store.Pixel(kSide / 2 * scale, 0) & 0xFF;
  if (scale == 1) {
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(right, 255u);
  } else {
    // At scale 2 the halves meet between display columns 15 and 16. Repeating pixels would leave
    // exactly 0 and 255 there, so a value in between on either side proves smoothing.
    EXPECT_TRUE((left > 0 && left < 255) || (right > 0 && right < 255)) << left << " " << right;
  }
  DestroyIcon(icon);
  DestroyIcon(again);
}

TEST_P(ScaledIconTest, ACursorsPixelsAreAtTheScaleItsSizeInTheProgramsPixels) {
  const int scale = GetParam();
  // A null instance would mean a predefined system cursor, so a non-null one is passed to reach
  // the resource.
  HCURSOR cursor = LoadCursor(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCE(kCursor));
  ASSERT_NE(cursor, nullptr);
  cairo_surface_t* pixels = platform::gdi::IconSurface(cursor);
  ASSERT_NE(pixels, nullptr);
  // The surface holds real display pixels, 32 wide at scale 2, while GetObject below still reports
  // 16 for the same cursor.
  EXPECT_EQ(cairo_image_surface_get_width(pixels), kSide * scale);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_FALSE(info.fIcon);
  BITMAP size{};
  GetObject(info.hbmColor, sizeof size, &size);
  EXPECT_EQ(size.bmWidth, kSide);
  DeleteObject(info.hbmColor);
  DestroyCursor(cursor);
}

TEST_P(ScaledIconTest, ABitmapResourceComesAtTheScaleUnlessItIsADibSection) {
  const int scale = GetParam();
  const platform::Image art = Art(scale);
  // Pixels of the art against the store's, over a block of program pixels
  // from `from` (in the art) drawn at `at`.
  auto wrong = [&](const Store& store, POINT at, POINT from, int width) {
    // Width is in program pixels, so an image narrower than the art can be checked too; the height
    // is the art's full 16.
    int count = 0;
    for (int y = 0; y < kSide * scale; ++y)
      for (int x = 0; x < width * scale; ++x)
        if (store.Pixel(at.x * scale + x, at.y * scale + y) !=
            ArgbOf(art, from.x * scale + x, from.y * scale + y))
          ++count;
    return count;
  };
  Store store(scale);
  auto bitmap =
      static_cast<HBITMAP>(LoadImage(nullptr, MAKEINTRESOURCE(kBitmap), IMAGE_BITMAP, 0, 0, 0));
  ASSERT_NE(bitmap, nullptr);
  BITMAP size{};
  ASSERT_TRUE(GetObject(bitmap, sizeof size, &size));
  EXPECT_EQ(size.bmWidth, kSide);
  EXPECT_EQ(size.bmHeight, kSide);
  ASSERT_TRUE(DrawState(store.dc(), nullptr, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, 3, 2, 0,
                        0, DST_BITMAP));
  EXPECT_EQ(wrong(store, POINT{3, 2}, POINT{0, 0}, kSide), 0);
  DeleteObject(bitmap);

  // An image list cut from it: its second image is the art's right half.
  HIMAGELIST list = ImageList_LoadImage(nullptr, MAKEINTRESOURCE(kBitmap), kSide / 2, 1, CLR_NONE,
                                        IMAGE_BITMAP, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  // The 16-pixel strip cut at 8 gives two images, and index 1 starts at art column 8. Drawn at 22
  // it stays clear of the bitmap above, which ends at 19, and itself ends at 30.
  ASSERT_TRUE(ImageList_Draw(list, 1, store.dc(), 22, 2, ILD_TRANSPARENT));
  EXPECT_EQ(wrong(store, POINT{22, 2}, POINT{kSide / 2, 0}, kSide / 2), 0);
  EXPECT_EQ(store.Pixel(30 * scale, 2 * scale) >> 24, 0u) << "drawn past its size";
  ImageList_Destroy(list);

  // A DIB section holds the program's pixels: the 1x art whatever the scale.
  auto dib = static_cast<HBITMAP>(
      LoadImage(nullptr, MAKEINTRESOURCE(kBitmap), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(dib, nullptr);
  // A fresh store is needed because this drawing starts at (0, 0) and would overlap the earlier
  // one, whose pixels would spoil the transparency check.
  Store plain(scale);
  ASSERT_TRUE(DrawState(plain.dc(), nullptr, nullptr, reinterpret_cast<LPARAM>(dib), 0, 0, 0, 0, 0,
                        DST_BITMAP));
  // Blue is the same all over a copy, so enlarging the 1x art keeps 0x30, while the 2x copy would
  // show 0xB0.
  EXPECT_EQ(plain.Pixel(kSide * scale - 1, 0) & 0xFF, 0x30u) << "the 1x copy's blue";
  EXPECT_EQ(plain.Pixel(kSide * scale, 0) >> 24, 0u);
  DeleteObject(dib);
  // Using the 1x copy for a DIB section is intended and must not be reported as a missing 2x copy.
  EXPECT_EQ(Said("no 2x copy"), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales,
                         ScaledIconTest,
                         testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                           return "Scale" + std::to_string(info.param);
                         });

}  // namespace scaledicon
