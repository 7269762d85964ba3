// Image buttons paint their own window from an image set: the picture of the
// state's index centred over the fill colour (CSkinImageButton and
// CSkinPngButton), or a push-button face with the picture and the text
// (CImageButton).
#include <gtest/gtest.h>

#include "platform/gdi/TextTrace.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/buttons/ImageButton.h"
#include "ui/buttons/SkinPngButton.h"
#include "ui/tests/SkinParent.h"
#include "ui/tests/SkinStrips.h"

namespace {

using uitest::PixelAt;

// No two of these colours match, and none is the grey 0x333333 the first test expects as fill, so
// a single pixel tells which picture was painted.
constexpr COLORREF kNormal = RGB(200, 0, 0), kPressed = RGB(0, 0, 200), kHover = RGB(0, 200, 0),
                   kDisabled = RGB(128, 128, 128);
// A 40 x 30 button at (20, 20) of the parent; pictures 10 x 10.
constexpr int kLeft = 20, kTop = 20;
// In the button's own coordinates. A 10 x 10 picture centred in 40 x 30 covers x 15 to 24 and y 10
// to 19, so this point is inside it and (2, 2) is well outside.
constexpr POINT kCentre{20, 15};

class SkinImageButtonTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    parentHwnd = parent.Open(200, 100);
  }
  // Makes a plain BUTTON with no skin; each test subclasses the handle itself. The parent must be
  // open already, which SetUp sees to.
  HWND MakeButton(const char* text = "", int width = 40) {
    return ::CreateWindowEx(0, "BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, kLeft, kTop,
                            width, 30, parentHwnd, reinterpret_cast<HMENU>(uintptr_t{1401}),
                            nullptr, nullptr);
  }
  static UINT Png(COLORREF color) { return uitest::RegisterStrip({color}, 10, 10); }
  // Takes a point in the button. SkinParent::Open puts the parent at screen (100, 100), hence the
  // 100; kCentre becomes (140, 135). The pump lets the button handle the move before a pixel is
  // read.
  void MoveTo(POINT inButton) {
    platform::testinput::MoveTo(POINT{100 + kLeft + inButton.x, 100 + kTop + inButton.y});
    qvtest::Pump();
  }

  uitest::SkinParent parent;
  HWND parentHwnd = nullptr;
};

TEST_F(SkinImageButtonTest, PngButtonShowsThePictureOfEachState) {
  ui::CSkinPngButton button;
  // Ids and indexes both go in the order normal, pressed, hover, disabled. The result is 0 when
  // every picture loads.
  EXPECT_EQ(0, button.SubclassWithPngs(MakeButton(), Png(kNormal), Png(kPressed), Png(kHover),
                                       Png(kDisabled), 0, 1, 2, 3));
  qvtest::Pump();
  HWND hwnd = button;
  EXPECT_EQ(kNormal, PixelAt(hwnd, kCentre.x, kCentre.y));
  EXPECT_EQ(RGB(0x33, 0x33, 0x33), PixelAt(hwnd, 2, 2)) << "the fill colour around the picture";
  MoveTo(kCentre);
  EXPECT_EQ(kHover, PixelAt(hwnd, kCentre.x, kCentre.y));
  platform::testinput::Press();
  qvtest::Pump();
  EXPECT_EQ(kPressed, PixelAt(hwnd, kCentre.x, kCentre.y));
  platform::testinput::Release();
  // Screen (220, 220) is off the button and below the parent's last row, so hover has ended before
  // the normal picture is expected.
  MoveTo({100, 100});
  EXPECT_EQ(kNormal, PixelAt(hwnd, kCentre.x, kCentre.y));
  ::EnableWindow(hwnd, FALSE);
  qvtest::Pump();
  EXPECT_EQ(kDisabled, PixelAt(hwnd, kCentre.x, kCentre.y));
}

TEST_F(SkinImageButtonTest, MissingPictureLeavesItsStateOnTheNormalOne) {
  ui::CSkinPngButton button;
  // The pressed id has no resource behind it, so the call reports -1 but still keeps the other
  // three pictures.
  EXPECT_EQ(-1, button.SubclassWithPngs(MakeButton(), Png(kNormal), uitest::UnusedPngId(),
                                        Png(kHover), Png(kDisabled), 0, 1, 2, 3));
  // Only normal, hover and disabled are stored, at 0, 1 and 2, while the caller asked for 0, 2 and
  // 3. Without an adjustment hover would show the disabled grey.
  EXPECT_EQ(3, button.OwnImages().GetCount());
  qvtest::Pump();
  HWND hwnd = button;
  MoveTo(kCentre);
  EXPECT_EQ(kHover, PixelAt(hwnd, kCentre.x, kCentre.y)) << "not shifted onto the next picture";
  platform::testinput::Press();
  qvtest::Pump();
  EXPECT_EQ(kNormal, PixelAt(hwnd, kCentre.x, kCentre.y)) << "pressed has no picture of its own";
  platform::testinput::Release();
  MoveTo({100, 100});
  ::EnableWindow(hwnd, FALSE);
  qvtest::Pump();
  EXPECT_EQ(kDisabled, PixelAt(hwnd, kCentre.x, kCentre.y));
}

TEST_F(SkinImageButtonTest, IndexesFollowFocusWithoutHoverModeAndFallBackToNormal) {
  ui::CSkinImageSet set;
  // The button is handed a pointer to this set, so the set is declared first and therefore
  // destroyed last.
  for (COLORREF c : {kNormal, kPressed, kHover})
    set.AddPng(Png(c));
  ui::CSkinImageButton button;
  button.SetImageSet(&set);
  button.SetImages(0, 1, 2);  // no disabled picture
  ASSERT_TRUE(button.SubclassButton(MakeButton()));
  qvtest::Pump();
  HWND hwnd = button;
  MoveTo(kCentre);
  EXPECT_EQ(kNormal, PixelAt(hwnd, kCentre.x, kCentre.y)) << "the mouse alone changes nothing";
  ::SetFocus(hwnd);
  qvtest::Pump();
  EXPECT_EQ(kHover, PixelAt(hwnd, kCentre.x, kCentre.y));
  ::SetFocus(parentHwnd);
  ::EnableWindow(hwnd, FALSE);
  qvtest::Pump();
  // Focus went back to the parent before the disabling, so the focus picture plays no part here;
  // with no disabled index the button uses index 0.
  EXPECT_EQ(kNormal, PixelAt(hwnd, kCentre.x, kCentre.y));
}

TEST_F(SkinImageButtonTest, ImageButtonDrawsAFacePictureAndText) {
  ui::CImageButton button;
  ASSERT_EQ(0, button.SubclassWithPng(MakeButton("Print", 120), Png(kNormal)));
  EXPECT_FALSE(button.IsThemed());
  platform::gdi::StartTextTrace();
  // Text is recorded only between the start and stop of the trace, so a repaint is forced inside
  // it.
  button.Invalidate();
  qvtest::Pump();
  auto runs = platform::gdi::StopTextTrace();
  HWND hwnd = button;
  EXPECT_EQ(kNormal, PixelAt(hwnd, 4, 4)) << "picture 0 at (4, 4)";
  EXPECT_EQ(kNormal, PixelAt(hwnd, 13, 13));
  // The picture covers 4 to 13 both ways, so 14 is the first pixel past it.
  EXPECT_NE(kNormal, PixelAt(hwnd, 14, 14));
  EXPECT_NE(::GetSysColor(COLOR_BTNFACE), PixelAt(hwnd, 119, 29)) << "the frame's edge";
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ("Print", runs.back().text);
  // Runs are placed on the top-level's surface.
  EXPECT_EQ(10 + 8, runs.back().rect.left - kLeft) << "the text starts 8 px after the picture";

  // Row 1 lies above the picture, so this samples the face alone, before the pointer arrives.
  COLORREF cold = PixelAt(hwnd, 60, 1);
  MoveTo({60, 15});
  platform::testinput::Press();
  qvtest::Pump();
  EXPECT_NE(cold, PixelAt(hwnd, 60, 1)) << "the pushed face differs";
  platform::testinput::Release();
  qvtest::Pump();
}

}  // namespace
