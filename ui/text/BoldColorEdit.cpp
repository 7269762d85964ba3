/*
 * Builds the bold font and passes it with the colours to `colors_`, which owns it and answers the
 * reflected colour message.
 */
#include "ui/text/BoldColorEdit.h"

#include <cstring>

#include "platform/gdi/Gdi.h"

namespace ui {

void CBoldColorEdit::SetColorsAndFont(COLORREF textColor, COLORREF backgroundColor, const char* face,
                                      int pixels) {
  LOGFONT logfont{};
  std::strncpy(logfont.lfFaceName, face ? face : "", LF_FACESIZE - 1);
  // A negative height means character height, not cell height: 12 pixels becomes -12.
  logfont.lfHeight = -pixels;
  logfont.lfWeight = 700;
  logfont.lfQuality = ANTIALIASED_QUALITY;
  colors_.Set(m_hWnd, textColor, backgroundColor, ::CreateFontIndirect(&logfont));
}

LRESULT CBoldColorEdit::OnCtlColorEdit(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  return colors_.Answer(m_hWnd, reinterpret_cast<HDC>(wParam), handled);
}

}  // namespace ui
