// A helper that died under the browser control, in a program where SIGPIPE
// keeps its default action (ending the process): nothing here ignores it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/webview/HelperWebView.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "ui/browser/WebViewCtrl.h"
#include "webview/tests/RealHelper.h"

namespace {

const bool kX11Chosen = [] {
  setenv("QV_DISPLAY_BACKEND", "x11", 0);
  return true;
}();

class HelperSigPipeX11Test : public qvtest::X11Test {};

TEST_F(HelperSigPipeX11Test, ControlThatMovesAfterItsHelperWasKilledReportsItAndLives) {
  if (IsSkipped()) return;
  struct sigaction action {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
  ASSERT_EQ(action.sa_handler, SIG_DFL) << "this program must not change SIGPIPE";

  webviewtest::UseRealHelper(world);
  qvtest::MessageLog& log = NewLog();
  HWND top = qvtest::MakeWindow(&log, {100, 100, 740, 580}, WS_POPUP | WS_VISIBLE);
  ui::CWebViewCtrl view;
  ASSERT_TRUE(view.Create(top, {20, 20, 620, 460}, "about:blank"));
  auto* helper = dynamic_cast<platform::webview::HelperWebView*>(view.m_pBrowser.get());
  ASSERT_NE(helper, nullptr);
  // The helper runs and has shown its first page.
  ASSERT_TRUE(webviewtest::WaitUntil([&] { return view.m_bUIHandlerInstalled; }));
  pid_t pid = helper->pid();
  ASSERT_GT(pid, 0);

  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // Without serving the pipe meanwhile: the next command meets a pipe
  // that has no reader.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int step = 1; step <= 3; ++step) {
    SetWindowPos(view, nullptr, 20 + step * 10, 20, 600 - step * 10, 440,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  EXPECT_TRUE(view.HasFailed());
  EXPECT_EQ(helper->pid(), -1);
  EXPECT_EQ(view.Navigate("http://127.0.0.1/"), E_FAIL);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace
