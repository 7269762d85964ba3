/*
 * Paints the skinned dialog by composing it off screen in two bitmaps. m_background holds the
 * frame and decorations and is drawn when OnPaint finds it null; m_backBuffer receives the needed
 * part of it on each paint, then the transparent children and the overlay, and the finished area
 * is copied to the window in one step. OnRepaintFrame redraws the caption inside the kept
 * background instead of rebuilding it. Both bitmaps take the client size only when they are
 * created, so a change of size requires dropping them to null.
 */
#include <algorithm>
#include <vector>

#include "platform/gdi/ImageDraw.h"
#include "platform/window/Painting.h"
#include "ui/dialog/SkinnedDialogBase.h"

namespace ui {
namespace {

constexpr int kLogoX = 82;
constexpr POINT kCaptionIconAt{10, 2};
constexpr int kWindowIconAt = 5;
constexpr int kWindowIconSize = 16;
constexpr int kGroupTitleHeight = 22;

void FillSolid(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

}  // namespace

// Picks the active or inactive look by comparing the foreground window with this one, so the
// result depends on the moment of the call. With captionOnly it touches just the caption strip and
// what lies on it, which lets OnRepaintFrame draw over a finished background without wiping the
// rest.
void CSkinnedDialogBase::DrawFrame(HDC dc, bool captionOnly) {
  bool active = ::GetForegroundWindow() == m_hWnd;
  const SkinPicture& caption = active ? m_activeCaption : m_inactiveCaption;
  const SkinPicture& bottom = active ? m_activeBottom : m_inactiveBottom;
  COLORREF captionFill = active ? m_activeCaptionColor : m_inactiveCaptionColor;

  RECT client;
  GetClientRect(&client);
  // The strip stays one pixel inside the border on the left, top and right. In a client 400 wide
  // with a caption height of 28 it covers x 1 to 398 and y 1 to 28, as FillRect leaves out the
  // right and bottom coordinates.
  RECT strip{client.left + 1, client.top + 1, client.right - 1, client.top + 1 + m_captionHeight};
  if (captionOnly) {
    FillSolid(dc, strip, m_backgroundColor);
  } else {
    // Rectangle outlines with the pen and fills with the brush in one call, so this step erases
    // everything drawn before it and has to come first.
    HPEN pen = ::CreatePen(PS_SOLID, 1, m_borderColor);
    HBRUSH brush = ::CreateSolidBrush(m_backgroundColor);
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    HGDIOBJ oldBrush = ::SelectObject(dc, brush);
    ::Rectangle(dc, client.left, client.top, client.right, client.bottom);
    ::SelectObject(dc, oldPen);
    ::SelectObject(dc, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(brush);
  }
  // Without a skin the plain border and fill are the whole frame.
  if (!IsSkinned()) return;

  // The picture is stretched in width only; its own height sets how far down it reaches, not
  // m_captionHeight.
  if (IsValidPicture(caption)) {
    RECT dest{client.left + 1, client.top + 1, client.right - 1,
              client.top + 1 + static_cast<int>(caption->GetHeight())};
    platform::StretchImage(dc, *caption, dest);
  } else {
    FillSolid(dc, strip, captionFill);
  }
  if (!captionOnly && IsValidPicture(bottom)) {
    RECT dest{client.left + 1, client.bottom - 1 - static_cast<int>(bottom->GetHeight()),
              client.right - 1, client.bottom - 1};
    platform::StretchImage(dc, *bottom, dest);
  }
  if (m_captionIcon) m_captionIcons.Draw(dc, active ? 0 : 1, kCaptionIconAt.x, kCaptionIconAt.y);
  if (IsValidPicture(m_logo)) {
    // Centres the logo in the caption, and the added 1 steps over the top border: a caption of 28
    // and a logo of 20 give y = 5.
    int y = (m_captionHeight - static_cast<int>(m_logo->GetHeight())) / 2 + 1;
    platform::DrawImage(dc, *m_logo, kLogoX, y);
  }
  if (m_showWindowIcon) {
    // The icon is asked for on each draw, and a null answer just leaves its place empty.
    auto icon = reinterpret_cast<HICON>(SendMessage(WM_GETICON, ICON_SMALL, 0));
    if (icon)
      ::DrawIconEx(dc, kWindowIconAt, kWindowIconAt, icon, kWindowIconSize, kWindowIconSize, 0,
                   nullptr, DI_NORMAL);
  }
}

void CSkinnedDialogBase::DrawBackground(HDC dc) {
  DrawFrame(dc, false);
  // IntersectsRect is given screen coordinates here and in OnPaint, hence the window rectangle and
  // not the client one.
  RECT window;
  GetWindowRect(&window);
  for (ITransparentChild* decoration : m_backgroundDecorations)
    if (decoration->IntersectsRect(window)) decoration->PaintOnParent(dc, m_hWnd);
}

LRESULT CSkinnedDialogBase::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  // Each early return still calls EndPaint, since every BeginPaint must be paired with one.
  if (!IsWindowVisible()) {
    ::EndPaint(m_hWnd, &paint);
    return 0;
  }
  RECT client;
  GetClientRect(&client);
  SIZE size{client.right, client.bottom};
  // An empty client area would give a useless 1 by 1 monochrome bitmap that then stayed in
  // m_background.
  if (size.cx <= 0 || size.cy <= 0) {
    ::EndPaint(m_hWnd, &paint);
    return 0;
  }
  if (!m_background) {
    m_background = ::CreateCompatibleBitmap(dc, size.cx, size.cy);
    // The old bitmap is selected back before the memory DC goes, because a bitmap can be selected
    // into only one DC at a time and m_background is used again below.
    HDC memory = ::CreateCompatibleDC(dc);
    HGDIOBJ old = ::SelectObject(memory, m_background);
    ::FillRect(memory, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    DrawBackground(memory);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
  }

  RECT area = paint.rcPaint;
  // An empty update rectangle is taken as a request to paint the whole client area.
  if (::IsRectEmpty(&area)) area = client;
  area.left = std::max(0L, static_cast<long>(area.left));
  area.top = std::max(0L, static_cast<long>(area.top));
  RECT screen = area;
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&screen), 2);
  std::vector<ITransparentChild*> painted;
  for (ITransparentChild* child : m_transparentChildren)
    if (child->IntersectsRect(screen)) painted.push_back(child);

  // The back buffer is kept between paints (a new one per paint cost more
  // than the painting); it only needs the background where this paint
  // looks: the area and the children composed from what lies under them.
  if (!m_backBuffer) m_backBuffer = ::CreateCompatibleBitmap(dc, size.cx, size.cy);
  // Grows the copied part to cover each child about to paint. An area of (0,0)-(100,50) and a
  // child at (80,40)-(200,90) give (0,0)-(200,90); without this the child would blend with pixels
  // left from an earlier paint.
  RECT needed = area;
  for (ITransparentChild* child : painted) {
    auto* window = dynamic_cast<platform::Window*>(child);
    // A child that is not a window has no rectangle to ask for, so the whole client area is
    // refreshed for it.
    RECT under = window ? RectInParent(m_hWnd, window->m_hWnd) : client;
    ::UnionRect(&needed, &needed, &under);
  }
  ::IntersectRect(&needed, &needed, &client);
  HDC buffer = ::CreateCompatibleDC(dc);
  HGDIOBJ oldBuffer = ::SelectObject(buffer, m_backBuffer);
  HDC source = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(source, m_background);
  ::BitBlt(buffer, needed.left, needed.top, needed.right - needed.left, needed.bottom - needed.top,
           source, needed.left, needed.top, SRCCOPY);
  ::SelectObject(source, old);
  ::DeleteDC(source);

  // Children paint in list order, later ones over earlier ones, and the overlay comes last on top
  // of them all.
  for (ITransparentChild* child : painted)
    child->PaintOnParent(buffer, m_hWnd);
  PaintOverlay(buffer);

  // The clip region limits only the final copy to the window; the back buffer is composed in full.
  HRGN clip = LayoutManager.ClipRegion();
  if (clip) ::SelectClipRgn(dc, clip);
  ::BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, buffer,
           area.left, area.top, SRCCOPY);
  if (clip) ::SelectClipRgn(dc, nullptr);

  ::SelectObject(buffer, oldBuffer);
  ::DeleteDC(buffer);

  // UpdateWindow makes these children paint at once, after the parent's pixels are in place,
  // instead of waiting for their own paint messages.
  for (platform::Window* child : m_selfPaintingChildren)
    if (child->IsWindowVisible()) ::UpdateWindow(child->m_hWnd);
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

void CSkinnedDialogBase::OnRepaintFrame() {
  // With no background yet there is nothing to correct; the next OnPaint draws the frame in its
  // current state.
  if (m_background) {
    HDC memory = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(memory, m_background);
    DrawFrame(memory, true);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
  }
  RefreshTransparentChildren();
  RECT client;
  GetClientRect(&client);
  // The extra 2 covers the top border row and one row below the strip: a caption height of 28
  // invalidates rows 0 to 29.
  RECT band{client.left, client.top, client.right, client.top + m_captionHeight + 2};
  ::InvalidateRect(m_hWnd, &band, FALSE);
}

// Makes the caption's children pick up the new background. The label and close button are
// refreshed even while hidden, the other three only when visible; a child without a window is
// skipped.
void CSkinnedDialogBase::RefreshTransparentChildren() {
  auto refresh = [this](IResettableTransparentChild& child, HWND hwnd, bool always) {
    if (!hwnd || (!always && !::IsWindowVisible(hwnd))) return;
    if (m_childrenPaintedByParent)
      child.ResetBackground();
    else
      ::InvalidateRect(hwnd, nullptr, TRUE);
  };
  refresh(m_captionLabel, m_captionLabel.m_hWnd, true);
  refresh(m_closeButton, m_closeButton.m_hWnd, true);
  refresh(m_maximizeButton, m_maximizeButton.m_hWnd, false);
  refresh(m_minimizeButton, m_minimizeButton.m_hWnd, false);
  refresh(m_restoreButton, m_restoreButton.m_hWnd, false);
}

void CSkinnedDialogBase::DrawGroupBox(HDC dc, const GroupBoxParams& group) {
  RECT rect = group.rect;
  // An empty rectangle means the box takes the place of the control with controlId; if that
  // control does not exist, nothing is drawn.
  if (::IsRectEmpty(&rect)) {
    HWND control = GetDlgItem(group.controlId);
    if (!control) return;
    rect = RectInParent(m_hWnd, control);
  }
  HBRUSH fill = ::CreateSolidBrush(group.fill);
  HGDIOBJ oldBrush = ::SelectObject(dc, fill);
  HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
  // A null pen draws one pixel short on the right and bottom.
  ::RoundRect(dc, rect.left, rect.top, rect.right + 1, rect.bottom + 1, 4, 4);
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
  ::DeleteObject(fill);
  if (!group.hasTitle) return;

  RECT strip{rect.left, rect.top, rect.right - 1, rect.top + kGroupTitleHeight};
  FillSolid(dc, strip, group.titleStrip);
  const COLORREF black = RGB(0, 0, 0);
  // Three black pixels in each top corner give the square strip a rounded look. For a strip from
  // 10 to 209 they are x 10 and 208 in the first two rows, and x 11 and 207 in the first row.
  for (int x : {strip.left, strip.right - 1}) {
    ::SetPixel(dc, x, strip.top, black);
    ::SetPixel(dc, x, strip.top + 1, black);
  }
  ::SetPixel(dc, strip.left + 1, strip.top, black);
  ::SetPixel(dc, strip.right - 2, strip.top, black);
  if (group.title.empty()) return;
  RECT text{strip.left + 5, strip.top + 1, strip.right - 4, strip.bottom - 1};
  int oldMode = ::SetBkMode(dc, TRANSPARENT);
  COLORREF oldColor = ::SetTextColor(dc, group.titleColor);
  // Without a title font the text uses whatever font the DC already holds, and there is nothing to
  // select back.
  HGDIOBJ oldFont = m_groupTitleFont ? ::SelectObject(dc, m_groupTitleFont) : nullptr;
  ::DrawText(dc, group.title.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  if (oldFont) ::SelectObject(dc, oldFont);
  ::SetTextColor(dc, oldColor);
  ::SetBkMode(dc, oldMode);
}

}  // namespace ui
