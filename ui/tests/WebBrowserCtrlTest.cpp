// The browser controls over the headless web view: the double records what
// the controls ask and raises the engine's events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/StandardControls.h"
#include "platform/desktop/ShellExecute.h"
#include "platform/webview/TestWebView.h"
#include "platform/webview/UrlPolicy.h"
#include "platform/webview/WebViewProtocol.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/browser/WebBrowserCtrl.h"
#include "ui/browser/WebViewCtrl.h"

namespace {

using platform::webview::TestWebView;
using ui::CWebBrowserCtrl;
using ui::CWebViewCtrl;

constexpr RECT kBrowserRect{10, 10, 410, 310};

// A browser that records its hooks.
class RecordingBrowser : public CWebBrowserCtrl {
 public:
  void OnNavigateComplete(const char* url) override { committed.push_back(url); }
  void OnDocumentComplete(const char* url) override { completed.push_back(url); }
  void OnNavigateError(const char* url, int status) override { errors.emplace_back(url, status); }
  std::vector<std::string> committed, completed;
  std::vector<std::pair<std::string, int>> errors;
};

class WebBrowserCtrlTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The parent answers 0x803D as a window that takes over qv:// links.
    log.handler = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (message == ui::kWebViewBeforeNavigate) {
        std::string url = reinterpret_cast<const char*>(lParam);
        asked.push_back(url);
        if (on_before) on_before();
        return url.rfind("qv://", 0) == 0 ? 1 : 0;
      }
      if (message == ui::kWebViewDocumentComplete) {
        loaded.push_back(reinterpret_cast<const char*>(lParam));
        return 0;
      }
      return std::nullopt;
    };
    parent = qvtest::MakeWindow(&log, {100, 100, 600, 500}, WS_POPUP | WS_VISIBLE);
  }

  // Pixels of the parent inside `rect` that are not white.
  int InkIn(RECT rect) {
    qvtest::Pump();
    platform::Image shot = platform::Snapshot(parent);
    int count = 0;
    for (int y = rect.top; y < rect.bottom; ++y) {
      for (int x = rect.left; x < rect.right; ++x) {
        auto c = shot.GetPixelColor(x, y);
        count += RGB(c.red, c.green, c.blue) != RGB(0xFF, 0xFF, 0xFF);
      }
    }
    return count;
  }

  TestWebView& Double(HWND control) {
    TestWebView* view = TestWebView::For(control);
    EXPECT_NE(view, nullptr);
    return *view;
  }

  qvtest::MessageLog log;
  HWND parent = nullptr;
  std::vector<std::string> asked, loaded;
  std::function<void()> on_before;
};

TEST_F(WebBrowserCtrlTest, ViewCtrlHandsNavigationToItsParent) {
  CWebViewCtrl view;
  ASSERT_TRUE(view.Create(parent, kBrowserRect, "about:blank"));
  TestWebView& engine = Double(view);
  EXPECT_TRUE(engine.options.edit_menus_only);
  EXPECT_FALSE(engine.options.scroll_bars);
  EXPECT_NE(view.GetDlgCtrlID(), 0);  // made without an id, given one

  // The first page is the window text; a blank page completes silently but
  // counts as the first document.
  EXPECT_EQ(engine.loads, std::vector<std::string>{"about:blank"});
  EXPECT_FALSE(view.m_bUIHandlerInstalled);
  engine.RaiseDocumentComplete("about:blank");
  EXPECT_TRUE(view.m_bUIHandlerInstalled);
  EXPECT_TRUE(loaded.empty());

  const std::string page = "http://127.0.0.1:8080/help/index.html";
  EXPECT_EQ(view.Navigate(page.c_str()), S_OK);
  EXPECT_EQ(engine.navigations.back(), page);
  EXPECT_EQ(engine.loads.back(), page);
  EXPECT_EQ(asked, (std::vector<std::string>{"about:blank", page}));
  engine.RaiseNavigateComplete(page);
  engine.RaiseDocumentComplete(page);
  EXPECT_EQ(loaded, std::vector<std::string>{page});

  // A qv:// link is the parent's: it cancels and the view stays where it is.
  EXPECT_TRUE(engine.ClickLink("qv://JoinLoop?12/ticket"));
  EXPECT_EQ(asked.back(), "qv://JoinLoop?12/ticket");
  EXPECT_EQ(engine.current, page);
  // Any other link is let through.
  EXPECT_FALSE(engine.ClickLink("https://127.0.0.1:8443/loops"));
  EXPECT_EQ(engine.current, "https://127.0.0.1:8443/loops");
}

TEST_F(WebBrowserCtrlTest, AddressesOutsideTheAllowedSchemesAreNeverOpened) {
  CWebViewCtrl view;
  ASSERT_TRUE(view.Create(parent, kBrowserRect, ""));
  TestWebView& engine = Double(view);
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "www.service.test"}) {
    EXPECT_EQ(view.Navigate(url), E_INVALIDARG) << url;
    // A page that links there is cancelled before the parent hears of it.
    EXPECT_TRUE(engine.ClickLink(url)) << url;
  }
  EXPECT_TRUE(engine.navigations.empty());
  EXPECT_TRUE(engine.loads.empty());
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(view.Navigate("mailto:someone@example.test"), S_OK);
  // Only addresses are loaded: nothing else is sent and nothing is dropped
  // silently.
  const BYTE post[] = {'a', '=', '1'};
  EXPECT_EQ(view.Navigate("http://127.0.0.1/", 0, nullptr, post, sizeof post), E_NOTIMPL);
  EXPECT_EQ(view.Navigate("http://127.0.0.1/", 0, "frame"), E_NOTIMPL);
  EXPECT_EQ(view.Navigate(nullptr), E_INVALIDARG);
}

TEST_F(WebBrowserCtrlTest, PlainBrowserKeepsItsStateAndTellsTheParentNothing) {
  RecordingBrowser browser;
  ASSERT_TRUE(browser.Create(parent, kBrowserRect, "http://127.0.0.1/a",
                             CWebBrowserCtrl::kDefaultStyle, 0, 77));
  EXPECT_EQ(browser.GetDlgCtrlID(), 77);
  EXPECT_EQ(browser.m_dwCookie, 1u);
  TestWebView& engine = Double(browser);
  EXPECT_FALSE(engine.options.edit_menus_only);
  EXPECT_TRUE(engine.options.scroll_bars);

  engine.RaiseNavigateComplete("http://127.0.0.1/a");
  engine.RaiseTitleChange("Page A");
  engine.RaiseHistoryChange(true, false);
  engine.RaiseDocumentComplete("http://127.0.0.1/a");
  EXPECT_EQ(browser.committed, std::vector<std::string>{"http://127.0.0.1/a"});
  EXPECT_EQ(browser.completed, std::vector<std::string>{"http://127.0.0.1/a"});
  EXPECT_EQ(browser.Title(), "Page A");
  EXPECT_TRUE(browser.m_bCanGoBack);
  EXPECT_FALSE(browser.m_bCanGoForward);
  engine.RaiseHistoryChange(false, true);
  EXPECT_FALSE(browser.m_bCanGoBack);
  EXPECT_TRUE(browser.m_bCanGoForward);

  // A failed load is reported and cancels nothing.
  engine.RaiseNavigateError("http://127.0.0.1/gone", 404, "Not found");
  EXPECT_EQ(browser.errors.back(), std::make_pair(std::string("http://127.0.0.1/gone"), 404));
  // A new window's page goes to the desktop's browser; this view stays.
  std::vector<std::string> opened;
  auto previous = platform::SetUriLauncherForTesting([&](const std::string& uri) {
    opened.push_back(uri);
    return true;
  });
  for (const char* url : {"http://127.0.0.1/popup", "file:///etc/passwd", "qv://JoinLoop?1/t",
                          "about:blank", "mailto:someone@example.test"}) {
    engine.RaiseNewWindow(url);
  }
  platform::SetUriLauncherForTesting(previous);
  EXPECT_EQ(opened,
            (std::vector<std::string>{"http://127.0.0.1/popup", "mailto:someone@example.test"}));
  EXPECT_EQ(engine.current, "http://127.0.0.1/a");
  EXPECT_TRUE(asked.empty());

  // The view lives until WM_DESTROY.
  HWND hwnd = browser.m_hWnd;
  DestroyWindow(hwnd);
  EXPECT_EQ(TestWebView::For(hwnd), nullptr);
  EXPECT_EQ(browser.m_pBrowser, nullptr);
  EXPECT_EQ(browser.m_dwCookie, CWebBrowserCtrl::kNotConnected);
}

TEST_F(WebBrowserCtrlTest, PageThatNeverLoadsTimesOut) {
  RecordingBrowser browser;
  ASSERT_TRUE(browser.Create(parent, kBrowserRect, ""));
  TestWebView& engine = Double(browser);

  // A page that completes in time is not stopped.
  ASSERT_EQ(browser.Navigate("http://127.0.0.1/fast"), S_OK);
  platform::AdvanceClock(CWebBrowserCtrl::kNavigationTimeoutMs - 1);
  qvtest::Pump();
  engine.RaiseDocumentComplete("http://127.0.0.1/fast");
  platform::AdvanceClock(CWebBrowserCtrl::kNavigationTimeoutMs);
  qvtest::Pump();
  EXPECT_TRUE(browser.errors.empty());
  EXPECT_EQ(engine.stops, 0);

  // One that never completes is stopped and reported once; a link clicked
  // on the way restarts the time.
  ASSERT_EQ(browser.Navigate("http://127.0.0.1/slow"), S_OK);
  platform::AdvanceClock(CWebBrowserCtrl::kNavigationTimeoutMs - 1);
  qvtest::Pump();
  engine.ClickLink("http://127.0.0.1/slower");
  platform::AdvanceClock(CWebBrowserCtrl::kNavigationTimeoutMs - 1);
  qvtest::Pump();
  EXPECT_TRUE(browser.errors.empty());
  platform::AdvanceClock(1);
  qvtest::Pump();
  ASSERT_EQ(browser.errors.size(), 1u);
  EXPECT_EQ(browser.errors[0].first, "http://127.0.0.1/slower");
  EXPECT_EQ(browser.errors[0].second, ui::kNavigationTimedOut);
  EXPECT_EQ(engine.stops, 1);
  platform::AdvanceClock(CWebBrowserCtrl::kNavigationTimeoutMs * 2);
  qvtest::Pump();
  EXPECT_EQ(browser.errors.size(), 1u);

  // A navigation the parent cancels leaves nothing to time out.
  CWebViewCtrl view;
  ASSERT_TRUE(view.Create(parent, kBrowserRect, ""));
  EXPECT_EQ(view.Navigate("qv://OpenZoomView"), S_OK);
  EXPECT_TRUE(Double(view).loads.empty());
  platform::AdvanceClock(CWebBrowserCtrl::kNavigationTimeoutMs * 2);
  qvtest::Pump();
  EXPECT_EQ(Double(view).stops, 0);
}

TEST_F(WebBrowserCtrlTest, EngineFailureAndAParentThatClosesTheViewAreSurvived) {
  auto* view = new CWebViewCtrl;
  ASSERT_TRUE(view->Create(parent, kBrowserRect, ""));
  HWND hwnd = view->m_hWnd;

  // The parent destroys the view while answering; the double's raise
  // returns without touching it.
  on_before = [&] {
    DestroyWindow(hwnd);
    delete view;
    view = nullptr;
  };
  EXPECT_TRUE(Double(hwnd).RaiseBeforeNavigate("qv://CreateLoop"));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(TestWebView::For(hwnd), nullptr);
  on_before = nullptr;

  // An engine that failed refuses work instead of crashing.
  CWebViewCtrl other;
  ASSERT_TRUE(other.Create(parent, kBrowserRect, ""));
  Double(other).RaiseEngineFailed("the helper ended");
  EXPECT_EQ(other.Navigate("http://127.0.0.1/"), E_FAIL);
}

TEST_F(WebBrowserCtrlTest, CommandsOnlyFromAUsersActionOnThePageItself) {
  CWebViewCtrl view;
  ASSERT_TRUE(view.Create(parent, kBrowserRect, ""));
  struct Case {
    const char* url;
    bool main_frame;
    bool user_action;
    bool reaches_parent;
  };
  const Case cases[] = {
      {"qv://JoinLoop?1/frame", false, false, false},
      {"qv://JoinLoop?2/frame-click", false, true, false},
      {"qv://JoinLoop?3/script", true, false, false},
      {"QV://JoinLoop?4/upper-case", false, true, false},
      {"qv://JoinLoop?5/click", true, true, true},
      // Pages of frames are the parent's to judge, and are let through.
      {"http://127.0.0.1/frame", false, false, true},
  };
  for (const auto& c : cases) {
    asked.clear();
    bool cancelled = Double(view).RaiseBeforeNavigate(c.url, {c.main_frame, c.user_action});
    EXPECT_EQ(!asked.empty(), c.reaches_parent) << c.url;
    // A command is cancelled either way; a page only by the parent.
    EXPECT_EQ(cancelled, platform::webview::IsProgramCommand(c.url)) << c.url;
  }
  // A new window never carries a command.
  asked.clear();
  Double(view).RaiseNewWindow("qv://JoinLoop?6/window");
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(Double(view).navigations.empty());
}

TEST_F(WebBrowserCtrlTest, FailedPageLeavesItsTextInTheControlUntilTheNextOne) {
  RecordingBrowser browser;
  ASSERT_TRUE(browser.Create(parent, kBrowserRect, ""));
  TestWebView& engine = Double(browser);
  ASSERT_EQ(browser.Navigate("http://127.0.0.1/a"), S_OK);
  engine.RaiseNavigateError("http://127.0.0.1/a", platform::webview::kFailedProcessEnded,
                            "The page stopped: its web process ended.");
  ASSERT_EQ(browser.errors.size(), 1u);
  EXPECT_EQ(browser.errors[0].second, platform::webview::kFailedProcessEnded);
  EXPECT_EQ(browser.ErrorText(), "The page stopped: its web process ended.");
  // The control paints it: ink on its white ground.
  EXPECT_GT(InkIn(kBrowserRect), 20);
  // An error without a text still says something.
  engine.RaiseNavigateError("http://127.0.0.1/a", 7, "");
  EXPECT_FALSE(browser.ErrorText().empty());
  ASSERT_EQ(browser.Navigate("http://127.0.0.1/b"), S_OK);
  EXPECT_TRUE(browser.ErrorText().empty());
  EXPECT_EQ(InkIn(kBrowserRect), 0);
}

TEST_F(WebBrowserCtrlTest, TheViewFollowsTheFocusAndTabMovesItOn) {
  platform::controls::RegisterStandardControls();
  HWND before = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 320, 100, 20,
                               parent, nullptr, nullptr, nullptr);
  CWebViewCtrl view;
  ASSERT_TRUE(view.Create(parent, kBrowserRect, "", CWebBrowserCtrl::kDefaultStyle | WS_TABSTOP));
  HWND after = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 120, 320, 100, 20,
                              parent, nullptr, nullptr, nullptr);
  TestWebView& engine = Double(view);
  SetFocus(before);
  EXPECT_FALSE(engine.focused);

  // A click in the page: the control has the focus, and the view knows.
  engine.RaiseFocusTaken();
  EXPECT_EQ(GetFocus(), view.m_hWnd);
  EXPECT_TRUE(engine.focused);
  // Tab past the page goes on to the next tab stop, Shift+Tab back.
  engine.RaiseFocusLeft(true);
  EXPECT_EQ(GetFocus(), after);
  EXPECT_FALSE(engine.focused);
  SetFocus(view);
  EXPECT_TRUE(engine.focused);
  engine.RaiseFocusLeft(false);
  EXPECT_EQ(GetFocus(), before);
  EXPECT_FALSE(engine.focused);
}

}  // namespace
