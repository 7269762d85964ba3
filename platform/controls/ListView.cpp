/*
 * Runs a report-style list view control on top of a per-window State and a child header window.
 * ListViewProc finds the State for a window, sends input to the On... handlers and LVM_ messages
 * to ListMessage, and both change the items, columns and scroll position through the same helpers.
 * Geometry is worked out on demand from the top row, the horizontal offset, the row height and the
 * header height, so Relayout must run when the font, size, style or images change. The header has
 * the final say on column widths, and the column list holds a copy read back from it. Parent
 * notifications are synchronous and their handlers may alter the list, so item indexes need
 * checking again after one.
 */
#include "platform/controls/ListView.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

#include "platform/controls/ControlSupport.h"
#include "platform/controls/ImageList.h"
#include "platform/controls/ListViewState.h"
#include "platform/gdi/Gdi.h"

namespace platform::controls {

namespace listview {

// Returns a reference, so a missing sub-item answers with a static empty string that outlives the
// call. Looking a text up does not create an entry for it.
const std::string& Item::Text(int sub_item) const {
  static const std::string empty;
  auto it = texts.find(sub_item);
  return it == texts.end() ? empty : it->second;
}

DWORD State::Style() const {
  return DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
}

int State::HeaderHeight() const {
  return header_height;
}

int State::RowHeight() const {
  return row_height;
}

RECT State::Client() const {
  RECT r;
  GetClientRect(hwnd, &r);
  return r;
}

// Counts whole rows only. With a client bottom of 200, a header of 20 and rows of 17 the answer is
// 180 / 17 = 10, and the cut-off eleventh row is not counted. A client area shorter than the
// header gives 0, so callers that page by this value raise it to at least 1.
int State::CountPerPage() const {
  const RECT c = Client();
  return std::max(0, (c.bottom - header_height) / row_height);
}

int State::TotalWidth() const {
  int total = 0;
  for (const Column& c : columns)
    total += c.width;
  return total;
}

// Adds up the widths left of the column, starting at minus the horizontal offset, so the result is
// in client coordinates. Only left and right carry meaning; callers take top and bottom from
// RowBounds. The column index must be valid, as it is not checked here.
RECT State::ColumnSpan(int column) const {
  int x = -scroll_x;
  for (int i = 0; i < column; ++i)
    x += columns[i].width;
  return RECT{x, 0, x + columns[column].width, 0};
}

// Works for rows outside the view too: with a header of 20, rows of 18 and top at 3, item 5 spans
// 56 to 74, while item 2 lands behind the header at 2 to 20. The index is not checked.
RECT State::RowBounds(int item) const {
  const int top_y = header_height + (item - top) * row_height;
  return RECT{-scroll_x, top_y, TotalWidth() - scroll_x, top_y + row_height};
}

// Gives 0 when there is no small image list or its size can't be read, which also makes item
// indents take no space.
int State::SmallIconWidth() const {
  int cx = 0, cy = 0;
  if (images[LVSIL_SMALL] && ImageList_GetIconSize(images[LVSIL_SMALL], &cx, &cy)) return cx;
  return 0;
}

// Splits the first column into margin, indent, icon and label. Returns false and leaves the
// rectangle untouched for a bad index, a null pointer or an unknown code.
bool State::ItemRect(int item, int code, RECT* rect) const {
  if (item < 0 || item >= int(items.size()) || !rect) return false;
  const RECT row = RowBounds(item);
  // Without columns there is no span to ask for, so an empty one at the row's left edge stands in.
  RECT col0 = columns.empty() ? RECT{row.left, 0, row.left, 0} : ColumnSpan(0);
  const int indent = items[item].indent * SmallIconWidth();
  // An indent step is one icon wide. With the column at 0, indent 2 and 16-pixel icons, the icon
  // spans 34 to 50 and the label starts at 50.
  const RECT icon{col0.left + 2 + indent, row.top, col0.left + 2 + indent + SmallIconWidth(),
                  row.bottom};
  // A column narrower than its icon would turn the label inside out; the maximum makes it empty
  // instead.
  const RECT label{icon.right, row.top, std::max(icon.right, col0.right), row.bottom};
  switch (code) {
    case LVIR_BOUNDS:
      *rect = row;
      return true;
    case LVIR_ICON:
      *rect = icon;
      return true;
    case LVIR_LABEL:
      *rect = label;
      return true;
    case LVIR_SELECTBOUNDS:
      *rect = (ex_style & LVS_EX_FULLROWSELECT) ? row
                                                : RECT{icon.left, row.top, label.right, row.bottom};
      return true;
    default:
      return false;
  }
}

bool State::SubItemRect(int item, int sub_item, int code, RECT* rect) const {
  // Sub-item 0 follows the item rules, so LVIR_BOUNDS answers with the whole row there and not
  // with the first column's cell.
  if (sub_item == 0) return ItemRect(item, code, rect);
  if (item < 0 || item >= int(items.size()) || !rect || sub_item < 0 ||
      sub_item >= int(columns.size())) {
    return false;
  }
  const RECT row = RowBounds(item);
  const RECT span = ColumnSpan(sub_item);
  switch (code) {
    case LVIR_BOUNDS:
    case LVIR_LABEL:
    case LVIR_SELECTBOUNDS:
      *rect = RECT{span.left, row.top, span.right, row.bottom};
      return true;
    // Sub-items have no icon area, so the answer is a zero-width rectangle at the cell's left
    // edge.
    case LVIR_ICON:
      *rect = RECT{span.left, row.top, span.left, row.bottom};
      return true;
    default:
      return false;
  }
}

// Fills in the hit record and returns the item, or -1. With sub_items set, a hit in any column
// counts and reports that column; otherwise columns after the first count only under
// LVS_EX_FULLROWSELECT and the reported sub-item is 0.
int State::HitTest(LVHITTESTINFO* info, bool sub_items) const {
  const RECT c = Client();
  const POINT pt = info->pt;
  info->iItem = -1;
  info->iSubItem = 0;
  info->flags = 0;
  if (pt.x < c.left) info->flags |= LVHT_TOLEFT;
  if (pt.x >= c.right) info->flags |= LVHT_TORIGHT;
  if (pt.y < c.top) info->flags |= LVHT_ABOVE;
  if (pt.y >= c.bottom) info->flags |= LVHT_BELOW;
  // Outside the client area the direction flags are the whole answer. They can combine, as for a
  // point both above and to the left.
  if (info->flags) return -1;
  info->flags = LVHT_NOWHERE;
  if (pt.y < header_height) return -1;
  // Points over the header have been turned away already, so the division can't round a negative
  // offset up into the top row.
  const int item = top + (pt.y - header_height) / row_height;
  if (item < 0 || item >= int(items.size())) return -1;
  int column = -1;
  for (int i = 0; i < int(columns.size()); ++i) {
    const RECT span = ColumnSpan(i);
    if (pt.x >= span.left && pt.x < span.right) column = i;
  }
  // Space to the right of the last column belongs to no item, even with full-row selection.
  if (column < 0) return -1;
  RECT icon;
  ItemRect(item, LVIR_ICON, &icon);
  UINT flags = LVHT_ONITEMLABEL;
  // Left of the icon lies the margin and indent, which hit nothing unless the full-row rule below
  // turns them back into the label.
  if (column == 0 && pt.x < icon.right) flags = pt.x >= icon.left ? LVHT_ONITEMICON : LVHT_NOWHERE;
  if (!sub_items && column > 0 && !(ex_style & LVS_EX_FULLROWSELECT)) flags = LVHT_NOWHERE;
  if (flags == LVHT_NOWHERE && (ex_style & LVS_EX_FULLROWSELECT)) flags = LVHT_ONITEMLABEL;
  info->flags = flags;
  if (flags == LVHT_NOWHERE) return -1;
  info->iItem = item;
  info->iSubItem = sub_items ? column : 0;
  return item;
}

// Scans the items, as the focus is stored in their state bits and not as an index that would need
// shifting.
int State::FocusedItem() const {
  for (int i = 0; i < int(items.size()); ++i) {
    if (items[i].state & LVIS_FOCUSED) return i;
  }
  return -1;
}

// CLR_DEFAULT is resolved on each call, so the system colour in force at that moment is used.
// CLR_NONE passes through unchanged.
COLORREF State::BkColor() const {
  return bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : bk;
}

COLORREF State::TextColor() const {
  return text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : text;
}

// An unset text background follows the list's own background, including CLR_NONE.
COLORREF State::TextBkColor() const {
  return text_bk == CLR_DEFAULT ? BkColor() : text_bk;
}

}  // namespace listview

namespace {

using listview::Column;
using listview::Item;
using listview::State;

// The mouse must move more than this many pixels along one axis before a press turns into a drag.
constexpr int kDragDistance = 4;
// Rows scrolled for each wheel notch.
constexpr int kWheelLines = 3;
constexpr int kAutosizeMargin = 12;
// Pixels moved by one horizontal scroll line or one press of the left or right arrow.
constexpr int kHorizontalLine = 8;
// Upper limit, 1048576, on the item count that LVM_SETITEMCOUNT may reserve memory for.
constexpr WPARAM kMaxReserve = 1 << 20;
// Typed characters within this time extend the search text.
constexpr DWORD kTypeAheadMs = 1000;
// Scroll codes carried in the low word of WM_VSCROLL and WM_HSCROLL. Both directions share the
// values, so line up also means line left.
constexpr UINT kSbLineUp = 0, kSbLineDown = 1, kSbPageUp = 2, kSbPageDown = 3;
constexpr UINT kSbThumbPosition = 4, kSbThumbTrack = 5, kSbTop = 6, kSbBottom = 7;

// The coordinates are read as signed words, because a captured mouse can report positions left of
// or above the window.
POINT PointOf(LPARAM lParam) {
  return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

// GetKeyState sets the high bit of a short while the key is held, which makes the value negative.
bool KeyDown(int vk) {
  return GetKeyState(vk) < 0;
}

UINT KeyFlags() {
  return (KeyDown(VK_MENU) ? LVKF_ALT : 0) | (KeyDown(VK_CONTROL) ? LVKF_CONTROL : 0) |
         (KeyDown(VK_SHIFT) ? LVKF_SHIFT : 0);
}

// Produces a key for case-insensitive comparison, to be compared bytewise with other folded keys.
// GLib allocates the folded copy, so it is freed here after being copied.
std::string Fold(const std::string& text) {
  gchar* folded = g_utf8_casefold(text.c_str(), -1);
  std::string out = folded ? folded : text;
  g_free(folded);
  return out;
}

// LPSTR_TEXTCALLBACK is a marker value and not an address, so it must be caught before the string
// is read. It is stored as empty text, like null.
std::string TextIn(const char* text) {
  return (text && text != LPSTR_TEXTCALLBACK) ? std::string(text) : std::string();
}

bool ValidItem(const State& s, int item) {
  return item >= 0 && item < int(s.items.size());
}

// Widens the row to the client edges, since the columns may end short of the right side. An
// invalid index does nothing, which lets SetHot pass -1 for no item.
void InvalidateItem(State& s, int item) {
  if (!ValidItem(s, item)) return;
  RECT r = s.RowBounds(item);
  const RECT c = s.Client();
  r.left = c.left;
  r.right = std::max(r.right, c.right);
  InvalidateRect(s.hwnd, &r, TRUE);
}

void InvalidateAll(State& s) {
  InvalidateRect(s.hwnd, nullptr, TRUE);
}

// Reads the item data at the time of the call, so a deletion has to be reported before the item is
// erased. An item of -1 is allowed for events about the whole list or a column.
LRESULT NotifyListView(State& s, UINT code, int item, int sub_item = 0, POINT pt = {}) {
  NMLISTVIEW nm;
  nm.iItem = item;
  nm.iSubItem = sub_item;
  nm.ptAction = pt;
  if (ValidItem(s, item)) nm.lParam = s.items[item].lParam;
  return NotifyParent(s.hwnd, code, &nm.hdr);
}

// Used for clicks and activations. The item's state goes out as both old and new, because the
// event itself changes nothing, and the modifier keys are sampled now.
LRESULT NotifyActivate(State& s, UINT code, int item, int sub_item, POINT pt) {
  NMITEMACTIVATE nm;
  nm.iItem = item;
  nm.iSubItem = sub_item;
  nm.ptAction = pt;
  nm.uKeyFlags = KeyFlags();
  if (ValidItem(s, item)) {
    nm.lParam = s.items[item].lParam;
    nm.uNewState = nm.uOldState = s.items[item].state;
  }
  return NotifyParent(s.hwnd, code, &nm.hdr);
}

// One state change with its notification pair; false when vetoed.
bool ChangeState(State& s, int item, UINT new_state) {
  if (!ValidItem(s, item)) return false;
  const UINT old_state = s.items[item].state;
  // No change counts as success and sends nothing, so callers may ask for a state the item already
  // has.
  if (old_state == new_state) return true;
  NMLISTVIEW nm;
  nm.iItem = item;
  nm.uNewState = new_state;
  nm.uOldState = old_state;
  nm.uChanged = LVIF_STATE;
  nm.lParam = s.items[item].lParam;
  // A nonzero answer vetoes the change before anything is stored.
  if (NotifyParent(s.hwnd, LVN_ITEMCHANGING, &nm.hdr)) return false;
  // The handler may have deleted items.
  if (!ValidItem(s, item)) return false;
  s.items[item].state = new_state;
  InvalidateItem(s, item);
  NMLISTVIEW changed = nm;
  NotifyParent(s.hwnd, LVN_ITEMCHANGED, &changed.hdr);
  return true;
}

// Sets `state` under `mask` on one item (or every item for -1), first
// taking selection (single-selection lists) and focus from the others.
bool SetItemState(State& s, int item, UINT state, UINT mask) {
  // Index -1 addresses every item. Focus is dropped from the mask because only one item may hold
  // it, and selecting everything is refused in a single-selection list.
  if (item == -1) {
    mask &= ~LVIS_FOCUSED;
    if ((s.Style() & LVS_SINGLESEL) && (state & mask & LVIS_SELECTED)) return false;
    for (int i = 0; i < int(s.items.size()); ++i) {
      ChangeState(s, i, (s.items[i].state & ~mask) | (state & mask));
    }
    return true;
  }
  if (!ValidItem(s, item)) return false;
  UINT take = 0;
  if ((mask & state & LVIS_SELECTED) && (s.Style() & LVS_SINGLESEL)) take |= LVIS_SELECTED;
  if (mask & state & LVIS_FOCUSED) take |= LVIS_FOCUSED;
  if (take) {
    for (int i = 0; i < int(s.items.size()); ++i) {
      if (i != item && (s.items[i].state & take)) ChangeState(s, i, s.items[i].state & ~take);
    }
  }
  // Bits outside the mask keep their value: state 3 with mask 2 and new state 0 gives 1.
  const bool done = ChangeState(s, item, (s.items[item].state & ~mask) | (state & mask));
  // The mark moves only when an item gains selection and the parent didn't veto it; deselecting or
  // focusing alone leaves it in place.
  if (done && (mask & state & LVIS_SELECTED)) s.selection_mark = item;
  return done;
}

// Selects and focuses `item` alone (or clears the selection for -1).
void SelectOnly(State& s, int item) {
  for (int i = 0; i < int(s.items.size()); ++i) {
    if (i == item) continue;
    // With no valid target only the selection is taken away, so the focused item stays where the
    // keyboard left it.
    UINT lose = LVIS_SELECTED | (ValidItem(s, item) ? LVIS_FOCUSED : 0);
    if (s.items[i].state & lose) ChangeState(s, i, s.items[i].state & ~lose);
  }
  if (ValidItem(s, item)) {
    ChangeState(s, item, s.items[item].state | LVIS_SELECTED | LVIS_FOCUSED);
    s.selection_mark = item;
  }
}

// Selects everything between the selection mark and the item and deselects the rest. The mark
// itself stays put, so later ranges pivot on it: with the mark at 2, item 5 selects 2 to 5, and
// item 0 then selects 0 to 2. Without a valid mark only the item is selected.
void SelectRange(State& s, int item) {
  const int anchor = ValidItem(s, s.selection_mark) ? s.selection_mark : item;
  const int lo = std::min(anchor, item), hi = std::max(anchor, item);
  for (int i = 0; i < int(s.items.size()); ++i) {
    const bool in = i >= lo && i <= hi;
    UINT next = in ? (s.items[i].state | LVIS_SELECTED) : (s.items[i].state & ~LVIS_SELECTED);
    if (i != item) next &= ~LVIS_FOCUSED;
    if (i != item) ChangeState(s, i, next);
  }
  // The target is changed last, after the other items have given up the focus.
  ChangeState(s, item, s.items[item].state | LVIS_SELECTED | LVIS_FOCUSED);
}

// The header is a child window that scrolls by being moved left, so it has to be wide enough to
// still reach the right edge. With a client width of 300, columns of 320 and an offset of 20, it
// sits at -20 with width 320 and ends exactly at 300.
void PlaceHeader(State& s) {
  const RECT c = s.Client();
  const int width = std::max(int(c.right) + s.scroll_x, s.TotalWidth());
  SetWindowPos(s.header, nullptr, -s.scroll_x, 0, width, s.header_height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Limits both positions and repaints only if one of them moved; returns whether it did. With 50
// items and 10 per page the highest top row is 40. Callers also pass the current position to bring
// it back into range after the content or window shrank.
bool ScrollTo(State& s, int top, int x) {
  const RECT c = s.Client();
  top = std::clamp(top, 0, std::max(0, int(s.items.size()) - s.CountPerPage()));
  x = std::clamp(x, 0, std::max(0, s.TotalWidth() - int(c.right)));
  if (top == s.top && x == s.scroll_x) return false;
  const bool moved_x = x != s.scroll_x;
  s.top = top;
  s.scroll_x = x;
  if (moved_x) PlaceHeader(s);
  InvalidateAll(s);
  return true;
}

// Recomputes everything that depends on font, images, style and size. The row height comes first
// because ScrollTo divides by it when counting rows per page, and the header height must be known
// before the header is placed.
void Relayout(State& s) {
  int cx = 0, cy = 0;
  if (!(s.images[LVSIL_SMALL] && ImageList_GetIconSize(s.images[LVSIL_SMALL], &cx, &cy))) cy = 0;
  // The taller of text and icon decides: a font height of 13 gives 17, which a 16-pixel icon fits,
  // while a 32-pixel icon raises the row to 32.
  s.row_height = std::max(FontHeight(s.font) + 4, cy);
  const bool show = !(s.Style() & LVS_NOCOLUMNHEADER);
  s.header_height = 0;
  if (show) {
    RECT rc = s.Client();
    WINDOWPOS pos;
    HDLAYOUT layout{&rc, &pos};
    // The header proposes its own position for the client area; only the height is taken, as
    // PlaceHeader works out the rest.
    SendMessage(s.header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    s.header_height = pos.cy;
  }
  PlaceHeader(s);
  // SW_SHOWNA shows the header without activating it.
  ShowWindow(s.header, show ? SW_SHOWNA : SW_HIDE);
  ScrollTo(s, s.top, s.scroll_x);
}

// Scrolls by the least amount that shows the row. With 10 rows per page and top at 0, item 12
// moves top to 3, so it becomes the last whole row. An item above the view becomes the top row
// instead.
bool EnsureVisible(State& s, int item, bool partial_ok) {
  if (!ValidItem(s, item)) return false;
  const int page = std::max(1, s.CountPerPage());
  int top = s.top;
  if (item < top) {
    top = item;
  } else if (item >= top + page) {
    const bool partly_shown =
        item == top + page && s.header_height + (page + 1) * s.row_height > s.Client().bottom;
    if (!(partial_ok && partly_shown)) top = item - page + 1;
  }
  ScrollTo(s, top, s.scroll_x);
  return true;
}

// ---- Columns ----

void SyncWidthsFromHeader(State& s) {
  for (int i = 0; i < int(s.columns.size()); ++i) {
    HDITEM hd;
    hd.mask = HDI_WIDTH;
    if (SendMessage(s.header, HDM_GETITEM, i, reinterpret_cast<LPARAM>(&hd))) {
      s.columns[i].width = hd.cxy;
    }
  }
}

int HeaderFormat(const Column& c) {
  return HDF_STRING | (c.fmt & LVCFMT_JUSTIFYMASK);
}

// Returns the position used, with an out-of-range index moved to the nearest end, or -1 for null
// input.
LRESULT InsertColumn(State& s, int index, const LVCOLUMN* in) {
  if (!in) return -1;
  index = std::clamp(index, 0, int(s.columns.size()));
  Column c;
  if (in->mask & LVCF_FMT) c.fmt = in->fmt;
  if (in->mask & LVCF_WIDTH) c.width = std::max(0, in->cx);
  if (in->mask & LVCF_TEXT) c.text = TextIn(in->pszText);
  // Without an explicit sub-item the column shows the texts stored under its insertion index. That
  // link stays fixed when other columns are inserted or deleted later.
  c.sub_item = (in->mask & LVCF_SUBITEM) ? in->iSubItem : index;
  if (in->mask & LVCF_IMAGE) c.image = in->iImage;
  // The leftmost column is always left-aligned, as on Win32.
  if (index == 0) c.fmt &= ~LVCFMT_JUSTIFYMASK;
  s.columns.insert(s.columns.begin() + index, c);
  HDITEM hd;
  hd.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
  // The header item points into the local column's text, which stays alive until the synchronous
  // SendMessage returns.
  hd.pszText = const_cast<char*>(c.text.c_str());
  hd.cxy = c.width;
  hd.fmt = HeaderFormat(c);
  SendMessage(s.header, HDM_INSERTITEM, index, reinterpret_cast<LPARAM>(&hd));
  InvalidateAll(s);
  return index;
}

// Removes the column only; the items keep the texts stored under its sub-item number.
BOOL DeleteColumn(State& s, int index) {
  if (index < 0 || index >= int(s.columns.size())) return FALSE;
  s.columns.erase(s.columns.begin() + index);
  SendMessage(s.header, HDM_DELETEITEM, index, 0);
  // The columns are narrower in total now, so the horizontal offset may lie past the new limit.
  ScrollTo(s, s.top, s.scroll_x);
  InvalidateAll(s);
  return TRUE;
}

BOOL GetColumn(State& s, int index, LVCOLUMN* out) {
  if (!out || index < 0 || index >= int(s.columns.size())) return FALSE;
  const Column& c = s.columns[index];
  if (out->mask & LVCF_FMT) out->fmt = c.fmt;
  if (out->mask & LVCF_WIDTH) out->cx = c.width;
  if (out->mask & LVCF_TEXT) CopyText(c.text, out->pszText, out->cchTextMax);
  if (out->mask & LVCF_SUBITEM) out->iSubItem = c.sub_item;
  if (out->mask & LVCF_IMAGE) out->iImage = c.image;
  if (out->mask & LVCF_ORDER) out->iOrder = index;
  return TRUE;
}

// Sends the width to the header and reads it back, so the column list holds what the header
// accepted. Negative widths become 0, so the LVSCW_ values must be resolved before this call.
BOOL SetHeaderWidth(State& s, int index, int width) {
  HDITEM hd;
  hd.mask = HDI_WIDTH;
  hd.cxy = std::max(0, width);
  SendMessage(s.header, HDM_SETITEM, index, reinterpret_cast<LPARAM>(&hd));
  SyncWidthsFromHeader(s);
  PlaceHeader(s);
  InvalidateAll(s);
  return TRUE;
}

// Changes only the parts named in the mask. Format and text go to the header in one message, while
// the width takes the separate path that reads the result back.
BOOL SetColumn(State& s, int index, const LVCOLUMN* in) {
  if (!in || index < 0 || index >= int(s.columns.size())) return FALSE;
  Column& c = s.columns[index];
  HDITEM hd;
  if (in->mask & LVCF_FMT) {
    c.fmt = index == 0 ? (in->fmt & ~LVCFMT_JUSTIFYMASK) : in->fmt;
    hd.mask |= HDI_FORMAT;
    hd.fmt = HeaderFormat(c);
  }
  if (in->mask & LVCF_TEXT) {
    c.text = TextIn(in->pszText);
    hd.mask |= HDI_TEXT;
    hd.pszText = const_cast<char*>(c.text.c_str());
  }
  if (in->mask & LVCF_SUBITEM) c.sub_item = in->iSubItem;
  if (in->mask & LVCF_IMAGE) c.image = in->iImage;
  if (hd.mask) SendMessage(s.header, HDM_SETITEM, index, reinterpret_cast<LPARAM>(&hd));
  if (in->mask & LVCF_WIDTH) SetHeaderWidth(s, index, in->cx);
  InvalidateAll(s);
  return TRUE;
}

// Measures the text of every item in the column, so the cost grows with the list. If the widest
// text is 80 the result is 92; with use_header and a 100-pixel title it becomes 112. The first
// column also gets room for the icon.
int AutoWidth(State& s, int index, bool use_header) {
  const Column& c = s.columns[index];
  int width = 0;
  for (const Item& item : s.items) {
    width = std::max(width, TextWidth(s.font, item.Text(c.sub_item).c_str()));
  }
  width += kAutosizeMargin;
  if (index == 0) width += s.SmallIconWidth();
  if (use_header) {
    width = std::max(width, TextWidth(s.font, c.text.c_str()) + kAutosizeMargin);
    // The last column fills what is left of the client area.
    if (index == int(s.columns.size()) - 1) {
      const RECT span = s.ColumnSpan(index);
      width = std::max(width, int(s.Client().right) - int(span.left));
    }
  }
  return width;
}

// Resolves the two automatic widths before the value reaches SetHeaderWidth, which would turn
// those negative numbers into 0.
BOOL SetColumnWidth(State& s, int index, int width) {
  if (index < 0 || index >= int(s.columns.size())) return FALSE;
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
    width = AutoWidth(s, index, width == LVSCW_AUTOSIZE_USEHEADER);
  }
  return SetHeaderWidth(s, index, width);
}

// ---- Items ----

// After the last item that sorts with or before `text` (binary search: the
// items of a sorted list are kept in order).
int SortedPosition(const State& s, const std::string& text) {
  // With both sort styles set, ascending wins.
  const bool ascending = s.Style() & LVS_SORTASCENDING;
  const std::string key = Fold(text);
  int lo = 0, hi = int(s.items.size());
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const std::string other = Fold(s.items[mid].Text(0));
    // Equal keys move the search to the right, so a new item goes after its equals. Inserting b
    // into a, b, b, d checks index 2, then 3, and returns 3.
    if (ascending ? key < other : key > other) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Keeps the selection mark and hot item on the same items after an insertion or deletion. The
// value -1 is below every index passed in, so it stays unset.
void ShiftIndexes(State& s, int from, int delta) {
  auto shift = [&](int& index) {
    if (index >= from) index += delta;
  };
  shift(s.selection_mark);
  shift(s.hot);
}

// Adds a whole item and returns where it went, or -1. Only sub-item 0 can create one; the other
// columns are filled in afterwards. A position past the end appends.
LRESULT InsertItem(State& s, const LVITEM* in) {
  if (!in || in->iSubItem != 0 || in->iItem < 0) return -1;
  Item item;
  if (in->mask & LVIF_TEXT) item.texts[0] = TextIn(in->pszText);
  if (in->mask & LVIF_IMAGE) item.image = in->iImage;
  if (in->mask & LVIF_PARAM) item.lParam = in->lParam;
  if (in->mask & LVIF_INDENT) item.indent = in->iIndent;
  if (in->mask & LVIF_STATE) item.state = in->state & in->stateMask;
  int index = std::min(in->iItem, int(s.items.size()));
  // In a sorted list the text decides the place and the requested index is ignored.
  if (s.Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) index = SortedPosition(s, item.Text(0));
  // Only one item holds the focus, and one the selection in a single-selection list.
  UINT exclusive = item.state & LVIS_FOCUSED;
  if (s.Style() & LVS_SINGLESEL) exclusive |= item.state & LVIS_SELECTED;
  // The new item's exclusive bits are taken from the others before it is inserted; afterwards the
  // loop would clear them from the new item as well. The bits are changed directly, so no
  // item-changed notifications go out.
  for (Item& other : s.items)
    other.state &= ~exclusive;
  s.items.insert(s.items.begin() + index, item);
  ShiftIndexes(s, index, 1);
  InvalidateAll(s);
  // Sent after the insertion, so the parent can already use the index it receives.
  NotifyListView(s, LVN_INSERTITEM, index);
  return index;
}

// Tells the parent first, while the item and its data can still be read, and then erases it.
BOOL DeleteItem(State& s, int index) {
  if (!ValidItem(s, index)) return FALSE;
  NotifyListView(s, LVN_DELETEITEM, index);
  // The parent's handler may itself have removed items, so the index is checked again.
  if (!ValidItem(s, index)) return FALSE;
  s.items.erase(s.items.begin() + index);
  // References to the deleted item are cleared before the shift, which only touches later indexes.
  // Deleting item 2 unsets a mark of 2 and moves a mark of 5 to 4.
  if (s.selection_mark == index) s.selection_mark = -1;
  if (s.hot == index) s.hot = -1;
  ShiftIndexes(s, index + 1, -1);
  ScrollTo(s, s.top, s.scroll_x);
  InvalidateAll(s);
  return TRUE;
}

BOOL DeleteAllItems(State& s) {
  if (s.items.empty()) return TRUE;
  // A nonzero answer means the parent doesn't want a message per item, so those are skipped. The
  // items are removed either way.
  if (!NotifyListView(s, LVN_DELETEALLITEMS, -1)) {
    for (int i = 0; i < int(s.items.size()); ++i)
      NotifyListView(s, LVN_DELETEITEM, i);
  }
  s.items.clear();
  s.selection_mark = -1;
  s.hot = -1;
  s.top = 0;
  InvalidateAll(s);
  return TRUE;
}

// Image, data, indent and state belong to the item as a whole and are taken only with sub-item 0;
// other sub-items accept text alone. The result is TRUE even if the parent vetoes the state
// change.
BOOL SetItem(State& s, const LVITEM* in) {
  if (!in || !ValidItem(s, in->iItem) || in->iSubItem < 0) return FALSE;
  Item& item = s.items[in->iItem];
  if (in->mask & LVIF_TEXT) item.texts[in->iSubItem] = TextIn(in->pszText);
  if (in->iSubItem == 0) {
    if (in->mask & LVIF_IMAGE) item.image = in->iImage;
    if (in->mask & LVIF_PARAM) item.lParam = in->lParam;
    if (in->mask & LVIF_INDENT) item.indent = in->iIndent;
  }
  InvalidateItem(s, in->iItem);
  // State comes last because it notifies the parent, whose handler may alter the list and leave
  // the item reference above dangling.
  if ((in->mask & LVIF_STATE) && in->iSubItem == 0) {
    SetItemState(s, in->iItem, in->state, in->stateMask);
  }
  return TRUE;
}

// Fills only the fields named in the mask. Text is copied into the caller's buffer, and state is
// limited to the bits in stateMask.
BOOL GetItem(State& s, LVITEM* out) {
  if (!out || !ValidItem(s, out->iItem)) return FALSE;
  const Item& item = s.items[out->iItem];
  if (out->mask & LVIF_TEXT) CopyText(item.Text(out->iSubItem), out->pszText, out->cchTextMax);
  if (out->mask & LVIF_IMAGE) out->iImage = item.image;
  if (out->mask & LVIF_PARAM) out->lParam = item.lParam;
  if (out->mask & LVIF_INDENT) out->iIndent = item.indent;
  if (out->mask & LVIF_STATE) out->state = item.state & out->stateMask;
  return TRUE;
}

// The length is measured in the caller's buffer after copying, so it describes the text delivered
// there and not the stored one.
LRESULT GetItemText(State& s, int index, LVITEM* out) {
  if (!out || !ValidItem(s, index) || !out->pszText || out->cchTextMax <= 0) return 0;
  CopyText(s.items[index].Text(out->iSubItem), out->pszText, out->cchTextMax);
  return LRESULT(std::strlen(out->pszText));
}

BOOL SetItemText(State& s, int index, const LVITEM* in) {
  if (!in || !ValidItem(s, index) || in->iSubItem < 0) return FALSE;
  s.items[index].texts[in->iSubItem] = TextIn(in->pszText);
  InvalidateItem(s, index);
  return TRUE;
}

// Searches strictly after start, or before it with LVNI_ABOVE, so -1 begins at the first item. All
// requested bits must be set on the same item; with none requested the neighbouring item matches.
LRESULT GetNextItem(const State& s, int start, UINT flags) {
  const UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED);
  const int step = (flags & LVNI_ABOVE) ? -1 : 1;
  for (int i = start + step; i >= 0 && i < int(s.items.size()); i += step) {
    if ((s.items[i].state & want) == want) return i;
  }
  return -1;
}

LRESULT FindItem(const State& s, int start, const LVFINDINFO* info) {
  if (!info) return -1;
  const int count = int(s.items.size());
  const bool by_text = info->flags & (LVFI_STRING | LVFI_PARTIAL | LVFI_SUBSTRING);
  // There must be something to compare: either the item data or a text.
  if (!(info->flags & LVFI_PARAM) && (!by_text || !info->psz)) return -1;
  const std::string key = by_text && info->psz ? Fold(info->psz) : std::string();
  const bool prefix = info->flags & (LVFI_PARTIAL | LVFI_SUBSTRING);
  auto matches = [&](const Item& item) {
    // Item data takes precedence, so the text is ignored when both are asked for.
    if (info->flags & LVFI_PARAM) return item.lParam == info->lParam;
    const std::string text = Fold(item.Text(0));
    // Both partial flags match at the start of the text only, ignoring case.
    return prefix ? text.compare(0, key.size(), key) == 0 : text == key;
  };
  const int first = std::max(0, start + 1);
  for (int i = first; i < count; ++i) {
    if (matches(s.items[i])) return i;
  }
  // Wrapping ends with the start item itself. With 5 items and start 2 the order is 3, 4, 0, 1, 2.
  if (info->flags & LVFI_WRAP) {
    for (int i = 0; i < std::min(first, count); ++i) {
      if (matches(s.items[i])) return i;
    }
  }
  return -1;
}

// Reorders items by `less` on their positions, keeping each item's state.
template <typename Less>
BOOL Reorder(State& s, Less less) {
  std::vector<int> order(s.items.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), less);
  std::vector<Item> sorted;
  sorted.reserve(order.size());
  for (int i : order)
    sorted.push_back(std::move(s.items[i]));
  s.items = std::move(sorted);
  // The old positions mean nothing after a sort, so the mark moves to wherever the focused item
  // ended up, or to -1 without one.
  s.selection_mark = s.FocusedItem();
  s.hot = -1;
  InvalidateAll(s);
  return TRUE;
}

// The item data is copied out before sorting, so the comparison works on fixed values. When
// comparing by index, the callback receives positions from before the sort, which stay valid
// because the items are moved only after the order is known.
BOOL SortItems(State& s, LPARAM sort_param, PFNLVCOMPARE compare, bool by_index) {
  if (!compare) return FALSE;
  std::vector<LPARAM> params;
  for (const Item& item : s.items)
    params.push_back(item.lParam);
  return Reorder(s, [&](int a, int b) {
    return by_index ? compare(a, b, sort_param) < 0 : compare(params[a], params[b], sort_param) < 0;
  });
}

// ---- Mouse and keys ----

void SelectForClick(State& s, int item, bool right) {
  const bool multi = !(s.Style() & LVS_SINGLESEL);
  if (!ValidItem(s, item)) {
    // A click on empty space clears the selection, except while Ctrl is building one up.
    if (!(multi && KeyDown(VK_CONTROL))) SelectOnly(s, -1);
    return;
  }
  if (right) {
    // A right click inside the selection moves only the focus, so a selected group stays together.
    if (s.items[item].state & LVIS_SELECTED) {
      SetItemState(s, item, LVIS_FOCUSED, LVIS_FOCUSED);
    } else {
      SelectOnly(s, item);
    }
  } else if (multi && KeyDown(VK_SHIFT)) {
    SelectRange(s, item);
  } else if (multi && KeyDown(VK_CONTROL)) {
    const UINT selected = s.items[item].state & LVIS_SELECTED;
    // Toggles this item and leaves the other selections alone. The mark is set separately below,
    // because SetItemState doesn't move it when an item is deselected.
    SetItemState(s, item, (selected ^ LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    s.selection_mark = item;
  } else {
    SelectOnly(s, item);
  }
}

// Tests twice: the record gets the real column, while the returned item follows the full-row rule.
// Without LVS_EX_FULLROWSELECT, a click on column 2 of item 5 fills in 5 and 2 but returns -1.
int ItemForClick(const State& s, POINT pt, LVHITTESTINFO* hit) {
  hit->pt = pt;
  s.HitTest(hit, true);
  LVHITTESTINFO plain;
  plain.pt = pt;
  return s.HitTest(&plain, false);
}

// Selects on the press and remembers it; the click is reported when the button is released.
void OnButtonDown(State& s, POINT pt, UINT button) {
  if (GetFocus() != s.hwnd) SetFocus(s.hwnd);
  LVHITTESTINFO hit;
  const int item = ItemForClick(s, pt, &hit);
  SelectForClick(s, item, button == WM_RBUTTONDOWN);
  s.pressed = button;
  s.press_point = pt;
  s.press_hit = hit;
  // The remembered item follows the selection rule, while the sub-item keeps the column that was
  // really hit.
  s.press_hit.iItem = item;
  // Capture makes the release arrive here even if the mouse has left the window.
  SetCapture(s.hwnd);
}

// Reports the click at the place of the press. A release without a matching press is ignored,
// which covers the one that follows a drag or a lost capture.
void OnButtonUp(State& s, UINT down) {
  if (s.pressed != down) return;
  // Copied first, because the activation below still needs these values after the click handler
  // has run, and that handler may let another press begin.
  const LVHITTESTINFO hit = s.press_hit;
  const POINT pt = s.press_point;
  s.pressed = 0;
  ReleaseCapture();
  NotifyActivate(s, down == WM_LBUTTONDOWN ? NM_CLICK : NM_RCLICK, hit.iItem, hit.iSubItem, pt);
  if (down == WM_LBUTTONDOWN && (s.ex_style & LVS_EX_ONECLICKACTIVATE) && hit.iItem >= 0) {
    NotifyActivate(s, LVN_ITEMACTIVATE, hit.iItem, hit.iSubItem, pt);
  }
}

// Does not record a press, so the release that ends a double click sends no further click
// notification.
void OnDoubleClick(State& s, POINT pt, bool right) {
  if (GetFocus() != s.hwnd) SetFocus(s.hwnd);
  LVHITTESTINFO hit;
  const int item = ItemForClick(s, pt, &hit);
  SelectForClick(s, item, right);
  NotifyActivate(s, right ? NM_RDBLCLK : NM_DBLCLK, item, hit.iSubItem, pt);
  if (!right && item >= 0) NotifyActivate(s, LVN_ITEMACTIVATE, item, hit.iSubItem, pt);
}

void SetHot(State& s, int item) {
  if (item == s.hot) return;
  InvalidateItem(s, s.hot);
  s.hot = item;
  InvalidateItem(s, s.hot);
}

void OnMouseMove(State& s, POINT pt) {
  // Only the left button on an item can start a drag. A move of 4 pixels is still a click; 5
  // pixels begins the drag.
  if (s.pressed == WM_LBUTTONDOWN && s.press_hit.iItem >= 0 &&
      (std::abs(pt.x - s.press_point.x) > kDragDistance ||
       std::abs(pt.y - s.press_point.y) > kDragDistance)) {
    const int item = s.press_hit.iItem;
    // The press ends before the parent is told, so the rest of the movement can't report a second
    // drag and the release is not taken for a click.
    s.pressed = 0;
    ReleaseCapture();
    NotifyListView(s, LVN_BEGINDRAG, item, 0, s.press_point);
    return;
  }
  if (!(s.ex_style & LVS_EX_TRACKSELECT) || s.pressed) return;
  // Windows ends a hover request once it has fired, so tracking is requested again on every move.
  TRACKMOUSEEVENT track;
  track.dwFlags = TME_HOVER | TME_LEAVE;
  track.hwndTrack = s.hwnd;
  track.dwHoverTime = s.hover_time;
  TrackMouseEvent(&track);
  LVHITTESTINFO hit;
  const int item = ItemForClick(s, pt, &hit);
  NMLISTVIEW nm;
  nm.iItem = item;
  nm.iSubItem = hit.iSubItem;
  nm.ptAction = pt;
  if (ValidItem(s, item)) nm.lParam = s.items[item].lParam;
  // A nonzero answer from the parent leaves the hot item as it was.
  if (!NotifyParent(s.hwnd, LVN_HOTTRACK, &nm.hdr)) SetHot(s, item);
}

void OnMouseHover(State& s, POINT pt) {
  LVHITTESTINFO hit;
  const int item = ItemForClick(s, pt, &hit);
  NMHDR nm;
  if (NotifyParent(s.hwnd, NM_HOVER, &nm) || !ValidItem(s, item)) return;
  // An item that is already selected and focused is left alone, so resting the mouse on it doesn't
  // collapse a larger selection.
  if (!(s.items[item].state & LVIS_SELECTED) || s.FocusedItem() != item) SelectOnly(s, item);
}

// Maps a navigation key to an item index, or -1 for other keys. The list must not be empty.
// Without a focused item most keys start at the first one.
int KeyTarget(const State& s, UINT vk, int focus) {
  const int count = int(s.items.size());
  const int page = std::max(1, s.CountPerPage());
  switch (vk) {
    case VK_UP:
      return focus < 0 ? 0 : std::max(0, focus - 1);
    case VK_DOWN:
      return focus < 0 ? 0 : std::min(count - 1, focus + 1);
    case VK_HOME:
      return 0;
    case VK_END:
      return count - 1;
    case VK_PRIOR:
      if (focus < 0) return 0;
      // Paging goes to the edge of the view first and beyond it on the next press. With top at 20
      // and 10 rows per page, focus 25 goes to 20 and then to 11.
      return focus > s.top ? s.top : std::max(0, focus - (page - 1));
    case VK_NEXT: {
      // The same in the other direction: focus 25 goes to 29 and then to 38, stopping at the last
      // item.
      const int bottom = std::min(count - 1, s.top + page - 1);
      if (focus < 0) return bottom;
      return focus < bottom ? bottom : std::min(count - 1, focus + page - 1);
    }
    default:
      return -1;
  }
}

void OnKeyDown(State& s, UINT vk) {
  NMLVKEYDOWN nm;
  nm.wVKey = WORD(vk);
  // The parent hears of each key first and may change the list, so emptiness and focus are read
  // only afterwards.
  NotifyParent(s.hwnd, LVN_KEYDOWN, &nm.hdr);
  if (s.items.empty()) return;
  const int focus = s.FocusedItem();
  const bool multi = !(s.Style() & LVS_SINGLESEL);
  if (vk == VK_SPACE) {
    if (focus < 0) return;
    if (multi && KeyDown(VK_CONTROL)) {
      SetItemState(s, focus, (s.items[focus].state & LVIS_SELECTED) ^ LVIS_SELECTED, LVIS_SELECTED);
    } else {
      SetItemState(s, focus, LVIS_SELECTED, LVIS_SELECTED);
    }
    return;
  }
  if (vk == VK_RETURN) {
    NMHDR ret;
    NotifyParent(s.hwnd, NM_RETURN, &ret);
    if (focus >= 0) NotifyActivate(s, LVN_ITEMACTIVATE, focus, 0, POINT{});
    return;
  }
  if (vk == VK_LEFT || vk == VK_RIGHT) {
    ScrollTo(s, s.top, s.scroll_x + (vk == VK_LEFT ? -kHorizontalLine : kHorizontalLine));
    return;
  }
  const int target = KeyTarget(s, vk, focus);
  if (target < 0) return;
  if (multi && KeyDown(VK_CONTROL)) {
    // Ctrl moves the focus without touching the selection; Ctrl with the space bar then toggles
    // the item reached.
    SetItemState(s, target, LVIS_FOCUSED, LVIS_FOCUSED);
  } else if (multi && KeyDown(VK_SHIFT)) {
    SelectRange(s, target);
  } else {
    SelectOnly(s, target);
  }
  EnsureVisible(s, target, false);
}

// Type-ahead: the typed text selects the next item starting with it; a
// pause starts a new text. Repeating one letter steps through its items.
void OnChar(State& s, UINT code) {
  // Control characters such as Enter, Tab and Backspace are not search text.
  if (code < 0x20 || s.items.empty()) return;
  const DWORD now = GetMessageTime();
  if (now - s.typed_at > kTypeAheadMs) s.typed.clear();
  s.typed_at = now;
  // GLib writes the bytes without a terminator, so the zeroed buffer supplies it.
  gchar utf8[8] = {};
  g_unichar_to_utf8(gunichar(code), utf8);
  s.typed += utf8;
  const int focus = s.FocusedItem();
  LVFINDINFO find;
  find.flags = LVFI_STRING | LVFI_PARTIAL | LVFI_WRAP;
  find.psz = s.typed.c_str();
  // A longer text may still match the focused item; a first letter moves on.
  const bool first = g_utf8_strlen(s.typed.c_str(), -1) == 1;
  // The search begins after the given index. Passing focus - 1 tests the focused item first, so
  // typing b after a keeps an item that starts with ab.
  int found = FindItem(s, first ? focus : focus - 1, &find);
  if (found < 0 && !first) {
    // If the longer text matches nothing, the last character starts a new search. Typing a twice
    // with no item starting with aa therefore moves on to the next a.
    s.typed = utf8;
    find.psz = s.typed.c_str();
    found = FindItem(s, focus, &find);
  }
  if (found < 0) return;
  SelectOnly(s, found);
  EnsureVisible(s, found, false);
}

// Turns a scroll code into a new position; ScrollTo limits it, so the steps here may overshoot.
// Vertical positions count rows and horizontal ones count pixels.
void OnScroll(State& s, UINT code, int position, bool vertical) {
  const int page = std::max(1, vertical ? s.CountPerPage() : int(s.Client().right));
  const int line = vertical ? 1 : kHorizontalLine;
  const int now = vertical ? s.top : s.scroll_x;
  int next = now;
  switch (code) {
    case kSbLineUp:
      next = now - line;
      break;
    case kSbLineDown:
      next = now + line;
      break;
    case kSbPageUp:
      next = now - page;
      break;
    case kSbPageDown:
      next = now + page;
      break;
    case kSbThumbPosition:
    case kSbThumbTrack:
      next = position;
      break;
    case kSbTop:
      next = 0;
      break;
    case kSbBottom:
      // Any value past the end will do, as ScrollTo brings it back to the last position.
      next = 1 << 30;
      break;
    default:
      return;
  }
  if (vertical) {
    ScrollTo(s, next, s.scroll_x);
  } else {
    ScrollTo(s, s.top, next);
  }
}

// ---- Header notifications ----

LRESULT OnHeaderNotify(State& s, WPARAM wParam, NMHDR* hdr) {
  HWND parent = GetParent(s.hwnd);
  auto forward = [&] {
    return parent ? SendMessage(parent, WM_NOTIFY, wParam, reinterpret_cast<LPARAM>(hdr)) : 0;
  };
  auto* nm = reinterpret_cast<NMHEADER*>(hdr);
  switch (hdr->code) {
    case HDN_ITEMCHANGEDA:
    case HDN_ITEMCHANGEDW:
      // Widths are updated before forwarding, so a parent that asks for them in its handler gets
      // the new ones.
      SyncWidthsFromHeader(s);
      PlaceHeader(s);
      InvalidateAll(s);
      return forward();
    case HDN_ITEMCLICKA:
    case HDN_ITEMCLICKW:
      NotifyListView(s, LVN_COLUMNCLICK, -1, nm->iItem);
      return 0;
    case HDN_DIVIDERDBLCLICKA:
    case HDN_DIVIDERDBLCLICKW: {
      // The parent sees the double click while the column still has its old width, and its answer
      // is returned after the resize.
      const LRESULT result = forward();
      SetColumnWidth(s, nm->iItem, LVSCW_AUTOSIZE);
      return result;
    }
    default:
      return forward();
  }
}

// ---- The window procedure ----

void PaintWindow(State& s, HDC given) {
  if (given) {
    listview::Paint(s, given);
    return;
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(s.hwnd, &ps);
  listview::Paint(s, dc);
  EndPaint(s.hwnd, &ps);
}

void EraseBackground(State& s, HDC dc) {
  // Without a background colour the pixels already there are left to show through.
  if (s.bk == CLR_NONE) return;
  const RECT c = s.Client();
  HBRUSH brush = CreateSolidBrush(s.BkColor());
  FillRect(dc, &c, brush);
  DeleteObject(brush);
}

// Creates the header hidden and with no size; Relayout then places it and shows it if the style
// allows. The button style is chosen only here, while LVS_NOCOLUMNHEADER is read again at each
// layout.
void OnCreate(State& s) {
  const DWORD style = s.Style();
  const DWORD header_style =
      WS_CHILD | HDS_HORZ | HDS_FULLDRAG | ((style & LVS_NOSORTHEADER) ? 0 : HDS_BUTTONS);
  s.header = CreateWindowEx(0, WC_HEADER, nullptr, header_style, 0, 0, 0, 0, s.hwnd, nullptr,
                            nullptr, nullptr);
  Relayout(s);
}

// Runs while the window and its state still exist, so the parent gets its item deletion messages.
// The list destroys its image lists unless LVS_SHAREIMAGELISTS leaves them to the caller.
void OnDestroy(State& s) {
  DeleteAllItems(s);
  if (!(s.Style() & LVS_SHAREIMAGELISTS)) {
    for (HIMAGELIST& list : s.images) {
      if (list) ImageList_Destroy(list);
      list = nullptr;
    }
  }
}

// Hands the previous list back without destroying it, so it is the caller's from then on. A new
// icon height can change the row height, hence the layout.
LRESULT SetImageList(State& s, int which, HIMAGELIST list) {
  if (which < 0 || which > LVSIL_STATE) return 0;
  HIMAGELIST old = std::exchange(s.images[which], list);
  Relayout(s);
  InvalidateAll(s);
  return reinterpret_cast<LRESULT>(old);
}

LRESULT SetColour(State& s, COLORREF* slot, COLORREF colour) {
  *slot = colour;
  InvalidateAll(s);
  return TRUE;
}

LRESULT ListMessage(State& s, UINT message, WPARAM wParam, LPARAM lParam) {
  // Narrowing to int turns a wParam of -1 back into -1, which several messages use for every item
  // or for searching from the start.
  const int index = int(wParam);
  switch (message) {
    case LVM_GETITEMCOUNT:
      return LRESULT(s.items.size());
    case LVM_SETITEMCOUNT:
      // Only a hint without owner data; an absurd count reserves nothing.
      if (wParam <= kMaxReserve) s.items.reserve(wParam);
      return TRUE;
    case LVM_INSERTITEM:
      return InsertItem(s, reinterpret_cast<const LVITEM*>(lParam));
    case LVM_DELETEITEM:
      return DeleteItem(s, index);
    case LVM_DELETEALLITEMS:
      return DeleteAllItems(s);
    case LVM_GETITEM:
      return GetItem(s, reinterpret_cast<LVITEM*>(lParam));
    case LVM_SETITEM:
      return SetItem(s, reinterpret_cast<const LVITEM*>(lParam));
    case LVM_GETITEMTEXT:
      return GetItemText(s, index, reinterpret_cast<LVITEM*>(lParam));
    case LVM_SETITEMTEXT:
      return SetItemText(s, index, reinterpret_cast<const LVITEM*>(lParam));
    case LVM_SETITEMSTATE: {
      auto* item = reinterpret_cast<const LVITEM*>(lParam);
      return item ? SetItemState(s, index, item->state, item->stateMask) : FALSE;
    }
    case LVM_GETITEMSTATE:
      return ValidItem(s, index) ? s.items[index].state & UINT(lParam) : 0;
    case LVM_GETNEXTITEM:
      return GetNextItem(s, index, UINT(lParam));
    case LVM_FINDITEM:
      return FindItem(s, index, reinterpret_cast<const LVFINDINFO*>(lParam));
    case LVM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      // The caller puts the wanted part in left. It is passed by value, so writing the result over
      // it does no harm.
      return rect && s.ItemRect(index, rect->left, rect);
    }
    case LVM_GETSUBITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      // Here top carries the sub-item and left the wanted part, both read before the rectangle is
      // overwritten.
      return rect && s.SubItemRect(index, rect->top, rect->left, rect);
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
      return info ? s.HitTest(info, message == LVM_SUBITEMHITTEST) : -1;
    }
    case LVM_ENSUREVISIBLE:
      return EnsureVisible(s, index, lParam != 0);
    // wParam holds the horizontal distance in pixels. With rows of 17, a vertical distance of 25
    // moves one row and 26 moves two.
    case LVM_SCROLL: {
      // dy is in pixels, rounded to whole rows.
      const int rows = int(std::lround(double(int(lParam)) / s.row_height));
      ScrollTo(s, s.top + rows, s.scroll_x + index);
      return TRUE;
    }
    case LVM_GETTOPINDEX:
      return s.top;
    case LVM_GETCOUNTPERPAGE:
      return s.CountPerPage();
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(s.items.begin(), s.items.end(),
                           [](const Item& i) { return i.state & LVIS_SELECTED; });
    case LVM_GETSELECTIONMARK:
      return s.selection_mark;
    case LVM_SETSELECTIONMARK:
      // Stored unchecked; SelectRange tests the mark before using it as an anchor.
      return std::exchange(s.selection_mark, int(lParam));
    case LVM_GETHOTITEM:
      return s.hot;
    case LVM_SETHOTITEM: {
      const int old = s.hot;
      SetHot(s, index);
      return old;
    }
    case LVM_REDRAWITEMS:
      // The last index is included, and the loop stops at the end of the list if the caller names
      // a later one.
      for (int i = std::max(0, index); i <= int(lParam) && ValidItem(s, i); ++i)
        InvalidateItem(s, i);
      return TRUE;
    case LVM_UPDATE:
      InvalidateItem(s, index);
      return TRUE;
    case LVM_INSERTCOLUMN:
      return InsertColumn(s, index, reinterpret_cast<const LVCOLUMN*>(lParam));
    case LVM_DELETECOLUMN:
      return DeleteColumn(s, index);
    case LVM_GETCOLUMN:
      return GetColumn(s, index, reinterpret_cast<LVCOLUMN*>(lParam));
    case LVM_SETCOLUMN:
      return SetColumn(s, index, reinterpret_cast<const LVCOLUMN*>(lParam));
    case LVM_GETCOLUMNWIDTH:
      return index >= 0 && index < int(s.columns.size()) ? s.columns[index].width : 0;
    case LVM_SETCOLUMNWIDTH:
      // The width is read as a signed low word, so the negative automatic widths survive.
      return SetColumnWidth(s, index, int(GET_X_LPARAM(lParam)));
    case LVM_GETHEADER:
      return reinterpret_cast<LRESULT>(s.header);
    case LVM_GETIMAGELIST:
      return index >= 0 && index <= LVSIL_STATE ? reinterpret_cast<LRESULT>(s.images[index]) : 0;
    case LVM_SETIMAGELIST:
      return SetImageList(s, index, reinterpret_cast<HIMAGELIST>(lParam));
    case LVM_GETBKCOLOR:
      return s.BkColor();
    case LVM_SETBKCOLOR:
      return SetColour(s, &s.bk, COLORREF(lParam));
    case LVM_GETTEXTCOLOR:
      return s.TextColor();
    case LVM_SETTEXTCOLOR:
      return SetColour(s, &s.text, COLORREF(lParam));
    case LVM_GETTEXTBKCOLOR:
      return s.TextBkColor();
    case LVM_SETTEXTBKCOLOR:
      return SetColour(s, &s.text_bk, COLORREF(lParam));
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      // A mask of 0 means all bits. Otherwise only the masked ones change: style 0x21 with mask
      // 0x20 and value 0 becomes 0x01.
      const DWORD mask = wParam ? DWORD(wParam) : 0xFFFFFFFF;
      const DWORD old = s.ex_style;
      s.ex_style = (s.ex_style & ~mask) | (DWORD(lParam) & mask);
      InvalidateAll(s);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return s.ex_style;
    case LVM_SETHOVERTIME:
      return std::exchange(s.hover_time, DWORD(lParam));
    case LVM_GETHOVERTIME:
      return s.hover_time;
    case LVM_GETSTRINGWIDTH:
      return TextWidth(s.font, reinterpret_cast<const char*>(lParam));
    // Gives the extent of all rows relative to the scroll position, not counting the header. With
    // 100 items, top at 10 and rows of 17, it runs from -170 to 1530.
    case LVM_GETVIEWRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (!rect) return FALSE;
      *rect = RECT{-s.scroll_x, -s.top * s.row_height, s.TotalWidth() - s.scroll_x,
                   (int(s.items.size()) - s.top) * s.row_height};
      return TRUE;
    }
    case LVM_SORTITEMS:
    case LVM_SORTITEMSEX:
      return SortItems(s, LPARAM(wParam), reinterpret_cast<PFNLVCOMPARE>(lParam),
                       message == LVM_SORTITEMSEX);
    default:
      return DefWindowProc(s.hwnd, message, wParam, lParam);
  }
}

// The state is attached at WM_NCCREATE and detached at WM_NCDESTROY; messages that find none get
// default handling.
LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  State* s = StateOf<State>(hwnd);
  if (message == WM_NCCREATE) {
    AttachState<State>(hwnd);
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  if (!s) return DefWindowProc(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_CREATE:
      OnCreate(*s);
      return 0;
    case WM_SIZE:
    case WM_STYLECHANGED:
      Relayout(*s);
      InvalidateAll(*s);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_DESTROY:
      OnDestroy(*s);
      return 0;
    case WM_NCDESTROY:
      DetachState<State>(hwnd);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_ERASEBKGND:
      EraseBackground(*s, reinterpret_cast<HDC>(wParam));
      // Reports the background as done even when nothing was drawn, so no default erasing follows.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      PaintWindow(*s, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_SETREDRAW: {
      const LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
      // Changes made while redrawing was off may not have reached the screen, so turning it on
      // repaints everything.
      if (wParam) InvalidateAll(*s);
      return result;
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      // The header gets the same font before the layout asks it for its height.
      SendMessage(s->header, WM_SETFONT, wParam, lParam);
      Relayout(*s);
      if (lParam) InvalidateAll(*s);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE:
      // Keeps a dialog from using the arrow keys and typed characters for its own navigation.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ENABLE:
      InvalidateAll(*s);
      return 0;
    case WM_SETFOCUS: {
      s->focused = true;
      NMHDR nm;
      NotifyParent(hwnd, NM_SETFOCUS, &nm);
      InvalidateAll(*s);
      return 0;
    }
    case WM_KILLFOCUS: {
      s->focused = false;
      NMHDR nm;
      NotifyParent(hwnd, NM_KILLFOCUS, &nm);
      InvalidateAll(*s);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      OnButtonDown(*s, PointOf(lParam), message);
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(*s, WM_LBUTTONDOWN);
      return 0;
    case WM_RBUTTONUP:
      OnButtonUp(*s, WM_RBUTTONDOWN);
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      OnDoubleClick(*s, PointOf(lParam), message == WM_RBUTTONDBLCLK);
      return 0;
    // Losing the capture cancels the press, so a later release is not reported as a click.
    // ReleaseCapture leads here too, which is why the handlers save what they need beforehand.
    case WM_CAPTURECHANGED:
      s->pressed = 0;
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(*s, PointOf(lParam));
      return 0;
    case WM_MOUSEHOVER:
      OnMouseHover(*s, PointOf(lParam));
      return 0;
    case WM_MOUSELEAVE:
      SetHot(*s, -1);
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(*s, UINT(wParam));
      return 0;
    case WM_CHAR:
      OnChar(*s, UINT(wParam));
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      // The thumb position is a signed 16-bit value, so it can't name a row beyond 32767.
      OnScroll(*s, LOWORD(wParam), short(HIWORD(wParam)), message == WM_VSCROLL);
      return 0;
    case WM_MOUSEWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      // Turning the wheel away from the user gives a positive delta and scrolls up: 240 is two
      // notches, or six rows.
      ScrollTo(*s, s->top - notches * kWheelLines, s->scroll_x);
      return 0;
    }
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr && hdr->hwndFrom == s->header) return OnHeaderNotify(*s, wParam, hdr);
      return 0;
    }
    default:
      // List view messages occupy the 256 values from LVM_FIRST; everything else goes to the
      // default procedure.
      if (message >= LVM_FIRST && message < LVM_FIRST + 0x100) {
        return ListMessage(*s, message, wParam, lParam);
      }
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

// Must run before a window of class WC_LISTVIEW is created, as it ties that class name to the
// procedure above.
void RegisterListViewClass() {
  RegisterControlClass(WC_LISTVIEW, &ListViewProc);
}

}  // namespace platform::controls
