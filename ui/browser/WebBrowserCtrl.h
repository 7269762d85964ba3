#pragma once
// The embedded browser: a child window with a web view over its client
// area (platform/webview: the qv-webview helper on X11, a recording double
// headless). CWebBrowserEvents turns the view's events into three virtual
// hooks and keeps the back/forward state; CWebBrowserCtrl owns the view
// from WM_CREATE to WM_DESTROY.
//
// Only http, https, mailto, qv and about:blank are opened (IsOpenableUrl):
// Navigate refuses anything else, and a page's navigation elsewhere is
// cancelled before any hook sees it. A qv: address is one of the program's
// commands: it reaches OnBeforeNavigate only from the page itself (not a
// frame inside it) and from a user's action or Navigate; any other is
// cancelled and logged. A navigation that has not completed within
// kNavigationTimeoutMs is stopped and reported to OnNavigateError. A failed
// navigation's text (ErrorText) is what the control shows in place of the
// page until the next one starts. A page's new window opens its address in
// the desktop's browser (http, https and mailto only, never a command).
// Keys follow the focus: the page takes them while the control has the
// focus, wherever the pointer is; a click in the page gives the control the
// focus, and Tab (Shift+Tab) past the page's last (first) field moves it to
// the parent's next (previous) tab stop.
//
// Differences: the scheme and deadline rules above are this control's own.
// A page could otherwise lead the view to file: or a script address, and a
// server that never answers would leave the view waiting with no end. A qv:
// command from a frame inside the page, from a script without a user's
// action or for a new window never reaches OnBeforeNavigate (a page of the
// service could otherwise run the program's commands without a click); on
// X11 the question for a navigation comes when the engine knows its frame,
// after the request has gone out and before anything of the answer shows.
#include <memory>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/webview/WebView.h"
#include "platform/winlib/WindowImpl.h"

namespace ui {

// Status of a navigation stopped by the time-out (the internet layer's
// "operation timed out" as an HRESULT).
constexpr int kNavigationTimedOut = static_cast<int>(0x80072EE2);

// OnBeforeNavigate's flags: where the navigation comes from.
constexpr DWORD kNavigateInFrame = 0x1;     // a frame inside the page, not the page
constexpr DWORD kNavigateUserAction = 0x2;  // a user's click or key, or Navigate

class CWebBrowserEvents : public platform::webview::WebViewEvents {
 public:
  static constexpr DWORD kNotConnected = 0xFEFEFEFE;

  ~CWebBrowserEvents() override { *alive_ = false; }

  DWORD m_dwCookie = kNotConnected;
  std::unique_ptr<platform::webview::WebView> m_pBrowser;
  bool m_bCanGoBack = false;
  bool m_bCanGoForward = false;

  // Hooks, called on the window's thread.
  virtual void OnNavigateComplete(const char* /*url*/) {}
  // Nonzero cancels the navigation; `flags` are kNavigate* bits.
  virtual int OnBeforeNavigate(const char* /*url*/,
                               DWORD /*flags*/,
                               const char* /*targetFrame*/,
                               const std::vector<BYTE>& /*postData*/,
                               const char* /*headers*/) {
    return 0;
  }
  virtual void OnDocumentComplete(const char* /*url*/) {}
  // A load failed or timed out; nothing is cancelled either way.
  virtual void OnNavigateError(const char* /*url*/, int /*status*/) {}

  const std::string& Title() const { return title_; }
  // Why the last navigation failed; empty once another one starts.
  const std::string& ErrorText() const { return error_text_; }
  // The view is gone for good (its helper failed); Navigate answers E_FAIL.
  bool HasFailed() const { return engine_failed_; }

 protected:
  // Navigation started or ended, for the time-out.
  virtual void NavigationStarted(const std::string& /*url*/) {}
  virtual void NavigationEnded() {}
  // The page asked for a new window.
  virtual void OpenNewWindow(const std::string& /*url*/) {}
  // ErrorText changed.
  virtual void ErrorTextChanged() {}
  // The page took the focus, or Tab left it.
  virtual void PageTookFocus() {}
  virtual void PageLeftFocus(bool /*forward*/) {}
  void SetErrorText(std::string text);
  bool engine_failed_ = false;

 private:
  bool BeforeNavigate(const std::string& url,
                      const platform::webview::NavigationSource& source) final;
  void NewWindow(const std::string& url) final;
  void NavigateComplete(const std::string& url) final;
  void DocumentComplete(const std::string& url) final;
  void NavigateError(const std::string& url, int code, const std::string& text) final;
  void TitleChange(const std::string& title) final;
  void HistoryChange(bool can_go_back, bool can_go_forward) final;
  void EngineFailed(const std::string& why) final;
  void FocusTaken() final { PageTookFocus(); }
  void FocusLeft(bool forward) final { PageLeftFocus(forward); }

  std::string title_;
  std::string error_text_;
  // A hook's owner may delete this object; its caller checks first.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CWebBrowserCtrl : public platform::WindowImpl<CWebBrowserCtrl>, public CWebBrowserEvents {
 public:
  static constexpr UINT_PTR kNavigationTimer = 0x5742;
  static constexpr UINT kNavigationTimeoutMs = 30000;
  static constexpr DWORD kDefaultStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

  static const char* GetWndClassName() { return "AtlAxWin71"; }

  MSG_MAP_BEGIN(CWebBrowserCtrl)
  ON_MESSAGE(WM_CREATE, OnCreate)
  ON_MESSAGE(WM_WINDOWPOSCHANGED, OnPlaceChanged)
  ON_MESSAGE(WM_SHOWWINDOW, OnPlaceChanged)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_TIMER, OnTimer)
  ON_MESSAGE(WM_SETFOCUS, OnFocus)
  ON_MESSAGE(WM_KILLFOCUS, OnFocus)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  MSG_MAP_END()

  // The window's text is the first address it loads. A child created
  // without an id gets one of its own.
  HWND Create(HWND parent,
              RECT rect,
              const char* url,
              DWORD style = kDefaultStyle,
              DWORD exStyle = 0,
              UINT id = 0);
  // Loads an address. E_FAIL without a working view, E_INVALIDARG for an
  // address that may not be opened, E_NOTIMPL with a target frame, post
  // data or headers (this view loads addresses only; no caller sends more).
  HRESULT Navigate(const char* url,
                   DWORD flags = 0,
                   const char* targetFrame = nullptr,
                   const BYTE* postData = nullptr,
                   size_t postDataLength = 0,
                   const char* headers = nullptr);

  // The address of the navigation in progress or last completed.
  const std::string& LocationUrl() const { return location_; }

 protected:
  // What the view is made with; CWebViewCtrl asks for less chrome.
  virtual platform::webview::WebViewOptions GetWebViewOptions() const { return {}; }
  void NavigationStarted(const std::string& url) override;
  void NavigationEnded() override;
  void OpenNewWindow(const std::string& url) override;
  void ErrorTextChanged() override;
  void PageTookFocus() override;
  void PageLeftFocus(bool forward) override;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnPlaceChanged(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnFocus(UINT message, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  std::string location_;
};

}  // namespace ui
