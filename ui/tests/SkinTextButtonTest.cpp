// Skin text buttons: a narrow strip stretched to the button's width with its
// edges kept, per-state caption colours, and the icon beside the caption.
#include <gtest/gtest.h>

#include "platform/gdi/TextTrace.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/buttons/SkinTextButton.h"
#include "ui/tests/SkinParent.h"
#include "ui/tests/SkinStrips.h"

namespace {

using uitest::PixelAt;
using uitest::SkinParent;

// Frame k of the strip: left edge, middle, right edge colours.
struct FrameColors {
  COLORREF left, middle, right;
};
// The row index is the frame number; the tests expect row 0 at rest, 1 under the pointer, 2
// pressed and 3 disabled. The three shades in a row differ, so one pixel tells both the frame and
// the slice it came from.
const FrameColors kFrames[] = {
    {RGB(250, 0, 0), RGB(200, 0, 0), RGB(150, 0, 0)},
    {RGB(0, 250, 0), RGB(0, 200, 0), RGB(0, 150, 0)},
    {RGB(0, 0, 250), RGB(0, 0, 200), RGB(0, 0, 150)},
    {RGB(250, 250, 0), RGB(200, 200, 0), RGB(150, 150, 0)},
};
// At 50 pixels the strip is narrower than the 200-pixel button and wider than the 30-pixel one, so
// the same art serves both the stretching and the centring test.
constexpr int kStripWidth = 50, kFrameHeight = 20;
constexpr COLORREF kIcon = RGB(255, 0, 255);
// Each state has a colour of its own, so the colour in a text trace is enough to name the state.
constexpr COLORREF kCaption = RGB(240, 240, 240), kHoverCaption = RGB(255, 255, 0),
                   kPressedCaption = RGB(0, 255, 255), kDisabledCaption = RGB(120, 120, 120);
// The button: 200 x 30 at (20, 40) of the parent.
constexpr int kLeft = 20, kTop = 40, kWidth = 200, kHeight = 30;

// Columns 0 to 7 take the left colour, 8 to 41 the middle and 42 to 49 the right. The seam tests
// depend on the 8-pixel edges.
platform::Image ThreeSliceStrip() {
  platform::Image strip;
  strip.Create(kStripWidth, kFrameHeight * 4, 32);
  for (int k = 0; k < 4; ++k) {
    for (int y = 0; y < kFrameHeight; ++y) {
      for (int x = 0; x < kStripWidth; ++x) {
        COLORREF c = x < 8                  ? kFrames[k].left
                     : x >= kStripWidth - 8 ? kFrames[k].right
                                            : kFrames[k].middle;
        // Pixels are stored blue, green, red, alpha. Alpha is 255 throughout, so no skin shows
        // through the frame itself.
        uint8_t* p = strip.GetRow(static_cast<uint32_t>(k * kFrameHeight + y)) + x * 4;
        p[0] = GetBValue(c);
        p[1] = GetGValue(c);
        p[2] = GetRValue(c);
        p[3] = 255;
      }
    }
  }
  return strip;
}

class SkinTextButtonTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    parentHwnd = parent.Open(300, 120);
    stripId = uitest::RegisterPng(uitest::PngBytes(ThreeSliceStrip()));
  }

  // The 1301 passed as a menu handle is the control id, which is how CreateWindowEx reads that
  // argument for a WS_CHILD window.
  HWND MakeButton(const char* text, int width = kWidth) {
    return ::CreateWindowEx(0, "BUTTON", text, WS_CHILD | WS_VISIBLE, kLeft, kTop, width, kHeight,
                            parentHwnd, reinterpret_cast<HMENU>(uintptr_t{1301}), nullptr, nullptr);
  }

  // The parent keeps a pointer to the caller's button, so the button has to outlive any painting
  // that follows.
  void Show(ui::CSkinTextButton& button) {
    parent.children = {&button};
    ::InvalidateRect(parentHwnd, nullptr, TRUE);
    qvtest::Pump();
  }

  // Recomposes the button and returns the caption runs of the last
  // composition (the parent may repaint the area more than once).
  std::vector<platform::gdi::TextRun> Captions(ui::CSkinTextButton& button) {
    // The trace has to be running before Refresh and stay on until the pump has delivered the
    // paint.
    platform::gdi::StartTextTrace();
    button.Refresh();
    qvtest::Pump();
    auto runs = platform::gdi::StopTextTrace();
    // Earlier runs are dropped, so a size of 1 in the callers means that a caption was drawn at
    // all, not that it was drawn just once.
    if (runs.size() > 1) runs.erase(runs.begin(), runs.end() - 1);
    return runs;
  }

  // Shifts a point in the parent's client area by 100 on both axes to get the screen point the
  // input needs: {120, 55} becomes (220, 155).
  void MoveTo(POINT client) {
    platform::testinput::MoveTo(POINT{100 + client.x, 100 + client.y});
    qvtest::Pump();
  }

  SkinParent parent;
  HWND parentHwnd = nullptr;
  UINT stripId = 0;
};

TEST_F(SkinTextButtonTest, NarrowStripKeepsItsEdgesAndStretchesTheMiddle) {
  ui::CSkinTextButton button;
  ASSERT_EQ(0, button.SubclassWithPng(MakeButton(""), stripId, 4));
  Show(button);
  RECT window;
  button.GetWindowRect(&window);
  EXPECT_EQ(kWidth, window.right - window.left) << "a text button keeps its size";

  // The frame is centred vertically, not stretched: 40 + (30 - 20) / 2 = 45, so it covers rows 45
  // to 64 and the probes read row 55.
  const int band = kTop + (kHeight - kFrameHeight) / 2;
  struct Probe {
    int x;
    COLORREF FrameColors::*part;
  };
  // The probes sit on both sides of each seam: 7 and 8 on the left, 191 and 192 on the right.
  // Scaling the whole strip would widen the edges and fail at 8 and 191.
  const Probe probes[] = {{0, &FrameColors::left},
                          {7, &FrameColors::left},
                          {8, &FrameColors::middle},
                          {100, &FrameColors::middle},
                          {kWidth - 9, &FrameColors::middle},
                          {kWidth - 8, &FrameColors::right},
                          {kWidth - 1, &FrameColors::right}};
  auto expectFrame = [&](int k) {
    for (const Probe& probe : probes)
      EXPECT_EQ(kFrames[k].*probe.part, PixelAt(parentHwnd, kLeft + probe.x, band + 10))
          << "frame " << k << ", x " << probe.x;
    // Row 42 lies inside the button but above the band that begins at 45.
    EXPECT_EQ(SkinParent::BandAt(kTop + 2), PixelAt(parentHwnd, kLeft + 100, kTop + 2))
        << "the skin shows above the band";
  };
  expectFrame(0);
  MoveTo({kLeft + 100, kTop + 15});
  expectFrame(1);
  platform::testinput::Press();
  qvtest::Pump();
  expectFrame(2);
  platform::testinput::Release();
  // Row 120 is below the button, which ends at 70. Moving off before disabling keeps hover out of
  // the last check.
  MoveTo({kLeft + 100, kTop + 80});
  ::EnableWindow(button, FALSE);
  qvtest::Pump();
  expectFrame(3);
}

// Here 50 columns meet a 30-pixel button: (50 - 30) / 2 = 10 are cut on each side, leaving columns
// 10 to 39. These are all middle colour, so an edge colour would mean the strip was squeezed or
// left-aligned.
TEST_F(SkinTextButtonTest, WideStripIsCentred) {
  ui::CSkinTextButton button;
  ASSERT_EQ(0, button.SubclassWithPng(MakeButton("", 30), stripId, 4));
  Show(button);
  const int y = kTop + kHeight / 2;
  EXPECT_EQ(kFrames[0].middle, PixelAt(parentHwnd, kLeft, y))
      << "column 10 of the strip at the left edge";
  EXPECT_EQ(kFrames[0].middle, PixelAt(parentHwnd, kLeft + 29, y));
}

TEST_F(SkinTextButtonTest, CaptionTakesTheColourOfTheState) {
  ui::CSkinTextButton button;
  ASSERT_EQ(0, button.SubclassWithPng(MakeButton("Save"), stripId, 4));
  button.SetCaptionFont(kCaption, kDisabledCaption, "Tahoma", 11, true);
  button.SetTextColors(kHoverCaption, kPressedCaption);
  Show(button);

  auto captionColor = [&] {
    auto runs = Captions(button);
    EXPECT_EQ(1u, runs.size());
    // No caption uses the colour value 1, so a missing run fails the caller's comparison instead
    // of reading an empty vector.
    if (runs.empty()) return COLORREF{1};
    EXPECT_EQ("Save", runs[0].text);
    EXPECT_EQ(11, runs[0].pixelSize);
    // Run rectangles are relative to the button, so the centre is compared with 100 and kLeft is
    // not added.
    int centre = (runs[0].rect.left + runs[0].rect.right) / 2;
    EXPECT_NEAR(kWidth / 2, centre, 2) << "centred without an icon";
    return runs[0].color;
  };
  EXPECT_EQ(kCaption, captionColor());
  MoveTo({kLeft + 100, kTop + 15});
  EXPECT_EQ(kHoverCaption, captionColor());
  platform::testinput::Press();
  qvtest::Pump();
  EXPECT_EQ(kPressedCaption, captionColor());
  platform::testinput::Release();
  MoveTo({kLeft + 100, kTop + 80});
  ::EnableWindow(button, FALSE);
  qvtest::Pump();
  EXPECT_EQ(kDisabledCaption, captionColor());
  ::EnableWindow(button, TRUE);
  // Check mode is switched on before the check is set. The pointer is off the button by now, so
  // the pressed colour can come from the checked state alone.
  button.m_checkMode = true;
  button.SetCheck(true);
  EXPECT_EQ(kPressedCaption, captionColor()) << "checked";
}

TEST_F(SkinTextButtonTest, IconSitsBesideTheCaptionOnEitherSide) {
  // The icon is one opaque magenta frame, a colour that no strip frame contains.
  UINT iconId = uitest::RegisterStrip({kIcon}, 16, 16);
  for (bool onRight : {false, true}) {
    SCOPED_TRACE(onRight ? "icon on the right" : "icon on the left");
    ui::CSkinTextButton button;
    ASSERT_EQ(0, button.SubclassWithPng(MakeButton("Save"), stripId, 4));
    button.SetCaptionFont(kCaption, kDisabledCaption, "Tahoma", 11, false);
    ASSERT_TRUE(button.SetIconFromPng(iconId, onRight));
    Show(button);
    auto runs = Captions(button);
    ASSERT_EQ(1u, runs.size());
    const RECT& text = runs[0].rect;
    const int y = kTop + kHeight / 2;
    // The icon lies 4 px beside the caption (2 px further on the right).
    int iconLeft = onRight ? text.right + 4 : text.left - 4 - 16;
    // iconLeft is relative to the button, so kLeft is added to reach the parent's pixels; 8 more
    // is the middle of the 16-pixel icon.
    int probe = kLeft + iconLeft + 8;
    EXPECT_EQ(kIcon, PixelAt(parentHwnd, probe, y));
    // Both alternatives fall in the gap between icon and caption: 2 pixels before a right-hand
    // icon, or 2 past the end of a left-hand one.
    EXPECT_NE(kIcon, PixelAt(parentHwnd, kLeft + (onRight ? iconLeft - 2 : iconLeft + 18), y));
    // Icon and caption together are centred.
    int groupLeft = onRight ? text.left : iconLeft;
    // The centred group includes the padding at its outer end: 2 pixels after a right-hand icon, 4
    // after the caption when the icon is on the left.
    int groupRight = onRight ? iconLeft + 16 + 2 : text.right + 4;
    EXPECT_NEAR(kWidth / 2, (groupLeft + groupRight) / 2, 3);
    ::DestroyWindow(button);
  }
  ui::CSkinTextButton noIcon;
  EXPECT_FALSE(noIcon.SetIconFromPng(uitest::UnusedPngId(), false));
}

TEST_F(SkinTextButtonTest, MissingStripStillShowsTheCaption) {
  ui::CSkinTextButton button;
  // The -1 reports the missing picture, yet the button is still subclassed: the checks below find
  // its caption and its plain background.
  EXPECT_EQ(-1, button.SubclassWithPng(MakeButton("Save"), uitest::UnusedPngId(), 4));
  button.SetCaptionFont(RGB(0, 0, 0), kDisabledCaption, "Tahoma", 11, false);
  Show(button);
  auto runs = Captions(button);
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ("Save", runs[0].text);
  EXPECT_EQ(button.BackgroundColor(), PixelAt(parentHwnd, kLeft + 5, kTop + 5));
}

}  // namespace
