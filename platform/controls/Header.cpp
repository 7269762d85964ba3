/*
 * Lays out a row of captions, paints it and turns mouse input into notifications for the parent.
 * HeaderProc keeps a HeaderState per window; items holds the data by index, order gives the
 * left-to-right sequence, and hit testing and painting walk order. A button press starts a drag
 * and takes the capture, moves update it, and losing the capture ends it. Width changes from a
 * drag and from HDM_SETITEM both pass through Change, where the parent can refuse them.
 */
#include "platform/controls/Header.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/controls/ControlSupport.h"
#include "platform/gdi/Gdi.h"

namespace platform::controls {

namespace {

constexpr int kDividerGrip = 4;
constexpr int kTextInset = 6;

struct HeaderItem {
  std::string text;
  int width = 0;
  int fmt = HDF_LEFT | HDF_STRING;
  LPARAM lParam = 0;
  int image = 0;
  HBITMAP bitmap = nullptr;
};

// kTrack resizes an item by its divider; kPress holds an item down as a button. Both end in
// OnCaptureLost.
enum class Drag { kNone, kTrack, kPress };

// order is a permutation of the item indices, as long as items. Insert, Delete and SetOrder keep
// it so, and the last two rely on it when they erase the place std::find returns.
struct HeaderState {
  HWND hwnd = nullptr;
  std::vector<HeaderItem> items;
  // Display position -> item index.
  std::vector<int> order;
  HFONT font = nullptr;
  Drag drag = Drag::kNone;
  // An item index, not a display position; meaningful only while drag is not kNone.
  int drag_item = -1;
  int drag_start_x = 0;
  int drag_start_width = 0;
  // Last width the parent accepted in this drag; without HDS_FULLDRAG the item takes it only in
  // EndTrack.
  int track_width = 0;
  bool pressed_inside = false;
};

DWORD Style(HWND hwnd) {
  return DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
}

int Height(const HeaderState& s) {
  if (Style(s.hwnd) & HDS_HIDDEN) return 0;
  return FontHeight(s.font) + 8;
}

// Adds up the widths of the items displayed before this one: with order {1, 0} and widths 50 and
// 80, item 0 starts at x = 80. An index not in order gives an empty rectangle.
RECT ItemRect(const HeaderState& s, int index) {
  RECT client;
  GetClientRect(s.hwnd, &client);
  int x = 0;
  for (int i : s.order) {
    if (i == index) return RECT{x, 0, x + s.items[i].width, client.bottom};
    x += s.items[i].width;
  }
  return RECT{};
}

// The item under the point and what part of it. Near a divider, the left
// side belongs to the item ending there and the right side to a zero-width
// item starting there, so a closed column can be dragged open again.
int HitTest(const HeaderState& s, POINT pt, UINT* flags) {
  RECT client;
  GetClientRect(s.hwnd, &client);
  if (pt.y < 0 || pt.y >= client.bottom || pt.x < 0 || pt.x >= client.right) {
    *flags = (pt.y < 0 ? HHT_ABOVE : 0) | (pt.y >= client.bottom ? HHT_BELOW : 0) |
             (pt.x < 0 ? HHT_TOLEFT : 0) | (pt.x >= client.right ? HHT_TORIGHT : 0);
    return -1;
  }
  int x = 0;
  int divider = -1;
  int opening = -1;
  int on = -1;
  for (int i : s.order) {
    const int right = x + s.items[i].width;
    // With widths 100 and 0 both edges are at x = 100. At 98 only the first item's divider
    // matches; at 102 it still matches, but the second item sets opening, which is tested first
    // below. Among several dividers in reach the last displayed wins.
    if (std::abs(pt.x - right) <= kDividerGrip) {
      if (s.items[i].width == 0 && pt.x >= right) {
        opening = i;
      } else if (s.items[i].width > 0) {
        divider = i;
      }
    }
    if (pt.x >= x && pt.x < right && on < 0) on = i;
    x = right;
  }
  if (opening >= 0) {
    *flags = HHT_ONDIVOPEN;
    return opening;
  }
  if (divider >= 0) {
    *flags = HHT_ONDIVIDER;
    return divider;
  }
  *flags = on >= 0 ? HHT_ONHEADER : HHT_NOWHERE;
  return on;
}

LRESULT Notify(HeaderState& s, UINT code, int item, HDITEM* hd = nullptr, int button = 0) {
  NMHEADER nm;
  nm.iItem = item;
  nm.iButton = button;
  nm.pitem = hd;
  return NotifyParent(s.hwnd, code, &nm.hdr);
}

// Writes the fields named in the mask and leaves the others untouched. HDI_ORDER is answered in
// HeaderProc, since the position is kept outside the item.
void Fill(const HeaderItem& item, HDITEM* hd) {
  if (hd->mask & HDI_WIDTH) hd->cxy = item.width;
  if (hd->mask & HDI_TEXT) CopyText(item.text, hd->pszText, hd->cchTextMax);
  if (hd->mask & HDI_FORMAT) hd->fmt = item.fmt;
  if (hd->mask & HDI_LPARAM) hd->lParam = item.lParam;
  if (hd->mask & HDI_IMAGE) hd->iImage = item.image;
  if (hd->mask & HDI_BITMAP) hd->hbm = item.bitmap;
}

// Counterpart of Fill, for new and existing items. A negative width becomes 0, a null text clears
// the caption and LPSTR_TEXTCALLBACK leaves the old one.
void Apply(HeaderItem& item, const HDITEM& hd) {
  if (hd.mask & HDI_WIDTH) item.width = std::max(0, hd.cxy);
  if ((hd.mask & HDI_TEXT) && hd.pszText != LPSTR_TEXTCALLBACK)
    item.text = hd.pszText ? hd.pszText : "";
  if (hd.mask & HDI_FORMAT) item.fmt = hd.fmt;
  if (hd.mask & HDI_LPARAM) item.lParam = hd.lParam;
  if (hd.mask & HDI_IMAGE) item.image = hd.iImage;
  if (hd.mask & HDI_BITMAP) item.bitmap = hd.hbm;
}

// The index is taken out first, so position is the final place: moving item 0 of {0, 1, 2} to 2
// leaves {1, 2}, then gives {1, 2, 0}. Positions out of range go to the nearest end.
void SetOrder(HeaderState& s, int index, int position) {
  s.order.erase(std::find(s.order.begin(), s.order.end(), index));
  position = std::clamp(position, 0, int(s.order.size()));
  s.order.insert(s.order.begin() + position, index);
}

// The change notifications around one item update; FALSE when refused.
BOOL Change(HeaderState& s, int index, HDITEM hd) {
  // hd is a copy, and the parent gets its address: what it writes there during HDN_ITEMCHANGING is
  // what Apply stores. A refusal leaves item and order as they were.
  if (index < 0 || index >= int(s.items.size())) return FALSE;
  if (Notify(s, HDN_ITEMCHANGING, index, &hd)) return FALSE;
  Apply(s.items[index], hd);
  if (hd.mask & HDI_ORDER) SetOrder(s, index, hd.iOrder);
  InvalidateRect(s.hwnd, nullptr, TRUE);
  Notify(s, HDN_ITEMCHANGED, index, &hd);
  return TRUE;
}

LRESULT Insert(HeaderState& s, int index, const HDITEM* hd) {
  if (!hd) return -1;
  index = std::clamp(index, 0, int(s.items.size()));
  HeaderItem item;
  Apply(item, *hd);
  s.items.insert(s.items.begin() + index, item);
  // Items from index on have moved up by one, so their entries in order must follow before the new
  // one goes in. Inserting item 1 into order {1, 0} first gives {2, 0}, then {2, 1, 0} at position
  // 1.
  for (int& i : s.order) {
    if (i >= index) ++i;
  }
  const int position = (hd->mask & HDI_ORDER) ? hd->iOrder : index;
  s.order.insert(s.order.begin() + std::clamp(position, 0, int(s.order.size())), index);
  InvalidateRect(s.hwnd, nullptr, TRUE);
  return index;
}

BOOL Delete(HeaderState& s, int index) {
  if (index < 0 || index >= int(s.items.size())) return FALSE;
  s.items.erase(s.items.begin() + index);
  s.order.erase(std::find(s.order.begin(), s.order.end(), index));
  // Closes the gap in the numbering: deleting item 1 from order {2, 0, 1} leaves {2, 0}, which
  // becomes {1, 0}.
  for (int& i : s.order) {
    if (i > index) --i;
  }
  InvalidateRect(s.hwnd, nullptr, TRUE);
  return TRUE;
}

void Paint(HeaderState& s, HDC dc) {
  RECT client;
  GetClientRect(s.hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  const bool enabled = IsWindowEnabled(s.hwnd);
  HGDIOBJ old_font = SelectObject(dc, FontOrDefault(s.font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HBRUSH shadow = GetSysColorBrush(COLOR_BTNSHADOW);
  for (int i : s.order) {
    RECT r = ItemRect(s, i);
    // A closed item has no room for its divider line, which would otherwise be drawn one pixel
    // into its neighbour.
    if (r.right <= r.left) continue;
    const bool pressed = s.drag == Drag::kPress && s.drag_item == i && s.pressed_inside;
    if (pressed) FillRect(dc, &r, shadow);
    RECT line{r.right - 1, r.top + 2, r.right, r.bottom - 2};
    FillRect(dc, &line, shadow);
    RECT text = r;
    InflateRect(&text, -kTextInset, 0);
    if (pressed) OffsetRect(&text, 1, 1);
    const UINT align = (s.items[i].fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                       : (s.items[i].fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                                          : DT_LEFT;
    DrawText(dc, s.items[i].text.c_str(), -1, &text,
             align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  RECT bottom{client.left, client.bottom - 1, client.right, client.bottom};
  FillRect(dc, &bottom, shadow);
  SelectObject(dc, old_font);
}

void SetTrackWidth(HeaderState& s, int width, bool commit) {
  HDITEM hd;
  hd.mask = HDI_WIDTH;
  hd.cxy = width;
  if (!commit) {
    s.track_width = width;
    return;
  }
  if (s.items[s.drag_item].width != width) Change(s, s.drag_item, hd);
}

void EndTrack(HeaderState& s) {
  HDITEM hd;
  hd.mask = HDI_WIDTH;
  hd.cxy = s.track_width;
  const int item = s.drag_item;
  // The drag is over before the parent hears of it, so a handler that changes the capture does not
  // end it twice.
  s.drag = Drag::kNone;
  Notify(s, HDN_ENDTRACK, item, &hd);
  // The parent may have deleted items during HDN_ENDTRACK, hence the bound check. With
  // HDS_FULLDRAG the moves have usually set this width already and nothing more is sent.
  if (item < int(s.items.size()) && s.items[item].width != hd.cxy) Change(s, item, hd);
}

LRESULT OnButtonDown(HeaderState& s, POINT pt) {
  UINT flags = 0;
  const int item = HitTest(s, pt, &flags);
  if (item < 0) return 0;
  if (flags & (HHT_ONDIVIDER | HHT_ONDIVOPEN)) {
    HDITEM hd;
    hd.mask = HDI_WIDTH;
    hd.cxy = s.items[item].width;
    // Nothing is recorded before the parent agrees, so a refusal leaves no drag and no capture
    // behind.
    if (Notify(s, HDN_BEGINTRACK, item, &hd)) return 0;
    s.drag = Drag::kTrack;
    s.drag_item = item;
    s.drag_start_x = pt.x;
    s.drag_start_width = s.items[item].width;
    s.track_width = s.drag_start_width;
    SetCapture(s.hwnd);
    return 0;
  }
  if (Style(s.hwnd) & HDS_BUTTONS) {
    s.drag = Drag::kPress;
    s.drag_item = item;
    s.pressed_inside = true;
    SetCapture(s.hwnd);
    InvalidateRect(s.hwnd, nullptr, FALSE);
  }
  return 0;
}

LRESULT OnMouseMove(HeaderState& s, POINT pt) {
  if (s.drag == Drag::kTrack) {
    // Measured from the start of the drag, not from the last move, so going past zero loses
    // nothing: grabbed at 200 with width 80, a move to 100 gives 0 and a return to 150 gives 30.
    const int width = std::max(0, s.drag_start_width + pt.x - s.drag_start_x);
    HDITEM hd;
    hd.mask = HDI_WIDTH;
    hd.cxy = width;
    if (Notify(s, HDN_TRACK, s.drag_item, &hd)) {
      // Giving up the capture leads to OnCaptureLost and EndTrack, with track_width still at the
      // previous move's value.
      ReleaseCapture();
      return 0;
    }
    s.track_width = width;
    if (Style(s.hwnd) & HDS_FULLDRAG) SetTrackWidth(s, width, true);
  } else if (s.drag == Drag::kPress) {
    UINT flags = 0;
    // Sliding off the item lifts the button and cancels the click; sliding back before the release
    // restores both. The divider zones count as outside.
    const bool inside = HitTest(s, pt, &flags) == s.drag_item && (flags & HHT_ONHEADER);
    if (inside != s.pressed_inside) {
      s.pressed_inside = inside;
      InvalidateRect(s.hwnd, nullptr, FALSE);
    }
  }
  return 0;
}

LRESULT OnButtonUp(HeaderState& s) {
  if (s.drag == Drag::kNone) return 0;
  // Capture loss (WM_CAPTURECHANGED) finishes the gesture.
  ReleaseCapture();
  return 0;
}

void OnCaptureLost(HeaderState& s) {
  if (s.drag == Drag::kTrack) {
    EndTrack(s);
  } else if (s.drag == Drag::kPress) {
    const int item = s.drag_item;
    const bool click = s.pressed_inside;
    s.drag = Drag::kNone;
    InvalidateRect(s.hwnd, nullptr, FALSE);
    if (click) Notify(s, HDN_ITEMCLICK, item);
  }
}

LRESULT OnDoubleClick(HeaderState& s, POINT pt) {
  UINT flags = 0;
  const int item = HitTest(s, pt, &flags);
  if (item < 0) return 0;
  if (flags & (HHT_ONDIVIDER | HHT_ONDIVOPEN)) {
    Notify(s, HDN_DIVIDERDBLCLICK, item);
  } else {
    Notify(s, HDN_ITEMDBLCLICK, item);
  }
  return 0;
}

// Takes the header's strip off the top of the caller's rectangle: with {0, 0, 300, 200} and a
// height of 20, pos becomes 300 by 20 at the origin and prc starts at 20. Moving the window is
// left to the caller.
LRESULT Layout(HeaderState& s, HDLAYOUT* layout) {
  if (!layout || !layout->prc || !layout->pwpos) return FALSE;
  const int height = Height(s);
  WINDOWPOS& pos = *layout->pwpos;
  pos.hwnd = s.hwnd;
  pos.hwndInsertAfter = nullptr;
  pos.x = layout->prc->left;
  pos.y = layout->prc->top;
  pos.cx = layout->prc->right - layout->prc->left;
  pos.cy = height;
  pos.flags = SWP_NOZORDER | SWP_NOACTIVATE;
  layout->prc->top += height;
  return TRUE;
}

POINT PointOf(LPARAM lParam) {
  return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

LRESULT HeaderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  HeaderState* s = StateOf<HeaderState>(hwnd);
  // The state exists from WM_NCCREATE to WM_NCDESTROY; messages outside that span go to
  // DefWindowProc.
  if (message == WM_NCCREATE) {
    AttachState<HeaderState>(hwnd);
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  if (!s) return DefWindowProc(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_NCDESTROY:
      DetachState<HeaderState>(hwnd);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_ERASEBKGND:
      // Paint fills the whole client area itself, so erasing first would only add flicker.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      if (wParam) {
        Paint(*s, reinterpret_cast<HDC>(wParam));
      } else {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        Paint(*s, dc);
        EndPaint(hwnd, &ps);
      }
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETDLGCODE:
      return 0;
    case WM_SETCURSOR: {
      POINT pt;
      GetCursorPos(&pt);
      ScreenToClient(hwnd, &pt);
      UINT flags = 0;
      // During a drag the sizing cursor stays even when the pointer is off the divider.
      if (s->drag == Drag::kTrack ||
          (HitTest(*s, pt, &flags) >= 0 && (flags & (HHT_ONDIVIDER | HHT_ONDIVOPEN)))) {
        SetCursor(LoadCursor(nullptr, IDC_SIZEWE));
        return TRUE;
      }
      return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_LBUTTONDOWN:
      return OnButtonDown(*s, PointOf(lParam));
    case WM_MOUSEMOVE:
      return OnMouseMove(*s, PointOf(lParam));
    case WM_LBUTTONUP:
      return OnButtonUp(*s);
    case WM_CAPTURECHANGED:
      OnCaptureLost(*s);
      return 0;
    case WM_LBUTTONDBLCLK:
      return OnDoubleClick(*s, PointOf(lParam));
    case HDM_GETITEMCOUNT:
      return LRESULT(s->items.size());
    case HDM_INSERTITEM:
      return Insert(*s, int(wParam), reinterpret_cast<const HDITEM*>(lParam));
    case HDM_DELETEITEM:
      return Delete(*s, int(wParam));
    case HDM_GETITEM: {
      auto* hd = reinterpret_cast<HDITEM*>(lParam);
      const int index = int(wParam);
      if (!hd || index < 0 || index >= int(s->items.size())) return FALSE;
      Fill(s->items[index], hd);
      if (hd->mask & HDI_ORDER) {
        hd->iOrder = int(std::find(s->order.begin(), s->order.end(), index) - s->order.begin());
      }
      return TRUE;
    }
    case HDM_SETITEM: {
      auto* hd = reinterpret_cast<const HDITEM*>(lParam);
      return hd ? Change(*s, int(wParam), *hd) : FALSE;
    }
    case HDM_LAYOUT:
      return Layout(*s, reinterpret_cast<HDLAYOUT*>(lParam));
    case HDM_HITTEST: {
      auto* info = reinterpret_cast<HDHITTESTINFO*>(lParam);
      if (!info) return -1;
      info->iItem = HitTest(*s, info->pt, &info->flags);
      return info->iItem;
    }
    case HDM_GETITEMRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      const int index = int(wParam);
      if (!rect || index < 0 || index >= int(s->items.size())) return FALSE;
      *rect = ItemRect(*s, index);
      return TRUE;
    }
    case HDM_ORDERTOINDEX:
      // A position out of range is answered unchanged.
      return wParam < s->order.size() ? s->order[wParam] : LRESULT(wParam);
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void RegisterHeaderClass() {
  RegisterControlClass(WC_HEADER, &HeaderProc);
}

}  // namespace platform::controls
