// The browser control with the real helper process on an X display: a page
// served on 127.0.0.1 shows inside our window, and its links reach the
// parent. Also a fake helper that misbehaves.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/controls/StandardControls.h"
#include "platform/webview/HelperWebView.h"
#include "platform/window/TestInput.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "ui/browser/WebViewCtrl.h"
#include "webview/tests/RealHelper.h"

namespace {

const bool kX11Chosen = [] {
  setenv("QV_DISPLAY_BACKEND", "x11", 0);
  return true;
}();

constexpr RECT kTopRect{100, 100, 740, 580};
constexpr RECT kViewRect{20, 20, 620, 460};  // in the top-level
constexpr COLORREF kPageColor = RGB(0x20, 0x50, 0xC0);
constexpr COLORREF kJoinColor = RGB(0xF0, 0xC0, 0x00);
constexpr COLORREF kNextColor = RGB(0x00, 0xC0, 0x00);
constexpr COLORREF kControlColor = RGB(0xFF, 0xFF, 0xFF);  // the control's own paint

// Commands from a frame and from a script without a user, and one from a
// user's click on the page itself.
const char* kFramedPage = R"(<html><head><title>framed</title><style>
body { margin: 0; background: #2050c0; }
a { position: absolute; left: 0; top: 0; width: 200px; height: 100px; display: block; background: #f0c000; }
iframe { position: absolute; border: 0; }
</style></head><body>
<a href="qv://JoinLoop?2/click">Join</a>
<iframe src="qv://JoinLoop?1/frame" style="left: 300px; top: 0; width: 50px; height: 50px"></iframe>
<iframe src="/inner" style="left: 0; top: 200px; width: 300px; height: 150px"></iframe>
<script>
onload = function () {
  setTimeout(function () { location.href = "qv://JoinLoop?4/script"; document.title = "navigated"; }, 0);
};
</script>
</body></html>)";
const char* kInnerPage = R"(<html><body style="margin: 0; background: #00c000">
<a href="qv://JoinLoop?3/inner" style="display: block; width: 300px; height: 150px">Join</a>
</body></html>)";

// javascript: addresses in a link and a frame; a command link to click after.
const char* kScriptsPage = R"(<html><head><title>guarded</title><style>
body { margin: 0; background: #2050c0; }
a { position: absolute; left: 0; width: 200px; height: 100px; display: block; }
</style></head><body>
<a href="javascript:document.title='ran-link'" style="top: 0; background: #f08000">Run</a>
<a href="qv://JoinLoop?5/after" style="top: 200px; background: #f0c000">Join</a>
<iframe src="javascript:parent.document.title='ran-frame'" style="position: absolute; left: 300px; top: 0"></iframe>
<iframe src=" JavaScript:parent.document.title='ran-frame2'" style="position: absolute; left: 300px; top: 200px"></iframe>
</body></html>)";

const char* kPage = R"(<html><head><title>Loop help</title><style>
body { margin: 0; background: #2050c0; }
a { position: absolute; left: 0; width: 200px; height: 100px; display: block; }
</style></head><body>
<a href="qv://JoinLoop?12/ticket" style="top: 0; background: #f0c000">Join</a>
<a href="/second" style="top: 200px; background: #00c000">Next</a>
</body></html>)";

class WebViewX11Test : public qvtest::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    webviewtest::UseRealHelper(world);
    log_ = &NewLog();
    log_->handler = [this](HWND hwnd, UINT message, WPARAM wParam,
                           LPARAM lParam) -> std::optional<LRESULT> {
      if (message == ui::kWebViewBeforeNavigate) {
        std::string url = reinterpret_cast<const char*>(lParam);
        asked.push_back(url);
        return url.rfind("qv://", 0) == 0 ? 1 : 0;
      }
      if (message == ui::kWebViewDocumentComplete) {
        loaded.push_back(reinterpret_cast<const char*>(lParam));
        return 0;
      }
      if (message == WM_ERASEBKGND) {
        RECT client;
        GetClientRect(hwnd, &client);
        HBRUSH grey = CreateSolidBrush(RGB(0x4E, 0x4E, 0x4E));
        FillRect(reinterpret_cast<HDC>(wParam), &client, grey);
        DeleteObject(grey);
        return 1;
      }
      return std::nullopt;
    };
    top = qvtest::MakeWindow(log_, kTopRect, WS_POPUP | WS_VISIBLE);
  }
  void TearDown() override {
    if (server_) {
      server_->stop();
      server_thread_.join();
    }
    X11Test::TearDown();
  }

  // Serves the test page at "/" and "/second" on 127.0.0.1; the base
  // address.
  std::string Serve() {
    server_ = std::make_unique<httplib::Server>();
    server_->Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kPage, "text/html");
    });
    server_->Get("/second", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><body style='background:#00c000'>second</body></html>",
                           "text/html");
    });
    server_->Get("/framed", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kFramedPage, "text/html");
    });
    server_->Get("/inner", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kInnerPage, "text/html");
    });
    server_->Get("/scripts", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(kScriptsPage, "text/html");
    });
    server_->Get("/to-script", [](const httplib::Request&, httplib::Response& response) {
      response.status = 302;
      response.set_header("Location", "javascript:document.title='ran-redirect'");
    });
    server_->Get("/edit", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(
          "<html><body style='margin:0;background:#2050c0' oncontextmenu=\"document.title="
          "'menu'+(++asked)\"><input style='position:absolute;left:0;top:0;width:300px;"
          "height:60px'><script>var asked=0</script></body></html>",
          "text/html");
    });
    server_->Get("/form", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(
          "<html><body style='margin:0'><input style='position:absolute;left:0;top:0;"
          "width:300px;height:60px' onfocus=\"document.title='focused'\" "
          "oninput=\"document.title='typed:'+this.value\"></body></html>",
          "text/html");
    });
    int port = server_->bind_to_any_port("127.0.0.1");
    EXPECT_GT(port, 0);
    server_thread_ = std::thread([this] { server_->listen_after_bind(); });
    return "http://127.0.0.1:" + std::to_string(port);
  }

  // Lets the thread wait (so the helper's pipe and the display are served)
  // until the condition holds.
  bool WaitUntil(const std::function<bool()>& condition,
                 std::chrono::seconds bound = std::chrono::seconds(30)) {
    auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      qvtest::Pump();
      if (condition()) return true;
    }
    return false;
  }

  // Makes the view over the top-level and waits until it has loaded `url`.
  bool Open(ui::CWebViewCtrl& view, const std::string& url) {
    return view.Create(top, kViewRect, "") && view.Navigate(url.c_str()) == S_OK &&
           WaitUntil([&] { return Has(loaded, url); });
  }

  bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
  }

  POINT InView(int x, int y) {
    return {kTopRect.left + kViewRect.left + x, kTopRect.top + kViewRect.top + y};
  }

  // A frame as a printf format for a shell script.
  static std::string Printf(const platform::webview::Message& message) {
    std::string frame = *platform::webview::Encode(message);
    std::string out;
    for (char c : frame) {
      out += c == '\t' ? std::string("\\t") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return "printf '" + out + "'\n";
  }

  // Writes an executable script standing in for the helper.
  std::string FakeHelper(const std::string& body) {
    std::string path = (world.Root() / "fake-helper.sh").string();
    qvtest::WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }

  qvtest::MessageLog* log_ = nullptr;
  HWND top = nullptr;
  std::vector<std::string> asked, loaded;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread server_thread_;
};

TEST_F(WebViewX11Test, ServedPageShowsInTheWindowAndItsQvLinkIsIntercepted) {
  std::string base = Serve();
  ui::CWebViewCtrl view;
  ASSERT_TRUE(Open(view, base + "/")) << "the page never loaded";
  auto* helper = dynamic_cast<platform::webview::HelperWebView*>(view.m_pBrowser.get());
  ASSERT_NE(helper, nullptr);
  pid_t pid = helper->pid();
  EXPECT_GT(pid, 0);

  // The page is on the screen where the control is.
  POINT join = InView(100, 50), page = InView(400, 300);
  EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(page.x, page.y) == qvtest::Rgb(kPageColor); }))
      << std::hex << ScreenPixel(page.x, page.y);
  EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(join.x, join.y) == qvtest::Rgb(kJoinColor); }));
  SaveScreen("webview-page");

  // A click on the qv:// link asks the parent, which takes it over.
  platform::testinput::Click(join);
  ASSERT_TRUE(WaitUntil([&] { return Has(asked, "qv://JoinLoop?12/ticket"); }));
  // A plain link goes on and loads; only that page completes after the
  // qv:// one, so the intercepted link loaded nothing.
  platform::testinput::Click(InView(100, 250));
  ASSERT_TRUE(WaitUntil([&] { return Has(loaded, base + "/second"); }));
  EXPECT_EQ(loaded, (std::vector<std::string>{base + "/", base + "/second"}));
  EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(page.x, page.y) == qvtest::Rgb(kNextColor); }));
  EXPECT_TRUE(view.m_bCanGoBack);

  // The helper ends with the control (and is reaped off this thread).
  view.DestroyWindow();
  EXPECT_TRUE(WaitUntil([&] { return kill(pid, 0) != 0; }, std::chrono::seconds(10)));
}

TEST_F(WebViewX11Test, PageComesBackWhenTheHiddenWindowIsShownAgain) {
  // Hiding a top-level takes its X window, and the view in it, away.
  std::string base = Serve();
  ui::CWebViewCtrl view;
  ASSERT_TRUE(Open(view, base + "/second"));
  auto* helper = dynamic_cast<platform::webview::HelperWebView*>(view.m_pBrowser.get());
  pid_t first = helper->pid();

  ShowWindow(top, SW_HIDE);
  ASSERT_TRUE(WaitUntil([&] { return helper->pid() == -1; }));
  EXPECT_TRUE(WaitUntil([&] { return kill(first, 0) != 0; }, std::chrono::seconds(10)));
  ShowWindow(top, SW_SHOW);
  ASSERT_TRUE(WaitUntil([&] { return loaded.size() == 2; }));
  EXPECT_EQ(loaded[1], base + "/second");
  EXPECT_NE(helper->pid(), first);
  POINT page = InView(400, 300);
  EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(page.x, page.y) == qvtest::Rgb(kNextColor); }));
  EXPECT_FALSE(view.HasFailed());
}

TEST_F(WebViewX11Test, KeysTypedOverThePageReachItsFields) {
  std::string base = Serve();
  ui::CWebViewCtrl view;
  ASSERT_TRUE(Open(view, base + "/form"));
  // The page takes the click in its own time: type once the field has it.
  platform::testinput::Click(InView(100, 30));
  ASSERT_TRUE(WaitUntil([&] { return view.Title() == "focused"; })) << view.Title();
  platform::testinput::Type("loop 7");
  EXPECT_TRUE(WaitUntil([&] { return view.Title() == "typed:loop 7"; })) << view.Title();
}

TEST_F(WebViewX11Test, MisbehavingHelpersAreEndedAndReported) {
  ui::CWebViewCtrl view;
  // A page's link to a local file never reaches the parent: the program
  // refuses it whatever the helper asks, then the helper sends garbage.
  std::string answers = (world.Root() / "answers.txt").string();
  std::string script = Printf({"ready", {}}) +
                       Printf({"before", {"7", "file:///etc/passwd", "main", "1"}}) +
                       "while IFS= read -r line; do\n"
                       "  case \"$line\" in *decide*) printf '%s\\n' \"$line\" > '" +
                       answers +
                       "'; break;; esac\n"
                       "done\n" +
                       Printf({"explode", {}}) + "cat > /dev/null\n";
  world.SetEnv("QV_WEBVIEW_HELPER", FakeHelper(script));
  ASSERT_TRUE(view.Create(top, kViewRect, ""));
  auto* helper = dynamic_cast<platform::webview::HelperWebView*>(view.m_pBrowser.get());
  ASSERT_NE(helper, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return view.HasFailed(); }));
  std::string got = qvtest::ReadFile(answers);
  EXPECT_NE(got.find("decide\t7\tignore\n"), std::string::npos) << got;
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(helper->pid(), -1);  // ended and reaped
  EXPECT_EQ(view.Navigate("http://127.0.0.1/"), E_FAIL);

  // A helper that cannot be started is an error the control survives.
  world.SetEnv("QV_WEBVIEW_HELPER", (world.Root() / "missing-helper").string());
  ui::CWebViewCtrl other;
  ASSERT_TRUE(other.Create(top, kViewRect, ""));
  ASSERT_TRUE(WaitUntil([&] { return other.HasFailed(); }, std::chrono::seconds(5)));
  EXPECT_EQ(other.Navigate("http://127.0.0.1/"), E_FAIL);
}

TEST_F(WebViewX11Test, CommandsComeOnlyFromTheUsersClickOnThePageItself) {
  std::string base = Serve();
  ui::CWebViewCtrl view;
  ASSERT_TRUE(Open(view, base + "/framed"));
  // The frame's own page is put to the parent too, as any navigation.
  ASSERT_TRUE(WaitUntil([&] { return Has(asked, base + "/inner"); }));
  POINT inner = InView(150, 275);
  ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(inner.x, inner.y) == qvtest::Rgb(kNextColor); }));
  ASSERT_TRUE(WaitUntil([&] { return view.Title() == "navigated"; })) << view.Title();

  // A user's click inside the frame is still the frame's.
  platform::testinput::Click(inner);
  platform::testinput::Click(InView(100, 50));
  ASSERT_TRUE(WaitUntil([&] { return Has(asked, "qv://JoinLoop?2/click"); }));
  for (const char* refused :
       {"qv://JoinLoop?1/frame", "qv://JoinLoop?3/inner", "qv://JoinLoop?4/script"}) {
    EXPECT_FALSE(Has(asked, refused)) << refused;
  }
  // The program's own command goes to the parent as the user's would.
  ASSERT_EQ(view.Navigate("qv://OpenZoomView"), S_OK);
  EXPECT_TRUE(Has(asked, "qv://OpenZoomView"));
  EXPECT_FALSE(view.HasFailed());
}

TEST_F(WebViewX11Test, ScriptAddressesNeverRunNorLoad) {
  std::string base = Serve();
  ui::CWebViewCtrl view;
  ASSERT_TRUE(Open(view, base + "/scripts"));
  POINT run = InView(100, 50);
  ASSERT_TRUE(
      WaitUntil([&] { return ScreenPixel(run.x, run.y) == qvtest::Rgb(RGB(0xF0, 0x80, 0x00)); }));
  platform::testinput::Click(run);
  // Once the later click has reached us, the first one was taken.
  platform::testinput::Click(InView(100, 250));
  ASSERT_TRUE(WaitUntil([&] { return Has(asked, "qv://JoinLoop?5/after"); }));
  EXPECT_EQ(view.Title(), "guarded");

  // A redirect there is a failure, never a page.
  ASSERT_EQ(view.Navigate((base + "/to-script").c_str()), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return !view.ErrorText().empty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(view.Title(), "guarded");
  for (const auto& url : loaded) {
    EXPECT_TRUE(url == base + "/scripts") << url;
  }
  EXPECT_FALSE(view.HasFailed());
}

// The descendants of `pid` whose command is WebKit's web process.
std::vector<pid_t> WebProcessesUnder(pid_t pid) {
  std::multimap<pid_t, pid_t> children;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    pid_t child = std::stoi(name);
    names[child] = line.substr(line.find('(') + 1, close - line.find('(') - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    children.emplace(parent, child);
  }
  std::vector<pid_t> found, queue{pid};
  while (!queue.empty()) {
    pid_t next = queue.back();
    queue.pop_back();
    auto [begin, end] = children.equal_range(next);
    for (auto it = begin; it != end; ++it) {
      if (names[it->second].find("WebProces") != std::string::npos) found.push_back(it->second);
      queue.push_back(it->second);
    }
  }
  return found;
}

TEST_F(WebViewX11Test, KilledWebProcessIsReportedAtOnceAndTheControlShowsWhy) {
  std::string base = Serve();
  ui::CWebViewCtrl view;
  ASSERT_TRUE(Open(view, base + "/"));
  auto* helper = dynamic_cast<platform::webview::HelperWebView*>(view.m_pBrowser.get());
  POINT page = InView(400, 300);
  ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(page.x, page.y) == qvtest::Rgb(kPageColor); }));
  std::vector<pid_t> web = WebProcessesUnder(helper->pid());
  ASSERT_FALSE(web.empty());
  for (pid_t pid : web)
    kill(pid, SIGKILL);

  // Far sooner than the navigation's time-out.
  ASSERT_TRUE(WaitUntil([&] { return !view.ErrorText().empty(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(view.HasFailed());
  EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(page.x, page.y) == qvtest::Rgb(kControlColor); }))
      << std::hex << ScreenPixel(page.x, page.y);
  SaveScreen("webview-process-ended");

  // The next page comes with a new web process.
  ASSERT_EQ(view.Navigate((base + "/second").c_str()), S_OK);
  ASSERT_TRUE(WaitUntil([&] { return Has(loaded, base + "/second"); }));
  EXPECT_TRUE(view.ErrorText().empty());
  EXPECT_TRUE(WaitUntil([&] { return ScreenPixel(page.x, page.y) == qvtest::Rgb(kNextColor); }));
}

TEST_F(WebViewX11Test, HelpersThatDieOrSendGarbageAreEndedAndReaped) {
  const std::string ready = Printf({"ready", {}});
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"dies", ready + "exit 3\n"},
      {"closes its pipe", ready + "exec 1>&-\nexec sleep 30\n"},
      {"frame above the limit", ready + "printf '" +
                                    std::to_string(platform::webview::kMaxPayload + 1) +
                                    ":'\nexec sleep 30\n"},
      {"frame length without end", ready + "printf '1234567'\nexec sleep 30\n"},
      {"unknown message", ready + Printf({"explode", {}}) + "exec sleep 30\n"},
      {"field out of form", ready + "printf '11:history\\t2\\t0\\n'\nexec sleep 30\n"},
  };
  // The helper says who it is: it may be gone before we could ask.
  const std::string pid_file = (world.Root() / "helper.pid").string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(pid_file);
    world.SetEnv("QV_WEBVIEW_HELPER", FakeHelper("echo $$ > '" + pid_file + "'\n" + c.script));
    ui::CWebViewCtrl view;
    ASSERT_TRUE(view.Create(top, kViewRect, ""));
    auto* helper = dynamic_cast<platform::webview::HelperWebView*>(view.m_pBrowser.get());
    ASSERT_TRUE(WaitUntil([&] { return view.HasFailed(); }, std::chrono::seconds(10)));
    EXPECT_EQ(helper->pid(), -1);
    pid_t pid = std::stoi(qvtest::ReadFile(pid_file));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(view.Navigate("http://127.0.0.1/"), E_FAIL);
    EXPECT_TRUE(WaitUntil([&] { return kill(pid, 0) != 0; }, std::chrono::seconds(10)));
    view.DestroyWindow();
  }
}

TEST_F(WebViewX11Test, HelperThatIgnoresTermNeverHoldsTheWindowThread) {
  world.SetEnv("QV_WEBVIEW_HELPER",
               FakeHelper("trap '' TERM\n" + Printf({"ready", {}}) + "exec sleep 20\n"));
  ui::CWebViewCtrl view;
  ASSERT_TRUE(view.Create(top, kViewRect, ""));
  auto* helper = dynamic_cast<platform::webview::HelperWebView*>(view.m_pBrowser.get());
  // It starts once our top-level has its X window.
  ASSERT_TRUE(WaitUntil([&] { return helper->pid() > 0; }, std::chrono::seconds(10)));
  pid_t pid = helper->pid();
  // It is running the sleep, with TERM ignored.
  ASSERT_TRUE(WaitUntil(
      [&] { return qvtest::ReadFile("/proc/" + std::to_string(pid) + "/comm") == "sleep\n"; },
      std::chrono::seconds(10)));
  auto before = std::chrono::steady_clock::now();
  view.DestroyWindow();
  // Well under the helper's own 20 s.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_TRUE(WaitUntil([&] { return kill(pid, 0) != 0; }, std::chrono::seconds(10)));
}

// The viewable override-redirect windows on the screen (menus), with where
// they are.
std::vector<RECT> Popups() {
  std::vector<RECT> found;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return found;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) && attributes.override_redirect &&
          attributes.map_state == IsViewable && attributes.width > 10 && attributes.height > 10) {
        found.push_back(RECT{attributes.x, attributes.y, attributes.x + attributes.width,
                             attributes.y + attributes.height});
      }
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

TEST_F(WebViewX11Test, ContextMenuOpensOnlyOverEditFields) {
  std::string base = Serve();
  ui::CWebViewCtrl view;
  ASSERT_TRUE(Open(view, base + "/edit"));
  POINT page = InView(400, 300), field = InView(100, 30);
  ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(page.x, page.y) == qvtest::Rgb(kPageColor); }));
  size_t before = Popups().size();

  // Over the page: nothing. Over the field: the menu, where that click
  // was (a menu of the first click would have taken the second one). The
  // engine drops a click that comes while it still handles the one before,
  // so the second waits for the page to have seen the first, and is tried
  // again.
  platform::testinput::Click(page, platform::testinput::Button::kRight);
  ASSERT_TRUE(WaitUntil([&] { return view.Title() == "menu1"; })) << view.Title();
  EXPECT_FALSE(WaitUntil([&] { return Popups().size() > before; }, std::chrono::seconds(1)));
  std::vector<RECT> popups;
  for (int attempt = 0; attempt < 3 && popups.size() <= before; ++attempt) {
    platform::testinput::Click(field, platform::testinput::Button::kRight);
    WaitUntil(
        [&] {
          popups = Popups();
          return popups.size() > before;
        },
        std::chrono::seconds(5));
  }
  ASSERT_GT(popups.size(), before);
  SaveScreen("webview-edit-menu");
  bool at_field = false;
  for (const RECT& popup : popups) {
    EXPECT_FALSE(std::abs(popup.left - page.x) <= 4 && std::abs(popup.top - page.y) <= 4)
        << "a menu over the page";
    at_field =
        at_field || (std::abs(popup.left - field.x) <= 4 && std::abs(popup.top - field.y) <= 4);
  }
  EXPECT_TRUE(at_field);
  platform::testinput::Key(VK_ESCAPE, true);
  platform::testinput::Key(VK_ESCAPE, false);
  EXPECT_TRUE(WaitUntil([&] { return Popups().size() == before; }, std::chrono::seconds(10)));
}

TEST_F(WebViewX11Test, KeysFollowTheFocusAndTabLeavesThePage) {
  platform::controls::RegisterStandardControls();
  std::string base = Serve();
  ui::CWebViewCtrl view;
  ASSERT_TRUE(Open(view, base + "/form"));
  SetWindowLongPtr(view, GWL_STYLE, GetWindowLongPtr(view, GWL_STYLE) | WS_TABSTOP);
  HWND edit = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 462, 300, 16,
                             top, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  auto text = [&] {
    char buffer[64] = {};
    GetWindowText(edit, buffer, sizeof buffer);
    return std::string(buffer);
  };

  // A click in the page's field gives the control the focus.
  platform::testinput::Click(InView(100, 30));
  ASSERT_TRUE(WaitUntil([&] { return view.Title() == "focused"; })) << view.Title();
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == view.m_hWnd; }));
  // The field takes typing with the pointer away from the page.
  platform::testinput::MoveTo({kTopRect.right + 200, kTopRect.bottom + 200});
  platform::testinput::Type("loop 7");
  EXPECT_TRUE(WaitUntil([&] { return view.Title() == "typed:loop 7"; })) << view.Title();

  // Tab past the page's only field: our next control has the focus, and
  // takes the keys even with the pointer over the page.
  platform::testinput::Key(VK_TAB, true);
  platform::testinput::Key(VK_TAB, false);
  ASSERT_TRUE(WaitUntil([&] { return GetFocus() == edit; }, std::chrono::seconds(10)));
  platform::testinput::MoveTo(InView(400, 300));
  platform::testinput::Type("xy");
  EXPECT_TRUE(WaitUntil([&] { return text() == "xy"; }, std::chrono::seconds(10))) << text();
  EXPECT_EQ(view.Title(), "typed:loop 7");
}

}  // namespace
