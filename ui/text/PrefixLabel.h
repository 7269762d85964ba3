#pragma once
// A transparent label whose leading words show in a highlight colour: the
// whole text is drawn in the label's colour, then the prefix over it in the
// highlight colour.
#include <string>

#include "ui/text/TransparentLabel.h"

namespace ui {

class CPrefixLabel : public CTransparentLabel {
 public:
  void PaintOnParent(HDC backBuffer, HWND parent) override;

  // Set by the owner; the prefix should be the text's first words.
  std::string m_prefixText;
  COLORREF m_highlightColor = 0;
};

}  // namespace ui
