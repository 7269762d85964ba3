/*
 * Checks that switching the system palette changes the colours and brushes that GDI calls hand
 * out. The palette is state shared outside the tests, so the fixture notes the current one before
 * a test body runs and puts it back afterwards. The tests read colours through GetSysColor, fill a
 * small in-memory canvas to see what a brush really paints, and compare brightness to judge
 * whether text stays readable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/GdiTestSupport.h"

namespace {

using platform::SystemPalette;
using gditest::MemoryCanvas;

// Restores the palette the test started with.
class SystemPaletteTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::UseSystemPalette(start_); }
  // Read while the fixture is constructed, before the test body can switch palettes.
  SystemPalette start_ = platform::CurrentSystemPalette();
};

// Weighted brightness from 0 to 255 in whole numbers; the weights add up to 1000. RGB(212, 208,
// 200) gives 208284 / 1000 = 208, and a grey of 0x4E gives 78.
int Luma(COLORREF c) {
  return (299 * GetRValue(c) + 587 * GetGValue(c) + 114 * GetBValue(c)) / 1000;
}

TEST_F(SystemPaletteTest, NamesChooseAPaletteAndAnythingElseIsTheSkins) {
  // Matching is exact and case-sensitive, so "Light" falls back to the skin just as a null name
  // does.
  struct Case {
    const char* name;
    SystemPalette palette;
  } cases[] = {{nullptr, SystemPalette::kSkin}, {"", SystemPalette::kSkin},
               {"skin", SystemPalette::kSkin},  {"light", SystemPalette::kLight},
               {"Light", SystemPalette::kSkin}, {"dark; rm -rf", SystemPalette::kSkin}};
  for (const Case& c : cases)
    EXPECT_EQ(platform::PaletteFromName(c.name), c.palette) << (c.name ? c.name : "(null)");
}

TEST_F(SystemPaletteTest, TheSkinPaletteIsTheSkinsBodyWithOneAccentAndTheBrushesFollow) {
  platform::UseSystemPalette(SystemPalette::kSkin);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(0x4E, 0x4E, 0x4E));  // the skinned dialogs' body
  EXPECT_EQ(GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_BTNFACE));
  // Selection, menu highlight and the focus ring share one accent.
  EXPECT_EQ(GetSysColor(COLOR_MENUHILIGHT), GetSysColor(COLOR_HIGHLIGHT));
  // A system brush handed out under one palette paints the current one.
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  MemoryCanvas canvas(4, 4);
  RECT all{0, 0, 4, 4};
  FillRect(canvas.dc(), &all, face);
  EXPECT_EQ(canvas.At(1, 1), RGB(0x4E, 0x4E, 0x4E));
  platform::UseSystemPalette(SystemPalette::kLight);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
  // The handle survives the switch, so code that kept the brush paints the new colour without
  // asking for it again.
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), face);
  FillRect(canvas.dc(), &all, face);
  EXPECT_EQ(canvas.At(1, 1), RGB(212, 208, 200));
  // A class brush of index + 1 is the same colour.
  FillRect(canvas.dc(), &all, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1)));
  EXPECT_EQ(canvas.At(1, 1), GetSysColor(COLOR_WINDOW));
}

TEST_F(SystemPaletteTest, TextReadsOnItsBackgroundInBothPalettes) {
  struct Pair {
    int text, back;
    int contrast;  // least luma difference
  } pairs[] = {{COLOR_WINDOWTEXT, COLOR_WINDOW, 120},    {COLOR_BTNTEXT, COLOR_BTNFACE, 100},
               {COLOR_HIGHLIGHTTEXT, COLOR_HIGHLIGHT, 90}, {COLOR_INFOTEXT, COLOR_INFOBK, 120},
               {COLOR_MENUTEXT, COLOR_MENU, 100},         {COLOR_CAPTIONTEXT, COLOR_ACTIVECAPTION, 100},
               {COLOR_GRAYTEXT, COLOR_WINDOW, 40},        {COLOR_GRAYTEXT, COLOR_BTNFACE, 20},
               {COLOR_HIGHLIGHT, COLOR_WINDOW, 25},       {COLOR_WINDOWFRAME, COLOR_BTNFACE, 20},
               {COLOR_BTNSHADOW, COLOR_SCROLLBAR, 20}};
  for (SystemPalette palette : {SystemPalette::kSkin, SystemPalette::kLight}) {
    platform::UseSystemPalette(palette);
    for (const Pair& p : pairs) {
      // The absolute difference accepts light on dark as well as dark on light.
      EXPECT_GE(std::abs(Luma(GetSysColor(p.text)) - Luma(GetSysColor(p.back))), p.contrast)
          << "palette " << static_cast<int>(palette) << ": colour " << p.text << " on " << p.back;
    }
  }
}

}  // namespace
