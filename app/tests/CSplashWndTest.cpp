// The splash as the program shows it at start: its picture at its own size,
// centred on the work area and on screen before any message is pumped; no
// window without a picture.
#include "app/CSplashWnd.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gdi/Gdi.h"
#include "platform/imaging/Image.h"
#include "platform/resources/Resources.h"
#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Monitors.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// Creates the splash, then compares its styles, its position and a snapshot of its pixels with the
// picture decoded straight from the resource; missing or undecodable pictures must leave no window
// behind.
class CSplashWndTest : public qvtest::WindowTest {};

TEST_F(CSplashWndTest, ShowsItsPictureCentredAndPaintedAtOnce) {
  platform::Image picture;
  ASSERT_TRUE(picture.Decode(platform::FindResource("PNG", 310), platform::kImagePng));
  ASSERT_EQ(picture.GetWidth(), 390u);
  ASSERT_EQ(picture.GetHeight(), 220u);
  ASSERT_TRUE(picture.ConvertTo32());

  CSplashWnd splash;
  ASSERT_TRUE(splash.Create());
  HWND hwnd = splash.hwnd();
  ASSERT_TRUE(IsWindowVisible(hwnd));
  const DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_TRUE(GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);

  RECT rect{}, work{};
  GetWindowRect(hwnd, &rect);
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(rect.right - rect.left, 390);
  EXPECT_EQ(rect.bottom - rect.top, 220);
  // The margins may differ by 1 because the free space can be odd: in a work area 1921 wide, 1531
  // remain and split into 765 and 766.
  EXPECT_NEAR(rect.left - work.left, work.right - rect.right, 1);
  EXPECT_NEAR(rect.top - work.top, work.bottom - rect.bottom, 1);

  // No message has been pumped: what is on screen was painted by Create.
  const platform::Image shown = platform::Snapshot(hwnd);
  ASSERT_EQ(shown.GetWidth(), 390u);
  ASSERT_EQ(shown.GetHeight(), 220u);
  int differing = 0;
  // Every third pixel in both directions is enough: 74 rows of 130 make 9620 samples.
  for (uint32_t y = 0; y < 220; y += 3) {
    for (uint32_t x = 0; x < 390; x += 3) {
      const auto a = shown.GetPixelColor(x, y), b = picture.GetPixelColor(x, y);
      // A difference of up to 2 in each channel is accepted as rounding.
      if (std::abs(a.red - b.red) > 2 || std::abs(a.green - b.green) > 2 ||
          std::abs(a.blue - b.blue) > 2) {
        ++differing;
      }
    }
  }
  EXPECT_EQ(differing, 0);
  if (const char* keep = std::getenv("QV_KEEP_SNAPSHOT")) platform::SavePng(hwnd, keep);

  splash.Destroy();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(splash.hwnd(), nullptr);
}

TEST_F(CSplashWndTest, WithoutAPictureThereIsNoWindow) {
  // Adding can fail when the resource is there already, as when the test is repeated in one
  // process; then it only has to be found.
  ASSERT_TRUE(platform::AddResource("PNG", 63110, {'n', 'o', 't', ' ', 'p', 'n', 'g'}) ||
              !platform::FindResource("PNG", 63110).empty());
  for (const UINT id : {63109u, 63110u}) {
    // 63109 has no resource added here, while 63110 exists but holds bytes that are no PNG.
    CSplashWnd splash(id);
    EXPECT_FALSE(splash.Create()) << id;
    EXPECT_EQ(splash.hwnd(), nullptr) << id;
    // #32770 is the system's dialog class, so this finds a window left behind even after the
    // splash has dropped its handle.
    EXPECT_EQ(FindWindow("#32770", nullptr), nullptr) << id;
  }
}

}  // namespace
