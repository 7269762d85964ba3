// The colour picker: the entry framed when the palette opens, choosing with
// the mouse and the keys (the cyclic order through "Automatic" and "More
// Colors..."), the cancels (Escape, right button, capture taken away, colour
// dialog cancelled), the notifications each sends, and where the palette
// opens.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/Monitors.h"
#include "platform/window/TestInput.h"
#include "platform/winlib/WindowImpl.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/buttons/ColorPickerButton.h"

namespace {

using ui::CColorPickerButton;
using ui::kColorAutomatic;
using ui::kPickerColors;

// A private message of the parent, posted to itself to run the test's step later.
constexpr UINT kScript = WM_USER + 77;
constexpr UINT kButtonId = 42;

// Reflects its controls' traffic, records the picker's notifications and,
// once the palette is open, runs the test's step inside the modal loop.
class PickerParent : public platform::WindowImpl<PickerParent> {
 public:
  // The two handlers come before the reflection. What OnNotify marks as not handled goes on to the
  // later entries, so the controls still get their own traffic back.
  MSG_MAP_BEGIN(PickerParent)
  ON_MESSAGE(WM_NOTIFY, OnNotify)
  ON_MESSAGE(kScript, OnScript)
  REFLECT_NOTIFICATIONS()
  MSG_MAP_END()

  struct Seen {
    UINT code;
    COLORREF color;
  };
  std::vector<Seen> seen;
  // Called once for each CPN_DROPDOWN. It has to do something that closes the palette, or DropDown
  // won't return to the test.
  std::function<void()> whileOpen;

  std::vector<UINT> Codes() const {
    std::vector<UINT> codes;
    for (const Seen& s : seen) codes.push_back(s.code);
    return codes;
  }

 private:
  // Takes only the picker's own codes, from CPN_SELCHANGE to CPN_SELENDCANCEL, sent by the button.
  // The colour is read only after this check, because other notifications carry just the common
  // header.
  LRESULT OnNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    const auto* nm = reinterpret_cast<const ui::NMCOLORPICKER*>(lParam);
    if (wParam != kButtonId || nm->hdr.code < ui::CPN_SELCHANGE || nm->hdr.code > ui::CPN_SELENDCANCEL) {
      handled = FALSE;
      return 0;
    }
    seen.push_back({nm->hdr.code, nm->clr});
    // Posted, not called: the notification returns first, and the picker's modal loop fetches the
    // message once the palette is up. A direct call would run the step before there was a loop to
    // take its input.
    if (nm->hdr.code == ui::CPN_DROPDOWN) ::PostMessage(m_hWnd, kScript, 0, 0);
    return 0;
  }
  LRESULT OnScript(UINT, WPARAM, LPARAM, BOOL&) {
    if (whileOpen) whileOpen();
    return 0;
  }
};

// A copy, so that a test can look at the request after the dialog function has returned.
ui::ColorDialogRequest g_last_request;
int g_dialog_calls = 0;
// Stands in for a colour dialog that the user cancels: it returns false and leaves the request's
// colour alone.
bool CancelDialog(ui::ColorDialogRequest& request) {
  g_last_request = request;
  ++g_dialog_calls;
  return false;
}
// Stands in for a dialog closed with OK: the chosen colour goes back through the request, and true
// accepts it.
bool PickTealDialog(ui::ColorDialogRequest& request) {
  g_last_request = request;
  ++g_dialog_calls;
  request.color = RGB(1, 2, 3);
  return true;
}

// Holds a parent with one button that the picker subclasses. A test sets parent.whileOpen and
// calls DropDown, which blocks in the palette's loop; the step runs inside that loop and ends it,
// and the test then checks the colour and the recorded notifications.
class ColorPickerButtonTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_dialog_calls = 0;
    // The dialog function is shared beyond this fixture, so the earlier one is kept and TearDown
    // puts it back.
    previous_ = ui::SetColorDialogFunction(&CancelDialog);
    Open({200, 150});
  }
  void TearDown() override {
    ui::SetColorDialogFunction(previous_);
    WindowTest::TearDown();
  }

  // Also called by a test that needs the parent elsewhere. Destroying the old parent takes its
  // button along, which frees the picker to subclass the new one.
  void Open(POINT at) {
    if (parent.m_hWnd) DestroyWindow(parent.m_hWnd);
    ASSERT_NE(parent.Create(nullptr, RECT{at.x, at.y, at.x + 300, at.y + 100}, "parent",
                            WS_POPUP | WS_VISIBLE),
              nullptr);
    button = CreateWindowEx(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 60, 24,
                            parent, reinterpret_cast<HMENU>(static_cast<uintptr_t>(kButtonId)),
                            nullptr, nullptr);
    ASSERT_TRUE(picker.SubclassWindow(button));
    SetForegroundWindow(parent);
    SetFocus(button);
    qvtest::Pump();
  }

  // The centre of an entry. The rectangle is relative to the popup, so this works only while the
  // palette is open, that is, from within whileOpen.
  POINT ScreenPointOf(int entry) {
    RECT r = picker.EntryRect(entry);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(picker.PopupWindow(), &p);
    return p;
  }

  // Presses and releases each key before the next one, so a repeated key counts as separate
  // strokes.
  void Keys(std::initializer_list<UINT> keys) {
    for (UINT vk : keys) {
      platform::testinput::Key(vk, true);
      platform::testinput::Key(vk, false);
    }
  }

  PickerParent parent;
  HWND button = nullptr;
  CColorPickerButton picker;
  ui::ColorDialogFunction previous_ = nullptr;
};

TEST_F(ColorPickerButtonTest, OpensWithTheCurrentColoursEntryFramed) {
  struct Case {
    COLORREF color;
    int selected;
  } cases[] = {
      {kColorAutomatic, CColorPickerButton::kAutomatic},
      {0x0000FF, 16},  // "Red"
      {0xFFFFFF, 39},
      {RGB(1, 2, 3), CColorPickerButton::kCustom},  // not in the table
  };
  for (const Case& c : cases) {
    picker.SetColor(c.color);
    // A marker that stays if the step never ran, so the comparison below fails instead of passing
    // by chance.
    int seenSelected = -100;
    parent.whileOpen = [&] {
      seenSelected = picker.SelectedEntry();
      // Escape ends the modal loop. DropDown then reports false and the colour stays as it was
      // set.
      Keys({VK_ESCAPE});
    };
    EXPECT_FALSE(picker.DropDown());
    EXPECT_EQ(seenSelected, c.selected) << std::hex << c.color;
    EXPECT_EQ(picker.GetColor(), c.color);
  }
}

TEST_F(ColorPickerButtonTest, ClickOnTheButtonThenOnACellChoosesItsColour) {
  picker.SetColor(kColorAutomatic);
  // Entry 13 is in the second row of eight, sixth from the left (13 = 8 + 5).
  parent.whileOpen = [&] { platform::testinput::Click(ScreenPointOf(13)); };
  RECT r{};
  GetWindowRect(button, &r);
  // This click opens the palette through the button itself instead of DropDown. The step then
  // clicks the cell from inside the loop, so the whole choice is over when the pump below returns.
  platform::testinput::Click({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  qvtest::Pump();
  EXPECT_EQ(picker.GetColor(), kPickerColors[13].value);
  // The change is told while the palette is still open, and the final verdict only after it has
  // closed.
  EXPECT_EQ(parent.Codes(), (std::vector<UINT>{ui::CPN_DROPDOWN, ui::CPN_SELCHANGE, ui::CPN_CLOSEUP,
                                               ui::CPN_SELENDOK}));
  EXPECT_EQ(parent.seen[1].color, kPickerColors[13].value);
  EXPECT_FALSE(picker.IsPopupOpen());
  EXPECT_EQ(picker.PopupWindow(), nullptr);
  // The palette's mouse capture must be given up, or later clicks would still go to a window that
  // is gone.
  EXPECT_EQ(GetCapture(), nullptr);
}

// The order is a ring: Automatic, 0 to 39, More Colors, and Automatic again. Left and Right move
// by one place, Up and Down by a row of eight: 0 down gives 8, and 39 up gives 31. A move off the
// table lands on the neighbouring text entry, so 3 up gives Automatic and 39 down gives More
// Colors.
TEST_F(ColorPickerButtonTest, ArrowKeysWalkTheCyclicOrder) {
  // Not a table colour, so the walk begins with no cell to start from: the first Right gives
  // Automatic and the first Left gives More Colors.
  const COLORREF start = RGB(9, 9, 9);
  struct Case {
    std::vector<UINT> keys;
    COLORREF expected;  // 0xFEFEFEFE: the colour dialog was opened
  } cases[] = {
      {{VK_RIGHT}, kColorAutomatic},                                    // none -> Automatic
      {{VK_RIGHT, VK_RIGHT}, kPickerColors[0].value},                   // Automatic -> 0
      {{VK_LEFT}, 0xFEFEFEFE},                                          // none -> More Colors
      {{VK_LEFT, VK_LEFT}, kPickerColors[39].value},                    // More Colors -> 39
      {{VK_LEFT, VK_LEFT, VK_RIGHT}, 0xFEFEFEFE},                       // 39 -> More Colors
      {{VK_LEFT, VK_LEFT, VK_RIGHT, VK_RIGHT}, kColorAutomatic},        // -> Automatic
      {{VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_UP}, kColorAutomatic},  // 3, up
      {{VK_RIGHT, VK_DOWN, VK_DOWN}, kPickerColors[8].value},           // rows of 8
      {{VK_LEFT, VK_LEFT, VK_UP}, kPickerColors[31].value},
      {{VK_LEFT, VK_LEFT, VK_DOWN}, 0xFEFEFEFE},                        // past 39
  };
  // With a dialog that accepts, choosing More Colors ends in CPN_SELENDOK just as a cell does, so
  // one check at the end of the loop serves both kinds of case.
  ui::SetColorDialogFunction(&PickTealDialog);
  for (const Case& c : cases) {
    // Each case leaves its own choice behind. Without this reset the next walk would begin at that
    // entry.
    picker.SetColor(start);
    g_dialog_calls = 0;
    parent.seen.clear();
    parent.whileOpen = [&] {
      for (UINT vk : c.keys) Keys({vk});
      Keys({VK_RETURN});
    };
    EXPECT_TRUE(picker.DropDown());
    if (c.expected == 0xFEFEFEFE) {
      EXPECT_EQ(g_dialog_calls, 1) << c.keys.size();
      EXPECT_EQ(picker.GetColor(), RGB(1, 2, 3));
      // The dialog gets the colour from before the palette opened, not that of an entry passed on
      // the way.
      EXPECT_EQ(g_last_request.color, start);
      EXPECT_NE(g_last_request.customColors, nullptr);
    } else {
      EXPECT_EQ(g_dialog_calls, 0);
      EXPECT_EQ(picker.GetColor(), c.expected) << c.keys.size();
    }
    EXPECT_EQ(parent.Codes().back(), ui::CPN_SELENDOK);
  }
}

// Without the two text entries the ring is just 0 to 39. Right goes to 0, and Left from there
// wraps straight to 39 instead of stopping at More Colors and Automatic.
TEST_F(ColorPickerButtonTest, EmptyTextsRemoveTheirEntriesFromTheOrder) {
  picker.SetDefaultText("");
  picker.SetCustomText("");
  picker.SetColor(RGB(9, 9, 9));
  parent.whileOpen = [&] { Keys({VK_RIGHT, VK_LEFT, VK_RETURN}); };  // 0, then back past both
  EXPECT_TRUE(picker.DropDown());
  EXPECT_EQ(picker.GetColor(), kPickerColors[39].value);
  RECT automatic = picker.EntryRect(CColorPickerButton::kAutomatic);
  EXPECT_TRUE(IsRectEmpty(&automatic));
}

// Each way out must look the same to the parent: dropped down, closed, cancelled. No CPN_SELCHANGE
// appears, even where a highlight moved first, because tracking is off here.
TEST_F(ColorPickerButtonTest, CancelsLeaveTheColourAndSayCancelled) {
  enum class How { kEscape, kRightButton, kCaptureTaken, kReleaseOutside, kDialogCancelled };
  for (How how : {How::kEscape, How::kRightButton, How::kCaptureTaken, How::kReleaseOutside,
                  How::kDialogCancelled}) {
    ui::SetColorDialogFunction(&CancelDialog);
    picker.SetColor(kPickerColors[5].value);
    parent.seen.clear();
    parent.whileOpen = [&] {
      switch (how) {
        // Right moves the highlight before Escape, to show that a mere highlight doesn't become
        // the colour.
        case How::kEscape: Keys({VK_RIGHT, VK_ESCAPE}); break;
        case How::kRightButton:
          // The pointer rests on a cell first, so the right button cancels although an entry is
          // under it.
          platform::testinput::MoveTo(ScreenPointOf(20));
          platform::testinput::Press(platform::testinput::Button::kRight);
          platform::testinput::Release(platform::testinput::Button::kRight);
          break;
        case How::kCaptureTaken: SetCapture(parent); break;
        case How::kReleaseOutside: {
          RECT r{};
          GetWindowRect(picker.PopupWindow(), &r);
          // A full click 30 pixels beyond the popup's lower right corner, where there is no entry.
          platform::testinput::Click({r.right + 30, r.bottom + 30});
          break;
        }
        // Choosing More Colors isn't enough by itself: CancelDialog returns false, and that
        // cancels the whole choice.
        case How::kDialogCancelled: platform::testinput::Click(ScreenPointOf(CColorPickerButton::kCustom)); break;
      }
    };
    EXPECT_FALSE(picker.DropDown()) << static_cast<int>(how);
    EXPECT_EQ(picker.GetColor(), kPickerColors[5].value) << static_cast<int>(how);
    EXPECT_EQ(parent.Codes(), (std::vector<UINT>{ui::CPN_DROPDOWN, ui::CPN_CLOSEUP, ui::CPN_SELENDCANCEL}))
        << static_cast<int>(how);
    EXPECT_FALSE(IsWindow(picker.PopupWindow()));
    // In the capture case the parent still holds the mouse. It must let go, or the click of the
    // next case would go to the parent.
    if (GetCapture() == parent.m_hWnd) ReleaseCapture();
    qvtest::Pump();
  }
}

// With tracking on, each highlight is reported as a change and a cancel reports one more, with the
// colour from the start. The three changes are Automatic, entry 0, then entry 2 again.
TEST_F(ColorPickerButtonTest, TrackingFollowsTheHighlightAndACancelPutsTheColourBack) {
  picker.SetTrackSelection(true);
  picker.SetColor(kPickerColors[2].value);
  parent.whileOpen = [&] { Keys({VK_RIGHT, VK_RIGHT, VK_ESCAPE}); };  // Automatic, 0, cancel
  EXPECT_FALSE(picker.DropDown());
  EXPECT_EQ(picker.GetColor(), kPickerColors[2].value);
  std::vector<UINT> codes = parent.Codes();
  EXPECT_EQ(codes, (std::vector<UINT>{ui::CPN_DROPDOWN, ui::CPN_SELCHANGE, ui::CPN_SELCHANGE,
                                      ui::CPN_SELCHANGE, ui::CPN_CLOSEUP, ui::CPN_SELENDCANCEL}));
  // Index 0 is CPN_DROPDOWN, so the changes are at 1 to 3.
  EXPECT_EQ(parent.seen[1].color, kColorAutomatic);
  EXPECT_EQ(parent.seen[2].color, kPickerColors[0].value);
  EXPECT_EQ(parent.seen[3].color, kPickerColors[2].value);
}

TEST_F(ColorPickerButtonTest, PaletteNearTheBottomOpensAboveTheButton) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfo(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  // The button is 10 pixels below the parent's top and 24 high, which leaves 40 - 10 - 24 = 6
  // pixels under it: too little for the palette. It also reaches past the right edge, so the
  // palette has to move left as well.
  Open({info.rcWork.right - 40, info.rcWork.bottom - 40});
  RECT popup{}, buttonRect{};
  parent.whileOpen = [&] {
    // Measured inside the loop, because the popup window no longer exists when DropDown returns.
    GetWindowRect(picker.PopupWindow(), &popup);
    platform::SavePng(picker.PopupWindow(), QV_BINARY_DIR "/color-picker-popup.png");
    Keys({VK_ESCAPE});
  };
  GetWindowRect(button, &buttonRect);
  picker.DropDown();
  EXPECT_EQ(popup.bottom, buttonRect.top);
  EXPECT_LE(popup.right, info.rcWork.right);
  // 40 colours in rows of eight make five rows, so the popup must be higher than 90 pixels.
  EXPECT_GT(popup.bottom - popup.top, 5 * 18);
}

TEST_F(ColorPickerButtonTest, ButtonShowsTheCurrentColourOrTheDefaultForAutomatic) {
  // Automatic has no colour of its own to paint, so the button shows this one in its place.
  picker.SetDefaultColor(RGB(10, 120, 200));
  for (COLORREF color : {kPickerColors[16].value, kColorAutomatic}) {
    picker.SetColor(color);
    UpdateWindow(button);
    qvtest::Pump();
    platform::Image image = platform::Snapshot(button);
    ASSERT_TRUE(image.IsValid());
    const COLORREF shown = color == kColorAutomatic ? RGB(10, 120, 200) : color;
    // A point inside the colour area of the 60 by 24 button.
    auto pixel = image.GetPixelColor(20, 12);
    EXPECT_EQ(RGB(pixel.red, pixel.green, pixel.blue), shown) << std::hex << color;
  }
  platform::SavePng(button, QV_BINARY_DIR "/color-picker-button.png");
}

// A quit message that arrives during the modal loop isn't the palette's to keep. The loop ends as
// a cancel and posts the message again with its exit code, so that the outer loop ends too.
TEST_F(ColorPickerButtonTest, QuitEndsTheLoopAndIsPostedAgain) {
  parent.whileOpen = [&] { PostQuitMessage(3); };
  EXPECT_FALSE(picker.DropDown());
  MSG msg;
  // Removing the message also keeps it from reaching the message loops of later tests.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace
