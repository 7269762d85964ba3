// ScrollWindowEx and ScrollWindow: the store's pixels move, the uncovered
// area is reported and invalidated, the update region and children follow.
#include <gtest/gtest.h>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Gives each test a borderless 100x100 popup at screen (100,100), so a client point is its screen
// point less 100 on both axes.
class ScrollingTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    Prepare();
  }

  // Does not destroy an earlier window, so a caller that wants a second one destroys the first
  // itself. Messages are pumped before the markers are drawn, so that painting due from creation
  // cannot come later and cover them.
  void Prepare() {
    window = qvtest::MakeWindow(&log, {100, 100, 200, 200}, WS_POPUP | WS_VISIBLE);
    qvtest::Pump();
    // White, with a red marker at (20,20) and a blue one at (70,20), all
    // painted and valid.
    HDC dc = GetDC(window);
    Fill(dc, {0, 0, 100, 100}, kWhite);
    Fill(dc, {20, 20, 30, 30}, kRed);
    Fill(dc, {70, 20, 80, 30}, kBlue);
    ReleaseDC(window, dc);
    ValidateRect(window, nullptr);
  }

  static void Fill(HDC dc, RECT rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
  }

  COLORREF Pixel(int x, int y) {
    HDC dc = GetDC(window);
    COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return colour;
  }

  // Bounding box of the pending update in client coordinates, all zeros if there is none. Reading
  // it neither erases nor validates, so it can be asked repeatedly.
  RECT Update() {
    RECT rect{};
    GetUpdateRect(window, &rect, FALSE);
    return rect;
  }

  MessageLog log;
  HWND window = nullptr;
};

// Each case scrolls by (10,5), which takes the red marker to (30,25)-(40,35) and the blue one to
// (80,25)-(90,35). The probes sit where old and new marker squares do not overlap. A whole-client
// scroll uncovers an L, a left strip 10 wide and a top strip 5 high, hence COMPLEXREGION with the
// full client as its box. With the clip, pixels from x 40 on fill its left side, so just the top
// strip is left: a SIMPLEREGION.
TEST_F(ScrollingTest, PixelsMoveAndTheUncoveredAreaIsReported) {
  struct Case {
    const char* name;
    std::optional<RECT> scroll, clip;
    COLORREF at_old_red, at_new_red, at_new_blue, at_old_blue;
    RECT uncovered;
    int complexity;
  } cases[] = {
      {"whole client", {}, {}, kWhite, kRed, kBlue, kWhite, {0, 0, 100, 100}, COMPLEXREGION},
      // The blue marker lies outside the scrolled rect and stays.
      {"left half", RECT{0, 0, 50, 100}, {}, kWhite, kRed, kWhite, kBlue, {0, 0, 50, 100},
       COMPLEXREGION},
      // The clip keeps the red marker's destination out: only the blue one moves.
      {"clipped", {}, RECT{50, 0, 100, 100}, kRed, kWhite, kBlue, kWhite, {50, 0, 100, 5},
       SIMPLEREGION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case has moved the markers and left an update region, so each case starts on a
    // new window.
    DestroyWindow(window);
    Prepare();
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    RECT reported{};
    int result = ScrollWindowEx(window, 10, 5, c.scroll ? &*c.scroll : nullptr,
                                c.clip ? &*c.clip : nullptr, region, &reported, SW_INVALIDATE);
    EXPECT_EQ(result, c.complexity);
    EXPECT_EQ(Pixel(22, 22), c.at_old_red);
    EXPECT_EQ(Pixel(32, 27), c.at_new_red);
    EXPECT_EQ(Pixel(82, 27), c.at_new_blue);
    EXPECT_EQ(Pixel(72, 22), c.at_old_blue);
    EXPECT_TRUE(reported == c.uncovered);
    RECT box;
    GetRgnBox(region, &box);
    EXPECT_TRUE(box == c.uncovered);
    EXPECT_TRUE(Update() == c.uncovered);
    // In the whole-client case this point is inside the bounding box but not in the L, which shows
    // that the region is not merely the box.
    EXPECT_FALSE(PtInRegion(region, 60, 60));
    DeleteObject(region);
  }
}

// With no flags the uncovered L is still returned as COMPLEXREGION but is not added to the update
// region. The dirty square (20,20)-(30,30) just shifts by (10,5).
TEST_F(ScrollingTest, WithoutInvalidateOnlyThePendingUpdateMoves) {
  RECT dirty{20, 20, 30, 30};
  InvalidateRect(window, &dirty, FALSE);
  RECT reported;
  EXPECT_EQ(ScrollWindowEx(window, 10, 5, nullptr, nullptr, nullptr, &reported, 0),
            COMPLEXREGION);
  EXPECT_TRUE(Update() == (RECT{30, 25, 40, 35}));
  // Scrolling it out of the client area leaves nothing to paint.
  ScrollWindowEx(window, 0, -50, nullptr, nullptr, nullptr, nullptr, 0);
  // The square's rows 25 to 35 went to -25 to -15, above the client area.
  EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE));
}

TEST_F(ScrollingTest, ChildrenMoveWithScrollChildrenOrANullRect) {
  HWND inside = qvtest::MakeWindow(&log, {10, 10, 20, 20}, WS_CHILD | WS_VISIBLE, 0,
                                   window);
  HWND outside = qvtest::MakeWindow(&log, {60, 60, 70, 70}, WS_CHILD | WS_VISIBLE, 0,
                                    window);
  qvtest::Pump();
  RECT left{0, 0, 50, 50};
  // The rect covers the child at (10,10) but not the one at (60,60), so only the first moves by
  // (5,5), to screen (115,115).
  ScrollWindowEx(window, 5, 5, &left, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN);
  RECT r;
  GetWindowRect(inside, &r);
  EXPECT_TRUE(r == (RECT{115, 115, 125, 125}));
  GetWindowRect(outside, &r);
  EXPECT_TRUE(r == (RECT{160, 160, 170, 170}));
  auto moves = log.Only(WM_MOVE);
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back().hwnd, inside);
  // WM_MOVE carries the position in the parent's client coordinates, 10 + 5 on each axis, not the
  // screen position checked above.
  EXPECT_EQ(moves.back().lParam, MAKELPARAM(15, 15));

  // ScrollWindow with a null rect moves every child and invalidates what
  // the scroll uncovered.
  ValidateRect(window, nullptr);
  EXPECT_TRUE(ScrollWindow(window, 0, -5, nullptr, nullptr));
  GetWindowRect(inside, &r);
  EXPECT_TRUE(r == (RECT{115, 110, 125, 120}));
  GetWindowRect(outside, &r);
  EXPECT_TRUE(r == (RECT{160, 155, 170, 165}));
  RECT update;
  GetUpdateRect(window, &update, FALSE);
  // Moving the content up 5 pixels uncovers the bottom rows 95 to 100 and no others.
  EXPECT_EQ(update.top, 95);
  EXPECT_EQ(update.bottom, 100);
}

TEST_F(ScrollingTest, ADeadWindowFails) {
  DestroyWindow(window);
  // Clears the last error so that the code checked below must come from the ScrollWindowEx call.
  SetLastError(0);
  EXPECT_EQ(ScrollWindowEx(window, 1, 1, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE),
            ERROR);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_FALSE(ScrollWindow(window, 1, 1, nullptr, nullptr));
}

}  // namespace
