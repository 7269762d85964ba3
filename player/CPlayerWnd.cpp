/*
 * Sets up the player's main window and brings it back when it has been put away. The constructor
 * reads settings and loads plug-ins before there is a window; OnInitDialog then creates the
 * controls, tray icon, drop target and event subscriptions. There m_inactive splits the path: an
 * inactive start stays hidden and skips the feature tray and layout, while an active one builds
 * them and shows the window. ShowPlayer catches up later, rebuilding when the window is out of
 * sight and has no display control, and otherwise just bringing the right window to the front.
 */
#include "player/CPlayerWnd.h"

#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "foundation/WindowGeometry.h"
#include "foundation/log/Logger.h"
#include "platform/gdi/Gdi.h"
#include "platform/ole/DragDrop.h"
#include "platform/window/Monitors.h"
#include "player/alerts/CAlertManager.h"
#include "player/ServerFiles.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "shell/core/docs/CDocUrlMap.h"
#include "shell/core/menus/CMenuLayoutManager.h"
#include "shell/core/module/CPlayerModule.h"
#include "ui/dialog/WindowRegistry.h"
#include "ui/skin/TransparentChild.h"
#include "webservice/CAdImageFetcher.h"

namespace {

constexpr const char* kGeneralKey = "SOFTWARE\\Quorvale Player\\Settings\\General\\";
constexpr UINT kIconProgram = 104;
constexpr UINT kIconTrayNewMessages = 859;
constexpr UINT kIconTray = 868;
constexpr UINT kAccelerators = 104;
constexpr UINT kTrayMenuId = 461;
// COLORREF keeps its bytes in blue, green, red order. The greys used here have three equal bytes,
// so the order does not show; a real colour would have to respect it.
constexpr COLORREF kControlColor = 0x333333;

HICON LoadIconAt(UINT id, int size) {
  return static_cast<HICON>(LoadImage(nullptr, MAKEINTRESOURCE(id), IMAGE_ICON, size, size, 0));
}

// Null when there is no module yet, so callers have to test the result.
platform::MessageLoop* ThreadLoop() {
  CPlayerModule* module = CPlayerModule::Instance();
  return module ? module->GetMessageLoop() : nullptr;
}

}  // namespace

CPlayerWnd::CPlayerWnd(bool updatePending, bool startHidden)
    : CPlayerIdleState(startHidden),
      m_updatePending(updatePending),
      m_shutdownMsg(RegisterWindowMessage(kShutdownMessageName)),
      m_taskbarCreatedMsg(RegisterWindowMessage(kTaskbarCreatedName)),
      m_tipPanel("player", true) {
  m_closeId = kItemClose;
  m_maximizeId = kItemMaximize;
  m_restoreId = kItemRestore;
  m_minimizeId = kItemMinimize;
  m_gripWidth = 11;
  m_gripHeight = 16;
  m_backgroundColor = kControlColor;
  m_activeCaptionColor = kControlColor;
  m_inactiveCaptionColor = 0x484848;
  m_borderColor = 0x191919;
  m_showCaptionText = true;
  m_showWindowIcon = true;
  m_resizeFlags = 0;
  m_minWidth = 867;
  m_minHeight = 209 - 23;

  RegKey general;
  // If the key cannot be opened, none of the three settings is applied and start-up goes on with
  // the values already in place.
  if (general.Open(HKEY_CURRENT_USER, kGeneralKey, KEY_ALL_ACCESS)) {
    SetAutoUpdateMinutes(static_cast<int>(general.ReadInt("AutoUpdateCheck", 30)));
    m_logCapKB = static_cast<unsigned>(general.ReadInt("LogFileSizeCapInKB", 5120));
    // Only the value 1 turns the tray on; a stored 2 counts as off, just like 0.
    m_showTray = general.ReadInt("ShowTray", 1) == 1;
  }
  CPluginManager::Instance()->LoadPlugins();
  CMenuLayoutManager::Instance();
}

CPlayerWnd::~CPlayerWnd() {
  CAdImageFetcher::DestroyInstance();
  m_editPlugins.clear();
  // The helper windows go before the main window.
  m_tipPanel.DestroyWindow();
  m_featureTray.DestroyWindow();
  // The window may already have been destroyed by the time the object is, hence the test.
  if (IsWindow()) DestroyWindow();
  // Deleted after the window, so that a message handled during its destruction does not meet a
  // dead brush.
  if (m_ctlBrush) DeleteObject(m_ctlBrush);
  m_ctlBrush = nullptr;
}

LRESULT CPlayerWnd::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  // Registering the same name again returns the same number, so this agrees with the value from
  // the constructor.
  m_shutdownMsg = RegisterWindowMessage(kShutdownMessageName);
  CSkinnedDialogBase::OnInitDialog();
  // One reading of the clock serves both times, so the last pause and the idle period start at the
  // same instant.
  const time_t now = m_clock.now();
  SetLastPauseEnd(now);
  SetIdleSince(now);
  SetCachedAd(0);
  CAlertManager::Instance()->SetOwner(m_hWnd);

  SetWindowText(kTitle);
  SetTitle(kTitle);
  CenterWindowOnMonitor(m_hWnd, nullptr);
  const LONG_PTR style = GetWindowLongPtr(m_hWnd, GWL_STYLE);
  // The cast comes before the complement so that the mask is as wide as the style and leaves its
  // upper bits alone. WS_BORDER is also one of the two bits of WS_CAPTION, so the window no longer
  // has the full system caption style afterwards.
  if (style & WS_BORDER) SetWindowLongPtr(m_hWnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_BORDER));

  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // The panel leaves 150 units free on the left and 200 on the right: in a client area 867 wide it
  // runs from 150 to 667, which is 517 wide. If it cannot be created, the window does without it.
  if (m_tipPanel.Create(m_hWnd)) {
    ::MoveWindow(m_tipPanel.GetHwnd(), client.left + 150, client.top,
                 (client.right - 200) - (client.left + 150), 26, FALSE);
  }

  const int large = GetSystemMetrics(SM_CXICON);
  m_hIconLarge = LoadIconAt(kIconProgram, large);
  m_hIconSmall = LoadIconAt(kIconProgram, GetSystemMetrics(SM_CXSMICON));
  ::SendMessage(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIconLarge));
  ::SendMessage(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIconSmall));
  m_hTrayIconNewMessages = LoadIconAt(kIconTrayNewMessages, large);
  m_hTrayIcon = LoadIconAt(kIconTray, large);
  SetIcon(m_hTrayIcon);

  m_accelerators = LoadAccelerators(nullptr, MAKEINTRESOURCE(kAccelerators));

  NotificationCenter* events = NotificationCenter::Instance();
  // Both branches subscribe to newly subscribed loops. The inactive one adds just the message
  // events and leaves out Initialize; ShowPlayer makes up for that with ReInitialize when the
  // window is first wanted.
  if (!m_inactive) {
    Initialize(m_hWnd);
    events->Subscribe(m_hWnd, kLoopNewlySubscribedMsg, QVEvent::LoopNewlySubscribed);
    ui::CWindowRegistry::Instance().Add(this, true);
  } else {
    SubscribeMessageEvents(m_hWnd);
    events->Subscribe(m_hWnd, kLoopNewlySubscribedMsg, QVEvent::LoopNewlySubscribed);
  }

  // The tray icon has to be loaded before this call, which passes its handle on.
  CTrayIcon::Create(m_hWnd, kTrayCallbackMsg, BuildTrayTooltip().GetString(), m_hTrayIcon,
                    kTrayMenuId, false);
  SetMenuDefaultItem(0, true);

  if (platform::MessageLoop* loop = ThreadLoop()) {
    loop->AddMessageFilter(this);
    loop->AddIdleHandler(this);
  }

  // A missing item skips this block and the rest of the set-up continues. The place is taken
  // relative to the parent because MoveWindow expects a child's position in the parent's client
  // coordinates.
  if (HWND bar = GetDlgItem(kItemScrollBar)) {
    m_loopScrollBar.SubclassWindow(bar);
    RECT place = ui::RectInParent(m_hWnd, bar);
    ::MoveWindow(bar, place.left, place.top, 2, 12, FALSE);
    ::ShowWindow(bar, SW_SHOW);
    m_loopScrollBar.Init();
    // The range 0 to 0 means there is nothing to scroll yet.
    m_loopScrollBar.SetRange(0, 0, true);
    m_loopScrollBar.SetPos(0, true);
  }
  const struct {
    int item;
    ui::CSkinPanel* panel;
    UINT png;
  } grips[] = {{kItemGripLeft, &m_gripLeft, 283}, {kItemGripRight, &m_gripRight, 282}};
  for (const auto& grip : grips) {
    HWND item = GetDlgItem(grip.item);
    if (!item) continue;
    grip.panel->SubclassWindow(item);
    grip.panel->LoadImage(grip.png);
    // The item keeps its position but gets a fixed size, the same 11 by 16 as m_gripWidth and
    // m_gripHeight in the constructor; change them together.
    RECT place = ui::RectInParent(m_hWnd, item);
    ::MoveWindow(item, place.left, place.top, 11, 16, FALSE);
  }

  m_ctlBrush = CreateSolidBrush(kControlColor);

  // The target's count starts at 0, so the AddRef is this window's own reference; registration
  // takes another. The owner is set before registering, so a drag cannot reach a target that has
  // nobody to report to.
  m_dropTarget = new CPlayerDropTarget;
  m_dropTarget->AddRef();
  m_dropTarget->SetOwner(this);
  RegisterDragDrop(m_hWnd, m_dropTarget);

  events->Subscribe(m_hWnd, kRemoveLoopFromPlayerMsg, QVEvent::RemoveLoopFromPlayer);
  events->Subscribe(m_hWnd, kErrorMsg, QVEvent::Error);
  events->Subscribe(m_hWnd, kErrorExitMsg, QVEvent::ErrorExit);

  // In this table a width of 0 leaves the size to the button, and a tooltip of 0 means none. The
  // next-loop row, for example, gets a button 23 by 21 with tooltip 368, while the create row gets
  // a width of 66 and no tooltip.
  const struct {
    int item;
    ui::CSkinButton* button;
    UINT png;
    int width;
    UINT tooltip;
  } buttons[] = {
      {kItemMiniMode, &m_btnMiniMode, 1003, 0, 375},  {kItemTrayOpen, &m_btnTrayOpen, 1006, 0, 364},
      {kItemTrayClose, &m_btnTrayClose, 1007, 0, 363}, {kItemNextLoop, &m_btnNextLoop, 1020, 23, 368},
      {kItemPrevLoop, &m_btnPrevLoop, 1021, 22, 369},  {kItemPlayPause, &m_btnPlayPause, 1032, 22, 366},
      {kItemCreate, &m_btnCreate, 1015, 66, 0},        {kItemInvite, &m_btnInvite, 1016, 62, 0},
      {kItemNetwork, &m_btnNetwork, 1017, 84, 0},      {kItemLoops, &m_btnLoops, 1018, 80, 0},
      {kItemOptions, &m_btnOptions, 1019, 74, 0},
  };
  for (const auto& b : buttons) {
    HWND item = GetDlgItem(b.item);
    if (!item) continue;
    // A button's change of look repaints the area under it in this window,
    // which draws the buttons; its own window shows nothing of them.
    if (b.button != &m_btnMiniMode) {
      b.button->SetBackgroundColor(kControlColor);
    } else {
      b.button->m_copyParentBackground = true;
    }
    // Automatic sizing is switched off before the picture is attached, as the table's width is
    // applied by hand afterwards.
    if (b.width) b.button->m_autoSize = false;
    b.button->SubclassWithPng(item, b.png, 4);
    if (b.width) {
      RECT place = ui::RectInParent(m_hWnd, item);
      ::MoveWindow(item, place.left, place.top, b.width, 21, FALSE);
    }
    if (b.tooltip) b.button->SetToolTipFromResource(b.tooltip);
    // Skin buttons are drawn into the window's own picture.
    AddTransparentChild(b.button);
  }
  // The pause button draws its check (paused) as its pressed frame; what
  // the click flips, playback sets to the display's state (OnPlayPause).
  m_btnPlayPause.m_checkMode = true;
  MinimizeButton().SetToolTipFromResource(367);
  MaximizeButton().SetToolTipFromResource(376);
  RestoreButton().SetToolTipFromResource(376);
  CloseButton().SetToolTipFromResource(371);

  // An inactive start loads the document map right here, silences the tip panel and ends hidden
  // and off the window registry. It builds no feature tray or layout; m_layoutDone later tells
  // ShowPlayer whether the layout is still owed.
  if (m_inactive) {
    ServerFileRound round = StartServerFileRound();
    LoadDocumentMap(CDocUrlMap::Instance(), round);
    m_tipPanel.HideTip();
    m_tipPanel.StopTipTimer();
    ui::CWindowRegistry::Instance().Remove(this);
    ShowWindow(SW_HIDE);
  } else {
    StartServerFiles();
    CreateFeatureTray();
    SetupLayout();
    // Shown at once, so the splash hands over without a gap; the start-up
    // finish decides the display mode.
    ShowWindow(SW_SHOW);
  }
  ::SetTimer(m_hWnd, kTimerStartup, 10, nullptr);
  // TRUE lets the dialog manager place the initial focus itself.
  return TRUE;
}

void CPlayerWnd::CreateDisplayCtrl() {
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // The display starts one unit below the caption and is 163 high. With a caption of 30 and a
  // client top of 0 it runs from 31 to 194, over the full client width.
  const RECT rect{client.left, client.top + CaptionHeight() + 1, client.right,
                  client.top + CaptionHeight() + 164};
  SetBackgroundMeasuring(true);
  MakeDisplayCtrl(rect);
}

LRESULT CPlayerWnd::OnShowPlayer(UINT, WPARAM, LPARAM, BOOL&) {
  ShowPlayer();
  return 0;
}

void CPlayerWnd::ShowPlayer() {
  CPlayerModule* module = CPlayerModule::Instance();
  // Without the module or its main window there is nothing to show, and the call ends without a
  // log line.
  if (!module || !module->m_hMainWnd) return;
  // An iconic window counts as put away too: without a tray host, the exit
  // path minimises instead of hiding.
  const bool rebuild = (!::IsWindowVisible(m_hWnd) || ::IsIconic(m_hWnd)) && !DisplayCtrl();
  // The answer is worked out once, up front: the steps below make the window visible, so asking
  // again at the end would give a different result and the welcome would be missed.
  if (rebuild) {
    m_inactive = false;
    ReInitialize(m_hWnd);
    // The tray is built from the files there are; fresh ones follow on the
    // worker.
    QueueServerFiles();
    CreateFeatureTray();
    // A window that was laid out earlier and then put away keeps its layout; one that started
    // inactive gets it here.
    if (!m_layoutDone) SetupLayout();
    LoadNowPlayingLoops();
    // The workers start after the loops have been loaded.
    FirstWorker()->Start();
    SecondWorker()->Start();
    CAdImageFetcher::Instance()->RegisterWindow(m_hWnd, "thumb");
    m_tipPanel.ShowTipForEvent("playeropen", 3);
  }
  // In a display mode other than 0 a separate window stands in for this one, so that window is
  // raised and this one is left as it is. If it no longer exists, neither is raised.
  if (DisplayMode() != 0) {
    if (m_modeWnd && ::IsWindow(m_modeWnd)) {
      // SW_RESTORE is kept for a hidden or minimised window; on a maximised one it would shrink it
      // to its normal size.
      if (!::IsWindowVisible(m_modeWnd) || ::IsIconic(m_modeWnd)) ::ShowWindow(m_modeWnd, SW_RESTORE);
      SetForegroundWindow(m_modeWnd);
    }
  } else {
    // The animation runs only when the window is out of sight; a visible one is just brought
    // forward.
    if (!::IsWindowVisible(m_hWnd) || ::IsIconic(m_hWnd)) AnimateShowFromTray(m_hWnd);
    SetForegroundWindow(m_hWnd);
  }
  // This also runs when nothing was rebuilt, so the same window can be added again while it is
  // still registered.
  ui::CWindowRegistry::Instance().Add(this, false);
  if (rebuild) ShowWelcomeIfWanted();
  GetLogger()->Info("The player window was shown");
}
