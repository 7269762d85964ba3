/*
 * Builds and paints the large alert on top of the mini alert's window, timers and message
 * handling. ShowMessage takes the message through the base class, prepares the icon and a scaled
 * photo, and hands the count title to ShowText; Paint later draws these stored results over the
 * skin. Create must make the window first, since the skin's region and buttons attach to it.
 */
#include "player/alerts/CLargePopupAlertWnd.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "foundation/Links.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/gdi/GdiText.h"
#include "platform/gdi/ImageDraw.h"
#include "shell/core/docs/CDocUrlMap.h"

namespace {

// 0 means no icon. The types that have one lie between 1 and 6, which keeps them inside the seven
// slots of icons_.
UINT IconId(int type) {
  switch (type) {
    case 1:
    case 6:
      return 466;
    case 2:
      return 464;
    case 3:
      return 469;
    case 4:
      return 470;
    default:
      return 0;
  }
}

}  // namespace

CLargePopupAlertWnd::CLargePopupAlertWnd() {
  // Full opacity makes OnCreate skip the layered window style.
  opacity_ = 255;
  // The base constructor has already loaded the mini alert's place. This replaces it before
  // OnCreate passes it to the slide.
  ReadBigPosition();
}

CLargePopupAlertWnd::~CLargePopupAlertWnd() {
  // Must happen here and not be left to the base destructor: OnDestroy calls the virtual
  // WritePosition, which by then would resolve to the mini alert's version and store the place
  // under its names.
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  if (title_font_) DeleteObject(title_font_);
  if (title_hover_font_) DeleteObject(title_hover_font_);
}

void CLargePopupAlertWnd::ReadBigPosition() {
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, SettingsKey().c_str(), KEY_READ)) return;
  saved_x_ = static_cast<int>(key.ReadDword("BigNotifyX", 0));
  saved_y_ = static_cast<int>(key.ReadDword("BigNotifyY", 0));
}

void CLargePopupAlertWnd::WritePosition() {
  RegKey key;
  if (!key.Open(HKEY_CURRENT_USER, SettingsKey().c_str(), KEY_ALL_ACCESS)) return;
  key.WriteDword("BigNotifyX", static_cast<DWORD>(slide_.saved_x()));
  key.WriteDword("BigNotifyY", static_cast<DWORD>(slide_.saved_y()));
}

bool CLargePopupAlertWnd::Create(HWND owner) {
  if (!CreateHidden(owner)) return false;
  SetFonts("Arial", 11, kBold, kBold | kUnderline);
  // The result is not checked. Without a skin the window still exists, but TakeMessage refuses
  // every message, so nothing is shown.
  LoadSkin(1070, 255, 0, 0);
  SetColors(0xFFFFFF, 0xFFFFFF);
  return true;
}

// The base fonts serve the count title. The loop title gets its own pair, without bold and
// underlined only under the pointer.
void CLargePopupAlertWnd::SetFonts(const char* face, int pixels, int style, int hoverStyle) {
  CPopupAlertWnd::SetFonts(face, pixels, style, hoverStyle);
  if (title_font_) DeleteObject(title_font_);
  title_font_ = MakeFont(face, pixels, 0);
  if (title_hover_font_) DeleteObject(title_hover_font_);
  title_hover_font_ = MakeFont(face, pixels, kUnderline);
}

void CLargePopupAlertWnd::MakeTextButton(ui::CSkinTextButton& button,
                                         const char* text,
                                         RECT rect,
                                         int id) {
  HWND hwnd = CreateChild("BUTTON", text, rect, id);
  if (!hwnd) return;
  button.m_autoSize = false;
  (void)button.SubclassWithPng(hwnd, 1060, 4);
  button.SetCaptionFont(0xD3D3D3, 0x252525, "Tahoma", 10, true);
  button.SetTextColors(0x252525, 0x252525);
}

bool CLargePopupAlertWnd::LoadSkin(UINT pngId, int red, int green, int blue) {
  // Calls the bitmap part alone, not the base LoadSkin, so the mini alert's text links are not
  // created here.
  if (!LoadSkinBitmap(pngId, red, green, blue)) return false;
  const int w = width_;
  const int h = height_;
  // The layout hangs on the skin's edges. For 196 x 232 the click area is 2,20 to 194,210 and the
  // buttons fill y 211 to 229.
  text_rect_ = RECT{27, 24, w - 28, 40};
  loop_title_rect_ = RECT{7, 42, w - 28, 58};
  click_area_ = RECT{2, 20, w - 2, h - 22};
  CreateCloseButton();
  // Reuses the base class's command ids, so its HandleCommand serves these two buttons.
  MakeTextButton(all_, "All Messages", RECT{2, h - 21, 82, h - 3}, kIdMoreMessages);
  MakeTextButton(popup_options_, "Popup Options", RECT{84, h - 21, 169, h - 3}, kIdPopupOptions);
  MakeTextButton(help_, "?", RECT{w - 20, h - 21, w - 2, h - 3}, kIdHelp);
  default_picture_ = ui::LoadSkinPng(1076);
  return true;
}

CString CLargePopupAlertWnd::CountText(int type, int count) {
  const char* one = nullptr;
  const char* many = nullptr;
  switch (type) {
    case 1:
      one = "New Photo", many = "%d New Photos";
      break;
    case 2:
      one = "New Comment", many = "%d New Comments";
      break;
    case 3:
      one = "New Member", many = "%d New Members";
      break;
    case 4:
      // This text has no %d, and snprintf ignores the surplus count.
      one = "Loop Deleted", many = "Loop Deleted";
      break;
    case 6:
      one = "Updated Photo", many = "%d Updated Photos";
      break;
    default:
      return CString();
  }
  // Only exactly 1 takes the singular: 0 gives "0 New Photos".
  if (count == 1) return CString(one);
  char text[64];
  std::snprintf(text, sizeof text, many, count);
  return CString(text);
}

// A wide picture is fitted by width, a tall or square one by height. 768 x 576 gets the factor
// 0.25 and becomes 192 x 144; 288 x 576 also gets 0.25 and becomes 72 x 144. Fractions are cut
// off, so 4000 x 10 ends with height 0, which ShowMessage skips.
SIZE CLargePopupAlertWnd::ScaledPictureSize(int width, int height) {
  const int areaW = kPictureArea.right - kPictureArea.left;
  const int areaH = kPictureArea.bottom - kPictureArea.top;
  if (width <= 0 || height <= 0) return SIZE{0, 0};
  double f =
      height < width ? static_cast<double>(areaW) / width : static_cast<double>(areaH) / height;
  f = std::min(f, 1.0);
  return SIZE{static_cast<LONG>(width * f), static_cast<LONG>(height * f)};
}

SIZE CLargePopupAlertWnd::PictureSize() const {
  return SIZE{static_cast<LONG>(picture_.GetWidth()), static_cast<LONG>(picture_.GetHeight())};
}

bool CLargePopupAlertWnd::ShowMessage(const CMessageItem* message) {
  if (!TakeMessage(message)) return false;
  loop_title_ = message_.GetLoopTitle();
  // Dropped before loading, so a message without a usable photo does not show the previous one.
  DropPicture();
  const int type = message_.GetMessageType();
  icon_type_ = IconId(type) ? type : 0;
  // Each icon is loaded on first use and then kept for later messages.
  if (icon_type_ && !icons_[icon_type_]) icons_[icon_type_] = ui::LoadSkinPng(IconId(type));
  ui::SkinPicture source;
  if (type == 1 || type == 2 || type == 3 || type == 6) {
    const CString path = PicturePath();
    if (!path.IsEmpty()) source = ui::LoadSkinImageFile(path);
  } else {
    source = default_picture_;
  }
  if (ui::IsValidPicture(source)) {
    const SIZE size = ScaledPictureSize(static_cast<int>(source->GetWidth()),
                                        static_cast<int>(source->GetHeight()));
    // Scaling happens once per message, so Paint only has to copy the result.
    platform::Image scaled;
    if (size.cx > 0 && size.cy > 0 && scaled.Create(size.cx, size.cy, 32)) {
      HBITMAP bits = platform::BitmapFromImage(scaled);
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ old = SelectObject(dc, bits);
      platform::StretchImage(dc, *source, RECT{0, 0, size.cx, size.cy});
      // The bitmap must leave the DC before it is read back and deleted, because GDI does not
      // delete a selected bitmap.
      SelectObject(dc, old);
      DeleteDC(dc);
      platform::ImageFromBitmap(bits, &picture_);
      DeleteObject(bits);
    }
  }
  return ShowText(CountText(type, message_.GetCount()), 400, stay_ms_, 200, 2, 4);
}

void CLargePopupAlertWnd::Paint(HDC dc) {
  if (picture_.IsValid()) {
    const int pw = static_cast<int>(picture_.GetWidth());
    const int ph = static_cast<int>(picture_.GetHeight());
    // Centres the photo in the picture area: 72 x 144 is drawn at x 2 + 60 = 62 and y 60.
    platform::DrawImage(dc, picture_, 2 + (192 - pw) / 2, 60 + (144 - ph) / 2);
  }
  close_.PaintOnParent(dc, m_hWnd);
  if (icon_type_ && ui::IsValidPicture(icons_[icon_type_])) {
    const platform::ScaledPicture& icon = *icons_[icon_type_];
    const int ih = std::min(16, static_cast<int>(icon.GetHeight()));
    // Centres the icon in an 18 px row that starts at y 20, so a 16 px icon covers y 21 to 37. The
    // width is always 16.
    platform::StretchImage(dc, icon, RECT{5, (18 - ih) / 2 + 20, 5 + 16, (18 - ih) / 2 + 20 + ih});
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, over_ ? hover_color_ : normal_color_);
  const UINT line = DT_SINGLELINE;
  if (!text_.IsEmpty()) {
    HGDIOBJ old = SelectObject(dc, over_ ? hover_font_ : font_);
    DrawPlainText(dc, text_, text_rect_, line);
    SelectObject(dc, old);
  }
  if (!loop_title_.IsEmpty()) {
    HGDIOBJ old = SelectObject(dc, over_ ? title_hover_font_ : title_font_);
    DrawPlainText(dc, loop_title_, loop_title_rect_, line);
    SelectObject(dc, old);
  }
  all_.PaintOnParent(dc, m_hWnd);
  popup_options_.PaintOnParent(dc, m_hWnd);
  help_.PaintOnParent(dc, m_hWnd);
}

bool CLargePopupAlertWnd::HandleCommand(int id) {
  // Help leaves the alert open. Other commands go to the base class.
  if (id != kIdHelp) return CPopupAlertWnd::HandleCommand(id);
  const CString url = CDocUrlMap::Instance().GetUrl("largealerthelp");
  if (!url.IsEmpty())
    OpenUrl(m_hWnd, "Open", url, nullptr, nullptr, SW_SHOWMAXIMIZED, PartnerCode::kAdd);
  return true;
}
