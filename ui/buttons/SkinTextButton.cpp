/*
 * Draws a captioned button in layers: the strip or a plain face, then the icon and caption, then
 * the cues. PaintOnParent passes DrawFace to composition_, and DrawFace picks one frame and one
 * caption colour for the whole pass. The setters store their values and call Refresh. The caption
 * height is measured on first use and kept until the font changes.
 */
#include "ui/buttons/SkinTextButton.h"

#include <cstring>
#include <vector>

#include "platform/gdi/ImageDraw.h"

namespace ui {
namespace {

// Columns kept unstretched at either side of a narrow strip.
constexpr int kStripEdge = 8;
constexpr int kCaptionInset = 2;
constexpr int kIconGap = 4;

}  // namespace

CSkinTextButton::CSkinTextButton() {
  m_autoSize = false;
}

CSkinTextButton::~CSkinTextButton() {
  DeleteFont();
}

void CSkinTextButton::DeleteFont() {
  if (font_) ::DeleteObject(font_);
  font_ = nullptr;
}

void CSkinTextButton::SetCaptionFont(COLORREF color,
                                     COLORREF disabledColor,
                                     const char* face,
                                     int pixels,
                                     bool bold) {
  // The three colours start equal, so SetTextColors has to come after this call or its hover and
  // pressed colours are lost.
  normal_color_ = hover_color_ = pressed_color_ = color;
  disabled_color_ = disabledColor;
  LOGFONT logfont{};
  std::strncpy(logfont.lfFaceName, face ? face : "", LF_FACESIZE - 1);
  logfont.lfHeight = -pixels;
  if (bold) logfont.lfWeight = 700;
  DeleteFont();
  font_ = ::CreateFontIndirect(&logfont);
  // The height belongs to the old font; zero has DrawCaption measure it with the new one.
  caption_height_ = 0;
  Refresh();
}

void CSkinTextButton::SetTextColors(COLORREF hoverColor, COLORREF pressedColor) {
  hover_color_ = hoverColor;
  pressed_color_ = pressedColor;
  Refresh();
}

void CSkinTextButton::SetIcon(const platform::Image& icon, bool onRight) {
  icon_ = icon.IsValid()
              ? std::make_shared<platform::ScaledPicture>(platform::ScaledPicture{icon, 1})
              : nullptr;
  icon_on_right_ = onRight;
  Refresh();
}

bool CSkinTextButton::SetIconFromPng(UINT pngId, bool onRight) {
  // The former icon is replaced even when the load fails, so the button then shows its caption
  // alone.
  icon_ = LoadSkinPng(pngId);
  icon_on_right_ = onRight;
  Refresh();
  return HasIcon();
}

void CSkinTextButton::PaintOnParent(HDC backBuffer, HWND parent) {
  composition_.PaintOnParent(m_hWnd, backBuffer, parent,
                             [this](HDC dc, SIZE size) { DrawFace(dc, size); });
}

void CSkinTextButton::DrawFace(HDC dc, SIZE size) {
  int frame = ChooseFrame();
  // A checked button in check mode keeps the pressed colour even in its normal frame.
  COLORREF color = m_checkMode && GetCheck() ? pressed_color_ : normal_color_;
  // With one or two states the hover and pressed frames do not choose a colour. With more, the
  // frame indexes this table and must be 0 to 3.
  if (GetStateCount() > 2) {
    const COLORREF byFrame[] = {color, hover_color_, pressed_color_, disabled_color_};
    color = byFrame[frame];
  }
  if (HasPicture())
    DrawStrip(dc, size, frame);
  else
    DrawPlainFace(dc, size, color, false);
  // Disabled is tested on the window itself, so the caption is dimmed even when the strip has no
  // frame for that state.
  DrawCaption(dc, size, ::IsWindowEnabled(m_hWnd) ? color : disabled_color_);
  DrawCues(dc, RECT{0, 0, size.cx, size.cy}, CurrentLook());
}

void CSkinTextButton::DrawStrip(HDC dc, SIZE size, int frame) {
  int width = static_cast<int>(Strip()->GetWidth());
  int height = GetFrameHeight();
  int y = (size.cy - height) / 2;
  // A strip at least as wide as the button is not scaled: 120 columns on a button of 100 start at
  // x = -10 and lose 10 at either side.
  if (width >= size.cx) {
    int x = (size.cx - width) / 2;
    DrawStripPart(dc, frame, RECT{0, 0, width, height}, RECT{x, y, x + width, y + height});
    return;
  }
  // Blended with the strip's alpha: the same as a plain copy for an opaque
  // strip, and rounded corners keep the skin beneath them.
  int edge = width > 2 * kStripEdge ? kStripEdge : 0;
  // A strip of 40 on a button of 100 keeps columns 0 to 8 and 32 to 40 at the ends and stretches 8
  // to 32 over 8 to 92. At 16 columns or fewer the edge is 0, so both end parts are empty and the
  // whole strip is stretched.
  DrawStripPart(dc, frame, RECT{0, 0, edge, height}, RECT{0, y, edge, y + height});
  DrawStripPart(dc, frame, RECT{width - edge, 0, width, height},
                RECT{size.cx - edge, y, size.cx, y + height});
  DrawStripPart(dc, frame, RECT{edge, 0, width - edge, height},
                RECT{edge, y, size.cx - edge, y + height});
}

void CSkinTextButton::DrawCaption(HDC dc, SIZE size, COLORREF color) {
  std::string text = WindowText(m_hWnd);
  RECT area{kCaptionInset, kCaptionInset, size.cx - kCaptionInset, size.cy - kCaptionInset};
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, color);
  HGDIOBJ oldFont = ::SelectObject(dc, font_ ? font_ : ::GetStockObject(DEFAULT_GUI_FONT));
  // An empty caption is measured as one letter, so the stored height is not left at the zero that
  // means unmeasured.
  if (caption_height_ == 0) {
    RECT measured{0, 0, 0, 0};
    ::DrawText(dc, text.empty() ? "A" : text.c_str(), -1, &measured,
               DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    caption_height_ = measured.bottom - measured.top;
  }
  UINT align = DT_CENTER;
  if (HasIcon()) {
    RECT measured{0, 0, 0, 0};
    ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &measured,
               DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    int iconWidth = static_cast<int>(icon_->GetWidth());
    // Icon and text are centred as one group. On a button 120 wide with an icon of 16 and text of
    // 50, the group is 74 wide and starts at 2 + (116 - 74) / 2 = 23. Text right of the icon then
    // starts at 23 + 16 + 4 = 43.
    int groupWidth = iconWidth + (measured.right - measured.left) + 2 * kIconGap;
    int groupLeft = area.left + ((area.right - area.left) - groupWidth) / 2;
    int iconY = (size.cy - static_cast<int>(icon_->GetHeight())) / 2;
    if (icon_on_right_) {
      // In the same example the right-hand icon stands at 23 + 74 - 16 - 2 = 79, and the text ends
      // at 75, aligned right so that it stays next to the icon.
      int iconX = groupLeft + groupWidth - iconWidth - 2;
      platform::DrawImage(dc, *icon_, iconX, iconY);
      area.left = groupLeft;
      area.right = iconX - kIconGap;
      align = DT_RIGHT;
    } else {
      platform::DrawImage(dc, *icon_, groupLeft, iconY);
      area.left = groupLeft + iconWidth + kIconGap;
      align = DT_LEFT;
    }
  }
  // Centres one line by hand, since DT_WORDBREAK rules out DT_VCENTER. A height of 30 with text of
  // 14 gives 2 + 13 - 7 - 1 = 7.
  area.top += (area.bottom - area.top) / 2 - caption_height_ / 2 - 1;
  // DT_MODIFYSTRING may write the shortened text back: room for the ellipsis.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.resize(text.size() + 5, '\0');
  ::DrawText(dc, buffer.data(), static_cast<int>(text.size()), &area,
             align | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  ::SelectObject(dc, oldFont);
}

LRESULT CSkinTextButton::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // DeleteFont leaves font_ null, so the destructor can call it again.
  DeleteFont();
  // The skin button and the base still drop their image, flags and tooltip.
  handled = FALSE;
  return 0;
}

}  // namespace ui
