/*
 * Makes a push button that shows a colour and opens a popup of swatches, with optional "automatic"
 * and "custom" text entries. A click runs DropDown, which notifies the parent and calls RunPopup;
 * that creates the popup and stays in RunModalLoop until a choice, a cancel or the loss of mouse
 * capture. Highlight keeps the entry under the mouse or keys in hot_ and its colour in chosen_,
 * and RunPopup turns these into color_ after the popup is gone. The custom entry asks a
 * replaceable colour dialog instead. LayOutPopup sets the rectangles that drawing, hit testing and
 * tooltips share, so it must run before them.
 */
#include "ui/buttons/ColorPickerButton.h"

#include <algorithm>

#include "platform/commdlg/ColorDialog.h"
#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiText.h"
#include "platform/window/Input.h"
#include "platform/window/Monitors.h"
#include "platform/window/Painting.h"

namespace ui {

// Values are COLORREFs, with red in the lowest byte: 0x002AA5 is red 0xA5, green 0x2A, blue 0. The
// position is the entry's index and its place in the grid, eight to a row, so index 10 is row 1,
// column 2. Reordering the table moves the swatches.
const std::array<PickerColor, 40> kPickerColors = {{
    {0x000000, "Black"},        {0x002AA5, "Brown"},          {0x404000, "Dark Olive Green"},
    {0x005500, "Dark Green"},   {0x5E0000, "Dark Teal"},      {0x8B0000, "Dark blue"},
    {0x82004B, "Indigo"},       {0x282828, "Dark grey"},      {0x00008B, "Dark red"},
    {0x2068FF, "Orange"},       {0x008B8B, "Dark yellow"},    {0x009300, "Green"},
    {0x8E8E38, "Teal"},         {0xFF0000, "Blue"},           {0xC07B7B, "Blue-grey"},
    {0x666666, "Grey - 40"},    {0x0000FF, "Red"},            {0x5BADFF, "Light orange"},
    {0x32CD32, "Lime"},         {0x71B33C, "Sea green"},      {0xD4FF7F, "Aqua"},
    {0xC09E7D, "Light blue"},   {0x800080, "Violet"},         {0x7F7F7F, "Grey - 50"},
    {0xCBC0FF, "Pink"},         {0x00D7FF, "Gold"},           {0x00FFFF, "Yellow"},
    {0x00FF00, "Bright green"}, {0xD0E040, "Turquoise"},      {0xFFFFC0, "Skyblue"},
    {0x480048, "Plum"},         {0xC0C0C0, "Light grey"},     {0xE1E4FF, "Rose"},
    {0x8CB4D2, "Tan"},          {0xE0FFFF, "Light yellow"},   {0x98FB98, "Pale green "},
    {0xEEEEAF, "Pale turquoise"}, {0x8B8368, "Pale blue"},    {0xFAE6E6, "Lavender"},
    {0xFFFFFF, "White"},
}};

namespace {

constexpr const char kPopupClass[] = "ColorPicker";
constexpr int kColumns = 8;
constexpr int kCount = static_cast<int>(kPickerColors.size());
// Rounds up so that a partly filled last row still counts: 40 colours give 5 rows, 41 would give
// 6.
constexpr int kRows = kCount / kColumns + (kCount % kColumns ? 1 : 0);
constexpr int kCell = 18;
constexpr int kTextInset = 5;  // a 2-px frame and a 3-px gap
constexpr int kCellInset = 2;

// Fully opened, any colour, the shared custom colours; it starts from the
// current colour unless that is 0.
bool SystemColorDialog(ColorDialogRequest& request) {
  CHOOSECOLOR cc;
  cc.lStructSize = sizeof(cc);
  cc.hwndOwner = request.owner;
  cc.rgbResult = request.color;
  cc.lpCustColors = request.customColors;
  cc.Flags = CC_FULLOPEN | CC_ANYCOLOR | (request.color ? CC_RGBINIT : 0);
  // On cancel the request's colour stays as it was, and RunPopup treats the false as a cancelled
  // choice.
  if (!::ChooseColor(&cc)) return false;
  request.color = cc.rgbResult;
  return true;
}
// RunPopup opens the dialog through this pointer, so SetColorDialogFunction can put another one in
// its place for all pickers.
ColorDialogFunction g_color_dialog = &SystemColorDialog;

// Shared by every picker of the process, as the system dialog keeps them.
COLORREF g_custom_colors[16] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};

// Connects the popup to its picker. CreatePopup passes the picker as the creation parameter;
// WM_NCCREATE stores it in the window, and later messages find it there. Messages that arrive
// before it is stored get the default handling.
LRESULT PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    ::SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* picker = reinterpret_cast<CColorPickerButton*>(::GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (picker) return picker->PopupMessage(hwnd, message, wParam, lParam);
  return ::DefWindowProc(hwnd, message, wParam, lParam);
}

int Blend(int menu, int highlight) {
  // The weights add up to 255, so dividing by 256 keeps the result within a byte: menu 240 and
  // highlight 0 give 194, and 255 with 255 gives 254.
  return (menu * 207 + highlight * 48) / 256;
}

}  // namespace

// Returns the previous function so that a caller can put it back; null restores the system dialog.
ColorDialogFunction SetColorDialogFunction(ColorDialogFunction function) {
  ColorDialogFunction old = g_color_dialog;
  g_color_dialog = function ? function : &SystemColorDialog;
  return old;
}

// The default colour stands in wherever color_ is kColorAutomatic: on the button's face and as the
// custom dialog's starting colour.
CColorPickerButton::CColorPickerButton() : default_color_(GetSysColor(COLOR_APPWORKSPACE)) {}

CColorPickerButton::~CColorPickerButton() {
  if (button_tooltip_ && ::IsWindow(button_tooltip_)) ::DestroyWindow(button_tooltip_);
}

BOOL CColorPickerButton::SubclassWindow(HWND button) {
  // If the base cannot subclass the button, its style stays as it was and no tooltip is made.
  if (!BoundWindowBase::SubclassWindow(button)) return FALSE;
  // The button type is one number in the low bits, so the old one is masked out before
  // BS_OWNERDRAW is set; the other style bits stay.
  const LONG_PTR style = ::GetWindowLongPtr(button, GWL_STYLE);
  ::SetWindowLongPtr(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
  button_tooltip_ = ::CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                   button, nullptr, nullptr, nullptr);
  if (button_tooltip_) {
    // The whole button is the tool: TTF_IDISHWND makes uId a window handle. Without TTF_SUBCLASS
    // the tooltip sees no mouse messages by itself, which is why OnMouseMove and OnMouseButton
    // relay them. Times are in milliseconds, so the tip waits 1 second and stays for 10; a maximum
    // width of 300 pixels lets long texts wrap.
    TOOLINFO tool{};
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = button;
    tool.uId = reinterpret_cast<UINT_PTR>(button);
    static char text[] = "";
    tool.lpszText = text;
    ::SendMessage(button_tooltip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessage(button_tooltip_, TTM_SETDELAYTIME, TTDT_INITIAL, 1000);
    ::SendMessage(button_tooltip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, 10000);
    ::SendMessage(button_tooltip_, TTM_SETMAXTIPWIDTH, 0, 300);
  }
  return TRUE;
}

// Sends no notification: the parent hears only of changes made through the popup. It also works
// before a button is attached, when there is nothing to repaint.
void CColorPickerButton::SetColor(COLORREF color) {
  color_ = color;
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, FALSE);
}

void CColorPickerButton::Notify(UINT code, COLORREF color, bool valid) {
  HWND parent = ::GetParent(m_hWnd);
  if (!parent) return;
  // May live on the stack because SendMessage returns only after the parent has handled it. The
  // parent's handler can therefore also change this picker before the next step runs.
  NMCOLORPICKER nm{};
  nm.hdr.hwndFrom = m_hWnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(m_hWnd));
  nm.hdr.code = code;
  nm.bValid = valid ? TRUE : FALSE;
  nm.clr = color;
  ::SendMessage(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// The button's own WM_COMMAND, handed back to it by the parent. Only the click opens the popup;
// other codes are passed on.
LRESULT CColorPickerButton::OnReflectedCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (HIWORD(wParam) != BN_CLICKED) {
    handled = FALSE;
    return 0;
  }
  DropDown();
  return 0;
}

// Runs the popup to its end and returns whether a colour was chosen. The parent gets CPN_DROPDOWN
// first, CPN_SELCHANGE if the colour differs, then CPN_CLOSEUP, and finally CPN_SELENDOK or
// CPN_SELENDCANCEL.
bool CColorPickerButton::DropDown() {
  // RunModalLoop goes on dispatching other messages, so a second click could arrive here while the
  // popup is open.
  if (popup_open_) return false;
  // Set before the repaint because OnDrawItem reads it to show the button pushed in.
  popup_open_ = true;
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
  ::UpdateWindow(m_hWnd);
  Notify(CPN_DROPDOWN, color_);
  // Taken after CPN_DROPDOWN, so a colour the parent sets in that notification counts as the
  // starting one.
  const COLORREF before = color_;
  const bool chosen = RunPopup();
  popup_open_ = false;
  if (chosen) {
    if (color_ != before) Notify(CPN_SELCHANGE, color_);
    Notify(CPN_CLOSEUP, color_);
    Notify(CPN_SELENDOK, color_);
  } else {
    // With tracking on, Highlight has already written trial colours to color_ and announced them,
    // so a cancel must restore the old colour and announce that too. Without tracking, a cancel
    // leaves color_ as it was.
    if (track_ && color_ != before) {
      color_ = before;
      Notify(CPN_SELCHANGE, color_);
    }
    Notify(CPN_CLOSEUP, color_);
    Notify(CPN_SELENDCANCEL, color_);
  }
  // The parent may have destroyed the button while handling the closing notifications.
  if (::IsWindow(m_hWnd)) {
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    ::UpdateWindow(m_hWnd);
  }
  return chosen;
}

// Sets up the colours, font and window class for one opening, runs the loop, and takes everything
// down again. color_ gets the final choice only after the popup has been destroyed.
bool CColorPickerButton::RunPopup() {
  background_ = GetSysColor(COLOR_MENU);
  border_ = GetSysColor(COLOR_HIGHLIGHT);
  hot_fill_ = GetSysColor(COLOR_HIGHLIGHT);
  hot_text_ = GetSysColor(COLOR_HIGHLIGHTTEXT);
  text_ = GetSysColor(COLOR_MENUTEXT);
  selected_fill_ = RGB(Blend(GetRValue(background_), GetRValue(border_)),
                       Blend(GetGValue(background_), GetGValue(border_)),
                       Blend(GetBValue(background_), GetBValue(border_)));
  // The object is used again for each opening, so leftovers of the last one are cleared here.
  // CreatePopup sets selected_ afterwards.
  hot_ = selected_ = kNone;
  chosen_ = color_;
  result_chosen_ = false;
  loop_done_ = false;
  LOGFONT lf{};
  GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  // Needed before CreatePopup, since LayOutPopup measures the entry texts with the font that
  // DrawEntry later uses.
  font_ = CreateFontIndirect(&lf);

  WNDCLASSEX wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_SAVEBITS;
  wc.lpfnWndProc = &PopupProc;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A class background may be a system colour number plus one in place of a brush handle.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_MENU + 1));
  wc.lpszClassName = kPopupClass;
  RegisterClassEx(&wc);

  bool chosen = false;
  if (CreatePopup()) {
    RunModalLoop();
    chosen = result_chosen_;
    if (popup_tooltip_) ::DestroyWindow(popup_tooltip_);
    popup_tooltip_ = nullptr;
    // popup_ is cleared before the window is destroyed, so PopupMessage and Highlight no longer
    // draw on it during the teardown.
    HWND popup = popup_;
    popup_ = nullptr;
    ::DestroyWindow(popup);
    if (chosen) {
      // hot_ still holds the entry that ended the loop. The custom entry has no colour of its own
      // in chosen_, so it must be told apart here.
      if (hot_ == kCustom) {
        ColorDialogRequest request;
        request.owner = m_hWnd;
        // kColorAutomatic is a marker and not a colour to start the dialog with, so the default
        // colour goes in its place.
        request.color = color_ == kColorAutomatic ? default_color_ : color_;
        request.customColors = g_custom_colors;
        if (g_color_dialog(request))
          color_ = request.color;
        else
          chosen = false;
      } else {
        color_ = chosen_;
      }
    }
  }
  DeleteObject(font_);
  font_ = nullptr;
  // A class can be unregistered only when none of its windows are left, so this follows the
  // popup's destruction. The next opening registers it again.
  UnregisterClass(kPopupClass, nullptr);
  return chosen;
}

// Creates the popup hidden, gives it its layout, tooltips and selected entry, then shows it and
// takes the mouse capture. False means that no window was made and there is nothing to destroy.
bool CColorPickerButton::CreatePopup() {
  RECT button{};
  ::GetWindowRect(m_hWnd, &button);
  // The 10 by 10 size is provisional: the texts are measured on the popup's own device context, so
  // the window has to exist before its size is known.
  popup_ = ::CreateWindowEx(WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, button.left, button.bottom,
                          10, 10, ::GetParent(m_hWnd), nullptr, nullptr, this);
  if (!popup_) return false;
  LayOutPopup(button);

  popup_tooltip_ = ::CreateWindowEx(0, TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0,
                                  popup_, nullptr, nullptr, nullptr);
  if (popup_tooltip_) {
    // One tool for each swatch, taking its area from EntryRect, so the layout must be done by now.
    // Ids start at 1: swatch 0 is tool 1 and swatch 39 is tool 40.
    for (int i = 0; i < kCount; ++i) {
      TOOLINFO tool{};
      tool.hwnd = popup_;
      tool.uId = static_cast<UINT_PTR>(i + 1);
      tool.rect = EntryRect(i);
      tool.lpszText = const_cast<char*>(kPickerColors[i].name);
      ::SendMessage(popup_tooltip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }

  if (color_ == kColorAutomatic && !automatic_text_.empty()) {
    selected_ = kAutomatic;
  } else {
    // Finds the first swatch with exactly the current colour. A colour outside the table marks the
    // custom entry, if that has a text; otherwise nothing is marked.
    auto it = std::find_if(kPickerColors.begin(), kPickerColors.end(),
                           [&](const PickerColor& c) { return c.value == color_; });
    if (it != kPickerColors.end())
      selected_ = static_cast<int>(it - kPickerColors.begin());
    else if (!custom_text_.empty())
      selected_ = kCustom;
  }

  ::ShowWindow(popup_, SW_SHOWNA);
  ::UpdateWindow(popup_);
  ::SetCapture(popup_);
  return true;
}

// Stacks the automatic entry, the grid and the custom entry, then places the window by the button.
// With 2-pixel edges and both texts 60 by 13, a text entry is 70 by 23, but the grid's 144 sets
// the width. The automatic entry then spans y 2 to 25, the grid 25 to 115 and the custom entry 115
// to 138, and the window is 148 by 140.
void CColorPickerButton::LayOutPopup(RECT button) {
  const int edgeX = GetSystemMetrics(SM_CXEDGE), edgeY = GetSystemMetrics(SM_CYEDGE);
  HDC dc = ::GetDC(popup_);
  HGDIOBJ old = SelectObject(dc, font_);
  SIZE text{0, 0};
  for (const std::string* s : {&automatic_text_, &custom_text_}) {
    SIZE e{0, 0};
    if (!s->empty()) GetTextExtentPoint32(dc, s->c_str(), static_cast<int>(s->size()), &e);
    // Both text entries get the size of the larger text, so they come out equally high.
    text.cx = std::max(text.cx, e.cx);
    text.cy = std::max(text.cy, e.cy);
  }
  SelectObject(dc, old);
  ::ReleaseDC(popup_, dc);
  text.cx += 2 * kTextInset;
  text.cy += 2 * kTextInset;
  const int width = std::max<int>(kColumns * kCell, text.cx);
  // An entry without a text gets no height. Its rectangle is then empty, which makes DrawEntry
  // skip it, and the grid moves up.
  const int autoHeight = automatic_text_.empty() ? 0 : text.cy;
  const int customHeight = custom_text_.empty() ? 0 : text.cy;
  automatic_rect_ = {edgeX, edgeY, edgeX + width, edgeY + autoHeight};
  // Centres the grid when a text is wider. A text 170 wide makes the width 180, so with an edge of
  // 2 the grid starts at 2 + 36 / 2 = 20.
  const int gridLeft = edgeX + (width - kColumns * kCell) / 2;
  grid_rect_ = {gridLeft, automatic_rect_.bottom, gridLeft + kColumns * kCell,
                automatic_rect_.bottom + kRows * kCell};
  custom_rect_ = {edgeX, grid_rect_.bottom, edgeX + width, grid_rect_.bottom + customHeight};
  const int w = width + 2 * edgeX, h = custom_rect_.bottom + edgeY;

  MONITORINFO info{};
  info.cbSize = sizeof(info);
  RECT area{};
  // Uses the work area of the button's nearest monitor, or the whole screen if that cannot be
  // read.
  if (GetMonitorInfo(MonitorFromRect(&button, MONITOR_DEFAULTTONEAREST), &info))
    area = info.rcWork;
  else
    area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  int x = button.left, y = button.bottom;
  // With a right limit of 1920, a button at x 1850 and a popup 148 wide, x becomes 1772. The left
  // limit is tested after this, so it wins when the popup is wider than the area.
  if (x + w > area.right) x = area.right - w;
  if (x < area.left) x = area.left;
  // With no room below the button, the popup goes above it and ends at the button's top edge.
  if (y + h > area.bottom) y = button.top - h;
  ::SetWindowPos(popup_, nullptr, x, y, w, h, SWP_NOACTIVATE | SWP_NOZORDER);
}

RECT CColorPickerButton::EntryRect(int entry) const {
  if (entry == kAutomatic) return automatic_rect_;
  if (entry == kCustom) return custom_rect_;
  // Covers kNone as well, so the caller gets an empty rectangle.
  if (entry < 0 || entry >= kCount) return RECT{};
  const int row = entry / kColumns, column = entry % kColumns;
  const int left = grid_rect_.left + column * kCell, top = grid_rect_.top + row * kCell;
  return RECT{left, top, left + kCell, top + kCell};
}

int CColorPickerButton::HitTest(POINT p) const {
  if (!custom_text_.empty() && PtInRect(&custom_rect_, p)) return kCustom;
  if (!automatic_text_.empty() && PtInRect(&automatic_rect_, p)) return kAutomatic;
  if (!PtInRect(&grid_rect_, p)) return kNone;
  // Whole cells down times eight, plus whole cells across. With the grid at (2, 25), the point
  // (50, 70) is row 45 / 18 = 2 and column 48 / 18 = 2, so index 18. PtInRect leaves out the right
  // and bottom edges, which keeps the column below 8.
  const int index = (p.y - grid_rect_.top) / kCell * kColumns + (p.x - grid_rect_.left) / kCell;
  // Matters when the last row is not full: the empty cells after the last colour hit nothing.
  return index < kCount ? index : kNone;
}

int CColorPickerButton::Step(int entry, int delta) const {
  const bool forward = delta > 0;
  // Gives the neighbour of an entry that is not a swatch; only the direction of the move counts,
  // not its size. Moving forward, the order is automatic, swatch 0 and onwards, custom, and round
  // to automatic again.
  auto unit = [&](int e) {
    if (e == kNone) return forward ? kAutomatic : kCustom;
    if (e == kAutomatic) return forward ? 0 : kCustom;
    if (e == kCustom) return forward ? kAutomatic : kCount - 1;
    return kNone;
  };
  // Right from swatch 39 gives 40 and Down from swatch 35 gives 43; both are past the table and
  // become the custom entry.
  int next = entry >= 0 ? entry + delta : unit(entry);
  if (next != kAutomatic && next != kCustom) {
    if (next < 0) next = kAutomatic;
    if (next >= kCount) next = kCustom;
  }
  // An entry without text is passed over in the direction of the move.
  for (int guard = 0; guard < 3; ++guard) {
    if (next == kAutomatic && automatic_text_.empty())
      next = unit(kAutomatic);
    else if (next == kCustom && custom_text_.empty())
      next = unit(kCustom);
    else
      break;
  }
  return next;
}

// Makes `entry` the highlighted one, draws the change directly on the popup and remembers its
// colour; with tracking on, it also tries the colour out on the button.
void CColorPickerButton::Highlight(int entry) {
  if (entry >= kCount) entry = kCustom;
  const int old = hot_;
  // Set before drawing, because DrawEntry compares with hot_: the old entry then comes out plain
  // and the new one highlighted.
  hot_ = entry;
  if (popup_) {
    HDC dc = ::GetDC(popup_);
    if (old != kNone) DrawEntry(dc, old);
    if (hot_ != kNone) DrawEntry(dc, hot_);
    ::ReleaseDC(popup_, dc);
  }
  // The custom entry and kNone leave chosen_ alone; RunPopup recognises the custom entry by hot_
  // instead.
  if (entry >= 0)
    chosen_ = kPickerColors[entry].value;
  else if (entry == kAutomatic)
    chosen_ = kColorAutomatic;
  if (track_ && entry != kNone) {
    // The custom colour is not known until the dialog has run, so the default colour stands in for
    // it while tracking.
    color_ = entry == kCustom ? default_color_ : chosen_;
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
    ::UpdateWindow(m_hWnd);
    Notify(CPN_SELCHANGE, color_);
  }
}

void CColorPickerButton::EndPopup(bool chosen) {
  // The result is stored before the capture is released, since the release can bring further
  // messages and the loss of capture also ends the loop.
  result_chosen_ = chosen;
  loop_done_ = true;
  if (::GetCapture() == popup_) ::ReleaseCapture();
}

void CColorPickerButton::RelayToTooltip(const MSG& msg) {
  if (!popup_tooltip_) return;
  MSG copy = msg;
  ::SendMessage(popup_tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&copy));
}

// Takes messages for the whole thread until EndPopup is called or the popup loses the capture.
// Losing it without EndPopup leaves result_chosen_ false, which counts as a cancel.
void CColorPickerButton::RunModalLoop() {
  MSG msg;
  while (!loop_done_ && ::GetCapture() == popup_) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // WM_QUIT is meant for the program's main loop, so it is posted again after this loop has
      // taken it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    RelayToTooltip(msg);
    switch (msg.message) {
      case WM_MOUSEMOVE:
      case WM_LBUTTONUP: {
        POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        // A mouse message may carry another window's coordinates, while HitTest works in the
        // popup's.
        if (msg.hwnd != popup_) ::MapWindowPoints(msg.hwnd, popup_, &p, 1);
        const int hit = HitTest(p);
        // The highlight moves before a release is judged, so hot_ and chosen_ belong to the entry
        // under the pointer. A release over no entry cancels.
        if (hit != hot_) Highlight(hit);
        if (msg.message == WM_LBUTTONUP) EndPopup(hit != kNone);
        break;
      }
      case WM_RBUTTONDOWN:
        EndPopup(false);
        break;
      // Keys are handled here and not dispatched, so the control that has the focus does not react
      // to them as well.
      case WM_KEYDOWN:
        switch (msg.wParam) {
          case VK_RETURN:
          case VK_SPACE:
            // With nothing highlighted, Enter and Space close the popup as a cancel.
            if (hot_ == kNone) chosen_ = color_;
            EndPopup(hot_ != kNone);
            break;
          case VK_ESCAPE:
            chosen_ = color_;
            EndPopup(false);
            break;
          case VK_LEFT: Highlight(Step(hot_, -1)); break;
          case VK_RIGHT: Highlight(Step(hot_, 1)); break;
          case VK_UP: Highlight(Step(hot_, -kColumns)); break;
          case VK_DOWN: Highlight(Step(hot_, kColumns)); break;
          default: break;
        }
        break;
      case WM_KEYUP:
        break;
      default:
        // Other messages go their normal way, so painting and timers in the rest of the program
        // carry on while the popup is open.
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        break;
    }
  }
}

// Paints one entry in full, background included, so Highlight can redraw a single entry without
// erasing the popup.
void CColorPickerButton::DrawEntry(HDC dc, int entry) {
  RECT r = EntryRect(entry);
  if (IsRectEmpty(&r)) return;
  const bool hot = entry == hot_;
  // The highlight takes precedence when the selected entry is also the hot one.
  const bool selected = !hot && entry == selected_;
  const bool isText = entry == kAutomatic || entry == kCustom;
  HBRUSH background = CreateSolidBrush(background_);
  FillRect(dc, &r, background);
  DeleteObject(background);
  if (hot || selected) {
    RECT frame = r;
    if (isText) InflateRect(&frame, -2, -2);
    HBRUSH borderBrush = CreateSolidBrush(border_);
    FrameRect(dc, &frame, borderBrush);
    DeleteObject(borderBrush);
    InflateRect(&frame, -1, -1);
    HBRUSH fill = CreateSolidBrush(hot ? hot_fill_ : selected_fill_);
    FillRect(dc, &frame, fill);
    DeleteObject(fill);
  }
  RECT content = r;
  // A swatch cell of 18 less 2 on each side leaves the 14-pixel square drawn below. Its outer
  // pixel stays in the shadow colour as a frame, so the colour itself covers 12 by 12.
  InflateRect(&content, isText ? -kTextInset : -kCellInset, isText ? -kTextInset : -kCellInset);
  if (isText) {
    const std::string& text = entry == kAutomatic ? automatic_text_ : custom_text_;
    HGDIOBJ old = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, hot ? hot_text_ : text_);
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &content,
             DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
  } else {
    HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    RECT square{content.left, content.top, content.left + 14, content.top + 14};
    FillRect(dc, &square, shadow);
    DeleteObject(shadow);
    InflateRect(&square, -1, -1);
    HBRUSH swatch = CreateSolidBrush(kPickerColors[entry].value);
    FillRect(dc, &square, swatch);
    DeleteObject(swatch);
  }
}

void CColorPickerButton::PaintPopup(HDC dc) {
  RECT client{};
  ::GetClientRect(popup_, &client);
  DrawEdge(dc, &client, EDGE_RAISED, BF_RECT);
  if (!automatic_text_.empty()) DrawEntry(dc, kAutomatic);
  for (int i = 0; i < kCount; ++i) DrawEntry(dc, i);
  if (!custom_text_.empty()) DrawEntry(dc, kCustom);
}

LRESULT CColorPickerButton::PopupMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(hwnd, &paint);
    // Until CreateWindowEx has returned, and again once RunPopup has cleared popup_, there is no
    // popup to draw. BeginPaint and EndPaint still run, so the update region is validated.
    if (hwnd == popup_) PaintPopup(dc);
    ::EndPaint(hwnd, &paint);
    return 0;
  }
  // A click must not activate the popup; the window that was active stays so.
  if (message == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return ::DefWindowProc(hwnd, message, wParam, lParam);
}

// Paints the button from the outside in: frame, focus rectangle, arrow, divider and colour field.
// With 2-pixel edges, an unpressed 60 by 24 button at the origin leaves a face from 4 to 56 across
// and 4 to 20 down.
LRESULT CColorPickerButton::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  HDC dc = item->hDC;
  const bool pressed = (item->itemState & ODS_SELECTED) != 0;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  const bool focused = (item->itemState & ODS_FOCUS) != 0;
  RECT face = item->rcItem;
  DrawFrameControl(dc, &face, DFC_BUTTON,
                   DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0) | (disabled ? DFCS_INACTIVE : 0));
  const int edgeX = GetSystemMetrics(SM_CXEDGE), edgeY = GetSystemMetrics(SM_CYEDGE);
  InflateRect(&face, -edgeX, -edgeY);
  // An open popup counts as pressed, so the contents stay shifted by a pixel after the mouse
  // button is up.
  if (pressed || popup_open_) OffsetRect(&face, 1, 1);
  if (focused || popup_open_) {
    RECT focus = face;
    InflateRect(&focus, -1, -1);
    DrawFocusRect(dc, &focus);
  }
  InflateRect(&face, -edgeX, -edgeY);

  // In that example the arrow's right end is at 56 - 1 = 55 and its middle at y 12, giving the
  // points (51, 11), (55, 11) and (53, 13).
  const int d = face.right - edgeX / 2;
  const int m = (face.top + face.bottom) / 2;
  POINT arrow[3] = {{d - 4, m - 1}, {d, m - 1}, {d - 2, m + 1}};
  const COLORREF arrowColor = disabled ? GetSysColor(COLOR_GRAYTEXT) : RGB(0, 0, 0);
  HBRUSH arrowBrush = CreateSolidBrush(arrowColor);
  HPEN arrowPen = CreatePen(PS_SOLID, 1, arrowColor);
  HGDIOBJ oldBrush = SelectObject(dc, arrowBrush);
  HGDIOBJ oldPen = SelectObject(dc, arrowPen);
  Polygon(dc, arrow, 3);
  // The old brush and pen go back first, since an object must not be deleted while it is selected
  // into a device context.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(arrowBrush);
  DeleteObject(arrowPen);

  // The divider stands just left of the arrow, at 55 - 1 - 4 = 50, and the colour field ends at 50
  // - 4 - 1 = 45.
  const int line = d - edgeX / 2 - 4;
  RECT etched{line, face.top, line + 2, face.bottom};
  DrawEdge(dc, &etched, EDGE_ETCHED, BF_LEFT);
  // A disabled button shows no colour field, only the frame, the divider and a grey arrow.
  if (!disabled) {
    RECT swatch{face.left, face.top, line - 2 * edgeX - 1, face.bottom};
    HBRUSH fill = CreateSolidBrush(color_ == kColorAutomatic ? default_color_ : color_);
    FillRect(dc, &swatch, fill);
    DeleteObject(fill);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FrameRect(dc, &swatch, black);
    DeleteObject(black);
  }
  return TRUE;
}

LRESULT CColorPickerButton::OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (button_tooltip_) {
    MSG msg{m_hWnd, message, wParam, lParam, 0, {}};
    ::SendMessage(button_tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  }
  // Leave tracking works once per request, so it is asked for on the first move and again only
  // after OnMouseLeave has cleared the flag.
  if (!hot_button_) {
    hot_button_ = true;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    ::TrackMouseEvent(&track);
    ::InvalidateRect(m_hWnd, nullptr, FALSE);
  }
  handled = FALSE;
  return 0;
}

LRESULT CColorPickerButton::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  hot_button_ = false;
  ::InvalidateRect(m_hWnd, nullptr, FALSE);
  return 0;
}

LRESULT CColorPickerButton::OnMouseButton(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // The tooltip needs the button messages too, since a click makes it hide.
  if (button_tooltip_) {
    MSG msg{m_hWnd, message, wParam, lParam, 0, {}};
    ::SendMessage(button_tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  }
  handled = FALSE;
  return 0;
}

LRESULT CColorPickerButton::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (button_tooltip_ && ::IsWindow(button_tooltip_)) ::DestroyWindow(button_tooltip_);
  // Cleared so that the destructor, which may run later, does not use the handle again.
  button_tooltip_ = nullptr;
  handled = FALSE;
  return 0;
}

}  // namespace ui
