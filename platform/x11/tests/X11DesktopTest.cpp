// What the desktop sees of us and tells us: our own cursors, window icons,
// a minimize done by the window manager, and the clipboard handed to a
// clipboard manager when we exit.
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/window/TestInput.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Internal.h"
#include "platform/x11/tests/X11TestSupport.h"

namespace qvtest {
namespace {

// An icon of one premultiplied ARGB colour, its top-left pixel `corner`.
HICON SolidIcon(int size, uint32_t argb, uint32_t corner, POINT hotspot = {}, bool cursor = false) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  // Cairo must be flushed before its pixels are written directly and told with mark_dirty
  // afterwards, or it may go on using stale contents.
  cairo_surface_flush(image);
  auto* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < size; ++y) {
    // Rows are stepped by the stride cairo reports, not by size * 4, because a stride may include
    // padding.
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < size; ++x)
      row[x] = argb;
  }
  // Written after the fill, so only pixel (0, 0) differs. Without a distinct corner a swapped or
  // shifted image would still look right.
  reinterpret_cast<uint32_t*>(data)[0] = corner;
  cairo_surface_mark_dirty(image);
  HICON icon = platform::gdi::IconFromSurface(image, hotspot, cursor);
  cairo_surface_destroy(image);
  return icon;
}

// The helpers talk to the server over display_, so they show what other clients would see and not
// what the platform layer believes. Each read is a single snapshot: a test that expects a change
// wraps it in PumpUntil, which keeps our own messages running meanwhile.
class X11DesktopTest : public X11Test {
 protected:
  Atom Intern(const char* name) { return XInternAtom(display_, name, False); }

  // _NET_WM_ICON as size -> (top-left pixel, centre pixel).
  std::map<unsigned long, std::pair<unsigned long, unsigned long>> Icons(Window window) {
    // Keyed by width, so the order of the images in the property does not matter to a comparison;
    // of two images with the same width the later one wins.
    std::map<unsigned long, std::pair<unsigned long, unsigned long>> icons;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit items, not bytes. A 16 and a 32 pixel icon together take (2
    // + 256) + (2 + 1024) = 1284 of them.
    if (XGetWindowProperty(display_, window, Intern("_NET_WM_ICON"), 0, 1 << 20, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
      // Xlib hands out format 32 data as an array of long, which is 8 bytes an item on 64-bit
      // systems; reading it as uint32_t would split the items.
      auto* values = reinterpret_cast<unsigned long*>(data);
      for (unsigned long i = 0; i + 2 <= count;) {
        unsigned long w = values[i], h = values[i + 1];
        // An image whose pixels would run past the end stops the parse, and the images before it
        // are kept. A 16 x 16 icon needs 258 items, so it is dropped if only 200 remain.
        if (w == 0 || i + 2 + w * h > count) break;
        // The pixels are row by row: the centre of a 16 x 16 image is pixel 8 * 16 + 8 = 136. The
        // mask drops the bits above 31, which a sign-extended long can carry when alpha is 0x80 or
        // more.
        icons[w] = {values[i + 2] & 0xFFFFFFFF, values[i + 2 + (h / 2) * w + w / 2] & 0xFFFFFFFF};
        i += 2 + w * h;
      }
    }
    if (data) XFree(data);
    return icons;
  }

  // WM_STATE's state: 1 normal, 3 iconic, -1 none.
  long WmState(Window window) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    long state = -1;
    Atom wm_state = Intern("WM_STATE");
    // WM_STATE is both the property and its type. A missing property gives no items, so state
    // keeps its -1.
    if (XGetWindowProperty(display_, window, wm_state, 0, 2, False, wm_state, &type, &format,
                           &count, &after, &data) == Success &&
        data && count >= 1) {
      state = reinterpret_cast<long*>(data)[0];
    }
    if (data) XFree(data);
    return state;
  }

  // What a window manager does: WM_STATE on the client.
  void SetWmState(Window window, long state) {
    Atom wm_state = Intern("WM_STATE");
    // Format 32 data is passed as longs whatever their size. The second item is the icon window,
    // of which there is none.
    long value[2] = {state, None};
    XChangeProperty(display_, window, wm_state, wm_state, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(value), 2);
    XSync(display_, False);
  }

  // The message names the client's window but is sent to the root. The event mask addresses it to
  // whoever selected substructure redirection or notification there, which a window manager does;
  // without a manager nobody acts on it.
  void SendToRoot(Window window, const char* type, std::array<long, 5> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Intern(type);
    event.xclient.format = 32;
    for (size_t i = 0; i < data.size(); ++i)
      event.xclient.data.l[i] = data[i];
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display_, False);
  }
};

TEST_F(X11DesktopTest, ResourceCursorsShowTheirPixelsAndHotspot) {
  MessageLog& log = NewLog();
  MakePainted(&log, RECT{100, 100, 200, 200}, RGB(20, 20, 160));
  // The server shows the cursor of the window under the pointer, so the pointer has to rest inside
  // the painted window before SetCursor can be observed.
  platform::testinput::MoveTo(POINT{150, 150});
  Pump();
  struct Shown {
    int width = 0, height = 0, xhot = -1, yhot = -1;
    uint32_t corner = 0, centre = 0;
  };
  // The cursor the server shows, once it took our change.
  auto shown_when = [&](const std::function<bool(const Shown&)>& wanted) {
    // Holds the last image read even if the wait runs out, so the checks after a failed wait
    // report the actual cursor and not defaults.
    Shown shown;
    PumpUntil([&] {
      XFixesCursorImage* image = XFixesGetCursorImage(display_);
      if (!image) return false;
      // XFixes stores one pixel in each unsigned long, hence the narrowing. For a 24 x 24 image
      // the centre is at index 24 * 12 + 12 = 300.
      shown = Shown{image->width,
                    image->height,
                    image->xhot,
                    image->yhot,
                    static_cast<uint32_t>(image->pixels[0]),
                    static_cast<uint32_t>(
                        image->pixels[image->width * (image->height / 2) + image->width / 2])};
      XFree(image);
      return wanted(shown);
    });
    return shown;
  };

  // The drag cursor of our resources, hotspot (6, 2).
  HCURSOR drag = LoadCursor(nullptr, MAKEINTRESOURCE(339));
  ASSERT_NE(drag, nullptr);
  SetCursor(drag);
  Shown shown = shown_when([](const Shown& s) { return s.xhot == 6; });
  EXPECT_EQ(shown.width, 32);
  EXPECT_EQ(shown.height, 32);
  EXPECT_EQ(shown.xhot, 6);
  EXPECT_EQ(shown.yhot, 2);

  // Pixels go over as they are, translucent ones premultiplied; a hotspot
  // outside the image is kept inside.
  SetCursor(SolidIcon(24, 0xFF10C020, 0x80400000, POINT{30, 5}, true));
  shown = shown_when([](const Shown& s) { return s.width == 24; });
  // The hotspot asked for was (30, 5) in an image 24 wide: x is pulled back to the last column,
  // 23, while y already fits and stays 5.
  EXPECT_EQ(shown.xhot, 23);
  EXPECT_EQ(shown.yhot, 5);
  EXPECT_EQ(shown.corner, 0x80400000u);
  EXPECT_EQ(shown.centre, 0xFF10C020u);

  // A system cursor again after ours.
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  // What the arrow looks like depends on the server's cursor theme, so the test can only require
  // that our image is gone. Three fields are compared because a theme's arrow may well be 24 wide
  // too.
  auto ours = [](const Shown& s) {
    return s.width == 24 && s.xhot == 23 && s.corner == 0x80400000u;
  };
  shown = shown_when([&](const Shown& s) { return !ours(s); });
  EXPECT_FALSE(ours(shown));
}

TEST_F(X11DesktopTest, ClassAndWindowIconsBecomeNetWmIconInBothSizes) {
  WNDCLASSEX wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "QvIconedWindow";
  // The corner is premultiplied: alpha 0x80 with red 0x80. Divided by alpha, red becomes 0x80 *
  // 255 / 0x80 = 255, the 0x80FF0000 expected in the property below.
  wc.hIcon = SolidIcon(32, 0xFFFF0000, 0x80800000);
  wc.hIconSm = SolidIcon(16, 0xFF0000FF, 0xFF0000FF);
  RegisterClassEx(&wc);
  HWND hwnd = CreateWindowEx(0, "QvIconedWindow", "icons", WS_OVERLAPPEDWINDOW, 100, 100, 200, 150,
                             nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  Pump();
  Window xid = platform::x11::NativeWindow(hwnd);
  ASSERT_NE(xid, 0u);
  using Icons = std::map<unsigned long, std::pair<unsigned long, unsigned long>>;
  // Straight alpha for the manager: half-transparent full red.
  EXPECT_EQ(this->Icons(xid),
            (Icons{{16, {0xFF0000FF, 0xFF0000FF}}, {32, {0x80FF0000, 0xFFFF0000}}}));

  HICON green = SolidIcon(48, 0xFF00FF00, 0xFF00FF00);
  // WM_SETICON returns the window's previous icon. The result is 0 here because the red one
  // belongs to the class and was never set on the window.
  EXPECT_EQ(SendMessage(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(green)), 0);
  // Another connection's change: it shows once the server took it.
  Icons expected{{16, {0xFF0000FF, 0xFF0000FF}}, {48, {0xFF00FF00, 0xFF00FF00}}};
  EXPECT_TRUE(PumpUntil([&] { return this->Icons(xid) == expected; }));
  HICON white = SolidIcon(20, 0xFFFFFFFF, 0xFFFFFFFF);
  SendMessage(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(white));
  // Each change replaces the whole property: width 16 must disappear when 20 comes in, and the big
  // icon must survive a change of the small one.
  expected = Icons{{20, {0xFFFFFFFF, 0xFFFFFFFF}}, {48, {0xFF00FF00, 0xFF00FF00}}};
  EXPECT_TRUE(PumpUntil([&] { return this->Icons(xid) == expected; }));

  EXPECT_EQ(SendMessage(hwnd, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(green));
  // A null icon removes the window's own small icon and returns it, after which the class's icon
  // applies again.
  EXPECT_EQ(SendMessage(hwnd, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(white));
  EXPECT_EQ(SendMessage(hwnd, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(wc.hIconSm))
      << "the class's small icon shows again";
  EXPECT_TRUE(PumpUntil([&] { return this->Icons(xid).count(16) == 1; }));
}

TEST_F(X11DesktopTest, AMinimizeByTheWindowManagerReachesTheProgramAsTheSystemCommand) {
  MessageLog& log = NewLog();
  HWND hwnd = MakeWindow(&log, RECT{120, 120, 420, 320}, WS_OVERLAPPEDWINDOW);
  ShowWindow(hwnd, SW_SHOW);
  Pump();
  Window xid = platform::x11::NativeWindow(hwnd);
  ASSERT_NE(xid, 0u);
  // Both setups run the same checks. With a manager the test sends it requests and lets it act;
  // without one the test plays the manager and writes WM_STATE itself.
  bool wm = platform::x11::WindowManagerRunning();

  auto commands = [&] {
    std::vector<WPARAM> seen;
    for (const auto& s : log.Only(WM_SYSCOMMAND))
      seen.push_back(s.wParam & 0xFFF0);
    return seen;
  };
  if (wm) {
    // The manager has to have taken the window over before it is asked to iconify it.
    ASSERT_TRUE(PumpUntil([&] { return WmState(xid) == NormalState; }));
  }
  if (wm) {
    SendToRoot(xid, "WM_CHANGE_STATE", {IconicState, 0, 0, 0, 0});
  } else {
    // Nobody else writes WM_STATE here, so the normal state is set first to make the iconic one a
    // change from a mapped window.
    SetWmState(xid, NormalState);
    SetWmState(xid, IconicState);
  }
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(hwnd) != FALSE; }));
  // The whole list is compared, so a minimize reported twice fails as surely as one that is
  // missing. Later comparisons are cumulative, since the log is not cleared.
  EXPECT_EQ(commands(), std::vector<WPARAM>{SC_MINIMIZE});

  if (wm) {
    // Source 2 marks the request as a pager's, that is, a direct action of the user, which
    // managers are less inclined to refuse than an application's own.
    SendToRoot(xid, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0, 0, 0});
  } else {
    SetWmState(xid, NormalState);
  }
  ASSERT_TRUE(PumpUntil([&] { return IsIconic(hwnd) == FALSE; }));
  EXPECT_EQ(commands(), (std::vector<WPARAM>{SC_MINIMIZE, SC_RESTORE}));
  // Back where it was, not where a minimized window is parked.
  RECT after;
  GetWindowRect(hwnd, &after);
  // The limit is loose because a manager's frame may shift the window a little, while a parked
  // window lies far off the screen. The width must be exact: 420 - 120 = 300.
  EXPECT_GT(after.left, -1000);
  EXPECT_EQ(after.right - after.left, 300);
  XWindowAttributes attributes{};
  EXPECT_TRUE(PumpUntil([&] {
    return XGetWindowAttributes(display_, xid, &attributes) && attributes.map_state == IsViewable;
  }));

  if (!wm) return;
  // Our own minimize iconifies the window once, without a second command.
  ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_TRUE(PumpUntil([&] { return WmState(xid) == IconicState; }));
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_TRUE(PumpUntil([&] { return WmState(xid) == NormalState; }));
  Pump();
  EXPECT_EQ(commands(), (std::vector<WPARAM>{SC_MINIMIZE, SC_RESTORE}));

  // A restore that comes before the manager has iconified the window: its
  // late report of the icon is no new minimize.
  for (int i = 0; i < 5; ++i) {
    // Nothing is pumped between the two calls, so the restore is made before any report about the
    // minimize can be handled. Several rounds give the race more chances to show.
    ShowWindow(hwnd, SW_MINIMIZE);
    ShowWindow(hwnd, SW_RESTORE);
    Pump();
  }
  EXPECT_TRUE(PumpUntil([&] { return WmState(xid) == NormalState; }));
  Pump();
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_EQ(commands(), (std::vector<WPARAM>{SC_MINIMIZE, SC_RESTORE}));
}

// SW_SHOWNOACTIVATE on a display: a window manager maps the window without
// focusing it (its user time is 0), and a later activation of ours still
// reaches it.
TEST_F(X11DesktopTest, AWindowShownWithoutActivationIsNotFocusedByTheManagerThatMapsIt) {
  MessageLog& log = NewLog();
  HWND front = MakeWindow(&log, RECT{100, 100, 400, 300}, WS_OVERLAPPEDWINDOW);
  ShowWindow(front, SW_SHOW);
  PumpUntilOnDisplay(front);
  const bool wm = platform::x11::WindowManagerRunning();
  const Window front_xid = platform::x11::NativeWindow(front);
  // Asks the server who has the keyboard. GetForegroundWindow gives only the program's own view,
  // and the two can disagree, so the test checks both.
  auto input_focus = [&] {
    Window focus = None;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  };
  if (wm) {
    // The front window must hold the focus first, or finding it there later would prove nothing
    // about the quiet one.
    ASSERT_TRUE(PumpUntil([&] { return input_focus() == front_xid; }));
  }

  HWND quiet = MakeWindow(&log, RECT{500, 100, 800, 300}, WS_OVERLAPPEDWINDOW);
  ShowWindow(quiet, SW_SHOWNOACTIVATE);
  const Window quiet_xid = platform::x11::NativeWindow(quiet);
  ASSERT_NE(quiet_xid, 0u);
  // Once the server shows it, it has the property set before the map.
  PumpUntilOnDisplay(quiet);
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display_, quiet_xid, Intern("_NET_WM_USER_TIME"), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data),
            Success);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(reinterpret_cast<long*>(data)[0], 0);
  XFree(data);
  // The manager's decision about the focus comes with its managing the
  // window, which WM_STATE ends.
  if (wm) {
    ASSERT_TRUE(PumpUntil([&] { return WmState(quiet_xid) == NormalState; }));
  }
  XSync(display_, False);
  Pump();
  // Neither the program nor, below, the server may have moved the focus, although the quiet window
  // is now mapped and managed.
  EXPECT_EQ(GetForegroundWindow(), front);
  if (wm) {
    EXPECT_EQ(input_focus(), front_xid);
  }

  SetForegroundWindow(quiet);
  if (wm) {
    EXPECT_TRUE(PumpUntil([&] { return input_focus() == quiet_xid; }));
  }
  EXPECT_EQ(GetForegroundWindow(), quiet);
}

// A clipboard manager: owns CLIPBOARD_MANAGER and, asked to save, copies
// the clipboard's text before it answers; a mute one never answers.
class TestClipboardManager {
 public:
  // The window and the ownership are set up before the thread starts, so Xlib calls on this
  // connection do not overlap. After XSync the server knows the owner, and a hand-over may begin
  // as soon as the constructor returns.
  explicit TestClipboardManager(bool answers) : answers_(answers) {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
    XSetSelectionOwner(display_, manager_, window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { Run(); });
  }
  ~TestClipboardManager() {
    // The thread uses the connection until its loop ends, so it is joined before the display is
    // closed. The 20 ms poll timeout lets it notice the flag without an event.
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }
  std::string saved() {
    std::lock_guard<std::mutex> lock(mu_);
    return saved_;
  }
  int requests() const { return requests_; }

 private:
  // Saving takes two steps: a SAVE_TARGETS request makes us ask for the clipboard's text, and the
  // answer goes out only once that text has arrived. The program handing over must therefore serve
  // its clipboard while it waits.
  void Run() {
    Atom save_targets = XInternAtom(display_, "SAVE_TARGETS", False);
    Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    Atom copy = XInternAtom(display_, "QV_TEST_COPY", False);
    XSelectionRequestEvent pending{};
    while (!stop_) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 20);
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionRequest && event.xselectionrequest.target == save_targets) {
          // Counted before the mute case is left, so a test can tell a request that was ignored
          // from one that was never made.
          ++requests_;
          if (!answers_) continue;
          pending = event.xselectionrequest;
          XConvertSelection(display_, clipboard, utf8, copy, window_, CurrentTime);
        } else if (event.type == SelectionNotify && event.xselection.selection == clipboard) {
          Atom type;
          int format;
          unsigned long count, after;
          unsigned char* data = nullptr;
          // Reading with delete set removes the property, leaving it free for the next copy. If
          // the owner refused the conversion there is no data: saved_ stays as it was, but the
          // request is still answered.
          if (XGetWindowProperty(display_, window_, copy, 0, 1 << 20, True, AnyPropertyType, &type,
                                 &format, &count, &after, &data) == Success &&
              data) {
            std::lock_guard<std::mutex> lock(mu_);
            saved_.assign(reinterpret_cast<char*>(data), count);
          }
          if (data) XFree(data);
          // Sent after saved_ is filled, so a test whose hand-over succeeded can read saved() at
          // once.
          platform::x11::AnswerSelectionRequest(display_, pending, pending.property);
        }
      }
      XFlush(display_);
    }
  }

  bool answers_;
  Display* display_;
  Window window_;
  Atom manager_;
  // Started in the constructor's body, when the members declared below are already initialised.
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mu_;
  std::string saved_;
};

TEST_F(X11DesktopTest, AtExitTheClipboardManagerTakesWhatWeOwn) {
  platform::Clipboard& clipboard = platform::Backend().clipboard();
  {
    // The inner block ends this manager: closing its connection destroys its window, and the
    // server then has no CLIPBOARD_MANAGER owner for the next case.
    TestClipboardManager manager(true);
    ASSERT_TRUE(clipboard.SetText("kept after we are gone"));
    EXPECT_TRUE(platform::x11::HandOverClipboard());
    EXPECT_EQ(manager.saved(), "kept after we are gone");

    clipboard.Clear();
    EXPECT_FALSE(platform::x11::HandOverClipboard()) << "nothing of ours to keep";
    // Still the one request from before: an empty clipboard must not even be offered.
    EXPECT_EQ(manager.requests(), 1);
  }

  // No manager: nothing is asked and nothing waits.
  ASSERT_TRUE(clipboard.SetText("gone with us"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::x11::HandOverClipboard());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  // A manager that never answers costs the bounded wait only.
  TestClipboardManager mute(false);
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::x11::HandOverClipboard());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // One request shows that the hand-over failed by waiting in vain, not by overlooking the
  // manager.
  EXPECT_EQ(mute.requests(), 1);
  clipboard.Clear();
}

}  // namespace
}  // namespace qvtest
