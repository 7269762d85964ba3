#pragma once
// The pop-up alert: a borderless, always-on-top window shaped by its skin
// that slides in at the edge of the work area with the message the message
// list announced last, stays for the configured time and slides out. Used
// as it is, it is the mini alert (a 332 x 70 strip, 210 of 255 opaque); the
// large alert derives from it.
//
// It waits one second after the last "NewMessageThreshold" of a burst,
// shows nothing for a message that is gone or whose loop is excluded, and
// never takes the focus: a click on the close button of an inactive alert
// closes it without activating it. Texts are drawn plain (no mnemonics),
// cut with an ellipsis. A stored position off every screen is forgotten,
// so the alert comes back at the work area's bottom right.
//
// Differences: the main window's PlayLoop is reached through a callback its
// owner sets (the main window is not built yet); closing at once also ends
// a slide-in under way (AlertSlide).
#include <functional>
#include <memory>
#include <string>

#include "platform/CString.h"
#include "platform/gdi/Gdi.h"
#include "platform/winlib/WindowImpl.h"
#include "player/alerts/AlertSlide.h"
#include "replication/messages/CMessageItem.h"
#include "ui/buttons/SkinButton.h"
#include "ui/controls/ImageHyperLink.h"
#include "ui/skin/SkinPicture.h"

class CPopupAlertWnd : public platform::WindowImpl<CPopupAlertWnd>, public IAlertSlideHost {
 public:
  static constexpr UINT kNewMessageMsg = 0x81BB;
  static constexpr UINT kIgnoredMsg = 0x81BC;
  enum : int { kIdClose = 8, kIdHelp = 9, kIdMoreMessages = 752, kIdPopupOptions = 870 };
  enum FontStyle : int { kBold = 1, kItalic = 2, kUnderline = 4 };

  MSG_MAP_BEGIN(CPopupAlertWnd)
  ON_MESSAGE(WM_CREATE, OnCreate)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_MOVE, OnMove)
  ON_MESSAGE(WM_MOVING, OnMoving)
  ON_MESSAGE(WM_ACTIVATE, OnActivate)
  ON_MESSAGE(WM_SETCURSOR, OnSetCursor)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_MOUSEHOVER, OnMouseHover)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_LBUTTONUP, OnLButtonUp)
  ON_MESSAGE(WM_COMMAND, OnCommand)
  ON_MESSAGE(WM_TIMER, OnTimer)
  ON_MESSAGE(kNewMessageMsg, OnNewMessage)
  ON_MESSAGE(kIgnoredMsg, OnIgnored)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  MSG_MAP_END()

  CPopupAlertWnd();
  ~CPopupAlertWnd() override;

  // The per-user key of the alert settings.
  static std::string SettingsKey();

  virtual bool Create(HWND owner);
  // False when the PNG cannot be loaded; no child controls are made then.
  virtual bool LoadSkin(UINT pngId, int red, int green, int blue);
  virtual void SetFonts(const char* face, int pixels, int style, int hoverStyle);
  // Without a record: the message under the pending key. False when
  // nothing is shown.
  virtual bool ShowMessage(const CMessageItem* message);
  bool ShowText(const CString& text, int inMs, int stayMs, int outMs, int stepIn, int stepOut);
  void SetColors(COLORREF normal, COLORREF hover);
  void SetAlertDuration(int ms) {
    stay_ms_ = ms;
    slide_.SetStayMs(ms);
  }
  void CloseAtOnce() { slide_.CloseAtOnce(); }

  // The main window's PlayLoop, until that window exists.
  std::function<void(int loopId)> m_playLoop;

  const CMessageItem& Message() const { return message_; }
  const CString& Text() const { return text_; }
  const AlertSlide& Slide() const { return slide_; }
  int StayMs() const { return stay_ms_; }
  SIZE SkinSize() const { return SIZE{width_, height_}; }
  RECT TextRect() const { return text_rect_; }
  RECT ClickArea() const { return click_area_; }
  HRGN SkinRegion() const { return region_; }
  bool IsOver() const { return over_; }
  const CString& PendingKey() const { return pending_key_; }

 protected:
  // Makes the hidden window and subscribes it to the new-message event.
  bool CreateHidden(HWND owner);
  // The pending key's message or the given one, unless its loop is
  // excluded; false when there is nothing to show.
  bool TakeMessage(const CMessageItem* message);
  // The settings of this kind of alert, read at construction.
  void ReadPosition();
  virtual void WritePosition();
  virtual void Paint(HDC dc);
  // The click action; true when something was opened.
  bool ClickAction();
  HFONT MakeFont(const char* face, int pixels, int style) const;
  void DrawPlainText(HDC dc, const CString& text, RECT rect, UINT format) const;
  bool LoadSkinBitmap(UINT pngId, int red, int green, int blue);
  void CreateCloseButton();
  void CreateLink(ui::CImageHyperLink& link, int id, const char* text, RECT rect);
  HWND CreateChild(const char* className, const char* text, RECT rect, int id);
  // The picture file of the message, empty when it has none.
  CString PicturePath() const;
  void DropPicture();
  void PaintChildren(HDC dc);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  virtual bool HandleCommand(int id);

  // IAlertSlideHost
  void StartTimer(UINT id, UINT ms) override { ::SetTimer(m_hWnd, id, ms, nullptr); }
  void StopTimer(UINT id) override { ::KillTimer(m_hWnd, id); }
  void Place(int x, int y, int width, int height, ZOrder z) override;
  void ShowWithoutActivating() override;
  void HideWindow() override;
  void Repaint() override;
  void ShowPending() override { ShowMessage(nullptr); }

  HWND owner_ = nullptr;
  HBITMAP skin_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  HRGN region_ = nullptr;
  RECT text_rect_{};
  RECT click_area_{};
  HFONT font_ = nullptr;
  HFONT hover_font_ = nullptr;
  HFONT link_font_ = nullptr;
  COLORREF normal_color_ = 0xFFFFFF;
  COLORREF hover_color_ = 0xFFFFFF;
  HCURSOR hand_ = nullptr;
  HCURSOR arrow_ = nullptr;
  CMessageItem message_;
  CString pending_key_;
  CString text_;
  platform::Image picture_;
  int box_ = 44;
  ui::SkinPicture default_picture_;
  ui::SkinPicture badges_[7];
  int opacity_ = 210;
  int stay_ms_ = 7000;
  int saved_x_ = 0;
  int saved_y_ = 0;
  bool hovering_ = false;
  bool over_ = false;
  RECT drag_start_{};
  AlertSlide slide_;
  ui::CSkinButton close_;
  ui::CImageHyperLink more_;
  ui::CImageHyperLink options_;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMoving(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnActivate(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnMouseHover(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnNewMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnIgnored(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  void BuildMiniPicture(const platform::ScaledPicture& image, int type);
  void ReadWorkArea();
  void InstallHook();
  void RemoveHook();
  static LRESULT CbtHook(int code, WPARAM wParam, LPARAM lParam);
};
