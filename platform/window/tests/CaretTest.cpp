// The caret: blinking on the test clock, counted hiding, taken off while
// its owner paints, and gone with its owner.
#include <gtest/gtest.h>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Caret.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;

// The tests read the caret through one pixel: the handler paints the client area white, so red is
// 255 without the caret and 0 where the caret inverts it.
class CaretTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    log.handler = [this](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == WM_ERASEBKGND) return 1;
      if (message != WM_PAINT) return std::nullopt;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      // Sampled between BeginPaint and FillRect; after the white fill it would read 255 whether or
      // not the caret had been taken off.
      seen_in_paint = Pixel();
      FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      EndPaint(hwnd, &ps);
      return 0;
    };
    window = qvtest::MakeWindow(&log, RECT{50, 50, 150, 150}, WS_POPUP | WS_VISIBLE);
    // Paints at once, so that the pixel is white before a test creates its caret.
    UpdateWindow(window);
  }

  // The red channel inside the caret's rect at (10,10)-(12,20).
  int Pixel() { return platform::Snapshot(window).GetPixelColor(11, 15).red; }

  // Moves the clock by exactly one blink interval, then pumps so that the blink is handled; one
  // call flips a shown caret once.
  void Blink() {
    platform::AdvanceClock(GetCaretBlinkTime());
    qvtest::Pump();
  }

  MessageLog log;
  HWND window = nullptr;
  int seen_in_paint = -1;
};

TEST_F(CaretTest, BlinksOnTheClockAndHidesByCount) {
  ASSERT_TRUE(CreateCaret(window, nullptr, 2, 10));
  ASSERT_TRUE(SetCaretPos(10, 10));
  EXPECT_EQ(Pixel(), 255) << "a new caret is hidden";
  ASSERT_TRUE(ShowCaret(window));
  EXPECT_EQ(Pixel(), 0) << "shown at once, inverted";
  Blink();
  EXPECT_EQ(Pixel(), 255);
  Blink();
  EXPECT_EQ(Pixel(), 0);

  // Two hides need two shows: after the first ShowCaret one hide is left, so even a blink leaves
  // the pixel at 255, and the second ShowCaret brings the caret back.
  HideCaret(window);
  HideCaret(window);
  EXPECT_EQ(Pixel(), 255);
  ShowCaret(window);
  Blink();
  EXPECT_EQ(Pixel(), 255) << "one hide still stands";
  ShowCaret(window);
  EXPECT_EQ(Pixel(), 0);

  POINT where;
  ASSERT_TRUE(GetCaretPos(&where));
  EXPECT_EQ(where.x, 10);
  EXPECT_EQ(where.y, 10);
  // The caret is visible when it moves, so its old place must turn white again. At its new place
  // it covers (40, 40) to (42, 50), which holds the pixel read after DestroyCaret.
  SetCaretPos(40, 40);
  EXPECT_EQ(Pixel(), 255) << "moving takes the caret off its old place";
  ASSERT_TRUE(DestroyCaret());
  EXPECT_EQ(platform::Snapshot(window).GetPixelColor(41, 45).red, 255) << "destroying erases";
}

TEST_F(CaretTest, OwnerPaintsWithoutTheCaret) {
  CreateCaret(window, nullptr, 2, 10);
  SetCaretPos(10, 10);
  ShowCaret(window);
  ASSERT_EQ(Pixel(), 0);
  InvalidateRect(window, nullptr, FALSE);
  // Sends WM_PAINT before returning, so seen_in_paint already holds this paint's sample on the
  // next line.
  UpdateWindow(window);
  EXPECT_EQ(seen_in_paint, 255) << "BeginPaint took the caret off";
  EXPECT_EQ(Pixel(), 0) << "EndPaint put it back";
}

TEST_F(CaretTest, DiesWithItsOwnerAndAnswersOnlyIt) {
  MessageLog other_log;
  HWND other = qvtest::MakeWindow(&other_log, RECT{200, 50, 300, 150}, WS_POPUP | WS_VISIBLE);
  CreateCaret(window, nullptr, 2, 10);
  // Both windows belong to this thread, so the refusal depends on which window owns the caret, not
  // on the thread.
  EXPECT_FALSE(ShowCaret(other));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ShowCaret(nullptr)) << "null means the caret's owner";

  DestroyWindow(window);
  POINT where;
  EXPECT_FALSE(GetCaretPos(&where));
  EXPECT_FALSE(SetCaretPos(1, 1));
  EXPECT_FALSE(DestroyCaret());
  Blink();  // the blink of a dead caret does nothing

  // The dead owner's caret does not block a new one for another window.
  EXPECT_TRUE(CreateCaret(other, nullptr, 1, 1));
  EXPECT_TRUE(ShowCaret(other));
  EXPECT_FALSE(CreateCaret(reinterpret_cast<HWND>(0x1234), nullptr, 1, 1));

  // The blink time is set without naming a window or caret, so the old value is kept and put back
  // at the end. The refused 0 comes before the accepted 100.
  UINT old = GetCaretBlinkTime();
  EXPECT_FALSE(SetCaretBlinkTime(0));
  EXPECT_TRUE(SetCaretBlinkTime(100));
  EXPECT_EQ(GetCaretBlinkTime(), 100u);
  SetCaretBlinkTime(old);
  DestroyWindow(other);
}

}  // namespace
