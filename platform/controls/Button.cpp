/*
 * Implements the BUTTON window class: push, default, check, radio and owner-drawn buttons and
 * group boxes, told apart by the type bits of the window style. The window procedure finds the
 * ButtonState kept for the window and passes it to small helpers. Mouse and Space take the same
 * path, Press, then Release, then Click, which updates the check mark and then tells the parent.
 * Owner-drawn buttons redraw a change of press or focus at once; the others invalidate themselves
 * and are painted later from the same state. The class must be registered before such a window can
 * be created.
 */
#include "platform/controls/Button.h"

#include "platform/controls/ControlSupport.h"

namespace platform::controls {

namespace {

struct ButtonState {
  // The low two bits hold the check value, 0 to 2, which is why the code masks with 3. BM_GETSTATE
  // returns the whole word.
  WPARAM state = 0;  // BST_ check bits, BST_PUSHED, BST_FOCUS
  HFONT font = nullptr;
  bool tracking = false;  // pressed by mouse or Space, waiting for the release
};

// Dereferences without a test, so call it only for a window whose state TrackState has already
// confirmed.
ButtonState& StateFor(HWND hwnd) {
  return *StateOf<ButtonState>(hwnd);
}

// Read from the style each time and not cached, because BM_SETSTYLE can change the type of a
// living button.
DWORD TypeOf(HWND hwnd) {
  return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & BS_TYPEMASK;
}

bool IsRadio(DWORD type) {
  return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

bool IsCheckable(DWORD type) {
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
         type == BS_AUTO3STATE || IsRadio(type);
}

UINT OwnerDrawState(const ButtonState& state) {
  UINT result = 0;
  if (state.state & BST_PUSHED) result |= ODS_SELECTED;
  if (state.state & BST_FOCUS) result |= ODS_FOCUS;
  return result;
}

// Owner-drawn buttons redraw a change of pressed or focus state at once,
// naming what changed, as Win32 does.
void DrawOwnerChange(HWND hwnd, UINT action) {
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  AskColors(hwnd, dc, WM_CTLCOLORBTN);
  SendDrawItem(hwnd, dc, ODT_BUTTON, action, OwnerDrawState(StateFor(hwnd)));
  ReleaseDC(hwnd, dc);
}

// No erase is asked for: the push and check painters fill the whole client area themselves, and
// erasing first would flicker.
void Redraw(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
}

void DrawLabel(HWND hwnd, HDC dc, RECT area, UINT format, bool enabled) {
  std::string text = TextOf(hwnd);
  if (text.empty()) return;
  SetBkMode(dc, TRANSPARENT);
  if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
  // DrawText centres vertically only with DT_SINGLELINE, so wrapped text starts at the top of its
  // area.
  if (style & BS_MULTILINE)
    format |= DT_WORDBREAK;
  else
    format |= DT_SINGLELINE | DT_VCENTER;
  DrawText(dc, text.c_str(), -1, &area, format);
}

// BS_CENTER is the left and right bits together, so it serves as the mask too. With neither bit
// set the caller's default holds: centred for push buttons, left for check marks.
UINT HorizontalFormat(DWORD style, UINT fallback) {
  switch (style & BS_CENTER) {
    case BS_LEFT:
      return DT_LEFT;
    case BS_RIGHT:
      return DT_RIGHT;
    case BS_CENTER:
      return DT_CENTER;
    default:
      return fallback;
  }
}

// Draws one-pixel rings inwards: width 2 on a 10 by 10 area frames 0 to 10, then 1 to 9. The
// rectangle is a copy, so the caller's stays as it was.
void FillFrame(HDC dc, RECT rect, int width, int color) {
  HBRUSH brush = GetSysColorBrush(color);
  for (int i = 0; i < width; ++i) {
    FrameRect(dc, &rect, brush);
    InflateRect(&rect, -1, -1);
  }
}

void PaintPush(HWND hwnd, HDC dc, const ButtonState& state, DWORD style) {
  RECT client = ClientRectOf(hwnd);
  HBRUSH back = AskColors(hwnd, dc, WM_CTLCOLORBTN);
  FillRect(dc, &client, back);
  bool pushed = state.state & BST_PUSHED;
  bool is_default = TypeOf(hwnd) == BS_DEFPUSHBUTTON;
  RECT face = client;
  FillRect(dc, &face, GetSysColorBrush(pushed ? COLOR_3DLIGHT : COLOR_BTNFACE));
  // The button Enter presses is framed in the accent: the frame colour's
  // line barely shows on a dark face.
  int frame = pushed ? COLOR_BTNSHADOW : is_default ? COLOR_HIGHLIGHT : COLOR_WINDOWFRAME;
  FillFrame(dc, face, is_default ? 2 : 1, frame);
  RECT label = client;
  InflateRect(&label, -4, -2);
  // The text moves down and right by a pixel, so the face looks pressed in.
  if (pushed) OffsetRect(&label, 1, 1);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  DrawLabel(hwnd, dc, label, HorizontalFormat(style, DT_CENTER), IsWindowEnabled(hwnd));
  if ((state.state & BST_FOCUS) && FocusCuesShown(hwnd)) {
    RECT focus = client;
    InflateRect(&focus, -2, -2);
    DrawFocusRing(dc, focus);
  }
}

// The tick's offsets in PaintMark are drawn for a box of this size; change them together.
constexpr int kBoxSize = 13;

void PaintMark(HDC dc, RECT box, DWORD type, WPARAM check, bool pushed, bool enabled) {
  HBRUSH fill = GetSysColorBrush(pushed || !enabled ? COLOR_BTNFACE : COLOR_WINDOW);
  // The previous brush and pen are kept so they can go back before our pen is deleted; GDI objects
  // must not be deleted while selected.
  HGDIOBJ old_brush = SelectObject(dc, fill);
  HPEN frame = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ old_pen = SelectObject(dc, frame);
  if (IsRadio(type)) {
    Ellipse(dc, box.left, box.top, box.right, box.bottom);
  } else {
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
  }
  int mark = enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT;
  if (check == BST_INDETERMINATE) mark = COLOR_GRAYTEXT;
  if (check != BST_UNCHECKED) {
    RECT inner = box;
    if (IsRadio(type)) {
      // Shrinks the 13-pixel circle to a dot of 7. Without a pen an ellipse comes out a pixel
      // short at the right and bottom, hence the + 1 below.
      InflateRect(&inner, -3, -3);
      SelectObject(dc, GetSysColorBrush(mark));
      SelectObject(dc, GetStockObject(NULL_PEN));
      Ellipse(dc, inner.left, inner.top, inner.right + 1, inner.bottom + 1);
    } else {
      // A tick of three-pixel-thick strokes.
      HPEN tick = CreatePen(PS_SOLID, 1, GetSysColor(mark));
      SelectObject(dc, tick);
      // Draws the same line three times, one pixel lower each time. It goes from (3, 5) down to
      // (5, 7) and up to (10, 2) within the box.
      for (int dy = 0; dy < 3; ++dy) {
        MoveToEx(dc, box.left + 3, box.top + 5 + dy, nullptr);
        LineTo(dc, box.left + 5, box.top + 7 + dy);
        LineTo(dc, box.left + 10, box.top + 2 + dy);
      }
      // Takes the tick's pen out of the DC so that it can be deleted.
      SelectObject(dc, frame);
      DeleteObject(tick);
    }
  }
  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  DeleteObject(frame);
}

void PaintCheck(HWND hwnd, HDC dc, const ButtonState& state, DWORD style) {
  RECT client = ClientRectOf(hwnd);
  HBRUSH back = AskColors(hwnd, dc, WM_CTLCOLORSTATIC);
  FillRect(dc, &client, back);
  bool left_text = style & BS_LEFTTEXT;
  // Centres the box vertically: in a client 20 high it starts at (20 - 13) / 2 = 3.
  int top = (client.top + client.bottom - kBoxSize) / 2;
  int box_left = left_text ? client.right - kBoxSize : client.left;
  RECT box{box_left, top, box_left + kBoxSize, top + kBoxSize};
  bool enabled = IsWindowEnabled(hwnd);
  PaintMark(dc, box, TypeOf(hwnd), state.state & 3, state.state & BST_PUSHED, enabled);
  RECT label = client;
  if (left_text)
    label.right = box.left - 4;
  else
    label.left = box.right + 4;
  DrawLabel(hwnd, dc, label, HorizontalFormat(style, DT_LEFT), enabled);
  // The ring goes round the label, so a button without text gets none. It is widened by 2 but kept
  // from crossing the left edge.
  if ((state.state & BST_FOCUS) && GetWindowTextLength(hwnd) > 0 && FocusCuesShown(hwnd)) {
    RECT focus = label;
    InflateRect(&focus, 2, 0);
    focus.left = std::max(focus.left, client.left);
    DrawFocusRing(dc, focus);
  }
}

void PaintGroup(HWND hwnd, HDC dc) {
  RECT client = ClientRectOf(hwnd);
  HBRUSH back = AskColors(hwnd, dc, WM_CTLCOLORSTATIC);
  HGDIOBJ old_font = SelectObject(dc, FontOrDefault(StateFor(hwnd).font));
  TEXTMETRIC metrics;
  GetTextMetrics(dc, &metrics);
  RECT frame = client;
  // The top line runs through the middle of the caption: with text 16 high it lies at 8.
  frame.top += metrics.tmHeight / 2;
  FillFrame(dc, frame, 1, COLOR_BTNSHADOW);
  std::string text = TextOf(hwnd);
  if (!text.empty()) {
    SIZE size;
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The filled gap in the frame leaves 2 pixels on both sides of the text: a caption 40 wide
    // clears 8 to 52 and is drawn from 10. The right end is held back to leave the frame's corner
    // standing.
    RECT label{client.left + 8, client.top, client.left + 12 + size.cx, client.top + size.cy};
    label.right = std::min(label.right, client.right - 2);
    FillRect(dc, &label, back);
    label.left += 2;
    SetBkMode(dc, TRANSPARENT);
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawText(dc, text.c_str(), -1, &label, DT_LEFT | DT_SINGLELINE);
  }
  SelectObject(dc, old_font);
}

void Paint(HWND hwnd, HDC dc) {
  auto& state = StateFor(hwnd);
  DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
  DWORD type = style & BS_TYPEMASK;
  if (type == BS_OWNERDRAW) {
    AskColors(hwnd, dc, WM_CTLCOLORBTN);
    SendDrawItem(hwnd, dc, ODT_BUTTON, ODA_DRAWENTIRE, OwnerDrawState(state));
    return;
  }
  if (type == BS_GROUPBOX) return PaintGroup(hwnd, dc);
  HGDIOBJ old_font = SelectObject(dc, FontOrDefault(state.font));
  // A check or radio button with BS_PUSHLIKE keeps its check behaviour but is drawn as a push
  // button.
  if (IsCheckable(type) && !(style & BS_PUSHLIKE))
    PaintCheck(hwnd, dc, state, style);
  else
    PaintPush(hwnd, dc, state, style);
  SelectObject(dc, old_font);
}

void SetPushed(HWND hwnd, bool pushed) {
  auto& state = StateFor(hwnd);
  // Without this early return each mouse move during a press would cause a redraw.
  if (((state.state & BST_PUSHED) != 0) == pushed) return;
  state.state = pushed ? (state.state | BST_PUSHED) : (state.state & ~BST_PUSHED);
  if (TypeOf(hwnd) == BS_OWNERDRAW)
    DrawOwnerChange(hwnd, ODA_SELECT);
  else
    Redraw(hwnd);
}

void SetCheck(HWND hwnd, WPARAM check) {
  DWORD type = TypeOf(hwnd);
  if (!IsCheckable(type)) return;
  bool three = type == BS_3STATE || type == BS_AUTO3STATE;
  // A value past the type's range becomes its highest: 2 on a two-state box is stored as 1.
  if (check > (three ? BST_INDETERMINATE : BST_CHECKED))
    check = three ? BST_INDETERMINATE : BST_CHECKED;
  auto& state = StateFor(hwnd);
  if (IsRadio(type)) {
    // The checked radio button of a group is the one Tab stops at.
    LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
    SetWindowLongPtr(hwnd, GWL_STYLE, check ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
  }
  // Comes after the tab stop update, which has to happen even when the check value stays the same.
  if ((state.state & 3) == check) return;
  state.state = (state.state & ~WPARAM{3}) | check;
  Redraw(hwnd);
}

bool StartsGroup(HWND hwnd) {
  return GetWindowLongPtr(hwnd, GWL_STYLE) & WS_GROUP;
}

// Walks back to the nearest WS_GROUP sibling, or the first one, then forward to the next. With A
// and D starting groups in A B C D, a click on C clears A and B and stops at D.
void UncheckGroupSiblings(HWND hwnd) {
  HWND first = hwnd;
  while (!StartsGroup(first)) {
    HWND previous = GetWindow(first, GW_HWNDPREV);
    if (!previous) break;
    first = previous;
  }
  for (HWND sibling = first; sibling; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
    if (sibling != first && StartsGroup(sibling)) break;
    if (sibling == hwnd) continue;
    // Asks each sibling what it is, so other controls within the group are left alone.
    LRESULT code = SendMessage(sibling, WM_GETDLGCODE, 0, 0);
    if ((code & (DLGC_BUTTON | DLGC_RADIOBUTTON)) == (DLGC_BUTTON | DLGC_RADIOBUTTON))
      SendMessage(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

void Click(HWND hwnd) {
  DWORD type = TypeOf(hwnd);
  WPARAM check = StateFor(hwnd).state & 3;
  switch (type) {
    case BS_AUTOCHECKBOX:
      SendMessage(hwnd, BM_SETCHECK, check ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      // Cycles unchecked, checked, indeterminate and back: 0, 1, 2, 0.
      SendMessage(hwnd, BM_SETCHECK, (check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON:
      SendMessage(hwnd, BM_SETCHECK, BST_CHECKED, 0);
      UncheckGroupSiblings(hwnd);
      break;
    // The types without AUTO keep their mark; the parent decides what to do with the click.
    default:
      break;
  }
  // Sent last, so the parent's handler already reads the new check value.
  NotifyParent(hwnd, BN_CLICKED);
}

void Press(HWND hwnd) {
  StateFor(hwnd).tracking = true;
  SetCapture(hwnd);
  SetPushed(hwnd, true);
}

// The end of a press: clicks when `inside`.
void Release(HWND hwnd, bool inside) {
  auto& state = StateFor(hwnd);
  if (!state.tracking) return;
  // Cleared before the capture is released, because that sends WM_CAPTURECHANGED, which would take
  // a press still being tracked as cancelled.
  state.tracking = false;
  // Read before the state is reset: a press dragged outside is no longer pushed and must not
  // click.
  bool was_pushed = state.state & BST_PUSHED;
  SetPushed(hwnd, false);
  if (GetCapture() == hwnd) ReleaseCapture();
  // The redraw and capture messages above can run foreign code, so the window is checked for being
  // there still.
  if (inside && was_pushed && IsWindow(hwnd)) Click(hwnd);
}

// The coordinates are signed: under capture the pointer may be left of or above the button, with
// negative values.
bool Inside(HWND hwnd, LPARAM lParam) {
  RECT client = ClientRectOf(hwnd);
  return PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
}

// Tells the dialog manager what Enter and the arrow keys may do with the control; a group box
// counts as static text.
LRESULT DialogCode(DWORD type) {
  switch (type) {
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW:
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON:
      return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
      return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX:
      return DLGC_STATIC;
    default:
      return DLGC_BUTTON;
  }
}

void SetFocusState(HWND hwnd, bool focused) {
  auto& state = StateFor(hwnd);
  state.state = focused ? (state.state | BST_FOCUS) : (state.state & ~BST_FOCUS);
  if (TypeOf(hwnd) == BS_OWNERDRAW)
    DrawOwnerChange(hwnd, ODA_FOCUS);
  else
    Redraw(hwnd);
}

bool Notifies(HWND hwnd) {
  return GetWindowLongPtr(hwnd, GWL_STYLE) & BS_NOTIFY;
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // With no state for this window the helpers below would dereference null, so such messages get
  // default handling.
  if (!TrackState<ButtonState>(hwnd, message)) return DefWindowProc(hwnd, message, wParam, lParam);
  auto& state = StateFor(hwnd);
  switch (message) {
    case WM_GETDLGCODE:
      return DialogCode(TypeOf(hwnd));
    case WM_NCHITTEST:
      // A group box lets clicks reach the controls it frames.
      if (TypeOf(hwnd) == BS_GROUPBOX) return HTTRANSPARENT;
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      PaintControl(hwnd, wParam, &Paint);
      return 0;
    case WM_SETFONT:
      state.font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) Redraw(hwnd);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state.font);
    case WM_SETTEXT: {
      LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
      Redraw(hwnd);
      return result;
    }
    case WM_ENABLE:
      Redraw(hwnd);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Notifies(hwnd) || TypeOf(hwnd) == BS_OWNERDRAW || TypeOf(hwnd) == BS_RADIOBUTTON) {
        NotifyParent(hwnd, BN_DOUBLECLICKED);
        return 0;
      }
      [[fallthrough]];
    case WM_LBUTTONDOWN:
      if (TypeOf(hwnd) == BS_GROUPBOX) return 0;
      if (GetFocus() != hwnd) SetFocus(hwnd);
      Press(hwnd);
      return 0;
    case WM_MOUSEMOVE:
      // The pressed look follows the pointer out of the button and back while the press lasts.
      if (state.tracking && GetCapture() == hwnd) SetPushed(hwnd, Inside(hwnd, lParam));
      return 0;
    case WM_LBUTTONUP:
      Release(hwnd, Inside(hwnd, lParam));
      return 0;
    case WM_KEYDOWN:
      // A held Space repeats WM_KEYDOWN; the tracking test lets only the first one start a press.
      if (wParam == VK_SPACE && TypeOf(hwnd) != BS_GROUPBOX && !state.tracking) Press(hwnd);
      return 0;
    case WM_KEYUP:
      // A key has no position, so its release counts as inside.
      if (wParam == VK_SPACE) Release(hwnd, true);
      return 0;
    case WM_CAPTURECHANGED:
      // Capture went to another window: the press ends without a click.
      if (state.tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
        state.tracking = false;
        SetPushed(hwnd, false);
      }
      return 0;
    case WM_SETFOCUS:
      SetFocusState(hwnd, true);
      if (Notifies(hwnd)) NotifyParent(hwnd, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // Ends a press without a click before the focus bit is taken away.
      if (state.tracking) Release(hwnd, false);
      SetFocusState(hwnd, false);
      if (Notifies(hwnd)) NotifyParent(hwnd, BN_KILLFOCUS);
      return 0;
    case BM_GETCHECK:
      return static_cast<LRESULT>(state.state & 3);
    case BM_SETCHECK:
      SetCheck(hwnd, wParam);
      return 0;
    case BM_GETSTATE:
      return static_cast<LRESULT>(state.state);
    case BM_SETSTATE:
      SetPushed(hwnd, wParam != 0);
      return 0;
    case BM_SETSTYLE: {
      LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
      // Replaces the type bits only, so alignment, tab stop and the other style bits survive.
      SetWindowLongPtr(hwnd, GWL_STYLE,
                       (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | (wParam & BS_TYPEMASK));
      if (lParam) Redraw(hwnd);
      return 0;
    }
    case BM_CLICK:
      // Goes the way of a real click, focus included. The point 0, 0 lies inside the client area,
      // so the release counts.
      SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessage(hwnd, WM_LBUTTONUP, 0, 0);
      return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterButtonClass() {
  // CS_DBLCLKS is what makes Windows-style double-click messages arrive; the redraw flags repaint
  // the centred content after a change of size.
  RegisterControlClass("BUTTON", &ButtonProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, IDC_ARROW);
}

}  // namespace platform::controls
