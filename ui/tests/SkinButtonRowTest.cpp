// A row of skin buttons, one per state, over a skinned background, saved as
// a snapshot for a person to look at: picture buttons, caption buttons with
// a stretched strip and an icon, and the plain fallback of a button whose
// picture is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/buttons/SkinTextButton.h"
#include "ui/tests/SkinParent.h"
#include "ui/tests/SkinStrips.h"

namespace {

using uitest::PixelAt;

struct Shade {
  COLORREF top, bottom, edge;
};

// A four-frame strip of rounded, vertically shaded pills with soft corners.
platform::Image PillStrip(int width, int height, const Shade (&frames)[4]) {
  platform::Image strip;
  strip.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height * 4), 32);
  const double radius = height / 2.5;
  for (int k = 0; k < 4; ++k) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = strip.GetRow(static_cast<uint32_t>(k * height + y));
      double t = static_cast<double>(y) / (height - 1);
      for (int x = 0; x < width; ++x) {
        // Distance outside the rounded rectangle decides the coverage.
        double cx = std::clamp(x + 0.5, radius, width - radius);
        double cy = std::clamp(y + 0.5, radius, height - radius);
        double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;
        double cover = std::clamp(0.5 - d, 0.0, 1.0);
        bool edge = d > -1.5;
        COLORREF c = frames[k].edge;
        if (!edge) {
          auto mix = [&](BYTE a, BYTE b) { return static_cast<uint8_t>(a + (b - a) * t); };
          c = RGB(mix(GetRValue(frames[k].top), GetRValue(frames[k].bottom)),
                  mix(GetGValue(frames[k].top), GetGValue(frames[k].bottom)),
                  mix(GetBValue(frames[k].top), GetBValue(frames[k].bottom)));
        }
        row[x * 4 + 0] = GetBValue(c);
        row[x * 4 + 1] = GetGValue(c);
        row[x * 4 + 2] = GetRValue(c);
        row[x * 4 + 3] = static_cast<uint8_t>(cover * 255);
      }
    }
  }
  return strip;
}

const Shade kPill[4] = {
    {RGB(110, 130, 170), RGB(60, 75, 110), RGB(30, 35, 50)},      // normal
    {RGB(150, 180, 230), RGB(80, 110, 170), RGB(200, 220, 255)},  // hover
    {RGB(50, 65, 100), RGB(100, 120, 160), RGB(20, 25, 40)},      // pressed
    {RGB(120, 120, 120), RGB(95, 95, 95), RGB(70, 70, 70)},       // disabled
};

class SkinButtonRowTest : public qvtest::WindowTest {};

TEST_F(SkinButtonRowTest, EachStateOverTheSkin) {
  uitest::SkinParent parent;
  HWND hwnd = parent.Open(420, 100);
  UINT pill = uitest::RegisterPng(uitest::PngBytes(PillStrip(60, 24, kPill)));
  UINT narrow = uitest::RegisterPng(uitest::PngBytes(PillStrip(40, 24, kPill)));
  UINT icon = uitest::RegisterStrip({RGB(250, 200, 40)}, 12, 12, 2);

  auto makeButton = [&](const char* text, int x, int y, int width) {
    return ::CreateWindowEx(0, "BUTTON", text, WS_CHILD | WS_VISIBLE, x, y, width, 24, hwnd,
                            nullptr, nullptr, nullptr);
  };
  // Row 1: picture buttons (normal, hover, checked, disabled); row 2: the
  // same as caption buttons; at the end of row 1 a button with no picture.
  ui::CSkinButton pictures[4];
  ui::CSkinTextButton captions[4];
  const char* names[4] = {"Normal", "Hover", "Checked", "Disabled"};
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(0, pictures[k].SubclassWithPng(makeButton("", 10 + 70 * k, 10, 60), pill, 4));
    ASSERT_EQ(0,
              captions[k].SubclassWithPng(makeButton(names[k], 10 + 100 * k, 55, 90), narrow, 4));
    captions[k].SetCaptionFont(RGB(235, 235, 235), RGB(170, 170, 170), "Tahoma", 11, true);
    captions[k].SetTextColors(RGB(255, 255, 255), RGB(255, 220, 120));
    if (k == 0) captions[k].SetIconFromPng(icon, false);
    if (k == 1) captions[k].SetIconFromPng(icon, true);
    parent.children.push_back(&pictures[k]);
    parent.children.push_back(&captions[k]);
  }
  ui::CSkinButton plain;
  EXPECT_EQ(-1, plain.SubclassWithPng(makeButton("Plain", 300, 10, 80), uitest::UnusedPngId(), 4));
  parent.children.push_back(&plain);
  for (ui::CSkinButton* checked :
       {static_cast<ui::CSkinButton*>(&pictures[2]), static_cast<ui::CSkinButton*>(&captions[2])}) {
    checked->m_checkMode = true;
    checked->SetCheck(true);
  }
  ::EnableWindow(pictures[3], FALSE);
  ::EnableWindow(captions[3], FALSE);
  platform::testinput::MoveTo(POINT{100 + 80 + 30, 100 + 22});
  qvtest::Pump();
  platform::testinput::MoveTo(POINT{100 + 80 + 31, 100 + 22});
  qvtest::Pump();
  // The second caption button shows its hover frame by the focus instead.
  captions[1].SetExtendedStyle(0, ui::CBitmapButtonBase::kHoverMode);
  ::SetFocus(captions[1]);
  qvtest::Pump();

  // The middle of each picture button shows its own frame.
  std::vector<COLORREF> middles;
  for (int k = 0; k < 4; ++k)
    middles.push_back(PixelAt(hwnd, 10 + 70 * k + 30, 22));
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b)
      EXPECT_NE(middles[a], middles[b]) << "states " << a << " and " << b << " look alike";
  EXPECT_EQ(uitest::SkinParent::BandAt(10), PixelAt(hwnd, 10, 10))
      << "the skin shows at the round corner";
  EXPECT_EQ(uitest::SkinParent::BandAt(55), PixelAt(hwnd, 10, 55))
      << "also where a strip is stretched";
  ASSERT_TRUE(platform::SavePng(hwnd, qvtest::SnapshotPath("ui-skin-buttons")));
}

}  // namespace
