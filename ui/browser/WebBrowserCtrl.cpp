/*
 * Turns a web view's events into overridable hooks and runs that view inside a child window. A
 * navigation first passes BeforeNavigate, which screens the address and then asks
 * OnBeforeNavigate; if it is the page's own and is accepted, NavigationStarted records it and
 * starts a timer. Completion, failure and cancelling stop the timer, while its firing stops the
 * view and reports a time-out. Failure texts go through SetErrorText, which repaints the control
 * so that OnPaint can show them. Hooks may destroy the window or the object, so they run last or
 * are followed by a check.
 */
#include "ui/browser/WebBrowserCtrl.h"

#include <atomic>
#include <cstdio>

#include "platform/dialog/Dialog.h"
#include "platform/gdi/Gdi.h"
#include "platform/desktop/ShellExecute.h"
#include "platform/webview/UrlPolicy.h"
#include "platform/winlib/PaintScopes.h"

namespace ui {
namespace {

// The counter is atomic, so creations on different threads get different numbers: the first caller
// gets 0xE800, the next 0xE801.
UINT NextControlId() {
  static std::atomic<UINT> next{0xE800};
  return next++;
}

// The command without its arguments, which may hold a ticket.
std::string CommandName(const std::string& url) {
  // "qv:open?t=1" gives "qv:open". Without a separator find_first_of returns npos, and substr then
  // takes the whole address.
  return url.substr(0, url.find_first_of("?#;"));
}

}  // namespace

// True cancels the navigation. The two checks at the top refuse an address before the hook can see
// it.
bool CWebBrowserEvents::BeforeNavigate(const std::string& url,
                                       const platform::webview::NavigationSource& source) {
  if (!platform::webview::IsOpenableUrl(url)) return true;
  if (platform::webview::IsProgramCommand(url) && (!source.main_frame || !source.user_action)) {
    fprintf(stderr, "browser: the command \"%s\" %s is refused\n", CommandName(url).c_str(),
            source.main_frame ? "without a user's action" : "from a frame inside the page");
    return true;
  }
  // The hook may delete this object. The weak pointer is a local, so it can still be asked
  // afterwards; once it has expired, only locals may be used.
  std::weak_ptr<bool> alive = alive_;
  // A click in the page itself gives 0x2, a script in an inner frame 0x1, and a click in that
  // frame 0x3.
  DWORD flags =
      (source.main_frame ? 0 : kNavigateInFrame) | (source.user_action ? kNavigateUserAction : 0);
  bool cancel = OnBeforeNavigate(url.c_str(), flags, "", {}, "") != 0;
  if (alive.expired()) return cancel;
  // A frame's navigation leaves the page's address, error text and timer alone.
  if (source.main_frame) {
    if (cancel) {
      // Navigate has already started the timer before the view asks, so a cancelled navigation
      // must stop it here.
      NavigationEnded();
    } else {
      NavigationStarted(url);
    }
  }
  return cancel;
}

void CWebBrowserEvents::NewWindow(const std::string& url) {
  // A page asks for windows without a user, and a frame inside it may ask:
  // no command comes this way.
  if (platform::webview::IsProgramCommand(url)) {
    fprintf(stderr, "browser: the command \"%s\" for a new window is refused\n",
            CommandName(url).c_str());
    return;
  }
  OpenNewWindow(url);
}

void CWebBrowserEvents::NavigateComplete(const std::string& url) {
  OnNavigateComplete(url.c_str());
}

void CWebBrowserEvents::DocumentComplete(const std::string& url) {
  // The timer stops before the hook runs. In the other order, a hook that starts a new navigation
  // would have its fresh timer killed.
  NavigationEnded();
  OnDocumentComplete(url.c_str());
}

void CWebBrowserEvents::NavigateError(const std::string& url, int code, const std::string& text) {
  NavigationEnded();
  // An empty error text means "no error" to OnPaint, so a failure without a text gets a general
  // one. It is set before the hook so that the hook can read ErrorText.
  SetErrorText(text.empty() ? "The page could not be shown." : text);
  OnNavigateError(url.c_str(), code);
}

void CWebBrowserEvents::SetErrorText(std::string text) {
  // An unchanged text returns early and causes no repaint, as when a navigation starts with no
  // error showing.
  if (text == error_text_) return;
  error_text_ = std::move(text);
  ErrorTextChanged();
}

void CWebBrowserEvents::TitleChange(const std::string& title) {
  title_ = title;
}

void CWebBrowserEvents::HistoryChange(bool can_go_back, bool can_go_forward) {
  m_bCanGoBack = can_go_back;
  m_bCanGoForward = can_go_forward;
}

void CWebBrowserEvents::EngineFailed(const std::string&) {
  // The view cannot be released from inside its own call; Navigate checks
  // the flag and WM_DESTROY releases it.
  engine_failed_ = true;
  NavigationEnded();
}

HWND CWebBrowserCtrl::Create(HWND parent,
                             RECT rect,
                             const char* url,
                             DWORD style,
                             DWORD exStyle,
                             UINT id) {
  // Only a child window has an id; for other windows the same creation parameter stands for a
  // menu, so 0 is left as it is.
  if (id == 0 && (style & WS_CHILD)) id = NextControlId();
  return platform::WindowImpl<CWebBrowserCtrl>::Create(parent, rect, url, style, exStyle, id);
}

HRESULT CWebBrowserCtrl::Navigate(const char* url,
                                  DWORD,
                                  const char* targetFrame,
                                  const BYTE* postData,
                                  size_t postDataLength,
                                  const char* headers) {
  if (!m_pBrowser || engine_failed_) return E_FAIL;
  // Empty strings and a zero data length count as absent, so only arguments with content are
  // turned down.
  if ((targetFrame && *targetFrame) || (postData && postDataLength > 0) || (headers && *headers)) {
    return E_NOTIMPL;
  }
  if (!url || !platform::webview::IsOpenableUrl(url)) return E_INVALIDARG;
  // The copy keeps the address alive when `url` points into location_, as with
  // Navigate(LocationUrl().c_str()): NavigationStarted assigns location_ before the view gets the
  // address.
  std::string address = url;
  // Started here too, so a view that never answers times out as well.
  NavigationStarted(address);
  // The view asks OnBeforeNavigate, which may destroy this window.
  if (!m_pBrowser->Navigate(address)) return E_FAIL;
  return S_OK;
}

// Runs twice for an accepted Navigate call, once there and once from BeforeNavigate. SetTimer with
// the same window and id replaces the running timer, so the second call only restarts the period.
void CWebBrowserCtrl::NavigationStarted(const std::string& url) {
  location_ = url;
  SetErrorText("");
  if (m_hWnd) ::SetTimer(m_hWnd, kNavigationTimer, kNavigationTimeoutMs, nullptr);
}

void CWebBrowserCtrl::NavigationEnded() {
  if (m_hWnd) ::KillTimer(m_hWnd, kNavigationTimer);
}

void CWebBrowserCtrl::OpenNewWindow(const std::string& url) {
  // This view has no windows to open, and the page it shows stays: the
  // desktop's browser (or mail program) takes the address.
  if (!platform::webview::IsOpenableUrl(url) ||
      !platform::HasOneOfSchemes(url, {"http://", "https://", "mailto:"})) {
    fprintf(stderr, "browser: a new window for an address that is not opened is refused\n");
    return;
  }
  if (!platform::OpenUri(url))
    fprintf(stderr, "browser: the desktop did not take a new window's address\n");
}

void CWebBrowserCtrl::PageTookFocus() {
  // SetFocus leads to OnFocus, which passes the focus on to the view; the test avoids setting it
  // again when the window already has it.
  if (m_hWnd && ::GetFocus() != m_hWnd) ::SetFocus(m_hWnd);
}

void CWebBrowserCtrl::PageLeftFocus(bool forward) {
  if (!m_hWnd) return;
  HWND parent = ::GetParent(m_hWnd);
  // The last argument of GetNextDlgTabItem asks for the previous item, hence FALSE for forward.
  // The search can come back to this control when it is the only tab stop.
  HWND next = parent ? ::GetNextDlgTabItem(parent, m_hWnd, forward ? FALSE : TRUE) : nullptr;
  if (next && next != m_hWnd) {
    ::SetFocus(next);
  } else if (m_pBrowser && !engine_failed_) {
    // Nowhere else to go: the page keeps it.
    m_pBrowser->Focus(true);
  }
}

LRESULT CWebBrowserCtrl::OnFocus(UINT message, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (m_pBrowser && !engine_failed_) m_pBrowser->Focus(message == WM_SETFOCUS);
  return 0;
}

void CWebBrowserCtrl::ErrorTextChanged() {
  if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

LRESULT CWebBrowserCtrl::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  // GetWebViewOptions is virtual and reaches a derived class here, because the window is created
  // after the object's constructor has finished.
  m_pBrowser = platform::webview::CreateWebView(m_hWnd, this, GetWebViewOptions());
  m_dwCookie = 1;
  // Room for 2047 characters and the terminator; GetWindowText cuts a longer text.
  char text[2048] = {};
  ::GetWindowText(m_hWnd, text, sizeof text);
  if (text[0] != '\0' && FAILED(Navigate(text))) {
    fprintf(stderr, "browser: the first address \"%s\" is not opened\n", text);
  }
  return 0;
}

LRESULT CWebBrowserCtrl::OnPlaceChanged(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (m_pBrowser && !engine_failed_) m_pBrowser->Track();
  return 0;
}

LRESULT CWebBrowserCtrl::OnPaint(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // What shows until the page covers the window, where a failed page
  // was (the view steps aside then), and headless.
  platform::PaintScope paint(m_hWnd, reinterpret_cast<HDC>(wParam));
  RECT client;
  ::GetClientRect(m_hWnd, &client);
  ::FillRect(paint, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  if (!ErrorText().empty()) {
    RECT text = client;
    ::InflateRect(&text, -12, -12);
    // Both the font and the brush above are stock objects, so they are not deleted; the old font
    // is put back before the paint ends.
    HGDIOBJ old = ::SelectObject(paint, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(paint, TRANSPARENT);
    ::SetTextColor(paint, RGB(0x40, 0x40, 0x40));
    ::DrawText(paint, ErrorText().c_str(), -1, &text,
               DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
    ::SelectObject(paint, old);
  }
  return 0;
}

LRESULT CWebBrowserCtrl::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // Other timers on this window are left to the rest of the message handling.
  if (wParam != kNavigationTimer) {
    handled = FALSE;
    return 0;
  }
  ::KillTimer(m_hWnd, kNavigationTimer);
  // A window timer repeats until it is killed, so it is ended before the load is stopped and
  // reported.
  if (m_pBrowser && !engine_failed_) m_pBrowser->Stop();
  fprintf(stderr, "browser: \"%s\" did not load in %u s; stopped\n", location_.c_str(),
          kNavigationTimeoutMs / 1000);
  SetErrorText("The page did not load in " + std::to_string(kNavigationTimeoutMs / 1000) + " s.");
  // Comes last because the hook may destroy this window; location_ is still the address that
  // NavigationStarted stored.
  OnNavigateError(location_.c_str(), kNavigationTimedOut);
  return 0;
}

LRESULT CWebBrowserCtrl::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  ::KillTimer(m_hWnd, kNavigationTimer);
  if (m_pBrowser) {
    // The view is released here even after EngineFailed, which only sets a flag. The timer is
    // already gone by then, so no time-out can reach a control without a view.
    m_pBrowser.reset();
    m_dwCookie = kNotConnected;
  }
  return 0;
}

}  // namespace ui
