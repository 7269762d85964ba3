#pragma once
// The list view's model and geometry, shared by its message handling
// (ListView.cpp) and its painting (ListViewPaint.cpp).
#include <map>
#include <string>
#include <vector>

#include "platform/controls/CommonControls.h"

namespace platform::controls::listview {

struct Item {
  // Texts by sub-item number.
  std::map<int, std::string> texts;
  int image = I_IMAGENONE;
  LPARAM lParam = 0;
  UINT state = 0;
  int indent = 0;

  const std::string& Text(int sub_item) const;
};

struct Column {
  std::string text;
  int fmt = LVCFMT_LEFT;
  int width = 0;
  int sub_item = 0;
  int image = 0;
};

struct State {
  HWND hwnd = nullptr;
  HWND header = nullptr;
  std::vector<Item> items;
  std::vector<Column> columns;
  DWORD ex_style = 0;
  DWORD hover_time = HOVER_DEFAULT;
  COLORREF bk = CLR_DEFAULT;
  COLORREF text = CLR_DEFAULT;
  COLORREF text_bk = CLR_DEFAULT;
  HFONT font = nullptr;
  HIMAGELIST images[3] = {};
  int top = 0;
  int scroll_x = 0;
  int selection_mark = -1;
  int hot = -1;
  bool focused = false;
  // Kept by Relayout: the header's height (0 without one) and the row height.
  int header_height = 0;
  int row_height = 16;

  // Type-ahead text and when its last character came.
  std::string typed;
  DWORD typed_at = 0;

  // A pressed button waiting for its release (NM_CLICK / NM_RCLICK).
  UINT pressed = 0;
  POINT press_point;
  LVHITTESTINFO press_hit;

  DWORD Style() const;
  int HeaderHeight() const;
  int RowHeight() const;
  RECT Client() const;
  // Rows that fit wholly below the header.
  int CountPerPage() const;
  int TotalWidth() const;
  // The small image list's image width, 0 without one.
  int SmallIconWidth() const;
  // Left and right of a column in client coordinates.
  RECT ColumnSpan(int column) const;
  RECT RowBounds(int item) const;
  // An LVIR_ part of a row; false for a bad item or code.
  bool ItemRect(int item, int code, RECT* rect) const;
  bool SubItemRect(int item, int sub_item, int code, RECT* rect) const;
  int HitTest(LVHITTESTINFO* info, bool sub_items) const;
  int FocusedItem() const;
  COLORREF BkColor() const;
  COLORREF TextColor() const;
  COLORREF TextBkColor() const;
};

// Draws the rows into `dc` (custom draw included).
void Paint(State& s, HDC dc);

}  // namespace platform::controls::listview
