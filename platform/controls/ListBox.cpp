/*
 * Runs a single-selection list box as a window class: ListBoxProc keeps one ListBox per window,
 * created at WM_NCCREATE and dropped at WM_NCDESTROY, and turns window input and LB_ messages into
 * calls on the helpers above it. Input from keys and mouse goes through Select, which moves
 * selection and caret together and scrolls the row into view, and is then reported to the parent;
 * selection set by LB_ messages uses the same path but sends no notification. Code that changes
 * items, heights or client size has to restore the range of `top` and refresh the scroll bar,
 * since painting, hit testing and paging all measure from `top`. Owner-drawn lists leave measuring
 * and drawing, and sorting when they hold no strings, to messages sent to the parent.
 */
#include "platform/controls/ListBox.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/controls/ControlSupport.h"
#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiText.h"
#include "platform/window/Geometry.h"
#include "platform/window/Input.h"
#include "platform/window/Painting.h"

namespace platform::controls {

namespace {

// Upper limit for a row height, both when the parent measures a row and when LB_SETITEMHEIGHT sets
// one; the first is clamped to it, the second is refused beyond it.
constexpr int kMaxItemHeight = 255;
constexpr int kWheelLines = 3;

// One row. In a list without strings, `text` stays empty and `data` holds the value passed in
// place of the text pointer; otherwise `data` is 0 until LB_SETITEMDATA sets it.
struct Item {
  std::string text;
  uintptr_t data = 0;
  int height = 0;  // LBS_OWNERDRAWVARIABLE only
};

// State of one list window. `selected` and `caret` are item indices or -1 for none, and must be
// adjusted whenever items are inserted or removed before them. `top` is the first row drawn and
// stays 0 when the list is empty.
struct ListBox {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  DWORD style = 0;
  std::vector<Item> items;
  int selected = -1;
  // The row that shows the focus ring and from which keys move. It usually follows the selection,
  // but LB_SETCARETINDEX moves it alone.
  int caret = -1;
  int top = 0;
  int item_height = 16;
  HFONT font = nullptr;
  bool focused = false;
  bool pressing = false;  // the left button went down on us
  // The selection when the button went down, compared on release so that a whole drag yields at
  // most one LBN_SELCHANGE.
  int selected_at_press = -1;
  // Set while FitWholeRows resizes the window, so the WM_SIZE this causes does not start another
  // fit.
  bool adjusting_height = false;

  bool OwnerDraw() const { return style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE); }
  bool Variable() const { return style & LBS_OWNERDRAWVARIABLE; }
  // An ordinary list always holds strings; an owner-drawn one does so only with LBS_HASSTRINGS.
  // This decides how the LPARAM of add, insert and find messages is read.
  bool HasStrings() const { return !OwnerDraw() || (style & LBS_HASSTRINGS); }
  int Count() const { return static_cast<int>(items.size()); }
  // WPARAM is unsigned, so an index of -1 becomes a huge value and fails this one comparison.
  bool Valid(WPARAM index) const { return index < items.size(); }
  int Id() const { return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)); }
};

ListBox* From(HWND hwnd) {
  return StateOf<ListBox>(hwnd);
}

// Sends rather than posts, so the parent's handler runs before this returns and may query the
// list. State has to be up to date before the call.
void Notify(ListBox& box, WORD code) {
  SendMessage(box.parent, WM_COMMAND, MAKEWPARAM(box.Id(), code),
              reinterpret_cast<LPARAM>(box.hwnd));
}

int ClientHeight(const ListBox& box) {
  RECT client;
  GetClientRect(box.hwnd, &client);
  return client.bottom;
}

int HeightOf(const ListBox& box, int index) {
  return box.Variable() ? box.items[index].height : box.item_height;
}

// Items that fit wholly from `top` down (at least one).
int FullyVisibleFrom(const ListBox& box, int top) {
  // Adds heights until a row would cross the client bottom; a partly visible row is not counted.
  int height = ClientHeight(box);
  int used = 0;
  int count = 0;
  for (int i = top; i < box.Count(); ++i) {
    used += HeightOf(box, i);
    if (used > height) break;
    ++count;
  }
  // When fixed rows run out before the client area does, the count is the capacity instead. With 3
  // rows of 20 in a height of 100 the loop finds 3 and this gives 5, so the scroll bar's page
  // exceeds its range and nothing is left to scroll.
  if (!box.Variable() && top + count >= box.Count()) {
    count = std::max(count, height / std::max(1, box.item_height));
  }
  // At least one even when a row is taller than the client area, so that paging always makes
  // progress.
  return std::max(1, count);
}

// The highest top that still fills the list to its last item.
int MaxTop(const ListBox& box) {
  // Walks back from the end while whole rows still fit. With 12 rows of 20 in a height of 100, top
  // goes from 12 down to 7, leaving rows 7 to 11 in view.
  int height = ClientHeight(box);
  int used = 0;
  int top = box.Count();
  while (top > 0 && used + HeightOf(box, top - 1) <= height) {
    used += HeightOf(box, top - 1);
    --top;
  }
  // If even the last row is too tall, the loop leaves top at Count(), which is no row; this brings
  // it back to the last one. An empty list gives 0.
  return std::min(top, std::max(0, box.Count() - 1));
}

void UpdateScrollBar(ListBox& box) {
  // The creation style is checked besides the live one, so a list created with WS_VSCROLL keeps
  // being updated even while the live style lacks that bit.
  DWORD style = static_cast<DWORD>(GetWindowLongPtr(box.hwnd, GWL_STYLE));
  if (!(style & WS_VSCROLL) && !(box.style & WS_VSCROLL)) return;
  SCROLLINFO info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (box.style & LBS_DISABLENOSCROLL) info.fMask |= SIF_DISABLENOSCROLL;
  info.nMin = 0;
  // The range is inclusive. With 12 rows and a page of 5 the last reachable position is 11 - 5 + 1
  // = 7, which agrees with MaxTop for fixed rows.
  info.nMax = std::max(0, box.Count() - 1);
  info.nPage = static_cast<UINT>(FullyVisibleFrom(box, box.top));
  info.nPos = box.top;
  SetScrollInfo(box.hwnd, SB_VERT, &info, TRUE);
}

void Repaint(ListBox& box) {
  // LBS_NOREDRAW suppresses the repaints that follow content and selection changes; the state
  // itself still changes.
  if (!(box.style & LBS_NOREDRAW)) InvalidateRect(box.hwnd, nullptr, TRUE);
}

// Callers may pass any value, negative or past the end, as the clamp bounds it. If the top does
// not change, neither the scroll bar nor the window is touched.
void SetTop(ListBox& box, int top) {
  top = std::clamp(top, 0, MaxTop(box));
  if (top == box.top) return;
  box.top = top;
  UpdateScrollBar(box);
  Repaint(box);
}

// Scrolls as little as needed: a row above the view becomes the first row, one below becomes the
// last whole row. An index of -1 does nothing.
void EnsureVisible(ListBox& box, int index) {
  if (index < 0) return;
  if (index < box.top) {
    SetTop(box, index);
    return;
  }
  int visible = FullyVisibleFrom(box, box.top);
  if (index >= box.top + visible) {
    // Steps back from the target while rows still fit above it. For row 7 with rows of 20 and a
    // height of 100, top moves from 7 to 3, so rows 3 to 7 show.
    int top = index;
    int used = HeightOf(box, index);
    while (top > 0 && used + HeightOf(box, top - 1) <= ClientHeight(box)) {
      used += HeightOf(box, top - 1);
      --top;
    }
    SetTop(box, top);
  }
}

// The rectangle is in client coordinates and may lie outside the client area. With top at 3 and
// rows of 20, row 1 spans y from -40 to -20. The index must be valid, since its height is read.
RECT ItemRect(const ListBox& box, int index) {
  RECT client;
  GetClientRect(box.hwnd, &client);
  int y = 0;
  if (index >= box.top) {
    for (int i = box.top; i < index; ++i)
      y += HeightOf(box, i);
  } else {
    for (int i = index; i < box.top; ++i)
      y -= HeightOf(box, i);
  }
  return RECT{0, y, client.right, y + HeightOf(box, index)};
}

// The item under a client point, nearest when outside; -1 when empty.
int ItemAt(const ListBox& box, POINT point, bool* outside) {
  RECT client;
  GetClientRect(box.hwnd, &client);
  *outside = point.x < 0 || point.x >= client.right || point.y < 0 || point.y >= client.bottom;
  if (box.items.empty()) return -1;
  if (point.y < 0) {
    *outside = true;
    // The row just above the view, so selecting it during an upward drag scrolls the list by one
    // row for each mouse move.
    return std::max(0, box.top - 1);
  }
  // The walk does not stop at the client bottom, so a point below the window finds the row that
  // would be there, which lets a downward drag scroll as well.
  int y = 0;
  for (int i = box.top; i < box.Count(); ++i) {
    y += HeightOf(box, i);
    if (point.y < y) return i;
  }
  *outside = true;
  return box.Count() - 1;
}

// Tells the parent that an item is going, so it can free what `data` refers to. It must run while
// the item is still in the list. Ordinary lists send it only for items with nonzero data.
void SendDeleteItem(ListBox& box, int index) {
  if (!box.OwnerDraw() && box.items[index].data == 0) return;
  DELETEITEMSTRUCT info;
  info.CtlType = ODT_LISTBOX;
  info.CtlID = static_cast<UINT>(box.Id());
  info.itemID = static_cast<UINT>(index);
  info.hwndItem = box.hwnd;
  info.itemData = box.items[index].data;
  SendMessage(box.parent, WM_DELETEITEM, info.CtlID, reinterpret_cast<LPARAM>(&info));
}

int MeasureItem(ListBox& box, int index, uintptr_t data) {
  MEASUREITEMSTRUCT info;
  info.CtlType = ODT_LISTBOX;
  info.CtlID = static_cast<UINT>(box.Id());
  info.itemID = static_cast<UINT>(index);
  // Filled in beforehand, so a parent that leaves the field alone gets the current row height.
  info.itemHeight = static_cast<UINT>(box.item_height);
  info.itemData = data;
  SendMessage(box.parent, WM_MEASUREITEM, info.CtlID, reinterpret_cast<LPARAM>(&info));
  return std::clamp(static_cast<int>(info.itemHeight), 1, kMaxItemHeight);
}

// Where LBS_SORT puts a new item: after every item that sorts before or
// equal to it.
int SortedIndex(ListBox& box, const Item& item) {
  if (box.HasStrings()) {
    // The binary search relies on the items already being in this same case-insensitive order.
    // Adding "bread" to "apple", "Bread" gives index 2, after its equal.
    auto at = std::upper_bound(box.items.begin(), box.items.end(), item,
                               [](const Item& a, const Item& b) {
                                 return strcasecmp(a.text.c_str(), b.text.c_str()) < 0;
                               });
    return static_cast<int>(at - box.items.begin());
  }
  // Without strings only the parent can compare, so it is asked about each item in turn until the
  // new one sorts before it. A parent that answers 0 throughout gets the item at the end.
  int index = 0;
  for (; index < box.Count(); ++index) {
    COMPAREITEMSTRUCT compare;
    compare.CtlType = ODT_LISTBOX;
    compare.CtlID = static_cast<UINT>(box.Id());
    compare.hwndItem = box.hwnd;
    // The new item has no index yet, so -1 stands in for it and the parent must go by itemData1.
    compare.itemID1 = static_cast<UINT>(-1);
    compare.itemData1 = item.data;
    compare.itemID2 = static_cast<UINT>(index);
    compare.itemData2 = box.items[index].data;
    LRESULT order =
        SendMessage(box.parent, WM_COMPAREITEM, compare.CtlID, reinterpret_cast<LPARAM>(&compare));
    if (order < 0) break;
  }
  return index;
}

// Adds one item and returns its index, or LB_ERR when the index lies beyond the end. A negative
// index appends, and `sort` overrides the index given.
LRESULT Insert(ListBox& box, int index, LPARAM value, bool sort) {
  Item item;
  if (box.HasStrings()) {
    const char* text = reinterpret_cast<const char*>(value);
    item.text = text ? text : "";
  } else {
    item.data = static_cast<uintptr_t>(value);
  }
  if (sort) index = SortedIndex(box, item);
  if (index < 0) index = box.Count();
  if (index > box.Count()) return LB_ERR;
  box.items.insert(box.items.begin() + index, std::move(item));
  // Measured only after insertion, because the height is stored in the list's own item and the
  // parent is given its final index.
  if (box.Variable()) box.items[index].height = MeasureItem(box, index, box.items[index].data);
  // Keeps selection and caret on the same items: with row 3 selected, inserting at 3 makes it row
  // 4. A value of -1 is below any index here and stays -1.
  if (box.selected >= index) ++box.selected;
  if (box.caret >= index) ++box.caret;
  UpdateScrollBar(box);
  Repaint(box);
  return index;
}

LRESULT Delete(ListBox& box, WPARAM index) {
  if (!box.Valid(index)) return LB_ERR;
  int at = static_cast<int>(index);
  // Has to precede the erase, which would destroy the data the parent is told about.
  SendDeleteItem(box, at);
  box.items.erase(box.items.begin() + at);
  // Deleting the selected row leaves nothing selected, and no LBN_SELCHANGE is sent for it.
  if (box.selected == at) {
    box.selected = -1;
  } else if (box.selected > at) {
    --box.selected;
  }
  // The caret stays at its index when its own row goes, landing on the next row, unless that was
  // the last. With 5 rows and the caret at 4, deleting row 4 leaves 4 rows and the caret at 3;
  // deleting the sole row gives -1.
  if (box.caret >= box.Count() || box.caret > at) box.caret = std::max(-1, box.caret - 1);
  // Fewer rows can lower the largest allowed top, so it is clamped before the scroll bar reads it.
  box.top = std::clamp(box.top, 0, MaxTop(box));
  UpdateScrollBar(box);
  Repaint(box);
  return box.Count();
}

// Empties the list. It also serves WM_DESTROY, so the parent hears about each remaining item while
// the window still exists.
void Reset(ListBox& box) {
  for (int i = 0; i < box.Count(); ++i)
    SendDeleteItem(box, i);
  box.items.clear();
  box.selected = -1;
  box.caret = -1;
  box.top = 0;
  UpdateScrollBar(box);
  Repaint(box);
}

LRESULT Find(const ListBox& box, WPARAM start, LPARAM value, bool exact) {
  int count = box.Count();
  if (count == 0) return LB_ERR;
  int first = static_cast<int>(start);
  // A start outside the list, like -1, means searching from the first item.
  if (first < -1 || first >= count) first = -1;
  const char* text = reinterpret_cast<const char*>(value);
  for (int step = 1; step <= count; ++step) {
    // Begins after the start and wraps, testing the start itself last. With 5 items and a start of
    // 3 the order is 4, 0, 1, 2, 3.
    int i = (first + step) % count;
    const Item& item = box.items[i];
    bool match;
    if (!box.HasStrings()) {
      // Without strings the value is compared with the item data itself, and `exact` makes no
      // difference.
      match = item.data == static_cast<uintptr_t>(value);
    } else if (!text) {
      match = false;
    } else if (exact) {
      match = strcasecmp(item.text.c_str(), text) == 0;
    } else {
      match = strncasecmp(item.text.c_str(), text, strlen(text)) == 0;
    }
    if (match) return i;
  }
  return LB_ERR;
}

// Moves the selection (and caret) to `index`; true when it changed.
bool Select(ListBox& box, int index) {
  // The caret moves even if the selection does not, and then only the focus ring needs repainting.
  // Passing -1 clears both. Notifying the parent is left to callers.
  int old_caret = box.caret;
  box.caret = index;
  if (index == box.selected) {
    if (old_caret != index) Repaint(box);
    return false;
  }
  box.selected = index;
  EnsureVisible(box, index);
  Repaint(box);
  return true;
}

void DrawItem(ListBox& box, HDC dc, int index, HBRUSH background) {
  RECT rect = ItemRect(box, index);
  bool selected = index == box.selected;
  bool disabled = !IsWindowEnabled(box.hwnd);
  // The parent draws the row completely, background included. The row's state is passed as flags
  // because the parent cannot see the selection or caret from the DC.
  if (box.OwnerDraw()) {
    DRAWITEMSTRUCT info;
    info.CtlType = ODT_LISTBOX;
    info.CtlID = static_cast<UINT>(box.Id());
    info.itemID = static_cast<UINT>(index);
    info.itemAction = ODA_DRAWENTIRE;
    info.itemState = (selected ? ODS_SELECTED : 0) |
                     (box.focused && index == box.caret ? ODS_FOCUS : 0) |
                     (disabled ? ODS_DISABLED : 0);
    info.hwndItem = box.hwnd;
    info.hDC = dc;
    info.rcItem = rect;
    info.itemData = box.items[index].data;
    SendMessage(box.parent, WM_DRAWITEM, info.CtlID, reinterpret_cast<LPARAM>(&info));
    return;
  }
  FillRect(dc, &rect, selected ? GetSysColorBrush(COLOR_HIGHLIGHT) : background);
  // Without this the text would paint its own background over the highlight.
  SetBkMode(dc, TRANSPARENT);
  // Disabled wins over selected for the text colour, though a selected row keeps its highlight
  // fill.
  SetTextColor(dc, GetSysColor(disabled   ? COLOR_GRAYTEXT
                               : selected ? COLOR_HIGHLIGHTTEXT
                                          : COLOR_WINDOWTEXT));
  RECT text = rect;
  text.left += 2;
  DrawText(dc, box.items[index].text.c_str(), -1, &text,
           DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if (box.focused && index == box.caret) DrawFocusRing(dc, rect);
}

void Paint(ListBox& box, HDC dc) {
  // Selected before the parent is asked for colours and before any row is drawn, as DrawItem
  // relies on the DC's font; the old one is put back at the end.
  HGDIOBJ old_font = SelectObject(dc, box.font ? box.font : GetStockObject(DEFAULT_GUI_FONT));
  auto background = reinterpret_cast<HBRUSH>(SendMessage(box.parent, WM_CTLCOLORLISTBOX,
                                                         reinterpret_cast<WPARAM>(dc),
                                                         reinterpret_cast<LPARAM>(box.hwnd)));
  if (!background) background = GetSysColorBrush(COLOR_WINDOW);
  RECT client;
  GetClientRect(box.hwnd, &client);
  int bottom = 0;
  // Continues until a row reaches the client bottom, so a partly visible last row is drawn too.
  for (int i = box.top; i < box.Count() && bottom < client.bottom; ++i) {
    DrawItem(box, dc, i, background);
    bottom = ItemRect(box, i).bottom;
  }
  // The area below the last row must be filled here, because WM_ERASEBKGND erases nothing.
  RECT rest{0, bottom, client.right, client.bottom};
  if (rest.bottom > rest.top) FillRect(dc, &rest, background);
  SelectObject(dc, old_font);
}

// Shortens a fixed-height list to whole rows, as Win32 does without
// LBS_NOINTEGRALHEIGHT.
void FitWholeRows(ListBox& box) {
  if ((box.style & LBS_NOINTEGRALHEIGHT) || box.Variable() || box.adjusting_height) return;
  int client = ClientHeight(box);
  // With a client height of 105 and rows of 20, extra is 5. It is taken off the window height,
  // since SetWindowPos takes the outer size and borders stay the same. A client area smaller than
  // one row is left alone.
  int extra = client % std::max(1, box.item_height);
  if (extra == 0 || client < box.item_height) return;
  RECT rect;
  GetWindowRect(box.hwnd, &rect);
  box.adjusting_height = true;
  SetWindowPos(box.hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top - extra,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  box.adjusting_height = false;
}

bool KeyTarget(const ListBox& box, WPARAM vk, int* index) {
  int count = box.Count();
  if (count == 0) return false;
  // Keys move from the caret, or from the selection if there is no caret. With neither, arrows and
  // paging go to the first row.
  int from = box.caret >= 0 ? box.caret : box.selected;
  // One row less than a page, so a row of the old view stays visible: with 5 rows showing, a page
  // key moves by 4.
  int page = std::max(1, FullyVisibleFrom(box, box.top) - 1);
  switch (vk) {
    case VK_UP:
    case VK_LEFT:
      *index = from < 0 ? 0 : from - 1;
      break;
    case VK_DOWN:
    case VK_RIGHT:
      *index = from < 0 ? 0 : from + 1;
      break;
    case VK_PRIOR:
      *index = from < 0 ? 0 : from - page;
      break;
    case VK_NEXT:
      *index = from < 0 ? 0 : from + page;
      break;
    case VK_HOME:
      *index = 0;
      break;
    case VK_END:
      *index = count - 1;
      break;
    default:
      return false;
  }
  *index = std::clamp(*index, 0, count - 1);
  return true;
}

// For keyboard selection, which is reported at once; mouse selection is reported on release by
// EndPress instead.
void UserSelect(ListBox& box, int index) {
  if (Select(box, index) && (box.style & LBS_NOTIFY)) Notify(box, LBN_SELCHANGE);
}

void Press(ListBox& box, LPARAM lParam, bool double_click) {
  if (!box.focused) SetFocus(box.hwnd);
  bool outside;
  int index = ItemAt(box, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
  // Recorded only for the first press, so another press message before the release keeps the
  // original selection for comparison.
  if (!box.pressing) box.selected_at_press = box.selected;
  box.pressing = true;
  // Capture brings mouse moves and the release here even when the pointer leaves the window.
  SetCapture(box.hwnd);
  if (index >= 0 && !outside) Select(box, index);
  if (double_click && index >= 0 && !outside && (box.style & LBS_NOTIFY)) Notify(box, LBN_DBLCLK);
}

void EndPress(ListBox& box) {
  if (!box.pressing) return;
  // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED, which
  // calls this method again; the early return then prevents a second LBN_SELCHANGE.
  box.pressing = false;
  if (GetCapture() == box.hwnd) ReleaseCapture();
  if (box.selected != box.selected_at_press && (box.style & LBS_NOTIFY)) {
    Notify(box, LBN_SELCHANGE);
  }
}

// Moves only the view; selection and caret stay where they are. Targets may overshoot, as with
// SB_BOTTOM passing Count(), because SetTop clamps them.
LRESULT OnScroll(ListBox& box, WPARAM wParam) {
  int page = FullyVisibleFrom(box, box.top);
  switch (LOWORD(wParam)) {
    case SB_LINEUP:
      SetTop(box, box.top - 1);
      break;
    case SB_LINEDOWN:
      SetTop(box, box.top + 1);
      break;
    case SB_PAGEUP:
      SetTop(box, box.top - page);
      break;
    case SB_PAGEDOWN:
      SetTop(box, box.top + page);
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // The 32-bit track position, where the message carries only 16 bits.
      SCROLLINFO info;
      info.fMask = SIF_TRACKPOS;
      bool known = GetScrollInfo(box.hwnd, SB_VERT, &info);
      SetTop(box, known ? info.nTrackPos : HIWORD(wParam));
      break;
    }
    case SB_TOP:
      SetTop(box, 0);
      break;
    case SB_BOTTOM:
      SetTop(box, box.Count());
      break;
    default:
      break;
  }
  return 0;
}

LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ListBox* box = From(hwnd);
  // No state exists before WM_NCCREATE or after WM_NCDESTROY, so other messages at those times get
  // default handling.
  if (!box) {
    if (message != WM_NCCREATE) return DefWindowProc(hwnd, message, wParam, lParam);
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    box = AttachState<ListBox>(hwnd);
    box->parent = create->hwndParent;
    box->style = static_cast<DWORD>(create->style);
    // The default font's height serves until WM_SETFONT arrives, and is also the height offered to
    // a parent that measures rows.
    box->item_height = std::max(1, FontHeight(nullptr));
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  switch (message) {
    case WM_CREATE:
      // Fixed owner-drawn rows are measured once, here, before any item exists; variable ones are
      // measured as each is inserted.
      if (box->style & LBS_OWNERDRAWFIXED) box->item_height = MeasureItem(*box, 0, 0);
      FitWholeRows(*box);
      UpdateScrollBar(*box);
      return 0;
    case WM_SIZE:
      FitWholeRows(*box);
      // A taller window fits more rows and so lowers the largest top; without the clamp, blank
      // space could show below the last row.
      box->top = std::clamp(box->top, 0, MaxTop(*box));
      UpdateScrollBar(*box);
      return 0;
    case WM_DESTROY:
      Reset(*box);
      return 0;
    case WM_NCDESTROY:
      DetachState<ListBox>(hwnd);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE:
      // Asks a dialog to pass on arrow keys and characters, which it would otherwise use for
      // moving between controls.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      box->font = reinterpret_cast<HFONT>(wParam);
      // Owner-drawn rows keep the height the parent gave them. The font handle is only borrowed:
      // it is never deleted here.
      if (!box->OwnerDraw()) box->item_height = std::max(1, FontHeight(box->font));
      FitWholeRows(*box);
      UpdateScrollBar(*box);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(box->font);
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      box->focused = true;
      // Gives the focus ring a row to sit on when a selection exists but no caret.
      if (box->caret < 0 && box->selected >= 0) box->caret = box->selected;
      Repaint(*box);
      Notify(*box, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      box->focused = false;
      Repaint(*box);
      Notify(*box, LBN_KILLFOCUS);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // painting covers the client area
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PaintInto(hwnd, wParam, [&](HDC dc) { Paint(*box, dc); });
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      Press(*box, lParam, message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MOUSEMOVE:
      if (box->pressing && GetCapture() == hwnd) {
        bool outside;
        int index = ItemAt(*box, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
        // Points outside count too, so dragging past an edge scrolls. The parent is not told until
        // the press ends.
        if (index >= 0) Select(*box, index);
      }
      return 0;
    case WM_LBUTTONUP:
      EndPress(*box);
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture to another window ends the press as a release would, including the
      // notification.
      if (box->pressing) EndPress(*box);
      return 0;
    case WM_KEYDOWN: {
      int index;
      if (KeyTarget(*box, wParam, &index)) UserSelect(*box, index);
      return 0;
    }
    case WM_CHAR: {
      if (!box->HasStrings() || wParam < 0x20 || wParam > 0x7E) return 0;
      char typed[2] = {static_cast<char>(wParam), 0};
      LRESULT index =
          Find(*box, static_cast<WPARAM>(box->caret), reinterpret_cast<LPARAM>(typed), false);
      if (index != LB_ERR) UserSelect(*box, static_cast<int>(index));
      return 0;
    }
    case WM_VSCROLL:
      return OnScroll(*box, wParam);
    case WM_MOUSEWHEEL: {
      // One notch of 120 moves 3 rows; turning away from the user is positive and lowers top,
      // while -240 raises it by 6.
      int lines = GET_WHEEL_DELTA_WPARAM(wParam) / 120 * kWheelLines;
      SetTop(*box, box->top - lines);
      return 0;
    }

    case LB_ADDSTRING:
      return Insert(*box, -1, lParam, box->style & LBS_SORT);
    case LB_INSERTSTRING:
      // Never sorts, even with LBS_SORT, so the caller's position holds; an index of -1 appends.
      return Insert(*box, static_cast<int>(wParam), lParam, false);
    case LB_DELETESTRING:
      return Delete(*box, wParam);
    case LB_RESETCONTENT:
      Reset(*box);
      return LB_OKAY;
    case LB_GETCOUNT:
      return box->Count();
    case LB_GETTEXT: {
      if (!box->Valid(wParam) || !lParam) return LB_ERR;
      const Item& item = box->items[wParam];
      if (!box->HasStrings()) {
        // Without strings the caller receives the item's data value, so the buffer must hold a
        // uintptr_t.
        memcpy(reinterpret_cast<void*>(lParam), &item.data, sizeof item.data);
        return sizeof item.data;
      }
      // Copies the terminator too, so the buffer needs one byte more than LB_GETTEXTLEN reports;
      // the returned length leaves it out.
      memcpy(reinterpret_cast<char*>(lParam), item.text.c_str(), item.text.size() + 1);
      return static_cast<LRESULT>(item.text.size());
    }
    case LB_GETTEXTLEN:
      if (!box->Valid(wParam)) return LB_ERR;
      return box->HasStrings() ? static_cast<LRESULT>(box->items[wParam].text.size())
                               : static_cast<LRESULT>(sizeof(uintptr_t));
    case LB_GETITEMDATA:
      if (!box->Valid(wParam)) return LB_ERR;
      return static_cast<LRESULT>(box->items[wParam].data);
    case LB_SETITEMDATA:
      if (!box->Valid(wParam)) return LB_ERR;
      box->items[wParam].data = static_cast<uintptr_t>(lParam);
      return LB_OKAY;
    case LB_GETCURSEL:
      return box->selected;
    case LB_SETCURSEL: {
      int index = static_cast<int>(wParam);
      if (index == -1) {
        Select(*box, -1);
        return LB_ERR;  // as on Win32, even though nothing failed
      }
      if (!box->Valid(wParam)) return LB_ERR;
      Select(*box, index);
      return index;
    }
    case LB_GETSEL:
      if (!box->Valid(wParam)) return LB_ERR;
      return static_cast<int>(wParam) == box->selected ? 1 : 0;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return Find(*box, wParam, lParam, message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      LRESULT index = Find(*box, wParam, lParam, false);
      if (index != LB_ERR) Select(*box, static_cast<int>(index));
      return index;
    }
    case LB_GETTOPINDEX:
      return box->top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted for an empty list, though it names no item.
      if (!box->Valid(wParam) && !(wParam == 0 && box->items.empty())) return LB_ERR;
      SetTop(*box, static_cast<int>(wParam));
      return LB_OKAY;
    case LB_GETCARETINDEX:
      return box->caret;
    case LB_SETCARETINDEX:
      if (!box->Valid(wParam)) return LB_ERR;
      box->caret = static_cast<int>(wParam);
      EnsureVisible(*box, box->caret);
      Repaint(*box);
      return LB_OKAY;
    case LB_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (!rect || (!box->Valid(wParam) && !(wParam == 0 && box->items.empty()))) return LB_ERR;
      // An empty list reports where its first row would go.
      if (box->items.empty()) {
        RECT client;
        GetClientRect(hwnd, &client);
        *rect = RECT{0, 0, client.right, box->item_height};
        return 1;
      }
      *rect = ItemRect(*box, static_cast<int>(wParam));
      return 1;
    }
    case LB_GETITEMHEIGHT:
      if (box->Variable()) {
        if (!box->Valid(wParam)) return LB_ERR;
        return box->items[wParam].height;
      }
      return box->item_height;
    case LB_SETITEMHEIGHT: {
      int height = LOWORD(lParam);
      if (height <= 0 || height > kMaxItemHeight) return LB_ERR;
      // Variable lists change just the given row; otherwise the height applies to all rows, the
      // index is ignored, and the window may shrink to whole rows again.
      if (box->Variable()) {
        if (!box->Valid(wParam)) return LB_ERR;
        box->items[wParam].height = height;
      } else {
        box->item_height = height;
        FitWholeRows(*box);
      }
      box->top = std::clamp(box->top, 0, MaxTop(*box));
      UpdateScrollBar(*box);
      Repaint(*box);
      return LB_OKAY;
    }
    case LB_ITEMFROMPOINT: {
      bool outside;
      int index = ItemAt(*box, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, &outside);
      // The low word is the nearest item and the high word is 1 when the point lies on no item; an
      // empty list gives 0 and 1.
      return MAKELPARAM(index < 0 ? 0 : index, outside || index < 0 ? 1 : 0);
    }
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

// Has to run before a window of class WC_LISTBOX is created, since creation looks the class up by
// name.
void RegisterListBoxClass() {
  RegisterControlClass(WC_LISTBOX, ListBoxProc);
}

}  // namespace platform::controls
