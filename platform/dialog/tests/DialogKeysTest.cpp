// Dialog keys through IsDialogMessage: Tab and Shift+Tab, arrows in a radio
// group, Enter, Esc and mnemonics, with the focus control's WM_GETDLGCODE
// deciding; default push button tracking and select-all on tab-in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialog/Dialog.h"
#include "platform/dialog/tests/DialogTestControls.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

namespace input = platform::testinput;
using dialogtest::ControlClasses;
using dialogtest::Item;

// Global because a DLGPROC is a plain function and cannot capture the fixture. It is emptied in
// SetUp and again before the keys of each table case.
std::vector<int> g_commands;

// Clicks and dialog commands (code 0); controls' other notifications are
// not what the keys are about.
INT_PTR RecordCommands(HWND, UINT message, WPARAM wParam, LPARAM) {
  // Code 0 is both BN_CLICKED and what the dialog manager sends for Enter and Esc; an edit's
  // change and focus notifications carry other codes.
  if (message == WM_COMMAND && HIWORD(wParam) == 0) {
    g_commands.push_back(LOWORD(wParam));
    return TRUE;
  }
  // TRUE for WM_INITDIALOG lets the dialog manager focus the first tab stop.
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The ids stay clear of IDOK (1) and IDCANCEL (2), and the radio buttons are consecutive because
// CheckRadioButton takes a range.
enum Id { kLabel = 10, kEdit = 11, kSmall = 20, kMedium = 21, kLarge = 22, kKeep = 30, kNotes = 40 };

// Only queues the two key messages; nothing reacts until the dialog is pumped.
void Tap(UINT vk) {
  input::Key(vk, true);
  input::Key(vk, false);
}
// Holds the modifier down while `keys` adds its input, so Shift+Tab is WithKey(VK_SHIFT) around a
// Tap(VK_TAB).
void WithKey(UINT modifier, const std::function<void()>& keys) {
  input::Key(modifier, true);
  keys();
  input::Key(modifier, false);
}

// One row of the key table: focus `start`, play `keys`, then compare focus, commands and radio
// state with the remaining fields.
struct KeyCase {
  const char* name;
  int start;
  std::function<void()> keys;
  int focus;                  // the control with the focus afterwards
  std::vector<int> commands;  // WM_COMMAND ids the dialog got
  int checked;                // the radio button checked afterwards, 0: unchanged
};

// Runs each test once per set of control classes: recording test classes, and the standard BUTTON,
// EDIT and STATIC.
class DialogKeysTest : public qvtest::WindowTest,
                       public ::testing::WithParamInterface<ControlClasses> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_commands.clear();
    // Hands the test classes this fixture's log; TearDown takes it away again with a null pointer,
    // since the log is destroyed with the fixture.
    classes = dialogtest::TestControls(&log);
    WNDCLASSEX info;
    for (const char* name : {GetParam().button, GetParam().edit, GetParam().label}) {
      // Skipping in SetUp keeps the test body from running when a class of this set is not
      // registered.
      if (!GetClassInfoEx(nullptr, name, &info)) GTEST_SKIP() << name << " is not built yet";
    }
  }
  // Only the test classes record what they get.
  bool Recorded() const { return std::string(GetParam().button) == classes.button; }
  void TearDown() override {
    WindowTest::TearDown();
    dialogtest::TestControls(nullptr);
  }

  // Template order is tab order. The edit is the first tab stop and the notes the last; WS_GROUP
  // on Small and on Keep bounds the radio group, in which only Small is a tab stop.
  HWND MakeDialog() {
    const ControlClasses& c = GetParam();
    auto dialog = dialogtest::MakeTemplate(
        WS_POPUP | WS_VISIBLE | WS_CAPTION,
        {
            {kLabel, c.label, "&Name:", 0},
            {kEdit, c.edit, "", WS_TABSTOP | WS_GROUP},
            {kSmall, c.button, "&Small", dialogtest::kBsAutoRadioButton | WS_TABSTOP | WS_GROUP},
            {kMedium, c.button, "&Medium", dialogtest::kBsAutoRadioButton},
            {kLarge, c.button, "&Large", dialogtest::kBsAutoRadioButton},
            {kKeep, c.button, "&Keep", dialogtest::kBsAutoCheckBox | WS_TABSTOP | WS_GROUP},
            {IDOK, c.button, "OK", dialogtest::kBsDefPushButton | WS_TABSTOP | WS_GROUP},
            {IDCANCEL, c.button, "Cancel", dialogtest::kBsPushButton | WS_TABSTOP},
            {kNotes, c.edit, "",
             dialogtest::kEsMultiLine | dialogtest::kEsWantReturn | WS_TABSTOP | WS_GROUP},
        });
    HWND hwnd = CreateDialogIndirectParam(nullptr, &dialog, nullptr, RecordCommands, 0);
    EXPECT_NE(hwnd, nullptr);
    // Lets the messages of creation and activation settle, so a test starts with the focus in its
    // place.
    dialogtest::PumpDialog(hwnd);
    return hwnd;
  }

  qvtest::MessageLog log;
  ControlClasses classes;
};

TEST_P(DialogKeysTest, KeysMoveFocusAndSendCommandsAsTheFocusControlAllows) {
  // Some rows follow from the template. Down on Large wraps to Small because Keep starts a new
  // group, and Shift+Tab on the first stop wraps to the notes. Enter in the single-line edit sends
  // IDOK without moving the focus, while the notes edit keeps both Enter and Tab for itself. The
  // plain letter "l" reaches Large from the check box but is typed when the edit has the focus.
  const std::vector<KeyCase> cases = {
      {"tab from the edit", kEdit, [] { Tap(VK_TAB); }, kSmall, {}, 0},
      {"tab skips the rest of a group", kSmall, [] { Tap(VK_TAB); }, kKeep, {}, 0},
      {"shift+tab wraps to the last stop", kEdit,
       [] { WithKey(VK_SHIFT, [] { Tap(VK_TAB); }); }, kNotes, {}, 0},
      {"tab stays in an edit that wants all keys", kNotes, [] { Tap(VK_TAB); }, kNotes, {}, 0},
      {"enter stays in it too", kNotes, [] { Tap(VK_RETURN); }, kNotes, {}, 0},
      {"down checks the next radio", kSmall, [] { Tap(VK_DOWN); }, kMedium, {kMedium}, kMedium},
      {"down wraps in the group", kLarge, [] { Tap(VK_DOWN); }, kSmall, {kSmall}, kSmall},
      {"up wraps backwards", kSmall, [] { Tap(VK_UP); }, kLarge, {kLarge}, kLarge},
      {"arrows stay in an edit", kEdit, [] { Tap(VK_DOWN); }, kEdit, {}, 0},
      {"enter sends the default id", kEdit, [] { Tap(VK_RETURN); }, kEdit, {IDOK}, 0},
      {"enter on a focused push button clicks it", IDCANCEL, [] { Tap(VK_RETURN); }, IDCANCEL,
       {IDCANCEL}, 0},
      {"escape cancels", kEdit, [] { Tap(VK_ESCAPE); }, kEdit, {IDCANCEL}, 0},
      {"alt+mnemonic clicks a radio", kEdit, [] { WithKey(VK_MENU, [] { input::Type("m"); }); },
       kMedium, {kMedium}, kMedium},
      {"alt+mnemonic of a label focuses the next stop", kKeep,
       [] { WithKey(VK_MENU, [] { input::Type("n"); }); }, kEdit, {}, 0},
      {"a plain letter is a mnemonic where chars are not wanted", kKeep,
       [] { input::Type("l"); }, kLarge, {kLarge}, kLarge},
      {"a plain letter types into an edit", kEdit, [] { input::Type("l"); }, kEdit, {}, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog per row, so focus, checks and typed text do not carry over.
    HWND dialog = MakeDialog();
    CheckRadioButton(dialog, kSmall, kLarge, kSmall);
    // A nonzero lParam makes wParam a control handle. The message moves the focus through the
    // dialog manager, which keeps the default button look up to date; a bare SetFocus does not
    // promise that.
    SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, c.start)), TRUE);
    dialogtest::PumpDialog(dialog);
    ASSERT_EQ(GetFocus(), GetDlgItem(dialog, c.start));
    // Dropped here so that a command caused by the setup is not counted as an effect of the keys.
    g_commands.clear();
    c.keys();
    dialogtest::PumpDialog(dialog);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.focus);
    EXPECT_EQ(g_commands, c.commands);
    // A 0 in the row skips this check. Otherwise exactly the named radio button must be checked,
    // which also shows that the one checked at the start was cleared.
    if (c.checked) {
      for (int id : {kSmall, kMedium, kLarge})
        EXPECT_EQ(IsDlgButtonChecked(dialog, id), id == c.checked ? 1u : 0u) << id;
    }
    DestroyWindow(dialog);
  }
}

TEST_P(DialogKeysTest, TheFirstTabStopIsFocusedAndTypingReachesTheEdit) {
  HWND dialog = MakeDialog();
  // The template has WS_VISIBLE, so showing the dialog also activates it, and its edit gets the
  // real focus.
  EXPECT_EQ(GetActiveWindow(), dialog);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kEdit));
  input::Type("ab");
  dialogtest::PumpDialog(dialog);
  char text[16] = {};
  GetDlgItemText(dialog, kEdit, text, sizeof text);
  EXPECT_STREQ(text, "ab");
}

TEST_P(DialogKeysTest, TabbingIntoAnEditSelectsAllOfIt) {
  if (!Recorded()) GTEST_SKIP() << "needs the recording classes";
  HWND dialog = MakeDialog();
  HWND edit = GetDlgItem(dialog, kEdit);
  // Puts the focus on Small, the stop after the edit, so that Shift+Tab enters the edit by
  // keyboard.
  SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kSmall)), TRUE);
  // The edit may already have been selected when it got the first focus, so the test counts from
  // here instead of expecting a total of one.
  size_t before = 0;
  for (const auto& seen : log.Only(dialogtest::kEmSetSel)) before += seen.hwnd == edit;
  WithKey(VK_SHIFT, [] { Tap(VK_TAB); });
  dialogtest::PumpDialog(dialog);
  ASSERT_EQ(GetFocus(), edit);
  auto selections = log.Only(dialogtest::kEmSetSel);
  ASSERT_FALSE(selections.empty());
  EXPECT_EQ(selections.back().hwnd, edit);
  // EM_SETSEL from 0 to -1 selects the whole text.
  EXPECT_EQ(selections.back().wParam, 0u);
  EXPECT_EQ(selections.back().lParam, -1);
  size_t after = 0;
  for (const auto& seen : selections) after += seen.hwnd == edit;
  EXPECT_EQ(after, before + 1);
}

TEST_P(DialogKeysTest, FocusCuesShowOnceTheKeyboardMovesTheFocus) {
  HWND dialog = MakeDialog();
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  auto hidden = [](HWND hwnd) { return (SendMessage(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != 0; };
  // The accent ring 2 px inside a real push button.
  auto ringed = [&](HWND button) {
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT rect, frame;
    GetWindowRect(button, &rect);
    GetWindowRect(dialog, &frame);
    platform::ImageColor c = platform::Snapshot(dialog).GetPixelColor(
        rect.left - frame.left + 2, (rect.top + rect.bottom) / 2 - frame.top);
    return RGB(c.red, c.green, c.blue) == GetSysColor(COLOR_HIGHLIGHT);
  };
  EXPECT_TRUE(hidden(dialog));
  // The int casts give the list a single element type; without them it would mix Id values with
  // plain integers.
  for (int id : {int(kEdit), int(kSmall), int(IDOK), int(IDCANCEL), int(kNotes)})
    EXPECT_TRUE(hidden(GetDlgItem(dialog, id))) << id;
  // Focus given by the program shows nothing yet.
  SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
  dialogtest::PumpDialog(dialog);
  // Ring pixels are checked on the standard button only; the test classes are held to the state
  // flags alone.
  if (!Recorded()) {
    EXPECT_FALSE(ringed(GetDlgItem(dialog, IDOK)));
  }

  // Tab moves from OK to Cancel, the next stop. This first keyboard move must turn the cues on for
  // the whole dialog, not just for the control that gets the focus.
  Tap(VK_TAB);
  dialogtest::PumpDialog(dialog);
  ASSERT_EQ(GetFocus(), cancel);
  EXPECT_FALSE(hidden(dialog));
  for (int id : {int(kEdit), int(kSmall), int(IDOK), int(IDCANCEL), int(kNotes)})
    EXPECT_FALSE(hidden(GetDlgItem(dialog, id))) << id;
  if (!Recorded()) {
    EXPECT_TRUE(ringed(cancel));
    EXPECT_FALSE(ringed(GetDlgItem(dialog, IDOK)));
  }
  // A control made later starts as its parent shows.
  HWND late = CreateWindowEx(0, GetParam().button, "Late", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20,
                             dialog, nullptr, nullptr, nullptr);
  // The control was made after the change and still has to report the cues as shown, so it took
  // its state from the parent.
  EXPECT_FALSE(hidden(late));
  // Asked of a control, the change is the top level's and reaches all.
  SendMessage(late, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  EXPECT_TRUE(hidden(dialog));
  EXPECT_TRUE(hidden(cancel));
  if (!Recorded()) {
    EXPECT_FALSE(ringed(cancel));
  }
}

TEST_P(DialogKeysTest, TheDefaultLookFollowsTheFocusedPushButton) {
  HWND dialog = MakeDialog();
  HWND ok = GetDlgItem(dialog, IDOK);
  HWND cancel = GetDlgItem(dialog, IDCANCEL);
  // The button type sits in the low style bits; masking them out leaves default and plain push
  // buttons to be compared.
  auto type = [](HWND hwnd) { return GetWindowLongPtr(hwnd, GWL_STYLE) & dialogtest::kBsTypeMask; };
  // The reply packs the id in the low word and DC_HASDEFID in the high word; without a default id
  // the flag would be missing.
  EXPECT_EQ(SendMessage(dialog, DM_GETDEFID, 0, 0), MAKELPARAM(IDOK, DC_HASDEFID));

  // Focusing Cancel moves only the look: Cancel is drawn as default and OK as plain, while the
  // dialog's stored id remains IDOK.
  SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(cancel), TRUE);
  EXPECT_EQ(type(cancel), dialogtest::kBsDefPushButton);
  EXPECT_EQ(type(ok), dialogtest::kBsPushButton);
  EXPECT_EQ(SendMessage(dialog, DM_GETDEFID, 0, 0), MAKELPARAM(IDOK, DC_HASDEFID))
      << "the dialog's default id stays";

  // With wParam and lParam both 0 the message means the next tab stop. No push button has the
  // focus then, so the look returns to the button of the stored id.
  SendMessage(dialog, WM_NEXTDLGCTL, 0, 0);  // on to the notes edit
  ASSERT_EQ(GetDlgCtrlID(GetFocus()), kNotes);
  EXPECT_EQ(type(cancel), dialogtest::kBsPushButton);
  EXPECT_EQ(type(ok), dialogtest::kBsDefPushButton);

  // The focus is in an edit, so the new default id has to show at once on Cancel.
  EXPECT_TRUE(SendMessage(dialog, DM_SETDEFID, IDCANCEL, 0));
  EXPECT_EQ(type(cancel), dialogtest::kBsDefPushButton);
  EXPECT_EQ(type(ok), dialogtest::kBsPushButton);
  // Enter is tried from the single-line edit, because the notes edit would keep the key. With no
  // button focused, the command must come from the new default id.
  SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kEdit)), TRUE);
  input::Key(VK_RETURN, true);
  dialogtest::PumpDialog(dialog);
  EXPECT_EQ(g_commands, std::vector<int>{IDCANCEL});
}

TEST_P(DialogKeysTest, MessagesOfOtherWindowsAreLeftToTheCaller) {
  if (!Recorded()) GTEST_SKIP() << "needs the recording classes";
  HWND dialog = MakeDialog();
  HWND other = qvtest::MakeWindow(&log, RECT{500, 500, 600, 600}, WS_POPUP);
  // A Tab aimed at a window outside the dialog. IsDialogMessage must return FALSE, send nothing on
  // and leave the dialog's focus alone, so the caller can dispatch the message itself.
  MSG msg{other, WM_KEYDOWN, VK_TAB, 0, 0, {}};
  size_t keys = log.Count(WM_KEYDOWN);
  EXPECT_FALSE(IsDialogMessage(dialog, &msg));
  EXPECT_EQ(log.Count(WM_KEYDOWN), keys) << "not dispatched";
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), kEdit);
  // A message of a control is taken and dispatched.
  msg.hwnd = GetDlgItem(dialog, kEdit);
  msg.message = WM_CHAR;
  msg.wParam = 'z';
  EXPECT_TRUE(IsDialogMessage(dialog, &msg));
  char text[8] = {};
  GetDlgItemText(dialog, kEdit, text, sizeof text);
  EXPECT_STREQ(text, "z");
}

TEST_P(DialogKeysTest, DisabledAndHiddenControlsAreSkipped) {
  HWND dialog = MakeDialog();
  EnableWindow(GetDlgItem(dialog, kMedium), FALSE);
  ShowWindow(GetDlgItem(dialog, kKeep), SW_HIDE);
  // Medium is disabled, so the next in the group after Small is Large.
  EXPECT_EQ(GetNextDlgGroupItem(dialog, GetDlgItem(dialog, kSmall), FALSE),
            GetDlgItem(dialog, kLarge));
  // Medium and Large are not tab stops and Keep is hidden, which leaves OK as the stop after
  // Small.
  EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, kSmall), FALSE), GetDlgItem(dialog, IDOK));
  ShowWindow(GetDlgItem(dialog, kNotes), SW_HIDE);
  // Searching backwards from null starts at the end; with the notes hidden, the last stop is
  // Cancel.
  EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, TRUE), GetDlgItem(dialog, IDCANCEL));
}

TEST_P(DialogKeysTest, TabGoesThroughTheControlsOfAControlParent) {
  const ControlClasses& c = GetParam();
  auto outer = dialogtest::MakeTemplate(
      WS_POPUP | WS_VISIBLE | WS_CAPTION,
      {{1, c.edit, "", WS_TABSTOP}, {2, c.edit, "", WS_TABSTOP}});
  HWND dialog = CreateDialogIndirectParam(nullptr, &outer, nullptr, RecordCommands, 0);
  ASSERT_NE(dialog, nullptr);
  // A page between the two edits, made from its own template.
  auto inner = dialogtest::MakeTemplate(
      DS_CONTROL | WS_VISIBLE, {{3, c.edit, "", WS_TABSTOP}, {4, c.button, "x", 0},
                                {5, c.edit, "", WS_TABSTOP}});
  // The dialog is the page's parent, and DS_CONTROL makes the page a child window with
  // WS_EX_CONTROLPARENT, which the check below confirms.
  HWND page = CreateDialogIndirectParam(nullptr, &inner, dialog, RecordCommands, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(GetWindowLongPtr(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  // Tab order follows the z-order, so placing the page right behind control 1 puts its controls
  // between the two edits. The flags leave its position, size and activation alone.
  SetWindowPos(page, GetDlgItem(dialog, 1), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  dialogtest::PumpDialog(dialog);

  // Creating the page can move the focus into it, so the walk is started explicitly from control
  // 1.
  SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 1)), TRUE);
  std::vector<HWND> visited;
  for (int i = 0; i < 4; ++i) {
    Tap(VK_TAB);
    dialogtest::PumpDialog(dialog);
    visited.push_back(GetFocus());
  }
  // Control 4 is missing because it has no WS_TABSTOP. The fourth Tab goes from the last stop, 2,
  // back round to 1.
  std::vector<HWND> expected = {GetDlgItem(page, 3), GetDlgItem(page, 5), GetDlgItem(dialog, 2),
                                GetDlgItem(dialog, 1)};
  EXPECT_EQ(visited, expected);
  // Going backwards from the page's first stop must leave the page for the control in front of it.
  EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(page, 3), TRUE), GetDlgItem(dialog, 1));
}

// The same tables on the standard classes once they exist.
INSTANTIATE_TEST_SUITE_P(Classes,
                         DialogKeysTest,
                         ::testing::Values(ControlClasses{"test", "QvTestButton", "QvTestEdit",
                                                          "QvTestLabel"},
                                           ControlClasses{"standard", "BUTTON", "EDIT", "STATIC"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
