#pragma once
// The help window: a modeless skinned window that shows one page of the web
// site with a title. One exists at a time (Instance); a second ShowUrl loads
// the new page into the open window. Enter anywhere in it, its Close button
// and its caption close button close it; it keeps its placement under
// "HelpWnd2". Without a connection it shows string 343 instead of the page.
//
// The page's qv:// links are the program's commands, which no web engine
// can load: the window's browser cancels them and hands them to the command
// link handler (the desktop's handler for the address by default).
//
// Differences: the browser has no window scroll bars of its own: the page
// scrolls itself, and ours would only be empty bars beside it. The qv://
// hand-over above is this window's own: no engine could load those links.
#include <functional>
#include <string>

#include "platform/winlib/WindowImpl.h"
#include "ui/browser/WebBrowserCtrl.h"
#include "ui/buttons/SkinButton.h"
#include "ui/dialog/SkinnedModelessImpl.h"
#include "ui/skin/SkinPanel.h"
#include "ui/text/TransparentLabel.h"

namespace ui {

// The help window's browser: a CWebBrowserCtrl that keeps qv:// links for
// the program.
class CHelpBrowser : public CWebBrowserCtrl {
 public:
  int OnBeforeNavigate(const char* url, DWORD flags, const char* targetFrame,
                       const std::vector<BYTE>& postData, const char* headers) override;
  std::function<void(const std::string&)> onCommandLink;
};

class CHelpWnd : public SkinnedModelessImpl<CHelpWnd>, public platform::CMessageFilter {
 public:
  enum { IDD = 308 };
  static constexpr const char* kPlacementName = "HelpWnd2";
  static constexpr UINT kDefaultTitleId = 248;
  static constexpr UINT kNotAvailableId = 343;
  static constexpr UINT_PTR kNavigationTimer = 1;
  static constexpr UINT kNavigationDelayMs = 10;
  static constexpr int kMessageLabelId = 772;
  static constexpr int kGripId = 716;
  static constexpr UINT kGripPng = 381;
  static constexpr UINT kCloseButtonPng = 478;
  static constexpr UINT kIconId = 104;

  // The one help window object, made on first use.
  static CHelpWnd& Instance();
  // Whether the object exists now (it deletes itself when its window ends).
  static bool HasInstance();
  // Where the page's qv:// links go; null restores the default (OpenUrl).
  static void SetCommandLinkHandler(std::function<void(const std::string&)> handler);

  // Shows `url` under the string `titleId` (248 when 0). An empty URL does
  // nothing.
  void ShowUrl(const char* url, UINT titleId = 0);
  // The same with a title text (string 248 when empty).
  void ShowUrlWithTitle(const char* url, const char* title);
  // Opens the window when needed and raises it; true when it was created.
  bool Show();

  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;
  void OnFinalMessage(HWND hwnd) override;
  void SetupLayout() override;

  const std::string& Url() const { return url_; }
  const std::string& Title() const { return title_; }
  CWebBrowserCtrl& Browser() { return browser_; }
  CTransparentLabel& MessageLabel() { return message_label_; }
  CSkinPanel& Grip() { return grip_; }
  CSkinButton& CloseButton() { return close_button_; }

  bool m_deleteOnFinalMessage = true;

 private:
  CHelpWnd();
  ~CHelpWnd() override;

  void ShowUrlAndTitle(const char* url, const std::string& title);
  void OnInitDialog();
  void NavigationStep();

  std::string url_;
  CHelpBrowser browser_;
  std::string title_;
  CTransparentLabel message_label_;
  CSkinPanel grip_;
  CSkinButton close_button_;
};

}  // namespace ui
