// Drawing the rows of a report view, with the custom-draw stages.
#include <algorithm>

#include "platform/controls/ControlSupport.h"
#include "platform/controls/ImageList.h"
#include "platform/controls/ListViewState.h"
#include "platform/gdi/Gdi.h"

namespace platform::controls::listview {

namespace {

// Text insets in pixels: a column 0 label starts 2 in from its left edge, other cells start 6 in.
// All cells give up half of kSubItemInset on the right, so a sub-item cell spanning 100 to 180
// draws its text between 106 and 177.
constexpr int kLabelInset = 2;
constexpr int kSubItemInset = 6;

// Serves one paint pass: Run sets item_draw_ from the parent's first answer, and PaintItem relies
// on it, so rows are drawn only from inside Run. It borrows the state and the DC and owns neither.
class Painter {
 public:
  Painter(State& s, HDC dc) : s_(s), dc_(dc) {}

  void Run() {
    RECT clip;
    GetClipBox(dc_, &clip);
    const RECT client = s_.Client();
    HGDIOBJ old_font = SelectObject(dc_, FontOrDefault(s_.font));
    const int old_mode = SetBkMode(dc_, TRANSPARENT);
    const LRESULT answer = Notify(CDDS_PREPAINT, client, 0, 0, 0, -1);
    // CDRF_SKIPDEFAULT here drops the rows, the grid and the post-paint notice together, yet the
    // font and background mode are still restored below.
    if (!(answer & CDRF_SKIPDEFAULT)) {
      item_draw_ = answer & CDRF_NOTIFYITEMDRAW;
      // The extra row covers one cut off at the bottom. With 20 items, top 5 and 10 per page, last
      // is 16, so rows 5 to 15 are tried.
      const int last = std::min(int(s_.items.size()), s_.top + s_.CountPerPage() + 1);
      for (int i = s_.top; i < last; ++i) {
        RECT row = s_.RowBounds(i);
        if (row.top >= client.bottom) break;
        // The row is stretched to the client's right edge before the clip test, so an update
        // beyond the last column still runs the item's custom-draw stages.
        RECT wide{client.left, row.top, std::max(row.right, client.right), row.bottom};
        RECT hit;
        if (!IntersectRect(&hit, &wide, &clip)) continue;
        PaintItem(i);
      }
      if (s_.ex_style & LVS_EX_GRIDLINES) PaintGrid(client);
      if (answer & CDRF_NOTIFYPOSTPAINT) Notify(CDDS_POSTPAINT, client, 0, 0, 0, -1);
    }
    SetBkMode(dc_, old_mode);
    SelectObject(dc_, old_font);
  }

 private:
  struct Colours {
    COLORREF text;
    COLORREF back;
  };

  // Sends one NM_CUSTOMDRAW to the parent. The colours passed in are both the starting values and
  // the place for the handler's changes; without them the list's own colours go out and any edits
  // are dropped. The same holds for uItemState and state_out.
  LRESULT Notify(DWORD stage,
                 RECT rc,
                 int item,
                 UINT item_state,
                 LPARAM param,
                 int sub_item,
                 Colours* colours = nullptr,
                 UINT* state_out = nullptr) {
    NMLVCUSTOMDRAW cd;
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = dc_;
    cd.nmcd.rc = rc;
    cd.nmcd.dwItemSpec = DWORD_PTR(item);
    cd.nmcd.uItemState = item_state;
    cd.nmcd.lItemlParam = param;
    cd.clrText = colours ? colours->text : s_.TextColor();
    cd.clrTextBk = colours ? colours->back : s_.TextBkColor();
    // The whole-control stages pass -1, which goes out as sub-item 0.
    cd.iSubItem = sub_item < 0 ? 0 : sub_item;
    const LRESULT answer = NotifyParent(s_.hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    if (colours) *colours = Colours{cd.clrText, cd.clrTextBk};
    if (state_out) *state_out = cd.nmcd.uItemState;
    return answer;
  }

  UINT ItemState(int i) const {
    const UINT state = s_.items[i].state;
    UINT out = 0;
    // Selection stays visible without the focus only under LVS_SHOWSELALWAYS, while the focus ring
    // always needs the focus.
    const bool shown = s_.focused || (s_.Style() & LVS_SHOWSELALWAYS);
    if ((state & LVIS_SELECTED) && shown) out |= CDIS_SELECTED;
    if ((state & LVIS_FOCUSED) && s_.focused) out |= CDIS_FOCUS;
    if (i == s_.hot) out |= CDIS_HOT;
    if (!IsWindowEnabled(s_.hwnd)) out |= CDIS_DISABLED;
    return out;
  }

  RECT CellRect(int item, int column) const {
    const RECT row = s_.RowBounds(item);
    const RECT span = s_.ColumnSpan(column);
    return RECT{span.left, row.top, span.right, row.bottom};
  }

  void PaintItem(int i) {
    const Item& item = s_.items[i];
    RECT bounds = s_.RowBounds(i);
    UINT state = ItemState(i);
    Colours colours{s_.TextColor(), s_.TextBkColor()};
    LRESULT answer = CDRF_DODEFAULT;
    // A font the handler selects during the item stage stays for the item.
    const int saved = SaveDC(dc_);
    if (item_draw_) {
      answer = Notify(CDDS_ITEMPREPAINT, bounds, i, state, item.lParam, 0, &colours, &state);
    }
    // Skipping an item also skips its sub-item stages, focus ring and post-paint notice. The DC is
    // restored either way.
    if (!(answer & CDRF_SKIPDEFAULT)) {
      // Without CDRF_NEWFONT in the answer, the list's font is selected again, undoing one the
      // handler left in the DC.
      if (!(answer & CDRF_NEWFONT)) SelectObject(dc_, FontOrDefault(s_.font));
      const bool sub_draw = item_draw_ && (answer & CDRF_NOTIFYSUBITEMDRAW);
      for (int c = 0; c < int(s_.columns.size()); ++c) {
        // Each cell starts from the item's colours and state, so what a handler changes for one
        // sub-item doesn't carry over to the next column.
        Colours cell = colours;
        UINT cell_state = state;
        LRESULT sub_answer = CDRF_DODEFAULT;
        const RECT rect = CellRect(i, c);
        const int saved_cell = sub_draw ? SaveDC(dc_) : 0;
        if (sub_draw) {
          sub_answer = Notify(CDDS_ITEMPREPAINT | CDDS_SUBITEM, rect, i, cell_state, item.lParam, c,
                              &cell, &cell_state);
        }
        if (!(sub_answer & CDRF_SKIPDEFAULT)) PaintCell(i, c, cell, cell_state);
        // Unlike the item stage, a sub-item that answers both skip and post-paint still gets its
        // post-paint notice.
        if (sub_answer & CDRF_NOTIFYPOSTPAINT) {
          Notify(CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, rect, i, cell_state, item.lParam, c);
        }
        if (sub_draw) RestoreDC(dc_, saved_cell);
      }
      // Drawn after the cells, whose fills would otherwise cover it. It uses the state from the
      // item stage, so a handler can clear CDIS_FOCUS to suppress the ring.
      PaintFocus(i, state);
      if (answer & CDRF_NOTIFYPOSTPAINT) {
        Notify(CDDS_ITEMPOSTPAINT, bounds, i, state, item.lParam, 0);
      }
    }
    RestoreDC(dc_, saved);
  }

  void PaintCell(int i, int column, Colours colours, UINT state) {
    const Item& item = s_.items[i];
    const bool full_row = s_.ex_style & LVS_EX_FULLROWSELECT;
    // Without LVS_EX_FULLROWSELECT only column 0 shows the selection, even though the state flag
    // is set for all cells.
    const bool highlighted = (state & CDIS_SELECTED) && (full_row || column == 0);
    RECT cell = CellRect(i, column);
    RECT text_rect = cell;
    RECT fill = cell;
    RECT icon{};
    if (column == 0) {
      RECT label;
      s_.ItemRect(i, LVIR_ICON, &icon);
      s_.ItemRect(i, LVIR_LABEL, &label);
      text_rect = label;
      text_rect.left += kLabelInset;
      // The fill shrinks to the label here, so the icon keeps the background behind it instead of
      // the highlight.
      if (!full_row) fill = label;
    } else {
      text_rect.left += kSubItemInset;
    }
    text_rect.right -= kSubItemInset / 2;
    COLORREF back = colours.back;
    COLORREF fore = colours.text;
    // Selection wins over disabled, and disabled over hot. A selected item in an unfocused list
    // gets the button face colour, and its icon is drawn without the selected blend.
    if (highlighted) {
      back = GetSysColor(s_.focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
      fore = GetSysColor(s_.focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    } else if (state & CDIS_DISABLED) {
      fore = GetSysColor(COLOR_GRAYTEXT);
    } else if ((state & CDIS_HOT) && (s_.ex_style & LVS_EX_TRACKSELECT)) {
      fore = GetSysColor(COLOR_HOTLIGHT);
    }
    // CLR_NONE and CLR_DEFAULT are markers, not paintable colours; for them the erased background
    // shows through.
    if (back != CLR_NONE && back != CLR_DEFAULT) {
      HBRUSH brush = CreateSolidBrush(back);
      FillRect(dc_, &fill, brush);
      DeleteObject(brush);
    }
    // I_IMAGENONE is negative, so items without an image skip this. The icon is centred in its
    // rectangle: between top 40 and bottom 60, a 16 pixel image is drawn at 42.
    if (HIMAGELIST list = s_.images[LVSIL_SMALL]; column == 0 && list && item.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(list, &cx, &cy);
      ImageList_Draw(list, item.image, dc_, icon.left, icon.top + (icon.bottom - icon.top - cy) / 2,
                     highlighted && s_.focused ? ILD_SELECTED : ILD_NORMAL);
    }
    SetTextColor(dc_, fore);
    const int justify = s_.columns[column].fmt & LVCFMT_JUSTIFYMASK;
    const UINT align = justify == LVCFMT_RIGHT    ? DT_RIGHT
                       : justify == LVCFMT_CENTER ? DT_CENTER
                                                  : DT_LEFT;
    // Text is looked up by the column's sub_item number, not its position, so the two may differ.
    const std::string& text = item.Text(s_.columns[column].sub_item);
    DrawText(dc_, text.c_str(), -1, &text_rect,
             align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }

  void PaintFocus(int i, UINT state) {
    if (!(state & CDIS_FOCUS)) return;
    RECT r;
    s_.ItemRect(i, (s_.ex_style & LVS_EX_FULLROWSELECT) ? LVIR_BOUNDS : LVIR_LABEL, &r);
    DrawFocusRing(dc_, r);
  }

  // Runs after the rows, since it paints over each row's bottom pixel and each column's right
  // pixel. Horizontal lines stop at the last item, while column lines run to the bottom of the
  // client area even in an empty list.
  void PaintGrid(const RECT& client) {
    HBRUSH brush = GetSysColorBrush(COLOR_BTNFACE);
    const int rows = std::min(int(s_.items.size()) - s_.top, s_.CountPerPage() + 1);
    for (int r = 0; r < rows; ++r) {
      const RECT row = s_.RowBounds(s_.top + r);
      RECT line{client.left, row.bottom - 1, client.right, row.bottom};
      FillRect(dc_, &line, brush);
    }
    for (int c = 0; c < int(s_.columns.size()); ++c) {
      const RECT span = s_.ColumnSpan(c);
      RECT line{span.right - 1, s_.HeaderHeight(), span.right, client.bottom};
      FillRect(dc_, &line, brush);
    }
  }

  State& s_;
  HDC dc_;
  bool item_draw_ = false;
};

}  // namespace

void Paint(State& s, HDC dc) {
  Painter(s, dc).Run();
}

}  // namespace platform::controls::listview
