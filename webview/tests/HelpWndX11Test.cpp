// The help window with the real web view on an X display: a page served on
// 127.0.0.1 shows in it, and a qv:// link of the page stays with the
// program instead of loading.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/inet/ConnectedState.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "ui/browser/HelpWnd.h"
#include "webview/tests/RealHelper.h"

namespace {

// A backend already set in the environment wins, because the last argument 0 stops setenv from
// overwriting it. As the initializer of a namespace constant this runs before any test starts.
const bool kX11Chosen = [] {
  setenv("QV_DISPLAY_BACKEND", "x11", 0);
  return true;
}();

// The same two colours as the body's #2050c0 and the link's #f0c000 in kPage, so a change on one
// side needs the other.
constexpr COLORREF kPageColor = RGB(0x20, 0x50, 0xC0);
constexpr COLORREF kJoinColor = RGB(0xF0, 0xC0, 0x00);

const char* kPage = R"(<html><head><title>Loop help</title><style>
body { margin: 0; background: #2050c0; color: white; font: 20px sans-serif; }
a { position: absolute; left: 0; top: 0; width: 200px; height: 100px; display: block;
    background: #f0c000; }
p { position: absolute; left: 20px; top: 140px; }
</style></head><body>
<a href="qv://JoinLoop?12/ticket">Join</a>
<p>How to make a photo loop</p>
</body></html>)";

class HelpWndX11Test : public qvtest::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    // A skip in the base SetUp only ends that function, so the rest has to be left out here by
    // hand.
    if (IsSkipped()) return;
    webviewtest::UseRealHelper(world);
    platform::ForceConnectedStateForTesting(true);
    // The handler holds this, so TearDown takes it out again before the fixture goes.
    ui::CHelpWnd::SetCommandLinkHandler([this](const std::string& url) { links.push_back(url); });
    server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kPage, "text/html");
    });
    // Binding first gives the port for base_ before the thread starts to serve; listen_after_bind
    // then blocks that thread until stop().
    int port = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    base_ = "http://127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    if (!IsSkipped()) {
      if (ui::CHelpWnd::HasInstance() && ui::CHelpWnd::Instance().m_hWnd)
        ::DestroyWindow(ui::CHelpWnd::Instance().m_hWnd);
      qvtest::Pump();
    }
    ui::CHelpWnd::SetCommandLinkHandler(nullptr);
    platform::ForceConnectedStateForTesting(std::nullopt);
    // Not joinable when SetUp was skipped or ended early. stop() comes first, since join() waits
    // for listen_after_bind to return.
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
    X11Test::TearDown();
  }
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::seconds bound = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      // Wakes for input or after 50 ms at the latest, so a condition that changes without a
      // message is still checked again. The bound runs on real time, not on the test clock.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      qvtest::Pump();
      if (condition()) return true;
    }
    return false;
  }

  std::string base_;
  std::vector<std::string> links;

 private:
  httplib::Server server_;
  std::thread thread_;
};

TEST_F(HelpWndX11Test, ShowsAServedPageAndKeepsItsCommandLinks) {
  ui::CHelpWnd& help = ui::CHelpWnd::Instance();
  help.ShowUrl((base_ + "/").c_str());
  ASSERT_TRUE(::IsWindow(help.m_hWnd));
  // The page loads from the window's navigation timer (the test clock runs).
  qvtest::Pump();
  platform::AdvanceClock(ui::CHelpWnd::kNavigationDelayMs);
  ASSERT_TRUE(WaitUntil([&] { return help.Browser().Title() == "Loop help"; }))
      << "the page never loaded: title \"" << help.Browser().Title() << "\" at \""
      << help.Browser().LocationUrl() << "\" visible " << ::IsWindowVisible(help.Browser())
      << " failed " << help.Browser().HasFailed();

  RECT view;
  ::GetWindowRect(help.Browser(), &view);
  // The link covers 200 by 100 pixels from the page's corner, so (100, 50) is its middle; (400,
  // 300) is plain background, right of the link and below the paragraph.
  POINT join{view.left + 100, view.top + 50}, page{view.left + 400, view.top + 300};
  // The title can be there before the page is painted, hence a wait for the colour too.
  EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(page.x, page.y) == qvtest::Rgb(kPageColor); }))
      << std::hex << ScreenPixel(page.x, page.y);
  EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(join.x, join.y) == qvtest::Rgb(kJoinColor); }));
  SaveScreen("help-window-page");

  platform::testinput::Click(join);
  ASSERT_TRUE(WaitUntil([&] { return !links.empty(); }));
  EXPECT_EQ(links, std::vector<std::string>{"qv://JoinLoop?12/ticket"});
  // The page stays: the link loaded nothing.
  EXPECT_EQ(help.Browser().LocationUrl(), base_ + "/");
  EXPECT_EQ(ScreenPixel(page.x, page.y), qvtest::Rgb(kPageColor));

  // The Close button closes the window.
  ::SendMessage(help.m_hWnd, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(WaitUntil([&] { return !ui::CHelpWnd::HasInstance(); }));
}

}  // namespace
