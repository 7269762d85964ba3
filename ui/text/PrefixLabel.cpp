#include "ui/text/PrefixLabel.h"

#include <vector>

namespace ui {

namespace {

// DT_MODIFYSTRING may write up to four characters of ellipsis past the text,
// so the text is drawn from a copy with room for them.
void DrawCopy(HDC dc, const std::string& text, RECT box, UINT flags) {
  std::vector<char> copy(text.begin(), text.end());
  copy.resize(text.size() + 5, '\0');
  DrawText(dc, copy.data(), -1, &box, flags);
}

}  // namespace

void CPrefixLabel::PaintOnParent(HDC backBuffer, HWND parent) {
  if (!m_hWnd || !::IsWindowVisible(m_hWnd)) return;
  const RECT box = RectInParent(parent, m_hWnd);
  UINT flags = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS | DT_MODIFYSTRING;
  if (Alignment() == 1) flags |= DT_CENTER;
  if (Alignment() == 2) flags |= DT_RIGHT;
  const int savedMode = SetBkMode(backBuffer, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(backBuffer, Font());
  const COLORREF oldColor = ::SetTextColor(backBuffer, TextColor());
  DrawCopy(backBuffer, WindowText(m_hWnd), box, flags);
  if (!m_prefixText.empty()) {
    ::SetTextColor(backBuffer, BackgroundColor());
    DrawCopy(backBuffer, m_prefixText, box, flags);
    ::SetTextColor(backBuffer, m_highlightColor);
    DrawCopy(backBuffer, m_prefixText, box, flags);
  }
  ::SetTextColor(backBuffer, oldColor);
  SelectObject(backBuffer, oldFont);
  SetBkMode(backBuffer, savedMode);
}

}  // namespace ui
