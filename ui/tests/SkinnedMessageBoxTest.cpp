/*
 * Opens modal message boxes and checks what they show, which answer each button or key gives, and
 * what is stored when the user asks not to see a box again. A test first hands the driver a
 * callback, then makes the call that opens the box; the callback inspects the live window and ends
 * it with a click or a key, and only then can the call return its answer for checking. The order
 * matters, because a callback set after the call would come too late. Settings are read and
 * written directly in the registry key the boxes use, and the last tests read focus marks from
 * pixels.
 */
#include "ui/dialog/SkinnedMessageBox.h"

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "foundation/MessageBox.h"
#include "foundation/RegKey.h"
#include "platform/controls/CommonControls.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Monitors.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/dialog/BoxChrome.h"
#include "ui/tests/MessageBoxDriver.h"

namespace {

// A skinned window starts at its minimum height plus the caption (the 22-pixel
// caption picture and 1) added to the minimum and again to the window.
constexpr int kStartExtra = 2 * 23;

using ui::CSkinnedMessageBox;
using uitest::MessageBoxDriver;

// The settings key under the current user that the box itself uses for its stored answers; the
// tests can only see or prepare those answers while both agree on this path.
constexpr const char* kGeneralKey = "SOFTWARE\\Quorvale Player\\Settings\\General\\";

// A control that does not exist counts as hidden, because IsWindowVisible gives false for a null
// window. A control in a hidden box is reported as hidden too.
bool Visible(HWND box, int id) {
  return IsWindowVisible(GetDlgItem(box, id)) != 0;
}

// Longer texts are cut at 511 characters, which leaves room for the terminator.
std::string TextOf(HWND hwnd) {
  char text[512] = {};
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

RECT WorkArea() {
  MONITORINFO info;
  // GetMonitorInfo fails unless the size is filled in before the call.
  info.cbSize = sizeof info;
  GetMonitorInfo(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

class SkinnedMessageBoxTest : public qvtest::WindowTest {
 protected:
  // The presenter is shared by the whole process. Clearing it here keeps a test that installed the
  // skinned box from changing ShowMessageBox for the tests after it.
  void TearDown() override {
    SetMessageBoxPresenter({});
    qvtest::WindowTest::TearDown();
  }
  // Gives back `missing` both when the key is absent and when only the value is. Callers pass 99,
  // which the boxes do not store, to tell absent from 0. The key is opened without creating it, so
  // looking does not change what the missing-key test checks.
  DWORD StoredValue(const char* name, DWORD missing) {
    RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, kGeneralKey, KEY_ALL_ACCESS, false)) return missing;
    return key.ReadDword(name, missing);
  }
  // Creates the key when needed. A failed assertion here only leaves this helper; the test goes on
  // and fails at its own checks.
  void Store(const char* name, DWORD value) {
    RegKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kGeneralKey, KEY_ALL_ACCESS, true));
    ASSERT_TRUE(key.WriteDword(name, value));
  }
  MessageBoxDriver driver;
};

enum class Act { kLeft, kRight, kCaptionClose, kEscape, kEnter };

// Clicks go to a particular control, while Escape and Enter are typed as keys, so those two also
// test how the box turns keys into answers.
void Perform(HWND box, Act act) {
  switch (act) {
    case Act::kLeft:
      MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemLeft);
      break;
    case Act::kRight:
      MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemRight);
      break;
    case Act::kCaptionClose:
      MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemClose);
      break;
    case Act::kEscape:
      MessageBoxDriver::PressEscape();
      break;
    case Act::kEnter:
      platform::testinput::Key(VK_RETURN, true);
      platform::testinput::Key(VK_RETURN, false);
      break;
  }
}

TEST_F(SkinnedMessageBoxTest, EntryPointsShowTheirButtonsAndAnswerPerButton) {
  using Show = std::function<int()>;
  const Show warning = [] { return CSkinnedMessageBox::ShowWarning("Disk full", "Save", nullptr); };
  const Show yesNo = [] {
    return CSkinnedMessageBox::AskYesNo("Leave the loop?", "Leave", nullptr);
  };
  const Show okCancel = [] { return CSkinnedMessageBox::AskOkCancel("Send it?", "Send", nullptr); };
  // ShowInfo returns nothing, so the lambda supplies -100, a number that no box answers with, to
  // fit the table.
  const Show info = [] {
    CSkinnedMessageBox::ShowInfo("Done", "", nullptr);
    return -100;
  };
  // A first picture of 0 means there is no left button, and the box then looks like a plain OK
  // box.
  const Show oneCustom = [] {
    return CSkinnedMessageBox::ShowCustom("Only one", "", "", 0, ui::kPictureOk, nullptr, false);
  };
  const Show deleteBox = [] {
    return CSkinnedMessageBox::ShowCustom("Delete photos?", "", "", ui::kPictureDelete,
                                          ui::kPictureCancel, nullptr, true);
  };
  struct Case {
    const char* name;
    Show show;
    bool left;
    bool separator;
    int defaultId;
    Act act;
    // The same button answers differently by entry point: left is IDYES for a yes/no question but
    // 1 for OK/Cancel. Closing from the caption gives IDNO, 2, or 3 for a custom box with two
    // buttons.
    int result;
  } cases[] = {
      {"warning OK", warning, false, false, 2, Act::kRight, 2},
      {"warning close", warning, false, false, 2, Act::kCaptionClose, 2},
      {"warning enter", warning, false, false, 2, Act::kEnter, 2},
      {"yes", yesNo, true, true, 1, Act::kLeft, IDYES},
      {"no", yesNo, true, true, 1, Act::kRight, IDNO},
      {"yes/no close", yesNo, true, true, 1, Act::kCaptionClose, IDNO},
      {"yes/no escape", yesNo, true, true, 1, Act::kEscape, IDNO},
      {"yes/no enter", yesNo, true, true, 1, Act::kEnter, IDYES},
      {"OK", okCancel, true, true, 1, Act::kLeft, 1},
      {"Cancel", okCancel, true, true, 1, Act::kRight, 2},
      {"OK/Cancel close", okCancel, true, true, 1, Act::kCaptionClose, 2},
      {"info", info, false, false, 2, Act::kRight, -100},
      {"custom one button", oneCustom, false, false, 2, Act::kRight, 2},
      {"custom delete", deleteBox, true, true, 1, Act::kLeft, 1},
      {"custom close gives 3", deleteBox, true, true, 1, Act::kCaptionClose, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Proves that the callback ran. Without it, a call that returned the right number without
    // opening a box would pass.
    bool looked = false;
    driver.OnShown([&](HWND box) {
      looked = true;
      EXPECT_EQ(Visible(box, CSkinnedMessageBox::kItemLeft), c.left);
      EXPECT_EQ(Visible(box, CSkinnedMessageBox::kItemSeparator), c.separator);
      EXPECT_TRUE(Visible(box, CSkinnedMessageBox::kItemRight));
      EXPECT_TRUE(Visible(box, CSkinnedMessageBox::kItemClose));
      EXPECT_FALSE(Visible(box, CSkinnedMessageBox::kItemCheck));
      // DM_GETDEFID carries the default button's id in the low word and a marker in the high word,
      // so only the low word is compared.
      EXPECT_EQ(LOWORD(SendMessage(box, DM_GETDEFID, 0, 0)), c.defaultId);
      // This ends the box, so it has to come after all the checks.
      Perform(box, c.act);
    });
    EXPECT_EQ(c.show(), c.result);
    EXPECT_TRUE(looked);
  }
}

// With a destroyed owner the box cannot open, and the answer has to be IDNO, so that a failure to
// ask is not taken as consent to delete.
TEST_F(SkinnedMessageBoxTest, AQuestionThatCannotBeShownIsNoYes) {
  HWND gone =
      CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  EXPECT_EQ(CSkinnedMessageBox::AskYesNo("Delete every photo?", "", gone), IDNO);
  EXPECT_TRUE(driver.Shown().empty());
}

// Modes 1 to 5 bring their own pictures and ignore the 900 and 901 passed in; mode 0 uses the
// caller's. In each row a first picture of 0 goes with no separator and default item 2, and two
// pictures go with a separator and default item 1.
TEST_F(SkinnedMessageBoxTest, ModeTableOfIconsAndPictures) {
  struct Case {
    int mode;
    const char* icon;
    UINT item1;
    UINT item2;
    bool separator;
    int defaultItem;
  } cases[] = {
      {1, IDI_EXCLAMATION, 0, 485, false, 2}, {2, IDI_QUESTION, 487, 483, true, 1},
      {3, IDI_ASTERISK, 0, 485, false, 2},    {4, IDI_ASTERISK, 485, 480, true, 1},
      {5, IDI_ASTERISK, 1008, 480, true, 1},  {0, nullptr, 900, 901, true, 1},
  };
  for (const Case& c : cases) {
    ui::MessageBoxButtons buttons = ui::MessageBoxButtonsFor(c.mode, 900, 901);
    EXPECT_EQ(buttons.icon, c.icon) << c.mode;
    EXPECT_EQ(buttons.item1Picture, c.item1) << c.mode;
    EXPECT_EQ(buttons.item2Picture, c.item2) << c.mode;
    EXPECT_EQ(buttons.separator, c.separator) << c.mode;
    EXPECT_EQ(buttons.defaultItem, c.defaultItem) << c.mode;
  }
  // Mode 0 with no first picture falls back to the one-button form: no separator, and the right
  // button becomes the default.
  ui::MessageBoxButtons one = ui::MessageBoxButtonsFor(0, 0, 901);
  EXPECT_EQ(one.item1Picture, 0u);
  EXPECT_FALSE(one.separator);
  EXPECT_EQ(one.defaultItem, 2);
  for (const char* icon : {IDI_EXCLAMATION, IDI_QUESTION, IDI_ASTERISK}) {
    HICON loaded = LoadIcon(nullptr, icon);
    EXPECT_NE(loaded, nullptr) << "standard icon " << reinterpret_cast<intptr_t>(icon);
    DestroyIcon(loaded);
  }
}

// The second row pairs mode 1 with a question icon and expects blue, which shows that an icon
// given explicitly wins over the mode's own. Mode 0 has no icon, so the plain box colour is
// expected.
TEST_F(SkinnedMessageBoxTest, TheIconOfTheModeOrTheIconResourceIsDrawnAtItsPlace) {
  enum class Ink { kWarningYellow, kQuestionBlue, kBackground };
  struct Case {
    int mode;
    const char* iconResource;
    Ink ink;
  } cases[] = {{1, nullptr, Ink::kWarningYellow},
               {1, IDI_QUESTION, Ink::kQuestionBlue},
               {3, nullptr, Ink::kQuestionBlue},
               {0, nullptr, Ink::kBackground}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    driver.OnShown([&](HWND box) {
      // Paints everything at once, so the snapshot below cannot catch a box that is only partly
      // drawn.
      RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      RECT place = ui::RectInParent(box, GetDlgItem(box, CSkinnedMessageBox::kItemIcon));
      EXPECT_EQ(place.left, 25);
      // Inside the warning triangle, inside the blue disc, off the glyphs.
      platform::ImageColor ink =
          platform::Snapshot(box).GetPixelColor(place.left + 10, place.top + 24);
      // Wide limits on red and blue tell the icons apart without fixing their exact shades; only
      // the empty place is compared exactly.
      switch (c.ink) {
        case Ink::kWarningYellow:
          EXPECT_GT(ink.red, 200);
          EXPECT_LT(ink.blue, 80);
          break;
        case Ink::kQuestionBlue:
          EXPECT_GT(ink.blue, 150);
          EXPECT_LT(ink.red, 100);
          break;
        case Ink::kBackground:
          EXPECT_EQ(RGB(ink.red, ink.green, ink.blue), ui::kBoxBackgroundColor);
          break;
      }
      MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemRight);
    });
    CSkinnedMessageBox box("An icon", "");
    box.m_mode = c.mode;
    box.m_iconResource = c.iconResource;
    // Mode 0 has no picture of its own for the right button, so one is given here; the callback
    // needs that button to close the box.
    box.m_item2Picture = ui::kPictureOk;
    EXPECT_EQ(box.DoModal(nullptr), 2);
  }
}

TEST_F(SkinnedMessageBoxTest, DontShowAgainIsStoredAndHonoured) {
  // Without a stored answer the box shows with its check box.
  struct Case {
    bool check;
    DWORD stored;
  } cases[] = {{true, 1}, {false, 0}};
  for (const Case& c : cases) {
    driver.OnShown([&](HWND box) {
      EXPECT_TRUE(Visible(box, CSkinnedMessageBox::kItemCheck));
      EXPECT_EQ(TextOf(GetDlgItem(box, CSkinnedMessageBox::kItemCheck)),
                "Don't show this dialog again");
      if (c.check) {
        MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemCheck);
        // Through a display server the click takes its time to arrive.
        EXPECT_TRUE(qvtest::PumpUntil([&] {
          return SendMessage(GetDlgItem(box, CSkinnedMessageBox::kItemCheck), BM_GETCHECK, 0, 0) ==
                 BST_CHECKED;
        }));
        platform::SavePng(
            box, (std::filesystem::path(QV_BINARY_DIR) / "message-box-info-once.png").string());
      }
      MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemRight);
    });
    // Set to 0 before each case, because the first case stores 1 and the box would then not open
    // for the second. It also shows that a stored 0 still means the box is shown.
    Store("ShowTipOnJoin", 0);
    EXPECT_EQ(CSkinnedMessageBox::ShowInfoOnce("Joined", "", "ShowTipOnJoin", nullptr), 2);
    EXPECT_EQ(StoredValue("ShowTipOnJoin", 99), c.stored) << c.check;
  }

  // The count is taken before the calls that must stay silent, so any box they open makes the
  // comparison below fail.
  size_t shown = driver.Shown().size();
  Store("ShowTipOnJoin", 1);
  // A box that was turned off returns 0, which differs from the 2 its button gives, so callers can
  // tell that nobody was asked.
  EXPECT_EQ(CSkinnedMessageBox::ShowInfoOnce("Joined", "", "ShowTipOnJoin", nullptr), 0);
  EXPECT_EQ(
      CSkinnedMessageBox::ShowCustom("x", "", "ShowTipOnJoin", 0, ui::kPictureOk, nullptr, false),
      0);
  EXPECT_EQ(driver.Shown().size(), shown) << "a box turned off is not shown";
  // A name with no stored value counts as enabled.
  EXPECT_TRUE(CSkinnedMessageBox("", "").IsShowEnabled("SomethingElse"));
}

TEST_F(SkinnedMessageBoxTest, DontShowAgainIsKeptWhenTheSettingsKeyIsMissing) {
  auto keyExists = [] {
    RegKey key;
    return key.Open(HKEY_CURRENT_USER, kGeneralKey, KEY_READ, false);
  };
  // The rest of the test means nothing if the key is already there, so it stops at once in that
  // case.
  ASSERT_FALSE(keyExists());
  // Unchecked, there is nothing to keep: a missing value reads as "show".
  driver.OnShown(
      [](HWND box) { MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemRight); });
  EXPECT_EQ(CSkinnedMessageBox::ShowInfoOnce("Hint", "", "ShowHint", nullptr), 2);
  // Closing the box unchecked must not even create the key.
  EXPECT_FALSE(keyExists());

  driver.OnShown([](HWND box) {
    MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemCheck);
    MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemRight);
  });
  // Still absent just before the call, so the 1 found afterwards was written by this box, which
  // had to create the key first.
  ASSERT_EQ(StoredValue("ShowHint", 99), 99u);
  EXPECT_EQ(CSkinnedMessageBox::ShowInfoOnce("Hint", "", "ShowHint", nullptr), 2);
  EXPECT_EQ(StoredValue("ShowHint", 99), 1u);
  // The same call now returns 0 at once, which shows that the value is read back as well as
  // written.
  EXPECT_EQ(CSkinnedMessageBox::ShowInfoOnce("Hint", "", "ShowHint", nullptr), 0);
}

// Five lines fit on the screen and only make the box taller; 400 lines need more than the work
// area, where the growth has to stop.
TEST_F(SkinnedMessageBoxTest, ALongTextGrowsTheBoxDownToTheWorkAreaOnly) {
  std::string someLines, endless;
  for (int i = 0; i < 5; ++i)
    someLines += "A line of the message that the box has to show.\n";
  for (int i = 0; i < 400; ++i)
    endless += "Line " + std::to_string(i) + " of a text far longer than the screen.\n";
  RECT work = WorkArea();
  struct Case {
    const std::string* text;
    bool fillsWorkArea;
  } cases[] = {{&someLines, false}, {&endless, true}};
  for (const Case& c : cases) {
    driver.OnShown([&](HWND box) {
      RECT window, client;
      GetWindowRect(box, &window);
      GetClientRect(box, &client);
      EXPECT_GE(window.right - window.left, CSkinnedMessageBox::kMinWidth);
      // The unstretched height is the minimum plus 46, so anything above that is growth caused by
      // the text.
      EXPECT_GT(window.bottom - window.top, CSkinnedMessageBox::kMinHeight + kStartExtra)
          << "it grew";
      EXPECT_GE(window.top, work.top);
      EXPECT_LE(window.bottom, work.bottom);
      if (c.fillsWorkArea) {
        // The endless text has to use the full height and not merely stay within it.
        EXPECT_EQ(window.bottom - window.top, work.bottom - work.top);
      }
      // The buttons stay at the bottom right, the text above them.
      RECT right = ui::RectInParent(box, GetDlgItem(box, CSkinnedMessageBox::kItemRight));
      RECT text = ui::RectInParent(box, GetDlgItem(box, CSkinnedMessageBox::kItemText));
      EXPECT_EQ(right.bottom, client.bottom - 1);
      EXPECT_EQ(right.right, client.right - 5);
      // However long the text is, its control has to end above the buttons, or it would cover
      // them.
      EXPECT_LT(text.bottom, right.top);
      EXPECT_EQ(text.top, 35);
      MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemRight);
    });
    EXPECT_EQ(CSkinnedMessageBox::ShowWarning(c.text->c_str(), "Long", nullptr), 2);
  }
}

TEST_F(SkinnedMessageBoxTest, ShortTextKeepsTheMinimumSizeCentredOnTheOwner) {
  qvtest::MessageLog log;
  // The owner runs from 100 to 900 and from 100 to 700, so its centre is (500, 400). The checks
  // allow 1 pixel for the rounding of odd sizes.
  HWND owner = qvtest::MakeWindow(&log, RECT{100, 100, 900, 700}, WS_POPUP | WS_VISIBLE);
  qvtest::Pump();
  driver.OnShown([&](HWND box) {
    RECT window;
    GetWindowRect(box, &window);
    EXPECT_EQ(window.right - window.left, CSkinnedMessageBox::kMinWidth);
    EXPECT_EQ(window.bottom - window.top, CSkinnedMessageBox::kMinHeight + kStartExtra);
    EXPECT_NEAR((window.left + window.right) / 2, 500, 1);
    EXPECT_NEAR((window.top + window.bottom) / 2, 400, 1);
    // A modal box disables its owner while it is open; the check after the call makes sure that
    // the owner is enabled again.
    EXPECT_FALSE(IsWindowEnabled(owner));
    MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemRight);
  });
  EXPECT_EQ(CSkinnedMessageBox::AskOkCancel("Short.", "", owner), 2);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DestroyWindow(owner);
}

TEST_F(SkinnedMessageBoxTest, ShowMessageBoxGoesThroughTheSkinnedBoxAsPlainText) {
  CSkinnedMessageBox::InstallAsMessageBoxPresenter();
  // Contains tags and ampersands on purpose: the text control has to hold them unchanged, with no
  // formatting and no characters lost.
  const char* title = "Loop <b>Beach</b> & &Friends";
  driver.OnShown([&](HWND box) {
    // No caption was passed, so the box uses the default one.
    EXPECT_EQ(TextOf(box), "Quorvale");
    EXPECT_EQ(TextOf(GetDlgItem(box, CSkinnedMessageBox::kItemText)), title);
    EXPECT_TRUE(Visible(box, CSkinnedMessageBox::kItemLeft)) << "a yes/no question";
    RedrawWindow(box, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    platform::SavePng(box,
                      (std::filesystem::path(QV_BINARY_DIR) / "message-box-question.png").string());
    MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemRight);
  });
  EXPECT_EQ(ShowMessageBox(title, MB_YESNO | MB_ICONQUESTION), IDNO);
  driver.OnShown(
      [](HWND box) { MessageBoxDriver::ClickItem(box, CSkinnedMessageBox::kItemRight); });
  // A box with a single button gives 0 through ShowMessageBox, although the skinned box itself
  // answers 2 for the same click.
  EXPECT_EQ(ShowMessageBox("Careful", MB_ICONWARNING, "Own caption"), 0);
}


// Runs the box's own dialog keys (the modal loop's work) until `done`.
bool PumpDialogUntil(HWND box, const std::function<bool()>& done) {
  // The queue is emptied before `done` is asked, so a condition that is true from the start still
  // gets one full round of messages.
  return qvtest::PumpUntil([&] {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Tab only moves the focus inside IsDialogMessage. A message it has handled must not be
      // dispatched again, hence the continue.
      if (IsDialogMessage(box, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    return done();
  });
}

// A pixel of the button's face, `inset` in from its left edge at mid height
// (the art is 72 x 21, centred in the button).
COLORREF FacePixel(HWND box, int id, int inset) {
  // Repaints first, so the pixel reflects the present focus and not an earlier picture.
  RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT place = ui::RectInParent(box, GetDlgItem(box, id));
  // A button wider than its art has an equal margin on both sides: at 80 pixels wide, the face
  // begins (80 - 72) / 2 = 4 pixels in.
  int left = place.left + (place.right - place.left - 72) / 2;
  int middle = (place.top + place.bottom) / 2;
  platform::ImageColor c = platform::Snapshot(box).GetPixelColor(left + inset, middle);
  return RGB(c.red, c.green, c.blue);
}

TEST_F(SkinnedMessageBoxTest, TabShowsTheFocusRingOnEachButtonInTurnAndAClickDoesNot) {
  const COLORREF accent = GetSysColor(COLOR_HIGHLIGHT);
  constexpr int kRing = 2;  // inside the ring, off the default button's edge line
  const int buttons[] = {CSkinnedMessageBox::kItemLeft, CSkinnedMessageBox::kItemRight};
  // The ring is read 2 pixels in and the default mark at 0, so the two can be told apart although
  // both use the accent colour.
  auto ringed = [&](HWND box, int id) { return FacePixel(box, id, kRing) == accent; };

  driver.OnShown([&](HWND box) {
    // Opened: no ring until the keyboard is used, but Enter's button is marked.
    for (int id : buttons)
      EXPECT_FALSE(ringed(box, id)) << id;
    // The mark on the left button shows which button Enter would press, even while the focus ring
    // is still hidden.
    EXPECT_EQ(FacePixel(box, CSkinnedMessageBox::kItemLeft, 0), accent);
    EXPECT_NE(FacePixel(box, CSkinnedMessageBox::kItemRight, 0), accent);
    std::set<int> seen;
    // Four steps for two buttons, so the focus also has to come back round to a button it has
    // left.
    for (int step = 0; step < 4; ++step) {
      // Remembered before the key goes in, because the wait below ends when the focus differs from
      // it.
      HWND before = GetFocus();
      platform::testinput::Key(VK_TAB, true);
      platform::testinput::Key(VK_TAB, false);
      ASSERT_TRUE(PumpDialogUntil(box, [&] { return GetFocus() != before; })) << step;
      int focused = GetDlgCtrlID(GetFocus());
      for (int id : buttons) {
        // Compared for both buttons at each step, so a ring left on the button that lost the focus
        // fails as well.
        EXPECT_EQ(ringed(box, id), id == focused) << "step " << step << " button " << id;
        // The mark follows the focus: Enter answers the focused button.
        if (id == focused) {
          EXPECT_EQ(FacePixel(box, id, 0), accent);
        }
      }
      seen.insert(focused);
    }
    // Guards against a focus that moves between other controls and skips one of the two buttons.
    EXPECT_TRUE(seen.count(CSkinnedMessageBox::kItemLeft) && seen.count(CSkinnedMessageBox::kItemRight));
    MessageBoxDriver::PressEscape();
  });
  EXPECT_EQ(CSkinnedMessageBox::AskYesNo("Leave the loop?", "Leave", nullptr), IDNO);

  driver.OnShown([&](HWND box) {
    // Pressed and let go off the button: the mouse moved nothing into view.
    RECT right;
    GetWindowRect(GetDlgItem(box, CSkinnedMessageBox::kItemRight), &right);
    platform::testinput::MoveTo(MessageBoxDriver::CenterOf(GetDlgItem(box, CSkinnedMessageBox::kItemRight)));
    platform::testinput::Press();
    // The pointer is 40 pixels up and left of the button when it is released, so the press does
    // not count as a click and the box stays open.
    platform::testinput::MoveTo(POINT{right.left - 40, right.top - 40});
    platform::testinput::Release();
    PumpDialogUntil(box, [] { return true; });
    // The box still has its hide-focus flag set, so using the mouse did not switch the focus marks
    // on as Tab does.
    EXPECT_TRUE(SendMessage(box, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
    for (int id : buttons)
      EXPECT_FALSE(ringed(box, id)) << id;
    MessageBoxDriver::PressEscape();
  });
  EXPECT_EQ(CSkinnedMessageBox::AskYesNo("Leave the loop?", "Leave", nullptr), IDNO);
}

}  // namespace
