// The help window over the recording web view: one window shows the pages
// asked for, the not-available text without a connection, closes by Enter
// or its buttons and keeps its placement; the page's qv:// links stay with
// the program.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "foundation/RegistrySettings.h"
#include "platform/inet/ConnectedState.h"
#include "platform/resources/Resources.h"
#include "platform/webview/TestWebView.h"
#include "platform/window/Input.h"
#include "platform/window/TestClock.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/HeadlessBackend.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/browser/HelpWnd.h"

namespace {

using platform::webview::TestWebView;
using ui::CHelpWnd;

// Runs the help window against a local HTTP server and a recording web view, and checks what it
// loads, shows, saves and passes on. SetUp starts the server on its own thread, forces the
// connected state and collects command links; TearDown undoes this in an order that keeps the
// window from outliving what it uses. ShowUrl only schedules a navigation, so the tests call
// Settle before they look at the loads. The window is a single instance that goes away when closed
// and is made again by the next Instance call.
class HelpWndTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The pattern matches any path, so /guide, /faq and /next all get the same page; tests tell
    // them apart by the recorded address.
    server_.Get("/.*", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body>help</body></html>", "text/html");
    });
    // Bound before the thread starts, so the port is known when base_ is built.
    int port = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    base_ = "http://127.0.0.1:" + std::to_string(port);
    // Forced, so the result does not depend on the network of the machine running the tests.
    platform::ForceConnectedStateForTesting(true);
    CHelpWnd::SetCommandLinkHandler([this](const std::string& url) { links.push_back(url); });
  }
  void TearDown() override {
    // HasInstance is asked first because Instance would create a new window object just to tear it
    // down.
    if (CHelpWnd::HasInstance() && CHelpWnd::Instance().m_hWnd)
      ::DestroyWindow(CHelpWnd::Instance().m_hWnd);
    qvtest::Pump();
    // The handler captures this fixture, so it must be gone before the fixture is.
    CHelpWnd::SetCommandLinkHandler(nullptr);
    platform::ForceConnectedStateForTesting(std::nullopt);
    // listen_after_bind returns only once the server is stopped; joining first would wait forever.
    server_.stop();
    thread_.join();
    WindowTest::TearDown();
  }
  // Lets the navigation timer run.
  void Settle() {
    // The first pump runs what is already queued, then the clock is moved past the delay and the
    // second pump delivers the timer that has become due. No real time is spent waiting.
    qvtest::Pump();
    platform::AdvanceClock(CHelpWnd::kNavigationDelayMs);
    qvtest::Pump();
  }
  TestWebView& View() {
    TestWebView* view = TestWebView::For(CHelpWnd::Instance().Browser());
    EXPECT_NE(view, nullptr);
    return *view;
  }
  static RECT RectIn(HWND parent, HWND child) { return ui::RectInParent(parent, child); }

  std::string base_;
  std::vector<std::string> links;

 private:
  httplib::Server server_;
  std::thread thread_;
};

TEST_F(HelpWndTest, OneWindowShowsEachPageWithItsTitle) {
  CHelpWnd& help = CHelpWnd::Instance();
  help.ShowUrl((base_ + "/guide").c_str());
  HWND hwnd = help.m_hWnd;
  ASSERT_TRUE(::IsWindow(hwnd));
  EXPECT_EQ(ui::WindowText(hwnd), "Quorvale Help");
  EXPECT_EQ(ui::WindowText(help.CaptionLabel()), "Quorvale Help");
  EXPECT_EQ(ui::CWindowRegistry::Instance().GetAt(0), &help);
  Settle();
  // The view is first given about:blank, and the page follows once the navigation delay has
  // passed.
  EXPECT_EQ(View().loads, (std::vector<std::string>{"about:blank", base_ + "/guide"}));
  EXPECT_TRUE(::IsWindowVisible(help.Browser()));
  EXPECT_FALSE(::IsWindowVisible(help.MessageLabel()));

  // A second page reuses the window: new address, new title.
  help.ShowUrlWithTitle((base_ + "/faq").c_str(), "Questions");
  EXPECT_EQ(help.m_hWnd, hwnd);
  EXPECT_EQ(&CHelpWnd::Instance(), &help);
  EXPECT_EQ(ui::WindowText(hwnd), "Questions");
  EXPECT_EQ(ui::WindowText(help.CaptionLabel()), "Questions");
  Settle();
  EXPECT_EQ(View().loads.back(), base_ + "/faq");
  EXPECT_EQ(ui::CWindowRegistry::Instance().Count(), 1);

  // An empty title gives the default one; an empty address does nothing.
  help.ShowUrlWithTitle((base_ + "/faq").c_str(), "");
  EXPECT_EQ(ui::WindowText(hwnd), "Quorvale Help");
  // Counted while the navigation of the call with the empty title is still pending, so that one
  // load is expected on top.
  size_t loads = View().loads.size();
  help.ShowUrl("");
  Settle();
  EXPECT_EQ(View().loads.size(), loads + 1);  // only the reload of /faq
}

TEST_F(HelpWndTest, OfflineShowsTheNotAvailableTextInsteadOfThePage) {
  // Set before ShowUrl, so the whole navigation runs without a connection.
  platform::ForceConnectedStateForTesting(false);
  CHelpWnd& help = CHelpWnd::Instance();
  help.ShowUrl((base_ + "/guide").c_str());
  Settle();
  // The page's address never reaches the web view; only the initial blank page does.
  EXPECT_EQ(View().loads, std::vector<std::string>{"about:blank"});
  EXPECT_FALSE(::IsWindowVisible(help.Browser()));
  EXPECT_TRUE(::IsWindowVisible(help.MessageLabel()));
  EXPECT_EQ(ui::WindowText(help.MessageLabel()), platform::LoadString(CHelpWnd::kNotAvailableId));
  // The comparison above holds for whatever the resource says; this one pins the wording and the
  // line break.
  EXPECT_EQ(ui::WindowText(help.MessageLabel()),
            "Quorvale User Guide is not available.\nPlease be sure you are connected to the Internet.");
}

TEST_F(HelpWndTest, EnterAndEveryCloseButtonCloseItAndThePlacementIsKept) {
  // Three button commands, then 0, which stands for the Enter key in this loop. The window's left
  // edge is 40 + command, so the rounds use 41, 42, 733 and 40, and a placement left over from an
  // earlier round cannot pass.
  for (WPARAM command : {WPARAM{IDOK}, WPARAM{IDCANCEL}, WPARAM{693}, WPARAM{0}}) {
    CHelpWnd& help = CHelpWnd::Instance();
    help.ShowUrl((base_ + "/guide").c_str());
    HWND hwnd = help.m_hWnd;
    Settle();
    ::SetWindowPos(hwnd, nullptr, 40 + static_cast<int>(command), 30, 900, 700,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (command == 0) {
      // Enter, wherever the focus is in the active window.
      ::SetActiveWindow(hwnd);
      ::SetFocus(help.CloseButton());
      // Given straight to PreTranslateMessage, where a message loop would offer it before
      // dispatching; TRUE means the key was used up.
      MSG msg{help.CloseButton(), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
      EXPECT_TRUE(help.PreTranslateMessage(&msg));
    } else {
      ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    }
    qvtest::Pump();
    EXPECT_FALSE(::IsWindow(hwnd)) << command;
    // Closing must also drop the instance, or the next round would get the object of a destroyed
    // window.
    EXPECT_FALSE(CHelpWnd::HasInstance()) << command;
    EXPECT_EQ(ui::CWindowRegistry::Instance().Count(), 0);
    WINDOWPLACEMENT placement{};
    // Windows requires length to be filled in before a WINDOWPLACEMENT is used.
    placement.length = sizeof(placement);
    ASSERT_TRUE(RestoreWindowPlacement(&placement, "HelpWnd2"));
    EXPECT_EQ(placement.rcNormalPosition.left, 40 + static_cast<int>(command));
    EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 900);
  }
  // The next window comes back where the last one was.
  CHelpWnd::Instance().ShowUrl((base_ + "/guide").c_str());
  RECT rect;
  ::GetWindowRect(CHelpWnd::Instance().m_hWnd, &rect);
  // The last round used command 0, so the kept position is 40 + 0 and the kept height 700.
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.bottom - rect.top, 700);

  // A close request from the registry ends it too.
  ui::CWindowRegistry::Instance().CloseAllExcept(nullptr);
  qvtest::Pump();
  EXPECT_FALSE(CHelpWnd::HasInstance());
}

TEST_F(HelpWndTest, EnterInAnotherWindowIsNotTaken) {
  CHelpWnd& help = CHelpWnd::Instance();
  help.ShowUrl((base_ + "/guide").c_str());
  HWND other = qvtest::MakeWindow(nullptr, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  ::SetActiveWindow(other);
  MSG msg{other, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  // Both the active window and the target of the message are the other window, so the help window
  // must leave its Enter alone.
  EXPECT_FALSE(help.PreTranslateMessage(&msg));
  qvtest::Pump();
  EXPECT_TRUE(::IsWindow(help.m_hWnd));
}

TEST_F(HelpWndTest, StartsAtItsMinimumSizeAndLaysItsPartsOutAfterResizing) {
  CHelpWnd& help = CHelpWnd::Instance();
  help.ShowUrl((base_ + "/guide").c_str());
  HWND hwnd = help.m_hWnd;
  Settle();
  RECT rect;
  ::GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.right - rect.left, 800);
  // The minimum height is 600 plus twice the caption height, which is read from the window rather
  // than assumed.
  EXPECT_EQ(rect.bottom - rect.top, 600 + 2 * help.CaptionHeight());

  ::SetWindowPos(hwnd, nullptr, 0, 0, 1000, 760, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  qvtest::Pump();
  RECT client;
  ::GetClientRect(hwnd, &client);
  RECT grip = RectIn(hwnd, help.Grip());
  RECT close = RectIn(hwnd, help.CloseButton());
  RECT browser = RectIn(hwnd, help.Browser());
  // The layout hangs on the bottom right corner: the grip is placed first, the close button 12 px
  // left of it, and the browser ends 5 px above the button. In a client area 1000 px wide the grip
  // spans 979 to 999, the button ends at 967 and the browser at 995.
  EXPECT_EQ(grip.right, client.right - 1);
  EXPECT_EQ(grip.bottom, client.bottom - 1);
  EXPECT_EQ(grip.right - grip.left, 20);
  EXPECT_EQ(grip.bottom - grip.top, 20);
  EXPECT_EQ(close.right, grip.left - 12);
  EXPECT_EQ(close.bottom, client.bottom - 1);
  EXPECT_EQ(browser.left, 5);
  EXPECT_EQ(browser.top, 27);
  EXPECT_EQ(browser.right, client.right - 5);
  EXPECT_EQ(browser.bottom, close.top - 5);
  // The page scrolls itself: no empty window scroll bars beside it.
  EXPECT_FALSE(::GetWindowLongPtr(help.Browser(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));
  EXPECT_TRUE(help.Grip().HasImage());
  EXPECT_TRUE(help.CloseButton().HasPicture());
  EXPECT_EQ(help.CloseButton().GetStateCount(), 4);

  // Offline, the message label takes its place under the caption.
  platform::ForceConnectedStateForTesting(false);
  // The page is asked for again because the switch between browser and label happens on a
  // navigation.
  help.ShowUrl((base_ + "/guide").c_str());
  Settle();
  RECT label = RectIn(hwnd, help.MessageLabel());
  EXPECT_EQ(label.top, 250);
  EXPECT_EQ(label.left, 5);
  EXPECT_EQ(label.right, client.right - 5);
  // The label keeps 10 px above the button, where the browser keeps 5.
  EXPECT_EQ(label.bottom, close.top - 10);
  // Only the saving is asserted; the picture is not compared with anything.
  ASSERT_TRUE(platform::SavePng(hwnd, qvtest::SnapshotPath("ui-help-window-offline")));
}

TEST_F(HelpWndTest, CommandLinksOfThePageStayWithTheProgram) {
  CHelpWnd& help = CHelpWnd::Instance();
  help.ShowUrl((base_ + "/guide").c_str());
  Settle();
  View().ClickLink("qv://JoinLoop?12/ticket");
  EXPECT_EQ(links, std::vector<std::string>{"qv://JoinLoop?12/ticket"});
  // The link goes to the handler instead of the view, so the last load is still the guide.
  EXPECT_EQ(View().loads.back(), base_ + "/guide");  // nothing loaded
  View().ClickLink(base_ + "/next");
  // A link clicked in the page loads at once, without the delay that ShowUrl has.
  EXPECT_EQ(View().loads.back(), base_ + "/next");
  EXPECT_EQ(links.size(), 1u);
}

}  // namespace
