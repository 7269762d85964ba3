// A display of scale 2 (QV_SCALE=2 for this whole program): the program
// works in its own pixels, the X server sees twice as many each way. Input
// is divided at the boundary, moves are multiplied, and the web view's page
// covers exactly its control.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "ui/browser/WebViewCtrl.h"
#include "ui/buttons/SkinButton.h"
#include "ui/tests/SkinParent.h"
#include "ui/tests/SkinStrips.h"
#include "webview/tests/RealHelper.h"

namespace {

// QV_SCALE=1 in the environment runs the program at 1x (the input tests
// then skip).
const bool kScaleTwo = [] {
  setenv("QV_DISPLAY_BACKEND", "x11", 0);
  setenv("QV_SCALE", "2", 0);
  return true;
}();

constexpr COLORREF kFace = RGB(0x4E, 0x4E, 0x4E);
constexpr COLORREF kEdge = RGB(0xF0, 0xC0, 0x00);
constexpr COLORREF kPage = RGB(0x20, 0x50, 0xC0);

class ScaleX11Test : public qvtest::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    if (platform::x11::DisplayScale() != 2) GTEST_SKIP() << "needs a display of scale 2";
  }
  void TearDown() override {
    if (server_) {
      server_->stop();
      server_thread_.join();
    }
    X11Test::TearDown();
  }

  // Where the X window is on the server, in its pixels.
  POINT XPosition(HWND hwnd) {
    int x = 0, y = 0;
    Window child;
    XSync(display_, False);
    XTranslateCoordinates(display_, platform::x11::NativeWindow(hwnd), DefaultRootWindow(display_),
                          0, 0, &x, &y, &child);
    return POINT{x, y};
  }

  // A press and release at a display pixel, as the server would send them,
  // each taken in before the next (none is the second of a double click).
  void ClickDisplayPixel(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
    platform::Backend().ForThread()->Sync();
    qvtest::Pump();
    platform::AdvanceClock(1000);
  }

  bool WaitUntil(const std::function<bool()>& condition) {
    return webviewtest::WaitUntil(condition);
  }

  std::string Serve(const std::string& page) {
    server_ = std::make_unique<httplib::Server>();
    server_->Get("/", [page](const httplib::Request&, httplib::Response& response) {
      response.set_content(page, "text/html");
    });
    int port = server_->bind_to_any_port("127.0.0.1");
    EXPECT_GT(port, 0);
    server_thread_ = std::thread([this] { server_->listen_after_bind(); });
    return "http://127.0.0.1:" + std::to_string(port) + "/";
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread server_thread_;
};

class CommandParent : public uitest::SkinParent {
 public:
  MSG_MAP_BEGIN(CommandParent)
  ON_MESSAGE(WM_COMMAND, OnCommand)
  CHAIN_MSG_MAP(uitest::SkinParent)
  MSG_MAP_END()
  int clicks = 0;

 private:
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
    if (HIWORD(wParam) == BN_CLICKED) ++clicks;
    return 0;
  }
};

// The button's last program pixel is two display pixels wide and high: its
// last display pixel still hits the button, the next one does not.
TEST_F(ScaleX11Test, AClickOnASkinButtonsLastPixelHitsIt) {
  constexpr int kLeft = 40, kTop = 30, kWidth = 30, kHeight = 20;
  CommandParent parent;
  HWND parentHwnd = parent.Open(300, 120);  // at (100, 100)
  HWND buttonHwnd = ::CreateWindowEx(0, "BUTTON", "Go", WS_CHILD | WS_VISIBLE, kLeft, kTop, 50, 50,
                                     parentHwnd, reinterpret_cast<HMENU>(1201), nullptr, nullptr);
  ui::CSkinButton button;
  UINT strip =
      uitest::RegisterStrip({RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200)}, kWidth, kHeight);
  ASSERT_EQ(0, button.SubclassWithPng(buttonHwnd, strip, 3));
  parent.children.push_back(&button);
  ::InvalidateRect(parentHwnd, nullptr, TRUE);
  SetForegroundWindow(parentHwnd);
  ASSERT_TRUE(PumpUntil([&] { return platform::x11::ShownOnDisplay(parentHwnd); }));
  ASSERT_TRUE(PumpUntil([&] {
    return ScreenPixel(2 * (100 + kLeft) + 4, 2 * (100 + kTop) + 4) == qvtest::Rgb(RGB(200, 0, 0));
  })) << "the button is drawn at twice its size";

  const int lastX = 2 * (100 + kLeft + kWidth) - 1, lastY = 2 * (100 + kTop + kHeight) - 1;
  ClickDisplayPixel(lastX, lastY);
  EXPECT_TRUE(PumpUntil([&] { return parent.clicks == 1; })) << parent.clicks;
  // Each click is taken in before the next: these two reached the window.
  ClickDisplayPixel(lastX + 1, lastY);
  EXPECT_EQ(parent.clicks, 1) << "a click right of the button hit it";
  ClickDisplayPixel(lastX, lastY + 1);
  EXPECT_EQ(parent.clicks, 1) << "a click below the button hit it";
}

// The move loop works in the program's pixels; the X window moves by twice
// as many of the server's.
TEST_F(ScaleX11Test, ACaptionDragMovesTheXWindowByTwiceTheProgramsPixels) {
  qvtest::MessageLog& log = NewLog();
  log.handler = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_NCHITTEST) return HTCAPTION;
    if (message == WM_ERASEBKGND) return 1;
    if (message != WM_PAINT) return std::nullopt;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    HBRUSH brush = CreateSolidBrush(RGB(90, 90, 90));
    FillRect(dc, &paint.rcPaint, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &paint);
    return 0;
  };
  HWND hwnd = qvtest::MakeWindow(&log, RECT{150, 100, 300, 200}, WS_POPUP | WS_VISIBLE);
  SetForegroundWindow(hwnd);
  ASSERT_TRUE(PumpUntil([&] { return platform::x11::ShownOnDisplay(hwnd); }));
  POINT before{};
  ASSERT_TRUE(PumpUntil([&] {
    before = XPosition(hwnd);
    return before.x == 300 && before.y == 200;
  })) << before.x
      << "," << before.y;
  using platform::testinput::Button;
  platform::testinput::MoveTo(POINT{170, 110});
  platform::testinput::Press(Button::kLeft);
  platform::testinput::MoveTo(POINT{220, 150});
  platform::testinput::MoveTo(POINT{270, 190});
  platform::testinput::Release(Button::kLeft);
  RECT rect{};
  ASSERT_TRUE(PumpUntil([&] {
    GetWindowRect(hwnd, &rect);
    return rect.left == 250 && rect.top == 180 && log.Count(WM_EXITSIZEMOVE) == 1;
  })) << rect.left
      << "," << rect.top;
  EXPECT_EQ(rect.right - rect.left, 150) << "the size stays the program's";
  POINT after{};
  EXPECT_TRUE(PumpUntil([&] {
    after = XPosition(hwnd);
    return after.x == before.x + 200 && after.y == before.y + 160;
  })) << after.x
      << "," << after.y;
}

// A page whose edges are drawn: the four edges read back from the screen
// lie exactly on the control's, in the server's pixels.
TEST_F(ScaleX11Test, TheWebViewFillsExactlyItsControl) {
  webviewtest::UseRealHelper(world);
  constexpr RECT kTop{10, 10, 410, 310};
  constexpr RECT kView{20, 20, 380, 280};  // in the top-level
  qvtest::MessageLog& log = NewLog();
  std::vector<std::string> loaded;
  log.handler = [&](HWND hwnd, UINT message, WPARAM wParam,
                    LPARAM lParam) -> std::optional<LRESULT> {
    if (message == ui::kWebViewDocumentComplete) {
      loaded.push_back(reinterpret_cast<const char*>(lParam));
      return 0;
    }
    if (message == WM_ERASEBKGND) {
      RECT client;
      GetClientRect(hwnd, &client);
      HBRUSH face = CreateSolidBrush(kFace);
      FillRect(reinterpret_cast<HDC>(wParam), &client, face);
      DeleteObject(face);
      return 1;
    }
    return std::nullopt;
  };
  HWND top = qvtest::MakeWindow(&log, kTop, WS_POPUP | WS_VISIBLE);
  std::string url = Serve(
      "<html><body style='margin:0'><div style='position:fixed;left:0;top:0;right:0;bottom:0;"
      "box-sizing:border-box;border:1px solid #f0c000;background:#2050c0'></div></body></html>");
  ui::CWebViewCtrl view;
  ASSERT_TRUE(view.Create(top, kView, ""));
  ASSERT_EQ(view.Navigate(url.c_str()), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return !loaded.empty(); }));

  const int left = 2 * (kTop.left + kView.left), top_edge = 2 * (kTop.top + kView.top);
  const int right = 2 * (kTop.left + kView.right) - 1, bottom = 2 * (kTop.top + kView.bottom) - 1;
  const int midX = (left + right) / 2, midY = (top_edge + bottom) / 2;
  ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(midX, midY) == qvtest::Rgb(kPage); }))
      << std::hex << ScreenPixel(midX, midY);
  struct Probe {
    const char* what;
    int x, y;
    COLORREF color;
  };
  const Probe probes[] = {
      {"left edge", left, midY, kEdge},
      {"left of it", left - 1, midY, kFace},
      {"right edge", right, midY, kEdge},
      {"right of it", right + 1, midY, kFace},
      {"top edge", midX, top_edge, kEdge},
      {"above it", midX, top_edge - 1, kFace},
      {"bottom edge", midX, bottom, kEdge},
      {"below it", midX, bottom + 1, kFace},
      {"inside the left edge", left + 2, midY, kPage},
      {"inside the bottom edge", midX, bottom - 2, kPage},
  };
  // The page settles in its own time; then every probe holds at once.
  bool settled = WaitUntil([&] {
    for (const auto& p : probes)
      if (ScreenPixel(p.x, p.y) != qvtest::Rgb(p.color)) return false;
    return true;
  });
  if (!settled) SaveScreen("web-view-at-scale-2");
  for (const auto& p : probes)
    EXPECT_EQ(ScreenPixel(p.x, p.y), qvtest::Rgb(p.color)) << p.what << std::hex;
}

}  // namespace
