/*
 * Implements the "STATIC" window class: it draws its window text, or asks the parent to draw it,
 * and reports clicks when SS_NOTIFY is set. The window style is read afresh on each use, so a
 * style change takes effect at the next paint or message. Only the font is kept per window.
 * Changes to font, text or enabled state invalidate the window, and Paint then redraws everything.
 */
#include "platform/controls/Static.h"

#include "platform/controls/ControlSupport.h"

namespace platform::controls {

namespace {

struct StaticState {
  HFONT font = nullptr;
};

DWORD StyleOf(HWND hwnd) {
  return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

// Maps SS_ styles to DrawText flags. The type is a value under SS_TYPEMASK, not separate bits,
// hence the switch; the modifiers are applied afterwards.
UINT TextFormat(DWORD style) {
  UINT format = DT_EXPANDTABS;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER:
      format |= DT_CENTER | DT_WORDBREAK;
      break;
    case SS_RIGHT:
      format |= DT_RIGHT | DT_WORDBREAK;
      break;
    case SS_SIMPLE:
      // Assigns rather than adds, so SS_SIMPLE text also loses tab expansion.
      format = DT_SINGLELINE | DT_NOCLIP;
      break;
    case SS_LEFTNOWORDWRAP:
      break;
    default:
      format |= DT_WORDBREAK;
      break;
  }
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  // DT_VCENTER works only on a single line, so word wrap has to go: SS_CENTER with SS_CENTERIMAGE
  // ends as one line centred both ways.
  if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  switch (style & SS_ELLIPSISMASK) {
    case SS_ENDELLIPSIS:
      format |= DT_END_ELLIPSIS;
      break;
    case SS_PATHELLIPSIS:
      format |= DT_PATH_ELLIPSIS;
      break;
    case SS_WORDELLIPSIS:
      format |= DT_WORD_ELLIPSIS;
      break;
  }
  return format;
}

void Paint(HWND hwnd, HDC dc) {
  DWORD style = StyleOf(hwnd);
  HGDIOBJ old_font = SelectObject(dc, FontOrDefault(StateOf<StaticState>(hwnd)->font));
  HBRUSH back = AskColors(hwnd, dc, WM_CTLCOLORSTATIC);
  if ((style & SS_TYPEMASK) == SS_OWNERDRAW) {
    SendDrawItem(hwnd, dc, ODT_STATIC, ODA_DRAWENTIRE, 0);
  } else {
    RECT client = ClientRectOf(hwnd);
    FillRect(dc, &client, back);
    std::string text = TextOf(hwnd);
    // Comes after AskColors so that grey overrides a text colour the parent chose.
    if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text.c_str(), -1, &client, TextFormat(style));
  }
  SelectObject(dc, old_font);
}

bool Notifies(HWND hwnd) {
  return StyleOf(hwnd) & SS_NOTIFY;
}

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = TrackState<StaticState>(hwnd, message);
  if (!state) return DefWindowProc(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_NCHITTEST:
      // HTTRANSPARENT passes the mouse to the window beneath, so a label without SS_NOTIFY gets no
      // clicks.
      return Notifies(hwnd) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_ERASEBKGND:
      // Reports the background as erased, since Paint fills it together with the text; this avoids
      // flicker.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      PaintControl(hwnd, wParam, &Paint);
      return 0;
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_SETTEXT: {
      // The default handler stores the text first, because the repaint reads it back from the
      // window.
      LRESULT result = DefWindowProc(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return result;
    }
    case WM_ENABLE:
      if (Notifies(hwnd)) NotifyParent(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN:
      if (Notifies(hwnd)) NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Notifies(hwnd)) NotifyParent(hwnd, STN_DBLCLK);
      return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterStaticClass() {
  // Without CS_DBLCLKS the window would never receive WM_LBUTTONDBLCLK, and STN_DBLCLK would not
  // be sent.
  RegisterControlClass("STATIC", &StaticProc, CS_DBLCLKS, IDC_ARROW);
}

}  // namespace platform::controls
