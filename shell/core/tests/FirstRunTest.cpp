// The first run against real hives in a private world: the installer's
// value in its odd forms, the partner code of a query, what a registration
// (answered by a recording dialog) leaves in the user's and the machine's
// keys, the settings a new user starts with, and the pending ticket, which
// is given up only once the data service took it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data/model/CLoopArray.h"
#include "data/model/CUserProfile.h"
#include "foundation/RegKey.h"
#include "platform/desktop/Autostart.h"
#include "platform/window/Window.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/messages/CMessageList.h"
#include "replication/tests/ReplicationTestSupport.h"
#include "shell/core/firstrun/FirstRun.h"
#include "shell/core/module/CPlayerModule.h"
#include "shell/core/update/UpdateCheck.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/WindowTestSupport.h"

namespace {

constexpr const char* kUserKey = "SOFTWARE\\Quorvale Player";
constexpr const char* kGeneralKey = "SOFTWARE\\Quorvale Player\\Settings\\General";
// Marks an absent key or value, which the cases must tell apart from a stored empty string.
constexpr const char* kMissing = "<missing>";

std::string ReadString(HKEY root, const char* path, const char* name) {
  RegKey key;
  if (!key.Open(root, path, KEY_ALL_ACCESS, false)) return kMissing;
  DWORD type = 0, size = 0;
  // The first query gets only the size, so the buffer fits values of any length, such as the
  // 300-character ticket below.
  if (!key.QueryValue(name, nullptr, &size, &type)) return kMissing;
  std::string text(size, '\0');
  if (size != 0) key.QueryValue(name, text.data(), &size, &type);
  // Going through c_str() cuts the text at its first null, so a stored terminator does not become
  // part of the compared string.
  return text.c_str();
}

// Gives -1 for a missing key as well as a missing value, so -1 cannot serve as a stored value in
// these tests.
int ReadInt(HKEY root, const char* path, const char* name) {
  RegKey key;
  if (!key.Open(root, path, KEY_ALL_ACCESS, false)) return -1;
  return key.ReadInt(name, -1);
}

// Creates the key when needed. A failed ASSERT here ends the helper but not the test that called
// it.
void WriteString(HKEY root, const char* path, const char* name, const char* value) {
  RegKey key(root, path, KEY_ALL_ACCESS, true);
  ASSERT_TRUE(key.WriteString(name, value));
}

void WriteInt(HKEY root, const char* path, const char* name, int value) {
  RegKey key(root, path, KEY_ALL_ACCESS, true);
  ASSERT_TRUE(key.WriteInt(name, value));
}

// Answers the registration with a fixed result and notes each showing.
class RecordingDialogs : public ISharingDialogs {
 public:
  // The same answer is given at every showing; IDOK stands for a completed registration and
  // IDCANCEL for a refused one.
  explicit RecordingDialogs(intptr_t answer) : answer_(answer) {}
  intptr_t RunUserProfileDlg(HWND owner, bool registration) override {
    shown.push_back({owner, registration});
    return answer_;
  }
  struct Showing {
    HWND owner;
    bool registration;
  };
  // Tests read this for how often the dialog came up and with which owner.
  std::vector<Showing> shown;

 private:
  intptr_t answer_;
};

TEST(InitialTicketTest, TheInstallersValueLosesItsWrappingByTheRules) {
  // In the first case the comma splits the text into [ "&px=AB2&te=1" and "T-42" ], and each half
  // then sheds its blanks, quotes and bracket. A bracket may stand outside the quotes, as there,
  // or inside them, as in the case where each half is just a quoted bracket.
  const struct {
    const char *value, *query, *ticket;
  } cases[] = {
      {"[ \"&px=AB2&te=1\", \"T-42\" ]", "&px=AB2&te=1", "T-42"},
      {"&px=AB&te=1", "&px=AB&te=1", ""},
      {"&px=AB&te=1,", "&px=AB&te=1", ""},
      {",T-1", "", "T-1"},
      // Only the first comma cuts; blanks inside a part stay.
      {"&px=AB&te=1,T-1,T-2", "&px=AB&te=1", "T-1,T-2"},
      {" \"&px=AB&te=1\" ,  \"T 1\" ", "&px=AB&te=1", "T 1"},
      // The query loses a bracket at its start only, the ticket at its end
      // only.
      {"[\"&px=AB&te=1\"]", "&px=AB&te=1\"]", ""},
      {"[&px=AB&te=1],[T-1]", "&px=AB&te=1]", "[T-1"},
      // Wrapping alone carries nothing.
      {"", "", ""},
      {"   ", "", ""},
      {"\"\"", "", ""},
      {"[]", "", ""},
      {"[ \" ]", "", ""},
      {"[ , ]", "", ""},
      {"\"[\" , \"]\"", "", ""},
      {"&px=AB&te=1, [ ]", "&px=AB&te=1", ""},
  };
  for (const auto& c : cases) {
    const InitialTicketParts parts = ParseInitialTicket(c.value);
    EXPECT_EQ(parts.partnerQuery, c.query) << c.value;
    EXPECT_EQ(parts.ticket, c.ticket) << c.value;
  }
}

TEST(InitialTicketTest, ThePartnerCodeIsThePxValueWithoutOneTrailingDigit) {
  // The value runs from &px= to the next &, and without that & there is no code: "&te=1&px=AB"
  // gives nothing, "&te=1&px=CD&" gives CD. One digit is dropped at the end, so A12 becomes A1 and
  // 7 becomes empty. The first px wins, and its name is case-sensitive.
  const struct {
    const char *query, *partner;
  } cases[] = {
      {"&px=AB2&te=1", "AB"}, {"&px=QV&te=1", "QV"},  {"&px=A12&te=1", "A1"},
      {"&px=7&te=1", ""},     {"&te=1&px=AB", ""},    {"&px=&te=1", ""},
      {"&px=", ""},           {"px=AB&te=1", ""},     {"", ""},
      {"&px=X&px=Y&", "X"},   {"&te=1&px=CD&", "CD"}, {"&PX=AB&te=1", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PartnerFromQuery(c.query), c.partner) << c.query;
}

class FirstRunTest : public qvtest::PrivateWorldTest {
 protected:
  // The message list is one per process and saving settings reaches it, so it is ended here to
  // keep one test's values from the next.
  void TearDown() override { CMessageList::DestroyInstance(); }
};

TEST_F(FirstRunTest, SavePartnerTagStoresTheQueryAndItsPartner) {
  const struct {
    const char *query, *partner, *tag;
  } cases[] = {
      {"&px=AB2&te=1", "AB", "&px=AB2&te=1"},
      {"", "QV", "&px=QV&te=1"},
      {"&te=1&px=AB", "", "&te=1&px=AB"},
  };
  CPlayerModule module;
  // One module serves all cases, as each call overwrites both values. In the last case Partner is
  // stored as an empty string, which differs from kMissing.
  for (const auto& c : cases) {
    module.SavePartnerTag(c.query);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUserKey, "Partner"), c.partner) << c.query;
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUserKey, "Tag"), c.tag) << c.query;
  }
}

// One start's first-run setup: the hives before, the dialog's answer, the
// keys and the module after.
struct SetupCase {
  const char* what;
  // Without a value, FirstTime is not written at all.
  std::optional<int> firstTime;
  // An empty address means that no profile is written.
  const char* email;
  // When false, the machine's key is not created and initialTicket is not used.
  bool installerKey;
  // No value leaves the key without InitialTicket, while an empty string writes an empty one; the
  // two cases lead to different origins.
  std::optional<std::string> initialTicket;
  const char* partner;  // null: absent
  const char* tag;
  // What the dialog would return; it also matters where no dialog is expected, since IDCANCEL
  // would then turn the result to false.
  intptr_t answer;

  // From here on come the expectations: the result of RunFirstTimeSetup, the number of dialogs,
  // and the state left behind.
  bool registered;
  size_t dialogs;
  // This and the other expected strings from the hives use kMissing for a value that must be
  // absent.
  const char* partnerAfter;
  const char* tagAfter;
  int firstTimeAfter;  // -1: absent
  const char* initialTicketAfter;
  const char* pendingAfter;
  // Empty when the module must hold no ticket.
  const char* moduleTicket;
};

// Runs each case in a world of its own.
void RunSetupCases(std::span<const SetupCase> cases) {
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared first in the loop, so this world outlasts the module and the singletons that work
    // in it.
    qvtest::PrivateWorld own;
    if (c.firstTime) WriteInt(HKEY_CURRENT_USER, kUserKey, "FirstTime", *c.firstTime);
    if (c.partner) WriteString(HKEY_CURRENT_USER, kUserKey, "Partner", c.partner);
    if (c.tag) WriteString(HKEY_CURRENT_USER, kUserKey, "Tag", c.tag);
    if (*c.email)
      WriteString(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\UserProfile", "Email", c.email);
    if (c.installerKey) {
      RegKey machine(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true);
      if (c.initialTicket) {
        ASSERT_TRUE(machine.WriteString("InitialTicket", c.initialTicket->c_str()));
      }
    }
    // Made before the module, which keeps a plain pointer to it.
    RecordingDialogs dialogs(c.answer);
    // No real window: the number is only handed through and compared.
    const HWND owner = reinterpret_cast<HWND>(0x1234);
    {
      CPlayerModule module;
      module.m_dataServer = CDataServer::Instance();
      module.m_sharingDialogs = &dialogs;

      EXPECT_EQ(RunFirstTimeSetup(module, owner), c.registered);

      ASSERT_EQ(dialogs.shown.size(), c.dialogs);
      for (const auto& shown : dialogs.shown) {
        EXPECT_EQ(shown.owner, owner);
        EXPECT_TRUE(shown.registration);
      }
      // The flag stays 1 after a refusal, so the first run is still due.
      EXPECT_EQ(module.m_firstRunPending, c.registered ? 0 : 1);
      EXPECT_EQ(module.GetInitialTicket().str(), c.moduleTicket);
      EXPECT_EQ(module.GetUserProfile()->GetEmail().str(), c.email);
    }
    // The singletons go after the module that points to the data server and before the world of
    // this case ends; otherwise the next case would start with their old state.
    CDataServer::DestroyInstance();
    CMessageList::DestroyInstance();
    // The module is gone by now, so these checks see only what was left in the hives.
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUserKey, "Partner"), c.partnerAfter);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUserKey, "Tag"), c.tagAfter);
    EXPECT_EQ(ReadInt(HKEY_CURRENT_USER, kUserKey, "FirstTime"), c.firstTimeAfter);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "InitialTicket"), c.initialTicketAfter);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUserKey, "PendingTicket"), c.pendingAfter);
  }
}

TEST_F(FirstRunTest, AFirstRunAsTheHivesAndTheAnswerHaveIt) {
  const char* m = kMissing;
  // Longer than a plain string read of the registry takes.
  const std::string longTicket(300, 't');
  // The 12 characters up to the comma and the 300 of the ticket make 312. Both strings must
  // outlive the table, which keeps pointers from c_str().
  const std::string longValue = "&px=AB&te=1," + longTicket;
  // Partner and Tag come out the same whether the dialog is confirmed or cancelled; the answer
  // decides about FirstTime, InitialTicket and the ticket. In the first case AB2 gives partner AB
  // while the tag keeps the whole query. An empty installer value writes no origin, but one made
  // of wrapping alone parses to an empty query and ends in the default QV.
  const SetupCase cases[] = {
      {"the installer's wrapped value, registered", std::nullopt, "", true,
       "[ \"&px=AB2&te=1\", \"T-42\" ]", nullptr, nullptr, IDOK, true, 1, "AB", "&px=AB2&te=1", 0,
       m, "T-42", "T-42"},
      {"the installer's wrapped value, cancelled: nothing deleted, nothing kept", 1, "", true,
       "[ \"&px=AB2&te=1\", \"T-42\" ]", nullptr, nullptr, IDCANCEL, false, 1, "AB", "&px=AB2&te=1",
       1, "[ \"&px=AB2&te=1\", \"T-42\" ]", m, ""},
      {"a long value is read whole", 1, "", true, longValue, nullptr, nullptr, IDOK, true, 1, "AB",
       "&px=AB&te=1", 0, m, longTicket.c_str(), longTicket.c_str()},
      {"a value without a comma has no ticket", 1, "", true, "&px=CD&te=1", nullptr, nullptr, IDOK,
       true, 1, "CD", "&px=CD&te=1", 0, m, m, ""},
      {"an empty value is deleted and writes no origin", 1, "", true, "", nullptr, nullptr, IDOK,
       true, 1, m, m, 0, m, m, ""},
      {"an empty value stays when cancelled", 1, "", true, "", nullptr, nullptr, IDCANCEL, false, 1,
       m, m, 1, "", m, ""},
      {"wrapping alone: the default origin and no ticket", 1, "", true, "[ \" , \" ]", nullptr,
       nullptr, IDOK, true, 1, "QV", "&px=QV&te=1", 0, m, m, ""},
      {"a px value with no & after it", 1, "", true, "&te=1&px=AB", nullptr, nullptr, IDOK, true, 1,
       "", "&te=1&px=AB", 0, m, m, ""},
      {"no installer key: the defaults", std::nullopt, "", false, std::nullopt, nullptr, nullptr,
       IDOK, true, 1, "QV", "&px=QV&te=1", 0, m, m, ""},
      {"no installer key: the user's own origin stays", 1, "", false, std::nullopt, "ZZ",
       "&px=ZZ&te=1", IDCANCEL, false, 1, "ZZ", "&px=ZZ&te=1", 1, m, m, ""},
  };
  RunSetupCases(cases);
}

TEST_F(FirstRunTest, AUserWhoRegisteredBeforeSeesNoDialogAndGetsTheOriginRepaired) {
  const char* m = kMissing;
  // Either an address in the profile or FirstTime 0 counts as registered. The first row leaves the
  // installer's value unread and in place, so the origin is the default and not AB. In the second,
  // AB7 loses its digit to become AB, and the missing Tag takes the old AB7; an existing Tag is
  // kept as it is.
  const SetupCase cases[] = {
      {"a profile with an address never shows the dialog", 1, "ann@example.com", true,
       "&px=AB&te=1,T-1", nullptr, nullptr, IDCANCEL, true, 0, "QV", "&px=QV&te=1", 0,
       "&px=AB&te=1,T-1", m, ""},
      {"registered before, Partner AB7 and no Tag", 0, "", true, std::nullopt, "AB7", nullptr,
       IDCANCEL, true, 0, "AB", "AB7", 0, m, m, ""},
      {"registered before, Partner AB7 and a Tag", 0, "", true, std::nullopt, "AB7", "&px=AB7&te=1",
       IDCANCEL, true, 0, "AB", "&px=AB7&te=1", 0, m, m, ""},
      {"registered before, no Partner but a Tag", 0, "", false, std::nullopt, nullptr,
       "&px=XY&te=1", IDCANCEL, true, 0, "QV", "&px=XY&te=1", 0, m, m, ""},
  };
  RunSetupCases(cases);
}

TEST_F(FirstRunTest, WithoutADialogTheRegistrationCountsAsCancelled) {
  WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, "InitialTicket", "&px=AB&te=1,T-1");
  // This overload gets only an owner window and no module, and at this point none has been
  // constructed.
  EXPECT_FALSE(RunFirstTimeSetup(nullptr)) << "no module";
  CPlayerModule module;
  // The same call now works on the module made above, which has no m_sharingDialogs to ask.
  EXPECT_FALSE(RunFirstTimeSetup(nullptr));
  EXPECT_EQ(module.m_firstRunPending, 1);
  // The installer's value must survive, so that the next start can still use its ticket.
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "InitialTicket"), "&px=AB&te=1,T-1");
  EXPECT_EQ(ReadInt(HKEY_CURRENT_USER, kUserKey, "FirstTime"), -1);
}

TEST_F(FirstRunTest, ANewUserStartsWithTheFirstRunSettings) {
  // Only AlertDuration and NewTimeInterval carry over from an earlier install; the other values
  // written below are replaced by the first-run ones. The fresh interval of 172800 seconds is two
  // days.
  const struct {
    const char* what;
    bool earlierValues;
    int alertDuration, newTimeInterval;
  } cases[] = {
      {"a fresh hive", false, 7, 172800},
      {"values of an earlier install", true, 12, 5 * 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::PrivateWorld own;
    if (c.earlierValues) {
      WriteInt(HKEY_CURRENT_USER, kGeneralKey, "AlertDuration", 12);
      // Saved as whole days and back: 432000 seconds become 5 days and then 432000 again. A number
      // that is no multiple of 86400 would not come back unchanged.
      WriteInt(HKEY_CURRENT_USER, kGeneralKey, "NewTimeInterval", 5 * 86400);
      WriteInt(HKEY_CURRENT_USER, kGeneralKey, "DefaultMode", 2);
      WriteInt(HKEY_CURRENT_USER, kGeneralKey, "AlwaysOnTopMini", 1);
      WriteInt(HKEY_CURRENT_USER, kGeneralKey, "NotifyUpdates", 0);
      WriteInt(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\Settings\\Cache", "CacheSize", 640);
    }
    {
      CPlayerModule module;
      // Loading first puts the earlier values into memory, so the checks show that the first-run
      // settings really replace them.
      module.m_settings.Load();
      module.ApplyFirstRunSettings();
    }
    CMessageList::DestroyInstance();
    const struct {
      const char *path, *name;
      int value;
    } stored[] = {
        {kGeneralKey, "DefaultMode", 0},
        {kGeneralKey, "AlwaysOnTopStandard", 0},
        {kGeneralKey, "AlwaysOnTopMini", 0},
        {kGeneralKey, "AlwaysOnTopPocket", 0},
        {kGeneralKey, "RunOnStartup", 1},
        {kGeneralKey, "RunOnStartupWithUI", 0},
        {kGeneralKey, "NotifyUpdates", 1},
        {kGeneralKey, "MinimumMessageCount", 1},
        {kGeneralKey, "AlertDuration", c.alertDuration},
        {kGeneralKey, "NewTimeInterval", c.newTimeInterval},
        {"SOFTWARE\\Quorvale Player\\Settings\\Cache", "CacheSize", 50},
        {"SOFTWARE\\Quorvale Player\\Settings\\Connection", "ConnectionType", 1},
    };
    // Reads the hive and not the module, so a setting that was changed but never saved would fail
    // here.
    for (const auto& s : stored)
      EXPECT_EQ(ReadInt(HKEY_CURRENT_USER, s.path, s.name), s.value) << s.name;
    std::string exec;
    std::vector<std::string> argv;
    ASSERT_TRUE(platform::desktop::ReadAutostartEntry(&exec, &argv));
    // The program and its one argument: RunOnStartup 1 with RunOnStartupWithUI 0 makes the save
    // write a hidden start.
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[1], "-hide");
  }
}

// The data service on the stand-in, as the run order starts it.
class PendingTicketTest : public rtest::ServiceWorldTest {
 protected:
  void TearDown() override {
    // Both singletons end before the base class takes down the world they were using.
    CDataServer::DestroyInstance();
    CMessageList::DestroyInstance();
    rtest::ServiceWorldTest::TearDown();
  }

  // A loop of another member on the stand-in, and its ticket.
  std::string NewTicket() {
    // A client of its own, so the loop does not belong to the user under test and the ticket is
    // needed to get in.
    std::shared_ptr<CSessionPolicy> owner = NewClient();
    const DWORD loop = NewLoopWithComments(owner, 0).loop_id;
    CSessionAgent agent(owner);
    agent.OpenService(false);
    return agent.GetLoopTicket(loop);
  }

  static bool PumpUntil(const std::function<bool()>& done) { return qvtest::PumpUntil(done); }
};

TEST_F(PendingTicketTest, AJoinThatFailsIsTriedAgainAtTheNextStartAndThenForgotten) {
  const std::string ticket = NewTicket();
  ASSERT_FALSE(ticket.empty());
  // Wrapped the way the installer writes it, so the ticket also has to pass through
  // ParseInitialTicket.
  WriteString(HKEY_LOCAL_MACHINE, kUninstallKey, "InitialTicket",
              ("[\"&px=QV&te=1\", \"" + ticket + "\"]").c_str());
  // Shared by both starts, so that one count covers them together.
  RecordingDialogs dialogs(IDOK);
  {
    // The first start: the data service is not running, so the join fails.
    CPlayerModule module;
    module.m_dataServer = CDataServer::Instance();
    module.m_sharingDialogs = &dialogs;
    ASSERT_TRUE(RunFirstTimeSetup(module, nullptr));
    EXPECT_EQ(module.GetInitialTicket().str(), ticket);
    EXPECT_FALSE(SubscribePendingTicket(module));
    EXPECT_EQ(module.GetInitialTicket().str(), ticket);
    // After the failed join the user's PendingTicket is the copy that lasts, since the
    // registration has already removed the installer's value.
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUserKey, "PendingTicket"), ticket);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstallKey, "InitialTicket"), kMissing);
  }
  // Ends the server of the first start, so that Instance() below makes a new one, as a new process
  // would.
  CDataServer::DestroyInstance();

  // The next start, registered by now, with the data service on the stand-in.
  WriteString(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\UserProfile", "Email",
              "member@example.com");
  CPlayerModule module;
  CDataServer* server = CDataServer::Instance();
  // Now the service is initialized and replicating before the module gets it, which is what the
  // first start lacked.
  ASSERT_TRUE(server->Initialize(false));
  server->StartReplication();
  module.m_dataServer = server;
  module.m_sharingDialogs = &dialogs;
  ASSERT_TRUE(RunFirstTimeSetup(module, nullptr));
  EXPECT_EQ(dialogs.shown.size(), 1u) << "registered: no second dialog";
  // The installer's value is gone, so the ticket can only have come from PendingTicket.
  EXPECT_EQ(module.GetInitialTicket().str(), ticket);

  EXPECT_TRUE(SubscribePendingTicket(module));
  // Success clears the ticket in the module and in the hive together; were either left, a later
  // start could try to join again.
  EXPECT_TRUE(module.GetInitialTicket().IsEmpty());
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUserKey, "PendingTicket"), kMissing);
  // The joined loop arrives through later messages and not within the call, so the test pumps
  // until the list holds exactly one.
  EXPECT_TRUE(PumpUntil([&] {
    CLoopArray loops;
    return server->GetAllLoops(loops) && loops.GetCount() == 1;
  }));
  // Nothing is left to join at the start after.
  EXPECT_FALSE(SubscribePendingTicket(module));
  module.m_dataServer = nullptr;
}

}  // namespace
