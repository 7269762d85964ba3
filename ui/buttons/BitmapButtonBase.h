#pragma once
// The bitmap-button base: a subclassed push button, made owner-drawn, that
// paints its face itself (DoPaint) from its state bits: mouse over, focused,
// pressed. It owns a tooltip window and keeps four image indexes for the
// classes that draw from an image list.
//
// In hover mode the face follows the mouse (mouse-leave tracking) and the
// base reports the click itself on release; without it the face follows the
// focus and the push button underneath handles presses, Space and the click.
// Every state change repaints the button's own window at once.
#include "platform/controls/CommonControls.h"
#include "platform/winlib/WindowImpl.h"

namespace ui {

class CBitmapButtonBase : public platform::WindowImpl<CBitmapButtonBase> {
 public:
  MSG_MAP_BEGIN(CBitmapButtonBase)
  ON_MESSAGE_RANGE(WM_LBUTTONDOWN, WM_MBUTTONDBLCLK, OnRelayMouse)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_PRINTCLIENT, OnPaint)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_SETFOCUS, OnFocus)
  ON_MESSAGE(WM_KILLFOCUS, OnFocus)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
  ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
  ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
  ON_MESSAGE(WM_KEYDOWN, OnSpaceKey)
  ON_MESSAGE(WM_KEYUP, OnSpaceKey)
  ON_MESSAGE(WM_ENABLE, OnEnable)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  MSG_MAP_END()

  // State bits.
  static constexpr unsigned kMouseOver = 1;
  static constexpr unsigned kFocused = 2;
  static constexpr unsigned kPressed = 4;
  // Extended style bits.
  static constexpr DWORD kHoverMode = 0x1;
  static constexpr DWORD kAutoSize = 0x2;
  // Image index slots.
  enum ImageSlot { kImageNormal = 0, kImagePushed = 1, kImageFocusOrHover = 2, kImageDisabled = 3 };

  explicit CBitmapButtonBase(DWORD extendedStyle = 0) : extended_style_(extendedStyle) {}
  ~CBitmapButtonBase() override;

  // Subclasses an existing button, makes it owner-drawn and creates the
  // tooltip window. False when `button` is no window or this object is bound.
  bool AttachButton(HWND button);

  DWORD GetExtendedStyle() const { return extended_style_; }
  // Changes the bits of `mask` (all bits when 0); returns the old style.
  DWORD SetExtendedStyle(DWORD style, DWORD mask = 0);
  bool IsHoverMode() const { return (extended_style_ & kHoverMode) != 0; }
  unsigned State() const { return state_; }
  // Image indexes for normal, pushed, focus-or-hover and disabled; -1 = not
  // set.
  void SetImages(int normal, int pushed = -1, int focusOrHover = -1, int disabled = -1);
  int Image(ImageSlot slot) const { return images_[slot]; }
  HWND ToolTipWindow() const { return tooltip_; }

  // Paints the face.
  virtual void DoPaint(HDC dc) { (void)dc; }

 protected:
  // Sets or clears `bit`; a change repaints the button's window now.
  void SetStateBit(unsigned bit, bool on);
  // Every mouse move goes here before the move is handled; by default it is
  // relayed to the tooltip.
  virtual void RelayMouseMove(UINT message, WPARAM wParam, LPARAM lParam);
  void RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam);
  // Called just before a press is released into a click.
  virtual void OnBeforeClick() {}

 private:
  LRESULT OnRelayMouse(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnFocus(UINT message, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnLButtonDblClk(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnLButtonUp(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL& handled);
  // Space presses the button without hover mode; hover mode ignores it.
  LRESULT OnSpaceKey(UINT message, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnEnable(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  void DestroyToolTip();

  DWORD extended_style_;
  unsigned state_ = 0;
  int images_[4] = {-1, -1, -1, -1};
  HWND tooltip_ = nullptr;
};

}  // namespace ui
