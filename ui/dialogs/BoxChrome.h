#pragma once
// What the message box and the notice share: the text that grows the box
// (never past the work area), centring on the owner or the work area, and
// the plain skin they paint (background, caption strip with the title,
// frame) with their transparent children over it.
#include <functional>
#include <vector>

#include "platform/CString.h"
#include "platform/gdi/Gdi.h"
#include "ui/controls/TransparentChild.h"
#include "ui/controls/TransparentLabel.h"

namespace ui {

constexpr COLORREF kBoxTextColor = 0xA6A6A6;
constexpr COLORREF kBoxBackgroundColor = 0x4E4E4E;
constexpr const char* kBoxFace = "Arial";
constexpr int kBoxFontPixels = 12;

// Moves every child down by the caption height and sizes the window to at
// least the minimum plus the caption.
void MakeRoomForCaption(HWND dialog, int captionHeight, SIZE minimum);

// Sets the label's text; when the text needs more height than the label
// has, the dialog grows downward by the difference (its layout stretches
// the label), but the whole window never grows past its monitor's work
// area: the rest of a longer text is cut at the label's bottom.
void SetTextGrowingBox(HWND dialog, CTransparentLabel& label, const char* text);

// Centres on the owner when it is visible and not minimized, otherwise on
// the work area, and keeps the window inside the work area.
void CenterOnOwnerOrWorkArea(HWND dialog);

// The cached background of a box and its double-buffered paint.
class CBoxSkin {
 public:
  static constexpr int kCaptionHeight = 22;

  ~CBoxSkin() { Drop(); }
  // Paints the window: the background (made on first need, then `decorate`
  // draws over it), then the children into the back buffer.
  void Paint(HWND dialog,
             const CString& caption,
             const std::function<void(HDC)>& decorate,
             const std::vector<ITransparentChild*>& children);
  void Drop();
  // The answer to UWM_GET_PARENT_BACKGROUND.
  LRESULT BackgroundAnswer() { return background_ ? reinterpret_cast<LRESULT>(&background_) : 0; }

 private:
  HBITMAP background_ = nullptr;
};

}  // namespace ui
