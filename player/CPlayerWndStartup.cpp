/*
 * Carries the main window from its startup timer to normal running and then serves its periodic
 * timers. FinishStartup starts the workers, applies the display mode, runs the first-time setup
 * and, if that neither ends the window nor asks for an exit, arms the recurring timers. OnTimer
 * stops a timer before its work and arms it again afterwards. Support files are fetched on a
 * thread of their own, by a worker or in a pumped call, depending on who needs them and how soon.
 */
#include <algorithm>
#include <filesystem>
#include <string>

#include "foundation/RegKey.h"
#include "foundation/log/Logger.h"
#include "platform/desktop/ScreenSaver.h"
#include "platform/window/PumpedCall.h"
#include "player/CPlayerWnd.h"
#include "player/ServerFiles.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "player/jobs/JobItem.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/messages/CMessageList.h"
#include "shell/core/dialogs/CUpdateInfoDlg.h"
#include "shell/core/docs/CDocUrlMap.h"
#include "shell/core/firstrun/FirstRun.h"
#include "shell/core/module/CPlayerModule.h"
#include "shell/core/settings/CSettings.h"
#include "shell/core/update/UpdateCheck.h"
#include "ui/dialog/WindowRegistry.h"
#include "webservice/CAdImageFetcher.h"

namespace {

// The timer periods are in milliseconds: 4 minutes, 2 minutes, 10 minutes, one day and 15 seconds.
constexpr UINT kPendingUpdateMs = 240000;
constexpr UINT kTrayTooltipMs = 120000;
constexpr UINT kLogRotationMs = 600000;
constexpr UINT kServerFilesMs = 86400000;
constexpr UINT kNoTrayShowMs = 15000;
// Shorter periods would keep the service busy for nothing.
constexpr int kMinUpdateMinutes = 5;

}  // namespace

// The first run's registration is open over the window (one per process).
bool g_firstRunOpen = false;
// An exit asked for while it was open; 0 for none.
int g_exitAfterFirstRun = 0;

namespace {

// RDW_UPDATENOW paints before the call returns, so the window does not stay blank during the long
// startup steps that follow.
void RedrawNow(HWND hwnd) {
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

}  // namespace

// Killing a timer first keeps it from firing again while its work pumps messages, and makes the
// period count from the end of that work.
LRESULT CPlayerWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const UINT_PTR id = wParam;
  switch (id) {
    case kTimerStartup:
      FinishStartup();
      break;
    case kTimerPendingUpdate:
    case kTimerUpdateCheck:
      RunUpdateCheck(id);
      break;
    case kTimerTrayTooltip:
      ::KillTimer(m_hWnd, kTimerTrayTooltip);
      SetTooltipText(BuildTrayTooltip().GetString());
      ::SetTimer(m_hWnd, kTimerTrayTooltip, kTrayTooltipMs, nullptr);
      break;
    case kTimerLogRotation:
      ::KillTimer(m_hWnd, kTimerLogRotation);
      RotateLogIfDue();
      ::SetTimer(m_hWnd, kTimerLogRotation, kLogRotationMs, nullptr);
      break;
    case kTimerServerFiles:
      ::KillTimer(m_hWnd, kTimerServerFiles);
      QueueServerFiles();
      ::SetTimer(m_hWnd, kTimerServerFiles, kServerFilesMs, nullptr);
      break;
    case kTimerNoTrayShow: {
      ::KillTimer(m_hWnd, kTimerNoTrayShow);
      // A login autostart on a desktop without a tray must not leave the
      // player unreachable.
      if (m_inactive && !DisplayCtrl() && !TrayHostAvailable()) SendMessage(kShowPlayerMsg, 0, 0);
      break;
    }
    default:
      break;
  }
  return 0;
}

// The files are fetched before the tray is made, because the tray is built from them. The pumped
// call returns when the round has ended.
void CPlayerWnd::DownloadServerFiles(bool createTray) {
  FetchServerFiles(ServerFileJobs(CDocUrlMap::Instance()), StartServerFileRound(), true);
  if (createTray) CreateFeatureTray();
}

void CPlayerWnd::StartServerFiles() {
  const std::string folder = ServerFileFolder();
  // Without a data service there is no folder to keep them in.
  if (folder.empty()) return;
  CDocUrlMap& map = CDocUrlMap::Instance();
  std::error_code ignored;
  if (!std::filesystem::exists(folder + "menus.xml", ignored)) {
    // A first start has no tray definition yet: it waits for the round,
    // as the tray is built from it next.
    ServerFileRound round = StartServerFileRound();
    // Also sets the round's site from the map, which the address check in the next call relies on.
    LoadDocumentMap(map, round);
    FetchServerFiles(ServerFileJobs(map, folder), round, true);
    return;
  }
  // The copies there are serve until the fresh ones are in.
  map.LoadFile(folder + "docs.xml");
  // The callback runs on the fetch thread, so it takes the handle by value and posts, leaving the
  // window object untouched.
  const HWND hwnd = m_hWnd;
  m_serverFileFetch = std::make_unique<ServerFileFetch>(
      StartServerFileRound(), folder, DocumentMapUrl(map),
      [hwnd] { ::PostMessage(hwnd, kServerFilesFetchedMsg, 0, 0); });
}

LRESULT CPlayerWnd::OnServerFilesFetched(UINT, WPARAM, LPARAM, BOOL&) {
  // The fetch thread posts this message as its last act, so the join inside the destructor is
  // short.
  m_serverFileFetch.reset();
  const std::string folder = ServerFileFolder();
  if (!folder.empty()) CDocUrlMap::Instance().LoadFile(folder + "docs.xml");
  return 0;
}

void CPlayerWnd::QueueServerFiles() {
  // The window never waits for the network here; a player hidden since has
  // no worker and skips the round.
  CPlayerContainerWnd_Thread* worker = FirstWorker();
  if (!worker) return;
  // The addresses are read from the shared map here, on the window's thread; the worker gets its
  // own list.
  std::vector<ServerFileJob> jobs = ServerFileJobs(CDocUrlMap::Instance());
  // The deadline starts now, not when the job runs, so time spent in the worker's queue counts
  // against it.
  ServerFileRound round = StartServerFileRound();
  worker->PostPrefetchJob(MakeJob<CPlayerContainerWnd_Thread>(
      "ServerFilesJob", [jobs = std::move(jobs), round](CPlayerContainerWnd_Thread*) {
        FetchServerFiles(jobs, round, false);
      }));
}

// Does nothing once the tray window exists. The sizes are read after Load.
void CPlayerWnd::CreateFeatureTray() {
  if (m_featureTray.IsWindow()) return;
  m_featureTray.Load();
  const int width = m_featureTray.Width();
  const int height = m_featureTray.Height();
  const int margin = m_featureTray.Margin();
  m_trayHeight = height;
  m_minWidth = width + 2 * margin;
  // The tray sits 2 pixels in from each margin: width 300 and margin 10 give a minimum width of
  // 320 and a tray from 12 to 308.
  const RECT rect{margin + 2, m_trayTop, width + margin - 2, m_trayTop + height - 4};
  m_featureTray.Create(m_hWnd, rect, WS_CHILD);
}

// Runs once, as the timer is killed first. The order matters: the window is shown in its mode
// before the first-time setup opens over it, and the later timers are armed when that setup has
// succeeded.
void CPlayerWnd::FinishStartup() {
  ::KillTimer(m_hWnd, kTimerStartup);
  RedrawNow(m_hWnd);

  if (!m_inactive) {
    // A 0x418 served before this timer (the support files pump messages)
    // has built and filled the player already.
    if (!FirstWorker()->IsRunning()) {
      LoadNowPlayingLoops();
      FirstWorker()->Start();
      SecondWorker()->Start();
      CAdImageFetcher::Instance()->RegisterWindow(m_hWnd, "thumb");
    }
    ::SetTimer(m_hWnd, kTimerServerFiles, kServerFilesMs, nullptr);
  }

  CGeneralSettings general;
  general.Load();
  // A hidden start skips showing the window in each mode; only mode 0 still sets the display mode
  // and m_modeWnd.
  switch (general.DefaultMode) {
    case 0:
      SetDisplayMode(0);
      m_modeWnd = m_hWnd;
      if (!m_inactive) {
        ShowWindow(SW_SHOW);
        ui::CWindowRegistry::Instance().Add(this, false);
      }
      break;
    case 1:
      if (!m_inactive) SwitchToMini();
      break;
    case 2:
      if (!m_inactive) SwitchToPocket();
      break;
    default:
      break;
  }

  RedrawNow(m_hWnd);
  MigrateRunEntry();

  g_firstRunOpen = true;
  const bool registered = RunFirstTimeSetup(m_hWnd);
  g_firstRunOpen = false;
  // The window can be gone when the setup returns, and what follows needs its handle.
  if (!::IsWindow(m_hWnd)) return;
  // An exit asked for during the setup comes first, so its own code is posted rather than
  // kExitNormal.
  if (g_exitAfterFirstRun) {
    PostMessage(kExitMsg, static_cast<WPARAM>(g_exitAfterFirstRun), 0);
    g_exitAfterFirstRun = 0;
    return;
  }
  if (!registered) {
    PostMessage(kExitMsg, kExitNormal, 0);
    return;
  }

  RedrawNow(m_hWnd);
  CPlayerModule* module = CPlayerModule::Instance();
  if (module) SubscribePendingTicket(*module);

  // The flag is cleared as the timer is armed, so the early check is scheduled once.
  if (m_updatePending) {
    m_updatePending = false;
    ::SetTimer(m_hWnd, kTimerPendingUpdate, kPendingUpdateMs, nullptr);
  }

  CMessageList* messages = CMessageList::Instance();
  SetIcon(messages && messages->GetNumNewMessages() != 0 ? m_hTrayIconNewMessages : m_hTrayIcon);

  RegKey uninstall;
  if (uninstall.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS)) {
    const CString current = uninstall.ReadString("AppVersion", "");
    const CString previous = uninstall.ReadString("PrevAppVersion", "");
    // An earlier version on record that differs from the current one means an update took place.
    // The profile is then handed to the data server, and writing the current version makes the two
    // equal, so the next start skips this.
    if (!previous.IsEmpty() && previous.str() != current.str()) {
      CDataServer* server = module ? module->m_dataServer : nullptr;
      if (!server) server = CDataServer::Instance();
      if (server && module) server->SetUserProfile(module->GetUserProfile());
      uninstall.WriteString("PrevAppVersion", current);
    }
    uninstall.Close();
  }

  ::SetTimer(m_hWnd, kTimerTrayTooltip, kTrayTooltipMs, nullptr);
  ::SetTimer(m_hWnd, kTimerLogRotation, kLogRotationMs, nullptr);
  m_tipPanel.ShowTipForEvent("playeropen", 3);
  if (!m_inactive) ShowWelcomeIfWanted();
  // The screen saver's and the automation's hidden starts stay hidden.
  if (m_inactive && module && !module->m_startedByCom && !platform::desktop::IsScreenSaverActive())
    ::SetTimer(m_hWnd, kTimerNoTrayShow, kNoTrayShowMs, nullptr);
  ::SetTimer(m_hWnd, kTimerUpdateCheck,
             static_cast<UINT>(std::max(AutoUpdateMinutes(), kMinUpdateMinutes)) * 60000u, nullptr);
}

// Serves both the early one-off check and the regular one: whichever timer fired is stopped, and
// the regular one is armed at the end.
void CPlayerWnd::RunUpdateCheck(UINT_PTR timerId) {
  ::KillTimer(m_hWnd, timerId);
  DWORD forced = 0;
  {
    RegKey uninstall;
    if (uninstall.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS))
      forced = uninstall.ReadDword("ForcedUpdate", 0);
  }
  CString version, address;
  // The lambda fills version and address by reference, which holds because the call returns after
  // the check is done.
  const bool found =
      platform::PumpedCallResult([&] { return CheckForUpdate(version, address); });
  // A stored ForcedUpdate value counts like a found update, even when the check itself finds
  // nothing.
  if (found || forced != 0) {
    // A hidden player has nobody to ask, so it goes straight to the update exit.
    if (m_inactive) {
      PostMessage(kUpdateExitMsg, 0, 0);
    } else {
      CUpdateInfoDlg dialog(version, address);
      if (dialog.DoModal(GetActiveWindow()) == IDOK) {
        PostMessage(kUpdateExitMsg, 0, 0);
      } else {
        // Declining is remembered, so the next check asks again.
        RegKey uninstall;
        if (uninstall.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS))
          uninstall.WriteDword("ForcedUpdate", 1);
      }
    }
    SetLastPauseEnd(m_clock.now());
  }
  ::SetTimer(m_hWnd, kTimerUpdateCheck,
             static_cast<UINT>(std::max(AutoUpdateMinutes(), kMinUpdateMinutes)) * 60000u, nullptr);
}

void CPlayerWnd::RotateLogIfDue() {
  CDataServer* server = CDataServer::Instance();
  if (!server) return;
  // Whole kilobytes are compared: with a cap of 100, 102399 bytes give 99 and the log stays, while
  // 102400 give 100 and it is reset.
  if (server->GetLogFileSize() / 1024 >= static_cast<uint64_t>(m_logCapKB)) server->ResetLogFile();
}
