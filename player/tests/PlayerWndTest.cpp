// The main player window on the headless backend over a real Main.db and
// the service stand-in: its creation, the start-up finish on the test
// clock, the periodic timers, the message map, showing, exit and teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/model/CUserProfile.h"
#include "foundation/log/Logger.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextTrace.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Painting.h"
#include "player/CPlayerWnd.h"
#include "player/ServerFiles.h"
#include "player/tests/PlayerWndBaseFixture.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/docs/CDocUrlMap.h"
#include "shell/core/update/UpdateCheck.h"
#include "testsupport/DrippingServer.h"
#include "testsupport/Golden.h"
#include "testsupport/TestTls.h"
#include "ui/dialog/WindowRegistry.h"

namespace playerwndtest {

// The registration and profile dialogs, answering as told.
class AnsweringDialogs : public ISharingDialogs {
 public:
  intptr_t RunUserProfileDlg(HWND, bool registration) override {
    calls.push_back(registration ? "registration" : "profile");
    return answer;
  }
  intptr_t answer = IDOK;
  std::vector<std::string> calls;
};

// A logger that reports the size a test gives it.
class SizedLogger : public CNullLogger {
 public:
  explicit SizedLogger(uint64_t bytes) : bytes_(bytes) {}
  uint64_t BytesWritten() const override { return bytes_; }

 private:
  uint64_t bytes_;
};

constexpr const char* kGeneral = "SOFTWARE\\Quorvale Player\\Settings\\General\\";

const char kDocs[] = R"xml(<vars>
  <var name="supportPath" url="/client/win/(v)/support"/>
</vars>
<qvdoc name="menus" url="<supportPath>/menus.xml"/>
<qvdoc name="invite" url="<supportPath>/invitemail.txt"/>
<qvdoc name="tips" url="<supportPath>/tips.xml"/>
)xml";

class PlayerWndTest : public striptest::StripTest {
 protected:
  void SetUp() override {
    striptest::StripTest::SetUp();
    if (HasFatalFailure()) return;
    module->m_dataServer = CDataServer::Instance();
    module->m_sharingDialogs = &dialogs;
    RegKey user(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true);
    user.WriteInt("FirstTime", 0);
    RegKey settings(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\Settings\\", KEY_ALL_ACCESS, true);
    settings.WriteString("infoserver", service.TlsBase().c_str());
    RegKey general(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true);
    general.WriteDword("ShowWelcomeDialog", 1);
    RegKey uninstall(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true);
    uninstall.WriteString("AppVersion", "2.0.1.1");
    Serve("docs.xml", kDocs);
    Serve("menus.xml", "<menus>served</menus>");
    Serve("invitemail.txt", "served invite");
    Serve("tips.xml", "<helptips>served</helptips>");
    SetServerFileBound(std::chrono::seconds(8));
    CPlayerWnd::SetTrayProbe([this] { return tray; });
  }
  void TearDown() override {
    CloseMain();
    CPlayerWnd::SetTrayProbe(nullptr);
    SetServerFileBound(std::chrono::seconds(8));
    striptest::StripTest::TearDown();
  }

  void Serve(const std::string& name, std::string body) {
    service.Service().SetSupportFile(name, std::move(body));
  }
  std::filesystem::path Db() const { return DataFolder() / "DB"; }

  // Creates the window as the module does; `finish` runs the start-up
  // finish on the test clock.
  CPlayerWnd& Open(bool hidden = false, bool finish = true) {
    player = std::make_unique<CPlayerWnd>(false, hidden);
    hwnd = player->Create(nullptr);
    EXPECT_TRUE(hwnd);
    module->m_hMainWnd = hwnd;
    if (finish) Finish();
    return *player;
  }
  void Finish() {
    platform::AdvanceClock(10);
    qvtest::Pump();
  }
  void Advance(uint32_t ms) {
    platform::AdvanceClock(ms);
    qvtest::Pump();
  }
  void CloseMain() {
    if (player && player->IsWindow()) {
      StopWorkerThread(player->FirstWorker());
      StopWorkerThread(player->SecondWorker());
    }
    player.reset();
    TakeQuit();
    module->m_hMainWnd = nullptr;
  }
  // The code of a posted WM_QUIT, -1 for none.
  int TakeQuit() {
    MSG msg;
    if (PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return static_cast<int>(msg.wParam);
    return -1;
  }
  static bool Recorded(const std::string& call) {
    const auto calls = qvtest::ContractLog::Calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  // The recorded calls that start with one of `prefixes`, in order.
  static std::vector<std::string> Only(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> kept;
    for (const std::string& call : qvtest::ContractLog::Calls())
      for (const char* prefix : prefixes)
        if (call.rfind(prefix, 0) == 0) kept.push_back(call);
    return kept;
  }
  bool Registered() const {
    auto& registry = ui::CWindowRegistry::Instance();
    for (int i = 0; i < registry.Count(); ++i)
      if (registry.GetAt(i) == player.get()) return true;
    return false;
  }
  static RECT Place(HWND parent, HWND child) { return ui::RectInParent(parent, child); }
  // The main window's strip, as the base fixture writes it.
  std::vector<std::string> MainStrip() { return StripOf(player->DisplayCtrl()); }
  static std::string WindowText(HWND window) {
    char text[256] = {};
    GetWindowText(window, text, sizeof text);
    return text;
  }

  AnsweringDialogs dialogs;
  bool tray = true;
  std::unique_ptr<CPlayerWnd> player;
  HWND hwnd = nullptr;
};

TEST_F(PlayerWndTest, CreationBuildsTheWindowAndItsPartsAndLeavesTheRestToTheFirstTimer) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden start" : "active start");
    qvtest::ContractLog::Clear();
    CPlayerWnd& w = Open(hidden, false);
    EXPECT_EQ(WindowText(hwnd), "Quorvale Player");
    EXPECT_FALSE(GetWindowLongPtr(hwnd, GWL_STYLE) & WS_BORDER);
    EXPECT_EQ(::IsWindowVisible(hwnd) != 0, !hidden);
    EXPECT_EQ(w.DisplayCtrl() != nullptr, !hidden);
    EXPECT_EQ(Registered(), !hidden);
    // The parts every start has.
    RECT client{};
    GetClientRect(hwnd, &client);
    const RECT tip = Place(hwnd, w.TipPanel().GetHwnd());
    EXPECT_EQ(tip.left, 150);
    EXPECT_EQ(tip.right - tip.left, client.right - 200 - 150);
    EXPECT_EQ(tip.bottom - tip.top, 26);
    EXPECT_EQ(w.LoopScrollBar().m_hWnd, GetDlgItem(hwnd, CPlayerWnd::kItemScrollBar));
    EXPECT_EQ(w.PlayPauseButton().ToolTip(), "Pause/Play");
    const RECT play = Place(hwnd, w.PlayPauseButton().m_hWnd);
    EXPECT_EQ(play.right - play.left, 22);
    EXPECT_EQ(play.bottom - play.top, 21);
    EXPECT_NE(w.DropTarget(), nullptr);
    EXPECT_EQ(w.GetIcon(), w.m_hTrayIcon);
    EXPECT_NE(SendMessage(hwnd, WM_GETICON, ICON_BIG, 0), 0);
    // Only an active start builds the tray now, from its definition.
    EXPECT_EQ(w.FeatureTray().IsWindow(), !hidden);
    if (!hidden) {
      const RECT trayRect = Place(hwnd, w.FeatureTray().GetHwnd());
      EXPECT_EQ(trayRect.left, w.FeatureTray().Margin() + 2);
      EXPECT_EQ(trayRect.top, w.TrayTop());
      EXPECT_EQ(w.MinWidth(), w.FeatureTray().Width() + 2 * w.FeatureTray().Margin());
      ASSERT_TRUE(qvtest::PumpUntil([&] { return !w.ServerFilesPending(); }));
      EXPECT_EQ(qvtest::ReadFile(Db() / "menus.xml"), "<menus>served</menus>");
      EXPECT_EQ(qvtest::ReadFile(Db() / "tips.xml"), "<helptips>served</helptips>");
    }
    const std::vector<std::string> expected =
        hidden ? std::vector<std::string>{"CPluginManager::LoadPlugins()",
                                          "CMenuLayoutManager::Instance()",
                                          "CInlineTipPanel::Create()", "CInlineTipPanel::HideTip()",
                                          "CInlineTipPanel::StopTipTimer()"}
               : std::vector<std::string>{"CPluginManager::LoadPlugins()",
                                          "CMenuLayoutManager::Instance()",
                                          "CInlineTipPanel::Create()", "CFeatureTrayWnd::Load()",
                                          "CFeatureTrayWnd::Create()",
                                          // Shown and activated: the tips rotate.
                                          "CInlineTipPanel::StartTipTimer()"};
    EXPECT_EQ(Only({"CPluginManager::", "CMenuLayoutManager::", "CInlineTipPanel::",
                    "CFeatureTrayWnd::"}),
              expected);
    // The start-up finish waits for the first timer.
    EXPECT_FALSE(Recorded("CInlineTipPanel::ShowTipForEvent(playeropen, 3)"));
    Finish();
    EXPECT_TRUE(Recorded("CInlineTipPanel::ShowTipForEvent(playeropen, 3)"));
    // The window's own events are subscribed in both starts.
    PostNotification(QVEvent::Error, QVBagKey::MesgStr, std::string("The server said no"), "end");
    qvtest::Pump();
    EXPECT_EQ(Boxes().back(), "The server said no");
    CloseMain();
  }
}

TEST_F(PlayerWndTest, TheMessageMapReachesEachHandlerOrTheStubOfItsLaterClass) {
  CPlayerWnd& w = Open();
  const struct {
    UINT message;
    WPARAM wParam;
    int code;  // WM_NOTIFY: the display's code
    const char* recorded;
  } cases[] = {
      {WM_COMMAND, CPlayerWnd::kItemCreate, 0, "CPlayerWnd::OnCreateButton()"},
      {WM_COMMAND, CPlayerWnd::kCmdNew, 0, "CPlayerWnd::OnCreateButton()"},
      {WM_COMMAND, CPlayerWnd::kItemInvite, 0, "CPlayerWnd::OnInviteButton()"},
      {WM_COMMAND, CPlayerWnd::kItemOptions, 0, "CPlayerWnd::OnOptionsButton()"},
      {WM_COMMAND, CPlayerWnd::kItemLoops, 0, "CPlayerWnd::OnLoopsButton()"},
      {WM_COMMAND, CPlayerWnd::kItemNetwork, 0, "CPlayerWnd::OnNetworkButton()"},
      {WM_COMMAND, CPlayerWnd::kCmdPocket, 0, "CPlayerWnd::SwitchToPocket()"},
      {WM_COMMAND, CPlayerWnd::kCmdMini, 0, "CPlayerWnd::SwitchToMini()"},
      {WM_COMMAND, CPlayerWnd::kItemMiniMode, 0, "CPlayerWnd::SwitchToMini()"},
      {WM_COMMAND, CPlayerWnd::kCmdSupport, 0, "CPlayerWnd::ShowSupport()"},
      {WM_COMMAND, CPlayerWnd::kCmdAbout, 0, "CPlayerWnd::ShowAbout()"},
      {WM_COMMAND, CPlayerWnd::kCmdForum, 0, "CPlayerWnd::ShowForum()"},
      {WM_COMMAND, CPlayerWnd::kCmdScreenSaver, 0, "CPlayerWnd::ShowScreenSaverDlg(0, 0)"},
      {WM_COMMAND, CPlayerWnd::kCmdCopyPhoto, 0, "CPlayerWnd::CopyPhoto()"},
      {WM_COMMAND, CPlayerWnd::kCmdRemovePhoto, 0, "CPlayerWnd::RemovePhoto()"},
      {WM_COMMAND, CPlayerWnd::kCmdOrganize, 0, "CLoopOrganizerDlg::ShowLoopList()"},
      {WM_COMMAND, CPlayerWnd::kCmdSettings, 0, "COptionsSheet::ShowPage(0, owner)"},
      {WM_COMMAND, CPlayerWnd::kCmdTraySettings, 0, "COptionsSheet::ShowPage(0, owner)"},
      {WM_COMMAND, CPlayerWnd::kCmdUserGuide, 0, "CQuickHelpDlg::Show()"},
      {WM_COMMAND, CPlayerWnd::kCmdTrayUserGuide, 0, "CQuickHelpDlg::Show()"},
      {WM_COMMAND, CPlayerWnd::kCmdPlayerOpenTip, 0,
       "CInlineTipPanel::ShowTipForEvent(playeropen, 3)"},
      {CPlayerWnd::kShowMembersSummaryMsg, 0, 0, "CPlayerWnd::ShowMembersSummary()"},
      {CPlayerWnd::kShowScreenSaverMsg, 0, 0, "CPlayerWnd::ShowScreenSaverDlg(0, 1)"},
      {CPlayerWnd::kTipsSwitchedOnMsg, 1, 0, "CInlineTipPanel::StartTipTimer()"},
      {CPlayerWnd::kStartTipRotationMsg, 1, 0, "CInlineTipPanel::StartTipTimer()"},
      {WM_NOTIFY, 0, 102, "CPlayerWnd::OnDisplayContextMenu(3, 4)"},
      {WM_NOTIFY, 0, 122, "CPlayerWnd::OnDisplayContextMenu(3, 4)"},
      {WM_NOTIFY, 0, 103, "CPlayerWnd::OnFrameClick(3, 4)"},
      {WM_NOTIFY, 0, 100, "CPlayerWnd::OnFrameClick(3, 4)"},
      {WM_NOTIFY, 0, 123, "CPlayerWnd::ZoomFrame(3, 4)"},
      {WM_NOTIFY, 0, 124, "CPlayerWnd::ShowComments(3, 4)"},
      {WM_NOTIFY, 0, 125, "CPlayerWnd::ShowLoopOptions(3, 4)"},
      {WM_NOTIFY, 0, 127, "CPlayerWnd::SetPhotoAction(3, 4)"},
      {WM_NOTIFY, 0, 128, "CPlayerWnd::ShareFromDisplay(3, 4)"},
      {WM_NOTIFY, 0, 129, "CPlayerWnd::EditFrameWithPlugin(3, 4)"},
      {WM_NOTIFY, 0, 112, "CPlayerWnd::OnFramesReordered(3, 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.message << std::dec << " " << c.wParam << " "
                                    << c.code);
    qvtest::ContractLog::Clear();
    if (c.message == WM_NOTIFY) {
      DisplayNotify record;
      record.hdr.hwndFrom = w.DisplayCtrl()->m_hWnd;
      record.hdr.idFrom = CPlayerWnd::kItemDisplay;
      record.hdr.code = c.code;
      record.loop = 3;
      record.frame = 4;
      SendMessage(hwnd, WM_NOTIFY, CPlayerWnd::kItemDisplay, reinterpret_cast<LPARAM>(&record));
    } else {
      SendMessage(hwnd, c.message, c.wParam, 0);
    }
    qvtest::Pump();
    EXPECT_EQ(qvtest::ContractLog::Calls(), std::vector<std::string>{c.recorded});
    ASSERT_TRUE(IsWindow(hwnd));
  }

  // The switches of the hidden menu items stay on; 32776 and an unknown
  // command (Ctrl+A) do nothing.
  qvtest::ContractLog::Clear();
  for (int id : {int{CPlayerWnd::kCmdDesignerItem}, int{CPlayerWnd::kCmdOwnerTicketItem},
                 int{CPlayerWnd::kCmdNoClickAction}, int{CPlayerWnd::kCmdStandard}, 32838})
    SendMessage(hwnd, WM_COMMAND, id, 0);
  EXPECT_TRUE(w.ShowDesignerItem());
  EXPECT_TRUE(w.ShowOwnerTicketItem());
  EXPECT_TRUE(CPlayerWnd::NoClickActionOffered());
  EXPECT_TRUE(qvtest::ContractLog::Calls().empty());
  EXPECT_TRUE(::IsWindowVisible(hwnd));

  // The profile command opens the edit layout of the profile dialog.
  SendMessage(hwnd, WM_COMMAND, CPlayerWnd::kCmdProfile, 0);
  EXPECT_EQ(dialogs.calls, std::vector<std::string>{"profile"});
  // The tray's Open shows the player: sent to itself as 0x418.
  ShowWindow(hwnd, SW_HIDE);
  SendMessage(hwnd, WM_COMMAND, CPlayerWnd::kCmdTrayOpen, 0);
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  EXPECT_EQ(SendMessage(hwnd, WM_ERASEBKGND, 0, 0), 1);
}

TEST_F(PlayerWndTest, ShowPlayerRebuildsOnlyAPlayerThatWasPutAway) {
  Loop(1, 1, true, {11, 12});
  Loop(2, 1, true, {21});
  enum class Start { kActive, kHidden, kMinimisedWithoutTray };
  const struct {
    const char* name;
    Start start;
    bool rebuilt;
  } cases[] = {
      {"active", Start::kActive, false},
      {"hidden start", Start::kHidden, true},
      {"minimised without a tray", Start::kMinimisedWithoutTray, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tray = c.start != Start::kMinimisedWithoutTray;
    CPlayerWnd& w = Open(c.start == Start::kHidden);
    if (c.start == Start::kMinimisedWithoutTray) {
      SendMessage(hwnd, CPlayerWnd::kExitMsg, CPlayerWnd::kExitHide, 0);
      ASSERT_TRUE(::IsIconic(hwnd));
      ASSERT_EQ(w.DisplayCtrl(), nullptr);
    }
    CPlayerDisplayCtrl* before = w.DisplayCtrl();
    qvtest::ContractLog::Clear();
    SendMessage(hwnd, CPlayerWnd::kShowPlayerMsg, 0, 0);
    qvtest::Pump();
    EXPECT_TRUE(::IsWindowVisible(hwnd));
    EXPECT_FALSE(::IsIconic(hwnd));
    EXPECT_FALSE(w.IsInactive());
    EXPECT_TRUE(Registered());
    ASSERT_NE(w.DisplayCtrl(), nullptr);
    EXPECT_EQ(w.DisplayCtrl() != before, c.rebuilt);
    EXPECT_EQ(MainStrip(), (std::vector<std::string>{"1:11,12", "ad", "2:21", "ad"}));
    EXPECT_TRUE(w.FirstWorker()->IsRunning());
    EXPECT_EQ(Recorded("CWelcomeDlg::Show()"), c.rebuilt);
    EXPECT_EQ(Recorded("CInlineTipPanel::ShowTipForEvent(playeropen, 3)"), c.rebuilt);
    CloseMain();
  }

  // Shown before the first timer (a second start's 0x418 served while the
  // support files are fetched): the start-up finish does not fill it again.
  tray = true;
  Open(true, false);
  SendMessage(hwnd, CPlayerWnd::kShowPlayerMsg, 0, 0);
  Finish();
  EXPECT_EQ(MainStrip(), (std::vector<std::string>{"1:11,12", "ad", "2:21", "ad"}));
}

TEST_F(PlayerWndTest, AHiddenStartWithoutATrayShowsItselfAfterFifteenSeconds) {
  const struct {
    const char* name;
    bool tray;
    bool byAutomation;
    bool shown;
  } cases[] = {
      {"no tray", false, false, true},
      {"a tray", true, false, false},
      {"started for a client", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tray = c.tray;
    module->m_startedByCom = c.byAutomation;
    CPlayerWnd& w = Open(true);
    Advance(14999);
    EXPECT_FALSE(::IsWindowVisible(hwnd));
    Advance(1);
    EXPECT_EQ(::IsWindowVisible(hwnd) != 0, c.shown);
    EXPECT_EQ(w.DisplayCtrl() != nullptr, c.shown);
    CloseMain();
  }
  module->m_startedByCom = 0;
}

TEST_F(PlayerWndTest, TheStartUpFinishOpensTheDefaultModeAndGreetsTheUser) {
  const struct {
    DWORD mode;
    const char* switched;
  } cases[] = {{0, nullptr}, {1, "CPlayerWnd::SwitchToMini()"}, {2, "CPlayerWnd::SwitchToPocket()"},
               {7, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    RegKey(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true).WriteDword("DefaultMode", c.mode);
    qvtest::ContractLog::Clear();
    CPlayerWnd& w = Open();
    EXPECT_EQ(w.ModeWindow(), c.mode == 0 ? hwnd : nullptr);
    EXPECT_EQ(Only({"CPlayerWnd::Switch"}),
              c.switched ? std::vector<std::string>{c.switched} : std::vector<std::string>{});
    EXPECT_TRUE(Recorded("CWelcomeDlg::Show()"));
    EXPECT_TRUE(w.FirstWorker()->IsRunning());
    CloseMain();
  }

  // "ShowWelcomeDialog" 0 keeps the page away.
  RegKey(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true).WriteDword("ShowWelcomeDialog", 0);
  qvtest::ContractLog::Clear();
  Open();
  EXPECT_FALSE(Recorded("CWelcomeDlg::Show()"));
}

TEST_F(PlayerWndTest, ACancelledRegistrationExitsAndStartsNothingAfterIt) {
  RegKey(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true).WriteInt("FirstTime", 1);
  dialogs.answer = IDCANCEL;
  qvtest::ContractLog::Clear();
  Open(false, false);
  platform::AdvanceClock(10);
  qvtest::Pump();
  EXPECT_EQ(dialogs.calls, std::vector<std::string>{"registration"});
  // 0x8082 with 1 ended the window and the loop with code 1.
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(TakeQuit(), 1);
  EXPECT_FALSE(Recorded("CInlineTipPanel::ShowTipForEvent(playeropen, 3)"));
  EXPECT_FALSE(Recorded("CWelcomeDlg::Show()"));
}

TEST_F(PlayerWndTest, AProgramJustUpdatedSendsTheProfileAgain) {
  auto profile = std::make_shared<CUserProfile>();
  profile->SetFirstName("Ada");
  profile->SetLastName("Lovelace");
  profile->SetEmail("ada@example.org");
  const std::string profileKey = std::string(GetRegistryRoot()) + "\\UserProfile";
  const struct {
    const char* previous;
    bool sent;
  } cases[] = {{"", false}, {"2.0.1.1", false}, {"1.9.0.0", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.previous);
    ASSERT_TRUE(CDataServer::Instance()->SetUserProfile(profile));
    module->m_userProfile = profile;
    // The profile is read back from the user's key and written whole when
    // it is sent: a value taken out comes back only then.
    RegKey(HKEY_CURRENT_USER, profileKey.c_str(), KEY_ALL_ACCESS, true).DeleteValue("ZipCode");
    RegKey(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true)
        .WriteString("PrevAppVersion", c.previous);
    Open();
    RegKey key(HKEY_CURRENT_USER, profileKey.c_str(), KEY_ALL_ACCESS, true);
    DWORD type = 0, size = 0;
    EXPECT_EQ(key.QueryValue("ZipCode", nullptr, &size, &type), c.sent);
    RegKey uninstall(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true);
    EXPECT_EQ(uninstall.ReadString("PrevAppVersion", "").str(), c.sent ? "2.0.1.1" : c.previous);
    CloseMain();
  }
}

TEST_F(PlayerWndTest, EachTimerRunsAtItsPeriodAndArmsItselfAgain) {
  RegKey(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true).WriteDword("AutoUpdateCheck", 5);
  RegKey(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true)
      .WriteString("RemoteVersion", (service.TlsBase() + "/client/win/version.txt").c_str());
  CPlayerWnd& w = Open();
  // The tooltip's version line comes from the second worker at a time of
  // its own; without it only the timer builds the tooltip.
  StopWorkerThread(w.SecondWorker());

  // Tray tooltip, every 120 s.
  for (int round = 0; round < 2; ++round) {
    w.SetTooltipText("stale");
    Advance(119999);
    EXPECT_STREQ(w.GetTooltipText(), "stale");
    Advance(1);
    EXPECT_STRNE(w.GetTooltipText(), "stale") << round;
  }

  // The update check, every 5 minutes: a newer release asks the user, who
  // says later.
  service.Service().SetVersionText("9.0.0.0\n");
  for (int round = 0; round < 2; ++round) {
    qvtest::ContractLog::Clear();
    Advance(5 * 60000 - 240000);
    EXPECT_EQ(Only({"CUpdateInfoDlg::"}), std::vector<std::string>{"CUpdateInfoDlg::DoModal(9.0.0.0)"})
        << round;
    EXPECT_EQ(RegKey(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true).ReadDword("ForcedUpdate", 0),
              1u);
    Advance(240000);
  }

  // The daily reload of the server files, on the first worker. The start-up
  // finish armed it; the checks above took 840 s of its first day.
  uint32_t due = 86400000 - 840000;
  for (const char* body : {"<helptips>reloaded</helptips>", "<helptips>again</helptips>"}) {
    Serve("tips.xml", body);
    Advance(due - 1);
    EXPECT_NE(qvtest::ReadFile(Db() / "tips.xml"), body);
    due = 86400000;
    Advance(1);
    EXPECT_TRUE(qvtest::PumpUntil([&] { return qvtest::ReadFile(Db() / "tips.xml") == body; }))
        << body;
  }
}

TEST_F(PlayerWndTest, TheLogRestartsAtExactlyItsCapAndNotAByteBefore) {
  RegKey(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true).WriteDword("LogFileSizeCapInKB", 4);
  Open();
  ASSERT_EQ(player->LogCapKB(), 4u);
  const struct {
    uint64_t bytes;
    bool restarted;
  } cases[] = {{4 * 1024 - 1, false}, {4 * 1024, true}, {4 * 1024 + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto sized = std::make_shared<SizedLogger>(c.bytes);
    SetLogger(sized);
    Advance(600000);
    EXPECT_EQ(GetLogger() != sized, c.restarted);
  }
}

TEST_F(PlayerWndTest, ExitHidesEndsOrTerminatesByItsCode) {
  const struct {
    int code;
    bool hidden;  // started hidden: no display
    bool tray;
    bool windowStays;
    int quit;  // -1: none
    bool iconic;
  } cases[] = {
      {1, false, true, false, 1, false},     {1, true, true, false, 1, false},
      {2, false, true, true, -1, false},     {2, false, false, true, -1, true},
      {2, true, true, false, 2, false},      {254, false, true, false, 254, false},
      {254, true, true, false, 254, false},  {255, false, true, false, 255, false},
      {255, true, false, false, 255, false}, {7, false, true, false, 1, false},
      {7, true, true, false, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << (c.hidden ? " hidden" : " shown")
                                    << (c.tray ? " tray" : " no tray"));
    tray = c.tray;
    CPlayerWnd& w = Open(c.hidden);
    SendMessage(hwnd, CPlayerWnd::kExitMsg, c.code, 0);
    qvtest::Pump();
    EXPECT_EQ(IsWindow(hwnd) != 0, c.windowStays);
    EXPECT_EQ(TakeQuit(), c.quit);
    if (c.windowStays) {
      EXPECT_TRUE(w.IsInactive());
      EXPECT_TRUE(w.IsExiting());
      EXPECT_EQ(w.DisplayCtrl(), nullptr);
      EXPECT_EQ(w.FirstWorker(), nullptr);
      EXPECT_EQ(::IsIconic(hwnd) != 0, c.iconic);
      EXPECT_EQ(::IsWindowVisible(hwnd) != 0, c.iconic);
    }
    CloseMain();
  }
}

TEST_F(PlayerWndTest, TerminationAndTheCloseCommandsReachExit) {
  const struct {
    UINT message;
    WPARAM wParam;
    bool ends;
    int quit;
  } cases[] = {
      {CPlayerWnd::kTerminateMsg, 0, true, 254},
      {CPlayerWnd::kUpdateExitMsg, 0, true, 255},
      {CPlayerWnd::kReturnToStandardMsg, 2, false, -1},
      {CPlayerWnd::kReturnToStandardMsg, 1, false, -1},
      {WM_COMMAND, CPlayerWnd::kItemClose, false, -1},
      {WM_COMMAND, IDCANCEL, false, -1},
      {WM_COMMAND, IDOK, true, 1},
      {WM_COMMAND, CPlayerWnd::kCmdExit, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.message << std::dec << " " << c.wParam);
    CPlayerWnd& w = Open();
    SendMessage(hwnd, c.message, c.wParam, 0);
    qvtest::Pump();
    EXPECT_EQ(!IsWindow(hwnd), c.ends);
    EXPECT_EQ(TakeQuit(), c.quit);
    if (!c.ends) {
      EXPECT_EQ(w.DisplayCtrl() == nullptr, c.wParam != 1);
    }
    CloseMain();
  }
  // The installer's registered message and the "ErrorExit" event terminate.
  Open();
  SendMessage(hwnd, player->ShutdownMessage(), 0, 0);
  EXPECT_EQ(TakeQuit(), 254);
  CloseMain();
  Open();
  PostNotification(QVEvent::ErrorExit, "end");
  qvtest::Pump();
  EXPECT_EQ(TakeQuit(), 254);
}

TEST_F(PlayerWndTest, DestructionTearsDownInItsOrderAndKeepsTheTraySetting) {
  Loop(1, 1, true, {11});
  // Only 1 folds the tray out; what the window held is written back.
  RegKey(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true).WriteDword("ShowTray", 2);
  Open();
  player->Exit(CPlayerWnd::kExitNormal);
  EXPECT_EQ(Only({"CMenuLayoutManager::DestroyInstance", "CInviteDlg::DestroyInstance",
                  "CLoopNotificationsDlg::DestroyInstance"}),
            (std::vector<std::string>{"CMenuLayoutManager::DestroyInstance()",
                                      "CInviteDlg::DestroyInstance()",
                                      "CLoopNotificationsDlg::DestroyInstance()"}));
  EXPECT_FALSE(IsWindow(hwnd));
  RegKey general(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true);
  EXPECT_EQ(general.ReadDword("ShowTray", 7), 0u);
  EXPECT_EQ(player->DropTarget(), nullptr);
  // Nothing is posted to the dead window any more.
  const size_t boxes = Boxes().size();
  PostNotification(QVEvent::Error, QVBagKey::MesgStr, std::string("late"), "end");
  qvtest::Pump();
  EXPECT_EQ(Boxes().size(), boxes);
}

TEST_F(PlayerWndTest, AnErrorEventShowsItsTextAndARemovedLoopLeavesTheStrip) {
  Loop(1, 1, true, {11});
  Loop(2, 1, true, {21});
  Open();
  ASSERT_EQ(MainStrip(), (std::vector<std::string>{"1:11", "ad", "2:21", "ad"}));
  PostNotification(QVEvent::RemoveLoopFromPlayer, QVBagKey::MesgStr, std::string("Loop 1 is gone"),
                   QVBagKey::LoopId, DWORD{1}, "end");
  qvtest::Pump();
  EXPECT_EQ(Boxes().back(), "Loop 1 is gone");
  EXPECT_EQ(MainStrip(), (std::vector<std::string>{"2:21"}));
}

// Support files the window fetches at creation: what does not qualify
// leaves the earlier copy.
TEST_F(PlayerWndTest, ASupportFileThatIsTooLargeNotHttpsOrTooSlowLeavesTheEarlierCopy) {
  // A server on this host that never finishes, trusted beside the stand-in.
  const qvtest::TlsMaterial tls = qvtest::MakeTlsMaterial(world.Root() / "drip-tls");
  const auto bundle = world.Root() / "trusted.pem";
  qvtest::WriteFile(bundle, qvtest::ReadFile(service.CaFile()) + qvtest::ReadFile(tls.ca_certificate));
  qvtest::TrustCaFile(bundle);
  qvtest::DrippingServer slow(qvtest::DripPlan{}, tls);
  const std::string slowUrl = "https://127.0.0.1:" + std::to_string(slow.Port()) + "/menus.xml";
  const struct {
    const char* name;
    std::string menus;  // the address docs.xml gives
    std::string body;   // what the stand-in serves there
  } cases[] = {
      {"over 256 KiB", "<supportPath>/menus.xml", std::string(kMaxServerFileBytes + 1, 'x')},
      {"plain http", service.PlainBase() + "/client/win/2/support/menus.xml", "<menus>new</menus>"},
      {"another host", "https://localhost:" + std::to_string(service.TlsPort()) +
                           "/client/win/2/support/menus.xml",
       "<menus>new</menus>"},
      {"no answer in time", slowUrl, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the silent server needs the short bound; the others must have
    // room to fetch what qualifies on a loaded machine.
    const bool silent = std::string(c.name) == "no answer in time";
    SetServerFileBound(silent ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(8000));
    std::string docs = kDocs;
    docs.replace(docs.find("<supportPath>/menus.xml"), strlen("<supportPath>/menus.xml"), c.menus);
    Serve("docs.xml", docs);
    Serve("menus.xml", c.body);
    std::filesystem::create_directories(Db());
    qvtest::WriteFile(Db() / "menus.xml", "<menus>earlier</menus>");
    qvtest::WriteFile(Db() / "tips.xml", "earlier tips");
    Open(false, false);
    EXPECT_TRUE(player->FeatureTray().IsWindow());
    ASSERT_TRUE(qvtest::PumpUntil([&] { return !player->ServerFilesPending(); }));
    EXPECT_EQ(qvtest::ReadFile(Db() / "menus.xml"), "<menus>earlier</menus>");
    // The files that qualify still come, unless the round ran out of time.
    if (!silent) {
      EXPECT_EQ(qvtest::ReadFile(Db() / "tips.xml"), "<helptips>served</helptips>");
    }
    CloseMain();
  }

  // Closed while a file is still coming: the round stops and the earlier
  // copy stays.
  SetServerFileBound(std::chrono::milliseconds(8000));
  std::string docs = kDocs;
  docs.replace(docs.find("<supportPath>/menus.xml"), strlen("<supportPath>/menus.xml"), slowUrl);
  Serve("docs.xml", docs);
  Open(false, false);
  EXPECT_TRUE(player->ServerFilesPending());
  CloseMain();
  EXPECT_EQ(qvtest::ReadFile(Db() / "menus.xml"), "<menus>earlier</menus>");
}

// The window as the program shows it, in the skin's palette: empty, and
// with one loop whose photos are all drawn, stopped where it starts.
class PlayerWndGoldenTest : public PlayerWndTest {
 protected:
  void SetUp() override {
    start = platform::CurrentSystemPalette();
    platform::UseSystemPalette(platform::SystemPalette::kSkin);
    PlayerWndTest::SetUp();
  }
  void TearDown() override {
    PlayerWndTest::TearDown();
    platform::UseSystemPalette(start);
  }
  // Every photo of the strip holds its picture; painting asks for them.
  bool AllDrawn() {
    CPlayerDisplayCtrl* display = player->DisplayCtrl();
    for (int i = 0; i < display->GetLoopCount(); ++i) {
      DisplayLoop loop;
      display->GetLoopAt(i, &loop);
      DisplayLoopEntry* entry = nullptr;
      display->FindLoopEntry(loop.id, &entry);
      if (!entry) return false;
      for (const auto& frame : entry->frames)
        if (!frame->hasBitmap) return false;
    }
    return true;
  }
  // A full repaint with the trace on records every run the picture holds.
  // The strip may paint more than once meanwhile (pictures arriving late):
  // each run counts once. The strip draws into its back buffer, so its runs
  // are recorded where they lie in the buffer: they are traced alone too
  // and moved to where the strip lies in the window.
  std::vector<platform::gdi::TextRun> Repaint() {
    const auto key = [](const platform::gdi::TextRun& run) { return qvtest::FormatRuns({run}, ""); };
    qvtest::Pump();
    platform::gdi::StartTextTrace();
    RedrawWindow(hwnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    qvtest::Pump();
    const auto all = platform::gdi::StopTextTrace();
    std::set<std::string> strip;
    std::vector<platform::gdi::TextRun> moved;
    if (CPlayerDisplayCtrl* display = player->DisplayCtrl()) {
      platform::gdi::StartTextTrace();
      display->PaintNow();
      const RECT at = Place(hwnd, display->m_hWnd);
      for (auto run : platform::gdi::StopTextTrace()) {
        strip.insert(key(run));
        OffsetRect(&run.rect, at.left, at.top);
        moved.push_back(std::move(run));
      }
    }
    std::vector<platform::gdi::TextRun> runs;
    std::set<std::string> seen;
    for (const auto& run : all)
      if (!strip.count(key(run)) && seen.insert(key(run)).second) runs.push_back(run);
    for (auto& run : moved)
      if (seen.insert(key(run)).second) runs.push_back(std::move(run));
    return runs;
  }

  const std::filesystem::path goldens =
      std::filesystem::path(QV_SOURCE_DIR) / "player" / "tests" / "goldens";
  platform::SystemPalette start = platform::SystemPalette::kLight;
};

TEST_F(PlayerWndGoldenTest, TheEmptyWindowMatchesItsGolden) {
  CPlayerWnd& w = Open();
  ASSERT_NE(w.DisplayCtrl(), nullptr);
  ASSERT_EQ(w.DisplayCtrl()->GetLoopCount(), 0);
  auto runs = Repaint();
  EXPECT_TRUE(qvtest::MatchesGolden(goldens, "player-empty", platform::Snapshot(hwnd), runs));
}

TEST_F(PlayerWndGoldenTest, ThePlayingWindowMatchesItsGolden) {
  Loop(1, 1, true, {11, 12, 13, 14});
  CPlayerWnd& w = Open();
  ASSERT_EQ(MainStrip(), (std::vector<std::string>{"1:11,12,13,14"}));
  CPlayerDisplayCtrl* display = w.DisplayCtrl();
  ASSERT_TRUE(display->IsPlaying());
  ASSERT_TRUE(qvtest::WaitFor([&] {
    InvalidateRect(display->m_hWnd, nullptr, FALSE);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    qvtest::Pump();
    return AllDrawn();
  }));
  // Stopped behind the button's back, so the button still shows playing.
  display->Pause(false);
  display->SetScrollPos(0);
  auto runs = Repaint();
  EXPECT_TRUE(qvtest::MatchesGolden(goldens, "player-playing", platform::Snapshot(hwnd), runs));
}

// The window opens with its feature tray out (the goldens above); folded
// in it shows the feature buttons, and out again it is as it was.
TEST_F(PlayerWndGoldenTest, TheFeatureTrayFoldsInAndOutToItsGoldens) {
  CPlayerWnd& w = Open();
  ASSERT_TRUE(w.ShowTray());
  SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(CPlayerWnd::kItemTrayClose, 0), 0);
  ASSERT_FALSE(w.ShowTray());
  auto runs = Repaint();
  EXPECT_TRUE(qvtest::MatchesGolden(goldens, "player-tray-closed", platform::Snapshot(hwnd), runs));
  SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(CPlayerWnd::kItemTrayOpen, 0), 0);
  ASSERT_TRUE(w.ShowTray());
  runs = Repaint();
  EXPECT_TRUE(qvtest::MatchesGolden(goldens, "player-empty", platform::Snapshot(hwnd), runs));
}

TEST(ServerFileAddressTest, OnlyHttpsOnTheSiteHostQualifies) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://127.0.0.1:4443/client/win/2/support/menus.xml", true},
      {"HTTPS://127.0.0.1/menus.xml", true},
      {"https://127.0.0.1:9/other", true},
      {"http://127.0.0.1:4443/menus.xml", false},
      {"https://127.0.0.2/menus.xml", false},
      {"https://127.0.0.1.evil.example/menus.xml", false},
      {"https://user@127.0.0.1/menus.xml", false},
      {"ftp://127.0.0.1/menus.xml", false},
      {"", false},
      {"https://", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerFileAddressAllowed(c.url, "https://127.0.0.1:4443/"), c.allowed) << c.url;
  }
}

}  // namespace playerwndtest
