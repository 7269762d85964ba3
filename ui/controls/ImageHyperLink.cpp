/*
 * Shows a link label, with an optional image before its text, by composing it onto the parent's
 * back buffer instead of drawing in WM_PAINT. CalcLabelRect works out the link's rectangle, which
 * DrawContent and the focus ring then use, so it runs again whenever size, image or style changes.
 * The composed picture is cached: a changed look must go through Repaint or a reset of the
 * composition to become visible.
 */
#include "ui/controls/ImageHyperLink.h"

#include <algorithm>

#include "platform/controls/CommonControls.h"
#include "ui/skin/FocusCue.h"

namespace ui {
namespace {

constexpr int kTextGap = 6;
// The ring's room around the link text: a pixel of air, then its 2 px.
constexpr int kRingMargin = 3;

}  // namespace

CImageHyperLink::~CImageHyperLink() {
  if (m_backgroundBrush) ::DeleteObject(m_backgroundBrush);
}

DWORD CImageHyperLink::SetOwnerDrawColors(COLORREF link, COLORREF disabled) {
  m_clrLink = link;
  disabled_color_ = disabled;
  DWORD style = static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE));
  DWORD type = style & 0x1F;
  // SS_OWNERDRAW takes the same five bits as the alignment, so the alignment is saved before it is
  // overwritten. A second call finds SS_OWNERDRAW here and keeps the saved value.
  if (type == SS_CENTER || type == SS_RIGHT) alignment_ = static_cast<int>(type);
  ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((style & ~0x1Fu) | SS_OWNERDRAW));
  CalcLabelRect();
  return style;
}

bool CImageHyperLink::SetImage(UINT pngId, int frameCount) {
  CPngStrip image;
  // Loads into a local strip first, so a failure leaves the present image in place.
  if (frameCount < 1 || !image.LoadResource(pngId, frameCount, "image link")) return false;
  image_ = std::move(image);
  composition_.Reset();
  CalcLabelRect();
  return true;
}

UINT CImageHyperLink::RememberedAlignment() const {
  return alignment_ == SS_CENTER ? DT_CENTER : alignment_ == SS_RIGHT ? DT_RIGHT : DT_LEFT;
}

// Measures the wrapped text, centres it vertically and shifts it by the remembered alignment. In a
// client of 200 x 40, a centred text of 80 x 16 gets top 12 and, with 120 px free, left 60. With
// no text or no label painting, the whole client stays the link.
void CImageHyperLink::CalcLabelRect() {
  if (!m_hWnd) return;
  RECT client;
  GetClientRect(&client);
  m_rcLink = client;
  if (!m_bPaintLabel || Text().empty()) return;
  if (m_dwExtendedStyle & platform::HLINK_USETAGS) {
    HyperLinkImpl::CalcLabelRect();
    return;
  }
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, m_hFont ? m_hFont : NormalFont());
  RECT measured = client;
  ::DrawText(dc, Text().c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | RememberedAlignment());
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  int height = measured.bottom - measured.top;
  int top = (client.bottom - height) / 2;
  ::OffsetRect(&measured, 0, top - measured.top);
  int free = client.right - (measured.right - measured.left);
  if (alignment_ == SS_CENTER) ::OffsetRect(&measured, free / 2 - measured.left, 0);
  if (alignment_ == SS_RIGHT) ::OffsetRect(&measured, free - measured.left, 0);
  // Widens the rectangle by what DrawContent skips before the text. A left-aligned 80 px text with
  // a 16 px image ends at 102; drawing starts at 22, which leaves the text its 80 px.
  if (image_.IsValid())
    measured.right += image_.Width() + kTextGap;
  else if (text_indent_ != 0)
    measured.right += text_indent_ + kTextGap;
  m_rcLink = measured;
}

void CImageHyperLink::DrawContent(HDC dc, SIZE size) {
  int start = 0;
  if (image_.IsValid()) {
    // The second frame is the disabled look; a strip with one frame shows that one in both states.
    int frame = !::IsWindowEnabled(m_hWnd) && image_.FrameCount() > 1 ? 1 : 0;
    image_.Draw(dc, 1, (size.cy - image_.FrameHeight()) / 2, frame);
    start = image_.Width() + kTextGap;
  } else if (text_indent_ != 0) {
    start = text_indent_ + kTextGap;
  }
  RECT text = m_rcLink;
  text.left += start;
  ::SetBkMode(dc, TRANSPARENT);
  COLORREF color = !::IsWindowEnabled(m_hWnd) ? disabled_color_
                   : m_bVisited               ? m_clrVisited
                                              : m_clrLink;
  ::SetTextColor(dc, color);
  HGDIOBJ old = ::SelectObject(dc, LinkFontNow());
  ::DrawText(dc, Text().c_str(), -1, &text, DT_WORDBREAK | RememberedAlignment());
  ::SelectObject(dc, old);
  (void)size;
}

void CImageHyperLink::PaintOnParent(HDC backBuffer, HWND parent) {
  composition_.PaintOnParent(m_hWnd, backBuffer, parent,
                             [this](HDC dc, SIZE size) { DrawContent(dc, size); });
  // Drawn over the cached image, so a focus change does not recompose it.
  if (::IsWindowVisible(m_hWnd) && ShowsFocusRing(m_hWnd)) {
    RECT ring = FocusRingRect();
    // The ring is in the link's client coordinates, while the back buffer uses the parent's.
    RECT place = RectInParent(parent, m_hWnd);
    ::OffsetRect(&ring, place.left, place.top);
    DrawFocusRing(backBuffer, ring);
  }
}

RECT CImageHyperLink::FocusRingRect() const {
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  // Clipped to the client so that the ring does not reach over the parent: a link starting at 0
  // would otherwise begin at -3.
  RECT ring = m_rcLink;
  ::InflateRect(&ring, kRingMargin, kRingMargin);
  ::IntersectRect(&ring, &ring, &client);
  return ring;
}

void CImageHyperLink::Repaint() {
  composition_.Refresh(m_hWnd);
}

LRESULT CImageHyperLink::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  composition_.Reset();
  handled = FALSE;
  return 0;
}

LRESULT CImageHyperLink::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Wrapping and alignment depend on the client size, and the cached picture was made for the old
  // one.
  CalcLabelRect();
  composition_.Reset();
  handled = FALSE;
  return 0;
}

// Only validates the update region, without which WM_PAINT would keep coming; the drawing happens
// in PaintOnParent.
LRESULT CImageHyperLink::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint;
  ::BeginPaint(m_hWnd, &paint);
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CImageHyperLink::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  bool over = IsOverLink(point);
  bool clickable = !m_target.empty() || (m_dwExtendedStyle & platform::HLINK_COMMANDBUTTON);
  if (over && clickable) {
    ::SetCursor(m_hCursor);
    // The flag limits this to one repaint and one tracking request per entry. Leave tracking ends
    // once it has fired, so the next entry asks again.
    if ((m_dwExtendedStyle & platform::HLINK_UNDERLINEHOVER) && !m_bHover) {
      m_bHover = true;
      Repaint();
      TRACKMOUSEEVENT track;
      track.dwFlags = TME_LEAVE;
      track.hwndTrack = m_hWnd;
      ::TrackMouseEvent(&track);
    }
    return 0;
  }
  // The pointer has left the link but may still be inside the window, where no WM_MOUSELEAVE
  // comes.
  if ((m_dwExtendedStyle & platform::HLINK_UNDERLINEHOVER) && m_bHover) {
    m_bHover = false;
    Repaint();
  }
  handled = FALSE;
  return 0;
}

LRESULT CImageHyperLink::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // A press on the link is reported to the parent as WM_COMMAND; the target is not opened here.
  if (IsOverLink(point))
    ::SendMessage(GetParent(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), kLinkClicked),
                  reinterpret_cast<LPARAM>(m_hWnd));
  return 0;
}

LRESULT CImageHyperLink::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  if ((m_dwExtendedStyle & platform::HLINK_UNDERLINEHOVER) && m_bHover) {
    m_bHover = false;
    Repaint();
  }
  return 0;
}

LRESULT CImageHyperLink::OnFocusChange(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The ring is not part of the cached picture, so redrawing this area of the parent is enough.
  RECT place = RectInParent(GetParent(), m_hWnd);
  ::InvalidateRect(GetParent(), &place, TRUE);
  handled = FALSE;
  return 0;
}

LRESULT CImageHyperLink::OnSetToolTip(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (!m_hWndToolTip) return 0;
  TOOLINFO info;
  info.hwnd = m_hWnd;
  // With TTF_IDISHWND the tool is identified by the window handle, so both must match how it was
  // registered.
  info.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
  info.uFlags = TTF_IDISHWND;
  info.lpszText = reinterpret_cast<char*>(wParam);
  ::SendMessage(m_hWndToolTip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&info));
  ::SendMessage(m_hWndToolTip, TTM_ACTIVATE, TRUE, 0);
  return 0;
}

}  // namespace ui
