/*
 * Turns the button's state bits into an image index and paints the window from it, background
 * first. The fallback has two steps: ChooseImage replaces an index that is not set, and DoPaint
 * replaces one whose picture has no size.
 */
#include "ui/buttons/SkinImageButton.h"

#include "platform/gdi/Gdi.h"
#include "ui/skin/TransparentChild.h"

namespace ui {

CSkinImageButton::CSkinImageButton(DWORD extendedStyle)
    : CBitmapButtonBase(extendedStyle), fill_color_(::GetSysColor(COLOR_BTNFACE)) {}

int CSkinImageButton::ChooseImage() const {
  auto orNormal = [this](ImageSlot slot) {
    return Image(slot) >= 0 ? Image(slot) : Image(kImageNormal);
  };
  // Pressed is tested first and disabled last. In hover mode the focus bit has no effect on the
  // picture, and outside it the mouse bit has none.
  if (State() & kPressed) return orNormal(kImagePushed);
  if (State() & (IsHoverMode() ? kMouseOver : kFocused)) return orNormal(kImageFocusOrHover);
  if (::IsWindowEnabled(m_hWnd)) return Image(kImageNormal);
  return orNormal(kImageDisabled);
}

void CSkinImageButton::FillBackground(HDC dc, const RECT& client) const {
  HBRUSH fill = ::CreateSolidBrush(fill_color_);
  ::FillRect(dc, &client, fill);
  ::DeleteObject(fill);
}

void CSkinImageButton::DoPaint(HDC dc) {
  RECT client;
  GetClientRect(&client);
  FillBackground(dc, client);
  int index = ChooseImage();
  if (image_set_ && image_set_->GetImageSize(index).cx == 0) index = Image(kImageNormal);
  SIZE size = image_set_ ? image_set_->GetImageSize(index) : SIZE{0, 0};
  if (size.cx > 0) {
    // A client width of 100 and a picture of 40 give x = 30. A picture of 120 gives -10, so both
    // sides are cut equally.
    image_set_->Draw(dc, index, (client.right - size.cx) / 2, (client.bottom - size.cy) / 2);
    return;
  }
  // No picture to show: a plain face with the text, so the button stays usable.
  std::string text = WindowText(m_hWnd);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(::IsWindowEnabled(m_hWnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HFONT font = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
  HGDIOBJ old = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
  ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &client,
             DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
}

}  // namespace ui
