// The small skinned controls: the drop-down menu button's choices, keys and
// look; the bold colour edit's colours and font; the dark panel; the icon
// button's state frames and caption colours; and the off-screen surface.
#include <gtest/gtest.h>

#include "foundation/CountryList.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/gdi/TextTrace.h"
#include "platform/menu/Menu.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/buttons/DropDownMenuButton.h"
#include "ui/buttons/SkinIconTextButton.h"
#include "ui/skin/MemDC.h"
#include "ui/skin/SkinPanel.h"
#include "ui/tests/SkinParent.h"
#include "ui/tests/SkinStrips.h"
#include "ui/text/BoldColorEdit.h"

namespace {

using uitest::PixelAt;
using uitest::SkinParent;
namespace input = platform::testinput;

// A plain parent that reflects its controls' notifications, as dialogs do.
class ReflectingParent : public platform::WindowImpl<ReflectingParent> {
 public:
  MSG_MAP_BEGIN(ReflectingParent)
    REFLECT_NOTIFICATIONS()
  MSG_MAP_END()
};

class SmallControlsTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    parentHwnd = parent.Open(300, 160);
  }
  HWND Child(const char* cls, const char* text, RECT r, DWORD style, HWND in = nullptr) {
    return ::CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, in ? in : parentHwnd,
                            reinterpret_cast<HMENU>(uintptr_t{1200}), nullptr, nullptr);
  }
  void Repaint() {
    ::InvalidateRect(parentHwnd, nullptr, TRUE);
    qvtest::Pump();
  }
  static void Press(UINT vk) {
    input::Key(vk, true);
    input::Key(vk, false);
  }

  SkinParent parent;
  HWND parentHwnd = nullptr;
};

// --- Drop-down menu button -------------------------------------------------

class DropDownMenuButtonTest : public SmallControlsTest {
 protected:
  void SetUp() override {
    SmallControlsTest::SetUp();
    ASSERT_TRUE(button.SubclassWindow(Child("STATIC", "Medium", {20, 20, 220, 44}, 0)));
    button.SetStyle(RGB(230, 230, 230), 0, "Tahoma", 13);
    for (const char* item : {"Small", "Medium", "Large"})
      button.AddItem(item);
    parent.children = {&button};
  }
  // Opens the menu as a click does and answers it with `keys`; the check
  // marks seen while it was open.
  std::vector<bool> OpenAndPress(std::initializer_list<UINT> keys) {
    for (UINT vk : keys)
      Press(vk);
    button.PostMessage(ui::UWM_SHOW_DROPDOWN_MENU, 0, 0);
    qvtest::Pump();
    std::vector<bool> checked;
    for (int k = 0; k < button.ItemCount(); ++k)
      checked.push_back((::GetMenuState(button.Menu(), k, MF_BYPOSITION) & MF_CHECKED) != 0);
    return checked;
  }
  std::string Text() { return ui::WindowText(button); }

  ui::CDropDownMenuButton button;
};

TEST_F(DropDownMenuButtonTest, ChoicesHaveTheirCommandIdsAndSelectionSetsTheText) {
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(::GetMenuItemID(button.Menu(), k), static_cast<UINT>(k + 1));
  struct Case {
    int position;
    const char* shown;
  } cases[] = {{0, "Small"}, {2, "Large"}, {3, "Large"}, {-1, "Large"}};
  for (const Case& c : cases) {
    button.SelectByIndex(c.position);
    EXPECT_EQ(Text(), c.shown) << c.position;
  }
  // Any case finds the choice, which shows as the menu spells it.
  EXPECT_EQ(button.SelectByText("MEDIUM"), 1);
  EXPECT_EQ(Text(), "Medium");
  EXPECT_EQ(button.SelectByText("Huge"), -1);
  EXPECT_EQ(Text(), "Medium");
}

TEST_F(DropDownMenuButtonTest, TheMenuChecksTheCurrentChoiceAndTheChoiceBecomesTheText) {
  qvtest::MessageLog log;
  ::SetWindowText(button, "large");
  // Escape leaves the text; the match ignored case.
  EXPECT_EQ(OpenAndPress({VK_ESCAPE}), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(Text(), "large");

  ::SetWindowText(button, "Nothing like it");
  EXPECT_EQ(OpenAndPress({VK_DOWN, VK_RETURN}), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(Text(), "Small");
}

TEST_F(DropDownMenuButtonTest, DownSpaceAndClicksOpenTheMenuOtherKeysDoNot) {
  EXPECT_TRUE(button.SendMessage(WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS);
  EXPECT_TRUE(::GetWindowLongPtr(button, GWL_STYLE) & 0x100);  // SS_NOTIFY: it hears clicks
  struct Case {
    UINT message;
    WPARAM wParam;
    bool opens;
  } cases[] = {{WM_KEYDOWN, VK_DOWN, true},
               {WM_KEYDOWN, VK_SPACE, true},
               {WM_KEYDOWN, VK_UP, false},
               {WM_KEYDOWN, 'A', false},
               {WM_LBUTTONDOWN, MK_LBUTTON, true}};
  for (const Case& c : cases) {
    button.SendMessage(c.message, c.wParam, 0);
    MSG msg;
    bool posted = ::PeekMessage(&msg, button, ui::UWM_SHOW_DROPDOWN_MENU, ui::UWM_SHOW_DROPDOWN_MENU,
                                PM_REMOVE) != 0;
    EXPECT_EQ(posted, c.opens) << std::hex << c.message << " " << c.wParam;
  }
}

TEST_F(DropDownMenuButtonTest, PaintsTheArrowAtTheRightAndAFrameWhileFocused) {
  ASSERT_TRUE(button.HasArrow());
  Repaint();
  // The arrow (9 x 5, its tip at the bottom) sits 5 px from the right edge,
  // centred: the button is 200 x 24 at (20, 20).
  const int arrowLeft = 20 + 200 - 9 - 5, arrowTop = 20 + (24 - 5) / 2;
  EXPECT_EQ(PixelAt(parentHwnd, arrowLeft + 4, arrowTop + 1), RGB(0xC4, 0xC4, 0xC4));
  EXPECT_EQ(PixelAt(parentHwnd, arrowLeft - 2, arrowTop + 1), SkinParent::BandAt(arrowTop + 1));
  EXPECT_EQ(PixelAt(parentHwnd, 25, 30), SkinParent::BandAt(30));

  ::SetFocus(button);
  qvtest::Pump();
  EXPECT_TRUE(button.IsFocused());
  const COLORREF frame = ui::CDropDownMenuButton::kFocusFrameColor;
  EXPECT_EQ(PixelAt(parentHwnd, 25, 30), frame);   // left edge, 5 px in
  EXPECT_EQ(PixelAt(parentHwnd, 100, 20), frame);  // top edge
  EXPECT_EQ(PixelAt(parentHwnd, 24, 30), SkinParent::BandAt(30));
  ASSERT_TRUE(platform::SavePng(parentHwnd, qvtest::SnapshotPath("ui-dropdown-menu-button")));
  ::SetFocus(parentHwnd);
  qvtest::Pump();
  EXPECT_FALSE(button.IsFocused());
  EXPECT_EQ(PixelAt(parentHwnd, 25, 30), SkinParent::BandAt(30));
}

TEST_F(SmallControlsTest, TheCountryButtonOffersTheCountriesAndPicksTheProfilesOne) {
  ui::CDropDownMenuButton country;
  ui::FillCountryCombo(country);  // no window yet: nothing
  EXPECT_EQ(country.ItemCount(), 0);
  ASSERT_TRUE(country.SubclassWindow(Child("STATIC", "Please Select...", {20, 60, 220, 84}, 0)));
  ui::FillCountryCombo(country);
  const auto names = CountryNames();
  ASSERT_EQ(country.ItemCount(), static_cast<int>(names.size()));
  for (int k = 0; k < country.ItemCount(); ++k) {
    char text[64] = {};
    ::GetMenuString(country.Menu(), static_cast<UINT>(k), text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, names[static_cast<size_t>(k)]);
  }
  EXPECT_EQ(country.SelectByText("germany"), 9);
  EXPECT_EQ(ui::WindowText(country), "Germany");
}

// --- Bold colour edit ------------------------------------------------------

TEST_F(SmallControlsTest, BoldColorEditTakesItsColoursAndBoldFontAtItsFirstPaint) {
  ReflectingParent dialog;
  HWND dialogHwnd = dialog.Create(nullptr, RECT{50, 50, 350, 150}, "dialog", WS_POPUP | WS_VISIBLE);
  ui::CBoldColorEdit edit;
  ASSERT_TRUE(edit.SubclassWindow(Child("EDIT", "", {10, 10, 210, 40}, 0, dialogHwnd)));
  const COLORREF text = RGB(255, 220, 0), back = RGB(20, 40, 120);
  edit.SetColorsAndFont(text, back, "Arial", 15);
  EXPECT_FALSE(edit.FontApplied());

  qvtest::Pump();
  EXPECT_TRUE(edit.FontApplied());
  EXPECT_EQ(reinterpret_cast<HFONT>(edit.SendMessage(WM_GETFONT, 0, 0)), edit.Font());
  LOGFONT font{};
  ASSERT_GT(::GetObject(edit.Font(), sizeof(font), &font), 0);
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_EQ(font.lfHeight, -15);
  EXPECT_EQ(font.lfQuality, ANTIALIASED_QUALITY);
  EXPECT_STREQ(font.lfFaceName, "Arial");
  EXPECT_EQ(PixelAt(edit, 100, 15), back);

  // New colours replace the font the edit holds without leaving it a dead one.
  edit.SetColorsAndFont(text, RGB(90, 0, 0), "Arial", 18);
  qvtest::Pump();
  EXPECT_EQ(reinterpret_cast<HFONT>(edit.SendMessage(WM_GETFONT, 0, 0)), edit.Font());
  EXPECT_EQ(PixelAt(edit, 100, 15), RGB(90, 0, 0));
}

// --- Skin panel ------------------------------------------------------------

TEST_F(SmallControlsTest, SkinPanelIsDarkAndShowsItsPictureStretched) {
  ui::CSkinPanel panel;
  ASSERT_TRUE(panel.SubclassWindow(Child("STATIC", "", {10, 10, 50, 50}, 0)));
  qvtest::Pump();
  for (POINT p : {POINT{0, 0}, POINT{20, 20}, POINT{39, 39}})
    EXPECT_EQ(PixelAt(panel, p.x, p.y), RGB(0x33, 0x33, 0x33));

  // A 4 x 4 picture, red above green, covers the 40 x 40 panel.
  const COLORREF red = RGB(220, 0, 0), green = RGB(0, 200, 0);
  EXPECT_TRUE(panel.LoadImage(uitest::RegisterStrip({red, green}, 4, 2)));
  qvtest::Pump();
  EXPECT_EQ(PixelAt(panel, 20, 5), red);
  EXPECT_EQ(PixelAt(panel, 20, 35), green);
  EXPECT_EQ(PixelAt(panel, 38, 38), green);

  // A picture that is missing leaves the panel plain.
  EXPECT_FALSE(panel.LoadImage(uitest::UnusedPngId()));
  qvtest::Pump();
  EXPECT_EQ(PixelAt(panel, 20, 5), RGB(0x33, 0x33, 0x33));
}

// --- Icon text button ------------------------------------------------------

class IconTextButtonTest : public SmallControlsTest {
 protected:
  void SetUp() override {
    SmallControlsTest::SetUp();
    ASSERT_GE(button.Subclass(Child("BUTTON", "Rotate", {20, 40, 160, 72}, 0)), 0);
    parent.children = {&button};
  }
  // The caption's runs of a fresh composition.
  std::vector<platform::gdi::TextRun> Captions() {
    platform::gdi::StartTextTrace();
    button.Refresh();
    qvtest::Pump();
    return platform::gdi::StopTextTrace();
  }
  ui::CSkinIconTextButton button;
};

TEST_F(IconTextButtonTest, EachStateShowsItsRowOfTheStripAndItsCaptionColour) {
  // Four 16-row frames of 16 x 64: each state shows only its own colour.
  const COLORREF frames[] = {RGB(200, 0, 0), RGB(0, 200, 0), RGB(0, 0, 200), RGB(200, 200, 0)};
  ASSERT_TRUE(button.LoadIconStrip(uitest::RegisterStrip({frames[0], frames[1], frames[2], frames[3]}, 16, 16), 4));
  EXPECT_EQ(button.IconFrameHeight(), 16);
  // The icon's place: x = 2, y = (32 - 16) / 2 in the button at (20, 40).
  const int iconX = 20 + 2, iconY = 40 + 8;
  struct Case {
    const char* state;
    std::function<void()> enter;
    COLORREF frame;
    COLORREF caption;
  } cases[] = {
      {"normal", [&] { ::SetFocus(parentHwnd); }, frames[0], ui::CSkinIconTextButton::kNormalColor},
      {"hover", [&] { input::MoveTo(POINT{100 + 20 + 100, 100 + 40 + 10}); }, frames[1],
       ui::CSkinIconTextButton::kHoverColor},
      {"pressed", [&] { input::Press(); }, frames[2], ui::CSkinIconTextButton::kPressedColor},
      {"disabled",
       [&] {
         input::MoveTo(POINT{10, 10});
         input::Release();
         ::EnableWindow(button, FALSE);
       },
       frames[3], ui::CSkinIconTextButton::kDisabledColor},
  };
  for (const Case& c : cases) {
    c.enter();
    qvtest::Pump();
    Repaint();
    for (int dy : {0, 8, 15})
      EXPECT_EQ(PixelAt(parentHwnd, iconX + 8, iconY + dy), c.frame) << c.state << " row " << dy;
    // Nothing of the strip shows above or below the frame.
    EXPECT_EQ(PixelAt(parentHwnd, iconX + 8, iconY - 1), SkinParent::BandAt(iconY - 1)) << c.state;
    EXPECT_EQ(PixelAt(parentHwnd, iconX + 8, iconY + 16), SkinParent::BandAt(iconY + 16)) << c.state;
    if (c.frame == frames[2]) {
      ASSERT_TRUE(platform::SavePng(parentHwnd, qvtest::SnapshotPath("ui-icon-text-button")));
    }
    auto runs = Captions();
    ASSERT_FALSE(runs.empty()) << c.state;
    EXPECT_EQ(runs.back().text, "Rotate");
    EXPECT_EQ(runs.back().color, c.caption) << c.state;
    // Left-aligned after the icon and a gap of 8 (runs are in the button's
    // own composition).
    EXPECT_GE(runs.back().rect.left, 2 + 16 + 8) << c.state;
    EXPECT_LE(runs.back().rect.left, 2 + 16 + 8 + 2) << c.state;
  }
}

TEST_F(IconTextButtonTest, WithoutAStripTheCaptionIsCentredInItsFontAndKeepsItsFirstText) {
  button.SetFont("Tahoma", 13, true, false, false);
  LOGFONT font{};
  ::GetObject(button.CaptionFont(), sizeof(font), &font);
  EXPECT_EQ(font.lfWeight, 700);
  Repaint();
  EXPECT_EQ(button.Caption(), "Rotate");
  EXPECT_GT(button.TextHeight(), 0);
  auto runs = Captions();
  ASSERT_FALSE(runs.empty());
  int middle = (runs.back().rect.left + runs.back().rect.right) / 2;
  EXPECT_NEAR(middle, 70, 3);  // the button's own coordinates
  // The caption was taken once: a later window text does not replace it.
  ::SetWindowText(button, "Turn");
  runs = Captions();
  EXPECT_EQ(runs.back().text, "Rotate");
}

// --- Off-screen surface ----------------------------------------------------

TEST_F(SmallControlsTest, MemDCStartsInTheTargetsBackgroundAndReachesItOnlyAtTheEnd) {
  HDC screen = ::CreateCompatibleDC(nullptr);
  HBITMAP bits = ::CreateCompatibleBitmap(screen, 100, 80);
  HGDIOBJ old = ::SelectObject(screen, bits);
  RECT all{0, 0, 100, 80};
  HBRUSH black = ::CreateSolidBrush(RGB(0, 0, 0));
  ::FillRect(screen, &all, black);
  ::DeleteObject(black);
  ::SetBkColor(screen, RGB(10, 200, 30));
  auto at = [&](int x, int y) { return ::GetPixel(screen, x, y); };
  {
    // A 40 x 30 surface whose corner is the target's (30, 20).
    RECT rect{0, 0, 40, 30};
    ui::CMemDC memory(screen, &rect, POINT{30, 20});
    RECT spot{50, 30, 60, 40};  // target coordinates
    HBRUSH blue = ::CreateSolidBrush(RGB(0, 0, 250));
    ::FillRect(memory, &spot, blue);
    ::DeleteObject(blue);
    EXPECT_EQ(at(55, 35), RGB(0, 0, 0));  // nothing reaches the target yet
  }
  EXPECT_EQ(at(55, 35), RGB(0, 0, 250));
  EXPECT_EQ(at(31, 21), RGB(10, 200, 30));  // the background fill
  EXPECT_EQ(at(69, 49), RGB(10, 200, 30));
  EXPECT_EQ(at(29, 21), RGB(0, 0, 0));  // outside the rectangle
  EXPECT_EQ(at(70, 49), RGB(0, 0, 0));

  // Without a rectangle the surface covers the clip box.
  {
    ui::CMemDC whole(screen);
    EXPECT_EQ(whole.Rect().right, 100);
    EXPECT_EQ(whole.Rect().bottom, 80);
  }
  EXPECT_EQ(at(5, 5), RGB(10, 200, 30));
  ::SelectObject(screen, old);
  ::DeleteObject(bits);
  ::DeleteDC(screen);
}

}  // namespace
