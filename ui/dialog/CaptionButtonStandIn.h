#pragma once
// Small forms of the skin button and the image set, enough for the caption
// of a skinned window: a push button drawn by its parent from a four-frame
// PNG strip (normal, hover, pressed, disabled), and a list of pictures drawn
// by index.
#include <memory>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/imaging/Image.h"
#include "platform/winlib/WindowImpl.h"
#include "ui/controls/TransparentChild.h"

namespace ui {

class CSkinImageSet {
 public:
  // The new count, or -1 (nothing added) when the picture cannot be loaded.
  int AddPng(UINT id);
  int Draw(HDC dc, int index, int x, int y) const;
  SIZE GetImageSize(int index) const;

 private:
  const platform::Image* At(int index) const;
  std::vector<std::shared_ptr<platform::Image>> images_;
};

class CSkinButton : public platform::WindowImpl<CSkinButton>, public IResettableTransparentChild {
 public:
  MSG_MAP_BEGIN(CSkinButton)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_ERASEBKGND, OnErase)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
  ON_MESSAGE(WM_ENABLE, OnEnable)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  MSG_MAP_END()

  // 0, or -1 when the strip cannot be loaded (the button is then drawn plain).
  int SubclassWithPng(HWND button, UINT id, int frames);
  void Refresh();

  void PaintOnParent(HDC backBuffer, HWND parent) override;
  bool IntersectsRect(const RECT& screenRect) override {
    return ChildIntersects(m_hWnd, screenRect);
  }
  void ResetBackground() override { composition_.Reset(); }

  bool m_selfPainting = false;
  bool m_copyParentBackground = false;

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnErase(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  int Frame() const;
  void DrawFace(HDC dc, SIZE size);

  platform::Image strip_;
  int frames_ = 1;
  bool hover_ = false;
  bool pressed_ = false;
  CCachedComposition composition_;
};

}  // namespace ui
