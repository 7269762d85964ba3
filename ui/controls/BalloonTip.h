#pragma once
// A non-activating popup shaped as a speech balloon whose tail touches an
// anchor point: bold title, optional close button, word-wrapped content. It
// picks the side of its anchor from the anchor's place on the monitor, stays
// inside the work area, and closes on the triggers its options name (timeout,
// mouse, keys, application switch, close button, URL click). Whatever closes
// it, it unhooks itself, gives the focus to the focus window and, with
// kDeleteThisOnClose, frees itself. A balloon whose owner window dies closes
// with it: the owner's destruction takes the balloon's window along.
#include <string>

#include "platform/winlib/WindowImpl.h"

namespace ui {

// The shape of a balloon around an anchor, in window coordinates except
// `position` (screen). Pure so that the geometry can be checked on its own.
struct BalloonLayout {
  int quadrant = 0;
  POINT tail[3] = {};  // base, base, tip
  RECT body = {};
  POINT position = {};  // the window's top-left on the screen
};

// Lays out a window of `size` whose content area is `contentHeight` high,
// pointing at `anchor`, inside `workArea`.
BalloonLayout LayOutBalloon(POINT anchor, SIZE size, int contentHeight, const RECT& workArea);

class CBalloonTip : public platform::WindowImpl<CBalloonTip> {
 public:
  enum Options : UINT {
    kShowCloseButton = 0x0001,
    kShowInnerShadow = 0x0002,
    kShowTopMost = 0x0004,
    kCloseOnLButtonDown = 0x0008,
    kCloseOnMButtonDown = 0x0010,
    kCloseOnRButtonDown = 0x0020,
    kCloseOnLButtonUp = 0x0040,
    kCloseOnMButtonUp = 0x0080,
    kCloseOnRButtonUp = 0x0100,
    kCloseOnMouseMove = 0x0200,
    kCloseOnKeyPress = 0x0400,
    kCloseOnAppDeactivate = 0x0800,
    kDeleteThisOnClose = 0x1000,
    kDisableFadeIn = 0x2000,
    kDisableFadeOut = 0x4000,
    kForceNoShow = 0x8000,
  };
  // What the validating dialogs pass: close button, any button press, any
  // key, application switch, self-freeing, no fade-out.
  static constexpr UINT kValidationOptions = 0x5C39;

  MSG_MAP_BEGIN(CBalloonTip)
  ON_MESSAGE(WM_NCCALCSIZE, OnNcCalcSize)
  ON_MESSAGE(WM_NCPAINT, OnNcPaint)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_PRINT, OnPrint)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivate)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDown)  // a quick second click is still a press
  ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
  ON_MESSAGE(WM_CAPTURECHANGED, OnCaptureChanged)
  ON_MESSAGE(WM_TIMER, OnTimer)
  ON_MESSAGE(WM_ACTIVATEAPP, OnActivateApp)
  ON_MESSAGE(WM_CLOSE, OnClose)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  MSG_MAP_END()

  CBalloonTip();
  ~CBalloonTip() override;

  // Whether the desktop asks for tooltip fades; tests and settings replace
  // it. The default answers yes, as the system's defaults do.
  using FadeSettings = bool (*)();
  static FadeSettings SetFadeSettings(FadeSettings settings);

  // False (nothing shown) when the window cannot be made. `anchor`, when
  // given, replaces the anchor and is not followed.
  [[nodiscard]] bool Create(HWND parent,
                            const std::string& title,
                            const std::string& content,
                            const POINT* anchor,
                            UINT options,
                            const std::string& url = {},
                            UINT timeoutMs = 0);

  // Anchor at the centre of `window`, not followed.
  void SetAnchorPoint(HWND window);
  void SetAnchorPoint(POINT screen);
  // Anchor at `screen` (or the window's centre) kept as the window moves.
  void SetAnchorPoint(POINT screen, HWND follow);
  void SetAnchorOnWindow(HWND follow);

  void SetTitle(const std::string& title);
  void SetContent(const std::string& content);
  void SetForegroundColor(COLORREF color);
  void SetBackgroundColor(COLORREF color);
  // The balloon takes ownership of the fonts.
  void SetTitleFont(HFONT font);
  void SetContentFont(HFONT font);
  void SetURL(const std::string& url) { url_ = url; }
  void SetTimeout(UINT timeoutMs);
  void SetMouseMoveTolerance(int pixels) { tolerance_ = pixels; }
  // Receives the focus when the balloon goes away.
  void SetFocusWindow(HWND window) { focus_window_ = window; }

  // Fades out (unless told not to) and posts WM_CLOSE.
  void Close();

  POINT Anchor() const { return anchor_; }
  const BalloonLayout& Layout() const { return layout_; }
  int ContentHeight() const { return content_size_.cy; }
  int HeaderHeight() const { return header_size_.cy; }

 protected:
  void OnFinalMessage(HWND) override;

 private:
  enum class ButtonState { kFlat, kHot, kHotPushed };

  LRESULT OnNcCalcSize(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnNcPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnPrint(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnMouseActivate(UINT, WPARAM, LPARAM, BOOL&) { return MA_NOACTIVATE; }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnActivateApp(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);

  static LRESULT MouseHook(int code, WPARAM wParam, LPARAM lParam);
  static LRESULT KeyboardHook(int code, WPARAM wParam, LPARAM lParam);
  static LRESULT CallWndRetHook(int code, WPARAM wParam, LPARAM lParam);

  void Measure();
  RECT WorkArea();
  void PositionWindow();
  void DrawNonClient(HDC dc);
  void DrawClient(HDC dc, POINT origin);
  RECT CloseButtonRect() const;
  void SetButtonState(ButtonState state);
  void ShowBalloon();
  void InstallFollowHook();
  void RemoveHooks();

  UINT options_ = kShowCloseButton | kShowInnerShadow;
  int tolerance_ = 3;
  UINT timeout_ = 0;
  HFONT title_font_ = nullptr;
  HFONT content_font_ = nullptr;
  COLORREF text_color_;
  COLORREF background_color_;
  std::string content_;
  std::string url_;
  POINT anchor_ = {};
  HWND follow_ = nullptr;
  POINT follow_offset_ = {};
  RECT work_area_ = {};
  POINT start_cursor_ = {};
  ButtonState button_ = ButtonState::kFlat;
  bool pressed_ = false;
  bool closing_ = false;
  HRGN region_ = nullptr;
  HWND focus_window_ = nullptr;
  bool mouse_hooked_ = false;
  bool keyboard_hooked_ = false;
  bool follow_hooked_ = false;
  SIZE header_size_ = {};
  SIZE content_size_ = {};  // the client area: header, gap and content
  BalloonLayout layout_;
};

}  // namespace ui
