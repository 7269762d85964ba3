// A helper that died under the browser control, in a program where SIGPIPE
// keeps its default action (ending the process): nothing here ignores it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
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

// The state letter of a process in /proc, 0 when there is none.
char State(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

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
  // Without serving the pipe meanwhile: once the helper is a zombie its end
  // of the pipe is closed, and the next command meets a pipe without reader.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (State(pid) != 'Z' && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(State(pid), 'Z');
  // A process the helper was starting may hold the pipe a little longer:
  // the control moves until a command meets the pipe without reader.
  end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int step = 1; !view.HasFailed() && std::chrono::steady_clock::now() < end; ++step) {
    SetWindowPos(view, nullptr, 20 + step % 20, 20, 600 - step % 20, 440,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(view.HasFailed());
  EXPECT_EQ(helper->pid(), -1);
  EXPECT_EQ(view.Navigate("http://127.0.0.1/"), E_FAIL);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

}  // namespace
