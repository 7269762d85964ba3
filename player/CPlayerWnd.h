#pragma once
// The main player window: the standard display mode of the player, a
// modeless skinned dialog (resource 105, class "#32770", title "Quorvale
// Player") with the display control across its top, a row of buttons, two
// size grips, the loop scroll bar and the feature tray that folds out below.
// One per process; its handle is the module's main window, which the
// automation objects and a second start of the program look for.
//
// The class is spread over files by concern:
//   CPlayerWnd.cpp          construction, creation, ShowPlayer, the display
//                           control's placement;
//   CPlayerWndStartup.cpp   the start-up finish, the timers, server files;
//   CPlayerWndExit.cpp      Exit, termination, return from the small modes,
//                           teardown, settings, the message-only events;
//   CPlayerWndLayout.cpp    layout, placement, the tray, the window's shape;
//   CPlayerWndPlayback.cpp  play and pause, keys, scrolling, PlayLoop;
//   CPlayerWndIdle.cpp      the idle rules and the Run entry;
//   CPlayerWndPhotos.cpp    adding photos: drop, paste, file picker;
//   CPlayerWndActions.cpp   buttons, menus, dialogs and loop and frame
//                           actions that are not built yet (recorded).
//
// Differences from the system this follows:
// - Enter is swallowed like Esc, so it no longer ends the program through
//   IDOK.
// - With no tray host, hiding to the tray minimises instead, so the player
//   stays reachable.
// - The server files of creation are fetched in one round bounded to 8 s.
//   When an earlier start left them, the round runs on a thread of its own
//   while the window goes on starting: the feature tray is built from the
//   files there are and the document map is read again when the round
//   ends. A first start waits for the round in a call that keeps the window
//   painting. The daily reload runs on a worker.
// - Exit codes other than 1, 2, 254 and 255 end the program as 1 does.
#include <bitset>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/dialog/Accelerators.h"
#include "platform/winlib/WindowImpl.h"
#include "player/CPlayerDropTarget.h"
#include "player/CPlayerWndBase.h"
#include "player/scrollbar/CLoopScrollBar.h"
#include "player/shape/PlayerWndRegion.h"
#include "shell/core/featuretray/CFeatureTrayWnd.h"
#include "shell/core/interfaces/ILoopActionHandler.h"
#include "shell/core/interfaces/IPlayerWindow.h"
#include "shell/core/tips/CInlineTipPanel.h"
#include "studio/CPluginManager.h"
#include "ui/buttons/SkinButton.h"
#include "ui/dialog/SkinnedModelessImpl.h"
#include "ui/skin/SkinPanel.h"

class CUiThreadCall;
class ServerFileFetch;
// Whether a tray host shows our icon, as CPlayerWnd::SetTrayProbe says.
bool TrayHostAvailable();

// The clock of the idle rules and of the modal-pause bookkeeping; tests
// replace it.
struct PlayerWndClock {
  std::function<time_t()> injected;
  // Without a test clock std::time is called directly: the idle handler
  // runs 50 times a second from cold caches, where every extra page of
  // code it jumps through costs about a microsecond.
  time_t now() const { return injected ? injected() : std::time(nullptr); }
};

// Whether the program was started to come to the front (after an update).
bool WantsBringToFront(const std::vector<std::string>& args);

// The idle handler of the main window and what its usual turn reads, all on
// the cache line of its vtable pointer: the loop calls it 50 times a second
// from cold caches, where every line and page it touches is a miss. The
// usual turn compares the clock with the earliest time a rule can be due;
// at that time, or after any change of the state the rules weigh, a turn
// runs the rules in full, out of line, and works the time out again.
class alignas(64) CPlayerIdleState : public platform::CIdleHandler {
 public:
  // Final, so the loop's call lands here without a this-adjusting thunk.
  BOOL OnIdle() final;

  bool PausedForModal() const { return m_pausedForModal; }
  int DisplayMode() const { return m_displayMode; }
  int AutoUpdateMinutes() const { return m_autoUpdateMinutes; }
  time_t LastPauseEnd() const { return m_lastPauseEnd; }
  time_t IdleSince() const { return m_idleSince; }
  time_t UserPauseSince() const { return m_userPauseSince; }

 protected:
  explicit CPlayerIdleState(bool inactive) : m_inactive(inactive) {}
  void SetAutoUpdateMinutes(int minutes) {
    m_autoUpdateMinutes = minutes;
    m_autoUpdateSeconds = static_cast<time_t>(minutes) * 60;
    RecheckIdleRules();
  }
  void SetPausedForModal(bool paused) {
    m_pausedForModal = paused;
    RecheckIdleRules();
  }
  void SetDisplayMode(int mode) {
    m_displayMode = mode;
    RecheckIdleRules();
  }
  void SetLastPauseEnd(time_t at) {
    m_lastPauseEnd = at;
    RecheckIdleRules();
  }
  void SetIdleSince(time_t at) {
    m_idleSince = at;
    RecheckIdleRules();
  }
  void SetUserPauseSince(time_t at) {
    m_userPauseSince = at;
    RecheckIdleRules();
  }
  // The next turn weighs every rule.
  void RecheckIdleRules() { m_nextDue = std::numeric_limits<time_t>::min(); }

  bool m_inactive : 1;
  // Whether the window holds its display control, kept here beside the
  // other flags so the usual turn reads no line of the window base.
  bool m_haveDisplay : 1 = false;
  // The user did something since the last idle turn, which then restarts
  // the unattended count (a key press stays free of a clock read).
  bool m_activitySeen : 1 = false;
  // Set whenever the cached-ad flag is 1 (and sometimes after), so the
  // turn need not read the flag from the window base.
  bool m_adMayBeCached : 1 = false;
  // A test clock is set, so the turn asks m_clock instead of std::time.
  bool m_testClock = false;

 private:
  // The rules in full, out of the usual turn's lines.
  BOOL IdleTurn();
  BOOL IdleTurnAt(time_t now);

  // Before this time no rule is due and nothing changes in a turn.
  time_t m_nextDue = std::numeric_limits<time_t>::min();
  time_t m_lastPauseEnd = 0;
  time_t m_idleSince = 0;
  // When the user's own pause began, on m_clock; 0 without one.
  time_t m_userPauseSince = 0;
  time_t m_autoUpdateSeconds = 30 * 60;
  int m_displayMode = 0;
  int m_autoUpdateMinutes = 30;
  bool m_pausedForModal = false;
};

class CPlayerWnd : public ui::SkinnedModelessImpl<CPlayerWnd>,
                   public platform::CMessageFilter,
                   public CPlayerIdleState,
                   public CPlayerWndBase,
                   public ILoopActionHandler,
                   public IPlayerWindow,
                   public IPlayerDropOwner {
 public:
  using ui::SkinnedModelessImpl<CPlayerWnd>::Create;
  enum { IDD = 105 };
  static constexpr const char* kTitle = "Quorvale Player";
  static constexpr const char* kShutdownMessageName = "Quorvale_Process_Shutdown";
  static constexpr const char* kTaskbarCreatedName = "TaskbarCreated";

  // Exit codes.
  static constexpr int kExitNormal = 1;
  static constexpr int kExitHide = 2;
  static constexpr int kTerminateCode = 254;
  static constexpr int kExitUpdate = 255;

  // Window messages.
  static constexpr UINT kShowPlayerMsg = 0x418;
  static constexpr UINT kShowScreenSaverMsg = 0x41C;
  static constexpr UINT kReturnToStandardMsg = 0x8028;
  static constexpr UINT kTrayCallbackMsg = 0x800A;
  static constexpr UINT kExitMsg = 0x8082;
  static constexpr UINT kShowLoopByIdMsg = 0x8091;
  static constexpr UINT kShowMembersSummaryMsg = 0x8098;
  static constexpr UINT kRemoveLoopFromPlayerMsg = 0x8197;
  static constexpr UINT kErrorMsg = 0x81B8;
  static constexpr UINT kErrorExitMsg = 0x81B9;
  static constexpr UINT kTerminateMsg = 0x81BE;
  static constexpr UINT kUpdateExitMsg = 0x81BF;
  static constexpr UINT kLoopNewlySubscribedMsg = 0x81C5;
  static constexpr UINT kShowAddTipMsg = 0x81C6;
  static constexpr UINT kTipsSwitchedOnMsg = 0x81C7;
  static constexpr UINT kStartTipRotationMsg = 33223;
  // Posted when the support files of creation have been fetched.
  static constexpr UINT kServerFilesFetchedMsg = 0x81D0;

  // Items of dialog 105.
  enum : int {
    kItemDisplay = 100,
    kItemPrevLoop = 504,
    kItemPlayPause = 506,
    kItemCreate = 508,
    kItemInvite = 510,
    kItemNextLoop = 512,
    kItemOptions = 516,
    kItemNetwork = 517,
    kItemLoops = 623,
    kItemScrollBar = 624,
    kItemGripLeft = 646,
    kItemGripRight = 647,
    kItemClose = 693,
    kItemRestore = 694,
    kItemMaximize = 698,
    kItemMiniMode = 699,
    kItemMinimize = 700,
    kItemTrayClose = 701,
    kItemTrayOpen = 702,
  };

  // Commands of the menus, the tray menu and the accelerators.
  enum : int {
    kCmdComment = 32772,
    kCmdStandard = 32776,
    kCmdPocket = 32777,
    kCmdHideLoop = 32778,
    kCmdMini = 32779,
    kCmdNew = 32780,
    kCmdSettings = 32783,
    kCmdSupport = 32784,
    kCmdAbout = 32785,
    kCmdExit = 32786,
    kCmdOrganize = 32797,
    kCmdProfile = 32799,
    kCmdRemovePhoto = 32801,
    kCmdPaste = 32802,
    kCmdCopyPhoto = 32803,
    kCmdPrintPhoto = 32804,
    kCmdSavePhoto = 32805,
    kCmdLoopOptions = 32819,
    kCmdForum = 32820,
    kCmdTrayOpen = 32833,
    kCmdDesignerItem = 32837,
    kCmdScreenSaver = 32842,
    kCmdShowMessages = 32843,
    kCmdTrayUserGuide = 32846,
    kCmdUserGuide = 32847,
    kCmdNoClickAction = 32848,
    kCmdToggleTray = 32863,
    kCmdTraySettings = 32866,
    kCmdPlayerOpenTip = 32867,
    kCmdOpenTray = 32870,
    kCmdOwnerTicketItem = 32975,
  };

  // Window timers.
  enum : UINT_PTR {
    kTimerStartup = 1,
    kTimerPendingUpdate = 2,
    kTimerTrayTooltip = 3,
    kTimerLogRotation = 4,
    kTimerServerFiles = 5,
    kTimerUpdateCheck = 6,
    // A hidden start with no tray host shows itself after 15 s.
    kTimerNoTrayShow = 7,
  };

  MSG_MAP_BEGIN(CPlayerWnd)
  ON_MESSAGE(WM_ACTIVATE, OnActivate)
  ON_MESSAGE(m_taskbarCreatedMsg, OnTaskbarCreatedMsg)
  ON_MESSAGE(kTrayCallbackMsg, OnTrayCallback)
  ON_MESSAGE(WM_SETTINGCHANGE, OnSettingChange)
  ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  ON_MESSAGE(WM_TIMER, OnTimer)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_GETMINMAXINFO, OnGetMinMaxInfo)
  ON_MESSAGE(WM_SIZE, OnSize)
  ON_MESSAGE(WM_HSCROLL, OnHScroll)
  ON_MESSAGE(kShowLoopByIdMsg, OnShowLoopById)
  ON_MESSAGE(WM_SYSCOMMAND, OnSysCommand)
  ON_MESSAGE(kExitMsg, OnExitMsg)
  ON_MESSAGE(kShowMembersSummaryMsg, OnShowMembersSummary)
  ON_MESSAGE(kTipsSwitchedOnMsg, OnTipsSwitchedOn)
  ON_MESSAGE(kMsgBringToTop, BringToTop)
  ON_MESSAGE(kShowPlayerMsg, OnShowPlayer)
  ON_MESSAGE(kShowScreenSaverMsg, OnShowScreenSaverMsg)
  ON_MESSAGE(kReturnToStandardMsg, OnReturnToStandard)
  ON_MESSAGE(kRemoveLoopFromPlayerMsg, OnRemoveLoopFromPlayer)
  ON_MESSAGE(kErrorMsg, OnErrorEvent)
  ON_MESSAGE(kErrorExitMsg, OnTerminateMsg)
  ON_MESSAGE(WM_MOUSEWHEEL, OnMouseWheel)
  ON_MESSAGE(kTerminateMsg, OnTerminateMsg)
  ON_MESSAGE(kUpdateExitMsg, OnUpdateExitMsg)
  ON_MESSAGE(kLoopNewlySubscribedMsg, OnLoopNewlySubscribed)
  ON_MESSAGE(kShowAddTipMsg, OnShowAddTipMsg)
  ON_MESSAGE(kStartTipRotationMsg, OnStartTipRotation)
  ON_MESSAGE(kServerFilesFetchedMsg, OnServerFilesFetched)
  // WM_COMMAND, in the order of the table.
  ON_COMMAND_ID(kCmdTrayOpen, OnTrayOpen)
  ON_COMMAND_ID(kCmdTrayShowMessages, OnShowMessages)
  ON_COMMAND_ID(kCmdTraySettings, OnSettings)
  ON_COMMAND_ID(kCmdTrayUserGuide, OnUserGuide)
  ON_COMMAND_ID(kCmdTrayExit, OnTrayExit)
  ON_COMMAND_ID(kItemClose, OnExitCommand)
  ON_COMMAND_ID(IDOK, OnExitCommand)
  ON_COMMAND_ID(IDCANCEL, OnExitCommand)
  ON_COMMAND_ID(kItemPlayPause, OnPlayPause)
  ON_COMMAND_ID(kItemPrevLoop, OnPrevLoop)
  ON_COMMAND_ID(kItemNextLoop, OnNextLoop)
  ON_COMMAND_ID(kItemLoops, OnLoopsButtonCmd)
  ON_COMMAND_ID(kItemNetwork, OnNetworkButtonCmd)
  ON_COMMAND_ID(kItemCreate, OnCreateButtonCmd)
  ON_COMMAND_ID(kItemInvite, OnInviteButtonCmd)
  ON_COMMAND_ID(kItemOptions, OnOptionsButtonCmd)
  ON_COMMAND_ID(kItemTrayOpen, OnToggleTrayCmd)
  ON_COMMAND_ID(kItemTrayClose, OnToggleTrayCmd)
  ON_COMMAND_ID(kCmdNew, OnCreateButtonCmd)
  ON_COMMAND_ID(kCmdStandard, OnNothing)
  ON_COMMAND_ID(kCmdPocket, OnSwitchToPocketCmd)
  ON_COMMAND_ID(kCmdMini, OnSwitchToMiniCmd)
  ON_COMMAND_ID(kItemMiniMode, OnSwitchToMiniCmd)
  ON_COMMAND_ID(kCmdProfile, OnProfileCmd)
  ON_COMMAND_ID(kCmdSettings, OnSettings)
  ON_COMMAND_ID(kCmdSupport, OnSupportCmd)
  ON_COMMAND_ID(kCmdAbout, OnAboutCmd)
  ON_COMMAND_ID(kCmdForum, OnForumCmd)
  ON_COMMAND_ID(kCmdExit, OnExitCommand)
  ON_COMMAND_ID(kCmdUserGuide, OnUserGuide)
  ON_COMMAND_ID(kCmdOpenTray, OnToggleTrayCmd)
  ON_COMMAND_ID(kCmdScreenSaver, OnScreenSaverCmd)
  ON_COMMAND_ID(kCmdShowMessages, OnShowMessagesDialog)
  ON_COMMAND_ID(kCmdCopyPhoto, OnCopyPhotoCmd)
  ON_COMMAND_ID(kCmdPaste, OnPasteCmd)
  ON_COMMAND_ID(kCmdRemovePhoto, OnRemovePhotoCmd)
  ON_COMMAND_ID(kCmdOrganize, OnOrganizeCmd)
  ON_COMMAND_ID(kCmdDesignerItem, OnDesignerItemCmd)
  ON_COMMAND_ID(kCmdNoClickAction, OnNoClickActionCmd)
  ON_COMMAND_ID(kCmdToggleTray, OnToggleTrayCmd)
  ON_COMMAND_ID(kCmdOwnerTicketItem, OnOwnerTicketItemCmd)
  ON_COMMAND_ID(kCmdPlayerOpenTip, OnPlayerOpenTipCmd)
  // WM_NOTIFY of the display control (100) and of the jobs (1000).
  ON_NOTIFY(kItemDisplay, 114, OnDisplayActivity)
  ON_NOTIFY(kItemDisplay, 107, OnDisplayNothing)
  ON_NOTIFY(kItemDisplay, kDisplayFrameLeft, OnAdFrameLeft)
  ON_NOTIFY(kItemDisplay, kDisplayFrameAtRightEdge, OnAdFrameAtRightEdge)
  ON_NOTIFY(kItemDisplay, 102, OnDisplayContextMenu)
  ON_NOTIFY(kItemDisplay, 122, OnDisplayContextMenu)
  ON_NOTIFY(kItemDisplay, 103, OnFrameClick)
  ON_NOTIFY(kItemDisplay, 100, OnFrameClick)
  ON_NOTIFY(kItemDisplay, 123, OnZoomNotify)
  ON_NOTIFY(kItemDisplay, 124, OnCommentsNotify)
  ON_NOTIFY(kItemDisplay, 125, OnLoopOptionsNotify)
  ON_NOTIFY(kItemDisplay, 126, OnAddPhotosNotify)
  ON_NOTIFY(kItemDisplay, 127, OnSetPhotoActionNotify)
  ON_NOTIFY(kItemDisplay, 128, OnShareNotify)
  ON_NOTIFY(kItemDisplay, 129, OnEditFrameWithPluginNotify)
  ON_NOTIFY(kItemDisplay, 110, OnDisplayScrolled)
  ON_NOTIFY(kItemDisplay, 111, OnDisplayScrolled)
  ON_NOTIFY(kItemDisplay, 112, OnFramesReordered)
  ON_NOTIFY(kItemDisplay, kDisplayFrameImageRequest, OnFrameImageRequest)
  ON_NOTIFY(kItemDisplay, kDisplayAdImageRequest, OnAdImageRequest)
  ON_NOTIFY(kItemDisplay, 119, OnDisplayActivity)
  ON_NOTIFY(kItemDisplay, kDisplayDragStart, OnFrameDragStart)
  ON_NOTIFY(kItemDisplay, kDisplayDragEnd, OnFrameDragEnd)
  ON_NOTIFY(kJobNotifyId, kNotifyFrameImageLoaded, OnFrameImageLoaded)
  ON_NOTIFY(kJobNotifyId, kNotifyFrameImageMeasured, OnFrameImageMeasured)
  ON_MESSAGE(m_shutdownMsg, OnTerminateMsg)
  // The data events of the strip, then the ad picture.
  ON_MESSAGE(kMsgLoopCreated, OnLoopCreated)
  ON_MESSAGE(kMsgLoopUpdated, OnLoopUpdated)
  ON_MESSAGE(kMsgLoopOwnershipUpdated, OnLoopOwnershipUpdated)
  ON_MESSAGE(kMsgLoopRemoved, OnLoopRemoved)
  ON_MESSAGE(kMsgRemoteLoopRemoved, OnRemoteLoopRemoved)
  ON_MESSAGE(kMsgLoopSubscribed, OnLoopSubscribed)
  ON_MESSAGE(kMsgLoopDisplayed, OnLoopDisplayed)
  ON_MESSAGE(kMsgNewMessageThreshold, OnNewMessage)
  ON_MESSAGE(0x81C4, OnNewMessage)
  ON_MESSAGE(kMsgNewMessage, OnNewMessage)
  ON_MESSAGE(kMsgFrameCreated, OnFrameCreated)
  ON_MESSAGE(kMsgFrameUpdated, OnFrameUpdated)
  ON_MESSAGE(kMsgFrameRemoved, OnFrameRemoved)
  ON_MESSAGE(kMsgFrameAdded, OnFrameAdded)
  ON_MESSAGE(kMsgFrameThumbnailUpdated, OnFrameThumbnailUpdated)
  ON_MESSAGE(CAdImageFetcher::kAdImageReady, OnAdImageReady)
  CHAIN_MSG_MAP(ui::SkinnedModelessImpl<CPlayerWnd>)
  MSG_MAP_END()

  CPlayerWnd(bool updatePending, bool startHidden);
  ~CPlayerWnd() override;
  CPlayerWnd(const CPlayerWnd&) = delete;
  CPlayerWnd& operator=(const CPlayerWnd&) = delete;

  // --- Creation and showing ---
  void CreateDisplayCtrl() override;
  void DisplayCtrlChanged() override { m_haveDisplay = DisplayCtrl() != nullptr; }
  void ShowPlayer();
  virtual void ShowJoinTip();

  // --- Exit, return from the small modes, settings ---
  void Exit(int code);
  void OnTerminate();
  void ShowWelcomeIfWanted();
  void ApplySettings() override;
  // Whether a tray host shows our icon (hiding is then safe); tests replace
  // it, null restores the platform's answer.
  static void SetTrayProbe(std::function<bool()> probe);

  // --- Start-up finish and timers ---
  void DownloadServerFiles(bool createTray);
  // Creation's round. With a tray definition from an earlier start, the
  // document map is read from the copy there is and the fetch runs on a
  // thread of its own, which the window does not wait for; a first start
  // waits for it in a pumped call.
  void StartServerFiles();
  // The three support files fetched on the first worker (its queue waits
  // for Start), for the daily reload and a player shown again.
  void QueueServerFiles();
  // From its definition, once; what DownloadServerFiles(true) adds.
  void CreateFeatureTray();

  // --- Layout, placement, tray, shape ---
  void DrawBackground(HDC dc) override;
  int UpdateResizeCursor(int x, int y, const RECT& rect) override;
  void SetupLayout() override;
  void RefreshTransparentChildren() override;
  void OnSized() override;
  void PaintOverlay(HDC dc) override;
  void ToggleTray();
  void ForceForeground(HWND hwnd);
  const std::vector<char>& RegionData() const { return m_regionData; }
  RECT RegionRect() const { return m_regionRect; }

  // --- Playback ---
  void TogglePlay();
  void PauseIfPlaying();
  void PausePlayback(bool enter, bool repaint, bool keepHover = false);
  void EndModalPause();
  void PauseForDrag() override;
  void ResumeAfterDrag() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void PlayLoop(int loopId);
  // Key presses, the buttons, the scroll bar and the display's menus: the
  // viewer is there, so ads are fetched anew and the unattended count
  // starts again.
  void NoteUserActivity();
  int CachedAd() const { return m_cachedAd; }
  // The base's, and the idle turn's note of it.
  void SetCachedAd(int cached) {
    CPlayerWndBase::SetCachedAd(cached);
    m_adMayBeCached = cached == 1;
    RecheckIdleRules();
  }
  HACCEL Accelerators() const { return m_accelerators; }
  void SetAccelerators(HACCEL table) {
    m_accelerators = table;
    m_acceleratorKeysOf = nullptr;
  }

  // --- Idle rules (OnIdle is CPlayerIdleState's) ---
  void MigrateRunEntry();
 private:
  friend class CPlayerIdleState;
  // The idle rules that are due, out of the handler's usual path.
  bool ForcedUpdateTurn(time_t now);
  void PlaybackTurn(CPlayerDisplayCtrl* display, time_t now, bool unattendedDue);
  time_t TestClockNow() const;
  time_t IdleNow() const { return m_testClock ? TestClockNow() : std::time(nullptr); }

 public:
  void SetClock(PlayerWndClock clock) {
    m_clock = std::move(clock);
    m_testClock = static_cast<bool>(m_clock.injected);
    RecheckIdleRules();
  }

  // --- Adding photos ---
  void AddDroppedFiles(const std::vector<CString>& files, bool temporary, int loop, int frame) override;
  HWND GetDropWindow() override { return m_hWnd; }
  void PasteClipboardPhotos(int loop, int frame);
  void AddPhotosToLoop(int loop);

  // --- Loop actions (ILoopActionHandler) ---
  void CopyLoopUrl(int loop) override;
  void ShareByEmail(int loop, bool mailProgram) override;
  void ShowLoopUrl(int loop) override;
  void PostOnWeb(int loop) override;
  void ShareLoop(int loop, CLoopItem* record) override;
  void GetPreviewUrl(int loop, CString& value) override;

  // --- Display modes and dialogs (not built yet: recorded) ---
  void SwitchToMini();
  void SwitchToPocket();
  void ShowCreateLoopDlg();
  void ShowEnterTicketDlg();
  void ShowScreenSaverDlg(DWORD loopId, int mode);

  // What tests and the test hooks read.
  bool UpdatePending() const { return m_updatePending; }
  bool IsInactive() const { return m_inactive; }
  bool IsExiting() const { return m_exiting; }
  UINT ShutdownMessage() const { return m_shutdownMsg; }
  HWND ModeWindow() const { return m_modeWnd; }
  bool ShowTray() const { return m_showTray; }
  bool LayoutDone() const { return m_layoutDone; }
  unsigned LogCapKB() const { return m_logCapKB; }
  // The minimum width is the skinned base's m_minWidth (867 until the
  // feature tray loads).
  int MinWidth() const { return m_minWidth; }
  int TrayTop() const { return m_trayTop; }
  int TrayHeight() const { return m_trayHeight; }
  bool ShowDesignerItem() const { return m_showDesignerItem; }
  bool ShowOwnerTicketItem() const { return m_showOwnerTicketItem; }
  CInlineTipPanel& TipPanel() { return m_tipPanel; }
  CFeatureTrayWnd& FeatureTray() { return m_featureTray; }
  // Whether creation's round of support files is still under way.
  bool ServerFilesPending() const { return m_serverFileFetch != nullptr; }
  CLoopScrollBar& LoopScrollBar() { return m_loopScrollBar; }
  ui::CSkinButton& PlayPauseButton() { return m_btnPlayPause; }
  CPlayerDropTarget* DropTarget() const { return m_dropTarget; }
  // The process-wide switch of command 32848.
  static bool NoClickActionOffered();

 private:
  // Window messages.
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnServerFilesFetched(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnActivate(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnTaskbarCreatedMsg(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTrayCallback(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnSize(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnHScroll(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnShowLoopById(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnSysCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnExitMsg(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnShowMembersSummary(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTipsSwitchedOn(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowPlayer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowScreenSaverMsg(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnReturnToStandard(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnRemoveLoopFromPlayer(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnErrorEvent(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnMouseWheel(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnTerminateMsg(UINT message, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnUpdateExitMsg(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLoopNewlySubscribed(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnShowAddTipMsg(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnStartTipRotation(UINT, WPARAM wParam, LPARAM, BOOL&);

  // Commands.
  LRESULT OnTrayOpen(WORD, WORD, HWND, BOOL&);
  LRESULT OnSettings(WORD, WORD, HWND, BOOL&);
  LRESULT OnUserGuide(WORD, WORD, HWND, BOOL&);
  LRESULT OnExitCommand(WORD, WORD id, HWND, BOOL&);
  LRESULT OnPlayPause(WORD, WORD, HWND, BOOL&);
  LRESULT OnPrevLoop(WORD, WORD, HWND, BOOL&);
  LRESULT OnNextLoop(WORD, WORD, HWND, BOOL&);
  LRESULT OnLoopsButtonCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnNetworkButtonCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnCreateButtonCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnInviteButtonCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnOptionsButtonCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnToggleTrayCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnNothing(WORD, WORD, HWND, BOOL&) { return 0; }
  LRESULT OnSwitchToPocketCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnSwitchToMiniCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnProfileCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnSupportCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnAboutCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnForumCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnScreenSaverCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnShowMessagesDialog(WORD, WORD, HWND, BOOL&);
  LRESULT OnCopyPhotoCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnPasteCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnRemovePhotoCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnOrganizeCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnDesignerItemCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnNoClickActionCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnOwnerTicketItemCmd(WORD, WORD, HWND, BOOL&);
  LRESULT OnPlayerOpenTipCmd(WORD, WORD, HWND, BOOL&);

  // Notifications of the display control.
  LRESULT OnDisplayActivity(int, NMHDR*, BOOL&);
  LRESULT OnDisplayNothing(int, NMHDR*, BOOL&) { return 0; }
  LRESULT OnDisplayContextMenu(int, NMHDR* header, BOOL&);
  LRESULT OnFrameClick(int, NMHDR* header, BOOL&);
  LRESULT OnZoomNotify(int, NMHDR* header, BOOL&);
  LRESULT OnCommentsNotify(int, NMHDR* header, BOOL&);
  LRESULT OnLoopOptionsNotify(int, NMHDR* header, BOOL&);
  LRESULT OnAddPhotosNotify(int, NMHDR* header, BOOL&);
  LRESULT OnSetPhotoActionNotify(int, NMHDR* header, BOOL&);
  LRESULT OnShareNotify(int, NMHDR* header, BOOL&);
  LRESULT OnEditFrameWithPluginNotify(int, NMHDR* header, BOOL&);
  LRESULT OnDisplayScrolled(int, NMHDR* header, BOOL&);
  LRESULT OnFramesReordered(int, NMHDR* header, BOOL&);

  // Layout helpers.
  void AnchorPrevLoop();
  TrayOutline TrayShape() const;
  bool SetRegion(const std::vector<RegionPiece>& pieces);
  void StepLoop(int direction);
  bool MayBeAccelerator(const MSG& msg);

  // The start-up finish (timer 1) and the periodic jobs.
  void FinishStartup();
  void RunUpdateCheck(UINT_PTR timerId);
  void RotateLogIfDue();

  // Members, in the order of their meaning (see the class comment).
  bool m_updatePending;
  unsigned m_logCapKB = 5120;
  bool m_showTray = false;
  // Registered at construction, so the map never compares with 0.
  UINT m_shutdownMsg;
  UINT m_taskbarCreatedMsg;
  HWND m_modeWnd = nullptr;
  PlayerWndClock m_clock;
  bool m_resumeOnStandard = false;
  bool m_resumeAfterScroll = false;
  bool m_pausedForDrag = false;
  bool m_exiting = false;
  bool m_layoutDone = false;
  bool m_showDesignerItem = false;
  bool m_showOwnerTicketItem = false;
  std::vector<PluginInfo> m_editPlugins;
  bool m_editPluginsLoaded = false;
  HMENU* m_editPluginMenu = nullptr;
  int m_trayTop = 209;
  int m_trayHeight = 120;
  RECT m_regionRect{};
  std::vector<char> m_regionData;
  CFeatureTrayWnd m_featureTray;
  // The support files of creation, while they are fetched.
  std::unique_ptr<ServerFileFetch> m_serverFileFetch;
  CInlineTipPanel m_tipPanel;
  CLoopScrollBar m_loopScrollBar;
  ui::CSkinPanel m_gripLeft;
  ui::CSkinPanel m_gripRight;
  CPlayerDropTarget* m_dropTarget = nullptr;
  // Where the import jobs show their boxes (made on the first import).
  std::shared_ptr<CUiThreadCall> m_importCalls;
  HBRUSH m_ctlBrush = nullptr;
  HACCEL m_accelerators = nullptr;
  ui::CSkinButton m_btnMiniMode;
  ui::CSkinButton m_btnTrayOpen;
  ui::CSkinButton m_btnTrayClose;
  ui::CSkinButton m_btnNextLoop;
  ui::CSkinButton m_btnPrevLoop;
  ui::CSkinButton m_btnPlayPause;
  ui::CSkinButton m_btnCreate;
  ui::CSkinButton m_btnInvite;
  ui::CSkinButton m_btnNetwork;
  ui::CSkinButton m_btnLoops;
  ui::CSkinButton m_btnOptions;
  // The keys of the accelerator table, so other keys skip the look-up.
  std::bitset<256> m_acceleratorKeys;
  HACCEL m_acceleratorKeysOf = nullptr;
};
