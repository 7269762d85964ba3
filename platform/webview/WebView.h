#pragma once
// A web view shown over a child window of ours. On the X11 backend it is
// the qv-webview helper process, whose view is an X child window of our
// top-level placed over the host window's client area; headless it is
// TestWebView, a double that records what it is asked and lets tests raise
// the engine's events. Events arrive on the host window's thread while that
// thread waits for messages.
//
// Not guaranteed: the helper's view lies above everything our top-level
// draws, so a popup of the same top-level over the host window is hidden
// under the page (menus and dialogs are top-levels of their own and are
// not affected).
#include <memory>
#include <string>

#include "platform/window/Window.h"

namespace platform::webview {

// Where a navigation comes from.
struct NavigationSource {
  bool main_frame = true;    // the page itself, not a frame inside it
  bool user_action = false;  // a click or key of the user, or the owner's Navigate
};

// What the engine tells its owner. A handler may destroy the owner and the
// web view with it; the engine looks at nothing of its own afterwards.
class WebViewEvents {
 public:
  virtual ~WebViewEvents() = default;
  // A navigation of the page or of a frame in it is about to show; true
  // cancels it. On X11 this is asked when its answer has arrived, which is
  // where the engine knows the frame.
  virtual bool BeforeNavigate(const std::string& url, const NavigationSource& source) = 0;
  // The page asked for a new window with this address; the view opens none.
  virtual void NewWindow(const std::string& url) = 0;
  virtual void NavigateComplete(const std::string& url) = 0;
  virtual void DocumentComplete(const std::string& url) = 0;
  // A page failed to load or its process ended; `text` says why.
  virtual void NavigateError(const std::string& url, int code, const std::string& text) = 0;
  virtual void TitleChange(const std::string& title) = 0;
  virtual void HistoryChange(bool can_go_back, bool can_go_forward) = 0;
  // The engine is gone for good (the helper could not start, ended or sent
  // something malformed); later calls do nothing.
  virtual void EngineFailed(const std::string& why) = 0;
  // The user put the focus into the page (a click in it).
  virtual void FocusTaken() = 0;
  // Tab (forward) or Shift+Tab left the page's last or first field.
  virtual void FocusLeft(bool forward) = 0;
};

struct WebViewOptions {
  bool edit_menus_only = false;  // context menus only over edit fields
  bool scroll_bars = true;
};

class WebView {
 public:
  virtual ~WebView() = default;
  // Starts loading; false when the address may not be opened
  // (IsOpenableUrl) or the engine failed.
  [[nodiscard]] virtual bool Navigate(const std::string& url) = 0;
  virtual void Stop() = 0;
  // Follows the host window's place and visibility now (it is also
  // followed before every wait of the thread).
  virtual void Track() = 0;
  // The host window got or lost the focus: keys go to the page only while
  // it has it, wherever the pointer is.
  virtual void Focus(bool focused) = 0;
};

// The web view for this backend over `host`; `events` must outlive it.
std::unique_ptr<WebView> CreateWebView(HWND host,
                                       WebViewEvents* events,
                                       const WebViewOptions& options);

// The helper program: QV_WEBVIEW_HELPER when set, else qv-webview beside
// the running program.
std::string HelperPath();
// WebKit's process sandbox is on; tests on machines that cannot run it
// (no user namespaces) turn it off here. There is no other way to.
void SetSandboxForTests(bool on);

}  // namespace platform::webview
