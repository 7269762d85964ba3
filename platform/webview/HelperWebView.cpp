#include "platform/webview/HelperWebView.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "platform/Log.h"
#include "platform/gdi/GdiRect.h"
#include "platform/system/ChildProcess.h"
#include "platform/webview/TestWebView.h"
#include "platform/webview/UrlPolicy.h"
#include "platform/window/Backend.h"
#include "platform/window/Geometry.h"

extern char** environ;

namespace platform::webview {
namespace {

std::atomic<bool> sandbox{true};
// A helper that does not read its commands loses its view, not our memory.
constexpr size_t kOutboxLimit = 1 << 20;
// How long an ended helper may take before it is killed.
constexpr std::chrono::milliseconds kEndGrace{1000};

// Our environment with the helper's scale set to the window's: GTK then
// lays the page out in our pixels and draws it at the display's, so it
// fills exactly its control whatever the desktop told us.
std::vector<std::string> HelperEnvironment(int scale) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("GDK_SCALE=")) continue;
    env.emplace_back(entry);
  }
  env.push_back("GDK_SCALE=" + std::to_string(scale));
  return env;
}

}  // namespace

void SetSandboxForTests(bool on) {
  sandbox = on;
}

std::string HelperPath() {
  if (const char* path = getenv("QV_WEBVIEW_HELPER"); path && *path) return path;
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "qv-webview";
  return (self.parent_path() / "qv-webview").string();
}

std::unique_ptr<WebView> CreateWebView(HWND host,
                                       WebViewEvents* events,
                                       const WebViewOptions& options) {
  if (std::string(Backend().name()) == "x11") {
    return std::make_unique<HelperWebView>(host, events, options);
  }
  return std::make_unique<TestWebView>(host, events, options);
}

HelperWebView::HelperWebView(HWND host, WebViewEvents* events, const WebViewOptions& options)
    : host_(host), events_(events), options_(options) {
  AddWaitSource(this);
}

HelperWebView::~HelperWebView() {
  *alive_ = false;
  RemoveWaitSource(this);
  EndHelper();
}

bool HelperWebView::Navigate(const std::string& url) {
  if (failed_ || !IsOpenableUrl(url)) return false;
  if (IsProgramCommand(url)) {
    // No engine loads a command, and it is no page to come back to: the
    // owner's own is put to it at once (this may destroy us).
    events_->BeforeNavigate(url, {true, true});
    return true;
  }
  page_ = url;
  // Before the helper runs, its start loads the page.
  if (pid_ > 0) Send({"navigate", {url}});
  Track();
  return !failed_;
}

uintptr_t HelperWebView::CurrentParent() const {
  auto host = window_core::HostOf(GetAncestor(host_, GA_ROOT));
  return host ? host->native() : 0;
}

void HelperWebView::Detach() {
  EndHelper();
  reader_ = FrameReader(Direction::kFromHelper);
  placed_ = false;
}

void HelperWebView::Stop() {
  Send({"stop", {}});
}

void HelperWebView::Focus(bool focused) {
  focused_ = focused;
  Send({"focus", {focused ? "1" : "0"}});
}

void HelperWebView::Track() {
  if (failed_ || !::IsWindow(host_)) return;
  HWND top = GetAncestor(host_, GA_ROOT);
  uintptr_t parent = CurrentParent();
  if (pid_ > 0 && parent != parent_) Detach();
  if (pid_ < 0) {
    // The view needs our top-level's X window, which exists once shown.
    if (parent == 0) return;
    if (!Start(parent)) return;
    parent_ = parent;
    if (!page_.empty()) Send({"navigate", {page_}});
    if (focused_) Send({"focus", {"1"}});
  }
  RECT top_rect, client;
  GetWindowRect(top, &top_rect);
  GetClientRect(host_, &client);
  POINT origin{0, 0};
  ClientToScreen(host_, &origin);
  RECT bounds{origin.x - top_rect.left, origin.y - top_rect.top,
              origin.x - top_rect.left + client.right, origin.y - top_rect.top + client.bottom};
  bool shown = IsWindowVisible(host_) && client.right > 0 && client.bottom > 0;
  if (!placed_ || !EqualRect(&bounds, &bounds_)) {
    // X geometry is 16-bit; the protocol refuses anything beyond it.
    auto coord = [](LONG v) { return std::to_string(std::clamp<LONG>(v, -32768, 32767)); };
    auto size = [](LONG v) { return std::to_string(std::clamp<LONG>(v, 0, 32767)); };
    Send({"bounds",
          {coord(bounds.left), coord(bounds.top), size(bounds.right - bounds.left),
           size(bounds.bottom - bounds.top)}});
  }
  if (!placed_ || shown != shown_) Send({"show", {shown ? "1" : "0"}});
  bounds_ = bounds;
  shown_ = shown;
  placed_ = true;
}

bool HelperWebView::Start(uintptr_t parent) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    Fail(std::string("cannot make a pipe: ") + strerror(errno));
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    Fail(std::string("cannot make a pipe: ") + strerror(errno));
    return false;
  }
  std::string path = HelperPath();
  std::vector<std::string> args = {path, "--parent", std::to_string(parent)};
  if (options_.edit_menus_only) args.insert(args.end(), {"--menus", "edit"});
  if (!options_.scroll_bars) args.push_back("--no-scrollbars");
  if (!sandbox) args.push_back("--no-sandbox");
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid;
  std::vector<std::string> env = HelperEnvironment(Backend().Scale());
  std::vector<char*> envp;
  for (auto& entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (error != 0) {
    close(in[1]);
    close(out[0]);
    Fail("cannot start " + path + ": " + strerror(error));
    return false;
  }
  pid_ = pid;
  to_helper_ = in[1];
  from_helper_ = out[0];
  fcntl(to_helper_, F_SETFL, O_NONBLOCK);
  fcntl(from_helper_, F_SETFL, O_NONBLOCK);
  return true;
}

void HelperWebView::Send(const Message& message) {
  // Nothing waits for a helper that is not running: its start sends the
  // page and the place afresh.
  if (failed_ || pid_ < 0) return;
  auto frame = Encode(message);
  if (!frame) {
    platform::LogWarning("webview", "\"%s\" cannot be sent", message.verb.c_str());
    return;
  }
  if (outbox_.size() + frame->size() > kOutboxLimit) {
    Fail("the helper takes no commands");
    return;
  }
  outbox_ += *frame;
  Flush();
}

void HelperWebView::Flush() {
  while (to_helper_ >= 0 && !outbox_.empty()) {
    // A helper that died leaves a pipe without reader: that is EPIPE here,
    // never a signal that ends us.
    ssize_t n = WriteWithoutSigPipe(to_helper_, outbox_.data(), outbox_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      Fail("the helper closed its commands pipe");
      return;
    }
    outbox_.erase(0, static_cast<size_t>(n));
  }
}

void HelperWebView::Prepare(std::vector<pollfd>* fds, int*) {
  Track();
  if (from_helper_ >= 0) fds->push_back(pollfd{from_helper_, POLLIN, 0});
  if (to_helper_ >= 0 && !outbox_.empty()) fds->push_back(pollfd{to_helper_, POLLOUT, 0});
}

void HelperWebView::Dispatch(std::span<const pollfd> fds) {
  bool readable = false, writable = false;
  for (const auto& fd : fds) {
    if (fd.fd == from_helper_ && fd.revents) readable = true;
    if (fd.fd == to_helper_ && fd.revents) writable = true;
  }
  if (writable) Flush();
  if (readable) ReadAll();
}

void HelperWebView::ReadAll() {
  std::weak_ptr<bool> alive = alive_;
  char buffer[8192];
  while (from_helper_ >= 0) {
    ssize_t n = read(from_helper_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      // A view whose window went with our hidden top-level comes back with
      // the window; any other end is a failure.
      if (CurrentParent() != parent_) {
        Detach();
      } else {
        Fail("the helper ended");
      }
      return;
    }
    reader_.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    while (auto message = reader_.Next()) {
      if (!Handle(*message) || alive.expired()) return;
    }
    if (reader_.broken()) {
      Fail("the helper sent a malformed message: " + reader_.error());
      return;
    }
  }
}

bool HelperWebView::Handle(const Message& message) {
  std::weak_ptr<bool> alive = alive_;
  const auto& f = message.fields;
  const std::string& verb = message.verb;
  if (verb == "before") {
    // A page may ask for anything; what we may not open never reaches the
    // owner and is refused whatever it would answer.
    NavigationSource source{f[2] == "main", f[3] == "1"};
    bool cancel = !IsOpenableUrl(f[1]) || events_->BeforeNavigate(f[1], source);
    if (alive.expired()) return false;
    Send({"decide", {f[0], cancel ? "ignore" : "use"}});
  } else if (verb == "new-window") {
    if (IsOpenableUrl(f[0])) events_->NewWindow(f[0]);
  } else if (verb == "committed") {
    // A page at an address we never open (a redirect's doing) is no page
    // of ours: the owner hears of a failure, never of the address.
    if (!IsOpenableUrl(f[0])) {
      platform::LogWarning("webview", "the page went to an address that is not opened");
      events_->NavigateError(page_, kFailedRefused,
                             "The page went to an address that is not opened.");
    } else {
      page_ = f[0];
      events_->NavigateComplete(f[0]);
    }
  } else if (verb == "loaded") {
    if (IsOpenableUrl(f[0])) events_->DocumentComplete(f[0]);
  } else if (verb == "failed") {
    const std::string& url = IsOpenableUrl(f[0]) ? f[0] : page_;
    events_->NavigateError(url, static_cast<int>(*ParseNumber(f[1], INT32_MIN, INT32_MAX)), f[2]);
  } else if (verb == "title") {
    events_->TitleChange(f[0]);
  } else if (verb == "history") {
    events_->HistoryChange(f[0] == "1", f[1] == "1");
  } else if (verb == "focus-in") {
    events_->FocusTaken();
  } else if (verb == "focus-out") {
    events_->FocusLeft(f[0] == "next");
  }
  return !alive.expired();
}

void HelperWebView::Fail(const std::string& why) {
  if (failed_) return;
  failed_ = true;
  platform::LogWarning("webview", "%s; the page is not shown", why.c_str());
  EndHelper();
  events_->EngineFailed(why);
}

void HelperWebView::EndHelper() {
  if (to_helper_ >= 0) close(to_helper_);
  if (from_helper_ >= 0) close(from_helper_);
  to_helper_ = from_helper_ = -1;
  outbox_.clear();
  // The closed pipe ends it too; one that does not end is killed, and
  // neither is waited for on this thread.
  if (pid_ > 0) EndChild(pid_, kEndGrace);
  pid_ = -1;
}

}  // namespace platform::webview
