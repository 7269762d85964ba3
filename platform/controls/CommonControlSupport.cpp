/*
 * Gives the common controls their shared plumbing: class registration, WM_NOTIFY delivery, bounded
 * text copies and font measurement. Both measuring functions build a MeasureDc for the length of
 * one call, so no DC outlives it. A null font is measured as the default GUI font.
 */
#include "platform/controls/CommonControlSupport.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"

namespace platform::controls::cc {

void RegisterControlClass(const char* name, WNDPROC proc) {
  WNDCLASSEX wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  RegisterSystemClass(&wc);
}

LRESULT NotifyParent(HWND from, UINT code, NMHDR* header) {
  header->hwndFrom = from;
  header->idFrom = static_cast<uintptr_t>(GetWindowLongPtr(from, GWLP_ID));
  header->code = code;
  HWND parent = GetParent(from);
  if (!parent) return 0;
  return SendMessage(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

void CopyText(const std::string& text, char* buffer, int size) {
  if (!buffer || size <= 0 || buffer == LPSTR_TEXTCALLBACK) return;
  // One byte is kept for the terminator: ten bytes of text into a size of 8 copy 7, and buffer[7]
  // ends them.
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
    // The old font goes back first, because a font still selected into a DC cannot be deleted by
    // its owner.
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

}  // namespace platform::controls::cc
