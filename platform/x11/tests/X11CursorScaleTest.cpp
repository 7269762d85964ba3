// The pointer's shapes on a display of scale 2: twice the pixels each way,
// the hotspot where the picture's program pixel puts it; what the server
// shows, read back through XFixes.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"
#include "platform/resources/Resources.h"
#include "platform/window/TestInput.h"
#include "platform/x11/tests/X11TestSupport.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/Xfixes.h>

namespace x11cursorscale {

using qvtest::MessageLog;
using qvtest::Pump;

constexpr uint32_t kCursor = 64913;
constexpr int kSide = 16;

// A one-coloured square of `side` pixels as PNG bytes; the tests look only at its size, so the
// picture does not matter.
std::vector<uint8_t> Png(int side) {
  platform::Image art;
  art.Create(uint32_t(side), uint32_t(side), 32);
  art.Fill(platform::ImageColor::Rgb(200, 40, 40));
  std::vector<uint8_t> bytes;
  art.Encode(platform::kImagePng, &bytes);
  return bytes;
}

// Stays all zero when the server returns no cursor image, which the size checks then report as a
// failure.
struct Shown {
  int width = 0, height = 0, xhot = 0, yhot = 0;
};

class X11CursorScaleTest : public qvtest::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    // Saved before any test changes the scale. A skipped test leaves it 0, which tells TearDown
    // that there is nothing to restore.
    was_ = platform::x11::DisplayScale();
    platform::AddResource("CURSOR", kCursor, Png(kSide));
    // The second copy has twice the side, 32 against 16, so the size read back shows which copy
    // was used.
    platform::AddResource("CURSOR@2x", kCursor, Png(2 * kSide));
    const std::string manifest =
        "CURSOR " + std::to_string(kCursor) + " test.svg 16 16 hotspot 5 3\n";
    // The result is kept because the exact hotspot is checked only if this manifest was added.
    manifest_ = platform::AddResource("ARTMANIFEST", 1,
                                      std::vector<uint8_t>(manifest.begin(), manifest.end()));
  }
  void TearDown() override {
    if (was_) platform::x11::SetDisplayScaleForTests(was_);
    X11Test::TearDown();
  }

  // The cursor the server shows over a new window of `scale` once it is set.
  Shown ShowOver(int scale, HCURSOR (*load)()) {
    // Set before the window is made, so that window and cursor are both created at this scale.
    platform::x11::SetDisplayScaleForTests(scale);
    MessageLog& log = NewLog();
    constexpr COLORREF kFace = RGB(20, 20, 160);
    // Paints the whole face in one known colour, which the check below looks for on the screen.
    log.handler = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message != WM_PAINT) return std::nullopt;
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      HBRUSH brush = CreateSolidBrush(kFace);
      FillRect(dc, &paint.rcPaint, brush);
      DeleteObject(brush);
      EndPaint(hwnd, &paint);
      return 0;
    };
    HWND hwnd = MakeWindow(&log, RECT{100, 100, 220, 200}, WS_POPUP, 0);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    // Mapped where the scale puts it (display pixels on the screen).
    EXPECT_TRUE(Shows(160 * scale, 150 * scale, kFace));
    SetForegroundWindow(hwnd);
    // Program pixels, the middle of the window: 100 to 220 across and 100 to 200 down. The screen
    // check above uses the same point multiplied by the scale.
    platform::testinput::MoveTo(POINT{160, 150});
    // The pointer's arrival is handled before SetCursor, so that handling it cannot replace the
    // cursor under test afterwards.
    Pump();
    SetCursor(load());
    XSync(display_, False);
    Shown shown;
    if (XFixesCursorImage* image = XFixesGetCursorImage(display_)) {
      shown = Shown{image->width, image->height, image->xhot, image->yhot};
      XFree(image);
    }
    // Clears the cursor so that the next call does not start with this one still set.
    SetCursor(nullptr);
    DestroyWindow(hwnd);
    Pump();
    return shown;
  }

  int was_ = 0;
  bool manifest_ = false;
};

TEST_F(X11CursorScaleTest, OurCursorShowsItsTwiceCopyWithTheHotspotOnTheSameProgramPixel) {
  auto load = [] { return LoadCursor(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCE(kCursor)); };
  // The same cursor at both scales, one after the other; the scale 1 result is the measure for the
  // scale 2 one.
  const Shown one = ShowOver(1, load), two = ShowOver(2, load);
  EXPECT_EQ(one.width, kSide);
  EXPECT_EQ(one.height, kSide);
  EXPECT_EQ(two.width, 2 * kSide);
  EXPECT_EQ(two.height, 2 * kSide);
  EXPECT_EQ(two.xhot, 2 * one.xhot);
  EXPECT_EQ(two.yhot, 2 * one.yhot);
  // The manifest's hotspot of 5, 3 should show unchanged at scale 1; with the doubling checked
  // above, that makes 10, 6 at scale 2.
  if (manifest_) {
    EXPECT_EQ(one.xhot, 5);
    EXPECT_EQ(one.yhot, 3);
  }
}

TEST_F(X11CursorScaleTest, TheSystemCursorsComeFromTheThemeAtLeastTwiceTheUsualSize) {
  // Only probes whether a theme can supply this cursor; the images are freed at once and the test
  // loads its own.
  XcursorImages* theme = XcursorLibraryLoadImages("left_ptr", XcursorGetTheme(display_), 48);
  if (!theme) {
    GTEST_SKIP() << "no cursor theme: the core font's cursors have one size";
  }
  XcursorImagesDestroy(theme);
  struct Case {
    const char* name;
    HCURSOR (*load)();
  };
  const Case cases[] = {
      {"arrow", [] { return LoadCursor(nullptr, IDC_ARROW); }},
      {"hand", [] { return LoadCursor(nullptr, IDC_HAND); }},
      {"size", [] { return LoadCursor(nullptr, IDC_SIZEWE); }},
      {"size all", [] { return LoadCursor(nullptr, IDC_SIZEALL); }},
  };
  // The wait cursor is an animation, which XFixes on Xvfb reads as 1 x 1:
  // it takes the same way through the theme as these.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shown one = ShowOver(1, c.load), two = ShowOver(2, c.load);
    // Stops the test if nothing was read back, since the comparisons below would mean nothing
    // against a width of 0.
    ASSERT_GT(one.width, 0);
    EXPECT_GE(two.width, 48);
    EXPECT_GE(two.height, 48);
    // A theme whose cursor is already 48 wide at scale 1 need not grow, so growth is asked only of
    // smaller ones.
    if (one.width < 48) {
      EXPECT_GT(two.width, one.width);
    }
  }
}

}  // namespace x11cursorscale
