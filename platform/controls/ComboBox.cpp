/*
 * Implements the combo box as one window procedure over a per-window state and a separate popup
 * list box, with an edit child when the style allows typing and an "Edit" class is registered. The
 * list box holds the items and the current selection, so most CB_ messages are translated to LB_
 * ones. Mouse, key and focus messages go through handlers that end in Drop, Close or UserSelect,
 * which change the list and then notify the parent. While the list is open the combo box holds the
 * mouse capture and does the hit testing for it. A notification can destroy the window, so Notify
 * reports whether the state still exists.
 */
#include "platform/controls/ComboBox.h"

#include <algorithm>
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/controls/ControlSupport.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiRect.h"
#include "platform/gdi/GdiText.h"
#include "platform/window/Geometry.h"
#include "platform/window/Input.h"
#include "platform/window/Painting.h"

namespace platform::controls {

namespace {

constexpr int kButtonWidth = 17;
// Added to the list's item height to get the field's height: items of 16 px give a field of 22 px.
constexpr int kFieldPadding = 6;
constexpr int kEditId = 1001;  // Win32's id of a combo box's edit
// The edit control's messages and notifications the combo box uses; the
// edit's own section of CommonControls.h owns the names.
constexpr UINT kEditLimitText = 0x00C5;
constexpr WORD kEditChange = 0x0300;
constexpr WORD kEditUpdate = 0x0400;

struct Combo {
  HWND hwnd = nullptr;
  HWND parent = nullptr;
  // A popup owned by the combo box, not a child, so that it can extend past the parent's edges.
  HWND list = nullptr;
  // Null for a drop-down list, and also when no "Edit" class is registered, so code that uses it
  // checks it first.
  HWND edit = nullptr;
  DWORD style = 0;
  // Height of the window itself. Set it before resizing the window, or WM_WINDOWPOSCHANGING takes
  // the new height for a dropped height.
  int field_height = 0;
  // Measured from the top of the field, so it includes the field's own height.
  int dropped_height = 0;
  // A minimum: DroppedRect does not go below the width of the field.
  int dropped_width = 0;
  HFONT font = nullptr;
  // Stays true while the focus is in the edit part.
  bool focused = false;
  bool dropped = false;
  // The committed selection while the list is open. Hovering moves the list's own selection, and
  // Close compares the two to decide whether to report a change or undo it.
  int selected_at_drop = -1;
  bool opening_press = false;  // the press that dropped the list is still down
  // A press began on a list item, so a release on an item chooses it.
  bool pressing_list = false;
  bool scrolling_list = false;  // the list's own scroll bar has the capture
  // Set while the combo box itself writes to the edit, so that WM_COMMAND does not pass the
  // resulting notifications to the parent.
  bool setting_edit = false;

  // The type is a number in the low two bits, not a set of flags: CBS_DROPDOWNLIST is 3 and shares
  // bits with the other two types, hence the mask and the comparison.
  bool DropDownList() const { return (style & 3) == CBS_DROPDOWNLIST; }
  int Id() const { return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)); }
};

Combo* From(HWND hwnd) {
  return StateOf<Combo>(hwnd);
}

// Tells the parent; false when the parent destroyed the combo box meanwhile,
// so the caller must not touch `combo` again.
bool Notify(Combo& combo, WORD code) {
  // Copied before the send, since `combo` may no longer exist when it returns.
  HWND self = combo.hwnd;
  SendMessage(combo.parent, WM_COMMAND, MAKEWPARAM(combo.Id(), code),
              reinterpret_cast<LPARAM>(self));
  return IsWindow(self) && From(self) != nullptr;
}

LRESULT ToList(const Combo& combo, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessage(combo.list, message, wParam, lParam);
}

int Selection(const Combo& combo) {
  return static_cast<int>(ToList(combo, LB_GETCURSEL));
}

// Returns an empty string when the list rejects the index, as it does for -1, so callers can pass
// Selection() without checking it.
std::string ItemText(const Combo& combo, int index) {
  LRESULT length = ToList(combo, LB_GETTEXTLEN, static_cast<WPARAM>(index));
  if (length == LB_ERR) return {};
  // One extra byte for the terminator that LB_GETTEXT writes; the resize below drops it again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  ToList(combo, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// The edit part shows the selected item; its own change notification is
// not the user's typing.
void ShowSelectionInEdit(Combo& combo) {
  if (!combo.edit) return;
  // The edit sends its notifications during SetWindowText, so a flag held just around the call is
  // enough to catch them.
  combo.setting_edit = true;
  SetWindowText(combo.edit, ItemText(combo, Selection(combo)).c_str());
  combo.setting_edit = false;
}

void Refresh(Combo& combo) {
  ShowSelectionInEdit(combo);
  InvalidateRect(combo.hwnd, nullptr, TRUE);
}

RECT ButtonRect(const Combo& combo) {
  RECT client;
  GetClientRect(combo.hwnd, &client);
  return RECT{client.right - kButtonWidth, 0, client.right, client.bottom};
}

// The screen rectangle of the field and open list together. With a 150 px wide field, a dropped
// width of 100 still gives 150, and 200 gives 200.
RECT DroppedRect(const Combo& combo) {
  RECT rect;
  GetWindowRect(combo.hwnd, &rect);
  rect.right = rect.left + std::max<int>(rect.right - rect.left, combo.dropped_width);
  rect.bottom = rect.top + std::max(combo.dropped_height, combo.field_height);
  return rect;
}

// Opens the list below the field, sized to whole rows. CBN_DROPDOWN goes out before anything is
// measured, so a parent that fills the list in its handler gets a list that fits the new items.
void Drop(Combo& combo) {
  if (combo.dropped) return;
  if (!Notify(combo, CBN_DROPDOWN)) return;
  RECT field;
  GetWindowRect(combo.hwnd, &field);
  RECT dropped = DroppedRect(combo);
  int item = static_cast<int>(ToList(combo, LB_GETITEMHEIGHT));
  int count = static_cast<int>(ToList(combo, LB_GETCOUNT));
  // The 2 px are the list's top and bottom borders. With a dropped height of 120, a field of 22
  // and items of 16, the room is 96 px or 6 rows; with 3 items the list shrinks to 3 rows and is
  // 50 px high. At least one row is shown, even for an empty list.
  int room = std::max(item, static_cast<int>(dropped.bottom - field.bottom) - 2);
  int rows = std::clamp(room / std::max(1, item), 1, std::max(1, count));
  int height = rows * item + 2;
  combo.selected_at_drop = Selection(combo);
  combo.dropped = true;
  ToList(combo, LB_SETCARETINDEX, static_cast<WPARAM>(std::max(0, combo.selected_at_drop)));
  // SWP_NOACTIVATE leaves the activation and the keyboard focus where they are; an activated list
  // would take the focus and so close itself through WM_KILLFOCUS.
  SetWindowPos(combo.list, HWND_TOPMOST, field.left, field.bottom, dropped.right - dropped.left,
               height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // With the capture, moves and presses over the list or elsewhere arrive here in the combo box's
  // client coordinates, which is how a press outside closes the list.
  SetCapture(combo.hwnd);
  InvalidateRect(combo.hwnd, nullptr, TRUE);
}

// Closes the list; `chosen` keeps the list's highlight as the selection.
void Close(Combo& combo, bool chosen) {
  if (!combo.dropped) return;
  // Cleared before any notification and before ReleaseCapture. The WM_CAPTURECHANGED that follows
  // then does not close the list a second time, and CB_GETCURSEL gives the new selection to a
  // CBN_SELCHANGE handler.
  combo.dropped = false;
  combo.opening_press = false;
  combo.pressing_list = false;
  int now = Selection(combo);
  if (chosen) {
    // Selections made by key were already reported by UserSelect, which moved selected_at_drop
    // along, so they are not reported twice.
    if (now != combo.selected_at_drop) {
      Refresh(combo);
      if (!Notify(combo, CBN_SELCHANGE)) return;
    }
    if (!Notify(combo, CBN_SELENDOK)) return;
  } else {
    if (now != combo.selected_at_drop) {
      // Undoes a highlight that came from the mouse. The value may be -1, which leaves the list
      // with no selection.
      ToList(combo, LB_SETCURSEL, static_cast<WPARAM>(combo.selected_at_drop));
    }
    if (!Notify(combo, CBN_SELENDCANCEL)) return;
  }
  ShowWindow(combo.list, SW_HIDE);
  if (GetCapture() == combo.hwnd) ReleaseCapture();
  InvalidateRect(combo.hwnd, nullptr, TRUE);
  Notify(combo, CBN_CLOSEUP);
}

// Selection by the user while the list is closed, or by keys while open.
void UserSelect(Combo& combo, int index) {
  int count = static_cast<int>(ToList(combo, LB_GETCOUNT));
  // Must come before the clamp, whose upper bound would otherwise be -1, below its lower bound.
  if (count == 0) return;
  index = std::clamp(index, 0, count - 1);
  if (index == Selection(combo)) return;
  ToList(combo, LB_SETCURSEL, static_cast<WPARAM>(index));
  // Set before the notification, so that the parent's handler reads the new index through
  // CB_GETCURSEL and a later Close sees no further change.
  if (combo.dropped) combo.selected_at_drop = index;
  Refresh(combo);
  Notify(combo, CBN_SELCHANGE);
}

// The list item under a point in the combo box's client coordinates, or -1.
int ListItemAt(const Combo& combo, LPARAM lParam) {
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(combo.hwnd, &point);
  ScreenToClient(combo.list, &point);
  LRESULT hit = ToList(combo, LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
  // LB_ITEMFROMPOINT returns the nearest item even for a point outside and flags that in the high
  // word. An empty list has no item to return, so it is checked separately.
  if (HIWORD(hit) || ToList(combo, LB_GETCOUNT) == 0) return -1;
  return LOWORD(hit);
}

// Whether a point in the combo box's client coordinates is on the list's
// scroll bar, which tracks by itself.
bool OnListScrollBar(const Combo& combo, LPARAM lParam) {
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ClientToScreen(combo.hwnd, &point);
  RECT window;
  GetWindowRect(combo.list, &window);
  // The scroll bar is in the non-client area, so the point is taken relative to the window's
  // corner rather than the client's.
  point.x -= window.left;
  point.y -= window.top;
  ScrollBarLayout layout;
  if (!GetScrollBarLayout(combo.list, SB_VERT, &layout)) return false;
  return ScrollBarPartAt(layout, point) != ScrollBarPart::kNone;
}

bool OnCombo(const Combo& combo, LPARAM lParam) {
  RECT client;
  GetClientRect(combo.hwnd, &client);
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  return point.x >= 0 && point.y >= 0 && point.x < client.right && point.y < client.bottom;
}

// Handles a press in both states. Closed, it takes the focus and opens the list, from anywhere in
// a drop-down list but just from the button in the other types. Open, it tries the scroll bar,
// then the items, and otherwise cancels.
void OnPress(Combo& combo, LPARAM lParam) {
  if (!combo.dropped) {
    if (!OnCombo(combo, lParam)) return;
    if (!combo.focused) SetFocus(combo.edit ? combo.edit : combo.hwnd);
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    RECT button = ButtonRect(combo);
    if (combo.DropDownList() || point.x >= button.left) {
      Drop(combo);
      combo.opening_press = true;
    }
    return;
  }
  if (OnListScrollBar(combo, lParam)) {
    POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(combo.hwnd, &screen);
    HWND self = combo.hwnd;
    // TrackScrollBar takes the capture from the combo box. Without this flag WM_CAPTURECHANGED
    // would close the list as soon as its scroll bar was used.
    combo.scrolling_list = true;
    TrackScrollBar(combo.list, SB_VERT, screen);
    // The window can be destroyed during tracking, so its state is looked up again through the
    // saved handle before `combo` is touched.
    if (!From(self)) return;
    combo.scrolling_list = false;
    // Tracking ends without the capture, and an open list needs it to see the next move or press.
    if (combo.dropped) SetCapture(self);
    return;
  }
  if (ListItemAt(combo, lParam) >= 0) {
    combo.pressing_list = true;
    ToList(combo, LB_SETCURSEL, static_cast<WPARAM>(ListItemAt(combo, lParam)));
    return;
  }
  // On the combo box or anywhere else: the list closes and the click goes
  // no further.
  Close(combo, false);
}

// Chooses the item under the pointer if the press began on the list or was the one that opened it,
// so press, drag and release works as a single gesture. A release off the items, such as the end
// of a plain click on the button, leaves the list open.
void OnRelease(Combo& combo, LPARAM lParam) {
  if (!combo.dropped) return;
  int item = ListItemAt(combo, lParam);
  bool was_opening = combo.opening_press;
  combo.opening_press = false;
  if ((combo.pressing_list || was_opening) && item >= 0) {
    ToList(combo, LB_SETCURSEL, static_cast<WPARAM>(item));
    Close(combo, true);
    return;
  }
  combo.pressing_list = false;
}

// The highlight follows the pointer by moving the list's selection without telling the parent;
// Close later commits or undoes it.
void OnMouseMove(Combo& combo, LPARAM lParam) {
  if (!combo.dropped) return;
  int item = ListItemAt(combo, lParam);
  if (item >= 0 && item != Selection(combo)) {
    ToList(combo, LB_SETCURSEL, static_cast<WPARAM>(item));
  }
}

// Returns false for keys it does not use, which ComboProc then gives to DefWindowProc. Enter and
// Escape count just while the list is open.
bool OnKey(Combo& combo, WPARAM vk) {
  bool alt = GetKeyState(VK_MENU) < 0;
  if (vk == VK_F4 || (alt && (vk == VK_UP || vk == VK_DOWN))) {
    if (combo.dropped) {
      Close(combo, true);
    } else {
      Drop(combo);
    }
    return true;
  }
  if (combo.dropped && vk == VK_RETURN) {
    Close(combo, true);
    return true;
  }
  if (combo.dropped && vk == VK_ESCAPE) {
    Close(combo, false);
    return true;
  }
  int count = static_cast<int>(ToList(combo, LB_GETCOUNT));
  int now = Selection(combo);
  // One row less than the dropped height holds, so a row of context stays: 120 px with items of 16
  // gives 7 - 1 = 6. While closed, Page Up and Page Down move by one item.
  int page =
      combo.dropped
          ? std::max(1, static_cast<int>(DroppedRect(combo).bottom - DroppedRect(combo).top) /
                                std::max<int>(1, ToList(combo, LB_GETITEMHEIGHT)) -
                            1)
          : 1;
  switch (vk) {
    case VK_UP:
    case VK_LEFT:
      // With no selection, the first arrow key in either direction picks the first item.
      UserSelect(combo, now < 0 ? 0 : now - 1);
      return true;
    case VK_DOWN:
    case VK_RIGHT:
      UserSelect(combo, now < 0 ? 0 : now + 1);
      return true;
    case VK_PRIOR:
      UserSelect(combo, now - page);
      return true;
    case VK_NEXT:
      UserSelect(combo, now + page);
      return true;
    case VK_HOME:
      UserSelect(combo, 0);
      return true;
    case VK_END:
      UserSelect(combo, count - 1);
      return true;
    default:
      return false;
  }
}

void Paint(Combo& combo, HDC dc) {
  RECT client;
  GetClientRect(combo.hwnd, &client);
  bool enabled = IsWindowEnabled(combo.hwnd);
  FillRect(dc, &client, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
  FrameRect(dc, &client, GetSysColorBrush(COLOR_BTNSHADOW));
  RECT button = ButtonRect(combo);
  InflateRect(&button, 0, -1);
  button.right -= 1;
  FillRect(dc, &button, GetSysColorBrush(combo.dropped ? COLOR_BTNSHADOW : COLOR_BTNFACE));
  // A small down-pointing triangle.
  int cx = (button.left + button.right) / 2;
  int cy = (button.top + button.bottom) / 2 - 1;
  HBRUSH glyph = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  // Four rows, each a pixel shorter at both ends: 7, 5, 3 and 1 px wide around cx.
  for (int i = 0; i < 4; ++i) {
    RECT row{cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1};
    FillRect(dc, &row, glyph);
  }
  // The edit part draws the text itself. Without one, the selected item is drawn here.
  if (combo.edit) return;
  RECT text{2, 2, button.left - 1, client.bottom - 2};
  bool highlight = combo.focused && !combo.dropped && combo.DropDownList();
  if (highlight) FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
  HGDIOBJ old_font = SelectObject(dc, combo.font ? combo.font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!enabled    ? COLOR_GRAYTEXT
                               : highlight ? COLOR_HIGHLIGHTTEXT
                                           : COLOR_WINDOWTEXT));
  RECT inner = text;
  inner.left += 2;
  std::string shown = ItemText(combo, Selection(combo));
  DrawText(dc, shown.c_str(), -1, &inner,
           DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, old_font);
}

void LayoutEdit(Combo& combo) {
  if (!combo.edit) return;
  RECT client;
  GetClientRect(combo.hwnd, &client);
  // In a client area of 200 by 22 the edit runs from x = 2 to 182 and is 18 px high, which leaves
  // one pixel before the button at 183 and the frame free.
  SetWindowPos(combo.edit, nullptr, 2, 2, client.right - kButtonWidth - 3, client.bottom - 4,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Builds the list first, because the field's height comes from its item height. The combo box owns
// the list, so the list's WM_COMMAND, WM_DELETEITEM and WM_CTLCOLORLISTBOX come to ComboProc.
void Create(Combo& combo, const CREATESTRUCT& create) {
  DWORD list_style = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_COMBOBOX |
                     LBS_NOINTEGRALHEIGHT | ((combo.style & CBS_SORT) ? LBS_SORT : 0);
  combo.list =
      CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WC_LISTBOX, "",
                     list_style, 0, 0, create.cx, 0, combo.hwnd, nullptr, nullptr, nullptr);
  // The height given at creation is that of the open combo box; it is kept before the window
  // shrinks to the field.
  combo.dropped_height = create.cy;
  combo.field_height = static_cast<int>(ToList(combo, LB_GETITEMHEIGHT)) + kFieldPadding;
  WNDCLASSEX edit_class;
  if (!combo.DropDownList() && GetClassInfoEx(nullptr, "Edit", &edit_class)) {
    combo.edit =
        CreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, combo.hwnd,
                       reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr, nullptr);
  }
  // The height equals field_height, so WM_WINDOWPOSCHANGING lets it pass and dropped_height keeps
  // the value from above.
  SetWindowPos(combo.hwnd, nullptr, 0, 0, create.cx, combo.field_height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  LayoutEdit(combo);
}

// State exists from WM_NCCREATE to WM_NCDESTROY. Messages outside that span go to DefWindowProc,
// so the cases below can rely on `combo`.
LRESULT ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Combo* combo = From(hwnd);
  if (!combo) {
    if (message != WM_NCCREATE) return DefWindowProc(hwnd, message, wParam, lParam);
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    combo = AttachState<Combo>(hwnd);
    combo->parent = create->hwndParent;
    combo->style = static_cast<DWORD>(create->style);
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  switch (message) {
    case WM_CREATE:
      Create(*combo, *reinterpret_cast<CREATESTRUCT*>(lParam));
      return combo->list ? 0 : -1;
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
      // The field draws its own frame, and WS_VSCROLL is meant for the list:
      // the combo box's window has no non-client part.
      return 0;
    case WM_WINDOWPOSCHANGING: {
      // The height asked for is the dropped height; the field keeps its own.
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      // A request for 200 px with a field of 22 stores 200 for the list and resizes the window to
      // 22. While field_height is still 0, during creation, sizes pass unchanged.
      if (combo->field_height && !(pos->flags & SWP_NOSIZE) && pos->cy != combo->field_height) {
        combo->dropped_height = pos->cy;
        pos->cy = combo->field_height;
      }
      return 0;
    }
    case WM_SIZE:
      LayoutEdit(*combo);
      return 0;
    case WM_DESTROY:
      // The list is not a child, so it is destroyed explicitly; the check covers a list that is
      // already gone.
      if (IsWindow(combo->list)) DestroyWindow(combo->list);
      return 0;
    case WM_NCDESTROY:
      DetachState<Combo>(hwnd);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
      auto* msg = reinterpret_cast<const MSG*>(lParam);
      // Claims Enter and Escape while the list is open; a dialog would otherwise use them for its
      // default and cancel buttons. `msg` is null when the dialog asks in general rather than
      // about one message.
      if (combo->dropped && msg && msg->message == WM_KEYDOWN &&
          (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
        code |= DLGC_WANTMESSAGE;
      }
      return code;
    }
    case WM_SETFONT:
      combo->font = reinterpret_cast<HFONT>(wParam);
      // The list gets the font first, since the field's height is then read back from its items.
      ToList(*combo, WM_SETFONT, wParam, FALSE);
      if (combo->edit) SendMessage(combo->edit, WM_SETFONT, wParam, FALSE);
      combo->field_height = static_cast<int>(ToList(*combo, LB_GETITEMHEIGHT)) + kFieldPadding;
      {
        RECT rect;
        GetWindowRect(hwnd, &rect);
        SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, combo->field_height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(combo->font);
    case WM_ENABLE:
      if (combo->edit) EnableWindow(combo->edit, static_cast<BOOL>(wParam));
      if (!wParam) Close(*combo, false);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      // SetFocus sends WM_KILLFOCUS back to this window before it returns. That case recognises
      // the edit as the next window and keeps the combo box focused.
      if (combo->edit) SetFocus(combo->edit);
      if (combo->focused) return 0;
      combo->focused = true;
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(*combo, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS: {
      HWND next = reinterpret_cast<HWND>(wParam);
      if (combo->edit && next == combo->edit) return 0;
      Close(*combo, false);
      combo->focused = false;
      InvalidateRect(hwnd, nullptr, TRUE);
      Notify(*combo, CBN_KILLFOCUS);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the capture, so outside presses would no longer be seen and the list
      // is cancelled.
      if (combo->dropped && !combo->scrolling_list && reinterpret_cast<HWND>(lParam) != hwnd) {
        Close(*combo, false);
      }
      return 0;
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so erasing first would just flicker.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PaintInto(hwnd, wParam, [&](HDC dc) { Paint(*combo, dc); });
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
      if (message == WM_RBUTTONDOWN && !combo->dropped) return 0;
      OnPress(*combo, lParam);
      return 0;
    case WM_LBUTTONUP:
      OnRelease(*combo, lParam);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(*combo, lParam);
      return 0;
    case WM_MOUSEWHEEL:
      if (!combo->dropped) {
        // One wheel notch is 120, and turning forward is positive, so +120 at item 3 selects item
        // 2.
        UserSelect(*combo, Selection(*combo) - GET_WHEEL_DELTA_WPARAM(wParam) / 120);
      } else {
        ToList(*combo, message, wParam, lParam);
      }
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (OnKey(*combo, wParam)) return 0;
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_CHAR: {
      if (combo->edit || wParam < 0x20 || wParam > 0x7E) return 0;
      char typed[2] = {static_cast<char>(wParam), 0};
      // The search starts after the current item and wraps round, so typing the same letter again
      // steps through the items that begin with it.
      LRESULT index = ToList(*combo, LB_FINDSTRING, static_cast<WPARAM>(Selection(*combo)),
                             reinterpret_cast<LPARAM>(typed));
      if (index != LB_ERR) UserSelect(*combo, static_cast<int>(index));
      return 0;
    }
    case WM_COMMAND:
      // Notifications from the list end here; the parent gets the CBN_ codes that Close and
      // UserSelect send instead.
      if (combo->edit && reinterpret_cast<HWND>(lParam) == combo->edit && !combo->setting_edit) {
        if (HIWORD(wParam) == kEditUpdate) Notify(*combo, CBN_EDITUPDATE);
        if (HIWORD(wParam) == kEditChange) Notify(*combo, CBN_EDITCHANGE);
      }
      return 0;
    case WM_DELETEITEM: {
      // The list's items are the combo box's to its parent.
      DELETEITEMSTRUCT info = *reinterpret_cast<DELETEITEMSTRUCT*>(lParam);
      info.CtlType = ODT_COMBOBOX;
      info.CtlID = static_cast<UINT>(combo->Id());
      info.hwndItem = hwnd;
      return SendMessage(combo->parent, message, info.CtlID, reinterpret_cast<LPARAM>(&info));
    }
    case WM_CTLCOLORLISTBOX:
      return SendMessage(combo->parent, message, wParam, lParam);
    case WM_SETTEXT:
      if (combo->edit) return SendMessage(combo->edit, message, wParam, lParam);
      if (combo->DropDownList()) {
        const char* text = reinterpret_cast<const char*>(lParam);
        LRESULT index = ToList(*combo, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lParam);
        // Text that matches no item is refused, except null or empty text: LB_ERR is -1, and
        // selecting index -1 clears the selection.
        if (index == LB_ERR && text && *text) return CB_ERR;
        ToList(*combo, LB_SETCURSEL, static_cast<WPARAM>(index));
        Refresh(*combo);
        return TRUE;
      }
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      if (combo->edit) return SendMessage(combo->edit, message, wParam, lParam);
      if (!combo->DropDownList()) return DefWindowProc(hwnd, message, wParam, lParam);
      std::string text = ItemText(*combo, Selection(*combo));
      if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
      char* buffer = reinterpret_cast<char*>(lParam);
      // A zero size must be caught here, as wParam - 1 would wrap round to a huge count.
      if (!buffer || wParam == 0) return 0;
      // The size includes the terminator: "Hello" into 4 bytes gives "Hel" and returns 3.
      size_t count = std::min<size_t>(text.size(), wParam - 1);
      text.copy(buffer, count);
      buffer[count] = '\0';
      return static_cast<LRESULT>(count);
    }

    case CB_ADDSTRING:
      return ToList(*combo, LB_ADDSTRING, wParam, lParam);
    case CB_INSERTSTRING:
      return ToList(*combo, LB_INSERTSTRING, wParam, lParam);
    case CB_DELETESTRING: {
      int before = Selection(*combo);
      LRESULT result = ToList(*combo, LB_DELETESTRING, wParam, lParam);
      // Deleting an item can shift or clear the selection; the field is redrawn just when its
      // index changed.
      if (result != LB_ERR && Selection(*combo) != before) Refresh(*combo);
      return result;
    }
    case CB_RESETCONTENT:
      ToList(*combo, LB_RESETCONTENT);
      Refresh(*combo);
      return CB_OKAY;
    case CB_GETCOUNT:
      return ToList(*combo, LB_GETCOUNT);
    case CB_GETLBTEXT:
      return ToList(*combo, LB_GETTEXT, wParam, lParam);
    case CB_GETLBTEXTLEN:
      return ToList(*combo, LB_GETTEXTLEN, wParam, lParam);
    case CB_GETITEMDATA:
      return ToList(*combo, LB_GETITEMDATA, wParam, lParam);
    case CB_SETITEMDATA:
      return ToList(*combo, LB_SETITEMDATA, wParam, lParam);
    case CB_FINDSTRING:
      return ToList(*combo, LB_FINDSTRING, wParam, lParam);
    case CB_FINDSTRINGEXACT:
      return ToList(*combo, LB_FINDSTRINGEXACT, wParam, lParam);
    case CB_GETCURSEL:
      // While the list is open its selection may be a mere hover highlight, so the committed index
      // is returned instead.
      return combo->dropped && combo->selected_at_drop != Selection(*combo)
                 ? combo->selected_at_drop
                 : Selection(*combo);
    case CB_SETCURSEL: {
      LRESULT result = ToList(*combo, LB_SETCURSEL, wParam, lParam);
      // The program's choice becomes the committed one, so closing the list neither undoes it nor
      // reports it as the user's.
      if (combo->dropped) combo->selected_at_drop = Selection(*combo);
      Refresh(*combo);
      return result;
    }
    case CB_SELECTSTRING: {
      LRESULT result = ToList(*combo, LB_SELECTSTRING, wParam, lParam);
      if (result != LB_ERR) Refresh(*combo);
      return result;
    }
    case CB_GETTOPINDEX:
      return ToList(*combo, LB_GETTOPINDEX);
    case CB_SETTOPINDEX:
      return ToList(*combo, LB_SETTOPINDEX, wParam);
    case CB_SHOWDROPDOWN:
      if (wParam) {
        Drop(*combo);
      } else {
        Close(*combo, false);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return combo->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      auto* rect = reinterpret_cast<RECT*>(lParam);
      if (!rect) return CB_ERR;
      *rect = DroppedRect(*combo);
      return TRUE;
    }
    case CB_GETDROPPEDWIDTH: {
      RECT rect = DroppedRect(*combo);
      return rect.right - rect.left;
    }
    case CB_SETDROPPEDWIDTH: {
      // Takes effect the next time Drop places the list. The result is the width that will be
      // used, which can be more than was asked for.
      combo->dropped_width = static_cast<int>(wParam);
      RECT rect = DroppedRect(*combo);
      return rect.right - rect.left;
    }
    case CB_GETITEMHEIGHT:
      // Index -1 means the field; other indexes refer to the list's items.
      if (static_cast<int>(wParam) == -1) return combo->field_height;
      return ToList(*combo, LB_GETITEMHEIGHT, wParam);
    case CB_SETITEMHEIGHT: {
      int height = LOWORD(lParam);
      if (static_cast<int>(wParam) != -1) return ToList(*combo, LB_SETITEMHEIGHT, wParam, lParam);
      if (height <= 0 || height > 255) return CB_ERR;
      // Stored before the resize, as in WM_SETFONT. The given height is the whole field, with no
      // padding added.
      combo->field_height = height;
      RECT rect;
      GetWindowRect(hwnd, &rect);
      SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return CB_OKAY;
    }
    case CB_LIMITTEXT:
      // Succeeds without an edit part too, where there is no typed text to limit.
      if (combo->edit) SendMessage(combo->edit, kEditLimitText, wParam, 0);
      return TRUE;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

// Has to run before the first WC_COMBOBOX window is created.
void RegisterComboBoxClass() {
  RegisterControlClass(WC_COMBOBOX, ComboProc);
}

}  // namespace platform::controls
