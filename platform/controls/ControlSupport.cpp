/*
 * Gives the built-in controls their common plumbing: class registration, messages to the parent,
 * colours, text measuring and painting. The functions keep no data of their own; what they need
 * comes from the window handle, the DC or the parent's answer. A control's class is registered
 * first, since that reserves the extra slot where its state pointer lives. Painting runs through
 * PaintControl, whose callback can ask the parent for colours and draw on the same DC.
 */
#include "platform/controls/ControlSupport.h"

#include <algorithm>
#include <cstring>

namespace platform::controls {

void RegisterControlClass(const char* name, WNDPROC proc, UINT style, const char* cursor) {
  WNDCLASSEX wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  // Room for one pointer, which StateOf, AttachState and TrackState reach at index 0.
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

LRESULT NotifyParent(HWND from, UINT code, NMHDR* header) {
  // The header is filled before the parent is looked up, so the caller finds it complete even when
  // there is no parent and the result is 0.
  header->hwndFrom = from;
  header->idFrom = static_cast<uintptr_t>(GetWindowLongPtr(from, GWLP_ID));
  header->code = code;
  HWND parent = GetParent(from);
  if (!parent) return 0;
  return SendMessage(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

void DrawFocusRing(HDC dc, const RECT& rect) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  FrameRect(dc, &rect, GetSysColorBrush(COLOR_HIGHLIGHT));
}

bool FocusCuesShown(HWND hwnd) {
  return !(SendMessage(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
}

void CopyText(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0 || buffer == LPSTR_TEXTCALLBACK) return;
  // One byte is kept for the terminator: size 5 and a text of 8 bytes give n = 4, with the zero at
  // buffer[4].
  const size_t n = std::min(text.size(), size_t(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

HFONT FontOrDefault(HFONT font) {
  return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

namespace {

// A memory DC with the font selected, for measuring.
class MeasureDc {
 public:
  explicit MeasureDc(HFONT font) : dc_(CreateCompatibleDC(nullptr)) {
    old_ = SelectObject(dc_, FontOrDefault(font));
  }
  ~MeasureDc() {
    // The old font goes back first, so the caller's font is no longer selected when the DC is
    // deleted.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace

int FontHeight(HFONT font) {
  MeasureDc m(font);
  TEXTMETRIC tm;
  GetTextMetrics(m.dc(), &tm);
  return int(tm.tmHeight);
}

int TextWidth(HFONT font, const char* text) {
  if (!text || !*text) return 0;
  MeasureDc m(font);
  SIZE size;
  GetTextExtentPoint32(m.dc(), text, -1, &size);
  return int(size.cx);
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
  // Without an answer the brush matches the default background colour set above.
  return brush ? brush : GetSysColorBrush(back);
}

void PaintControl(HWND hwnd, WPARAM dc, void (*paint)(HWND, HDC)) {
  PaintInto(hwnd, dc, [&](HDC target) {
    int saved = SaveDC(target);
    paint(hwnd, target);
    RestoreDC(target, saved);
  });
}

RECT ClientRectOf(HWND hwnd) {
  RECT rect;
  GetClientRect(hwnd, &rect);
  return rect;
}

std::string TextOf(HWND hwnd) {
  int length = GetWindowTextLength(hwnd);
  // The extra byte takes the terminator that GetWindowText writes; the resize then keeps just the
  // length it reports.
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
