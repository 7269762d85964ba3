#include "ui/skin/MemDC.h"

namespace ui {

CMemDC::CMemDC(HDC target, const RECT* rect, POINT origin) : target_(target), origin_(origin) {
  if (rect)
    rect_ = *rect;
  else
    ::GetClipBox(target, &rect_);
  int width = rect_.right - rect_.left;
  int height = rect_.bottom - rect_.top;
  memory_ = ::CreateCompatibleDC(target);
  bitmap_ = ::CreateCompatibleBitmap(target, width > 0 ? width : 1, height > 0 ? height : 1);
  old_bitmap_ = ::SelectObject(memory_, bitmap_);
  // The surface takes the target's coordinates: `origin` is its top-left
  // pixel, so callers draw where they would on the target.
  ::SetViewportOrgEx(memory_, -origin.x, -origin.y, nullptr);
  RECT whole{origin.x, origin.y, origin.x + width, origin.y + height};
  HBRUSH fill = ::CreateSolidBrush(::GetBkColor(target));
  ::FillRect(memory_, &whole, fill);
  ::DeleteObject(fill);
}

CMemDC::~CMemDC() {
  ::BitBlt(target_, origin_.x, origin_.y, rect_.right - rect_.left, rect_.bottom - rect_.top, memory_,
           origin_.x, origin_.y, SRCCOPY);
  ::SelectObject(memory_, old_bitmap_);
  ::DeleteObject(bitmap_);
  ::DeleteDC(memory_);
}

}  // namespace ui
