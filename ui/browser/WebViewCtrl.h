#pragma once
// The browser for pages that are part of a window: no context menus except
// over edit fields, no border, scroll bars only when asked for, and the
// navigation is handed to the parent window as messages:
//   kWebViewBeforeNavigate (0x803D), wParam 0, lParam the address text, sent
//     before each navigation; a nonzero answer cancels it. This is where a
//     parent takes over qv:// links.
//   kWebViewDocumentComplete (0x803C), wParam 0, lParam the address text,
//     sent when a page other than "about:blank" has loaded.
#include "ui/browser/WebBrowserCtrl.h"

namespace ui {

constexpr UINT kWebViewDocumentComplete = 0x803C;
constexpr UINT kWebViewBeforeNavigate = 0x803D;

class CWebViewCtrl : public CWebBrowserCtrl {
 public:
  // The page chrome is fixed when the view is made: set before Create.
  bool m_bScrollBars = false;
  bool m_bUIHandlerInstalled = false;

  void OnNavigateComplete(const char*) override {}
  int OnBeforeNavigate(const char* url, DWORD flags, const char* targetFrame,
                       const std::vector<BYTE>& postData, const char* headers) override;
  void OnDocumentComplete(const char* url) override;

 protected:
  platform::webview::WebViewOptions GetWebViewOptions() const override;
};

}  // namespace ui
