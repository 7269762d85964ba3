// The "ComboBox" control: its storage messages, and dropping, choosing and
// cancelling by mouse and keys with Win32's notification order.
#include <gtest/gtest.h>

#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/Painting.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::testinput::Click;

// Tests one sorted drop-down list with id 7, placed in a popup whose corner is at screen
// (100,100): its storage, its sizes, and what mouse and keys do to it. Actions go in through the
// test input or CB_ messages, and the results are read back from the combo box and from the
// WM_COMMANDs in the parent's log. Notifications hands out only the codes that came since its
// previous call, so tests also call it to discard earlier ones before comparing an exact sequence.
// ItemPoint works only after a test has dropped the list and stored it in dropped_list.
class ComboBoxTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    parent = qvtest::MakeWindow(&log, RECT{100, 100, 400, 400}, WS_POPUP | WS_VISIBLE);
    // At (10, 10) in the parent, 150 wide, 200 high when dropped.
    combo = CreateWindowEx(0, WC_COMBOBOX, "",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT, 10, 10,
                           150, 200, parent, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    // A fatal failure here keeps the test body from running, so no test works on a null window.
    ASSERT_NE(combo, nullptr);
    // Added out of order on purpose. Sorting gives Huge 0, large 1, Medium 2 and Small 3, the
    // indices the tests rely on.
    for (const char* text : {"Medium", "large", "Small", "Huge"})
      SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    qvtest::Pump();
  }

  // The notification codes from the combo box since the last call.
  std::vector<WORD> Notifications() {
    std::vector<WORD> codes;
    auto all = log.Only(WM_COMMAND);
    // commands_seen indexes the WM_COMMANDs alone, not the whole log. If two were there at the
    // last call and five are now, this reads entries 2 to 4.
    for (size_t i = commands_seen; i < all.size(); ++i) {
      if (all[i].lParam == reinterpret_cast<LPARAM>(combo)) {
        EXPECT_EQ(LOWORD(all[i].wParam), 7);
        codes.push_back(HIWORD(all[i].wParam));
      }
    }
    // Moves past commands of other controls too, so they are not looked at again.
    commands_seen = all.size();
    return codes;
  }

  // Screen point in the middle of item `index` of the dropped list.
  POINT ItemPoint(int index) {
    // The list answers in its own client coordinates, hence the conversion to screen below. The
    // item has to be in view for a click there to hit it.
    RECT rect{};
    SendMessage(dropped_list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect));
    POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(dropped_list, &point);
    return point;
  }

  void Key(UINT vk) {
    platform::testinput::Key(vk, true);
    platform::testinput::Key(vk, false);
    qvtest::Pump();
  }

  // Parent corner, plus the combo box's place in it, plus an offset into the closed field: screen
  // (150,118).
  static constexpr POINT kComboPoint{100 + 10 + 40, 100 + 10 + 8};

  qvtest::MessageLog log;
  HWND parent = nullptr;
  HWND combo = nullptr;
  HWND dropped_list = nullptr;
  size_t commands_seen = 0;
};

// The list is the combo box's only top-level list box.
HWND FindDroppedList(HWND) {
  // The argument is not used: the search goes by class among top-level windows, so a list box that
  // is a child window is never found. The result is null when there is none.
  return FindWindow(WC_LISTBOX, nullptr);
}

TEST_F(ComboBoxTest, StorageMessagesAnswerLikeTheList) {
  char buffer[32] = {};
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 4);
  // The result is the text's length without its terminating zero, 5 for "large".
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buffer)), 5);
  EXPECT_STREQ(buffer, "large");  // sorted without regard to case
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXTLEN, 2, 0), 6);
  // -1 starts the search before the first item. CB_FINDSTRING matches a beginning in either case,
  // so "SM" finds Small, while CB_FINDSTRINGEXACT below needs the whole text.
  EXPECT_EQ(
      SendMessage(combo, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("SM")),
      3);
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>("huge")),
            0);
  EXPECT_EQ(SendMessage(combo, CB_SETITEMDATA, 2, 99), CB_OKAY);
  EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 2, 0), 99);
  EXPECT_EQ(
      SendMessage(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("med")),
      2);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(GetWindowTextLength(combo), 6);
  GetWindowText(combo, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Medium");

  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  // With four items the valid indices are 0 to 3, so 4 is the first bad one. Inserting may also
  // use 4, which appends, so that case takes 6.
  const Case bad[] = {
      {CB_GETLBTEXT, 4, reinterpret_cast<LPARAM>(buffer)},
      {CB_GETLBTEXTLEN, static_cast<WPARAM>(-1), 0},
      {CB_GETITEMDATA, 9, 0},
      {CB_SETITEMDATA, 4, 1},
      {CB_DELETESTRING, 4, 0},
      {CB_INSERTSTRING, 6, reinterpret_cast<LPARAM>("x")},
      {CB_SETCURSEL, 4, 0},
      {CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("tiny")},
  };
  for (const Case& c : bad) {
    EXPECT_EQ(SendMessage(combo, c.message, c.wParam, c.lParam), CB_ERR) << std::hex << c.message;
  }
  // The refused messages must change nothing: still four items, and Medium still selected even
  // after CB_SETCURSEL with a bad index.
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  // Deleting above the selection keeps the same item selected.
  SendMessage(combo, CB_DELETESTRING, 0, 0);
  // Huge leaves index 0, so Medium moves from 2 to 1 and the selection has to follow it.
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(Notifications().empty());  // none of this was the user's
}

TEST_F(ComboBoxTest, TheCreationHeightIsTheDroppedHeight) {
  RECT window;
  GetWindowRect(combo, &window);
  // -1 asks for the height of the closed field; an item index asks for that of a list row.
  LRESULT field = SendMessage(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  EXPECT_EQ(window.bottom - window.top, field);
  EXPECT_GT(field, SendMessage(combo, CB_GETITEMHEIGHT, 0, 0));
  RECT dropped;
  SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  // In screen coordinates: 100 + 10 = 110 for left and top, 110 + 150 = 260 and 110 + 200 = 310.
  // The rectangle starts at the field's top, so the 200 includes the field.
  EXPECT_EQ(dropped.left, 110);
  EXPECT_EQ(dropped.top, 110);
  EXPECT_EQ(dropped.right, 260);
  EXPECT_EQ(dropped.bottom, 310);
  // A later size sets the dropped height again; the field stays.
  SetWindowPos(combo, nullptr, 20, 20, 180, 120, SWP_NOZORDER);
  GetWindowRect(combo, &window);
  EXPECT_EQ(window.bottom - window.top, field);
  EXPECT_EQ(window.right - window.left, 180);
  SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  EXPECT_EQ(dropped.bottom - dropped.top, 120);
}

TEST_F(ComboBoxTest, MouseDropsChoosesAndNotifiesInOrder) {
  Click(kComboPoint);
  qvtest::Pump();
  // A closed combo box without the focus takes it first and drops afterwards, so the order of the
  // two codes is part of the check.
  EXPECT_EQ(Notifications(), (std::vector<WORD>{CBN_SETFOCUS, CBN_DROPDOWN}));
  EXPECT_TRUE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
  dropped_list = FindDroppedList(combo);
  ASSERT_NE(dropped_list, nullptr);
  EXPECT_TRUE(IsWindowVisible(dropped_list));
  EXPECT_TRUE(GetWindowLongPtr(dropped_list, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetFocus(), combo);  // the list never takes the focus
  RECT list_rect;
  GetWindowRect(dropped_list, &list_rect);
  EXPECT_EQ(list_rect.left, 110);
  RECT field;
  GetWindowRect(combo, &field);
  // The list hangs directly under the field, with no gap or overlap.
  EXPECT_EQ(list_rect.top, field.bottom);

  Click(ItemPoint(2));
  qvtest::Pump();
  EXPECT_EQ(Notifications(), (std::vector<WORD>{CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP}));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_FALSE(IsWindowVisible(dropped_list));
  EXPECT_EQ(GetCapture(), nullptr);

  // Choosing the selected item again is no change.
  platform::AdvanceClock(1000);
  Click(kComboPoint);
  qvtest::Pump();
  Click(ItemPoint(2));
  qvtest::Pump();
  // CBN_SETFOCUS is absent because the combo box kept the focus, and CBN_SELCHANGE because Medium
  // was already selected. CBN_SELENDOK still reports that the user accepted.
  EXPECT_EQ(Notifications(), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP}));
}

TEST_F(ComboBoxTest, OutsideClickClosesAndIsEatenButTheComboClickOnlyCloses) {
  qvtest::MessageLog other_log;
  // Placed relative to the parent, from (200,250) to (280,290), so the clicks at parent point
  // (240,270) hit its middle.
  HWND other =
      qvtest::MakeWindow(&other_log, RECT{200, 250, 280, 290}, WS_CHILD | WS_VISIBLE, 0, parent);
  qvtest::Pump();
  Click(kComboPoint);
  qvtest::Pump();
  // Discards the codes of taking the focus and dropping, leaving only the cancel to compare.
  Notifications();
  dropped_list = FindDroppedList(combo);
  // Hovering moves the highlight, which a cancel takes back.
  platform::testinput::MoveTo(ItemPoint(3));
  qvtest::Pump();
  Click(POINT{100 + 240, 100 + 270});  // on `other`
  qvtest::Pump();
  EXPECT_EQ(Notifications(), (std::vector<WORD>{CBN_SELENDCANCEL, CBN_CLOSEUP}));
  EXPECT_EQ(other_log.Count(WM_LBUTTONDOWN), 0u);
  // Nothing was selected before the drop, so cancelling goes back to no selection rather than to
  // the hovered item 3.
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  // With the list closed, the same click reaches the window.
  Click(POINT{100 + 240, 100 + 270});
  qvtest::Pump();
  EXPECT_EQ(other_log.Count(WM_LBUTTONDOWN), 1u);
  DestroyWindow(other);  // its log ends with this test

  platform::AdvanceClock(1000);
  Click(kComboPoint);
  qvtest::Pump();
  // Two clicks at one point in quick succession could count as a double click; a second on the
  // test clock keeps them apart.
  platform::AdvanceClock(1000);
  Click(kComboPoint);
  qvtest::Pump();
  // A single CBN_DROPDOWN shows that the second click did not drop the list again after closing
  // it.
  EXPECT_EQ(Notifications(), (std::vector<WORD>{CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}));
  EXPECT_FALSE(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0));
}

TEST_F(ComboBoxTest, KeysSelectDropChooseAndCancel) {
  SetFocus(combo);
  Notifications();
  // From no selection, Down goes to 0 and End to 3.
  Key(VK_DOWN);  // closed: the selection moves at once
  Key(VK_END);
  Key(VK_END);  // already there: nothing
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 3);
  Key(VK_F4);
  // The list is open and starts at 3, so two Ups lead to 1. Each one notifies at once, before
  // Enter accepts.
  Key(VK_UP);
  Key(VK_UP);
  Key(VK_RETURN);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  Key(VK_F4);
  Key(VK_ESCAPE);
  // Typing on the closed combo box selects the item beginning with that letter, from large at 1 to
  // Small at 3.
  platform::testinput::Type("s");
  qvtest::Pump();
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 3);
  // Read once for all the keys, so the order across them is checked too, and the second End would
  // show up as an extra code.
  EXPECT_EQ(Notifications(),
            (std::vector<WORD>{CBN_SELCHANGE, CBN_SELCHANGE,                 // Down, End
                               CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELCHANGE,   // F4, Up, Up
                               CBN_SELENDOK, CBN_CLOSEUP,                    // Enter
                               CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP,  // F4, Escape
                               CBN_SELCHANGE}));                             // "s"
}

TEST_F(ComboBoxTest, SnapshotOfTheDroppedList) {
  SendMessage(combo, CB_SETCURSEL, 1, 0);
  SendMessage(combo, CB_SHOWDROPDOWN, TRUE, 0);
  qvtest::Pump();
  dropped_list = FindDroppedList(combo);
  ASSERT_NE(dropped_list, nullptr);
  // Painting is finished before the pictures are taken, for the parent and the list separately,
  // since the list is a top-level window of its own.
  UpdateWindow(parent);
  UpdateWindow(dropped_list);
  ASSERT_TRUE(platform::SavePng(parent, qvtest::SnapshotPath("combobox-field")));
  ASSERT_TRUE(platform::SavePng(dropped_list, qvtest::SnapshotPath("combobox-list")));
  platform::Image list = platform::Snapshot(dropped_list);
  RECT item;
  SendMessage(dropped_list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
  // The item rectangle is in client coordinates while the picture begins at the window's corner,
  // so the added 1 steps over the border. The point is near the right end, clear of the short
  // text.
  EXPECT_EQ(list.GetPixelColor(1 + item.right - 4, 1 + item.top + 2).blue, 106);  // highlight
  platform::Image field = platform::Snapshot(parent);
  // The button shows pressed while the list is down.
  EXPECT_EQ(field.GetPixelColor(10 + 150 - 9, 10 + 2).red, 128);
  SendMessage(combo, CB_SHOWDROPDOWN, FALSE, 0);
  EXPECT_FALSE(IsWindowVisible(dropped_list));
}

}  // namespace
