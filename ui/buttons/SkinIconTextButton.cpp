/*
 * Composes a button face from a state icon and a caption in the state's colour, which
 * PaintOnParent puts into the parent's back buffer through composition_. The setters change a
 * field and call Refresh, and the new values are read the next time DrawFace runs. DrawFace
 * records the state and caption it drew. OnPaint compares the recorded state with the current one,
 * asks for a repaint when they differ, and then lets the skin button handle the message too.
 */
#include "ui/buttons/SkinIconTextButton.h"

#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"

namespace ui {
namespace {

constexpr int kInset = 2;
constexpr int kIconGap = 8;

}  // namespace

CSkinIconTextButton::CSkinIconTextButton() { m_autoSize = false; }

CSkinIconTextButton::~CSkinIconTextButton() { DeleteFont(); }

void CSkinIconTextButton::DeleteFont() {
  if (font_) ::DeleteObject(font_);
  font_ = nullptr;
}

bool CSkinIconTextButton::LoadIconStrip(UINT pngId, int frameCount) {
  if (frameCount >= 1)
    (void)icon_.LoadResource(pngId, frameCount, "icon button");
  else
    icon_.Clear();
  // Runs for a failed load as well, because without an icon the caption takes the whole width and
  // is centred.
  Refresh();
  return icon_.IsValid();
}

void CSkinIconTextButton::SetFont(const char* face, int pixels, bool bold, bool italic, bool underline) {
  LOGFONT logfont{};
  std::strncpy(logfont.lfFaceName, face ? face : "", LF_FACESIZE - 1);
  // A negative height asks for the character height without the internal leading, so 12 gives
  // lfHeight -12.
  logfont.lfHeight = -pixels;
  logfont.lfWeight = bold ? 700 : 400;
  logfont.lfItalic = italic ? 1 : 0;
  logfont.lfUnderline = underline ? 1 : 0;
  DeleteFont();
  font_ = ::CreateFontIndirect(&logfont);
  text_height_ = 0;
  Refresh();
}

void CSkinIconTextButton::SetTextColors(COLORREF normal, COLORREF hover, COLORREF pressed,
                                        COLORREF disabled) {
  colors_[0] = normal;
  colors_[1] = hover;
  colors_[2] = pressed;
  colors_[3] = disabled;
  Refresh();
}

void CSkinIconTextButton::SetCaption(const char* text) {
  caption_ = text ? text : "";
  // Zero makes the next DrawFace measure again.
  text_height_ = 0;
  Refresh();
}

int CSkinIconTextButton::IconState() const {
  // The order matters: pressed wins over hot, and hot over disabled. The result indexes both the
  // icon frames and colors_, so it must stay within 0 to 3.
  if (IsPressed()) return 2;
  if (IsHot()) return 1;
  if (!::IsWindowEnabled(m_hWnd)) return 3;
  return 0;
}

void CSkinIconTextButton::PaintOnParent(HDC backBuffer, HWND parent) {
  composition_.PaintOnParent(m_hWnd, backBuffer, parent, [this](HDC dc, SIZE size) { DrawFace(dc, size); });
}

void CSkinIconTextButton::DrawFace(HDC dc, SIZE size) {
  int state = IconState();
  composed_state_ = state;
  RECT textRect{kInset, kInset, size.cx - kInset, size.cy - kInset};
  bool withIcon = icon_.IsValid();
  if (withIcon) {
    int width = icon_.Width();
    icon_.Draw(dc, kInset, (size.cy - icon_.FrameHeight()) / 2, state);
    // With an icon 20 wide the caption starts at 2 + 20 + 8 = 30.
    textRect.left += width + kIconGap;
  }
  // The window text is copied once and then kept until SetCaption replaces it.
  if (caption_.empty()) caption_ = WindowText(m_hWnd);
  composed_caption_ = caption_;
  HGDIOBJ oldFont = ::SelectObject(dc, font_ ? font_ : ::GetStockObject(DEFAULT_GUI_FONT));
  if (text_height_ == 0) {
    RECT measured{0, 0, 0, 0};
    ::DrawText(dc, caption_.c_str(), static_cast<int>(caption_.size()), &measured,
               DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    text_height_ = measured.bottom - measured.top;
  }
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, colors_[state]);
  // DT_VCENTER works only on single lines, so the top is computed: height 30 and text 14 give (2 +
  // 28) / 2 - 7 = 8.
  textRect.top = (textRect.top + textRect.bottom) / 2 - text_height_ / 2;
  // DT_MODIFYSTRING may write the shortened text back: room for the ellipsis.
  std::vector<char> buffer(caption_.begin(), caption_.end());
  buffer.resize(caption_.size() + 5, '\0');
  ::DrawText(dc, buffer.data(), static_cast<int>(caption_.size()), &textRect,
             (withIcon ? DT_LEFT : DT_CENTER) | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  ::SelectObject(dc, oldFont);
  DrawCues(dc, RECT{0, 0, size.cx, size.cy}, CurrentLook());
}

LRESULT CSkinIconTextButton::OnPaint(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The skin button recomposes on a change of its own look, which knows
  // nothing of the icon's hover state.
  if (!composition_.Empty() && IconState() != composed_state_) Refresh();
  handled = FALSE;
  return 0;
}

LRESULT CSkinIconTextButton::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The pointer is null afterwards, so the destructor's second call does nothing.
  DeleteFont();
  handled = FALSE;
  return 0;
}

}  // namespace ui
