/*
 * Paints a push button with a picture at the left and its window text beside it. SubclassWithPng
 * loads the picture into the button's own image set and attaches to the window; DoPaint then
 * layers background, frame, picture and text in that order.
 */
#include "ui/buttons/ImageButton.h"

#include "platform/gdi/Gdi.h"
#include "ui/skin/TransparentChild.h"

namespace ui {
namespace {

constexpr int kPictureInset = 4;
constexpr int kTextGap = 8;
constexpr size_t kMaxText = 127;

}  // namespace

CImageButton::CImageButton() : CSkinImageButton(kHoverMode) {
  // The base is given a pointer to a member, so the image set lives exactly as long as the button.
  SetImageSet(&own_images_);
}

// The window is subclassed even when no picture loads; -1 reports only the picture.
int CImageButton::SubclassWithPng(HWND button, UINT pngId) {
  SetBackgroundColor(::GetSysColor(COLOR_BTNFACE));
  int count = own_images_.AddPng(pngId);
  SubclassButton(button);
  if (m_hWnd) theme_ = ::OpenThemeData(m_hWnd, L"Button");
  return count > 0 ? 0 : -1;
}

LRESULT CImageButton::OnThemeChanged(UINT, WPARAM, LPARAM, BOOL& handled) {
  theme_ = ::OpenThemeData(m_hWnd, L"Button");
  Invalidate();
  handled = FALSE;
  return 0;
}

void CImageButton::DoPaint(HDC dc) {
  RECT client;
  GetClientRect(&client);
  FillBackground(dc, client);
  // No theme library: the classic face, which the themed one would replace.
  UINT face = DFCS_BUTTONPUSH;
  // Pressed wins over hot. Hot follows the mouse in hover mode and the focus otherwise.
  if (State() & kPressed)
    face |= DFCS_PUSHED;
  else if (State() & (IsHoverMode() ? kMouseOver : kFocused))
    face |= DFCS_HOT;
  RECT frame = client;
  ::DrawFrameControl(dc, &frame, DFC_BUTTON, face);

  SIZE picture = own_images_.GetImageSize(0);
  own_images_.Draw(dc, 0, kPictureInset, kPictureInset);
  std::string text = WindowText(m_hWnd);
  if (text.size() > kMaxText) text.resize(kMaxText);
  // A 16 pixel wide picture covers 4 to 20 and the text starts at 16 + 8 = 24, leaving 4 pixels
  // between them.
  RECT area{picture.cx + kTextGap, 0, client.right - kPictureInset, client.bottom};
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::GetSysColor(::IsWindowEnabled(m_hWnd) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  HFONT font = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
  // WM_GETFONT answers null when no font was set, hence the stock font.
  HGDIOBJ old = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
  ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &area,
             DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  ::SelectObject(dc, old);
}

}  // namespace ui
