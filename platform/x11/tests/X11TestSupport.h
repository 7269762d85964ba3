#pragma once
// A window test on a real X display: skipped without one, with a raw
// connection of its own to look at the screen the way another program does.
#include <deque>
#include <filesystem>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/imaging/Image.h"
#include "platform/window/Backend.h"
#include "platform/x11/X11Backend.h"
#include "testsupport/WindowTestSupport.h"

// Xlib last: its macros (None, Bool, Status, ...) break the headers after it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace qvtest {

inline unsigned long Rgb(COLORREF color) {
  return (static_cast<unsigned long>(GetRValue(color)) << 16) | (GetGValue(color) << 8) |
         GetBValue(color);
}

class X11Test : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    if (std::string(platform::Backend().name()) != "x11") GTEST_SKIP() << "needs the x11 backend";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    ReleaseHeldKeys();
  }

  // The server outlives each test program: a key an earlier test left down
  // would auto-repeat into this one, as whatever symbol its code has now.
  void ReleaseHeldKeys() {
    char keys[32];
    XQueryKeymap(display_, keys);
    for (int code = 8; code < 256; ++code) {
      if (keys[code / 8] & (1 << (code % 8))) XTestFakeKeyEvent(display_, code, False, CurrentTime);
    }
    XSync(display_, False);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    WindowTest::TearDown();
  }

  // Pumps the queue until the condition holds; false after the bound.
  static bool PumpUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    return WaitFor(
        [&] {
          Pump();
          return condition();
        },
        bound);
  }

  // The screen's pixel (0xRRGGBB) as the display shows it.
  unsigned long ScreenPixel(int x, int y) {
    XSync(display_, False);
    XImage* image =
        XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
    if (image) XDestroyImage(image);
    return pixel;
  }

  // A popup painted in flat colours: `color` everywhere, `mark` in a 10x10
  // square at (5, 5), so a shift of one pixel shows.
  HWND MakePainted(MessageLog* log,
                   RECT rect,
                   COLORREF color,
                   DWORD ex_style = 0,
                   COLORREF mark = RGB(1, 2, 3)) {
    log->handler = [color, mark](HWND hwnd, UINT message, WPARAM,
                                 LPARAM) -> std::optional<LRESULT> {
      if (message == WM_ERASEBKGND) return 1;
      if (message != WM_PAINT) return std::nullopt;
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      RECT client;
      GetClientRect(hwnd, &client);
      HBRUSH brush = CreateSolidBrush(color);
      FillRect(dc, &client, brush);
      DeleteObject(brush);
      HBRUSH marker = CreateSolidBrush(mark);
      RECT square{5, 5, 15, 15};
      FillRect(dc, &square, marker);
      DeleteObject(marker);
      EndPaint(hwnd, &paint);
      return 0;
    };
    HWND hwnd = MakeWindow(log, rect, WS_POPUP, ex_style);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    // A window manager maps the window in its own time, a compositor draws
    // it in its own: wait until the screen shows the mark.
    EXPECT_TRUE(Shows(rect.left + 10, rect.top + 10, mark))
        << std::hex << ScreenPixel(rect.left + 10, rect.top + 10) << " at " << std::dec
        << rect.left;
    return hwnd;
  }

  // Pumps until the screen shows the colour at the point.
  bool Shows(int x, int y, COLORREF color) {
    return PumpUntil([&] { return ScreenPixel(x, y) == Rgb(color); });
  }

  // Saves the screen as build/x11-screens/<name>.png, to look at.
  void SaveScreen(const std::string& name) {
    XSync(display_, False);
    int width = DisplayWidth(display_, DefaultScreen(display_));
    int height = DisplayHeight(display_, DefaultScreen(display_));
    XImage* grab =
        XGetImage(display_, DefaultRootWindow(display_), 0, 0, width, height, AllPlanes, ZPixmap);
    if (!grab) return;
    platform::Image image;
    if (image.Create(width, height, 32)) {
      for (int y = 0; y < height; ++y) {
        uint8_t* row = image.GetRow(y);
        for (int x = 0; x < width; ++x) {
          unsigned long pixel = XGetPixel(grab, x, y);
          row[x * 4] = pixel & 0xFF;
          row[x * 4 + 1] = (pixel >> 8) & 0xFF;
          row[x * 4 + 2] = (pixel >> 16) & 0xFF;
          row[x * 4 + 3] = 0xFF;
        }
      }
      std::filesystem::create_directories(QV_BINARY_DIR "/x11-screens");
      image.Save(QV_BINARY_DIR "/x11-screens/" + name + ".png", platform::kImagePng);
    }
    XDestroyImage(grab);
  }

  // A log that outlives the test's windows (TearDown destroys them).
  MessageLog& NewLog() { return logs_.emplace_back(); }

  Display* display_ = nullptr;

 private:
  std::deque<MessageLog> logs_;
};

}  // namespace qvtest
