// The colour edit on a parent that reflects control colours back to its
// controls: its colours, font and frame on screen, and Ctrl+A.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/tests/SkinControlsSupport.h"
#include "ui/text/ColorEdit.h"

namespace {

namespace input = platform::testinput;

constexpr COLORREF kText = RGB(255, 255, 255);
constexpr COLORREF kFill = RGB(0, 40, 80);
constexpr COLORREF kFrame = RGB(255, 0, 0);
// Parent client coordinates. Right and bottom are exclusive, so the edit covers x 20 to 219 and y
// 20 to 43, and its last corner pixel is (219, 43).
constexpr RECT kRect{20, 20, 220, 44};

// Each test gets a fresh 260 by 120 parent and makes its own edit in it. Colours are read from a
// snapshot of the parent, not of the edit, so what is checked is the result of the whole round
// trip: the edit asks its parent for colours, and the parent hands the request back.
class ColorEditTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Set before any edit exists, so that the first colour request of an edit already comes back
    // to it.
    parent.reflect = true;
    parentWindow = parent.Open(260, 120);
    ::SetActiveWindow(parentWindow);
  }

  // Pumps first so that pending paints are done before the snapshot. x and y are in the parent's
  // coordinates, the same as kRect.
  COLORREF At(int x, int y) {
    qvtest::Pump();
    auto c = platform::Snapshot(parentWindow).GetPixelColor(x, y);
    return RGB(c.red, c.green, c.blue);
  }
  // Counts the pixels that match the colour exactly. Blended pixels at the edges of letters don't
  // count, and the outer one-pixel ring is left out so that a frame is never taken for text.
  int Ink(COLORREF ink) {
    qvtest::Pump();
    platform::Image shot = platform::Snapshot(parentWindow);
    int count = 0;
    for (int y = kRect.top + 1; y < kRect.bottom - 1; ++y)
      for (int x = kRect.left + 1; x < kRect.right - 1; ++x) {
        auto c = shot.GetPixelColor(x, y);
        count += RGB(c.red, c.green, c.blue) == ink;
      }
    return count;
  }
  std::string Text(HWND edit) {
    char buffer[256] = {};
    ::GetWindowText(edit, buffer, sizeof buffer);
    return buffer;
  }
  // The two positions come back through pointers, because the return value of EM_GETSEL has only
  // 16 bits for each.
  std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD start = 0, end = 0;
    ::SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                  reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }

  uitest::RecordingSkinParent parent;
  HWND parentWindow = nullptr;
};

TEST_F(ColorEditTest, ColoursFontAndFrameShow) {
  ui::CColorEdit edit;
  HWND hwnd = edit.CreateChild(parentWindow, kRect, WS_VISIBLE | ES_AUTOHSCROLL, 11003);
  ASSERT_NE(nullptr, hwnd);
  EXPECT_EQ(0xFFFFFFu, edit.TextColor()) << "white on black until set";
  edit.SetColors(kText, kFill, "Tahoma", 14);
  ::SetWindowText(hwnd, "Summer trip");
  EXPECT_EQ(kFill, edit.FrameColor()) << "the frame follows the background";
  EXPECT_FALSE(edit.HasFrame());

  // Three pixels in from the top right corner: inside any frame and right of the short text, so
  // only the background can show here.
  EXPECT_EQ(kFill, At(kRect.right - 3, kRect.top + 3));
  EXPECT_EQ(kFill, At(kRect.left, kRect.top)) << "no frame drawn";
  EXPECT_GT(Ink(kText), 20);
  // This has to follow the painting that At and Ink cause, since it is a colour request that
  // brings the font to the edit.
  EXPECT_EQ(reinterpret_cast<LRESULT>(edit.Font()), ::SendMessage(hwnd, WM_GETFONT, 0, 0))
      << "the first colour request hands the font over";

  edit.SetFrameColor(kFrame);
  // The two opposite corners have the frame colour and (21, 21) has the fill again, so the frame
  // is exactly one pixel thick there.
  EXPECT_EQ(kFrame, At(kRect.left, kRect.top));
  EXPECT_EQ(kFrame, At(kRect.right - 1, kRect.bottom - 1));
  EXPECT_EQ(kFill, At(kRect.left + 1, kRect.top + 1));
  ASSERT_TRUE(platform::SavePng(parentWindow, qvtest::SnapshotPath("ui-color-edit")));

  // New colours keep the chosen frame and bring a new font that the edit
  // uses at once: the old one is deleted.
  edit.SetColors(RGB(0, 0, 0), RGB(250, 250, 210), "Tahoma", 18);
  EXPECT_EQ(kFrame, edit.FrameColor());
  // Asked without pumping after SetColors, so the edit must hold the new font by the time that
  // call returns, not at the next paint.
  auto font = reinterpret_cast<HFONT>(::SendMessage(hwnd, WM_GETFONT, 0, 0));
  EXPECT_EQ(edit.Font(), font);
  LOGFONT described{};
  // GetObject returns 0 for a deleted font, so this shows that the edit holds a live handle.
  ASSERT_NE(0, ::GetObject(font, sizeof described, &described));
  // A size of 18 gives a height of -18: negative means the height of the characters, not of the
  // whole cell.
  EXPECT_EQ(-18, described.lfHeight);
  EXPECT_EQ(RGB(250, 250, 210), At(kRect.right - 3, kRect.top + 3));
}

// The caret starts at 3 with nothing selected, so a selection of 0 to 11 can only come from
// Ctrl+A. The cases then check that the control character, where one arrives, neither replaces the
// selected text nor drops the selection.
TEST_F(ColorEditTest, CtrlASelectsAllAndTypesNothing) {
  struct Case {
    const char* name;
    bool ctrlAChar;  // the character Ctrl+A makes on systems that make one
    const char* typedAfter;
    const char* text;
    DWORD selStart, selEnd;
  };
  const Case cases[] = {
      {"select all", false, "", "hello world", 0, 11},
      {"its character is swallowed", true, "", "hello world", 0, 11},
      {"the next key replaces the text", false, "x", "x", 1, 1},
      {"after the swallowed character too", true, "x", "x", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::CColorEdit edit;
    HWND hwnd = edit.CreateChild(parentWindow, kRect, WS_VISIBLE | ES_AUTOHSCROLL, 11003);
    edit.SetColors(kText, kFill, "Tahoma", 14);
    ::SetWindowText(hwnd, "hello world");
    ::SendMessage(hwnd, EM_SETSEL, 3, 3);
    ::SetFocus(hwnd);
    // Control goes down before A and up after it, so that it is held while A is handled.
    input::Key(VK_CONTROL, true);
    input::Key('A', true);
    input::Key('A', false);
    input::Key(VK_CONTROL, false);
    qvtest::Pump();
    // Posted only after the key was pumped, when all the text is already selected. An edit that
    // let the character through would lose "hello world" here.
    if (c.ctrlAChar) ::PostMessage(hwnd, WM_CHAR, 0x01, 0);
    qvtest::Pump();
    // An empty string types nothing. With "x" the 11 selected characters are replaced by one,
    // which leaves the caret at 1 with an empty selection.
    input::Type(c.typedAfter);
    qvtest::Pump();
    EXPECT_EQ(c.text, Text(hwnd));
    EXPECT_EQ(std::make_pair(c.selStart, c.selEnd), Selection(hwnd));
    // The next case makes its edit in the same place with the same id, so this window has to go
    // first.
    edit.DestroyWindow();
  }
}

// The other way to get a colour edit: the window exists already and the object takes it over.
// Colours must work as for a created one, while the text and the dialog code remain those of the
// plain edit.
TEST_F(ColorEditTest, AttachesToAnEditOfTheDialog) {
  HWND plain =
      ::CreateWindowEx(0, "EDIT", "kept", WS_CHILD | WS_VISIBLE, kRect.left, kRect.top, 200, 24,
                       parentWindow, reinterpret_cast<HMENU>(55), nullptr, nullptr);
  ui::CColorEdit edit;
  ASSERT_TRUE(edit.SubclassWindow(plain));
  edit.SetColors(kText, kFill, "Tahoma", 14);
  EXPECT_EQ(kFill, At(kRect.right - 30, kRect.top + 3));
  EXPECT_EQ("kept", Text(plain));
  EXPECT_EQ(DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS,
            ::SendMessage(plain, WM_GETDLGCODE, 0, 0) &
                (DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS))
      << "the edit's own answer";
}

}  // namespace
