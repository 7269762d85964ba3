/*
 * Checks where a report list view places its rows and cells, and how that position follows from
 * columns, images, font, scrolling and sorting. Lists come from the shared fixture, and the
 * expected values build on its column widths of 100, 80 and 80 and its row data of 100 + i.
 * Heights depend on the font, so tests measure a row or a page first and express the rest in those
 * units. Searching, keyboard movement and item fields are covered through the same messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/ControlSupport.h"
#include "platform/controls/ImageList.h"
#include "platform/controls/tests/ListViewFixture.h"
#include "platform/gdi/Gdi.h"

namespace {

// Reads a cell back through the control. The row goes in wParam and the column in the struct; text
// longer than 63 characters would be cut to leave room for the terminator.
std::string Text(HWND list, int index, int sub_item = 0) {
  char buffer[64] = {};
  LVITEM item;
  item.iSubItem = sub_item;
  item.pszText = buffer;
  item.cchTextMax = sizeof(buffer);
  SendMessage(list, LVM_GETITEMTEXT, index, reinterpret_cast<LPARAM>(&item));
  return buffer;
}

class ListViewGeometryTest : public qvtest::ListViewTest {};

TEST_F(ListViewGeometryTest, ItemAndSubItemRects) {
  HWND list = MakeList();
  const RECT first = ItemRect(list, 0);
  // The list is not scrolled yet, so the first row's top equals the height of the header.
  const int header = first.top;
  const int height = first.bottom - first.top;
  EXPECT_GT(header, 0) << "rows start below the header";
  EXPECT_GT(height, 10);
  // Left and right are pixels, top and bottom are row numbers: {100, 1, 180, 2} is the second
  // column of row 1. Without images the icon part is empty, from 2 to 2, and the label starts
  // there. The refused cases are a fourth column, a row past the end, row -1 and an unknown part
  // code.
  struct Case {
    int item, sub_item, code;
    bool ok;
    RECT want;  // rows counted from the first row's top
  } cases[] = {
      {0, 0, LVIR_BOUNDS, true, {0, 0, 260, 1}},
      {2, 0, LVIR_BOUNDS, true, {0, 2, 260, 3}},
      {1, 0, LVIR_ICON, true, {2, 1, 2, 2}},
      {1, 0, LVIR_LABEL, true, {2, 1, 100, 2}},
      {1, 0, LVIR_SELECTBOUNDS, true, {2, 1, 100, 2}},
      {1, 1, LVIR_BOUNDS, true, {100, 1, 180, 2}},
      {1, 2, LVIR_LABEL, true, {180, 1, 260, 2}},
      {1, 3, LVIR_BOUNDS, false, {}},
      {4, 0, LVIR_BOUNDS, false, {}},
      {-1, 0, LVIR_BOUNDS, false, {}},
      {0, 0, 9, false, {}},
  };
  for (const Case& c : cases) {
    // Both messages take the part code in `left`; the sub-item message also reads the column from
    // `top`. The answer replaces these inputs.
    RECT rect{c.code, c.sub_item, 0, 0};
    const UINT message = c.sub_item ? LVM_GETSUBITEMRECT : LVM_GETITEMRECT;
    const bool ok = SendMessage(list, message, c.item, reinterpret_cast<LPARAM>(&rect)) != 0;
    EXPECT_EQ(ok, c.ok) << c.item << "/" << c.sub_item << "/" << c.code;
    if (!ok) continue;
    EXPECT_EQ(rect.left, c.want.left) << c.item << "/" << c.sub_item << "/" << c.code;
    EXPECT_EQ(rect.right, c.want.right) << c.item << "/" << c.sub_item << "/" << c.code;
    EXPECT_EQ(rect.top, header + c.want.top * height);
    EXPECT_EQ(rect.bottom, header + c.want.bottom * height);
  }

  // A small image list widens the icon and sets the row height.
  HIMAGELIST images = ImageList_Create(36, 36, ILC_COLOR32, 1, 1);
  SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  // The row has grown to the 36 pixel image, and the label moves right to begin where the icon
  // ends.
  const RECT icon = ItemRect(list, 1, LVIR_ICON);
  EXPECT_EQ(icon.right - icon.left, 36);
  EXPECT_EQ(icon.bottom - icon.top, 36);
  EXPECT_EQ(ItemRect(list, 1, LVIR_LABEL).left, icon.right);

  // Full-row selection selects the whole row.
  SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  // Before the style was set this part stopped at 100, the end of the first column. Now it runs to
  // 260, the end of the last.
  EXPECT_EQ(ItemRect(list, 1, LVIR_SELECTBOUNDS).right, 260);
}

TEST_F(ListViewGeometryTest, HitTestsWithAndWithoutFullRowSelect) {
  for (DWORD ex : {DWORD(0), LVS_EX_FULLROWSELECT}) {
    HWND list = MakeList(0, 4, ex);
    const bool full = ex != 0;
    const RECT row1 = ItemRect(list, 1);
    const int y = (row1.top + row1.bottom) / 2;
    // `item`, `sub_item` and `flags` are for LVM_SUBITEMHITTEST, which finds cells in both passes.
    // The plain_ fields are for LVM_HITTEST, which sees columns 1 and 2 as part of the item just
    // when full-row selection is on. The points in row 1 fall in the three columns and in the
    // strip past 260; the others are under the last row, on the header, and outside the 200 pixel
    // list.
    struct Case {
      POINT pt;
      int item, sub_item;
      UINT flags;
      int plain_item;
      UINT plain_flags;
    } cases[] = {
        {{20, y}, 1, 0, LVHT_ONITEMLABEL, 1, LVHT_ONITEMLABEL},
        {{120, y}, 1, 1, LVHT_ONITEMLABEL, full ? 1 : -1, full ? LVHT_ONITEMLABEL : LVHT_NOWHERE},
        {{200, y}, 1, 2, LVHT_ONITEMLABEL, full ? 1 : -1, full ? LVHT_ONITEMLABEL : LVHT_NOWHERE},
        {{280, y}, -1, 0, LVHT_NOWHERE, -1, LVHT_NOWHERE},
        {{20, 190}, -1, 0, LVHT_NOWHERE, -1, LVHT_NOWHERE},
        {{20, 5}, -1, 0, LVHT_NOWHERE, -1, LVHT_NOWHERE},
        {{20, 250}, -1, 0, LVHT_BELOW, -1, LVHT_BELOW},
        {{-5, y}, -1, 0, LVHT_TOLEFT, -1, LVHT_TOLEFT},
    };
    for (const Case& c : cases) {
      LVHITTESTINFO info;
      info.pt = c.pt;
      EXPECT_EQ(SendMessage(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&info)), c.item)
          << ex << " at " << c.pt.x << "," << c.pt.y;
      EXPECT_EQ(info.iSubItem, c.sub_item) << ex << " at " << c.pt.x;
      EXPECT_EQ(info.flags, c.flags) << ex << " at " << c.pt.x << "," << c.pt.y;
      LVHITTESTINFO plain;
      plain.pt = c.pt;
      EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&plain)), c.plain_item)
          << ex << " at " << c.pt.x << "," << c.pt.y;
      EXPECT_EQ(plain.flags, c.plain_flags) << ex << " at " << c.pt.x << "," << c.pt.y;
    }
    // Scrolled by two rows, the same point names a later item.
    for (int i = 4; i < 20; ++i)
      AddRow(list, i, "More " + std::to_string(i));
    // The vertical amount is in pixels, so two rows are given as twice the row height. The extra
    // rows added above make sure there is room to scroll that far.
    SendMessage(list, LVM_SCROLL, 0, 2 * (row1.bottom - row1.top));
    EXPECT_EQ(SendMessage(list, LVM_GETTOPINDEX, 0, 0), 2);
    LVHITTESTINFO info;
    info.pt = POINT{20, y};
    // The point is still in the second visible row, and with row 2 on top that is row 3.
    EXPECT_EQ(SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), 3);
    // The next pass puts its own list in the same place, so this one goes first.
    DestroyWindow(list);
  }
}

TEST_F(ListViewGeometryTest, FindItemMatchesTextOrParam) {
  HWND list = MakeList(0, 0);
  const char* names[] = {"Beach", "beach trip", "Harbour", "Ärger", "Beach"};
  for (int i = 0; i < 5; ++i)
    AddRow(list, i, names[i]);
  // The search starts after `start` and ignores case, also for "Ä". A full match skips "beach
  // trip", so "BEACH" from 0 finds 4. From 4 there is nothing left unless LVFI_WRAP is given.
  // LVFI_PARTIAL accepts a prefix, and an empty text matches no item. Data 102 is row 2 by the
  // fixture's 100 + i.
  struct Case {
    UINT flags;
    const char* text;
    LPARAM param;
    int start;
    int found;
  } cases[] = {
      {LVFI_STRING, "beach", 0, -1, 0},
      {LVFI_STRING, "BEACH", 0, 0, 4},
      {LVFI_STRING, "beach", 0, 4, -1},
      {LVFI_STRING | LVFI_WRAP, "beach", 0, 4, 0},
      {LVFI_STRING | LVFI_PARTIAL, "beach t", 0, -1, 1},
      {LVFI_STRING | LVFI_PARTIAL, "har", 0, -1, 2},
      {LVFI_STRING, "ärger", 0, -1, 3},
      {LVFI_STRING, "Harb", 0, -1, -1},
      {LVFI_STRING, "", 0, -1, -1},
      {LVFI_PARAM, nullptr, 102, -1, 2},
      {LVFI_PARAM, nullptr, 999, -1, -1},
  };
  for (const Case& c : cases) {
    LVFINDINFO find;
    find.flags = c.flags;
    find.psz = c.text;
    find.lParam = c.param;
    EXPECT_EQ(SendMessage(list, LVM_FINDITEM, c.start, reinterpret_cast<LPARAM>(&find)), c.found)
        << (c.text ? c.text : "param") << " from " << c.start;
  }
  EXPECT_EQ(SendMessage(list, LVM_FINDITEM, -1, 0), -1) << "no record";
}

TEST_F(ListViewGeometryTest, SortedListsInsertInOrderAndSortOnRequest) {
  for (DWORD style : {LVS_SORTASCENDING, LVS_SORTDESCENDING}) {
    HWND list = MakeList(style, 0);
    // All four are inserted at position 0, so the order read back comes from the sort style.
    // "Apple" and "apple" compare equal and stay in the order they were added, in descending lists
    // too.
    const char* names[] = {"pear", "Apple", "fig", "apple"};
    for (int i = 0; i < 4; ++i)
      AddRow(list, 0, names[i], i);
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i)
      got.push_back(Text(list, i));
    const std::vector<std::string> want =
        style == LVS_SORTASCENDING ? std::vector<std::string>{"Apple", "apple", "fig", "pear"}
                                   : std::vector<std::string>{"pear", "fig", "Apple", "apple"};
    EXPECT_EQ(got, want) << style;
    DestroyWindow(list);
  }
  // LVM_SORTITEMS orders by the item data; states travel with their items.
  HWND list = MakeList(0, 0);
  // The data runs backwards, 10, 9, 8, so sorting by it reverses the rows.
  for (int i = 0; i < 3; ++i)
    AddRow(list, i, "row " + std::to_string(i), 10 - i);
  SetState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
  auto by_param = [](LPARAM a, LPARAM b, LPARAM) { return int(a - b); };
  // A lambda without captures converts to a plain function pointer, and that is what can travel in
  // lParam.
  PFNLVCOMPARE compare = by_param;
  EXPECT_TRUE(SendMessage(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(compare)));
  EXPECT_EQ(Text(list, 0), "row 2");
  EXPECT_EQ(Text(list, 2), "row 0");
  EXPECT_EQ(Text(list, 2, 1), "A 0") << "sub-items travel too";
  // Row 0 was selected before the sort and is now at index 2, with its selection.
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED), 2);
}

TEST_F(ListViewGeometryTest, KeysAndEnsureVisibleScrollWholeRows) {
  HWND list = MakeList(LVS_SINGLESEL, 30);
  const int page = int(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
  // The sums below need a list that is longer than one page, and a page with more than a few rows.
  ASSERT_GT(page, 3);
  ASSERT_LT(page, 30);
  SetFocus(list);
  SetState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // Input is queued, so the message loop has to run before focus or top row can be read.
  auto press = [](UINT vk) {
    platform::testinput::Key(vk, true);
    platform::testinput::Key(vk, false);
    qvtest::Pump();
  };
  auto focused = [&] { return int(SendMessage(list, LVM_GETNEXTITEM, -1, LVNI_FOCUSED)); };
  auto top = [&] { return int(SendMessage(list, LVM_GETTOPINDEX, 0, 0)); };
  press(VK_NEXT);
  EXPECT_EQ(focused(), page - 1) << "first to the bottom of the page";
  EXPECT_EQ(top(), 0);
  press(VK_NEXT);
  // A page step is page - 1 rows, which keeps one old row in view. With a page of 9, focus goes
  // from 8 to 16 and the top to 8.
  EXPECT_EQ(focused(), 2 * page - 2) << "then a page further";
  EXPECT_EQ(top(), page - 1);
  press(VK_PRIOR);
  // Focus was on the bottom row, so the first Page Up stays on the page and goes to its top row,
  // page - 1.
  EXPECT_EQ(focused(), page - 1) << "to the top of the page";
  press(VK_END);
  EXPECT_EQ(focused(), 29);
  EXPECT_EQ(top(), 30 - page);
  press(VK_HOME);
  EXPECT_EQ(focused(), 0);
  EXPECT_EQ(top(), 0);
  EXPECT_EQ(SendMessage(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);

  EXPECT_TRUE(SendMessage(list, LVM_ENSUREVISIBLE, 20, FALSE));
  // The list scrolls no further than needed: from the top, row 20 becomes the bottom row. Row 3 is
  // then above the view and becomes the top row.
  EXPECT_EQ(top(), 20 - page + 1);
  EXPECT_TRUE(SendMessage(list, LVM_ENSUREVISIBLE, 3, FALSE));
  EXPECT_EQ(top(), 3);
  EXPECT_FALSE(SendMessage(list, LVM_ENSUREVISIBLE, 30, FALSE));
  // The wheel moves three rows a notch; scrolling stops at the ends.
  SendMessage(list, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
  // A negative delta turns the wheel towards the user and moves down, from 3 to 6.
  EXPECT_EQ(top(), 6);
  SendMessage(list, LVM_SCROLL, 0, 100000);
  EXPECT_EQ(top(), 30 - page);
  SendMessage(list, WM_VSCROLL, MAKEWPARAM(6 /* SB_TOP */, 0), 0);
  EXPECT_EQ(top(), 0);
}

TEST_F(ListViewGeometryTest, TypingSelectsTheNextItemStartingWithTheText) {
  HWND list = MakeList(LVS_SINGLESEL, 0);
  const char* names[] = {"Beach", "Harbour", "harvest", "Hills", "Snow"};
  for (int i = 0; i < 5; ++i)
    AddRow(list, i, names[i]);
  SetFocus(list);
  auto selected = [&] { return int(SendMessage(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED)); };
  // `pause` passes before the key. Keys without a pause build up one prefix: "h", "ha", "har" stay
  // on Harbour and "harv" reaches harvest. After 2000 ms a new prefix begins behind the selected
  // item, so "h" gives Hills, then wraps to Harbour. "hx" and "q" match nothing and leave the
  // selection alone.
  struct Step {
    const char* typed;
    DWORD pause;
    int selected;
  } steps[] = {
      {"h", 0, 1},    {"a", 0, 1}, {"r", 0, 1},    {"v", 0, 2},    {"h", 2000, 3},
      {"h", 2000, 1}, {"x", 0, 1}, {"S", 2000, 4}, {"q", 2000, 4},
  };
  for (const Step& step : steps) {
    platform::AdvanceClock(step.pause);
    platform::testinput::Type(step.typed);
    qvtest::Pump();
    EXPECT_EQ(selected(), step.selected) << "after " << step.typed;
  }
}

TEST_F(ListViewGeometryTest, ColumnsAutosizeAndKeepTheirFields) {
  HWND list = MakeList();
  // The last column with USEHEADER reaches the client's right edge.
  EXPECT_TRUE(SendMessage(list, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE_USEHEADER));
  RECT client;
  GetClientRect(list, &client);
  // On input this asks for the bounds (`left`) of column 2 (`top`).
  RECT last{LVIR_BOUNDS, 2, 0, 0};
  SendMessage(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&last));
  EXPECT_EQ(last.right, client.right);

  const char* longest = "A much longer label than the others";
  AddRow(list, 4, longest);
  EXPECT_TRUE(SendMessage(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE));
  const int autosized = int(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0));
  // The column must be wider than the bare text, since the cell also needs its margins; an equal
  // width would cut the label.
  EXPECT_GT(autosized, SendMessage(list, LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>(longest)));
  EXPECT_GT(autosized, 100);

  char text[16] = {};
  LVCOLUMN column;
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  column.pszText = text;
  column.cchTextMax = sizeof(text);
  ASSERT_TRUE(SendMessage(list, LVM_GETCOLUMN, 1, reinterpret_cast<LPARAM>(&column)));
  EXPECT_STREQ(text, "First");
  EXPECT_EQ(column.cx, 80);
  EXPECT_EQ(column.iSubItem, 1);

  // Deleting a column takes its header item too.
  EXPECT_TRUE(SendMessage(list, LVM_DELETECOLUMN, 1, 0));
  // The header is a window of its own with its own items, so its count is checked separately from
  // the list's columns.
  HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
  EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_FALSE(SendMessage(list, LVM_DELETECOLUMN, 5, 0));

  // Without a column header the rows start at the top; the header still
  // answers for the columns.
  HWND bare = MakeList(LVS_NOCOLUMNHEADER);
  EXPECT_EQ(ItemRect(bare, 0).top, 0);
  HWND bare_header = reinterpret_cast<HWND>(SendMessage(bare, LVM_GETHEADER, 0, 0));
  EXPECT_FALSE(IsWindowVisible(bare_header));
  EXPECT_EQ(SendMessage(bare_header, HDM_GETITEMCOUNT, 0, 0), 3);
}

TEST_F(ListViewGeometryTest, TheFontSetsRowAndHeaderHeights) {
  HWND list = MakeList();
  EXPECT_EQ(SendMessage(list, WM_GETFONT, 0, 0), 0);
  EXPECT_EQ(SendMessage(list, WM_GETDLGCODE, 0, 0),
            DLGC_WANTARROWS | DLGC_WANTCHARS);
  const RECT before = ItemRect(list, 0);
  // A negative height asks for 30 pixel characters, large enough to outgrow the default row.
  HFONT big = CreateFont(-30, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Sans");
  SendMessage(list, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
  EXPECT_EQ(SendMessage(list, WM_GETFONT, 0, 0),
            reinterpret_cast<LRESULT>(big));
  HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
  EXPECT_EQ(SendMessage(header, WM_GETFONT, 0, 0),
            reinterpret_cast<LRESULT>(big));
  const RECT after = ItemRect(list, 0);
  EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
  EXPECT_GT(after.top, before.top) << "a taller header";
  RECT header_rect;
  GetWindowRect(header, &header_rect);
  // The rows begin right where the header window ends, so the two heights must agree after the
  // font change.
  EXPECT_EQ(header_rect.bottom - header_rect.top, after.top);
  // The list goes back to the default font first, because it would otherwise keep a handle to a
  // deleted one.
  SendMessage(list, WM_SETFONT, 0, FALSE);
  DeleteObject(big);
}

TEST_F(ListViewGeometryTest, ItemsKeepTextParamAndStateThroughGetAndSet) {
  HWND list = MakeList();
  EXPECT_EQ(Text(list, 2, 2), "B 2");
  LVITEM change;
  change.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
  change.iItem = 2;
  change.pszText = const_cast<char*>("Renamed");
  change.lParam = 77;
  change.state = LVIS_SELECTED;
  change.stateMask = LVIS_SELECTED;
  EXPECT_TRUE(SendMessage(list, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&change)));
  // Four bytes hold three characters and the terminator, so "Renamed" comes back as "Ren".
  char buffer[4] = {};
  LVITEM read;
  read.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
  read.iItem = 2;
  read.pszText = buffer;
  read.cchTextMax = sizeof(buffer);
  // Both bits are asked for, so the exact comparison below also shows that selecting the item did
  // not focus it.
  read.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  ASSERT_TRUE(SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&read)));
  EXPECT_STREQ(buffer, "Ren") << "cut to the buffer";
  EXPECT_EQ(read.lParam, 77);
  EXPECT_EQ(read.state, UINT(LVIS_SELECTED));
  read.iItem = 9;
  EXPECT_FALSE(SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&read)));

  // An item with a sub-item number is refused by LVM_INSERTITEM.
  LVITEM bad;
  bad.mask = LVIF_TEXT;
  bad.iSubItem = 1;
  EXPECT_EQ(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&bad)), -1);
  EXPECT_TRUE(SendMessage(list, LVM_SETITEMCOUNT, WPARAM(-1), 0)) << "a hint, not an allocation";
  // Far past the end appends.
  EXPECT_EQ(AddRow(list, 99, "last"), 4);
  // The search leaves out the starting item: after 3 comes 4, and after the one selected item, 2,
  // there is no other. LVNI_ABOVE goes the other way, from 4 to 3.
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 3, LVNI_ALL), 4);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED), 2);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 2, LVNI_SELECTED), -1);
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, 4, LVNI_ABOVE), 3);
}

}  // namespace
