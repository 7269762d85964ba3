#pragma once
// A check box or radio button of a dialog drawn from PNG strips by its
// parent: the parent paints it into its back buffer through PaintOnParent,
// its own window paints nothing. The box comes from the checked or the
// unchecked strip (frames normal, hover, pressed, disabled); the caption is
// the window text or, in picture-caption mode, a checked or unchecked
// picture. A click (mouse or Space) toggles a check box, checks a radio
// button and unchecks the others of its group, and tells the parent with
// WM_COMMAND BN_CLICKED. Without its pictures it paints a plain box.
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/imaging/Image.h"
#include "platform/winlib/WindowImpl.h"
#include "ui/controls/ControlToolTip.h"
#include "ui/skin/PngStrip.h"
#include "ui/skin/TransparentChild.h"

namespace ui {

class CSkinCheckBox : public platform::WindowImpl<CSkinCheckBox>, public ITransparentChild {
 public:
  MSG_MAP_BEGIN(CSkinCheckBox)
  ON_MESSAGE_RANGE(WM_MOUSEMOVE, kLastMouseMessage, OnMouseRelay)
  ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
  ON_MESSAGE(WM_SETCURSOR, OnSetCursor)
  ON_MESSAGE(WM_SETFOCUS, OnFocus)
  ON_MESSAGE(WM_KILLFOCUS, OnFocus)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDoubleClick)
  ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
  ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
  ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
  ON_MESSAGE(BM_GETCHECK, OnGetCheck)
  ON_MESSAGE(BM_SETCHECK, OnSetCheck)
  ON_MESSAGE(WM_ENABLE, OnChangeThenRefresh)
  ON_MESSAGE(WM_SETTEXT, OnChangeThenRefresh)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  REFLECT_NOTIFICATIONS()
  MSG_MAP_END()

  // The mouse messages relayed to the tooltip run from WM_MOUSEMOVE to here.
  static constexpr UINT kLastMouseMessage = 0x020D;
  static constexpr int kCheckBoxMode = 0;
  static constexpr int kRadioMode = 1;
  // State bits.
  static constexpr int kMouseOver = 1;
  static constexpr int kFocused = 2;
  static constexpr int kPressed = 4;

  CSkinCheckBox();
  ~CSkinCheckBox() override;

  // Attaches to `button` (its check state kept, made owner-drawn) and loads
  // the strips of `frameCount` frames. 0, or -1 when a picture cannot be
  // loaded (the control is attached and paints plainly) or `button` is no
  // window (nothing attached).
  int Subclass(HWND button, UINT checkedPng, UINT uncheckedPng, int frameCount, int mode);
  // The same with the strips given as pictures.
  int Subclass(HWND button,
               const platform::Image& checked,
               const platform::Image& unchecked,
               int frameCount,
               int mode);
  // Subclass, then the caption pictures shown in place of the text; -1 when
  // any picture cannot be loaded.
  int SubclassWithPictures(HWND button,
                           UINT checkedPng,
                           UINT uncheckedPng,
                           int frameCount,
                           UINT checkedCaptionPng,
                           UINT uncheckedCaptionPng,
                           int mode);

  void SetFont(COLORREF textColor, COLORREF backgroundColor, const char* face, int size, bool bold);
  void SetRadioGroup(int firstId, int lastId);
  void SetToolTip(const std::string& text);
  void SetToolTip(const char* text);
  void SetToolTipFromString(UINT stringId);
  // Has the parent (or m_invalidateWindow) repaint the area under the control.
  void Refresh();

  void PaintOnParent(HDC backBuffer, HWND parent) override;
  bool IntersectsRect(const RECT& screenRect) override {
    return ChildIntersects(m_hWnd, screenRect);
  }

  // Options that owners set directly.
  bool m_centerVertically = true;
  bool m_handCursor = false;
  HWND m_invalidateWindow = nullptr;

  int Mode() const { return mode_; }
  int State() const { return state_; }
  WPARAM CheckState() const { return check_; }
  bool PictureCaptions() const { return picture_captions_; }
  COLORREF BackgroundColor() const { return background_; }
  HWND ToolTipWindow() const { return tooltip_.Window(); }

 private:
  LRESULT OnMouseRelay(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnFocus(UINT message, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDoubleClick(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetCheck(UINT, WPARAM, LPARAM, BOOL&) { return static_cast<LRESULT>(check_); }
  LRESULT OnSetCheck(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnChangeThenRefresh(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  // The attaching common to every variant; false when `button` is no window.
  bool Attach(HWND button, int mode);
  bool Captured() const { return ::GetCapture() == m_hWnd; }
  void SetStateBit(int bit, bool on);
  int FrameIndex() const;
  void DrawBox(HDC dc, const RECT& rect) const;
  void DrawPlainBox(HDC dc, int x, int y, int size) const;
  void DrawCaption(HDC dc, const RECT& rect) const;
  std::string Owner() const;

  int mode_ = kCheckBoxMode;
  int first_radio_id_ = 0;
  int last_radio_id_ = 0;
  CPngStrip checked_;
  CPngStrip unchecked_;
  CPngStrip checked_caption_;
  CPngStrip unchecked_caption_;
  bool picture_captions_ = false;
  COLORREF background_;
  COLORREF text_color_ = 0;
  HFONT font_ = nullptr;
  int state_ = 0;
  WPARAM check_ = 0;
  HCURSOR hand_cursor_ = nullptr;
  CControlToolTip tooltip_;
};

}  // namespace ui
