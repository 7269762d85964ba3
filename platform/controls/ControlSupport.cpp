#include "platform/controls/ControlSupport.h"

namespace platform::controls {

void RegisterControlClass(const char* name, WNDPROC proc, UINT style, const char* cursor) {
  WNDCLASSEX wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursor(nullptr, cursor);
  wc.lpszClassName = name;
  RegisterSystemClass(&wc);
}

void NotifyParent(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  auto id = static_cast<WORD>(GetWindowLongPtr(hwnd, GWLP_ID));
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
}

HBRUSH AskColors(HWND hwnd, HDC dc, UINT message) {
  int back = message == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE;
  SetTextColor(dc, GetSysColor(message == WM_CTLCOLORBTN ? COLOR_BTNTEXT : COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(back));
  HWND parent = GetParent(hwnd);
  HBRUSH brush = nullptr;
  if (parent) {
    brush = reinterpret_cast<HBRUSH>(
        SendMessage(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  }
  return brush ? brush : GetSysColorBrush(back);
}

void PaintControl(HWND hwnd, WPARAM dc, void (*paint)(HWND, HDC)) {
  if (dc) {
    int saved = SaveDC(reinterpret_cast<HDC>(dc));
    paint(hwnd, reinterpret_cast<HDC>(dc));
    RestoreDC(reinterpret_cast<HDC>(dc), saved);
    return;
  }
  PAINTSTRUCT ps;
  HDC own = BeginPaint(hwnd, &ps);
  if (own) paint(hwnd, own);
  EndPaint(hwnd, &ps);
}

RECT ClientRectOf(HWND hwnd) {
  RECT rect;
  GetClientRect(hwnd, &rect);
  return rect;
}

std::string TextOf(HWND hwnd) {
  int length = GetWindowTextLength(hwnd);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), length + 1)));
  return text;
}

void SendDrawItem(HWND hwnd, HDC dc, UINT type, UINT action, UINT state) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  DRAWITEMSTRUCT item;
  item.CtlType = type;
  item.CtlID = static_cast<UINT>(GetWindowLongPtr(hwnd, GWLP_ID));
  item.itemAction = action;
  item.itemState = state | (IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED);
  item.hwndItem = hwnd;
  item.hDC = dc;
  item.rcItem = ClientRectOf(hwnd);
  SendMessage(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
}

}  // namespace platform::controls
