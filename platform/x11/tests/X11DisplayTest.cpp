// Windows on a real X server (scripts/with-xvfb.sh): what the display shows
// equals what the core drew, shapes, stacking, input and a second thread.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "platform/Win32Errors.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Monitors.h"
#include "platform/window/TestInput.h"
#include "platform/x11/X11Internal.h"
#include "platform/x11/tests/X11TestSupport.h"

namespace qvtest {
namespace {

using platform::testinput::Button;

// Where the X window really is, as the server reports it.
POINT XPosition(Display* display, HWND hwnd) {
  int x = 0, y = 0;
  Window child;
  XSync(display, False);
  // Translating the window's own origin to the root works even when a manager has put the window
  // inside a frame, where its plain x and y would be relative to that frame.
  XTranslateCoordinates(display, platform::x11::NativeWindow(hwnd), DefaultRootWindow(display), 0,
                        0, &x, &y, &child);
  return POINT{x, y};
}

class X11DisplayTest : public X11Test {};

// WM_PAINT fills what needs painting with one colour.
void PaintFlat(MessageLog* log, COLORREF color) {
  // The colour is captured by value because the handler outlives this call. Any handler set before
  // is replaced.
  log->handler = [color](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    PAINTSTRUCT paint;
    // BeginPaint also validates the update region; without it WM_PAINT would keep coming back.
    HDC dc = BeginPaint(hwnd, &paint);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &paint.rcPaint, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &paint);
    return 0;
  };
}

// The whole window answers as its caption, as a skinned one does.
void AllCaption(MessageLog* log) {
  // Copied, since calling through log->handler would reach the new handler again and recurse
  // without end. A handler must already be set: an empty std::function throws when called.
  auto paint = log->handler;
  log->handler = [paint](HWND w, UINT m, WPARAM wp, LPARAM lp) -> std::optional<LRESULT> {
    if (m == WM_NCHITTEST) return HTCAPTION;
    return paint(w, m, wp, lp);
  };
}

TEST_F(X11DisplayTest, ARootGrabEqualsTheSnapshot) {
  MessageLog& log = NewLog();
  HWND hwnd = MakePainted(&log, RECT{40, 60, 240, 180}, RGB(30, 140, 220), 0, RGB(250, 200, 10));
  ASSERT_NE(platform::x11::NativeWindow(hwnd), 0u);
  // The snapshot comes from the core's drawing and the grab below from the root window, so a
  // difference means pixels were lost or changed on the way to the display.
  platform::Image snapshot = platform::Snapshot(hwnd);
  ASSERT_TRUE(snapshot.IsValid());
  XSync(display_, False);
  XImage* grab =
      XGetImage(display_, DefaultRootWindow(display_), 40, 60, 200, 120, AllPlanes, ZPixmap);
  ASSERT_NE(grab, nullptr);
  // Differences are counted and checked once, as a wrong picture would otherwise report up to
  // 24000 failures.
  int differing = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) {
      auto c = snapshot.GetPixelColor(x, y);
      // Packed as the server's 0xRRGGBB: 30, 140, 220 becomes 0x1E8CDC. The grab's unused top byte
      // is masked off before comparing.
      unsigned long want = (c.red << 16) | (c.green << 8) | c.blue;
      if ((XGetPixel(grab, x, y) & 0xFFFFFF) != want) ++differing;
    }
  }
  XDestroyImage(grab);
  EXPECT_EQ(differing, 0);
}

// Skinned windows get their shape before they show; a shape changed later
// is checked only without a compositor (xcompmgr does not follow shape
// changes of mapped windows).
TEST_F(X11DisplayTest, AShapedWindowShowsOnlyItsRegion) {
  MessageLog& log = NewLog();
  HWND hwnd = MakeWindow(&log, RECT{200, 200, 400, 400}, WS_POPUP);
  // The region is in window coordinates, and the window owns it after a successful call, so it is
  // not deleted here. Setting it while hidden means the uncut rectangle is never shown.
  ASSERT_NE(SetWindowRgn(hwnd, CreateEllipticRgn(0, 0, 200, 200), FALSE), 0);
  PaintFlat(&log, RGB(200, 20, 20));
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd);
  EXPECT_TRUE(Shows(300, 300, RGB(200, 20, 20)));  // the middle
  // A cut corner shows what is beside the window (a compositor may still
  // be fading out an earlier test's window, so both are read together).
  auto corner_is_cut = [&](int x, int y, int beside_x, int beside_y) {
    return PumpUntil([&] {
      unsigned long corner = ScreenPixel(x, y);
      return corner != Rgb(RGB(200, 20, 20)) && corner == ScreenPixel(beside_x, beside_y);
    });
  };
  // The point lies at (2, 2) in the window, about 139 pixels from the ellipse's centre and so
  // outside its radius of 100. Its neighbour (198, 198) is just outside the window's rectangle.
  EXPECT_TRUE(corner_is_cut(202, 202, 198, 198));
  SaveScreen("shaped");
  // Clicks in a cut corner are not ours either: the input shape follows.
  Window root, child = None;
  int rx, ry, wx, wy;
  unsigned int mask;
  platform::testinput::MoveTo(POINT{202, 202});
  // Reports the root's child under the pointer, which takes input shapes into account; the window
  // must not be named for a point that was cut away.
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  EXPECT_NE(child, platform::x11::NativeWindow(hwnd));
  if (platform::x11::CompositorRunning()) return;
  // Only the left half stays, x from 200 to 300 on the screen: (350, 300) is now cut, while (250,
  // 300) still shows the window.
  ASSERT_NE(SetWindowRgn(hwnd, CreateRectRgn(0, 0, 100, 200), TRUE), 0);
  EXPECT_TRUE(corner_is_cut(350, 300, 350, 195));
  EXPECT_TRUE(Shows(250, 300, RGB(200, 20, 20)));
}

// Without a window manager our restacking keeps the topmost band above;
// with one, _NET_WM_STATE_ABOVE does.
TEST_F(X11DisplayTest, TopmostStaysAboveWhateverIsActivated) {
  MessageLog& top_log = NewLog();
  MessageLog& other_log = NewLog();
  MakePainted(&top_log, RECT{100, 100, 300, 300}, RGB(0, 200, 0), WS_EX_TOPMOST);
  HWND other = MakePainted(&other_log, RECT{200, 50, 400, 250}, RGB(0, 0, 200));
  // Activating and raising are both tried, since either could lift the window over the topmost
  // one.
  SetForegroundWindow(other);
  SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The windows overlap from (200, 100) to (300, 250). Here only the blue one lies, which shows
  // that it has been painted; the next point is inside the overlap and must stay green.
  EXPECT_TRUE(Shows(350, 200, RGB(0, 0, 200)));
  EXPECT_EQ(ScreenPixel(250, 200), Rgb(RGB(0, 200, 0)));
  SaveScreen(platform::x11::WindowManagerRunning() ? "topmost-with-wm" : "topmost-without-wm");
}

// A caption drag runs our move loop on a pointer grab; the window lands
// exactly where the pointer went, with or without a window manager.
TEST_F(X11DisplayTest, ACaptionDragMovesTheWindowExactly) {
  MessageLog& log = NewLog();
  HWND hwnd = MakePainted(&log, RECT{300, 200, 600, 400}, RGB(90, 90, 90));
  AllCaption(&log);
  SetForegroundWindow(hwnd);
  Pump();
  // The pointer takes the window at offset (20, 10) and ends at (420, 290), so the window moves by
  // (100, 80) from (300, 200) to (400, 280).
  platform::testinput::MoveTo(POINT{320, 210});
  platform::testinput::Press(Button::kLeft);
  platform::testinput::MoveTo(POINT{370, 250});
  platform::testinput::MoveTo(POINT{420, 290});
  platform::testinput::Release(Button::kLeft);
  RECT rect{};
  ASSERT_TRUE(PumpUntil([&] {
    GetWindowRect(hwnd, &rect);
    return rect.left == 400 && rect.top == 280 && log.Count(WM_EXITSIZEMOVE) == 1;
  })) << rect.left
      << "," << rect.top;
  // Our rectangle and the server's are checked separately, as a manager may place the window
  // elsewhere or later than we believe.
  ASSERT_TRUE(PumpUntil([&] {
    POINT at = XPosition(display_, hwnd);
    return at.x == 400 && at.y == 280;
  }));
  EXPECT_TRUE(Shows(405 + 5, 285 + 5, RGB(1, 2, 3)));
}

TEST_F(X11DisplayTest, ACaptionDragByXdotoolMovesTheWindowExactly) {
  MessageLog& log = NewLog();
  HWND hwnd = MakePainted(&log, RECT{100, 500, 400, 700}, RGB(10, 120, 60));
  AllCaption(&log);
  std::atomic<int> status{-1};
  // system() blocks until xdotool is done, while the window follows the pointer only if this
  // thread pumps messages; hence the second thread.
  std::thread drag([&] {
    status = system(
        "xdotool mousemove 120 510 mousedown 1 mousemove 170 550 mousemove 220 590 "
        "mouseup 1");
  });
  RECT rect{};
  // Kept in a variable and not asserted here: leaving the test with the thread still joinable
  // would end the process.
  bool moved = PumpUntil([&] {
    GetWindowRect(hwnd, &rect);
    // The pointer goes from (120, 510) to (220, 590), which moves the window by (100, 80) from
    // (100, 500).
    return rect.left == 200 && rect.top == 580 && log.Count(WM_EXITSIZEMOVE) == 1;
  });
  drag.join();
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(moved) << rect.left << "," << rect.top;
  EXPECT_TRUE(PumpUntil([&] {
    POINT at = XPosition(display_, hwnd);
    return at.x == 200 && at.y == 580;
  })) << XPosition(display_, hwnd).x
      << "," << XPosition(display_, hwnd).y;
}

TEST_F(X11DisplayTest, ClicksAndKeysArriveThroughTheServer) {
  MessageLog& log = NewLog();
  HWND hwnd = MakePainted(&log, RECT{500, 100, 700, 250}, RGB(120, 0, 120));
  SetForegroundWindow(hwnd);
  Pump();
  platform::testinput::Click(POINT{550, 150});
  platform::testinput::Type("aZö€");
  platform::testinput::MoveTo(POINT{560, 160});
  platform::testinput::Wheel(-120);
  // A window manager may take a click first and replay it.
  EXPECT_TRUE(PumpUntil([&] { return log.Count(WM_CHAR) == 4 && log.Count(WM_MOUSEWHEEL) == 1; }));
  // Exactly one press may arrive, even if a manager held the click and replayed it. The point
  // (550, 150) is (50, 50) in a window at (500, 100).
  auto downs = log.Only(WM_LBUTTONDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].lParam, MAKELPARAM(50, 50));
  // Characters no key has come through a spare key and the input method.
  std::u32string typed;
  for (const auto& seen : log.Only(WM_CHAR))
    typed.push_back(static_cast<char32_t>(seen.wParam));
  EXPECT_EQ(typed, U"aZ\u00f6\u20ac");
  auto keys = log.Only(WM_KEYDOWN);
  ASSERT_FALSE(keys.empty());
  // WM_KEYDOWN carries the virtual key, which is the capital letter even for a typed lower-case a;
  // the case appears only in WM_CHAR.
  EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>('A'));
  auto wheels = log.Only(WM_MOUSEWHEEL);
  ASSERT_EQ(wheels.size(), 1u);
  // The wheel delta is signed: -120 is stored as 0xFF88 and would read as 65416 without the cast.
  EXPECT_EQ(static_cast<short>(HIWORD(wheels[0].wParam)), -120);
}

TEST_F(X11DisplayTest, ASecondUiThreadHasItsOwnWindowsAndInput) {
  MessageLog& main_log = NewLog();
  MessageLog& thread_log = NewLog();
  HWND mine = MakePainted(&main_log, RECT{50, 50, 250, 250}, RGB(200, 200, 0));
  std::atomic<HWND> theirs{nullptr};
  std::atomic<DWORD> thread_id{0};
  std::thread other([&] {
    HWND hwnd = MakeWindow(&thread_log, RECT{700, 500, 900, 700}, WS_POPUP | WS_VISIBLE);
    // Stored before the window handle, so whoever sees theirs set can also rely on the thread id.
    thread_id = GetCurrentThreadId();
    theirs = hwnd;
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0)
      DispatchMessage(&msg);
    // A window can be destroyed only by the thread that created it, so this happens here once
    // WM_QUIT has ended the loop.
    DestroyWindow(hwnd);
  });
  // Mapped (by a window manager, in its own time) before it is clicked.
  bool shown = PumpUntil([&] {
    // There is no X window to ask about until the other thread has published its handle, so 0
    // means not shown yet.
    Window xid = theirs.load() ? platform::x11::NativeWindow(theirs) : 0;
    XWindowAttributes attributes;
    return xid && XGetWindowAttributes(display_, xid, &attributes) &&
           attributes.map_state == IsViewable;
  });
  EXPECT_TRUE(shown);
  // A window manager may take a click first and replay it: the second
  // click waits until the first is through.
  platform::testinput::Click(POINT{750, 550});
  // A failed wait is only remembered. The thread must still get WM_QUIT and be joined before the
  // test can end.
  bool both = PumpUntil([&] { return thread_log.Count(WM_LBUTTONUP) == 1; });
  platform::testinput::Click(POINT{100, 100});
  both = both && PumpUntil([&] {
           return thread_log.Count(WM_LBUTTONDOWN) == 1 && main_log.Count(WM_LBUTTONDOWN) == 1;
         });
  PostThreadMessage(thread_id, WM_QUIT, 0, 0);
  other.join();
  EXPECT_TRUE(both);
  // The handler's thread is compared too: a click delivered to the right window but on the main
  // thread would be wrong.
  for (const auto& seen : thread_log.Only(WM_LBUTTONDOWN))
    EXPECT_EQ(seen.thread, thread_id.load());
  EXPECT_NE(platform::x11::NativeWindow(mine), 0u);
}

TEST_F(X11DisplayTest, MonitorsAndWorkAreaComeFromTheServer) {
  MONITORINFO info;
  HMONITOR monitor = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST);
  ASSERT_TRUE(GetMonitorInfo(monitor, &info));
  EXPECT_EQ(info.rcMonitor.right, 1280);
  EXPECT_EQ(info.rcMonitor.bottom, 1024);
  if (!platform::x11::WindowManagerRunning()) {
    // With nobody reserving space the work area is the whole monitor.
    EXPECT_EQ(info.rcWork.bottom, 1024);
    return;
  }
  // with-xvfb.sh --wm reserves 30 px at the bottom for its panel.
  EXPECT_EQ(info.rcWork.bottom, 994);
  // A player docked on the work area sits right above the panel.
  MessageLog& log = NewLog();
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  HWND hwnd = MakePainted(&log, RECT{work.right - 200, work.bottom - 100, work.right, work.bottom},
                          RGB(255, 128, 0));
  EXPECT_TRUE(PumpUntil([&] {
    POINT at = XPosition(display_, hwnd);
    // The work area ends at (1280, 994), so a window of 200 x 100 in its corner starts at (1080,
    // 894).
    return at.x == 1080 && at.y == 894;
  }));
  EXPECT_TRUE(Shows(1270, 990, RGB(255, 128, 0)));
  SaveScreen("docked-on-work-area");
}

TEST_F(X11DisplayTest, AlphaBlendsUnderACompositor) {
  if (!platform::x11::CompositorRunning()) GTEST_SKIP() << "needs a compositing manager";
  MessageLog& below_log = NewLog();
  MessageLog& above_log = NewLog();
  MakePainted(&below_log, RECT{600, 400, 800, 600}, RGB(255, 255, 255));
  HWND above = MakePainted(&above_log, RECT{650, 450, 750, 550}, RGB(0, 0, 0), WS_EX_LAYERED);
  ASSERT_TRUE(SetLayeredWindowAttributes(above, 0, 153, LWA_ALPHA));  // 60 %
  Pump();
  // 60 % black over white: about 40 % white.
  EXPECT_TRUE(WaitFor([&] {
    unsigned long pixel = ScreenPixel(700, 500);
    // An alpha of 153 out of 255 leaves 255 * (1 - 0.6) = 102 of the white. The range of 4 either
    // way allows for a compositor's rounding.
    int red = (pixel >> 16) & 0xFF;
    return red >= 98 && red <= 106;
  })) << std::hex
      << ScreenPixel(700, 500);
  SaveScreen("alpha-under-compositor");
}

TEST_F(X11DisplayTest, AForeignWindowIsDrawnIntoAndAnUnknownIdFails) {
  // Cleared first, so the error read afterwards comes from this call and not from an earlier one.
  SetLastError(0);
  EXPECT_EQ(platform::AdoptForeignWindow(0x7FFFFFF, "recorder"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

  XSetWindowAttributes attributes{};
  // Keeps a window manager from framing or moving the window, so the screen position used further
  // down stays valid.
  attributes.override_redirect = True;
  Window foreign =
      XCreateWindow(display_, DefaultRootWindow(display_), 900, 100, 160, 120, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  XMapWindow(display_, foreign);
  XSync(display_, False);
  MessageLog& log = NewLog();
  PaintFlat(&log, RGB(0, 160, 160));
  WNDCLASSEX wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // A window procedure cannot capture, so the log is found through the window's user data. Until
    // that is set, messages go to DefWindowProc.
    auto* log = reinterpret_cast<MessageLog*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (log && log->handler) {
      if (auto result = log->handler(hwnd, message, wParam, lParam)) return *result;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
  };
  wc.lpszClassName = "ForeignSaver";
  RegisterClassEx(&wc);
  HWND hwnd = platform::AdoptForeignWindow(foreign, "ForeignSaver");
  ASSERT_NE(hwnd, nullptr);
  SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&log));
  RECT rect;
  GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.right - rect.left, 160);
  // Asks for a fresh paint now that the log is attached; one handled earlier would not have used
  // its colour.
  InvalidateRect(hwnd, nullptr, TRUE);
  EXPECT_TRUE(PumpUntil([&] { return ScreenPixel(980, 160) == Rgb(RGB(0, 160, 160)); }));
  // Our window dies; theirs stays.
  DestroyWindow(hwnd);
  Pump();
  XWindowAttributes still;
  // The server fails this query for a window that no longer exists, so success shows that only our
  // handle went away. The test made the window and destroys it itself.
  EXPECT_TRUE(XGetWindowAttributes(display_, foreign, &still));
  XDestroyWindow(display_, foreign);
  XSync(display_, False);
}

TEST_F(X11DisplayTest, ACaptureGetsThePointerOutsideOurWindowsAndTheCursorFollows) {
  MessageLog& log = NewLog();
  HWND hwnd = MakePainted(&log, RECT{100, 100, 200, 200}, RGB(20, 20, 160));
  SetForegroundWindow(hwnd);
  platform::testinput::MoveTo(POINT{150, 150});
  Pump();
  // The cursor's serial changes with the cursor shown, so the test can see the switch without
  // knowing what either image looks like.
  XFixesCursorImage* before = XFixesGetCursorImage(display_);
  SetCursor(LoadCursor(nullptr, IDC_HAND));
  XSync(display_, False);
  XFixesCursorImage* after = XFixesGetCursorImage(display_);
  ASSERT_TRUE(before && after);
  EXPECT_NE(before->cursor_serial, after->cursor_serial);
  XFree(before);
  XFree(after);

  SetCapture(hwnd);
  platform::testinput::MoveTo(POINT{700, 650});  // over no window of ours
  Pump();
  ASSERT_FALSE(log.Only(WM_MOUSEMOVE).empty());
  // Positions stay relative to the capturing window even far outside it: (700 - 100, 650 - 100) =
  // (600, 550).
  EXPECT_EQ(log.Only(WM_MOUSEMOVE).back().lParam, MAKELPARAM(600, 550));
  ReleaseCapture();
  // Taken after the release, so only moves that arrive without the capture could raise it.
  size_t moves = log.Count(WM_MOUSEMOVE);
  platform::testinput::MoveTo(POINT{720, 660});
  Pump();
  EXPECT_EQ(log.Count(WM_MOUSEMOVE), moves) << "released: the root's pointer is not ours";
}

TEST_F(X11DisplayTest, AWorkAreaChangeReachesTheWindowsAndTheMetrics) {
  if (platform::x11::WindowManagerRunning()) GTEST_SKIP() << "the manager owns the work area";
  MessageLog& log = NewLog();
  MakePainted(&log, RECT{100, 100, 200, 200}, RGB(20, 160, 20));
  Atom workarea = XInternAtom(display_, "_NET_WORKAREA", False);
  // The property holds x, y, width and height, not a rectangle's edges: top 24 plus height 1000
  // gives the bottom of 1024 checked below.
  long area[4] = {0, 24, 1280, 1000};
  XChangeProperty(display_, DefaultRootWindow(display_), workarea, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(area), 4);
  XSync(display_, False);
  // One change of the property must give exactly one message, not one for each step of handling
  // it.
  EXPECT_TRUE(PumpUntil([&] { return log.Count(WM_SETTINGCHANGE) == 1; }));
  EXPECT_EQ(log.Only(WM_SETTINGCHANGE)[0].wParam, static_cast<WPARAM>(SPI_SETWORKAREA));
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.top, 24);
  EXPECT_EQ(work.bottom, 1024);
  // The root window outlives this test, so the reduced area is removed before another test reads
  // it.
  XDeleteProperty(display_, DefaultRootWindow(display_), workarea);
  XSync(display_, False);
}

using X11DisplayDeathTest = X11Test;

TEST_F(X11DisplayDeathTest, ALostConnectionEndsTheProgramWithAMessage) {
  // A fresh process: a forked one would share our sockets.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process whose loop never ends by itself. It can pass only if the
  // platform layer notices the closed socket, prints the message to stderr and exits with code 1.
  EXPECT_EXIT(
      {
        MessageLog& log = NewLog();
        MakePainted(&log, RECT{10, 10, 60, 60}, RGB(1, 1, 1));
        auto* connection = static_cast<platform::x11::Connection*>(platform::Backend().ForThread());
        shutdown(ConnectionNumber(connection->display), SHUT_RDWR);
        for (;;)
          Pump();
      },
      testing::ExitedWithCode(1), "lost the connection to the X display");
}

}  // namespace
}  // namespace qvtest
