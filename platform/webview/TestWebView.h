#pragma once
// The headless web view: records what its owner asks and lets a test play
// the engine. Navigate asks BeforeNavigate as the real engine does; a
// navigation nobody cancelled is recorded in `loads` and becomes the
// current address, and the test decides what happens next by raising the
// engine's events.
#include <string>
#include <vector>

#include "platform/webview/WebView.h"

namespace platform::webview {

class TestWebView : public WebView {
 public:
  TestWebView(HWND host, WebViewEvents* events, const WebViewOptions& options);
  ~TestWebView() override;

  // The double over a host window, null when there is none.
  static TestWebView* For(HWND host);

  bool Navigate(const std::string& url) override;
  void Stop() override { ++stops; }
  void Track() override {}
  void Focus(bool on) override { focused = on; }

  // Engine events as a page would cause them; each returns what the owner
  // answered where it answers (true: cancelled). A raise may destroy this
  // object with its host: tests use For(host) again afterwards.
  // By default as a user's click on the page itself.
  bool RaiseBeforeNavigate(const std::string& url, NavigationSource source = {true, true});
  void RaiseNewWindow(const std::string& url);
  void RaiseNavigateComplete(const std::string& url);
  void RaiseDocumentComplete(const std::string& url);
  void RaiseNavigateError(const std::string& url, int code, const std::string& text);
  void RaiseTitleChange(const std::string& title);
  void RaiseHistoryChange(bool can_go_back, bool can_go_forward);
  void RaiseEngineFailed(const std::string& why);
  void RaiseFocusTaken();
  void RaiseFocusLeft(bool forward);
  // A link click: BeforeNavigate, then the load when nobody cancelled.
  bool ClickLink(const std::string& url);

  HWND host;
  WebViewOptions options;
  std::vector<std::string> navigations;  // every Navigate call
  std::vector<std::string> loads;        // navigations nobody cancelled
  std::string current;
  int stops = 0;
  bool focused = false;  // what the owner said last

 private:
  WebViewEvents* events_;
};

}  // namespace platform::webview
