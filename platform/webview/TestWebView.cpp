/*
 * Stands in for a web engine: it records navigations and passes raised events straight to the
 * owner's WebViewEvents. Each view enters a process-wide list on construction and leaves it on
 * destruction, which lets For find a view by its host window. The same list tells ClickLink
 * whether the view outlived a call to its owner.
 */
#include "platform/webview/TestWebView.h"

#include <algorithm>
#include <mutex>

#include "platform/webview/UrlPolicy.h"

namespace platform::webview {
namespace {

// Hosts are windows of one thread each; the list is shared by all of them.
std::mutex& ListLock() {
  static std::mutex mu;
  return mu;
}
// Callers hold ListLock while they use the returned list.
std::vector<TestWebView*>& Live() {
  static std::vector<TestWebView*> live;
  return live;
}

}  // namespace

TestWebView::TestWebView(HWND host_window,
                         WebViewEvents* events,
                         const WebViewOptions& view_options)
    : host(host_window), options(view_options), events_(events) {
  std::lock_guard<std::mutex> lock(ListLock());
  Live().push_back(this);
}

TestWebView::~TestWebView() {
  std::lock_guard<std::mutex> lock(ListLock());
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// The lock is released on return, so it guards the search but does not keep the view alive.
TestWebView* TestWebView::For(HWND host_window) {
  std::lock_guard<std::mutex> lock(ListLock());
  for (auto* view : Live()) {
    if (view->host == host_window) return view;
  }
  return nullptr;
}

bool TestWebView::Navigate(const std::string& url) {
  if (!IsOpenableUrl(url)) return false;
  navigations.push_back(url);
  // The answer is dropped: a navigation the owner cancels still returns true here, but stays out
  // of loads. No member is touched afterwards, as this object may be gone.
  ClickLink(url);
  return true;
}

bool TestWebView::ClickLink(const std::string& url) {
  // Copied to the stack, since host cannot be read once the handler has destroyed this object.
  HWND window = host;
  if (RaiseBeforeNavigate(url)) return true;
  // The owner may have gone with its window while it answered.
  TestWebView* self = For(window);
  // Only the pointer's value is compared, so nothing of a destroyed view is read.
  if (self != this) return false;
  loads.push_back(url);
  current = url;
  return false;
}

bool TestWebView::RaiseBeforeNavigate(const std::string& url, NavigationSource source) {
  return events_->BeforeNavigate(url, source);
}
void TestWebView::RaiseNewWindow(const std::string& url) {
  events_->NewWindow(url);
}
void TestWebView::RaiseNavigateComplete(const std::string& url) {
  events_->NavigateComplete(url);
}
void TestWebView::RaiseDocumentComplete(const std::string& url) {
  events_->DocumentComplete(url);
}
void TestWebView::RaiseNavigateError(const std::string& url, int code, const std::string& text) {
  events_->NavigateError(url, code, text);
}
void TestWebView::RaiseTitleChange(const std::string& title) {
  events_->TitleChange(title);
}
void TestWebView::RaiseHistoryChange(bool back, bool forward) {
  events_->HistoryChange(back, forward);
}
void TestWebView::RaiseFocusTaken() {
  events_->FocusTaken();
}
void TestWebView::RaiseFocusLeft(bool forward) {
  events_->FocusLeft(forward);
}
void TestWebView::RaiseEngineFailed(const std::string& why) {
  events_->EngineFailed(why);
}

}  // namespace platform::webview
