// The image hyperlink on a painting parent: where it reacts, what it draws
// when disabled, the alignment it keeps once owner-drawn, its tooltip text
// the recomposition after a hover change and the keyboard focus ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/gdi/TextTrace.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/controls/ImageHyperLink.h"
#include "ui/tests/SkinControlsSupport.h"
#include "ui/tests/SkinStrips.h"

namespace {

namespace input = platform::testinput;

// Drives an image hyperlink made from a static control and checks its clicks, colours, alignment,
// tooltip, hover and focus ring. Each test subclasses a static from MakeStatic and, except for the
// tooltip test, makes it owner-drawn with SetOwnerDrawColors. Where pixels matter, the link is
// also listed in parent.children before Repaint, and colours are read from the parent's picture.
// The link keeps a composed image between paints, so a change in the parent or in its own state
// shows only after that image is rebuilt. The four colours differ, so a pixel or text run tells
// which state was drawn.
constexpr COLORREF kLink = RGB(231, 231, 231);
constexpr COLORREF kDisabled = RGB(120, 120, 12);
constexpr COLORREF kEnabledFrame = RGB(0, 200, 0);
constexpr COLORREF kDisabledFrame = RGB(200, 0, 0);

class ImageHyperLinkTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Opened first because MakeStatic creates its control as a child of this window.
    parentWindow = parent.Open(300, 120);
    ::SetActiveWindow(parentWindow);
  }

  // The place is fixed at (20, 30) with a size of 200 by 20, and the tests add these numbers by
  // hand when they turn link coordinates into parent coordinates. For a child window the menu
  // argument carries the control id, which comes back in WM_COMMAND.
  HWND MakeStatic(DWORD type, const char* text, int id) {
    return ::CreateWindowEx(0, "STATIC", text, WS_CHILD | WS_VISIBLE | type, 20, 30, 200, 20,
                            parentWindow, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)),
                            nullptr, nullptr);
  }

  void Repaint() {
    ::RedrawWindow(parentWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    qvtest::Pump();
  }

  uitest::RecordingSkinParent parent;
  HWND parentWindow = nullptr;
};

TEST_F(ImageHyperLinkTest, APressOnTheTextIsReportedAtOnceAndBesideItNothing) {
  ui::CImageHyperLink link;
  link.m_target = "help";
  link.SubclassWindow(MakeStatic(SS_LEFT, "Help", 31));
  link.SetOwnerDrawColors(kLink, kDisabled);
  RECT rect = link.LinkRect();
  // Makes sure the later click at x 190 is beside the text yet still inside the 200 px control.
  ASSERT_LT(rect.right, 150);
  POINT inside{rect.left + 2, (rect.top + rect.bottom) / 2};
  ::ClientToScreen(link.m_hWnd, &inside);
  input::MoveTo(inside);
  input::Press();
  qvtest::Pump();
  auto told = parent.Only(WM_COMMAND);
  ASSERT_EQ(1u, told.size());  // on the press, before any release
  // The low word is the control id and the high word the link's own notification code.
  EXPECT_EQ(MAKEWPARAM(31, ui::kLinkClicked), told[0].wParam);
  EXPECT_EQ(reinterpret_cast<LPARAM>(link.m_hWnd), told[0].lParam);
  input::Release();
  POINT beside{190, (rect.top + rect.bottom) / 2};
  ::ClientToScreen(link.m_hWnd, &beside);
  input::Click(beside);
  qvtest::Pump();
  // Still the one message from the first press.
  EXPECT_EQ(1u, parent.Only(WM_COMMAND).size());
}

TEST_F(ImageHyperLinkTest, DisabledLinkShowsTheSecondFrameAndTheDisabledColour) {
  // Frame 0 is the enabled look, frame 1 the disabled one, each 10 px wide.
  UINT png = uitest::AddPng(uitest::MakeStrip(10, 10, {kEnabledFrame, kDisabledFrame}));
  ui::CImageHyperLink link;
  link.m_target = "x";
  link.SubclassWindow(MakeStatic(SS_LEFT, "Photos", 32));
  link.SetOwnerDrawColors(kLink, kDisabled);
  ASSERT_TRUE(link.SetImage(png, 2));
  parent.children.push_back(&link);
  Repaint();
  RECT place = ui::RectInParent(parentWindow, link.m_hWnd);
  int middle = (place.top + place.bottom) / 2;
  // Four pixels in is well inside the 10 px picture.
  EXPECT_EQ(kEnabledFrame, uitest::PixelAt(parentWindow, place.left + 4, middle));

  link.EnableWindow(FALSE);
  // Without this the repaint could show the image composed while the link was enabled.
  link.ResetBackground();
  // Started just before the repaint, so only the text drawn in the disabled state is traced.
  platform::gdi::StartTextTrace();
  Repaint();
  auto runs = platform::gdi::StopTextTrace();
  EXPECT_EQ(kDisabledFrame, uitest::PixelAt(parentWindow, place.left + 4, middle));
  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(kDisabled, runs[0].color);
  // The text starts after the picture and a gap (in the link's composed
  // image, where the run was drawn).
  EXPECT_GE(runs[0].rect.left, 10 + 6);
}

TEST_F(ImageHyperLinkTest, OwnerDrawKeepsARightOrCentredAlignment) {
  struct Case {
    DWORD type;
    // Counts halves of the free width. For a text 60 px wide the free width is 140, which gives
    // left edges of 0, 70 and 140.
    int expectedFreeLeft;  // 0 left, 1 centre, 2 right
  };
  for (Case c : {Case{SS_LEFT, 0}, Case{SS_CENTER, 1}, Case{SS_RIGHT, 2}}) {
    SCOPED_TRACE(c.type);
    ui::CImageHyperLink link;
    link.SubclassWindow(MakeStatic(c.type, "Options", 33));
    DWORD previous = link.SetOwnerDrawColors(kLink, kDisabled);
    // The low five bits hold the type of a static. Owner-draw takes the place of left, centre or
    // right there, so the link has to remember the alignment, and the returned old style is where
    // a caller can still see it.
    EXPECT_EQ(c.type, previous & 0x1F);
    EXPECT_EQ(static_cast<DWORD>(SS_OWNERDRAW),
              static_cast<DWORD>(::GetWindowLongPtr(link.m_hWnd, GWL_STYLE)) & 0x1F);
    RECT rect = link.LinkRect();
    int width = rect.right - rect.left;
    int expectedLeft = c.expectedFreeLeft * (200 - width) / 2;
    // One pixel of slack covers the rounding when the free width is odd.
    EXPECT_NEAR(expectedLeft, rect.left, 1);
    // Ends this control before the next round makes another with the same id in the same place.
    link.DestroyWindow();
  }
}

TEST_F(ImageHyperLinkTest, TheTooltipMessageSetsTheTipText) {
  ui::CImageHyperLink link;
  link.m_target = "help";
  link.SubclassWindow(MakeStatic(SS_LEFT, "Help", 31));
  // The tooltip window exists as soon as the control is subclassed.
  HWND tip = link.m_hWndToolTip;
  ASSERT_NE(nullptr, tip);
  char text[] = "Opens the help page";
  ::SendMessage(link.m_hWnd, ui::UWM_SET_LINK_TOOLTIP, reinterpret_cast<WPARAM>(text), 0);
  char read[80] = {};
  TOOLINFO info;
  info.hwnd = link.m_hWnd;
  info.uId = reinterpret_cast<UINT_PTR>(link.m_hWnd);
  // With this flag uId is a window handle, so the tool is found by the link's own handle.
  info.uFlags = TTF_IDISHWND;
  info.lpszText = read;
  ::SendMessage(tip, TTM_GETTEXT, sizeof read, reinterpret_cast<LPARAM>(&info));
  EXPECT_STREQ("Opens the help page", read);
}

TEST_F(ImageHyperLinkTest, AHoverChangeRecomposesFromTheParentsCurrentBackground) {
  ui::CImageHyperLink link;
  link.m_target = "help";
  link.SubclassWindow(MakeStatic(SS_LEFT, "Help", 31));
  // Gives hovering a visible effect, an underline, so the link has a reason to compose itself
  // anew.
  link.SetHyperLinkExtendedStyle(platform::HLINK_UNDERLINEHOVER);
  link.SetOwnerDrawColors(kLink, kDisabled);
  parent.children = {&link};
  Repaint();
  // A point of the link's window that no text covers, in the parent.
  const POINT spot{20 + 195, 30 + 2};
  auto colourAt = [&] {
    const platform::Image shot = platform::Snapshot(parentWindow);
    const platform::ImageColor c = shot.GetPixelColor(spot.x, spot.y);
    return RGB(c.red, c.green, c.blue);
  };
  ASSERT_EQ(uitest::SkinParent::BandAt(spot.y), colourAt());
  // Replaces the bands of the parent with one flat colour that the link has not seen yet.
  parent.FillBackground(RGB(10, 20, 200));
  Repaint();
  ASSERT_EQ(uitest::SkinParent::BandAt(spot.y), colourAt()) << "the composed image is kept";

  RECT rect = link.LinkRect();
  POINT inside{rect.left + 2, (rect.top + rect.bottom) / 2};
  ::ClientToScreen(link.m_hWnd, &inside);
  input::MoveTo(inside);
  qvtest::Pump();
  ASSERT_TRUE(link.IsHovering());
  // Hovering rebuilt the image, and the rebuilt one takes up the flat colour.
  EXPECT_EQ(RGB(10, 20, 200), colourAt());
}

TEST_F(ImageHyperLinkTest, TheFocusRingSurroundsTheTextWhileFocusedAndTheWindowShowsCues) {
  ui::CImageHyperLink link;
  link.m_target = "help";
  link.SubclassWindow(MakeStatic(SS_LEFT, "Help", 31));
  link.SetOwnerDrawColors(kLink, kDisabled);
  parent.children = {&link};
  Repaint();
  const COLORREF accent = GetSysColor(COLOR_HIGHLIGHT);
  const RECT text = link.LinkRect();
  const int middle = 30 + (text.top + text.bottom) / 2;
  // Both rows of the ring left of the text and right of it, in the parent.
  const int left = 20 + std::max(0, text.left - 3) + 1;
  // The ring reaches 3 px past the text. With text from 0 to 40 the probes are columns 21 and 22
  // on the left and 60 and 61 on the right.
  const int right = 20 + text.right + 3 - 3;
  // Pumps first so that a pending repaint is done before the picture is taken. All four probes
  // must have the accent colour, so a ring missing on one side counts as none.
  auto ringed = [&] {
    qvtest::Pump();
    const platform::Image shot = platform::Snapshot(parentWindow);
    auto at = [&](int x) {
      const platform::ImageColor c = shot.GetPixelColor(x, middle);
      return RGB(c.red, c.green, c.blue);
    };
    return at(left) == accent && at(left + 1) == accent && at(right) == accent &&
           at(right + 1) == accent;
  };
  EXPECT_FALSE(ringed()) << "not focused";
  ::SetFocus(link.m_hWnd);
  EXPECT_TRUE(ringed());
  platform::SavePng(parentWindow, qvtest::SnapshotPath("ui-link-focus-ring"));
  ::SendMessage(parentWindow, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  // The focus has not moved; only the parent's cue state changed, and the link must follow it.
  EXPECT_FALSE(ringed()) << "cues hidden";
  ::SendMessage(parentWindow, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  EXPECT_TRUE(ringed());
  ::SetFocus(parentWindow);
  EXPECT_FALSE(ringed()) << "focus gone";
  // The parent's own background shows where the ring was.
  EXPECT_EQ(uitest::SkinParent::BandAt(middle), uitest::PixelAt(parentWindow, right, middle));
}

}  // namespace
