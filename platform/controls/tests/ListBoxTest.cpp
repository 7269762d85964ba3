// The "ListBox" control: its messages, the user's selection and what the
// parent hears, owner drawing, and scrolling.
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
using platform::testinput::Key;

// A test starts with its own empty log and a new parent window. Lists are made as children of that
// parent, so their WM_COMMAND and owner-draw messages land in `log`, where a test can read them
// back or answer them through `log.handler`.
class ListBoxTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    parent = qvtest::MakeWindow(&log, RECT{100, 100, 400, 400}, WS_POPUP | WS_VISIBLE);
  }

  // A list at (10, 10) in the parent, 150 px wide and `height` high.
  HWND MakeList(DWORD style, int height = 100) {
    // For a child window the menu argument carries the control ID, here 42. Notifications and the
    // owner-draw test compare against that number, so they have to change together.
    return CreateWindowEx(0, WC_LISTBOX, "", WS_CHILD | WS_VISIBLE | style, 10, 10, 150, height,
                          parent, reinterpret_cast<HMENU>(42), nullptr, nullptr);
  }

  static void Add(HWND list, const char* text) {
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }

  static std::string Text(HWND list, int index) {
    char buffer[64] = {};
    SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer));
    return buffer;
  }

  // The notification codes of WM_COMMAND from the list, in order.
  std::vector<WORD> Notifications(HWND list) {
    std::vector<WORD> codes;
    // WM_COMMAND holds the control's handle in lParam, its ID in the low word of wParam and the
    // code in the high word. Filtering on the handle keeps lists with the same ID apart.
    for (const auto& seen : log.Only(WM_COMMAND)) {
      if (seen.lParam == reinterpret_cast<LPARAM>(list)) {
        EXPECT_EQ(LOWORD(seen.wParam), 42);
        codes.push_back(HIWORD(seen.wParam));
      }
    }
    return codes;
  }

  // The screen point in the middle of item `index`.
  static POINT ItemCentre(HWND list, int index) {
    RECT rect;
    // The rect comes back in the list's client coordinates, while the test input takes screen
    // points, hence the conversion below.
    SendMessage(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect));
    POINT point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(list, &point);
    return point;
  }

  qvtest::MessageLog log;
  HWND parent = nullptr;
};

TEST_F(ListBoxTest, StringsSortFindAndKeepTheSelectionInStep) {
  HWND list = MakeList(LBS_SORT);
  // Sorted, these stand as Apple, apricot, banana, cherry at 0 to 3. They are added in a different
  // order, and the indexes further down all rely on the sorted one.
  for (const char* text : {"banana", "Apple", "cherry", "apricot"})
    Add(list, text);
  EXPECT_EQ(Text(list, 0), "Apple");
  EXPECT_EQ(Text(list, 1), "apricot");
  EXPECT_EQ(Text(list, 3), "cherry");
  EXPECT_EQ(SendMessage(list, LB_GETTEXTLEN, 3, 0), 6);

  struct Find {
    UINT message;
    int start;
    const char* text;
    LRESULT want;
  };
  // The search begins at the item after `start`, so -1 means from the top. "apple" from 1 looks at
  // 2 and 3, then wraps to 0. The exact form needs the whole text, which is why "ban" finds
  // nothing although "banana" is there.
  const Find finds[] = {
      {LB_FINDSTRING, -1, "AP", 0},         // prefix, any case
      {LB_FINDSTRING, 0, "ap", 1},          // starts after `start`
      {LB_FINDSTRING, 1, "apple", 0},       // and wraps around
      {LB_FINDSTRING, -1, "kiwi", LB_ERR},  //
      {LB_FINDSTRINGEXACT, -1, "BANANA", 2}, {LB_FINDSTRINGEXACT, -1, "ban", LB_ERR},
  };
  for (const Find& f : finds) {
    EXPECT_EQ(SendMessage(list, f.message, f.start, reinterpret_cast<LPARAM>(f.text)), f.want)
        << f.text << " from " << f.start;
  }

  // LB_SELECTSTRING matches a prefix like LB_FINDSTRING, but also selects the item it returns:
  // "ch" gives cherry at 3.
  EXPECT_EQ(SendMessage(list, LB_SELECTSTRING, -1, reinterpret_cast<LPARAM>("ch")), 3);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
  // Inserting above the selection moves it down; INSERTSTRING does not sort.
  EXPECT_EQ(SendMessage(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zebra")), 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 4);
  // LB_DELETESTRING answers with the number of items left, not an index. Removing "Apple" at 1
  // leaves 4 and shifts the selected cherry from 4 to 3.
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 1, 0), 4);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
  // This deletes the selected item itself. The selection is dropped rather than passed to a
  // neighbour, so LB_GETCURSEL answers LB_ERR.
  EXPECT_EQ(SendMessage(list, LB_DELETESTRING, 3, 0), 3);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
  // Programmatic changes never notify.
  EXPECT_TRUE(Notifications(list).empty());
}

TEST_F(ListBoxTest, OutOfRangeIndexesFailAndChangeNothing) {
  HWND list = MakeList(LBS_NOTIFY);
  for (const char* text : {"one", "two", "three"})
    Add(list, text);
  // The item data and the selection on item 1 are markers: the refused calls below must leave both
  // as they are.
  SendMessage(list, LB_SETITEMDATA, 1, 77);
  SendMessage(list, LB_SETCURSEL, 1, 0);
  char buffer[16];
  RECT rect;
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  // With three items, 3 is the first index out of range for most messages. LB_INSERTSTRING needs
  // 4, because inserting at 3, the item count, is a valid append.
  const Case cases[] = {
      {LB_GETTEXT, 3, reinterpret_cast<LPARAM>(buffer)},
      {LB_GETTEXTLEN, static_cast<WPARAM>(-1), 0},
      {LB_GETITEMDATA, 3, 0},
      {LB_SETITEMDATA, 5, 1},
      {LB_DELETESTRING, 3, 0},
      {LB_DELETESTRING, static_cast<WPARAM>(-1), 0},
      {LB_INSERTSTRING, 4, reinterpret_cast<LPARAM>("x")},
      {LB_SETCURSEL, 3, 0},
      {LB_GETSEL, 9, 0},
      {LB_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&rect)},
      {LB_SETTOPINDEX, 3, 0},
      {LB_SETCARETINDEX, 3, 0},
      {LB_SETITEMHEIGHT, 0, 300},  // taller than Win32 allows
  };
  // Read before the loop, so that the refused height of 300 can be shown to have left the old one
  // in place.
  LRESULT height = SendMessage(list, LB_GETITEMHEIGHT, 0, 0);
  for (const Case& c : cases) {
    EXPECT_EQ(SendMessage(list, c.message, c.wParam, c.lParam), LB_ERR)
        << std::hex << c.message << " " << c.wParam;
  }
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessage(list, LB_GETITEMDATA, 1, 0), 77);
  EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 0, 0), height);
  EXPECT_EQ(Text(list, 2), "three");
  // -1 clears the selection and still answers LB_ERR, as on Win32.
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListBoxTest, TheUsersSelectionNotifiesTheParent) {
  HWND list = MakeList(LBS_NOTIFY);
  for (const char* text : {"red", "green", "blue", "cyan", "black"})
    Add(list, text);
  qvtest::Pump();
  Click(ItemCentre(list, 1));
  qvtest::Pump();
  EXPECT_EQ(GetFocus(), list);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 1);
  // Without the pause, two clicks on the same spot would count as a double click and add
  // LBN_DBLCLK to the list of codes checked at the end.
  platform::AdvanceClock(1000);  // not a double click
  Click(ItemCentre(list, 1));    // no change: no LBN_SELCHANGE
  qvtest::Pump();
  platform::AdvanceClock(1000);
  platform::testinput::DoubleClick(ItemCentre(list, 2));
  qvtest::Pump();
  Key(VK_END, true);
  Key(VK_END, false);
  Key(VK_END, true);  // already at the end
  Key(VK_END, false);
  qvtest::Pump();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 4);
  // Letters jump to the next item starting with them.
  platform::testinput::Type("b");
  qvtest::Pump();
  // The search starts after the selected item 4 and wraps, so "b" reaches blue at 2. The second
  // "b" goes on from there to black at 4.
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 2);
  platform::testinput::Type("b");
  qvtest::Pump();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 4);
  Key(VK_HOME, true);
  qvtest::Pump();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
  SetFocus(parent);
  // In order: the first click gives focus and selects 1; the double click selects 2, then reports
  // itself; End selects 4; the two letters select 2 and 4; Home selects 0; focus leaves. The
  // repeated click and the second End change nothing and add no code.
  EXPECT_EQ(Notifications(list), (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE,
                                                    LBN_DBLCLK, LBN_SELCHANGE, LBN_SELCHANGE,
                                                    LBN_SELCHANGE, LBN_SELCHANGE, LBN_KILLFOCUS}));
}

TEST_F(ListBoxTest, WithoutNotifyOnlyFocusIsReported) {
  HWND list = MakeList(0);
  for (const char* text : {"red", "green"})
    Add(list, text);
  qvtest::Pump();
  Click(ItemCentre(list, 1));
  Key(VK_UP, true);
  qvtest::Pump();
  // Click and Up still move the selection, to 1 and back to 0. What the missing LBS_NOTIFY takes
  // away is the report, not the behaviour.
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Notifications(list), (std::vector<WORD>{LBN_SETFOCUS}));
}

TEST_F(ListBoxTest, OwnerDrawAsksTheParentToMeasureDrawAndDelete) {
  std::vector<MEASUREITEMSTRUCT> measured;
  std::vector<DRAWITEMSTRUCT> drawn;
  std::vector<DELETEITEMSTRUCT> deleted;
  // The handler stands in for an owner-drawing parent. The structs are copied because the pointer
  // in lParam is good only while the message is being handled.
  log.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message == WM_MEASUREITEM) {
      auto* info = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // Deriving the height from the item data gives the rows different, predictable sizes: data
      // 5, 20 and 1 become 15, 30 and 11 pixels.
      info->itemHeight = 10 + static_cast<UINT>(info->itemData);
      measured.push_back(*info);
      return TRUE;
    }
    if (message == WM_DRAWITEM) {
      drawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    }
    if (message == WM_DELETEITEM) {
      deleted.push_back(*reinterpret_cast<DELETEITEMSTRUCT*>(lParam));
      return TRUE;
    }
    return std::nullopt;
  };
  HWND list = MakeList(LBS_OWNERDRAWVARIABLE);
  for (LPARAM data : {5, 20, 1})
    SendMessage(list, LB_ADDSTRING, 0, data);
  // A variable-height list measures an item as it is added, so three adds give three requests
  // before anything is painted.
  ASSERT_EQ(measured.size(), 3u);
  EXPECT_EQ(measured[1].CtlType, ODT_LISTBOX);
  EXPECT_EQ(measured[1].CtlID, 42u);
  EXPECT_EQ(measured[1].itemID, 1u);
  EXPECT_EQ(measured[1].itemData, 20u);
  RECT rect;
  SendMessage(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rect));
  // Item 2 begins below the first two rows, at 15 + 30 = 45, and ends 11 pixels later at 56.
  EXPECT_EQ(rect.top, 15 + 30);
  EXPECT_EQ(rect.bottom, 15 + 30 + 11);
  EXPECT_EQ(SendMessage(list, LB_GETITEMHEIGHT, 1, 0), 30);
  // Without LBS_HASSTRINGS the "text" is the item data.
  uintptr_t data = 0;
  EXPECT_EQ(SendMessage(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(&data)),
            static_cast<LRESULT>(sizeof data));
  EXPECT_EQ(data, 20u);
  // With no strings held, the search compares the item data itself: the value 1 belongs to the
  // third item, index 2.
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, static_cast<WPARAM>(-1), 1), 2);

  SendMessage(list, LB_SETCURSEL, 1, 0);
  // Earlier drawing is forgotten first, so the three entries come from this one UpdateWindow,
  // which paints at once. The rows take 56 of the 100 pixels, so all of them are in view.
  drawn.clear();
  UpdateWindow(list);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[1].itemID, 1u);
  EXPECT_EQ(drawn[1].itemAction, ODA_DRAWENTIRE);
  EXPECT_EQ(drawn[1].itemState & ODS_SELECTED, ODS_SELECTED);
  EXPECT_EQ(drawn[0].itemState & ODS_SELECTED, 0u);
  EXPECT_EQ(drawn[1].rcItem.top, 15);
  EXPECT_EQ(drawn[1].hwndItem, list);

  SendMessage(list, LB_DELETESTRING, 0, 0);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].itemData, 5u);
  // Resetting sends WM_DELETEITEM for the two remaining items, data 20 and then 1, which brings
  // the total to three.
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  ASSERT_EQ(deleted.size(), 3u);
  EXPECT_EQ(deleted[2].itemData, 1u);

  // A fixed owner-drawn list asks once, at creation.
  measured.clear();
  // The single request carries item data 0, so the handler answers 10 + 0, and both rows share
  // that height.
  HWND fixed = MakeList(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT);
  Add(fixed, "a");
  Add(fixed, "b");
  ASSERT_EQ(measured.size(), 1u);
  EXPECT_EQ(SendMessage(fixed, LB_GETITEMHEIGHT, 0, 0), 10);
  EXPECT_EQ(Text(fixed, 1), "b");
  DestroyWindow(parent);  // the handler's vectors end with this test
}

TEST_F(ListBoxTest, LongListsScrollAndKeepTheSelectionInView) {
  HWND list = MakeList(WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 100);
  // Rows of 20 pixels in a client 100 high give a page of exactly 5, the number behind the
  // positions below.
  SendMessage(list, LB_SETITEMHEIGHT, 0, 20);
  SCROLLINFO info;
  info.fMask = SIF_ALL;
  EXPECT_FALSE(GetWindowLongPtr(list, GWL_STYLE) & WS_VSCROLL);  // nothing to scroll yet
  for (int i = 0; i < 20; ++i)
    Add(list, ("item " + std::to_string(100 + i)).c_str());
  ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
  // The scroll range counts items, not pixels: nMax is the last index, 19, and nPage the 5 rows in
  // view.
  EXPECT_EQ(info.nMax, 19);
  EXPECT_EQ(info.nPage, 5u);
  // The top stops where the last item is the last row.
  EXPECT_EQ(SendMessage(list, LB_SETTOPINDEX, 18, 0), LB_OKAY);
  // The request for 18 is accepted but held at 20 - 5 = 15, so no blank rows show under the last
  // item.
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 15);
  // Item 2 lies above the top row 15, so selecting it scrolls up just until it is the top row.
  SendMessage(list, LB_SETCURSEL, 2, 0);
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 2);
  // The scroll bar moves the top.
  SendMessage(list, WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);
  // SB_PAGEDOWN moves the top by one page, 2 + 5 = 7, and leaves the selection at 2, out of view.
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 7);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 7);
  // ITEMFROMPOINT gives the row and whether the point was outside.
  EXPECT_EQ(SendMessage(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, 45)), MAKELPARAM(9, 0));
  // At y = 45 the point is in the third visible row, 7 + 2 = 9. An x of 200 is beyond the 150
  // pixel list, so the nearest row is still given and the high word becomes 1.
  EXPECT_EQ(SendMessage(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(200, 45)), MAKELPARAM(9, 1));
  // Page down from the selection brings the new one into view.
  SetFocus(list);
  Key(VK_NEXT, true);
  qvtest::Pump();
  // The key counts from the selected item, not from the top row, and moves page - 1 = 4 items: 2,
  // 6, 10, 14. Once it scrolls down, the new item is the last visible row, so top is 10 - 4 = 6
  // and then 14 - 4 = 10.
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 6);
  Key(VK_NEXT, true);
  qvtest::Pump();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 10);
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 6);
  Key(VK_NEXT, true);
  qvtest::Pump();
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 14);
  EXPECT_EQ(SendMessage(list, LB_GETTOPINDEX, 0, 0), 10);
}

TEST_F(ListBoxTest, ListsShortenToWholeRowsUnlessAskedNot) {
  HWND integral = MakeList(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 105);
  HWND free = MakeList(LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT, 105);
  log.handler = nullptr;  // rows measure the default height
  LRESULT row = SendMessage(integral, LB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(row, 0);
  RECT client;
  GetClientRect(integral, &client);
  EXPECT_EQ(client.bottom % row, 0);
  // Integer division drops the part row: with rows of 16 pixels, 105 / 16 * 16 would be 96. The
  // lists have no border, so client height and window height agree.
  EXPECT_EQ(client.bottom, 105 / row * row);
  GetClientRect(free, &client);
  EXPECT_EQ(client.bottom, 105);
}

TEST_F(ListBoxTest, SnapshotShowsSelectionAndScrollBar) {
  HWND list = MakeList(WS_VSCROLL | WS_BORDER | LBS_NOTIFY, 100);
  for (int i = 0; i < 12; ++i)
    Add(list, ("Collection " + std::to_string(i + 1)).c_str());
  SendMessage(list, LB_SETCURSEL, 1, 0);
  qvtest::Pump();
  // Paints what is still pending, so that both the saved picture and the image read below show the
  // finished window.
  UpdateWindow(parent);
  ASSERT_TRUE(platform::SavePng(parent, qvtest::SnapshotPath("listbox")));
  platform::Image image = platform::Snapshot(parent);
  RECT rect;
  SendMessage(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rect));
  // The selected row's right end is the highlight colour (10, 36, 106).
  auto c = image.GetPixelColor(10 + 1 + rect.right - 3, 10 + 1 + rect.top + 2);
  // The sample point adds the list's position (10) and its border (1) to the client rect, then
  // steps 3 pixels in from the right, away from the text. The second sample lies 2 pixels below
  // the selected row, in the unselected next one.
  EXPECT_EQ(c.blue, 106);
  c = image.GetPixelColor(10 + 1 + rect.right - 3, 10 + 1 + rect.bottom + 2);
  EXPECT_EQ(c.blue, 255);  // window colour
}

}  // namespace
