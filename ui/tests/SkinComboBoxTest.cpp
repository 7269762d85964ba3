// The skin combo box on a painting parent: its items and selection, the
// notifications it posts, and its drop list driven by real input while the
// list's modal loop runs (the opened hook queues the input from inside it).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/gdi/TextTrace.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/Golden.h"
#include "testsupport/ShownPicture.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/controls/DropList.h"
#include "ui/controls/SkinComboBox.h"
#include "ui/tests/SkinControlsSupport.h"
#include "ui/tests/SkinStrips.h"

namespace {

namespace input = platform::testinput;

// Drives a real skinned combo box inside a recording parent window and checks state, painted
// pixels and the WM_COMMAND messages that arrive. The fixture opens the parent and adds a
// one-frame button picture, then tests fill the combo box through Make or take over a system
// COMBOBOX by its id. An open list runs its own message loop, so a test that opens one first
// installs an OpenedHook, whose callback looks at the popup and queues the click or key that ends
// the loop. Notifications are posted, so tests pump messages before reading what the parent
// recorded.
constexpr int kComboId = 42;
// Differs from kComboId so that CodesFrom can tell the two children's WM_COMMAND messages apart.
constexpr int kOtherButtonId = 77;
// Text, fill, frame and button each get a different colour, so one sampled pixel or traced text
// run tells which part was drawn.
constexpr COLORREF kText = RGB(250, 250, 250);
constexpr COLORREF kFill = RGB(60, 60, 60);
constexpr COLORREF kFrame = RGB(200, 200, 0);
constexpr COLORREF kButtonColor = RGB(0, 180, 255);
constexpr int kButtonSize = 14;
// The parent's top-left corner on the screen (SkinParent::Open).
constexpr POINT kParentOrigin{100, 100};
// 150 wide and 22 high in parent client coordinates. The height exceeds both the 14 pixel button
// and the 20 pixel picture strip, so neither fills the box from top to bottom.
const RECT kComboRect{20, 20, 170, 42};

// Adds the fixed origin instead of asking a window, so it holds only while the parent's client
// area starts at (100, 100). Client (30, 30) becomes screen (130, 130).
POINT OnScreen(POINT client) {
  return POINT{client.x + kParentOrigin.x, client.y + kParentOrigin.y};
}

// Sets the drop list's opened hook for one test and counts the openings.
class OpenedHook {
 public:
  explicit OpenedHook(std::function<void(ui::CDropListPopup&)> act) {
    // The callback captures this to count openings, so the hook object must stay where it was
    // built until its destructor has put the previous hook back.
    previous_ = ui::CDropListPopup::SetOpenedHookForTesting([this, act](ui::CDropListPopup& popup) {
      // Counted before the test's own action runs, so the opening is recorded whatever that action
      // does.
      ++opened;
      act(popup);
    });
  }
  // Restoring the previous hook keeps this one, with its references to a finished test's locals,
  // from being called by a later opening.
  ~OpenedHook() { ui::CDropListPopup::SetOpenedHookForTesting(previous_); }
  int opened = 0;

 private:
  ui::CDropListPopup::OpenedHook previous_;
};

// The screen centre of list row `item`.
POINT RowCentre(ui::CDropListPopup& popup, int item) {
  // LVM_GETITEMRECT reads the wanted part of the row from the left field before it overwrites the
  // rectangle, so left must be set before the call. The item number is a row of the shown list,
  // which can differ from the combo box's own index when the list is sorted.
  RECT row{};
  row.left = LVIR_BOUNDS;
  ::SendMessage(popup.List(), LVM_GETITEMRECT, static_cast<WPARAM>(item),
                reinterpret_cast<LPARAM>(&row));
  POINT centre{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
  ::ClientToScreen(popup.List(), &centre);
  return centre;
}

// Starting at -1 makes the search include row 0. The result is -1 when no row is selected.
int SelectedRow(ui::CDropListPopup& popup) {
  return static_cast<int>(
      ::SendMessage(popup.List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Sends the press and the release, so no key stays down for the next input. It serves keys such as
// the arrows, which type no character.
void PressKey(UINT vk) {
  input::Key(vk, true);
  input::Key(vk, false);
}

// Keys that type a character reach the list as WM_CHAR too.
void TypeEscape() {
  input::Type("\x1b");
}
void TypeEnter() {
  input::Type("\r");
}

class SkinComboBoxTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    parentWindow = parent.Open(320, 240);
    ::SetActiveWindow(parentWindow);
    // The strip holds a single 14 by 14 frame, so whichever part of the button is sampled shows
    // kButtonColor.
    buttonPng = uitest::AddPng(uitest::MakeStrip(kButtonSize, kButtonSize, {kButtonColor}));
  }

  // A plain-skinned combo box with `items`, painted by the parent.
  ui::CSkinComboBox& Make(const std::vector<std::string>& items, DWORD extraStyle = 0) {
    combo.Create(parentWindow, kComboRect, nullptr, WS_CHILD | WS_VISIBLE | extraStyle, 0,
                 kComboId);
    combo.SetSkin(kText, RGB(1, 2, 3), kFill, kFrame, buttonPng, "Tahoma", 12);
    // The list opens downwards from a box whose bottom is at 42, so a height of 100 leaves the
    // button that MakeOtherButton puts at 170 uncovered.
    combo.SetDroppedHeight(100, true);
    for (const std::string& item : items)
      combo.AddString(item);
    // The parent paints the children in this list, and it keeps a plain pointer, so the combo box
    // has to outlive that use. Tests that do not call Make must add the combo box themselves if
    // they look at its pixels.
    parent.children.push_back(&combo);
    return combo;
  }

  HWND MakeOtherButton() {
    return ::CreateWindowEx(
        0, "BUTTON", "Other", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 170, 100, 24, parentWindow,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(kOtherButtonId)), nullptr, nullptr);
  }

  // Keeps the order of arrival and repeats, so a test can compare the exact sequence and a surplus
  // notification fails it. Only messages already delivered are seen, hence the pump before most
  // calls.
  std::vector<WORD> CodesFrom(int id) {
    std::vector<WORD> codes;
    for (const uitest::Told& told : parent.Only(WM_COMMAND))
      if (LOWORD(told.wParam) == id) codes.push_back(HIWORD(told.wParam));
    return codes;
  }

  // Ten pixels in from the box's top-left corner is client (30, 30), well left of the button at
  // the right edge.
  POINT TextAreaPoint() { return OnScreen(POINT{kComboRect.left + 10, kComboRect.top + 10}); }

  uitest::RecordingSkinParent parent;
  HWND parentWindow = nullptr;
  UINT buttonPng = 0;
  // Declared after the parent, so it is destroyed before it, as members go in reverse order.
  ui::CSkinComboBox combo;
};

TEST_F(SkinComboBoxTest, ItemsKeepTheirDataAndTheSelectionFollowsItsItem) {
  Make({"alpha", "beta", "gamma"});
  combo.SetItemData(1, 1001);
  // An index equal to the count is refused: with three items, 3 fails and leaves the list as it
  // was. Appending is asked for with -1, which below returns the new index 4.
  EXPECT_EQ(-1, combo.InsertString(3, "past the end"));
  EXPECT_EQ(0, combo.InsertString(0, "first"));
  EXPECT_EQ(4, combo.InsertString(-1, "last"));
  EXPECT_EQ(0, combo.GetItemData(0));
  // The 1001 was set on "beta" at index 1. Inserting "first" at 0 moved it to 2, and its data
  // moved with it.
  EXPECT_EQ(1001, combo.GetItemData(2));
  EXPECT_EQ(-1, combo.GetItemData(9));
  EXPECT_EQ(-1, combo.SetItemData(-2, 5));
  // Five items occupy 0 to 4, so index 5 gives an empty text. With nothing selected GetText is
  // empty as well.
  EXPECT_EQ("", combo.GetLBText(5));
  EXPECT_EQ("", combo.GetText());

  // Exact, case-sensitive search after a start index.
  combo.AddString("beta");
  EXPECT_EQ(2, combo.FindStringExact(-1, "beta"));
  // The search begins after the given index: "beta" sits at 2 and 5, so starting from 2 skips the
  // first match. Starting from 6, past the last item, finds neither.
  EXPECT_EQ(5, combo.FindStringExact(2, "beta"));
  EXPECT_EQ(-1, combo.FindStringExact(-1, "BETA"));
  EXPECT_EQ(-1, combo.FindStringExact(6, "beta"));

  // Inserting or deleting before the selected item keeps that item selected.
  combo.SetCurSel(3, false);
  ASSERT_EQ("gamma", combo.GetText());
  // The insertion moves "gamma" from 3 to 4, and deleting item 0 moves it back to 3. Checking the
  // text rather than the index shows that the selection follows the item.
  combo.InsertString(1, "inserted");
  EXPECT_EQ("gamma", combo.GetText());
  // DeleteString returns the number of items left, here 6 of 7, so index 6 is then out of range
  // and gives -1.
  EXPECT_EQ(6, combo.DeleteString(0));
  EXPECT_EQ("gamma", combo.GetText());
  EXPECT_EQ(-1, combo.DeleteString(6));

  // Deleting the selected item selects the one before it.
  combo.SetCurSel(2, false);
  combo.DeleteString(2);
  EXPECT_EQ(1, combo.GetCurSel());
  combo.ResetContent();
  EXPECT_EQ(0, combo.GetCount());
  EXPECT_EQ(-1, combo.GetCurSel());
}

TEST_F(SkinComboBoxTest, DeletingTheSelectedFirstItemSelectsTheNextAndTheLastSelectsNothing) {
  Make({"one", "two"});
  combo.SetCurSel(0, false);
  // There is no item before index 0, so the selection stays at 0, which now holds "two". Deleting
  // that one leaves the list empty and the selection at -1.
  EXPECT_EQ(1, combo.DeleteString(0));
  EXPECT_EQ(0, combo.GetCurSel());
  EXPECT_EQ("two", combo.GetText());
  EXPECT_EQ(0, combo.DeleteString(0));
  EXPECT_EQ(-1, combo.GetCurSel());
}

TEST_F(SkinComboBoxTest, SelectionPostsSelChangeOnlyWhenAskedAndChanged) {
  Make({"red", "green", "blue"});
  combo.SetCurSel(1, true);
  combo.SetCurSel(1, true);         // already selected
  combo.SetCurSel(7, true);         // out of range
  combo.SetCurSel(-1, true);        // negative
  combo.SetCurSel(2, false);        // no notify
  combo.SelectString("Red", true);  // no exact match
  // The silent SetCurSel(2, false) made "blue" current, so this is a real change to index 0 and
  // posts the second and last notification. The first came from the opening SetCurSel(1, true).
  combo.SelectString("red", true);
  qvtest::Pump();
  EXPECT_EQ((std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE}), CodesFrom(kComboId));
  auto told = parent.Only(WM_COMMAND);
  ASSERT_FALSE(told.empty());
  // As with a system combo box, lParam carries the control's window handle.
  EXPECT_EQ(reinterpret_cast<LPARAM>(combo.m_hWnd), told.back().lParam);
  EXPECT_EQ(0, combo.GetCurSel());
}

TEST_F(SkinComboBoxTest, TakesTheDialogsComboBoxWithItsTextsPlaceAndKind) {
  struct Case {
    DWORD style;
    bool editable;
  };
  for (Case c : {Case{CBS_DROPDOWNLIST, false}, Case{CBS_DROPDOWN, true}}) {
    SCOPED_TRACE(c.style);
    HWND original = ::CreateWindowEx(
        0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | c.style, 30, 40, 120, 150, parentWindow,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(55)), nullptr, nullptr);
    ASSERT_NE(nullptr, original);
    for (const char* text : {"zeta", "alpha & co"})
      ::SendMessage(original, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    ::SendMessage(original, CB_SETITEMDATA, 0, 99);
    RECT dropped{};
    ::SendMessage(original, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
    // Read before the takeover, because AttachToDialogItem destroys the original window and its
    // place could no longer be asked for.
    RECT place = ui::RectInParent(parentWindow, original);

    ui::CSkinComboBox taken;
    ASSERT_EQ(1, taken.AttachToDialogItem(parentWindow, 55));
    EXPECT_FALSE(::IsWindow(original));
    EXPECT_EQ(taken.m_hWnd, ::GetDlgItem(parentWindow, 55));
    RECT now = ui::RectInParent(parentWindow, taken.m_hWnd);
    EXPECT_TRUE(::EqualRect(&place, &now));
    EXPECT_EQ(c.editable, taken.IsEditable());
    // The dropped rectangle is in screen coordinates, so only its width and height are compared.
    EXPECT_EQ(dropped.right - dropped.left, taken.GetDroppedWidth());
    EXPECT_EQ(dropped.bottom - dropped.top, taken.GetDroppedHeight());
    ASSERT_EQ(2, taken.GetCount());
    EXPECT_EQ("zeta", taken.GetLBText(0));
    EXPECT_EQ("alpha & co", taken.GetLBText(1));
    // The original's first item carried 99, but the new one starts at 0: item data is not copied.
    EXPECT_EQ(0, taken.GetItemData(0));  // texts only

    taken.SetSkin(kText, 0, kFill, kFrame, buttonPng, "Tahoma", 12);
    // The edit child must exist for CBS_DROPDOWN and be absent for CBS_DROPDOWNLIST.
    EXPECT_EQ(c.editable, ::IsWindow(::GetDlgItem(taken.m_hWnd, ui::kComboEditId)) != FALSE);
    // Frees id 55 before the next round creates another control with it, so GetDlgItem cannot find
    // the old one.
    taken.DestroyWindow();
  }
  // An id that no child has makes the takeover return 0.
  EXPECT_EQ(0, ui::CSkinComboBox().AttachToDialogItem(parentWindow, 12345));
}

TEST_F(SkinComboBoxTest, ButtonSitsAtTheRightEdgeAndTheComboGrowsToHoldIt) {
  struct Case {
    const char* name;
    RECT rect;
    bool picture;
    int margin;
    int height;
  };
  UINT background = uitest::AddPng(uitest::MakeStrip(40, 20, {RGB(10, 200, 10)}));
  for (Case c : {Case{"plain", RECT{10, 10, 110, 30}, false, 2, 20},
                 Case{"plain, too low", RECT{10, 10, 110, 16}, false, 2, kButtonSize},
                 Case{"picture", RECT{10, 10, 110, 30}, true, 8, 20}}) {
    SCOPED_TRACE(c.name);
    ui::CSkinComboBox box;
    box.Create(parentWindow, c.rect, nullptr, WS_CHILD | WS_VISIBLE, 0, 9);
    if (c.picture)
      box.SetPictureSkin(kText, 0, background, 1, buttonPng, "Tahoma", 12);
    else
      box.SetSkin(kText, 0, kFill, kFrame, buttonPng, "Tahoma", 12);
    RECT client;
    box.GetClientRect(&client);
    EXPECT_EQ(c.height, client.bottom);
    RECT button = ui::RectInParent(box.m_hWnd, box.Button().m_hWnd);
    // In the plain case of 100 by 20, the button's right edge is 100 - 2 = 98 and its top is (20 -
    // 14) / 2 = 3. The picture skin's wider margin of 8 puts the right edge at 92.
    EXPECT_EQ(client.right - c.margin, button.right);
    EXPECT_EQ((client.bottom - kButtonSize) / 2, button.top);
    // Before any resize the text area touches the button. The next test covers the two pixel gap
    // that appears after one.
    EXPECT_EQ(button.left, box.TextArea().right);
    box.DestroyWindow();
  }
}

TEST_F(SkinComboBoxTest, AfterAResizeTheTextAreaStopsTwoPixelsBeforeTheButton) {
  for (DWORD style : {DWORD{0}, DWORD{CBS_DROPDOWN}}) {
    SCOPED_TRACE(style ? "editable" : "list only");
    ui::CSkinComboBox box;
    if (style) {
      ::CreateWindowEx(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 20, 20, 150, 120,
                       parentWindow, reinterpret_cast<HMENU>(static_cast<uintptr_t>(kComboId)),
                       nullptr, nullptr);
      ASSERT_EQ(1, box.AttachToDialogItem(parentWindow, kComboId));
    } else {
      box.Create(parentWindow, kComboRect, nullptr, WS_CHILD | WS_VISIBLE, 0, kComboId);
    }
    box.SetSkin(kText, 0, kFill, kFrame, buttonPng, "Tahoma", 12);
    box.AddString("one");
    // SWP_NOMOVE makes the two zeros ignored, so only the size changes.
    box.SetWindowPos(nullptr, 0, 0, 200, 24, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT button = ui::RectInParent(box.m_hWnd, box.Button().m_hWnd);
    // At width 200 the button spans 184 to 198, and the text area ends at 182.
    EXPECT_EQ(button.right, 200 - 2);
    EXPECT_EQ(box.TextArea().right, button.left - 2);
    if (style) {
      ASSERT_TRUE(box.Edit().m_hWnd);
      RECT edit = ui::RectInParent(box.m_hWnd, box.Edit().m_hWnd);
      EXPECT_EQ(edit.right, box.TextArea().right);
    }
    if (!style) {
      // A press in the two pixels opens nothing; one just inside the area does.
      for (auto [x, opens] : {std::pair{button.left - 1, 0}, std::pair{button.left - 2, 0},
                              std::pair{button.left - 3, 1}}) {
        SCOPED_TRACE(x);
        // Escape ends the list's loop in the one case that opens it. The count stays 0 for the
        // other two.
        OpenedHook hook([](ui::CDropListPopup&) { TypeEscape(); });
        POINT point{x, 10};
        ::ClientToScreen(box.m_hWnd, &point);
        input::Click(point);
        qvtest::Pump();
        EXPECT_EQ(hook.opened, opens);
      }
    }
    box.DestroyWindow();
  }
}

TEST_F(SkinComboBoxTest, ParentPaintsTheBoxTheTextWithItsAmpersandAndTheButton) {
  Make({"Tom & Jerry"});
  combo.SetCurSel(0, false);
  platform::gdi::StartTextTrace();
  ::RedrawWindow(parentWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  qvtest::Pump();
  // The trace brackets a redraw forced with RDW_UPDATENOW, so the runs belong to that one paint. A
  // single run means that the text was drawn once and in one piece.
  auto runs = platform::gdi::StopTextTrace();
  platform::SavePng(parentWindow, qvtest::SnapshotPath("ui-skin-combo-box"));
  ASSERT_EQ(1u, runs.size());
  // An ampersand treated as a mnemonic prefix would be missing from the run's text.
  EXPECT_EQ("Tom & Jerry", runs[0].text);
  EXPECT_EQ(kText, runs[0].color);
  EXPECT_EQ(kFrame, uitest::PixelAt(parentWindow, kComboRect.left, kComboRect.top + 5));
  EXPECT_EQ(kFill, uitest::PixelAt(parentWindow, kComboRect.left + 3, kComboRect.bottom - 3));
  RECT button = ui::RectInParent(parentWindow, combo.Button().m_hWnd);
  EXPECT_EQ(kButtonColor, uitest::PixelAt(parentWindow, button.left + 3, button.top + 3));
}

TEST_F(SkinComboBoxTest, TheFocusRingShowsWhileFocusedAndTheWindowShowsCues) {
  Make({"Weekly"});
  const COLORREF accent = GetSysColor(COLOR_HIGHLIGHT);
  auto ringed = [&] {
    qvtest::Pump();
    // Columns 1 and 2 lie just inside the frame line at column 0. Both must have the accent
    // colour, so a ring one pixel thick would not pass.
    return uitest::PixelAt(parentWindow, kComboRect.left + 1, kComboRect.top + 5) == accent &&
           uitest::PixelAt(parentWindow, kComboRect.left + 2, kComboRect.top + 5) == accent;
  };
  EXPECT_FALSE(ringed()) << "not focused";
  ::SetFocus(combo.m_hWnd);
  EXPECT_TRUE(ringed());
  ::SendMessage(parentWindow, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  EXPECT_FALSE(ringed()) << "cues hidden";
  ::SendMessage(parentWindow, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  EXPECT_TRUE(ringed());
  ::SetFocus(parentWindow);
  EXPECT_FALSE(ringed()) << "focus gone";
  // The frame line outside the ring stays the skin's.
  EXPECT_EQ(kFrame, uitest::PixelAt(parentWindow, kComboRect.left, kComboRect.top + 5));
}

TEST_F(SkinComboBoxTest, PictureSkinStretchesANarrowStripInThreeSlices) {
  // Left 8 columns red, right 8 blue, green between.
  platform::Image strip;
  strip.Create(30, 20, 32);
  for (uint32_t y = 0; y < 20; ++y) {
    uint8_t* row = strip.GetRow(y);
    for (int x = 0; x < 30; ++x) {
      // Columns 0 to 7 are red, 8 to 21 green and 22 to 29 blue, which gives end slices of 8
      // columns each.
      COLORREF c = x < 8 ? RGB(255, 0, 0) : x >= 22 ? RGB(0, 0, 255) : RGB(0, 255, 0);
      // Pixels are stored as blue, green, red, alpha, the reverse of the order in which RGB takes
      // its arguments.
      row[4 * x] = GetBValue(c);
      row[4 * x + 1] = GetGValue(c);
      row[4 * x + 2] = GetRValue(c);
      row[4 * x + 3] = 255;
    }
  }
  UINT png = uitest::AddPng(strip);
  combo.Create(parentWindow, kComboRect, nullptr, WS_CHILD | WS_VISIBLE, 0, kComboId);
  combo.SetPictureSkin(kText, 0, png, 1, buttonPng, "Tahoma", 12);
  parent.children.push_back(&combo);
  ::RedrawWindow(parentWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  qvtest::Pump();
  int middle = (kComboRect.top + kComboRect.bottom) / 2;
  EXPECT_EQ(RGB(255, 0, 0), uitest::PixelAt(parentWindow, kComboRect.left + 2, middle));
  // Column 60 lies beyond the 30 pixel strip, so green there shows that the middle slice was
  // stretched across the 150 pixel box while the ends kept their colours.
  EXPECT_EQ(RGB(0, 255, 0), uitest::PixelAt(parentWindow, kComboRect.left + 60, middle));
  EXPECT_EQ(RGB(0, 0, 255), uitest::PixelAt(parentWindow, kComboRect.right - 2, middle));
  // The 20 px frame is centred in the 22 px box: the skin shows above it.
  EXPECT_EQ(uitest::SkinParent::BandAt(kComboRect.top),
            uitest::PixelAt(parentWindow, kComboRect.left + 60, kComboRect.top));

  // The button is a window of its own, so the combo box has to pass its enabled state on to it.
  combo.EnableWindow(FALSE);
  EXPECT_FALSE(::IsWindowEnabled(combo.Button().m_hWnd));
  combo.EnableWindow(TRUE);
  EXPECT_TRUE(::IsWindowEnabled(combo.Button().m_hWnd));
}

TEST_F(SkinComboBoxTest, ClickingAnItemChoosesItAndReportsTheChange) {
  Make({"pear", "Apple", "fig"});
  combo.SetCurSel(0, false);
  std::vector<std::string> rows;
  OpenedHook hook([&](ui::CDropListPopup& popup) {
    // Sorted, with the current item shown selected.
    for (int k = 0; k < 3; ++k) {
      char text[32] = {};
      LVITEM item;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      ::SendMessage(popup.List(), LVM_GETITEMTEXT, static_cast<WPARAM>(k),
                    reinterpret_cast<LPARAM>(&item));
      rows.push_back(text);
    }
    // "pear" is item 0 of the combo box but row 2 of the sorted list, so the highlight has to be
    // translated from index to row.
    EXPECT_EQ(2, SelectedRow(popup));
    input::Click(RowCentre(popup, 1));  // "fig"
  });
  input::Click(TextAreaPoint());
  qvtest::Pump();
  EXPECT_EQ(1, hook.opened);
  EXPECT_EQ((std::vector<std::string>{"Apple", "fig", "pear"}), rows);
  EXPECT_EQ("fig", combo.GetText());
  EXPECT_EQ((std::vector<WORD>{CBN_SELCHANGE}), CodesFrom(kComboId));
}

TEST_F(SkinComboBoxTest, ChoosingTheSelectedItemAgainReportsNothing) {
  Make({"one", "two"});
  combo.SetCurSel(1, false);
  // Both orders put "two" at position 1, so the click lands on the item that is already current.
  // The list closes without a CBN_SELCHANGE.
  OpenedHook hook([&](ui::CDropListPopup& popup) { input::Click(RowCentre(popup, 1)); });
  combo.ShowDropDown();
  qvtest::Pump();
  EXPECT_EQ(1, hook.opened);
  EXPECT_EQ(1, combo.GetCurSel());
  EXPECT_TRUE(CodesFrom(kComboId).empty());
}

TEST_F(SkinComboBoxTest, ALongItemIsChosenWhole) {
  const std::string longText = "z" + std::string(600, 'x');
  Make({longText, "b"});
  // "b" sorts first, so the long item is row 1 of the list but index 0 of the combo box. Its 601
  // characters would be cut by a short text buffer, and the full comparison below would then fail.
  OpenedHook hook([&](ui::CDropListPopup& popup) { input::Click(RowCentre(popup, 1)); });
  combo.ShowDropDown();
  qvtest::Pump();
  EXPECT_EQ(0, combo.GetCurSel());
  EXPECT_EQ(longText, combo.GetText());
}

TEST_F(SkinComboBoxTest, CurrentTextInAnotherCaseShowsItsItemSelected) {
  Make({"Alpha", "Beta"}, 0);
  ui::CSkinComboBox editable;
  HWND original = ::CreateWindowEx(
      0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 20, 100, 150, 120, parentWindow,
      reinterpret_cast<HMENU>(static_cast<uintptr_t>(56)), nullptr, nullptr);
  for (const char* text : {"Alpha", "Beta"})
    ::SendMessage(original, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  ASSERT_EQ(1, editable.AttachToDialogItem(parentWindow, 56));
  editable.SetSkin(kText, 0, kFill, kFrame, buttonPng, "Tahoma", 12);
  ::SetWindowText(editable.Edit().m_hWnd, "bETA");
  // SelectedRow returns -1 when nothing is selected, so -2 left here would mean that the hook
  // never ran.
  int shown = -2;
  OpenedHook hook([&](ui::CDropListPopup& popup) {
    shown = SelectedRow(popup);
    TypeEscape();
  });
  editable.ShowDropDown();
  qvtest::Pump();
  // "bETA" in the edit part matches "Beta" at row 1 regardless of case. Escape then leaves the
  // typed spelling as it was.
  EXPECT_EQ(1, shown);
  EXPECT_EQ("bETA", editable.GetText());
}

TEST_F(SkinComboBoxTest, EscapeClosesAndArrowsOnlyMoveTheHighlight) {
  Make({"a", "b", "c"});
  combo.SetCurSel(0, false);
  OpenedHook hook([&](ui::CDropListPopup&) {
    // Two presses move the highlight from row 0 to row 2. Escape discards that, so the selection
    // stays at 0 and nothing is reported.
    PressKey(VK_DOWN);
    PressKey(VK_DOWN);
    TypeEscape();
  });
  combo.ShowDropDown();
  qvtest::Pump();
  EXPECT_EQ(1, hook.opened);
  EXPECT_EQ(0, combo.GetCurSel());
  EXPECT_TRUE(CodesFrom(kComboId).empty());
}

TEST_F(SkinComboBoxTest, EnterChoosesTheHighlightedItem) {
  Make({"a", "b", "c"});
  combo.SetCurSel(0, false);
  OpenedHook hook([&](ui::CDropListPopup&) {
    // One press moves the highlight from row 0 to row 1, and Enter commits that row with a single
    // notification.
    PressKey(VK_DOWN);
    TypeEnter();
  });
  combo.ShowDropDown();
  qvtest::Pump();
  EXPECT_EQ(1, combo.GetCurSel());
  EXPECT_EQ((std::vector<WORD>{CBN_SELCHANGE}), CodesFrom(kComboId));
}

TEST_F(SkinComboBoxTest, AnOutsideClickClosesTheListAndReachesTheWindowClicked) {
  Make({"a", "b"});
  HWND other = MakeOtherButton();
  RECT rect;
  ::GetWindowRect(other, &rect);
  OpenedHook hook([&](ui::CDropListPopup& popup) {
    RECT list;
    ::GetWindowRect(popup.m_hWnd, &list);
    POINT target{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    // Makes sure the click really falls outside the popup; otherwise it would choose a row instead
    // of testing the outside click.
    EXPECT_FALSE(::PtInRect(&list, target));
    input::Click(target);
  });
  input::Click(TextAreaPoint());
  qvtest::Pump();
  EXPECT_EQ(1, hook.opened);
  // One BN_CLICKED shows that the click which closed the list was also delivered to the button
  // beneath it.
  EXPECT_EQ((std::vector<WORD>{BN_CLICKED}), CodesFrom(kOtherButtonId));
  EXPECT_EQ(-1, combo.GetCurSel());
}

TEST_F(SkinComboBoxTest, ClickingTheComboBoxClosesTheListWithoutReopeningIt) {
  Make({"a", "b"});
  for (POINT click : {TextAreaPoint(), POINT{0, 0}}) {
    // The point (0, 0) is a marker for the second round, replaced here by a point on the combo
    // box's button. The loop thus covers both the text area and the button as the closing click.
    if (click.x == 0) {
      RECT button;
      ::GetWindowRect(combo.Button().m_hWnd, &button);
      click = POINT{button.left + 3, button.top + 3};
    }
    OpenedHook hook([&](ui::CDropListPopup&) { input::Click(click); });
    input::Click(TextAreaPoint());
    qvtest::Pump();
    // If the closing click were also handled as an opening one, the hook would run again and the
    // count would exceed 1.
    EXPECT_EQ(1, hook.opened);
  }
}

TEST_F(SkinComboBoxTest, TheButtonOpensTheListAndLosingTheFocusClosesIt) {
  Make({"a", "b"});
  RECT button;
  ::GetWindowRect(combo.Button().m_hWnd, &button);
  HWND popupWindow = nullptr;
  OpenedHook hook([&](ui::CDropListPopup& popup) {
    popupWindow = popup.m_hWnd;
    input::ActivateOtherApplication();
  });
  input::Click(POINT{button.left + 3, button.top + 3});
  qvtest::Pump();
  EXPECT_EQ(1, hook.opened);
  // The handle is saved inside the hook because the popup exists only while its loop runs. Here it
  // must be gone once another application becomes active.
  EXPECT_FALSE(::IsWindow(popupWindow));
  EXPECT_EQ(-1, combo.GetCurSel());
}

TEST_F(SkinComboBoxTest, QuitEndsTheListAndStaysQueuedForTheApplication) {
  Make({"a"});
  OpenedHook hook([&](ui::CDropListPopup&) { ::PostQuitMessage(3); });
  combo.ShowDropDown();
  MSG msg;
  // No pump comes before this, as it could take the WM_QUIT first. Removing the message here also
  // keeps it out of later message loops.
  ASSERT_TRUE(::PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(3u, msg.wParam);
}

TEST_F(SkinComboBoxTest, EditPartReportsTypingAsEditChange) {
  HWND original = ::CreateWindowEx(
      0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN, 20, 20, 150, 120, parentWindow,
      reinterpret_cast<HMENU>(static_cast<uintptr_t>(kComboId)), nullptr, nullptr);
  ::SendMessage(original, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("first"));
  ASSERT_EQ(1, combo.AttachToDialogItem(parentWindow, kComboId));
  combo.SetSkin(kText, 0, kFill, kFrame, buttonPng, "Tahoma", 12);
  combo.SetCurSel(0, false);
  EXPECT_EQ("first", combo.GetText());
  qvtest::Pump();
  // Drops whatever the setup and SetCurSel reported, so the expected single CBN_EDITCHANGE can
  // only come from the typing.
  parent.told.clear();
  ::SetFocus(combo.Edit().m_hWnd);
  input::Type("x");
  qvtest::Pump();
  EXPECT_EQ((std::vector<WORD>{CBN_EDITCHANGE}), CodesFrom(kComboId));
  // Only the presence of the character is checked, so the test does not depend on where the caret
  // stood in "first".
  EXPECT_NE(std::string::npos, combo.GetText().find('x'));
}

TEST_F(SkinComboBoxTest, OpenDropListMatchesItsGolden) {
  Make({"Sunset", "Harbour & Boats", "Mountains", "City lights"});
  combo.SetCurSel(1, false);
  ::RedrawWindow(parentWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  qvtest::Pump();
  platform::Image picture;
  std::vector<platform::gdi::TextRun> runs;
  OpenedHook hook([&](ui::CDropListPopup& popup) {
    // The redraw includes child windows because the rows belong to the list inside the popup.
    // Trace and picture must both be taken here, before Escape closes the window.
    platform::gdi::StartTextTrace();
    ::RedrawWindow(popup.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    runs = platform::gdi::StopTextTrace();
    picture = platform::Snapshot(popup.m_hWnd);
    platform::SavePng(popup.m_hWnd, qvtest::SnapshotPath("ui-skin-combo-drop-list"));
    TypeEscape();
  });
  combo.ShowDropDown();
  qvtest::Pump();
  // Stops before the comparison if the list did not open, since picture and runs would still be
  // empty.
  ASSERT_EQ(1, hook.opened);
  const auto goldens = std::filesystem::path(QV_SOURCE_DIR) / "ui" / "tests" / "goldens";
  EXPECT_TRUE(qvtest::MatchesGolden(goldens, "drop-list", picture, runs));
}

// The open list's selected row as the screen shows it: the selection colour
// from the list's left edge to its right one, the list holding the focus.
TEST_F(SkinComboBoxTest, TheOpenListsSelectionSpansTheListInTheFocusedColour) {
  Make({"Sunset", "Harbour & Boats", "Mountains", "City lights"});
  combo.SetCurSel(1, false);
  qvtest::Pump();
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  HWND focused = nullptr, list = nullptr;
  std::vector<COLORREF> edges;
  OpenedHook hook([&](ui::CDropListPopup& popup) {
    // On a display the list is looked at once the server shows it and
    // whatever the window manager did about the focus has arrived.
    qvtest::PumpUntilOnDisplay(popup.m_hWnd);
    qvtest::Pump();
    // Read while the list is open, because closing it can move the focus. The handle is compared
    // with the list's after the loop has ended.
    focused = ::GetFocus();
    list = popup.List();
    ::RedrawWindow(popup.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT window;
    ::GetWindowRect(popup.m_hWnd, &window);
    platform::Image picture = qvtest::ShownPicture(window);
    picture.Save(qvtest::SnapshotPath("ui-skin-combo-list-shown"), platform::kImagePng);
    RECT row{};
    row.left = LVIR_BOUNDS;
    ::SendMessage(popup.List(), LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    RECT client;
    ::GetClientRect(popup.List(), &client);
    POINT origin{0, 0};
    ::ClientToScreen(popup.List(), &origin);
    // The picture starts at the popup's window corner while the row is in the list's client
    // coordinates. Adding the list's screen origin and subtracting the window's top converts one
    // to the other, and x is converted the same way below.
    const int y = origin.y - window.top + (row.top + row.bottom) / 2;
    // The right edge is exclusive, so the last visible column is client.right - 1.
    for (int x : {0, static_cast<int>(client.right) - 1}) {
      const uint8_t* pixel =
          picture.GetRow(static_cast<uint32_t>(y)) + 4 * (origin.x - window.left + x);
      edges.push_back(RGB(pixel[2], pixel[1], pixel[0]));
    }
    TypeEscape();
  });
  combo.ShowDropDown();
  ASSERT_EQ(1, hook.opened);
  // Guards the two index accesses that follow.
  ASSERT_EQ(2u, edges.size());
  EXPECT_EQ(highlight, edges[0]);
  EXPECT_EQ(highlight, edges[1]) << "the selection bar stops short of the list's right edge";
  EXPECT_EQ(list, focused);
}

}  // namespace
