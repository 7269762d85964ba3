// Message orders of the window manager, written from Win32's documented
// behaviour: SetWindowPos, ShowWindow, activation by call, SetFocus, capture
// loss and destruction.
#include <gtest/gtest.h>

#include "platform/window/TestInput.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;
using Order = std::vector<std::pair<HWND, UINT>>;

// The filter that During hands to Sequence, so the expected lists in this file speak only of these
// messages. WM_CREATE, WM_PAINT and WM_NCPAINT are not in it and may arrive in between without
// failing a test. The lists are compared whole, so a message added here has to be added to each
// expectation in which it occurs.
const std::vector<UINT> kWatched = {WM_SHOWWINDOW,
                                    WM_WINDOWPOSCHANGING,
                                    WM_GETMINMAXINFO,
                                    WM_NCCALCSIZE,
                                    WM_WINDOWPOSCHANGED,
                                    WM_MOVE,
                                    WM_SIZE,
                                    WM_ACTIVATEAPP,
                                    WM_NCACTIVATE,
                                    WM_ACTIVATE,
                                    WM_SETFOCUS,
                                    WM_KILLFOCUS,
                                    WM_CAPTURECHANGED,
                                    WM_DESTROY,
                                    WM_NCDESTROY,
                                    WM_PARENTNOTIFY,
                                    WM_ENABLE};

// The windows of a test share one log, so messages sent to different windows stand in a single
// sequence and their interleaving can be checked.
class MessageOrderTest : public qvtest::WindowTest {
 protected:
  MessageLog log;
};

// Records only what happens during `act`.
template <typename Act>
Order During(MessageLog& log, Act act) {
  // The log is not cleared between steps. The number of watched entries before the act marks where
  // the new ones begin: with 12 entries from the setup, the result starts at index 12. Both counts
  // need the same filter, or the index would point at the wrong entry.
  size_t before = qvtest::Sequence(log, kWatched).size();
  act();
  auto all = qvtest::Sequence(log, kWatched);
  // The iterator offset is signed, hence the cast. `act` must not clear the log, or `before` could
  // lie past the end.
  return Order(all.begin() + static_cast<long>(before), all.end());
}

TEST_F(MessageOrderTest, CreationSizesThenShowsAVisibleWindow) {
  HWND made = nullptr;
  // `made` is captured by reference because the handle is known only once MakeWindow returns. The
  // expected list is built after During, so it already holds the real handle.
  auto order = During(log, [&] {
    made = qvtest::MakeWindow(&log, RECT{10, 20, 210, 120}, WS_POPUP | WS_VISIBLE);
  });
  ASSERT_NE(made, nullptr);
  // Creation reports WM_SIZE before WM_MOVE, the reverse of the order in SetWindowPosTable. The
  // activation messages fall between the two position messages of the show. WM_ACTIVATEAPP is part
  // of it because no window of the application was active before.
  EXPECT_EQ(order, (Order{{made, WM_NCCALCSIZE},
                          {made, WM_SIZE},
                          {made, WM_MOVE},
                          {made, WM_SHOWWINDOW},
                          {made, WM_WINDOWPOSCHANGING},
                          {made, WM_ACTIVATEAPP},
                          {made, WM_NCACTIVATE},
                          {made, WM_ACTIVATE},
                          {made, WM_SETFOCUS},
                          {made, WM_WINDOWPOSCHANGED}}));
  EXPECT_EQ(GetActiveWindow(), made);
  EXPECT_EQ(GetFocus(), made);
  EXPECT_EQ(GetForegroundWindow(), made);
}

// The cases run in order on the same two windows, so each starts from the geometry the one before
// it left. The popup goes from 100x100 at (0,0) to (5,6), to 50x60, to 70x80 at (1,2) and at last
// to (3,3). A reordered or changed case must still alter the position or size for its WM_MOVE or
// WM_SIZE to be due.
TEST_F(MessageOrderTest, SetWindowPosTable) {
  HWND popup = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  HWND framed = qvtest::MakeWindow(&log, RECT{0, 0, 300, 200}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  struct Case {
    const char* what;
    HWND hwnd;
    // With SWP_NOMOVE the x and y of a case are ignored, with SWP_NOSIZE its cx and cy; the zeros
    // in the table are such fillers.
    int x, y, cx, cy;
    UINT flags;
    std::vector<UINT> expected;
  };
  // Keeps z-order and activation out of the calls, so no activation or focus messages mix into the
  // expected lists.
  const UINT quiet = SWP_NOZORDER | SWP_NOACTIVATE;
  // WM_NCCALCSIZE is due when the size changes or SWP_FRAMECHANGED asks for it, while WM_MOVE and
  // WM_SIZE follow WM_WINDOWPOSCHANGED. SWP_NOSENDCHANGING drops only the first message.
  // WM_GETMINMAXINFO appears in the last case because WS_OVERLAPPEDWINDOW includes the sizing
  // frame, which the popup lacks.
  const Case cases[] = {
      {"move",
       popup,
       5,
       6,
       0,
       0,
       quiet | SWP_NOSIZE,
       {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE}},
      {"size",
       popup,
       0,
       0,
       50,
       60,
       quiet | SWP_NOMOVE,
       {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_SIZE}},
      {"both",
       popup,
       1,
       2,
       70,
       80,
       quiet,
       {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}},
      {"nothing",
       popup,
       0,
       0,
       0,
       0,
       quiet | SWP_NOMOVE | SWP_NOSIZE,
       {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}},
      {"frame",
       popup,
       0,
       0,
       0,
       0,
       quiet | SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED,
       {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED}},
      {"no changing",
       popup,
       3,
       3,
       0,
       0,
       quiet | SWP_NOSIZE | SWP_NOSENDCHANGING,
       {WM_WINDOWPOSCHANGED, WM_MOVE}},
      {"resizable asks min and max",
       framed,
       0,
       0,
       400,
       300,
       quiet | SWP_NOMOVE,
       {WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_SIZE}},
  };
  for (const auto& c : cases) {
    auto order = During(log, [&] { SetWindowPos(c.hwnd, nullptr, c.x, c.y, c.cx, c.cy, c.flags); });
    std::vector<UINT> got;
    for (auto& [hwnd, message] : order) {
      // Also proves that the other window of the test hears nothing of the call.
      EXPECT_EQ(hwnd, c.hwnd) << c.what;
      got.push_back(message);
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
  RECT rect;
  GetWindowRect(popup, &rect);
  // The left edge comes from the "no changing" case and the width from "both"; the last case
  // resizes only the framed window.
  EXPECT_EQ(rect.left, 3);
  EXPECT_EQ(rect.right - rect.left, 70);
}

TEST_F(MessageOrderTest, TheMinMaxAnswerBoundsTheSize) {
  // Installed before the window exists, so a query during creation would get the same answer. Only
  // WM_GETMINMAXINFO is answered here; the empty optional gives no result for other messages.
  log.handler = [](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_GETMINMAXINFO) {
      // lParam points at the sender's structure, so the limits are returned by writing into it;
      // the 0 says only that the message was handled.
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = POINT{200, 150};
      info->ptMaxTrackSize = POINT{500, 400};
      return 0;
    }
    return std::nullopt;
  };
  HWND framed = qvtest::MakeWindow(&log, RECT{0, 0, 300, 200}, WS_THICKFRAME);
  // Asking for 50x50 is raised to the 200x150 minimum, 900x900 is cut to the 500x400 maximum, and
  // 320x240 lies between them and is kept. The last pair must stay last, because the client check
  // below counts on a width of 320.
  for (auto [asked, kept] :
       {std::pair{SIZE{50, 50}, SIZE{200, 150}}, std::pair{SIZE{900, 900}, SIZE{500, 400}},
        std::pair{SIZE{320, 240}, SIZE{320, 240}}}) {
    SetWindowPos(framed, nullptr, 0, 0, asked.cx, asked.cy, SWP_NOMOVE | SWP_NOZORDER);
    RECT rect;
    GetWindowRect(framed, &rect);
    EXPECT_EQ(rect.right - rect.left, kept.cx);
    EXPECT_EQ(rect.bottom - rect.top, kept.cy);
  }
  // The thick frame takes 3 pixels from each side of the client area.
  RECT client;
  GetClientRect(framed, &client);
  // A client rect starts at 0, so its right edge is its width: 320 less 3 on the left and 3 on the
  // right gives 314.
  EXPECT_EQ(client.right, 320 - 6);
}

TEST_F(MessageOrderTest, ShowAndHideTable) {
  // Created hidden, so it takes no activation, and `b` is the active window when the steps begin.
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP);
  HWND b = qvtest::MakeWindow(&log, RECT{50, 50, 150, 150}, WS_POPUP | WS_VISIBLE);
  ASSERT_EQ(GetActiveWindow(), b);

  // Each step starts from the state the last one left: `a` is shown without activation, hidden
  // while inactive, shown with activation, then hidden while active.
  EXPECT_EQ(During(log, [&] { ShowWindow(a, SW_SHOWNA); }),
            (Order{{a, WM_SHOWWINDOW}, {a, WM_WINDOWPOSCHANGING}, {a, WM_WINDOWPOSCHANGED}}));
  EXPECT_EQ(GetActiveWindow(), b) << "SW_SHOWNA does not activate";

  // Hiding an inactive window sends the same three messages as showing it; WM_SHOWWINDOW tells the
  // two apart by its wParam, which the log comparison leaves out.
  EXPECT_EQ(During(log, [&] { ShowWindow(a, SW_HIDE); }),
            (Order{{a, WM_SHOWWINDOW}, {a, WM_WINDOWPOSCHANGING}, {a, WM_WINDOWPOSCHANGED}}));

  // Showing activates: the old active window hears it first, the
  // application does not change, the new window gets the focus.
  EXPECT_EQ(During(log, [&] { ShowWindow(a, SW_SHOW); }), (Order{{a, WM_SHOWWINDOW},
                                                                 {a, WM_WINDOWPOSCHANGING},
                                                                 {b, WM_NCACTIVATE},
                                                                 {b, WM_ACTIVATE},
                                                                 {a, WM_NCACTIVATE},
                                                                 {a, WM_ACTIVATE},
                                                                 {b, WM_KILLFOCUS},
                                                                 {a, WM_SETFOCUS},
                                                                 {a, WM_WINDOWPOSCHANGED}}));

  // Hiding the active window hides it first, then activation moves on (b
  // is the frontmost visible window already, so it is not raised).
  EXPECT_EQ(During(log, [&] { ShowWindow(a, SW_HIDE); }), (Order{{a, WM_SHOWWINDOW},
                                                                 {a, WM_WINDOWPOSCHANGING},
                                                                 {a, WM_WINDOWPOSCHANGED},
                                                                 {a, WM_NCACTIVATE},
                                                                 {a, WM_ACTIVATE},
                                                                 {b, WM_NCACTIVATE},
                                                                 {b, WM_ACTIVATE},
                                                                 {a, WM_KILLFOCUS},
                                                                 {b, WM_SETFOCUS}}));
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_FALSE(IsWindowVisible(a));
}

TEST_F(MessageOrderTest, ActivationByCallAndFocus) {
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  HWND child = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, 0, a);
  // Created last and visible, so it takes the activation from `a`, and the test can start by
  // giving it back.
  HWND b = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  ASSERT_EQ(GetActiveWindow(), b);

  // The new window is raised first, then the old one hears of it.
  EXPECT_EQ(During(log, [&] { SetActiveWindow(a); }), (Order{{a, WM_WINDOWPOSCHANGING},
                                                             {a, WM_WINDOWPOSCHANGED},
                                                             {b, WM_NCACTIVATE},
                                                             {b, WM_ACTIVATE},
                                                             {a, WM_NCACTIVATE},
                                                             {a, WM_ACTIVATE},
                                                             {b, WM_KILLFOCUS},
                                                             {a, WM_SETFOCUS}}));
  // Confirms the raise that the position messages announced: `a` is now first among its siblings
  // in z-order.
  EXPECT_EQ(GetWindow(a, GW_HWNDFIRST), a);

  // The child lies in the window that is already active, so only the focus moves and no activation
  // messages are sent.
  EXPECT_EQ(During(log, [&] { SetFocus(child); }),
            (Order{{a, WM_KILLFOCUS}, {child, WM_SETFOCUS}}));

  // Focus into an inactive top-level activates it first.
  EXPECT_EQ(SetFocus(b), child);
  // SetFocus returned the previous focus window, `child`, while activation went from its parent to
  // `b`.
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_EQ(GetFocus(), b);

  // Another application takes the front: one WM_ACTIVATEAPP per window.
  platform::testinput::ActivateOtherApplication();
  // The call above stays outside the recording because the messages it causes arrive only when the
  // queue is pumped.
  auto order = During(log, [] { qvtest::Pump(); });
  // The active window is deactivated first, then both top-level windows hear WM_ACTIVATEAPP, and
  // the focus goes last. `child` gets none of these, since it is neither top-level nor focused.
  EXPECT_EQ(order, (Order{{b, WM_NCACTIVATE},
                          {b, WM_ACTIVATE},
                          {b, WM_ACTIVATEAPP},
                          {a, WM_ACTIVATEAPP},
                          {b, WM_KILLFOCUS}}));
  // With another application in front, the foreground window is reported as null, not as some
  // foreign handle.
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(MessageOrderTest, CaptureLoss) {
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  HWND b = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, 0, a);
  SetCapture(a);
  // Reads the log anew on each call, because it grows between the checks. It covers the whole
  // test, so the count of 1 below also shows that the first SetCapture, with no earlier holder,
  // sent no message.
  auto changed = [&] { return log.Only(WM_CAPTURECHANGED); };
  SetCapture(b);
  ASSERT_EQ(changed().size(), 1u);
  EXPECT_EQ(changed()[0].hwnd, a);
  // The message goes to the window that loses the capture, and lParam names the one that gains it.
  // After ReleaseCapture nobody gains it, so lParam is 0.
  EXPECT_EQ(changed()[0].lParam, reinterpret_cast<LPARAM>(b));
  ReleaseCapture();
  ASSERT_EQ(changed().size(), 2u);
  EXPECT_EQ(changed()[1].hwnd, b);
  EXPECT_EQ(changed()[1].lParam, 0);
  // Hiding, disabling and destroying the capture window each end it.
  for (int how = 0; how < 3; ++how) {
    // A new child for each pass, because the last one was left hidden or disabled. Those windows
    // still exist, so the handle is a different one and the last log entry cannot be mistaken for
    // that of an earlier pass.
    HWND c = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, 0, a);
    SetCapture(c);
    if (how == 0) ShowWindow(c, SW_HIDE);
    if (how == 1) EnableWindow(c, FALSE);
    if (how == 2) DestroyWindow(c);
    EXPECT_EQ(GetCapture(), nullptr) << how;
    EXPECT_EQ(changed().back().hwnd, c) << how;
  }
}

TEST_F(MessageOrderTest, DestroyHidesDeactivatesThenDestroysParentFirst) {
  // Created before `top`, so it is visible but inactive and can take over the activation when
  // `top` goes.
  HWND other = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  HWND top = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  HWND child = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, 0, top);
  // For a popup the parent argument names the owner. This window is hidden, so its destruction
  // shows up as WM_DESTROY and WM_NCDESTROY alone, with no hiding or activation.
  HWND owned = qvtest::MakeWindow(&log, RECT{0, 0, 50, 50}, WS_POPUP, 0, top);
  // Puts the focus below the destroyed window, so WM_KILLFOCUS must go to the child and not to
  // `top`.
  SetFocus(child);
  auto order = During(log, [&] { DestroyWindow(top); });
  // The owned window is gone completely before `top` is even hidden. After the activation has
  // passed to `other`, WM_DESTROY runs from parent to child, but WM_NCDESTROY reaches the child
  // first, so the parent outlives it. No WM_ACTIVATEAPP is due, as the activation stays within the
  // application.
  EXPECT_EQ(order, (Order{{owned, WM_DESTROY},
                          {owned, WM_NCDESTROY},
                          {top, WM_WINDOWPOSCHANGING},
                          {top, WM_WINDOWPOSCHANGED},
                          {top, WM_NCACTIVATE},
                          {top, WM_ACTIVATE},
                          {other, WM_NCACTIVATE},
                          {other, WM_ACTIVATE},
                          {child, WM_KILLFOCUS},
                          {other, WM_SETFOCUS},
                          {top, WM_DESTROY},
                          {child, WM_DESTROY},
                          {child, WM_NCDESTROY},
                          {top, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_EQ(GetActiveWindow(), other);
  // Destroying the last window leaves the application inactive.
  EXPECT_EQ(During(log, [&] { DestroyWindow(other); }), (Order{{other, WM_WINDOWPOSCHANGING},
                                                               {other, WM_WINDOWPOSCHANGED},
                                                               {other, WM_NCACTIVATE},
                                                               {other, WM_ACTIVATE},
                                                               {other, WM_ACTIVATEAPP},
                                                               {other, WM_KILLFOCUS},
                                                               {other, WM_DESTROY},
                                                               {other, WM_NCDESTROY}}));
  // With no window left to take over, the list above holds a WM_ACTIVATEAPP that the destruction
  // of `top` did not.
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

}  // namespace
