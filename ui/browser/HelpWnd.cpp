/*
 * Keeps a single skinned dialog that shows a web page, or a message when the connection check
 * fails. The show calls store the address and title, open the window if needed and leave the
 * loading to a short timer, whose step reads the stored address. Creating the window runs
 * OnInitDialog, which builds the controls and registers the message filter; destroying it removes
 * that filter, and the final message normally frees the object.
 */
#include "ui/browser/HelpWnd.h"

#include "foundation/Links.h"
#include "foundation/RegistrySettings.h"
#include "foundation/WindowGeometry.h"
#include "platform/dialog/Dialog.h"
#include "platform/gdi/Gdi.h"
#include "platform/resources/Resources.h"
#include "platform/window/Input.h"
#include "platform/window/Monitors.h"

namespace ui {
namespace {

CHelpWnd* g_instance = nullptr;
std::function<void(const std::string&)> g_command_link_handler;

// No window scroll bars: the page scrolls itself, and ours would only be
// empty bars beside it.
constexpr DWORD kBrowserStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

bool IsCommandLink(const char* url) { return url && std::string(url).rfind("qv://", 0) == 0; }

}  // namespace

int CHelpBrowser::OnBeforeNavigate(const char* url, DWORD, const char*, const std::vector<BYTE>&,
                                   const char*) {
  if (!IsCommandLink(url)) return 0;
  if (onCommandLink) onCommandLink(url);
  return 1;
}

CHelpWnd& CHelpWnd::Instance() {
  // Once the window ends and the object deletes itself, the next call makes a new one, so callers
  // should not keep the reference.
  if (!g_instance) g_instance = new CHelpWnd();
  return *g_instance;
}

bool CHelpWnd::HasInstance() { return g_instance != nullptr; }

void CHelpWnd::SetCommandLinkHandler(std::function<void(const std::string&)> handler) {
  g_command_link_handler = std::move(handler);
}

CHelpWnd::CHelpWnd() {
  m_showCaptionText = true;
  m_showWindowIcon = true;
  // ProcessWindowMessage compares this id with that of WM_COMMAND to close the window.
  m_closeId = 693;
  m_maximizeId = 698;
  m_restoreId = 694;
  m_minimizeId = 699;
  // The handler is looked up at each click, so one set after the window was made still takes
  // effect.
  browser_.onCommandLink = [](const std::string& url) {
    if (g_command_link_handler)
      g_command_link_handler(url);
    else
      OpenUrl(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL, PartnerCode::kOmit);
  };
}

CHelpWnd::~CHelpWnd() {
  if (g_instance == this) g_instance = nullptr;
  if (m_hWnd) ::DestroyWindow(m_hWnd);
}

void CHelpWnd::ShowUrl(const char* url, UINT titleId) {
  if (!url || !*url) return;
  ShowUrlAndTitle(url, platform::LoadString(titleId ? titleId : kDefaultTitleId));
}

void CHelpWnd::ShowUrlWithTitle(const char* url, const char* title) {
  if (!url || !*url) return;
  ShowUrlAndTitle(url, title && *title ? std::string(title) : platform::LoadString(kDefaultTitleId));
}

void CHelpWnd::ShowUrlAndTitle(const char* url, const std::string& title) {
  // Copied, because the page loads later from the timer, when the caller's string may be gone.
  // Setting the same timer again restarts it, so of two quick calls only the last address loads.
  url_ = url;
  title_ = title;
  // False means either already open or not created; the handle tells the two apart.
  bool created = Show();
  if (!m_hWnd) return;
  SetWindowText(title_.c_str());
  if (!title_.empty()) SetTitle(title_.c_str());
  // A new window loads its page from OnInitDialog's timer.
  if (!created) ::SetTimer(m_hWnd, kNavigationTimer, kNavigationDelayMs, nullptr);
}

bool CHelpWnd::Show() {
  bool created = false;
  if (!IsWindow()) {
    if (!Create(nullptr)) return false;
    CWindowRegistry::Instance().Add(this, true);
    created = true;
  }
  SetWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return created;
}

BOOL CHelpWnd::PreTranslateMessage(MSG* msg) {
  if (!m_hWnd || ::GetActiveWindow() != m_hWnd) return FALSE;
  // Enter is caught before IsDialogMessage, which could otherwise give it to whichever button has
  // the focus.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    SendMessage(WM_COMMAND, IDOK, 0);
    return TRUE;
  }
  return ::IsDialogMessage(m_hWnd, msg);
}

BOOL CHelpWnd::ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                    LRESULT& result, DWORD mapId) {
  if (mapId != 0) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      result = 1;
      return TRUE;
    case WM_TIMER:
      if (wParam != kNavigationTimer) break;
      NavigationStep();
      result = 0;
      return TRUE;
    case WM_COMMAND: {
      int id = LOWORD(wParam);
      if (id == IDOK || id == IDCANCEL || id == m_closeId) {
        RequestClose(1);
        result = 0;
        return TRUE;
      }
      break;
    }
    case WM_DESTROY:
      // Pairs with AddMessageFilter in OnInitDialog; the loop must not keep a filter that
      // OnFinalMessage is about to delete.
      platform::MessageLoop::Current()->RemoveMessageFilter(this);
      SaveWindowPlacement(m_hWnd, kPlacementName);
      // The template's cleanup still runs: it drops the cached background
      // and detaches the layout manager from the window going away.
      CSkinnedDialogBase::OnDestroy();
      result = 0;
      return TRUE;
    default:
      break;
  }
  if (SkinnedModelessImpl<CHelpWnd>::ProcessWindowMessage(hwnd, message, wParam, lParam, result, mapId))
    return TRUE;
  // Notifications that reach the end go back to the controls that sent them.
  BOOL handled = TRUE;
  result = ReflectNotifications(message, wParam, lParam, handled);
  return handled;
}

void CHelpWnd::OnFinalMessage(HWND) {
  // With the flag off, the object outlives its window and stays the instance.
  if (!m_deleteOnFinalMessage) return;
  if (g_instance == this) g_instance = nullptr;
  delete this;
}

void CHelpWnd::OnInitDialog() {
  m_minWidth = 800;
  m_minHeight = 600;
  CSkinnedDialogBase::OnInitDialog();

  auto icon = [](int metric) {
    return reinterpret_cast<LPARAM>(::LoadImage(nullptr, MAKEINTRESOURCE(kIconId), IMAGE_ICON,
                                                ::GetSystemMetrics(metric), ::GetSystemMetrics(metric),
                                                LR_DEFAULTCOLOR));
  };
  SendMessage(WM_SETICON, ICON_BIG, icon(SM_CXICON));
  SendMessage(WM_SETICON, ICON_SMALL, icon(SM_CXSMICON));

  platform::MessageLoop::Current()->AddMessageFilter(this);
  // Centred first, so that a restored placement has the last word.
  CenterWindowOnMonitor(m_hWnd);
  RestoreWindowPlacement(m_hWnd, kPlacementName);

  if (message_label_.SubclassWindow(GetDlgItem(kMessageLabelId))) {
    message_label_.SetStyle(0xA6A6A6, 0x4E4E4E, "Arial", 14);
    AddTransparentChild(&message_label_);
  }
  if (grip_.SubclassWindow(GetDlgItem(kGripId))) {
    grip_.LoadImage(kGripPng);
    grip_.SetWindowPos(nullptr, 0, 0, 20, 20, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (HWND close = GetDlgItem(IDOK)) {
    close_button_.SubclassWithPng(close, kCloseButtonPng, 4);
    close_button_.SetBackgroundColor(0x4E4E4E);
    AddTransparentChild(&close_button_);
  }

  RECT client;
  GetClientRect(&client);
  // Starts blank; the timer set below loads the stored address once the dialog is up.
  browser_.Create(m_hWnd, client, "about:blank", kBrowserStyle, WS_EX_CLIENTEDGE);

  SetupLayout();
  ::SetTimer(m_hWnd, kNavigationTimer, kNavigationDelayMs, nullptr);
}

void CHelpWnd::SetupLayout() {
  CSkinnedDialogBase::SetupLayout();
  // The anchors below need the browser's control id, so without a browser only the base layout
  // applies.
  if (!browser_.m_hWnd) return;
  const int browserId = browser_.GetDlgCtrlID();
  AddOpaqueChild(&browser_, false);
  // The anchors form a chain: the grip hangs on the window's corner, the close button on the grip,
  // and the bottoms of the label and the browser on the button. Changing the grip or button
  // therefore moves what depends on it.
  LayoutManager.SetAnchor(kGripId, kSideRight, kAnchorSameEdge, -1);
  LayoutManager.SetAnchor(kGripId, kSideBottom, kAnchorSameEdge, -1);
  LayoutManager.SetAnchor(IDOK, kSideRight, kAnchorOppositeEdge, -12, kGripId);
  LayoutManager.SetAnchor(IDOK, kSideBottom, kAnchorSameEdge, -1);
  // The label and the browser share the same area, from 250 and from 27 down, which works because
  // NavigationStep shows only one of them.
  LayoutManager.SetAnchor(kMessageLabelId, kSideTop, kAnchorSameEdge, 250);
  LayoutManager.SetAnchor(kMessageLabelId, kSideLeft, kAnchorSameEdge, 5);
  LayoutManager.SetAnchor(kMessageLabelId, kSideBottom, kAnchorOppositeEdge, -10, IDOK);
  LayoutManager.SetAnchor(kMessageLabelId, kSideRight, kAnchorSameEdge, -5);
  LayoutManager.SetAnchor(browserId, kSideTop, kAnchorSameEdge, 27);
  LayoutManager.SetAnchor(browserId, kSideLeft, kAnchorSameEdge, 5);
  LayoutManager.SetAnchor(browserId, kSideBottom, kAnchorOppositeEdge, -5, IDOK);
  LayoutManager.SetAnchor(browserId, kSideRight, kAnchorSameEdge, -5);
  LayoutManager.Relayout();
}

// Runs once per request: a window timer repeats until killed, so it is stopped before the load.
// Painting comes next, so the window is drawn before the connection check.
void CHelpWnd::NavigationStep() {
  ::KillTimer(m_hWnd, kNavigationTimer);
  ::UpdateWindow(m_hWnd);
  if (IsInternetAvailable(url_.c_str())) {
    message_label_.ShowWindow(SW_HIDE);
    browser_.ShowWindow(SW_SHOW);
    browser_.Navigate(url_.c_str());
  } else {
    browser_.ShowWindow(SW_HIDE);
    message_label_.SetText(platform::LoadString(kNotAvailableId).c_str());
    message_label_.ShowWindow(SW_SHOW);
  }
  RECT client;
  GetClientRect(&client);
  // The visible child may have changed, so the clip region is rebuilt before the window is
  // redrawn.
  LayoutManager.RebuildClipRegion(client);
  Invalidate();
}

}  // namespace ui
