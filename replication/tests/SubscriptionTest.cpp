// Joining a loop by ticket through the replication thread: the service's
// answers 201 (joined), 202 (refused by the owner) and 203 (loop gone), and
// an answer that names no loop.
#include <string>
#include <vector>

#include "foundation/NotificationNames.h"
#include "foundation/log/tests/LogCapture.h"
#include "platform/imaging/Image.h"
#include "replication/tests/WorkersTestSupport.h"

namespace {

// Two parties share one service here. The owner has its own session and agent and creates loops,
// photos, comments and tickets by direct calls. The client under test joins only through the
// replication manager's queue, so each test can compare the service's state, the local tables and
// the posted events after the queue has drained.
class SubscriptionTest : public rtest::WorkersWorldTest {
 protected:
  // Starts from ServiceWorldTest's set-up directly, so that the owner's session and agent exist
  // before StartDataService runs.
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    owner = NewClient();
    ASSERT_EQ(owner->EnsureSession(), CSessionPolicy::kSessionValid);
    owner_agent = std::make_unique<CSessionAgent>(owner);
    owner_agent->OpenService(false);
    StartDataService();
  }
  void TearDown() override {
    // The owner's agent goes before the base class takes down what it was built on.
    owner_agent.reset();
    rtest::WorkersWorldTest::TearDown();
  }

  // Queues the subscription and waits for its end.
  void Subscribe(const std::string& ticket) {
    Manager()->AddSubscribeLoopRequest(ticket);
    // A failed ASSERT leaves only this helper; the calling test still runs its own checks.
    ASSERT_TRUE(Drained());
  }
  // Counts every logged attempt to join by this client, including direct ones, so a test that
  // joined earlier has to subtract those.
  size_t Posts() const {
    return Logged("POST", CSessionAgent::client_path(client) + "/subscriptions/incoming").size();
  }

  std::shared_ptr<CSessionPolicy> owner;
  std::unique_ptr<CSessionAgent> owner_agent;
};

TEST_F(SubscriptionTest, ATicketForALoopTheClientHasShowsThatLoop) {
  const DWORD loop = ServiceLoop(*owner_agent, "Shared");
  const std::string ticket = owner_agent->GetLoopTicket(loop);
  // Local loop 4 already carries the service id, so the join has to find this row instead of
  // adding another.
  AddLoop(4, loop, "Shared", 2);
  StartReplication();
  Subscribe(ticket);

  EXPECT_EQ(State().MemberClients(loop), (std::vector<int64_t>{owner->GetClientId(), client}));
  // One row means no duplicate was made. The same AddLoop leaves NOW_PLAYING at 0 when a join is
  // not completed, as the nameless-answer test shows, so the 1 comes from the join.
  EXPECT_EQ(One("SELECT COUNT(*) || '|' || NOW_PLAYING FROM QV_TAB_LOOP"), "1|1");
  const auto shown = events->Named(QVEvent::LoopDisplayed);
  ASSERT_EQ(shown.size(), 1u);
  // The event carries the local id 4, not the service's loop id.
  EXPECT_EQ(shown[0].numbers.at("LoopId"), 4u);
  EXPECT_TRUE(events->Named(QVEvent::Error).empty());
}

TEST_F(SubscriptionTest, TheSampleLoopArrivesWithItsOwnersTwelvePhotosInOrder) {
  const std::string ticket = service.Service().SeedSampleLoop();
  StartReplication();
  Subscribe(ticket);

  EXPECT_TRUE(events->Named(QVEvent::Error).empty());
  EXPECT_EQ(One("SELECT CAPTION || '|' || OWNER_NAME || '|' || COLLABORATIVE || '|' || "
                "NOW_PLAYING FROM QV_TAB_LOOP"),
            "Sample Loop|Sample Owner|1|1");
  // Builds "Sample photo 1,Sample photo 2" and so on up to 12. Photo 10 has to follow 9, which
  // sorting by caption would not give.
  std::string expected;
  for (int n = 1; n <= 12; ++n)
    expected += (n > 1 ? "," : "") + std::string("Sample photo ") + std::to_string(n);
  // The inner SELECT sorts by ORDER_NUM so that GROUP_CONCAT meets the captions in the loop's
  // order.
  EXPECT_EQ(One("SELECT GROUP_CONCAT(CAPTION, ',') FROM (SELECT CAPTION FROM QV_TAB_FRAME "
                "ORDER BY ORDER_NUM)"),
            expected);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME WHERE AUTHOR_NAME = 'Sample Owner' AND "
                "MY_FRAME = 0"),
            "12");

  // The player's strip shows thumbnails: they come down and decode.
  const DWORD loop = std::stoul(One("SELECT LOCAL_ID FROM QV_TAB_LOOP"));
  const DWORD frame = std::stoul(One("SELECT LOCAL_ID FROM QV_TAB_FRAME ORDER BY ORDER_NUM"));
  CString path;
  ASSERT_TRUE(CDataServer::Instance()->GetThumbnailImage(loop, frame, path));
  platform::Image thumb;
  ASSERT_TRUE(thumb.Load(path.str()));
  EXPECT_EQ(thumb.GetWidth(), 192u);
  EXPECT_EQ(thumb.GetHeight(), 144u);
}

TEST_F(SubscriptionTest, TheTicketNeverReachesTheLog) {
  const DWORD loop = ServiceLoop(*owner_agent, "Shared");
  const std::string ticket = owner_agent->GetLoopTicket(loop);
  // An empty ticket would be found at position 0 of every log entry and fail the search below for
  // the wrong reason.
  ASSERT_FALSE(ticket.empty());
  // Capture begins before the replication thread starts, so that everything the join logs is
  // included.
  qvtest::LogCapture log(world.Root() / "join.log");
  StartReplication();
  Subscribe(ticket);
  // The join must really have happened, or a log without the ticket would prove nothing.
  ASSERT_EQ(State().MemberClients(loop), (std::vector<int64_t>{owner->GetClientId(), client}));

  bool keyed = false;
  for (const qvtest::LogEntry& entry : log.StopAndRead()) {
    EXPECT_EQ(entry.text.find(ticket), std::string::npos) << entry.text;
    // Requires at least one entry with the request's key, so an empty capture cannot pass.
    keyed = keyed || entry.text.find("[/SubscribeLoop/") != std::string::npos;
  }
  EXPECT_TRUE(keyed) << "the request is still named in the log";
}

TEST_F(SubscriptionTest, ATicketForANewLoopBringsItWithItsPhotosAndComments) {
  const DWORD loop = ServiceLoop(*owner_agent, "Shared");
  const DWORD beach = ServiceFrame(*owner_agent, loop, "Beach");
  ServiceFrame(*owner_agent, loop, "Dunes");
  ServiceComment(*owner_agent, loop, beach, "on the beach");
  // Frame id 0 puts the comment on the loop itself, not on a photo.
  ServiceComment(*owner_agent, loop, 0, "on the loop");
  const std::string ticket = owner_agent->GetLoopTicket(loop);
  StartReplication();
  Subscribe(ticket);

  EXPECT_TRUE(events->Named(QVEvent::Error).empty());
  EXPECT_EQ(One("SELECT LOOP_ID || '|' || CAPTION || '|' || LOOP_TYPE || '|' || NOW_PLAYING "
                "FROM QV_TAB_LOOP"),
            std::to_string(loop) + "|Shared|2|1");
  // Sorted by caption, so this checks which photos arrived and not their order.
  EXPECT_EQ(One("SELECT GROUP_CONCAT(CAPTION, ',') FROM (SELECT CAPTION FROM QV_TAB_FRAME "
                "ORDER BY CAPTION)"),
            "Beach,Dunes");
  // Comments sit under the local ids: the photo's, or none for the loop's.
  EXPECT_EQ(One("SELECT GROUP_CONCAT(X, ',') FROM (SELECT c.COMMENT_TEXT || '@' || "
                "COALESCE(f.CAPTION, '-') AS X FROM QV_TAB_COMMENTS c LEFT JOIN QV_TAB_FRAME f "
                "ON f.LOCAL_ID = c.FRAME_ID AND f.LOOP_ID = c.LOOP_ID ORDER BY X)"),
            "on the beach@Beach,on the loop@-");
  // The local id is given on arrival, so it is read back from the single row; both events must
  // carry it rather than the service's id.
  const DWORD localId = std::stoul(One("SELECT LOCAL_ID FROM QV_TAB_LOOP"));
  for (const char* name : {QVEvent::LoopDisplayed, QVEvent::LoopNewlySubscribed}) {
    const auto posted = events->Named(name);
    ASSERT_EQ(posted.size(), 1u) << name;
    EXPECT_EQ(posted[0].numbers.at("LoopId"), localId) << name;
  }
}

TEST_F(SubscriptionTest, AMemberTheOwnerRemovedIsToldOnceWithoutAskingAgain) {
  const DWORD loop = ServiceLoop(*owner_agent, "Shared");
  const std::string ticket = owner_agent->GetLoopTicket(loop);
  // Joins directly first, because the owner can only remove an existing member.
  Agent().SubscribeLoop(ticket);
  DropAgent();
  owner_agent->RemoveSubscriber(loop, State().MemberId(loop, client));
  StartReplication();
  // The direct join above is also a logged POST; taking the count here leaves only the queued
  // request's attempts in the difference.
  const size_t before = Posts();
  Subscribe(ticket);

  EXPECT_EQ(events->Messages(QVEvent::Error),
            (std::vector<std::string>{"You do not have permission to subscribe to this loop."}));
  // A refusal is final after one POST, whereas an answer that names no loop is asked for twice.
  EXPECT_EQ(Posts() - before, 1u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP"), "0");
}

TEST_F(SubscriptionTest, ALoopNoLongerOnTheServiceIsReported) {
  const DWORD loop = ServiceLoop(*owner_agent, "Gone");
  // The ticket has to be fetched while the loop still exists.
  const std::string ticket = owner_agent->GetLoopTicket(loop);
  owner_agent->RemoveLoop(loop);
  StartReplication();
  Subscribe(ticket);

  EXPECT_EQ(events->Messages(QVEvent::Error),
            (std::vector<std::string>{"This loop is no longer available."}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP"), "0");
}

TEST_F(SubscriptionTest, AnAnswerThatNamesNoLoopIsAskedOnceMoreAndThenLeft) {
  const DWORD loop = ServiceLoop(*owner_agent, "Shared");
  const std::string ticket = owner_agent->GetLoopTicket(loop);
  AddLoop(4, loop, "Shared", 2);
  // Answers the first POST with a 201 that lacks the loop. The request is then posted again, which
  // makes two in all, and ends without showing a loop or reporting an error.
  devservice::FaultRule nameless =
      Fault("POST", CSessionAgent::client_path(client) + "/subscriptions/incoming", 201);
  nameless.reason = "SUBSCRIBED";
  service.InjectFault(nameless);
  StartReplication();
  Subscribe(ticket);

  EXPECT_EQ(Posts(), 2u);
  // The second answer named the loop, but only the first one counts.
  EXPECT_TRUE(events->Named(QVEvent::LoopDisplayed).empty());
  EXPECT_TRUE(events->Named(QVEvent::Error).empty());
  // Local row 4 stays as AddLoop made it, although the client did receive a 201.
  EXPECT_EQ(One("SELECT NOW_PLAYING FROM QV_TAB_LOOP"), "0");
}

// Refusals other than 202 and 203 get the general message, which is put together from the ticket,
// the service's reason and its error code.
TEST_F(SubscriptionTest, AnotherRefusalIsTheRequestsFailure) {
  StartReplication();
  Subscribe("not-a-ticket");
  EXPECT_EQ(events->Messages(QVEvent::Error),
            (std::vector<std::string>{
                "Server failed to subscribe loop for loop ticket 'not-a-ticket'.\r\nReason: The "
                "Quorvale Server has encountered a problem.\n(ERR_RQ_INVALID_TICKET)\n\r\nTry "
                "again later."}));
}

}  // namespace
