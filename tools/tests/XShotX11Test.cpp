/*
 * Puts a window of known colours on a real X display, takes a shot of the whole screen with the
 * tool and compares the saved pixels with what was drawn. The same shot then goes through the
 * playing check twice: the shaded half must pass and the red half must be called flat. The test
 * and the tool are separate X clients, so the drawing has to be synced to the server before each
 * shot. Without DISPLAY the tests are skipped.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>

#include "platform/imaging/Image.h"
#include "testsupport/PrivateWorld.h"
#include "tools/tests/ToolRun.h"

namespace {

// The red half covers x 40 to 159 on the screen and the shaded half x 160 to 279, both over y 60
// to 179.
constexpr int kLeft = 40, kTop = 60, kWidth = 240, kHeight = 120;

// Builds a pixel value for the server's own channel layout, so the colours come out right whether
// red or blue sits in the high bits.
unsigned long Pixel(const Visual* visual, unsigned r, unsigned g, unsigned b) {
  auto place = [](unsigned value, unsigned long mask) {
    // The shift moves the value up to the mask's lowest set bit: 255 under the mask 0xFF0000
    // becomes 255 << 16. Values are not scaled, so each mask is taken to be 8 bits wide.
    return (static_cast<unsigned long>(value) << std::countr_zero(mask)) & mask;
  };
  return place(r, visual->red_mask) | place(g, visual->green_mask) | place(b, visual->blue_mask);
}

// The right half's colour at a point of its own.
platform::ImageColor Shade(int x, int y) {
  // Both coordinates stay below 120, so the doubled values reach at most 238 and fit a byte, and
  // no two points share a colour.
  return platform::ImageColor::Rgb(static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 2), 200);
}

// A window the window manager leaves where it is put: red on the left, a
// shading of many colours on the right.
class KnownWindow {
 public:
  explicit KnownWindow(Display* display) : display_(display) {
    const int screen = DefaultScreen(display);
    visual_ = DefaultVisual(display, screen);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    window_ = XCreateWindow(display, RootWindow(display, screen), kLeft, kTop, kWidth, kHeight, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XSelectInput(display, window_, ExposureMask);
    gc_ = XCreateGC(display, window_, 0, nullptr);
    // The buffer is attached afterwards because its size depends on bytes_per_line, which Xlib
    // works out when it is given 0 for it.
    shade_ = XCreateImage(display, visual_, DefaultDepth(display, screen), ZPixmap, 0, nullptr,
                          kWidth / 2, kHeight, 32, 0);
    // XDestroyImage frees this buffer together with the image, so it has to come from malloc and
    // must not be freed separately.
    shade_->data =
        static_cast<char*>(malloc(static_cast<size_t>(shade_->bytes_per_line) * kHeight));
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth / 2; ++x) {
        const platform::ImageColor c = Shade(x, y);
        XPutPixel(shade_, x, y, Pixel(visual_, c.red, c.green, c.blue));
      }
    }
    XMapRaised(display, window_);
    Paint();
  }
  ~KnownWindow() {
    XDestroyImage(shade_);
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  // Drops the queued events and redraws everything, so it can be called repeatedly without keeping
  // track of which part was exposed.
  void Paint() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
    }
    XSetForeground(display_, gc_, Pixel(visual_, 255, 0, 0));
    XFillRectangle(display_, window_, gc_, 0, 0, kWidth / 2, kHeight);
    XPutImage(display_, window_, gc_, shade_, 0, 0, kWidth / 2, 0, kWidth / 2, kHeight);
    // Another process reads the screen next, so the server must have handled the drawing before
    // this returns.
    XSync(display_, False);
  }

 private:
  Display* display_;
  Visual* visual_;
  Window window_;
  GC gc_;
  XImage* shade_;
};

class XShotX11Test : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-xvfb.sh)";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when no display was opened.
    if (display_) XCloseDisplay(display_);
  }
  qvtest::ToolResult XShot(const std::vector<std::string>& args) {
    return qvtest::RunTool(QV_XSHOT_PROGRAM, args, world.Temp());
  }
  Display* display_ = nullptr;
};

TEST_F(XShotX11Test, TheShotHoldsTheScreenAsItIsAndPassesTheCheckOnlyOverThePhoto) {
  KnownWindow window(display_);
  const std::string shot = (world.Temp() / "root.png").string();
  platform::Image picture;
  platform::ImageColor red, shade;
  // A compositor may show the window a little later than it is drawn.
  const bool shown = qvtest::WaitFor([&] {
    window.Paint();
    // A failed shot or an unreadable file counts as not shown yet, and the next round paints and
    // tries again.
    if (XShot({"--out", shot}).exitCode != 0 || !picture.Load(shot)) return false;
    // One point in each half is sampled: (10,10) in the red one and (30,50) in the shaded one,
    // which should be (60,100,200).
    red = picture.GetPixelColor(kLeft + 10, kTop + 10);
    shade = picture.GetPixelColor(kLeft + kWidth / 2 + 30, kTop + 50);
    return red == platform::ImageColor::Rgb(255, 0, 0) && shade == Shade(30, 50);
  });
  ASSERT_TRUE(shown) << "red " << int(red.red) << "," << int(red.green) << "," << int(red.blue)
                     << " shade " << int(shade.red) << "," << int(shade.green) << ","
                     << int(shade.blue);
  const int screen = DefaultScreen(display_);
  EXPECT_EQ(picture.GetWidth(), static_cast<uint32_t>(DisplayWidth(display_, screen)));
  EXPECT_EQ(picture.GetHeight(), static_cast<uint32_t>(DisplayHeight(display_, screen)));
  EXPECT_EQ(picture.GetType(), platform::kImagePng);
  // Every corner of the shaded half is where the window put it.
  for (const auto& [x, y] :
       {std::pair{0, 0}, {kWidth / 2 - 1, 0}, {0, kHeight - 1}, {kWidth / 2 - 1, kHeight - 1}}) {
    // The corners catch a shift of even one pixel, as each step changes a channel by 2.
    EXPECT_EQ(picture.GetPixelColor(kLeft + kWidth / 2 + x, kTop + y), Shade(x, y))
        << x << "," << y;
  }

  // This gives 160,60,120,120 for the shaded half, and the flat rect is 40,60,120,120.
  const std::string shaded = std::to_string(kLeft + kWidth / 2) + "," + std::to_string(kTop) + "," +
                             std::to_string(kWidth / 2) + "," + std::to_string(kHeight);
  const std::string flat = std::to_string(kLeft) + "," + std::to_string(kTop) + "," +
                           std::to_string(kWidth / 2) + "," + std::to_string(kHeight);
  const qvtest::ToolResult playing = XShot({"--check-playing", shot, "--rect", shaded});
  EXPECT_EQ(playing.exitCode, 0) << playing.err;
  const qvtest::ToolResult stopped = XShot({"--check-playing", shot, "--rect", flat});
  EXPECT_EQ(stopped.exitCode, 1);
  EXPECT_NE(stopped.err.find("flat: (255,0,0) covers 100% of the rect"), std::string::npos)
      << stopped.err;
}

}  // namespace
