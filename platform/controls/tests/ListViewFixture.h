/*
 * Creates a filled list view and wraps the messages that tests send it most. MakeList sets
 * extended styles, then inserts columns, then rows through AddRow, and finally empties the
 * parent's record so that a test sees just the notifications it causes itself. The other helpers
 * are static and work on whatever list handle they are given. Item rects are in the list's client
 * coordinates; CellOnScreen turns them into screen points for simulated input.
 */
#pragma once
// A report-view list view in a recording parent, with three columns and a
// few rows: "Item i" / "A i" / "B i", lParam 100 + i.
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/NotifyLog.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace qvtest {

class ListViewTest : public WindowTest {
 protected:
  HWND MakeList(DWORD style = LVS_SHOWSELALWAYS, int rows = 4, DWORD ex_style = 0) {
    HWND list =
        CreateWindowEx(0, WC_LISTVIEW, nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 10, 10,
                       300, 200, parent.window(), reinterpret_cast<HMENU>(11001), nullptr, nullptr);
    if (ex_style) SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, ex_style, ex_style);
    const char* titles[] = {"Name", "First", "Second"};
    // The columns end at 100 + 80 + 80 = 260, which leaves a strip of the 300 pixel list without
    // cells. The geometry tests depend on these numbers.
    const int widths[] = {100, 80, 80};
    for (int c = 0; c < 3; ++c) {
      LVCOLUMN column;
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = const_cast<char*>(titles[c]);
      column.cx = widths[c];
      SendMessage(list, LVM_INSERTCOLUMN, c, reinterpret_cast<LPARAM>(&column));
    }
    for (int i = 0; i < rows; ++i)
      AddRow(list, i, "Item " + std::to_string(i));
    Pump();
    parent.Take();
    return list;
  }

  static int AddRow(HWND list, int at, const std::string& text, LPARAM param = -1) {
    LVITEM item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = at;
    item.pszText = const_cast<char*>(text.c_str());
    // -1 stands for "use the default", so a row that really holds -1 as its data cannot be made
    // with this helper.
    item.lParam = param == -1 ? 100 + at : param;
    // The list decides where the row ends up: a sorted list ignores `at`, and a position past the
    // end appends. The cells therefore go to the returned index, while their text keeps the number
    // asked for.
    const int index = int(SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
    for (int sub = 1; sub <= 2; ++sub) {
      const std::string cell = std::string(sub == 1 ? "A " : "B ") + std::to_string(at);
      LVITEM subitem;
      subitem.iSubItem = sub;
      subitem.pszText = const_cast<char*>(cell.c_str());
      SendMessage(list, LVM_SETITEMTEXT, index, reinterpret_cast<LPARAM>(&subitem));
    }
    return index;
  }

  static void SetState(HWND list, int index, UINT state, UINT mask) {
    LVITEM item;
    item.state = state;
    item.stateMask = mask;
    SendMessage(list, LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item));
  }

  static UINT State(HWND list, int index) {
    return UINT(SendMessage(list, LVM_GETITEMSTATE, index, LVIS_SELECTED | LVIS_FOCUSED));
  }

  static RECT ItemRect(HWND list, int index, int code = LVIR_BOUNDS) {
    // The message reads the wanted part from `left` and then overwrites the struct with the
    // answer.
    RECT rect{code, 0, 0, 0};
    SendMessage(list, LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rect));
    return rect;
  }

  // The middle of a cell, in screen coordinates.
  static POINT CellOnScreen(HWND list, int index, int x) {
    const RECT row = ItemRect(list, index);
    return OnScreen(list, x, (row.top + row.bottom) / 2);
  }

  NotifyParent parent;
};

}  // namespace qvtest
