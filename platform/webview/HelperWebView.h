#pragma once
// The web view of the X11 backend: a qv-webview process started with an
// argument vector (never a shell) once the host's top-level has an X
// window, its view embedded there as an XEmbed plug. Commands wait in an
// outbox until the helper can take them; the pipe is non-blocking both
// ways, so a stuck helper never blocks our thread. What the helper sends is
// decoded by FrameReader; a malformed frame ends the helper and is reported
// through EngineFailed, as is a helper that ends or cannot start; a write
// to a helper that died fails without SIGPIPE. Closing the pipe ends the
// helper; one that is still there a second after SIGTERM is killed, and it
// is reaped off this thread (platform/system/ChildProcess.h).
//
// Hiding our top-level destroys its X window and the view in it: the
// helper is ended then and started again when the window is shown, on the
// last page it was showing.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/webview/WebView.h"
#include "platform/webview/WebViewProtocol.h"
#include "platform/window/WaitSource.h"

namespace platform::webview {

class HelperWebView : public WebView, public WaitSource {
 public:
  HelperWebView(HWND host, WebViewEvents* events, const WebViewOptions& options);
  ~HelperWebView() override;

  bool Navigate(const std::string& url) override;
  void Stop() override;
  void Track() override;
  void Focus(bool focused) override;

  void Prepare(std::vector<pollfd>* fds, int* timeout_ms) override;
  void Dispatch(std::span<const pollfd> fds) override;

  pid_t pid() const { return pid_; }

 private:
  bool Start(uintptr_t parent);
  // Our top-level's X window now, 0 while it has none.
  uintptr_t CurrentParent() const;
  // Ends a helper whose X window went with our hidden top-level.
  void Detach();
  void Send(const Message& message);
  void Flush();
  void ReadAll();
  // False when the handler destroyed us.
  bool Handle(const Message& message);
  void Fail(const std::string& why);
  void EndHelper();

  HWND host_;
  WebViewEvents* events_;
  WebViewOptions options_;
  pid_t pid_ = -1;
  uintptr_t parent_ = 0;
  std::string page_;  // what to show after a restart
  int to_helper_ = -1;
  int from_helper_ = -1;
  bool failed_ = false;
  std::string outbox_;
  FrameReader reader_{Direction::kFromHelper};
  RECT bounds_{};
  bool shown_ = false;
  bool placed_ = false;
  bool focused_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::webview
