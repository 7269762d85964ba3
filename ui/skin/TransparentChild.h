#pragma once
// The contract by which a skinned parent paints its transparent children: a
// transparent control never paints its own window; the parent composes its
// background into a back buffer, asks every child that overlaps the painted
// area to draw itself there, and then shows the buffer.
#include <functional>
#include <string>
#include <vector>

#include "platform/LogFont.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"

namespace ui {

// Sent by a child to its parent: the answer points at the parent's cached
// background bitmap handle (its client area without children), or is 0.
constexpr UINT UWM_GET_PARENT_BACKGROUND = 0x8093;
// Posted by a label to its parent after it sized itself to its text;
// wParam = the label's control id.
constexpr UINT UWM_LABEL_RESIZED = 0x8094;

// Second base of the controls that their parent paints. The parent's list of
// these pointers does not own the controls.
class ITransparentChild {
 public:
  virtual ~ITransparentChild() = default;
  // Draws the control into the parent's back buffer at the control's place
  // in the parent's client coordinates.
  virtual void PaintOnParent(HDC backBuffer, HWND parent) = 0;
  // True when the window exists, is visible and meets `screenRect`.
  virtual bool IntersectsRect(const RECT& screenRect) = 0;
};

// The third operation that labels, skin buttons and hyperlinks add; parents
// call it only through a pointer they know to be one of them.
class IResettableTransparentChild : public ITransparentChild {
 public:
  // Drops the cached composed image; the next PaintOnParent composes again.
  virtual void ResetBackground() = 0;
};

// Copies the parent's background under `child` into `dc` at (0, 0); does
// nothing when either window is missing or the parent has no background.
void CopyParentBackground(HWND parent, HWND child, HDC dc);
// Moves `rect` from screen to `hwnd`'s client coordinates, keeping its size.
void ScreenToClientRect(HWND hwnd, RECT* rect);
// `child`'s window rectangle in `parent`'s client coordinates.
RECT RectInParent(HWND parent, HWND child);
// The library's default user-interface font: the default GUI font with the
// face "Tahoma".
LOGFONT DefaultUiLogFont();

// A transparent control's composed image (the parent's background under it
// with the control drawn over it), built at the first paint and then only
// copied until Reset.
class CCachedComposition {
 public:
  using DrawContent = std::function<void(HDC dc, SIZE size)>;

  CCachedComposition() = default;
  ~CCachedComposition() { ReleaseBitmap(); }
  CCachedComposition(const CCachedComposition&) = delete;
  CCachedComposition& operator=(const CCachedComposition&) = delete;

  // The common painting of a transparent child: nothing while `self` is
  // hidden; otherwise compose on first need and copy into the back buffer.
  void PaintOnParent(HWND self, HDC backBuffer, HWND parent, const DrawContent& draw);
  // The same for an image that covers only `place` (the parent's client
  // coordinates) instead of the whole window.
  void PaintAt(HWND self, HDC backBuffer, const RECT& place, const DrawContent& draw);
  // Drops the image; its bitmap is kept for the next one of the same size.
  void Reset() { composed_ = false; }
  bool Empty() const { return !composed_; }
  // Drops the image and invalidates (with erase) the area under `self` in
  // `target` (its parent when null), so that the target repaints it.
  void Refresh(HWND self, HWND target = nullptr);

 private:
  void ReleaseBitmap();

  HBITMAP bitmap_ = nullptr;
  SIZE bitmapSize_{0, 0};
  bool composed_ = false;
};

// Adds or removes `bit` of the style (GWL_STYLE or GWL_EXSTYLE); when it
// changed, the frame is recomputed with position and size kept.
void ChangeStyleBit(HWND hwnd, int index, DWORD bit, bool on);
// Invalidates with erase and repaints at once.
void RedrawNow(HWND hwnd);
// The window's text.
std::string WindowText(HWND hwnd);

// True for a child window that exists, is visible and meets `screenRect`.
bool ChildIntersects(HWND child, const RECT& screenRect);

// What a painting parent does after drawing its background into `backBuffer`:
// every child that meets the painted area (client coordinates of `parent`)
// draws itself into the buffer, in list order.
void PaintTransparentChildren(HDC backBuffer,
                              HWND parent,
                              const RECT& paintArea,
                              const std::vector<ITransparentChild*>& children);

}  // namespace ui
