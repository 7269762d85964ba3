// The settings store against a real user hive in a private world: what a
// load takes, what a save writes (value by value), the protected proxy
// password, the effects a save has at once, and the log-on entry.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/model/CFrameItem.h"
#include "foundation/RegKey.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/Process.h"
#include "platform/protect/DataProtection.h"
#include "replication/messages/CMessageList.h"
#include "shell/core/module/CPlayerModule.h"
#include "shell/core/settings/CSettings.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// The alert and help tip groups have no key of their own: their values are stored under General
// beside the general ones.
constexpr const char* kGeneral = "SOFTWARE\\Quorvale Player\\Settings\\General";
constexpr const char* kConnection = "SOFTWARE\\Quorvale Player\\Settings\\Connection";
constexpr const char* kCache = "SOFTWARE\\Quorvale Player\\Settings\\Cache";

class SettingsTest : public qvtest::WindowTest {
 protected:
  // Saving changes state that belongs to the process and not to the private world: the message
  // list instance and the interval held by CFrameItem. Both are put back here, the interval to
  // 172800 seconds or two days, so that no test sees what an earlier one saved.
  void TearDown() override {
    CMessageList::DestroyInstance();
    CFrameItem::SetNewTimeInterval(172800);
    qvtest::WindowTest::TearDown();
  }

  // The last argument creates the key when it is absent, while the readers below pass false and so
  // do not add keys by looking. The helper returns void because the ASSERT macros leave a function
  // without a value.
  static void WriteInt(const char* path, const char* name, int value) {
    RegKey key(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, true);
    ASSERT_TRUE(key.WriteInt(name, value));
  }
  static void WriteString(const char* path, const char* name, const char* value) {
    RegKey key(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, true);
    ASSERT_TRUE(key.WriteString(name, value));
  }
  // The fallback is a number that no test stores, so a value that was never written cannot pass
  // for a stored 0.
  static int ReadInt(const char* path, const char* name) {
    RegKey key(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, false);
    return key.ReadInt(name, -12345);
  }
  // The fallback tells a missing value from one that was written as an empty string, which the
  // proxy test depends on.
  static std::string ReadString(const char* path, const char* name) {
    RegKey key(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, false);
    return key.ReadString(name, "<missing>").str();
  }
  // Asks for type and size only, with no buffer. A missing value gives 0, which differs from both
  // REG_SZ and REG_BINARY.
  static DWORD ValueType(const char* path, const char* name) {
    RegKey key(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, false);
    DWORD type = 0, size = 0;
    return key.QueryValue(name, nullptr, &size, &type) ? type : 0;
  }
};

TEST_F(SettingsTest, MissingKeysKeepTheInitialValuesAndEmptyKeysTakeTheReadDefaults) {
  CSettings settings;
  settings.Load();
  // With no keys in the hive the load leaves the members as the constructor set them, mostly 0
  // here, and not at the defaults used for a missing value.
  EXPECT_EQ(settings.m_alerts->AlertDuration, 0);
  EXPECT_EQ(settings.m_alerts->NewTimeIntervalDays, 0);
  EXPECT_EQ(settings.m_tips->ShowTips, 0);
  EXPECT_EQ(settings.m_cache->CacheSize, 50);

  { RegKey make(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true); }
  { RegKey make(HKEY_CURRENT_USER, kCache, KEY_ALL_ACCESS, true); }
  // The keys now exist but hold no values, so this second load of the same object takes the
  // default of each read: the alert duration goes from 0 to 7, while the cache size is 50 both
  // ways.
  settings.Load();
  EXPECT_EQ(settings.m_alerts->NotifyUpdates, 1);
  EXPECT_EQ(settings.m_alerts->MinimumMessageCount, 1);
  EXPECT_EQ(settings.m_alerts->AlertDuration, 7);
  EXPECT_EQ(settings.m_alerts->NewTimeIntervalDays, 2);
  EXPECT_EQ(settings.m_tips->ShowTips, 1);
  EXPECT_EQ(settings.m_general->DefaultMode, 0);
  EXPECT_EQ(settings.m_cache->CacheSize, 50);
}

TEST_F(SettingsTest, EveryGroupRoundTripsThroughTheHive) {
  CSettings settings;
  // Values are picked to differ from the defaults where that matters, such as 640 for a cache size
  // of 50 and 12 for an alert duration of 7, so a value that was not stored shows up.
  settings.m_general->DefaultMode = 2;
  settings.m_general->AlwaysOnTopStandard = 1;
  settings.m_general->AlwaysOnTopMini = 1;
  settings.m_general->AlwaysOnTopPocket = 1;
  settings.m_connection->ConnectionType = 2;
  settings.m_connection->UseProxyAuth = 1;
  settings.m_connection->ProxyServer = "proxy.local";
  settings.m_connection->ProxyPort = "3128";
  settings.m_connection->ProxyUser = "me";
  settings.m_connection->ProxyPwd = "s3cret";
  settings.m_cache->CacheSize = 640;
  settings.m_alerts->NotifyUpdates = 0;
  settings.m_alerts->MinimumMessageCount = 5;
  settings.m_alerts->AlertDuration = 12;
  settings.m_alerts->NewTimeIntervalDays = 9;
  settings.m_tips->ShowTips = 2;
  settings.Save();

  // Key by key, as another reader of the hive sees them.
  EXPECT_EQ(ReadInt(kGeneral, "DefaultMode"), 2);
  EXPECT_EQ(ReadInt(kGeneral, "AlwaysOnTopStandard"), 1);
  EXPECT_EQ(ReadInt(kGeneral, "AlwaysOnTopMini"), 1);
  EXPECT_EQ(ReadInt(kGeneral, "AlwaysOnTopPocket"), 1);
  // The two startup values were not set above, yet they are written, as 0.
  EXPECT_EQ(ReadInt(kGeneral, "RunOnStartup"), 0);
  EXPECT_EQ(ReadInt(kGeneral, "RunOnStartupWithUI"), 0);
  EXPECT_EQ(ReadInt(kConnection, "ConnectionType"), 2);
  EXPECT_EQ(ReadInt(kConnection, "UseProxyAuth"), 1);
  EXPECT_EQ(ReadString(kConnection, "ProxyServer"), "proxy.local");
  EXPECT_EQ(ReadString(kConnection, "ProxyPort"), "3128");
  EXPECT_EQ(ReadString(kConnection, "ProxyUser"), "me");
  // Only the type is checked, because the password is stored as protected bytes and not as
  // readable text.
  EXPECT_EQ(ValueType(kConnection, "ProxyPwd"), REG_BINARY);
  EXPECT_EQ(ReadInt(kCache, "CacheSize"), 640);
  EXPECT_EQ(ReadInt(kGeneral, "NotifyUpdates"), 0);
  EXPECT_EQ(ReadInt(kGeneral, "MinimumMessageCount"), 5);
  EXPECT_EQ(ReadInt(kGeneral, "AlertDuration"), 12);
  // The member counts days and the hive holds seconds: 9 days are stored as 777600.
  EXPECT_EQ(ReadInt(kGeneral, "NewTimeInterval"), 9 * 86400);
  EXPECT_EQ(ReadInt(kGeneral, "ShowTips"), 2);

  // A second object starts from its own initial values, so what it shows after the load came from
  // the hive.
  CSettings again;
  again.Load();
  EXPECT_EQ(again.m_general->DefaultMode, 2);
  EXPECT_EQ(again.m_connection->ProxyPwd.str(), "s3cret");
  EXPECT_EQ(again.m_connection->ProxyServer.str(), "proxy.local");
  EXPECT_EQ(again.m_cache->CacheSize, 640);
  EXPECT_EQ(again.m_alerts->NewTimeIntervalDays, 9);
  EXPECT_EQ(again.m_tips->ShowTips, 2);
}

TEST_F(SettingsTest, ProxyValuesAreWrittenOnlyWhereTheConnectionTypeUsesThem) {
  struct Case {
    int type, auth;
    const char *server, *port, *user;
    int storedAuth;
    bool password;
  };
  // Of the types here only 2 stores server and port, and user and password also need the
  // authentication flag. With type 1 the flag itself is stored as 0 although it was set. Unused
  // values are written as empty strings, not left out, so they replace what an earlier save
  // stored.
  const Case cases[] = {
      {1, 1, "", "", "", 0, false},
      {0, 0, "", "", "", 0, false},
      {2, 0, "proxy.local", "8080", "", 0, false},
      {2, 1, "proxy.local", "8080", "me", 1, true},
  };
  for (const Case& c : cases) {
    // The trace number joins both inputs: type 2 with authentication shows as 21.
    SCOPED_TRACE(c.type * 10 + c.auth);
    CSettings settings;
    settings.m_connection->ConnectionType = c.type;
    settings.m_connection->UseProxyAuth = c.auth;
    settings.m_connection->ProxyServer = "proxy.local";
    settings.m_connection->ProxyPort = "8080";
    settings.m_connection->ProxyUser = "me";
    settings.m_connection->ProxyPwd = "pw";
    ASSERT_TRUE(settings.m_connection->Save());
    EXPECT_EQ(ReadString(kConnection, "ProxyServer"), c.server);
    EXPECT_EQ(ReadString(kConnection, "ProxyPort"), c.port);
    EXPECT_EQ(ReadString(kConnection, "ProxyUser"), c.user);
    EXPECT_EQ(ReadInt(kConnection, "UseProxyAuth"), c.storedAuth);
    // An unused password is an empty string value, so its type is REG_SZ; a protected one is
    // binary.
    EXPECT_EQ(ValueType(kConnection, "ProxyPwd"), c.password ? REG_BINARY : REG_SZ);
    // The typed text stays in memory for the page.
    EXPECT_EQ(settings.m_connection->ProxyServer.str(), "proxy.local");
    EXPECT_EQ(settings.m_connection->ProxyPwd.str(), "pw");
  }
}

TEST_F(SettingsTest, APlainPasswordOfAnEarlierVersionIsReadAndStoredProtectedAtTheNextSave) {
  // Type 2 and the authentication flag are needed for the later save to keep the password; with
  // either missing it would be written as an empty string.
  WriteInt(kConnection, "ConnectionType", 2);
  WriteInt(kConnection, "UseProxyAuth", 1);
  WriteString(kConnection, "ProxyPwd", "old plain");
  CSettings settings;
  settings.Load();
  EXPECT_EQ(settings.m_connection->ProxyPwd.str(), "old plain");
  settings.Save();
  ASSERT_EQ(ValueType(kConnection, "ProxyPwd"), REG_BINARY);
  RegKey key(HKEY_CURRENT_USER, kConnection, KEY_ALL_ACCESS, false);
  std::unique_ptr<BYTE[]> blob;
  const DWORD size = key.ReadBinary("ProxyPwd", &blob);
  // Built with an explicit length, since protected data may contain zero bytes that would end a C
  // string early and hide the rest from the search.
  const std::string stored(reinterpret_cast<const char*>(blob.get()), size);
  EXPECT_EQ(stored.find("old plain"), std::string::npos);
  EXPECT_TRUE(platform::LooksProtected(blob.get(), size));
}

TEST_F(SettingsTest, APasswordThatDoesNotOpenReadsAsEmpty) {
  std::vector<uint8_t> blob;
  ASSERT_TRUE(platform::ProtectData("pw", "ProxyPwd", &blob));
  // XOR with a nonzero value is certain to change the byte, so the blob keeps its length but no
  // longer matches what was protected.
  blob.back() ^= 0x5A;
  {
    RegKey key(HKEY_CURRENT_USER, kConnection, KEY_ALL_ACCESS, true);
    ASSERT_TRUE(key.WriteBinary("ProxyPwd", blob.data(), static_cast<DWORD>(blob.size())));
  }
  CSettings settings;
  // Set beforehand to show that the load clears the old password and does not merely leave it. The
  // load as a whole still succeeds.
  settings.m_connection->ProxyPwd = "before";
  ASSERT_TRUE(settings.m_connection->Load());
  EXPECT_EQ(settings.m_connection->ProxyPwd.str(), "");
}

TEST_F(SettingsTest, TheNewPhotoIntervalIsKeptInWholeDays) {
  const struct {
    // Seconds are divided by 86400 and the remainder is dropped: 100000 becomes 1 day and is
    // written back as 86400, and 86399 becomes 0 days and is written back as 0.
    int stored, days, rewritten;
  } cases[] = {{100000, 1, 86400}, {86399, 0, 0}, {172800, 2, 172800}};
  for (const auto& c : cases) {
    WriteInt(kGeneral, "NewTimeInterval", c.stored);
    CSettings settings;
    settings.Load();
    EXPECT_EQ(settings.m_alerts->NewTimeIntervalDays, c.days) << c.stored;
    settings.m_alerts->Save();
    EXPECT_EQ(ReadInt(kGeneral, "NewTimeInterval"), c.rewritten) << c.stored;
    // Saving the alert group also hands the rounded interval, in seconds, to CFrameItem, so it
    // takes effect without a restart.
    EXPECT_EQ(CFrameItem::GetNewTimeInterval(), static_cast<DWORD>(c.rewritten));
  }
}

TEST_F(SettingsTest, SavingTellsTheMessageListAndTheMainWindowAtOnce) {
  qvtest::MessageLog log;
  CPlayerModule module;
  const HWND main = qvtest::MakeRecordingWindow(&log);
  // The settings are given no window themselves; the save finds it through the module, so the
  // handle must be set before saving.
  module.m_hMainWnd = main;
  CSettings& settings = module.m_settings;
  settings.m_alerts->NotifyUpdates = 0;
  settings.m_alerts->MinimumMessageCount = 4;
  settings.m_tips->ShowTips = 1;
  settings.Save();
  EXPECT_FALSE(CMessageList::Instance()->GetNotifyUpdates());
  EXPECT_EQ(CMessageList::Instance()->GetMinimumMessageCount(), 4);
  EXPECT_TRUE(HelpTipsEnabled());
  // The message is posted, not sent, so it reaches the recording window only once the queue is
  // pumped.
  qvtest::Pump();
  const auto posted = log.Only(kMsgHelpTipsOn);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].wParam, 1u);
  EXPECT_EQ(posted[0].lParam, 0);

  // Any value other than exactly 1 switches the tips off and posts nothing.
  settings.m_tips->ShowTips = 2;
  settings.Save();
  qvtest::Pump();
  EXPECT_FALSE(HelpTipsEnabled());
  // The log keeps its entries, so the count of 1 is still the message from the first save.
  EXPECT_EQ(log.Only(kMsgHelpTipsOn).size(), 1u);

  // Without a main window nothing is posted and nothing fails.
  module.m_hMainWnd = nullptr;
  settings.m_tips->ShowTips = 1;
  settings.Save();
  EXPECT_TRUE(HelpTipsEnabled());
  DestroyWindow(main);
}

// Adds to the settings fixture a known program path for this process, which the log-on entry is
// expected to name.
class RunEntryTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    // Spaces, a dollar sign and both kinds of quote have special meaning in the command line of a
    // desktop entry, so the path survives only if writing and reading agree on the quoting.
    folder = world.Root() / "pro gram $HOME" / "it's \"here\"";
    std::filesystem::create_directories(folder);
    program = (folder / "quorvale").string();
    const char* argv[] = {program.c_str()};
    platform::desktop::SetProgramArguments(1, argv);
  }
  void TearDown() override {
    // The program arguments belong to the process, so they are reset for the tests that follow.
    platform::desktop::SetProgramArguments(0, nullptr);
    SettingsTest::TearDown();
  }
  std::string Exec() {
    std::string exec;
    std::vector<std::string> argv;
    platform::desktop::ReadAutostartEntry(&exec, &argv);
    return exec;
  }
  // Returns the command already split into words, so a comparison shows whether the quoting was
  // undone correctly.
  std::vector<std::string> Argv() {
    std::string exec;
    std::vector<std::string> argv;
    platform::desktop::ReadAutostartEntry(&exec, &argv);
    return argv;
  }
  std::filesystem::path folder;
  std::string program;
};

TEST_F(RunEntryTest, TheSettingsDecideTheEntryAndItsHiddenFlag) {
  const struct {
    int run, withUi;
    // Starting with the window wins when both switches are on: {1, 1} gives no "-hide", and only
    // {1, 0} does. The row with both off comes last, so it has to remove the file the row before
    // it wrote.
    bool present, hidden;
  } cases[] = {{1, 0, true, true}, {0, 1, true, false}, {1, 1, true, false}, {0, 0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run * 10 + c.withUi);
    CSettings settings;
    settings.m_general->RunOnStartup = c.run;
    settings.m_general->RunOnStartupWithUI = c.withUi;
    settings.Save();
    EXPECT_TRUE(settings.LastRunKeyResult().ok());
    EXPECT_EQ(std::filesystem::exists(platform::desktop::AutostartFile()), c.present);
    if (!c.present) continue;
    std::vector<std::string> expected{program};
    if (c.hidden) expected.push_back("-hide");
    EXPECT_EQ(Argv(), expected);
    CString value;
    // The entry counts as ours only in its form without "-hide", but the value is filled in either
    // way. In that text the path stands between double quotes with its own quotes unescaped.
    EXPECT_EQ(CSettings::IsRunKeyOurs(value), !c.hidden);
    EXPECT_EQ(value.str(), "\"" + program + "\"" + (c.hidden ? " -hide" : ""));
  }
}

TEST_F(RunEntryTest, AnotherProgramsEntryIsNotOursAndIsLeftAloneWhenSwitchedOff) {
  ASSERT_TRUE(platform::desktop::WriteAutostartEntry({"/usr/bin/other-player", "--tray"}).ok());
  // The whole file is kept for comparison, so even a rewrite with the same command but other text
  // would show.
  const std::string before = qvtest::ReadFile(platform::desktop::AutostartFile());
  CString value;
  EXPECT_FALSE(CSettings::IsRunKeyOurs(value));
  EXPECT_EQ(value.str(), "\"/usr/bin/other-player\" --tray");
  CSettings settings;
  settings.UpdateRunKey(false, false);
  EXPECT_EQ(qvtest::ReadFile(platform::desktop::AutostartFile()), before);
  // The user asking for the entry replaces it with ours.
  settings.UpdateRunKey(true, false);
  // The second argument of UpdateRunKey asks for "-hide". It was false, and with true this check
  // would not hold.
  EXPECT_TRUE(CSettings::IsRunKeyOurs(value));
}

TEST_F(RunEntryTest, AnUnwritableAutostartFolderIsReportedAndLosesNothing) {
  const auto autostart = platform::desktop::AutostartFile().parent_path();
  std::filesystem::create_directories(autostart.parent_path());
  // A regular file in place of the folder makes the write fail even for a user whom permissions do
  // not stop.
  qvtest::WriteFile(autostart, "a file where the folder should be");
  CSettings settings;
  settings.m_general->RunOnStartup = 1;
  settings.m_cache->CacheSize = 77;
  settings.Save();
  EXPECT_FALSE(settings.LastRunKeyResult().ok());
  // The failed entry is reported through LastRunKeyResult and does not keep the other groups from
  // being stored.
  EXPECT_EQ(ReadInt(kCache, "CacheSize"), 77);
  EXPECT_EQ(qvtest::ReadFile(autostart), "a file where the folder should be");
}

TEST_F(RunEntryTest, TheWrittenFilePassesTheDesktopFileValidator) {
  if (system("command -v desktop-file-validate >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "desktop-file-validate is not installed";
  }
  CSettings settings;
  // The hidden form is used, so the validator sees the awkward path together with an argument
  // after it.
  settings.UpdateRunKey(true, true);
  const std::string command =
      "desktop-file-validate '" + platform::desktop::AutostartFile().string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(pclose(pipe), 0) << output;
  // The validator can print warnings and still exit with 0, so its output has to be empty too.
  EXPECT_EQ(output, "");
}

}  // namespace
