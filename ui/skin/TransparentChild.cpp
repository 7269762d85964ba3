/*
 * Lets child controls appear transparent by having the parent paint them into its own back buffer.
 * PaintTransparentChildren passes the buffer to the children that touch the painted area.
 * CCachedComposition copies the background beneath a control, lets a callback draw over it and
 * keeps the result, so later paints are a single copy until the cache is dropped. The remaining
 * functions are small window helpers for coordinates, styles, text and redrawing.
 */
#include "ui/skin/TransparentChild.h"

#include <cstring>

namespace ui {
RECT RectInParent(HWND parent, HWND child) {
  RECT rect{};
  ::GetWindowRect(child, &rect);
  ScreenToClientRect(parent, &rect);
  return rect;
}

void ScreenToClientRect(HWND hwnd, RECT* rect) {
  POINT corner{rect->left, rect->top};
  ::ScreenToClient(hwnd, &corner);
  // Only the top-left corner is converted and the rectangle is shifted by the difference, so its
  // size stays the same.
  int dx = corner.x - rect->left, dy = corner.y - rect->top;
  ::OffsetRect(rect, dx, dy);
}

LOGFONT DefaultUiLogFont() {
  LOGFONT font{};
  ::GetObject(::GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font);
  std::strncpy(font.lfFaceName, "Tahoma", LF_FACESIZE - 1);
  return font;
}

void CopyParentBackground(HWND parent, HWND child, HDC dc) {
  if (!::IsWindow(parent) || !::IsWindow(child)) return;
  // The parent answers with the address of its bitmap handle, not the handle itself, so both the
  // pointer and what it points to are tested.
  auto* background = reinterpret_cast<HBITMAP*>(::SendMessage(parent, UWM_GET_PARENT_BACKGROUND, 0, 0));
  if (!background || !*background) return;
  RECT rect = RectInParent(parent, child);
  HDC source = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(source, *background);
  ::BitBlt(dc, 0, 0, rect.right - rect.left, rect.bottom - rect.top, source, rect.left, rect.top, SRCCOPY);
  ::SelectObject(source, old);
  ::DeleteDC(source);
}

void ChangeStyleBit(HWND hwnd, int index, DWORD bit, bool on) {
  DWORD style = static_cast<DWORD>(::GetWindowLongPtr(hwnd, index));
  DWORD wanted = on ? style | bit : style & ~bit;
  // An unchanged style returns early, which spares the frame recalculation and the repaint it can
  // bring.
  if (wanted == style) return;
  ::SetWindowLongPtr(hwnd, index, static_cast<LONG_PTR>(wanted));
  ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RedrawNow(HWND hwnd) { ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW); }

std::string WindowText(HWND hwnd) {
  // Most texts fit a small buffer: one message instead of two, as a skin
  // button asks at every repaint.
  char small[128];
  int got = ::GetWindowText(hwnd, small, static_cast<int>(sizeof(small)));
  // A result of 127 characters fills the buffer and may be cut short, so it takes the longer path;
  // 126 or fewer is known to be complete.
  if (got >= 0 && got < static_cast<int>(sizeof(small)) - 1) return std::string(small, size_t(got));
  int length = ::GetWindowTextLength(hwnd);
  // One extra character makes room for the terminator, and the resize below drops it along with
  // anything not copied.
  std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
  int copied = ::GetWindowText(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

bool ChildIntersects(HWND child, const RECT& screenRect) {
  // Asked of every child at every paint: the place first, as most lie
  // elsewhere (GetWindowRect fails for a dead window).
  RECT window, overlap;
  if (!::GetWindowRect(child, &window) || !::IntersectRect(&overlap, &window, &screenRect))
    return false;
  return ::IsWindowVisible(child);
}

void CCachedComposition::PaintOnParent(HWND self, HDC backBuffer, HWND parent, const DrawContent& draw) {
  if (!::IsWindowVisible(self)) return;
  PaintAt(self, backBuffer, RectInParent(parent, self), draw);
}

void CCachedComposition::PaintAt(HWND self, HDC backBuffer, const RECT& rect, const DrawContent& draw) {
  if (!::IsWindowVisible(self)) return;
  SIZE size{rect.right - rect.left, rect.bottom - rect.top};
  if (size.cx <= 0 || size.cy <= 0) return;
  HDC memory = ::CreateCompatibleDC(backBuffer);
  // While composed_ is set, the callback is not run and the kept image is shown at the size it was
  // composed, even if rect has a new size.
  if (!composed_) {
    if (bitmap_ && (bitmapSize_.cx != size.cx || bitmapSize_.cy != size.cy)) ReleaseBitmap();
    if (!bitmap_) {
      // Made from the back buffer because a fresh memory DC holds a monochrome bitmap, and a
      // bitmap compatible with that would lose the colours.
      bitmap_ = ::CreateCompatibleBitmap(backBuffer, size.cx, size.cy);
      bitmapSize_ = size;
    }
    HGDIOBJ old = ::SelectObject(memory, bitmap_);
    // The parent drew its background before its children, so the buffer
    // under the control is the background it shows through; the copy
    // covers all of a bitmap kept from an earlier image.
    ::BitBlt(memory, 0, 0, size.cx, size.cy, backBuffer, rect.left, rect.top, SRCCOPY);
    draw(memory, size);
    ::SelectObject(memory, old);
    // Stays false when the bitmap could not be created, so the next paint tries again.
    composed_ = bitmap_ != nullptr;
  }
  if (!bitmap_) {
    ::DeleteDC(memory);
    return;
  }
  HGDIOBJ old = ::SelectObject(memory, bitmap_);
  ::BitBlt(backBuffer, rect.left, rect.top, bitmapSize_.cx, bitmapSize_.cy, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
}

void CCachedComposition::ReleaseBitmap() {
  if (bitmap_) ::DeleteObject(bitmap_);
  bitmap_ = nullptr;
  // Without a bitmap there is no image to reuse, so the next paint must compose anew.
  composed_ = false;
}

void CCachedComposition::Refresh(HWND self, HWND target) {
  Reset();
  if (!target) target = ::GetParent(self);
  if (!::IsWindow(self) || !::IsWindow(target)) return;
  // The area is invalidated in the target rather than in the control, because the target's paint
  // is what supplies the background and puts the control's image on top.
  RECT rect = RectInParent(target, self);
  ::InvalidateRect(target, &rect, TRUE);
}

void PaintTransparentChildren(HDC backBuffer,
                              HWND parent,
                              const RECT& paintArea,
                              const std::vector<ITransparentChild*>& children) {
  // The two corners are mapped as a pair of points, since the children compare against screen
  // coordinates.
  RECT screen = paintArea;
  ::MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&screen), 2);
  // Children are painted in list order, so where two overlap the later one ends up on top.
  for (ITransparentChild* child : children)
    if (child->IntersectsRect(screen)) child->PaintOnParent(backBuffer, parent);
}

}  // namespace ui
