// Two members of one loop on the service stand-in: this process's data
// service owns the loop, a second member (its own client) changes it, and
// the changes come back here as notifications that are applied to Main.db,
// the image caches and the message list.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/cache/ImageCaches.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "replication/messages/CMessageList.h"
#include "replication/tests/MessageListTestSupport.h"
#include "replication/tests/SecondMember.h"
#include "replication/tests/WorkersTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Run with the default pace between jobs and without one, when jobs share
// write transactions.
class NotificationPollTest : public rtest::WorkersWorldTest,
                             public ::testing::WithParamInterface<DWORD> {
 protected:
  void SetUp() override {
    configured.notificationPaceMs = GetParam();
    rtest::ServiceWorldTest::SetUp();
    CMessageList::SetTimerForTesting(timer);
    rtest::PollOnlyWhenAsked();
    other = std::make_unique<rtest::SecondMember>(NewClient());
    Start();
  }
  void Start() {
    StartDataService();
    events.reset();
    events = std::make_unique<rtest::Events>(true);
  }
  void TearDown() override {
    rtest::WorkersWorldTest::TearDown();
    CMessageList::SetTimerForTesting(nullptr);
  }

  CDataServer* Server() { return CDataServer::Instance(); }

  // An own loop created through the facade and uploaded by the replication
  // thread, joined by the second member with its ticket.
  void ShareLoop() {
    StartReplication();
    auto loop = rtest::NewSharedLoop();
    ASSERT_TRUE(Server()->CreateLoop(loop, true));
    local = loop->GetLocalId();
    ASSERT_TRUE(
        qvtest::WaitFor([&] { return Server()->GetLoopIdForLocalId(local, remote) && remote != 0; },
                        std::chrono::seconds(20)));
    CString ticket;
    ASSERT_TRUE(Server()->GetLoopTicket(local, ticket));
    ASSERT_EQ(other->Join(ticket.str()), remote);
  }

  // One poll, asked for now; true once its batch was fetched and applied
  // (the ETag moves on only then) and the new ETag stored, which comes last.
  bool Poll() {
    const std::string before = Manager()->GetNotificationETag();
    Server()->PollNotificationsNow();
    return Until([&] {
      const std::string now = Manager()->GetNotificationETag();
      return now != before && StoredETag() == now;
    });
  }
  // A poll whose answer carries no new ETag: true once it was fetched.
  bool PollOnce() {
    const size_t before = Logged("GET", NotificationsPath()).size();
    Server()->PollNotificationsNow();
    return Until([&] { return Logged("GET", NotificationsPath()).size() > before; });
  }
  std::string NotificationsPath() const {
    return CSessionAgent::client_path(client) + "/notifications";
  }
  static std::string StoredETag() {
    RegKey root(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, false);
    return root.ReadString("NotificationETag", "").str();
  }
  std::string Frames(const std::string& columns) {
    std::string all;
    for (const std::string& row : Rows("SELECT " + columns + " FROM QV_TAB_FRAME WHERE LOOP_ID = " +
                                       std::to_string(local) + " ORDER BY FRAME_ID"))
      all += row + ";";
    return all;
  }
  DWORD LocalFrame(DWORD frameId) {
    const std::string id =
        One("SELECT LOCAL_ID FROM QV_TAB_FRAME WHERE FRAME_ID = " + std::to_string(frameId));
    return id.empty() ? 0 : static_cast<DWORD>(std::stoul(id));
  }
  // Lines of server.log that hold `text`.
  size_t LogLines(const std::string& text) {
    std::ifstream log(DataFolder() / "Logs" / "server.log");
    size_t count = 0;
    for (std::string line; std::getline(log, line);)
      count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }
  static DWORD ScreenSaverValue(const char* name) {
    RegKey saver(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver\\").c_str(),
                 KEY_ALL_ACCESS, true);
    return saver.ReadDword(name, 0);
  }
  // Answers the next notification poll with `body` (and no ETag).
  void AnswerNextPoll(const std::string& body) {
    devservice::FaultRule rule = Fault("GET", NotificationsPath(), 200);
    rule.body = body;
    service.InjectFault(rule);
  }
  std::string LoopPath() const {
    return "/clients/" + std::to_string(client) + "/loops/" + std::to_string(remote);
  }
  bool Until(const std::function<bool()>& done) {
    return qvtest::WaitFor(done, std::chrono::seconds(20));
  }

  std::shared_ptr<mtest::FakeTimer> timer = std::make_shared<mtest::FakeTimer>();
  std::unique_ptr<rtest::SecondMember> other;
  DWORD local = 0;
  DWORD remote = 0;
};

TEST_P(NotificationPollTest, TheOtherMembersChangesReachThisCopy) {
  ShareLoop();
  mtest::EventWindow window;

  const DWORD beach = other->AddPhoto(remote, "beach", 3);
  other->Comment(remote, beach, "nice");
  const DWORD onLoop = other->Comment(remote, 0, "on the loop");
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(
      Until([&] { return Frames("FRAME_ID, CAPTION") == std::to_string(beach) + "|beach;"; }));
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS WHERE LOOP_ID = " + std::to_string(local)),
            "2");
  EXPECT_EQ(events->Named("SubscriberAdded").size(), 1u);
  EXPECT_EQ(events->Named("FrameAdded").size(), 1u);
  EXPECT_EQ(events->Named("CommentAdded").size(), 2u);

  // The photo's images come from the service when first shown.
  const DWORD beachLocal = LocalFrame(beach);
  CString thumb;
  ASSERT_TRUE(Server()->GetThumbnailImage(local, beachLocal, thumb));
  EXPECT_TRUE(fs::exists(thumb.str()));
  CString zoom;
  DWORD views = 0;
  ASSERT_TRUE(Server()->GetFrameImage(local, beachLocal, false, zoom, views));
  ASSERT_TRUE(GetZoomImageCache()->Contains(local, beachLocal));

  // The user hears of it once, a second after the last change.
  ASSERT_FALSE(timer->Starts().empty());
  EXPECT_EQ(timer->Starts().back().delay, 1000u);
  timer->FirePending();
  window.Drain();
  EXPECT_EQ(window.NewMessages(), 1u);
  std::vector<int> types;
  CMessageItem message;
  for (bool more = CMessageList::Instance()->GetFirstMessage(message); more;
       more = CMessageList::Instance()->GetNextMessage(message)) {
    types.push_back(message.GetMessageType());
  }
  EXPECT_EQ(types.size(), 3u);  // new photos, new comments, new member

  // Second batch: changes of a stored photo, a comment deleted, and a photo
  // that came and went again before this copy polled.
  other->SetCaption(remote, beach, "sunset");
  other->ReplaceImage(remote, beach, 9);
  other->RemoveComment(remote, onLoop);
  const DWORD gone = other->AddPhoto(remote, "gone", 4);
  other->RemovePhoto(remote, gone);
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(
      Until([&] { return Frames("FRAME_ID, CAPTION") == std::to_string(beach) + "|sunset;"; }));
  EXPECT_FALSE(GetZoomImageCache()->Contains(local, beachLocal));
  EXPECT_EQ(events->Named("FrameImageUpdated").size(), 1u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS WHERE LOOP_ID = " + std::to_string(local)),
            "1");
  EXPECT_EQ(events->Named("FrameAdded").size(), 1u);  // never the photo that went

  other->RemovePhoto(remote, beach);
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(Until([&] { return Frames("FRAME_ID").empty(); }));
  EXPECT_EQ(events->Named("FrameRemoved").size(), 1u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS WHERE LOOP_ID = " + std::to_string(local)),
            "0");
}

TEST_P(NotificationPollTest, ARestartGoesOnFromTheStoredETag) {
  ShareLoop();
  const DWORD first = other->AddPhoto(remote, "first", 1);
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(Until([&] { return LocalFrame(first) != 0; }));
  const std::string acknowledged = StoredETag();
  ASSERT_FALSE(acknowledged.empty());

  StopDataService();
  EXPECT_EQ(StoredETag(), acknowledged);
  const DWORD second = other->AddPhoto(remote, "second", 2);

  Start();
  StartReplication();
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(Until([&] { return LocalFrame(second) != 0; }));
  // The first poll after the start presents the stored ETag, so neither
  // photo comes twice and none is missed.
  std::vector<devservice::LogEntry> polls = Logged("GET", NotificationsPath());
  bool presented = false;
  for (const devservice::LogEntry& entry : polls)
    presented = presented || entry.version == acknowledged;
  EXPECT_TRUE(presented);
  EXPECT_EQ(Frames("FRAME_ID"), std::to_string(first) + ";" + std::to_string(second) + ";");
  EXPECT_EQ(events->Named("FrameAdded").size(), 1u);
  EXPECT_NE(StoredETag(), acknowledged);
}

TEST_P(NotificationPollTest, UnreadableOrFailingNotificationsDoNotStopTheBatch) {
  ShareLoop();
  // A photo stored here that the service never had: refreshing its
  // thumbnail fails.
  AddFrame(local, 50, 998, "ghost");
  const std::string me = "/clients/" + std::to_string(client);
  const std::string loop = LoopPath();
  const std::vector<std::string> batch = {
      // Unreadable: skipped with a warning each.
      R"({"type":"explode","path":")" + loop + R"(/frames","data":[{"id":1}]})",
      R"({"type":"add","path":")" + me + R"(/elsewhere","data":{}})",
      // Its job fails; the rest still runs.
      R"({"type":"update","path":")" + loop + R"(/frames/998/thumb","data":{"id":998}})",
      // Nothing after the client id: a warning, no job.
      R"({"type":"add","path":")" + me + R"("})",
      // Kinds without a job, and without a warning.
      R"({"type":"delete","path":")" + loop + R"(/subscribers","data":[{"id":3}]})",
      R"({"type":"add","path":")" + me + R"(/messages"})",
      R"({"type":"update","path":")" + me + R"(/settings"})",
      R"({"type":"add","path":")" + loop + R"(/frames","data":[{"id":777,"caption":"injected"}]})",
  };
  std::string body = "[";
  for (const std::string& item : batch)
    body += (body.size() > 1 ? "," : "") + item;
  AnswerNextPoll(body + "]");
  ASSERT_TRUE(PollOnce());
  ASSERT_TRUE(Until([&] { return LocalFrame(777) != 0; }));
  EXPECT_EQ(events->Named("FrameThumbnailUpdated").size(), 0u);
  EXPECT_EQ(LogLines("Skipped a notification that cannot be read"), 2u);
  EXPECT_EQ(LogLines("Unknown resource type in Notification..."), 1u);

  // The thread goes on polling.
  other->Comment(remote, 0, "still here");
  ASSERT_TRUE(Poll());
  EXPECT_TRUE(Until([&] { return events->Named("CommentAdded").size() == 1; }));
}

TEST_P(NotificationPollTest, FrameNewsOfOneBatchFoldIntoTheCreation) {
  ShareLoop();
  const DWORD renamed = other->AddPhoto(remote, "draft", 1);
  other->SetCaption(remote, renamed, "final");
  const DWORD repainted = other->AddPhoto(remote, "paint", 2);
  other->ReplaceImage(remote, repainted, 5);
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(Until([&] { return LocalFrame(renamed) != 0 && LocalFrame(repainted) != 0; }));
  EXPECT_EQ(One("SELECT CAPTION FROM QV_TAB_FRAME WHERE FRAME_ID = " + std::to_string(renamed)),
            "final");
  EXPECT_EQ(events->Named("FrameAdded").size(), 2u);
  EXPECT_EQ(events->Named("FrameUpdated").size(), 0u);
  EXPECT_EQ(events->Named("FrameImageUpdated").size(), 0u);

  // A change of a stored photo alone is an update.
  other->SetCaption(remote, repainted, "alone");
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(Until([&] { return events->Named("FrameUpdated").size() == 1; }));
  EXPECT_EQ(One("SELECT CAPTION FROM QV_TAB_FRAME WHERE FRAME_ID = " + std::to_string(repainted)),
            "alone");
  EXPECT_EQ(events->Named("FrameAdded").size(), 2u);
}

TEST_P(NotificationPollTest, TheScreenSaverHearsOnlyOfItsLoopsPhotos) {
  ShareLoop();
  const DWORD photo = other->AddPhoto(remote, "beach", 1);
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(Until([&] { return LocalFrame(photo) != 0; }));
  {
    RegKey saver(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver\\").c_str(),
                 KEY_ALL_ACCESS, true);
    saver.WriteDword("SetScreensaver", 1);
    saver.WriteDword("LoopLocalId", local);
    saver.WriteDword("NewData", 0);
  }

  AnswerNextPoll("[{\"type\":\"update\",\"path\":\"" + LoopPath() +
                 "/info\",\"data\":{\"id\":" + std::to_string(remote) + ",\"name\":\"Renamed\"}}]");
  ASSERT_TRUE(PollOnce());
  const std::string caption =
      "SELECT CAPTION FROM QV_TAB_LOOP WHERE LOCAL_ID = " + std::to_string(local);
  ASSERT_TRUE(Until([&] { return One(caption) == "Renamed"; }));
  // A later batch applied means the one before is done.
  other->Comment(remote, 0, "later");
  ASSERT_TRUE(Poll());
  EXPECT_EQ(ScreenSaverValue("NewData"), 0u);

  other->RemovePhoto(remote, photo);
  ASSERT_TRUE(Poll());
  EXPECT_TRUE(Until([&] { return ScreenSaverValue("NewData") == 1; }));
  EXPECT_EQ(LocalFrame(photo), 0u);
}

TEST_P(NotificationPollTest, EveryAnsweredPollStoresItsStateAndBusyAnswersSetTheNextWait) {
  StartReplication();
  ASSERT_TRUE(PollOnce());
  ASSERT_TRUE(Until([&] { return !StoredETag().empty(); }));
  RegKey root(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, false);
  EXPECT_FALSE(root.ReadString("SequenceNum", "").IsEmpty());

  devservice::FaultRule busy = Fault("GET", NotificationsPath(), 503);
  busy.retryAfter = 30;
  service.InjectFault(busy);
  ASSERT_TRUE(PollOnce());
  ASSERT_TRUE(Until([&] { return Manager()->GetCurrentNotificationWait() == 30000; }));
  // It applies to one wait only.
  ASSERT_TRUE(PollOnce());
  EXPECT_TRUE(Until([&] { return Manager()->GetCurrentNotificationWait() == 3600000; }));
}

TEST_P(NotificationPollTest, EveryFifthGenerationErrorRenewsTheSession) {
  StartReplication();
  ASSERT_TRUE(PollOnce());
  const std::string servers = CSessionAgent::client_path(client) + "/servers";
  const size_t sessions = Logged("GET", servers).size();
  service.InjectFault(Fault("GET", NotificationsPath(), 400, 5));
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(PollOnce());
  EXPECT_EQ(Logged("GET", servers).size(), sessions);
  ASSERT_TRUE(PollOnce());
  EXPECT_TRUE(Until([&] { return Logged("GET", servers).size() == sessions + 1; }));
}

TEST_P(NotificationPollTest, NewsOfWhatIsStoredOrNotTheUsersChangesNothing) {
  StartReplication();
  AddLoop(40, 4040, "Joined", 2);
  AddComment(41, 555, 40, 0, "on the loop");
  const std::string loop = "/clients/" + std::to_string(client) + "/loops/4040";
  AnswerNextPoll("[{\"type\":\"add\",\"path\":\"" + loop +
                 "/comments\",\"data\":[{\"id\":555,\"frame\":0,\"text\":\"on the loop\"}]},"
                 "{\"type\":\"add\",\"path\":\"" +
                 loop +
                 "/subscribers\",\"data\":[{\"id\":9,\"name\":\"Zed\"}]},"
                 "{\"type\":\"add\",\"path\":\"" +
                 loop + "/frames\",\"data\":[{\"id\":31,\"caption\":\"last\"}]}]");
  ASSERT_TRUE(PollOnce());
  ASSERT_TRUE(Until([&] { return LocalFrame(31) != 0; }));
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS WHERE LOOP_ID = 40"), "1");
  EXPECT_EQ(events->Named("CommentAdded").size(), 0u);
  EXPECT_EQ(events->Named("SubscriberAdded").size(), 0u);
}

TEST_P(NotificationPollTest, TheFirstPollComesAfterTheStartTimeoutThenTheInterval) {
  RegKey machine(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, false);
  machine.WriteDword("__Timeout__", 20);
  StartReplication();
  EXPECT_TRUE(Until([&] { return Logged("GET", NotificationsPath()).size() == 1; }));
  EXPECT_TRUE(Until([&] { return Manager()->GetCurrentNotificationWait() == 3600000; }));
}

INSTANTIATE_TEST_SUITE_P(Pace,
                         NotificationPollTest,
                         ::testing::Values(DWORD{100}, DWORD{0}),
                         [](const ::testing::TestParamInfo<DWORD>& info) {
                           return info.param == 0 ? std::string("Unpaced")
                                                  : std::string("Paced");
                         });

}  // namespace
