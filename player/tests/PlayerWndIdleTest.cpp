// The idle rules of the main window on the test's clock (a forced update
// after a full update period without a dialog, unattended playback, the end
// of a long user pause) and the rewrite of the older program's log-on entry.
#include <string>
#include <vector>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/Process.h"
#include "player/tests/PlayerWndFixture.h"
#include "shell/core/update/UpdateCheck.h"

namespace playeridletest {

using playerwndfixture::PlayerWndFixture;

class PlayerWndIdleTest : public PlayerWndFixture {
 protected:
  static void SetForcedUpdate(DWORD value) {
    RegKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true));
    key.WriteDword("ForcedUpdate", value);
  }
  static DWORD ForcedUpdate() {
    RegKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_READ, false)) return 99;
    return key.ReadDword("ForcedUpdate", 98);
  }
  // Takes the exit-for-update message off the queue before it can act.
  bool TakeUpdateExit() {
    MSG msg;
    return PeekMessage(&msg, wnd->m_hWnd, CPlayerWnd::kUpdateExitMsg, CPlayerWnd::kUpdateExitMsg,
                       PM_REMOVE) != 0;
  }
};

TEST_F(PlayerWndIdleTest, AForcedUpdateWaitsForAFullPeriodWithoutADialog) {
  SetForcedUpdate(1);
  Open();
  AddLoops(1, 2);
  ASSERT_EQ(wnd->AutoUpdateMinutes(), 30);
  wnd->PausePlayback(true, false);
  EXPECT_FALSE(wnd->OnIdle());  // nothing while a dialog is open
  wnd->PausePlayback(false, false);
  now += 29 * 60;
  EXPECT_FALSE(wnd->OnIdle());
  EXPECT_FALSE(TakeUpdateExit());
  EXPECT_EQ(ForcedUpdate(), 1u);
  now += 60;
  EXPECT_FALSE(wnd->OnIdle());
  EXPECT_TRUE(TakeUpdateExit());
  EXPECT_EQ(ForcedUpdate(), 0u);

  // No update due: the period starts again.
  now += 30 * 60;
  EXPECT_FALSE(wnd->OnIdle());
  EXPECT_FALSE(TakeUpdateExit());
  EXPECT_EQ(wnd->LastPauseEnd(), now);
}

TEST_F(PlayerWndIdleTest, AHiddenPlayerLeavesTheForcedUpdateToItsTimer) {
  SetForcedUpdate(1);
  Open(true);
  now += 3600;
  EXPECT_TRUE(wnd->OnIdle());
  EXPECT_FALSE(TakeUpdateExit());
  EXPECT_EQ(ForcedUpdate(), 1u);
}

TEST_F(PlayerWndIdleTest, PlaybackWithoutTheViewerTakesCachedAds) {
  Open();
  AddLoops(2, 2);
  const time_t start = now;
  wnd->OnIdle();
  struct Turn {
    time_t at;
    int command;  // sent before the turn, 0 for none
    int cached;
  };
  const Turn turns[] = {
      {599, 0, 0},
      {600, 0, 1},
      {1300, 0, 1},
      // Activity resets the flag and the count.
      {1400, CPlayerWnd::kItemNextLoop, 0},
      {1999, 0, 0},
      {2000, 0, 1},
      // While ads are cached every playing turn restarts the count, so a
      // button that only clears the flag leaves it running from there.
      {2400, 0, 1},
      {2500, CPlayerWnd::kItemLoops, 0},
      {2999, 0, 0},
      {3000, 0, 1},
      // Activity restarts the count at once, also while no ad is cached.
      {3100, CPlayerWnd::kItemNextLoop, 0},
      {3200, CPlayerWnd::kItemNextLoop, 0},
      {3799, 0, 0},
      {3800, 0, 1},
  };
  for (const Turn& t : turns) {
    now = start + t.at;
    if (t.command) SendMessage(wnd->m_hWnd, WM_COMMAND, MAKEWPARAM(t.command, 0), 0);
    wnd->OnIdle();
    EXPECT_EQ(wnd->CachedAd(), t.cached) << t.at;
  }
}

TEST_F(PlayerWndIdleTest, AnEmptyOrPausedDisplayIsNeverUnattended) {
  Open();
  wnd->OnIdle();
  now += 5000;
  wnd->OnIdle();
  EXPECT_EQ(wnd->CachedAd(), 0);
  AddLoops(1, 2);
  wnd->DisplayCtrl()->Pause(false);
  now += 5000;
  wnd->OnIdle();
  EXPECT_EQ(wnd->CachedAd(), 0);
}

TEST_F(PlayerWndIdleTest, AUserPauseEndsAfterSixMinutes) {
  Open();
  AddLoops(2, 2);
  wnd->TogglePlay();
  ASSERT_TRUE(wnd->PlayPauseButton().GetCheck());
  now += 359;
  wnd->OnIdle();
  EXPECT_TRUE(wnd->DisplayCtrl()->IsPaused());
  now += 1;
  wnd->OnIdle();
  EXPECT_FALSE(wnd->DisplayCtrl()->IsPaused());
  EXPECT_FALSE(wnd->PlayPauseButton().GetCheck());

  // A pause that is not the user's (a drag) is left alone.
  wnd->PauseForDrag();
  now += 1000;
  wnd->OnIdle();
  EXPECT_TRUE(wnd->DisplayCtrl()->IsPaused());
}

TEST_F(PlayerWndIdleTest, WithoutItsDisplayControlATurnWeighsNoRule) {
  Open();
  AddLoops(2, 2);
  EXPECT_FALSE(wnd->OnIdle());
  wnd->DestroyChildren(true);
  ASSERT_EQ(wnd->DisplayCtrl(), nullptr);
  // The unattended rule would be due now, and it needs the control.
  now += 600;
  EXPECT_TRUE(wnd->OnIdle());
  EXPECT_EQ(wnd->CachedAd(), 0);

  wnd->CreateDisplayCtrl();
  ASSERT_NE(wnd->DisplayCtrl(), nullptr);
  EXPECT_FALSE(wnd->OnIdle());
}

class RunEntryTest : public qvtest::WindowTest {
 protected:
  static void SetNotifyUpdates(DWORD value) {
    RegKey key;
    const std::string path = std::string(GetRegistryRoot()) + "\\Settings\\General\\";
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, true));
    key.WriteDword("NotifyUpdates", value);
  }
  static std::vector<std::string> Entry() {
    std::string exec;
    std::vector<std::string> argv;
    if (!platform::desktop::ReadAutostartEntry(&exec, &argv)) return {"(none)"};
    return argv;
  }
};

TEST_F(RunEntryTest, OnlyTheOlderProgramsEntryIsRewritten) {
  const std::string self = platform::desktop::ProgramPath();
  const std::vector<std::string> old = {"/opt/quorvale/QuorvaleService.exe", "-autorun"};
  struct Case {
    const char* what;
    DWORD notify;
    std::vector<std::string> before;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"older program", 1, old, {self, "-hide"}},
      {"ours already", 1, {self, "-hide"}, {self, "-hide"}},
      {"ours with the window", 1, {self}, {self}},
      {"another program", 1, {"/usr/bin/other", "--tray"}, {"/usr/bin/other", "--tray"}},
      {"updates not announced", 0, old, old},
      {"no entry", 1, {}, {"(none)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetNotifyUpdates(c.notify);
    (void)platform::desktop::RemoveAutostartEntry();
    if (!c.before.empty()) {
      ASSERT_TRUE(platform::desktop::WriteAutostartEntry(c.before));
    }
    CPlayerWnd wnd(false, true);
    wnd.MigrateRunEntry();
    EXPECT_EQ(Entry(), c.after);
  }
}

TEST_F(RunEntryTest, WithoutTheSettingsKeyNothingIsTouched) {
  const std::vector<std::string> old = {"/opt/quorvale/QuorvaleService.exe"};
  ASSERT_TRUE(platform::desktop::WriteAutostartEntry(old));
  CPlayerWnd wnd(false, true);
  wnd.MigrateRunEntry();
  EXPECT_EQ(Entry(), old);
}

}  // namespace playeridletest
