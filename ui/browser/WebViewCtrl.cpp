#include "ui/browser/WebViewCtrl.h"

#include <cstring>

namespace ui {

int CWebViewCtrl::OnBeforeNavigate(const char* url, DWORD, const char*, const std::vector<BYTE>&,
                                   const char*) {
  return ::SendMessage(::GetParent(m_hWnd), kWebViewBeforeNavigate, 0,
                       reinterpret_cast<LPARAM>(url)) != 0
             ? 1
             : 0;
}

void CWebViewCtrl::OnDocumentComplete(const char* url) {
  // The chrome options travel with the view from its start; the flag keeps
  // the moment the first page was ready, whichever it was.
  m_bUIHandlerInstalled = true;
  if (std::strcmp(url, "about:blank") != 0) {
    ::SendMessage(::GetParent(m_hWnd), kWebViewDocumentComplete, 0, reinterpret_cast<LPARAM>(url));
  }
}

platform::webview::WebViewOptions CWebViewCtrl::GetWebViewOptions() const {
  platform::webview::WebViewOptions options;
  options.edit_menus_only = true;
  options.scroll_bars = m_bScrollBars;
  return options;
}

}  // namespace ui
