#pragma once
// An off-screen surface for flicker-free painting: drawing goes to a memory
// bitmap of the rectangle's size, filled with the target's background colour,
// and the bitmap is copied to the target when the surface goes away.
#include "platform/gdi/Gdi.h"

namespace ui {

class CMemDC {
 public:
  // `rect` null: the target's clip box; only its size counts. The surface
  // uses the target's coordinates with `origin` as its top-left corner, and
  // the copy puts it at `origin` of the target.
  explicit CMemDC(HDC target, const RECT* rect = nullptr, POINT origin = POINT{0, 0});
  ~CMemDC();
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;

  HDC GetDC() const { return memory_; }
  operator HDC() const { return memory_; }
  const RECT& Rect() const { return rect_; }

 private:
  HDC target_;
  RECT rect_{};
  POINT origin_;
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
};

}  // namespace ui
