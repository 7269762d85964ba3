#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/Process.h"
#include "player/CPlayerWnd.h"
#include "shell/core/update/UpdateCheck.h"

namespace {

constexpr time_t kUnattendedSeconds = 600;
constexpr time_t kUserPauseLimitSeconds = 360;
// What the older program of the product left as its log-on command.
constexpr const char* kOldProgramName = "QuorvaleService.exe";

// A set "ForcedUpdate" is cleared and reported once; a value that cannot be
// cleared still reports, and the next start sees it again.
bool TakeForcedUpdate() {
  RegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, false)) return false;
  if (key.ReadDword("ForcedUpdate", 0) == 0) return false;
  if (!key.WriteDword("ForcedUpdate", 0))
    GetLogger()->Warning("ForcedUpdate could not be cleared; the update runs anyway");
  return true;
}

}  // namespace

void CPlayerWnd::NoteUserActivity() {
  SetCachedAd(0);
  m_activitySeen = true;
}

// The handler runs 50 times a second and mostly finds nothing due; after
// each sleep its code and data are cold, and every line and page it touches
// is a miss. So the usual turn reads only its own cache line and compares
// the clock with the time the rules were last found due at, in one line of
// code.
__attribute__((aligned(64))) BOOL CPlayerIdleState::OnIdle() {
  if (m_inactive || !m_haveDisplay) [[unlikely]]
    return IdleTurn();
  const time_t now = static_cast<CPlayerWnd*>(this)->IdleNow();
  if (now >= m_nextDue) [[unlikely]]
    return IdleTurnAt(now);
  return FALSE;
}

__attribute__((noinline)) BOOL CPlayerIdleState::IdleTurn() {
  auto* wnd = static_cast<CPlayerWnd*>(this);
  if (m_inactive || !wnd->DisplayCtrl()) return TRUE;
  if (m_pausedForModal) return FALSE;
  return IdleTurnAt(wnd->IdleNow());
}

// Only with the display control there. A dialog holds every rule.
__attribute__((noinline)) BOOL CPlayerIdleState::IdleTurnAt(time_t now) {
  if (m_pausedForModal) return FALSE;
  auto* wnd = static_cast<CPlayerWnd*>(this);
  // The unattended count starts with the first idle turn, not at 1970.
  if (m_idleSince == 0 || m_activitySeen) m_idleSince = now;
  m_activitySeen = false;
  if (m_lastPauseEnd == 0) m_lastPauseEnd = now;

  const bool exiting = now - m_lastPauseEnd >= m_autoUpdateSeconds && wnd->ForcedUpdateTurn(now);
  if (!exiting && m_displayMode == 0) {
    const int cachedAd = wnd->CachedAd();
    const bool unattendedDue = cachedAd == 0 && now - m_idleSince >= kUnattendedSeconds;
    if (unattendedDue || cachedAd == 1 || m_userPauseSince != 0)
      wnd->PlaybackTurn(wnd->DisplayCtrl(), now, unattendedDue);
  }
  m_adMayBeCached = wnd->CachedAd() == 1;
  // Nothing changes before the earlier of the two periods ends, unless the
  // state holds what the rules weigh on every turn: activity, a dialog, a
  // cached ad, a user pause.
  if (m_activitySeen || m_pausedForModal || m_adMayBeCached || m_userPauseSince != 0)
    RecheckIdleRules();
  else
    m_nextDue = std::min(m_idleSince + kUnattendedSeconds, m_lastPauseEnd + m_autoUpdateSeconds);
  return FALSE;
}

__attribute__((noinline, cold)) time_t CPlayerWnd::TestClockNow() const {
  return m_clock.now();
}

// Whether the program now exits for an update.
__attribute__((noinline, cold)) bool CPlayerWnd::ForcedUpdateTurn(time_t now) {
  if (!((m_hWnd && IsWindowVisible()) ||
        (m_modeWnd && ::IsWindow(m_modeWnd) && ::IsWindowVisible(m_modeWnd)))) {
    return false;
  }
  if (TakeForcedUpdate()) {
    PostMessage(kUpdateExitMsg);
    return true;
  }
  SetLastPauseEnd(now);
  return false;
}

__attribute__((noinline)) void CPlayerWnd::PlaybackTurn(CPlayerDisplayCtrl* display, time_t now,
                                                        bool unattendedDue) {
  if ((unattendedDue || m_cachedAd == 1) && !display->IsPaused() && display->IsPlaying()) {
    if (unattendedDue) SetCachedAd(1);
    SetIdleSince(now);
  }
  if (UserPauseSince() != 0 && now - UserPauseSince() >= kUserPauseLimitSeconds &&
      display->IsPaused() && display->GetPauseReason() == 1) {
    display->Resume();
    SetUserPauseSince(0);
    m_btnPlayPause.SetCheck(false);
  }
}

void CPlayerWnd::MigrateRunEntry() {
  RegKey settings;
  const std::string general = std::string(GetRegistryRoot()) + "\\Settings\\General\\";
  if (!settings.Open(HKEY_CURRENT_USER, general.c_str(), KEY_ALL_ACCESS, false)) return;
  if (settings.ReadDword("NotifyUpdates", 0) == 0) return;
  namespace desktop = platform::desktop;
  std::string exec;
  std::vector<std::string> argv;
  if (!desktop::ReadAutostartEntry(&exec, &argv)) return;
  // Another program's entry, and our own, stay as they are.
  if (exec.find(kOldProgramName) == std::string::npos) return;
  const std::string program = desktop::ProgramPath();
  if (program.empty()) return;
  const platform::files::FileResult result = desktop::WriteAutostartEntry({program, "-hide"});
  if (!result)
    GetLogger()->Error("Could not rewrite the log-on entry %s: %s",
                       desktop::AutostartFile().c_str(), result.Message().c_str());
}
