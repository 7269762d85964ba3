/*
 * Hides the player, ends the program, and undoes on the way what the window holds. Messages and
 * menu commands are turned into an exit code and meet in Exit, which either keeps the process
 * alive behind a hidden window or destroys the window and posts the quit message. Destroying it
 * runs OnDestroy, which ends the shared dialogs and managers, saves placement and tray state and
 * drops the subscriptions. A mode window in front changes this: OnTerminate then destroys only
 * that window, and OnReturnToStandard brings the player back or hides it.
 */
#include "foundation/MessageBox.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "foundation/RegKey.h"
#include "foundation/ThumbnailCache.h"
#include "foundation/log/Logger.h"
#include "organizer/CLoopNotificationsDlg.h"
#include "organizer/CLoopOrganizerDlg.h"
#include "organizer/CMessagesDlg.h"
#include "platform/desktop/NotifyIcon.h"
#include "platform/dialog/Dialog.h"
#include "platform/menu/Menu.h"
#include "platform/ole/DragDrop.h"
#include "player/CPlayerWnd.h"
#include "player/ServerFiles.h"
#include "player/alerts/CAlertManager.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "dialogs/CInviteDlg.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/dialogs/CQuickHelpDlg.h"
#include "shell/core/dialogs/CWelcomeDlg.h"
#include "shell/core/menus/CMenuLayoutManager.h"
#include "shell/core/module/CPlayerModule.h"
#include "shell/core/options/COptionsSheet.h"
#include "shell/core/settings/CSettings.h"
#include "studio/CQVLoopViewerDlg.h"
#include "ui/dialog/WindowRegistry.h"
#include "webservice/CAdImageFetcher.h"

namespace {

constexpr const char* kExitGeneralKey = "SOFTWARE\\Quorvale Player\\Settings\\General\\";

// A function-local static is built at its first use, so a probe can be set however early the call
// comes.
std::function<bool()>& TrayProbe() {
  static std::function<bool()> probe;
  return probe;
}

}  // namespace

// An empty probe leaves the answer to the platform; a set one replaces it entirely, so a probe
// returning false makes Exit minimize the window even where a tray exists.
bool TrayHostAvailable() {
  return TrayProbe() ? TrayProbe()() : platform::desktop::IsTrayAvailable();
}

namespace {

bool g_noClickActionOffered = false;

// The text under "MesgStr" and, when asked, the loop under "LoopId"; the
// bag is released whatever it holds.
CString TakeMessage(WPARAM wParam, DWORD* loopId) {
  CString text;
  auto* bag = reinterpret_cast<CPropertyBag*>(wParam);
  // Without a bag *loopId stays untouched, so the caller has to initialize it.
  if (!bag) return text;
  if (const auto* message = static_cast<const CString*>(bag->GetValue(QVBagKey::MesgStr)))
    text = *message;
  if (loopId) {
    // A bag without a loop gives 0, which OnRemoveLoopFromPlayer takes as nothing to remove.
    const auto* loop = static_cast<const DWORD*>(bag->GetValue(QVBagKey::LoopId));
    *loopId = loop ? *loop : 0;
  }
  bag->Release();
  return text;
}

}  // namespace

extern bool g_firstRunOpen;
extern int g_exitAfterFirstRun;

namespace {

// Ends the first run's registration dialog as a cancel, without its
// question: the program is going, and nobody may be there to answer.
void EndFirstRunDialog(HWND owner) {
  // EnumWindows takes a plain callback that can capture nothing, so owner and result travel
  // through its parameter.
  struct Search {
    HWND owner;
    HWND found = nullptr;
  } search{owner};
  EnumWindows(
      [](HWND hwnd, LPARAM param) {
        auto* s = reinterpret_cast<Search*>(param);
        // A dialog is a top-level window tied to the player by ownership, not a child, hence the
        // owner test. Hidden owned windows are passed over, and FALSE stops the search at the
        // first match.
        if (GetWindow(hwnd, GW_OWNER) == s->owner && ::IsWindowVisible(hwnd)) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  if (search.found) ::EndDialog(search.found, IDCANCEL);
}

}  // namespace

void CPlayerWnd::SetTrayProbe(std::function<bool()> probe) {
  TrayProbe() = std::move(probe);
}

// Takes one of four codes. Three of them end the program; kExitHide stops the same workers and
// children but leaves the window and its message loop alive.
void CPlayerWnd::Exit(int code) {
  // An unknown code counts as a normal exit, so a stray wParam from OnExitMsg still ends the
  // program in an orderly way.
  if (code != kExitNormal && code != kExitHide && code != kTerminateCode && code != kExitUpdate)
    code = kExitNormal;
  // Only a real exit waits for the first run; a hide goes straight on.
  if (g_firstRunOpen && code != kExitHide) {
    // The exit follows once the registration's modal loop has ended.
    g_exitAfterFirstRun = code;
    EndFirstRunDialog(m_hWnd);
    return;
  }
  if (PausedForModal()) {
    // GetLastActivePopup returns the window itself when it owns no popup, hence the comparison.
    HWND popup = GetLastActivePopup(m_hWnd);
    if (popup && popup != m_hWnd) ::SendMessage(popup, WM_CLOSE, 1, 0);
  }
  m_exiting = true;
  ui::CWindowRegistry::Instance().CloseAllExcept(nullptr);
  if (DisplayCtrl()) DisplayCtrl()->StopLoader();
  // With this set the idle handler leaves before any playback or update rule, and SetupLayout does
  // nothing.
  m_inactive = true;

  // Hiding needs the display control; without one kExitHide runs on into the full exit below.
  if (code == kExitHide && DisplayCtrl()) {
    SetDisplayMode(0);
    CAdImageFetcher::Instance()->UnregisterWindow(m_hWnd);
    // The workers are stopped before the children are destroyed, here as in the full exit.
    StopWorkerThread(FirstWorker());
    StopWorkerThread(SecondWorker());
    DestroyChildren(true);
    m_tipPanel.HideTip();
    m_tipPanel.StopTipTimer();
    if (TrayHostAvailable()) {
      AnimateHideToTray(m_hWnd);
    } else {
      // Hidden without a tray host the player could not be reached again.
      ShowWindow(SW_SHOWMINNOACTIVE);
    }
    GetLogger()->Info("The player went to the tray");
    return;
  }

  if (FirstWorker()) {
    CAdImageFetcher::Instance()->UnregisterWindow(m_hWnd);
    StopWorkerThread(FirstWorker());
    StopWorkerThread(SecondWorker());
  }
  DestroyChildren(true);
  CLoopOrganizerDlg::DestroyInstance();
  // DestroyWindow sends WM_DESTROY before it returns, so OnDestroy has finished by the time the
  // quit message is posted.
  if (IsWindow()) DestroyWindow();
  PostQuitMessage(code);
}

// In standard mode, display mode 0, one request ends the program. In another mode it only closes
// that mode's window.
void CPlayerWnd::OnTerminate() {
  if (DisplayMode() == 0) {
    // Exit has its own way to end the registration dialog. Sending WM_CLOSE to the popup, as
    // below, could bring up the question that way avoids.
    if (g_firstRunOpen) {
      Exit(kTerminateCode);
      return;
    }
    HWND popup = GetLastActivePopup(m_hWnd);
    if (popup && popup != m_hWnd) ::SendMessage(popup, WM_CLOSE, 0, 0);
    Exit(kTerminateCode);
    return;
  }
  // The mode window hands back with 0x8028 and wParam 2 as it goes, which
  // hides the player; a second request ends the program.
  if (m_modeWnd && m_modeWnd != m_hWnd && ::IsWindow(m_modeWnd)) ::DestroyWindow(m_modeWnd);
  m_modeWnd = nullptr;
}

void CPlayerWnd::ShowWelcomeIfWanted() {
  RegKey general;
  // Only a stored 0 suppresses the dialog: a missing value reads as 1, and a key that cannot be
  // opened shows it too.
  if (!general.Open(HKEY_CURRENT_USER, kExitGeneralKey, KEY_ALL_ACCESS) ||
      general.ReadDword("ShowWelcomeDialog", 1) != 0) {
    CWelcomeDlg::Show(m_hWnd);
  }
}

void CPlayerWnd::ApplySettings() {
  CGeneralSettings general;
  general.Load();
  // SWP_NOMOVE and SWP_NOSIZE make the four zeros meaningless; only the topmost state changes.
  SetWindowPos(general.AlwaysOnTopStandard == 1 ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
  CDataServer* server = CDataServer::Instance();
  if (server && !server->ReloadSettings()) ShowServerErrorMessage(MB_ICONEXCLAMATION, "");
}

LRESULT CPlayerWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  // Its end is posted to this window.
  m_serverFileFetch.reset();
  m_tipPanel.DestroyWindow();
  // The member points to a heap-allocated menu handle, so the menu and its holder are freed
  // separately.
  if (m_editPluginMenu) {
    if (*m_editPluginMenu) DestroyMenu(*m_editPluginMenu);
    delete m_editPluginMenu;
    m_editPluginMenu = nullptr;
  }
  CMenuLayoutManager::DestroyInstance();
  CQVLoopViewerDlg::DestroyInstance();
  CInviteDlg::DestroyInstance();
  CLoopNotificationsDlg::DestroyInstance();
  CPluginManager::DestroyInstance();
  CAlertManager::DestroyInstance();
  if (CPlayerModule* module = CPlayerModule::Instance()) {
    if (platform::MessageLoop* loop = module->GetMessageLoop()) {
      // The loop was given this object as filter and idle handler, so both entries go before the
      // object can.
      loop->RemoveMessageFilter(this);
      loop->RemoveIdleHandler(this);
    }
  }
  SavePlacement(m_hWnd, "PlayerWnd");
  {
    RegKey general;
    if (general.Open(HKEY_CURRENT_USER, kExitGeneralKey, KEY_ALL_ACCESS))
      general.WriteDword("ShowTray", m_showTray ? 1 : 0);
  }
  if (m_dropTarget) {
    // Revoking comes first, so OLE no longer calls the target when this window gives up its own
    // reference.
    RevokeDragDrop(m_hWnd);
    m_dropTarget->Release();
    m_dropTarget = nullptr;
  }
  // Every subscription goes: a destroyed window must not be posted to.
  UnsubscribeEvents(true);
  if (DisplayCtrl()) CThumbnailCache::Destroy();
  return 0;
}

LRESULT CPlayerWnd::OnExitMsg(UINT, WPARAM wParam, LPARAM, BOOL&) {
  Exit(static_cast<int>(wParam));
  return 0;
}

LRESULT CPlayerWnd::OnTerminateMsg(UINT message, WPARAM wParam, LPARAM, BOOL&) {
  // Only the event carries a bag.
  if (message == kErrorExitMsg) {
    // The text is not shown on this route, but the bag still has to be released here.
    if (auto* bag = reinterpret_cast<CPropertyBag*>(wParam)) bag->Release();
  }
  OnTerminate();
  return 0;
}

LRESULT CPlayerWnd::OnUpdateExitMsg(UINT, WPARAM, LPARAM, BOOL&) {
  Exit(kExitUpdate);
  return 0;
}

LRESULT CPlayerWnd::OnExitCommand(WORD, WORD id, HWND, BOOL&) {
  // IDOK and kCmdExit end the program; another id, IDCANCEL for example, hides it.
  Exit(id == IDOK || id == kCmdExit ? kExitNormal : kExitHide);
  return 0;
}

LRESULT CPlayerWnd::OnReturnToStandard(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (wParam == 2) {
    Exit(kExitHide);
    return 0;
  }
  // Already in standard mode, so a repeated message must not resume, scroll or show the window
  // again.
  if (m_modeWnd == m_hWnd || DisplayMode() == 0) return 0;
  CPlayerDisplayCtrl* display = DisplayCtrl();
  if (display && m_resumeOnStandard) display->Resume();
  // The low word is the first argument and the high word the second: 0x00030002 scrolls to 2 and
  // 3. Zero means no position, so the pair 0, 0 never scrolls.
  if (display && lParam != 0) display->ScrollToFrame(LOWORD(lParam), HIWORD(lParam), 1, 0);
  ui::CWindowRegistry::Instance().Add(this, false);
  ShowWindow(SW_SHOW);
  SetForegroundWindow(m_hWnd);
  SetDisplayMode(0);
  // The player's own handle marks standard mode; the guard above and OnTerminate both test for it,
  // the latter so as not to destroy the player.
  m_modeWnd = m_hWnd;
  if (display) display->StartLoader();
  return 0;
}

LRESULT CPlayerWnd::OnRemoveLoopFromPlayer(UINT, WPARAM wParam, LPARAM, BOOL&) {
  DWORD loopId = 0;
  // The text and id are copied out and the bag released before the box opens, so nothing depends
  // on the bag while the box waits.
  const CString text = TakeMessage(wParam, &loopId);
  ShowMessageBox(text, MB_ICONEXCLAMATION, "Quorvale", nullptr);
  if (loopId) RemoveLoop(loopId);
  return 0;
}

LRESULT CPlayerWnd::OnErrorEvent(UINT, WPARAM wParam, LPARAM, BOOL&) {
  const CString text = TakeMessage(wParam, nullptr);
  ShowMessageBox(text, MB_ICONEXCLAMATION, "Quorvale", nullptr);
  return 0;
}

LRESULT CPlayerWnd::OnTaskbarCreatedMsg(UINT, WPARAM, LPARAM, BOOL&) {
  OnTaskbarCreated();
  return 0;
}

LRESULT CPlayerWnd::OnTrayCallback(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  return OnTrayNotification(wParam, lParam);
}

LRESULT CPlayerWnd::OnTipsSwitchedOn(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam == 1) m_tipPanel.StartTipTimer();
  return 0;
}

LRESULT CPlayerWnd::OnStartTipRotation(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (wParam == 1) m_tipPanel.StartTipTimer();
  return 0;
}

LRESULT CPlayerWnd::OnTrayOpen(WORD, WORD, HWND, BOOL&) {
  SendMessage(kShowPlayerMsg, 0, 0);
  return 0;
}

LRESULT CPlayerWnd::OnSettings(WORD, WORD, HWND, BOOL&) {
  COptionsSheet::GetInstance()->ShowPage(0, m_hWnd);
  return 0;
}

LRESULT CPlayerWnd::OnUserGuide(WORD, WORD, HWND, BOOL&) {
  CQuickHelpDlg::Show(m_hWnd);
  return 0;
}

LRESULT CPlayerWnd::OnShowMessagesDialog(WORD, WORD, HWND, BOOL&) {
  CMessagesDlg::Instance()->ShowDialog();
  return 0;
}

LRESULT CPlayerWnd::OnOrganizeCmd(WORD, WORD, HWND, BOOL&) {
  CLoopOrganizerDlg::Instance()->ShowLoopList(m_hWnd);
  return 0;
}

LRESULT CPlayerWnd::OnDesignerItemCmd(WORD, WORD, HWND, BOOL&) {
  m_showDesignerItem = true;
  return 0;
}

LRESULT CPlayerWnd::OnNoClickActionCmd(WORD, WORD, HWND, BOOL&) {
  g_noClickActionOffered = true;
  if (CPlayerModule* module = CPlayerModule::Instance()) module->m_noClickActionEnabled = 1;
  return 0;
}

LRESULT CPlayerWnd::OnOwnerTicketItemCmd(WORD, WORD, HWND, BOOL&) {
  m_showOwnerTicketItem = true;
  return 0;
}

bool CPlayerWnd::NoClickActionOffered() {
  return g_noClickActionOffered;
}
