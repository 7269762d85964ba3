#pragma once
// What the message box and the notice share: the program's icons, the text
// that grows the box (never past the work area), and centring on the owner
// or the work area.
#include "platform/gdi/Gdi.h"
#include "ui/text/TransparentLabel.h"

namespace ui {

constexpr COLORREF kBoxTextColor = 0xA6A6A6;
constexpr COLORREF kBoxBackgroundColor = 0x4E4E4E;
constexpr const char* kBoxFace = "Arial";
constexpr int kBoxFontPixels = 12;

// The program's icon (resource 104), large and small, as the window's icons.
void SetProgramIcons(HWND dialog);

// Sets the label's text; when the text needs more height than the label
// has, the dialog grows downward by the difference (its layout stretches
// the label), but the whole window never grows past its monitor's work
// area: the rest of a longer text is cut at the label's bottom.
void SetTextGrowingBox(HWND dialog, CTransparentLabel& label, const char* text);

}  // namespace ui
