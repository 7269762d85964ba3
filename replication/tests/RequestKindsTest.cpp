// Every kind of queued request run by the replication thread against the
// service stand-in: what it sends, what it brings back into Main.db, and
// how each kind of failure ends (retried, renewed, dropped, or told to the
// user in the words of its failure operation).
#include <string>
#include <vector>

#include "data/model/CUserProfile.h"
#include "foundation/NotificationNames.h"
#include "replication/tests/WorkersTestSupport.h"

namespace {

// The failure text of an error answer with this reason.
std::string ServerProblem(const std::string& reason) {
  // The mixed line endings are part of the text and are compared exactly. Callers put the words of
  // the failed operation and "Reason: " in front.
  return "The Quorvale Server has encountered a problem.\n(" + reason + ")\n\r\nTry again later.";
}

class RequestKindsTest : public rtest::WorkersWorldTest {
 protected:
  void SetUp() override {
    // Calls the SetUp two levels up and not that of the direct base, because the other member has
    // to be made before StartDataService.
    rtest::ServiceWorldTest::SetUp();
    // Another member, made first: it keeps its identity in memory only.
    other = NewClient();
    ASSERT_EQ(other->EnsureSession(), CSessionPolicy::kSessionValid);
    other_agent = std::make_unique<CSessionAgent>(other);
    other_agent->OpenService(false);
    StartDataService();
  }
  void TearDown() override {
    // The agent is released first, while the world it works in still exists.
    other_agent.reset();
    rtest::WorkersWorldTest::TearDown();
  }

  // The status is 404 unless given; the reason is the code that ends up in brackets in the user's
  // message.
  devservice::FaultRule ErrorAnswer(const std::string& method,
                                    const std::string& path,
                                    const std::string& reason,
                                    int status = 404) const {
    devservice::FaultRule rule = Fault(method, path, status);
    rule.reason = reason;
    return rule;
  }
  std::string LoopPath(DWORD loopId) const { return CSessionAgent::loop_path(client, loopId); }

  std::shared_ptr<CSessionPolicy> other;
  std::unique_ptr<CSessionAgent> other_agent;
};

TEST_F(RequestKindsTest, EveryKindReachesTheServiceAndItsAnswerLandsLocally) {
  // Names and captions on the service differ from those put into Main.db below, so "Album renamed"
  // or "one renamed" can appear there only if the update was sent.
  const DWORD album = ServiceLoop(Agent(), "Album");
  const DWORD f1 = ServiceFrame(Agent(), album, "one");
  const DWORD f2 = ServiceFrame(Agent(), album, "two");
  const DWORD f3 = ServiceFrame(Agent(), album, "three");
  const DWORD f4 = ServiceFrame(Agent(), album, "four");
  const DWORD oldComment = ServiceComment(Agent(), album, f1, "old");
  // Gets no row in Main.db: the removal queued below names local id 9, which is not added.
  const DWORD removed = ServiceLoop(Agent(), "Removed already");
  const DWORD joined = ServiceLoop(*other_agent, "Joined");
  Agent().SubscribeLoop(other_agent->GetLoopTicket(joined));
  const DWORD shown = ServiceLoop(*other_agent, "Shown");
  const std::string ticket = other_agent->GetLoopTicket(shown);
  // The client is already a member of this loop when the same ticket is queued later. That request
  // therefore has a local loop to show, number 4, instead of a new one to add.
  Agent().SubscribeLoop(ticket);
  DropAgent();

  AddLoop(1, album, "Album renamed");
  AddFrame(1, 1, f1, "one renamed");
  AddFrame(1, 2, f2, "two");
  AddFrame(1, 3, f3, "three");
  // Service id 0 marks an item that the service does not have yet; the creation has to fill it in.
  AddLoop(2, 0, "Offline");
  AddLoop(3, joined, "Joined", 2);
  AddLoop(4, shown, "Shown", 2);
  // The ids are the comment's local id, its service id (0, not created yet), the loop's local id
  // and the frame's local id.
  AddComment(5, 0, 1, 1, "new words");
  // The returned paths serve twice: as the files to send and, later, as the sizes the service
  // should have received.
  const std::string zoom1 = CacheImage(GetZoomImageCache(), 1, 1, 11);
  const std::string zoom2 = CacheImage(GetZoomImageCache(), 1, 2, 12);
  const std::string thumb3 = CacheImage(GetThumbnailImageCache(), 1, 3, 13);
  CUserProfile profile;
  profile.SetFirstName("Ann");
  profile.SetEmail("ann@example.test");

  StartReplication();
  std::shared_ptr<CReplicaManager> queue = Manager();
  queue->AddCreateLoopRequest(LoopItem(2));
  queue->AddUpdateLoopRequest(LoopItem(1));
  queue->AddRemoveLoopRequest(9, removed);
  queue->AddRemoveSubscriptionRequest(3, joined);
  queue->AddSubscribeLoopRequest(ticket);
  queue->AddSendInvitationRequest(1, "Ann", "Lee", "ann@example.test", "come",
                                  {"bob@example.test", "cy@example.test"});
  queue->AddFrameImageRequest(EFrameImageRequest::kFrameImage, 1, 1, zoom1);
  queue->AddFrameImageRequest(EFrameImageRequest::kZoomImage, 1, 2, zoom2);
  queue->AddFrameImageRequest(EFrameImageRequest::kThumbnailImage, 1, 3, thumb3);
  queue->AddUpdateFrameRequest(FrameItem(1, 1));
  // Frame 4 and the old comment have no local rows, so their removals rest on the service ids
  // passed in the call.
  queue->AddRemoveItemRequest(ERemoveItemRequest::kRemoveFrame, 1, 4, album, f4);
  queue->AddIncrementViewCountRequest(1, 2, 0);
  queue->AddCreateCommentRequest(CommentItem(5));
  queue->AddRemoveItemRequest(ERemoveItemRequest::kRemoveComment, 1, 1, album, oldComment);
  queue->AddSetUserProfileRequest(profile);
  queue->AddReportAbuseRequest(album, f1, true, false, true, false, "rude");
  ASSERT_TRUE(Drained());
  // A snapshot taken after the drain, so every request has had its effect by then.
  const rtest::ServiceState state = State();
  using S = rtest::ServiceState;

  // Loops.
  const DWORD created = std::stoul(One("SELECT LOOP_ID FROM QV_TAB_LOOP WHERE LOCAL_ID = 2"));
  ASSERT_NE(created, 0u);
  EXPECT_EQ(S::Text(state.Loop(created), "name"), "Offline");
  EXPECT_EQ(S::Text(state.Loop(album), "name"), "Album renamed");
  EXPECT_TRUE(Logged("DELETE", LoopPath(removed)).empty()) << "already removed when queued";
  // Both clients were members before; leaving the loop takes out this client and keeps the other.
  EXPECT_EQ(state.MemberClients(joined), (std::vector<int64_t>{other->GetClientId()}));
  EXPECT_EQ(One("SELECT NOW_PLAYING FROM QV_TAB_LOOP WHERE LOCAL_ID = 4"), "1");
  ASSERT_EQ(events->Named(QVEvent::LoopDisplayed).size(), 1u);
  EXPECT_EQ(events->Named(QVEvent::LoopDisplayed)[0].numbers.at("LoopId"), 4u);
  ASSERT_EQ(state.Count("invitations"), 1u);
  // json-c puts a space inside the brackets and after the comma, and the expected text has to
  // match that.
  EXPECT_EQ(json_object_to_json_string(json_object_object_get(state.At("invitations", 0), "to")),
            std::string(R"([ "bob@example.test", "cy@example.test" ])"));

  // Frames and images.
  EXPECT_EQ(S::Number(state.Frame(album, f1), "imageBytes"),
            static_cast<int64_t>(std::filesystem::file_size(zoom1)));
  // The frame image and the zoom image both arrive as the frame's image; the thumbnail has a field
  // of its own.
  EXPECT_EQ(S::Number(state.Frame(album, f2), "imageBytes"),
            static_cast<int64_t>(std::filesystem::file_size(zoom2)));
  EXPECT_EQ(S::Number(state.Frame(album, f3), "thumbBytes"),
            static_cast<int64_t>(std::filesystem::file_size(thumb3)));
  EXPECT_EQ(S::Text(state.Frame(album, f1), "caption"), "one renamed");
  EXPECT_EQ(state.Frame(album, f4), nullptr);
  EXPECT_EQ(S::Number(state.Frame(album, f2), "views"), 1);
  EXPECT_EQ(One("SELECT VIEW_COUNT FROM QV_TAB_FRAME WHERE LOCAL_ID = 2"), "1");
  ASSERT_EQ(events->Named(QVEvent::FrameViewed).size(), 1u);
  // The whole map is compared, so a missing or extra number fails too. LoopId and FrameId are
  // local ids, and the count is the one just stored.
  EXPECT_EQ(events->Named(QVEvent::FrameViewed)[0].numbers,
            (std::map<std::string, DWORD>{{"LoopId", 1}, {"FrameId", 2}, {"FrameViewedCount", 1}}));

  // Comments, profile and reports.
  const DWORD comment =
      std::stoul(One("SELECT COMMENT_ID FROM QV_TAB_COMMENTS WHERE LOCAL_ID = 5"));
  EXPECT_EQ(S::Text(state.Comment(album, comment), "text"), "new words");
  // The row names the frame by its local id 1, and the service must receive its own id for it, f1.
  EXPECT_EQ(S::Number(state.Comment(album, comment), "frame"), f1);
  EXPECT_EQ(state.Comment(album, oldComment), nullptr);
  EXPECT_EQ(S::Text(json_object_object_get(state.Client(client), "profile"), "first"), "Ann");
  ASSERT_EQ(state.Count("abuseReports"), 1u);
  json_object* report = state.At("abuseReports", 0);
  EXPECT_EQ(S::Number(report, "frame"), f1);
  // The first three flags of the queued report, true, false and true, read as one string.
  EXPECT_EQ(S::Text(report, "adult") + S::Text(report, "offensive") + S::Text(report, "copyright"),
            "truefalsetrue");
  EXPECT_EQ(S::Text(report, "message"), "rude");
  EXPECT_TRUE(events->Named(QVEvent::Error).empty());
}

TEST_F(RequestKindsTest, EachFailureOfTheServiceEndsAsItsKindSays) {
  const DWORD album = ServiceLoop(Agent(), "Album");
  const DWORD doomed = ServiceLoop(Agent(), "Doomed");
  const DWORD frame = ServiceFrame(Agent(), album, "one");
  DropAgent();
  AddLoop(1, album, "Album");
  AddFrame(1, 1, frame, "one");
  AddLoop(2, doomed, "Doomed");
  StartReplication();
  // All the comments of this test are posted to this one path, so a single fault hits the next
  // creation whatever its local id is.
  const std::string comments = LoopPath(album) + "/comments/incoming";

  // One fault, and what becomes of the comment it meets. An empty `waits` means that no retry wait
  // was asked for.
  struct Case {
    std::string name;
    devservice::FaultRule fault;
    bool reaches_service;
    std::vector<DWORD> waits;  // the retry waits it asks for
  };
  devservice::FaultRule dropped = Fault("POST", comments, 0);
  dropped.drop = true;
  devservice::FaultRule busy = Fault("POST", comments, 503);
  busy.retryAfter = 7;
  // The first four faults are passing ones: the next attempt succeeds, after 15000 ms without an
  // answer, 1000 ms for a 400, no wait for a 409, and 7000 ms for Retry-After 7. The 403 ends the
  // request for good.
  const std::vector<Case> cases = {
      {"no answer: retried after a wait", dropped, true, {15000}},
      {"generation refused: retried at once", Fault("POST", comments, 400), true, {1000}},
      {"signature refused: the session is renewed", Fault("POST", comments, 409), true, {}},
      {"busy: retried after Retry-After", busy, true, {7000}},
      {"protected loop: dropped without a word", Fault("POST", comments, 403), false, {}},
  };
  // Raised before use, so the cases take local ids 11 to 15 and leave 20 and 21 for the comments
  // further down.
  DWORD localId = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's name doubles as the comment's text, which ties the comment found on the service
    // to its case.
    AddComment(++localId, 0, 1, 1, c.name);
    service.InjectFault(c.fault);
    // The recorder gathers waits across requests, so the previous case must be cleared out before
    // the comparison.
    waits.Clear();
    Manager()->AddCreateCommentRequest(CommentItem(localId));
    ASSERT_TRUE(Drained());
    const std::string stored =
        One("SELECT COMMENT_ID FROM QV_TAB_COMMENTS WHERE LOCAL_ID = " + std::to_string(localId));
    // A COMMENT_ID of 0 means that the service gave no id. After the 403 the row is still in
    // Main.db with its 0, unlike after the error answer below, which deletes it.
    EXPECT_EQ(stored != "0", c.reaches_service) << stored;
    if (c.reaches_service) {
      EXPECT_EQ(rtest::ServiceState::Text(State().Comment(album, std::stoul(stored)), "text"),
                c.name);
    }
    EXPECT_EQ(waits.Waits(), c.waits);
    // The events are not cleared between cases, so this also covers the cases before, and the
    // first error in the list will be that of comment 20.
    EXPECT_TRUE(events->Named(QVEvent::Error).empty());
  }

  // An error answer: the user is told, and the comment leaves the client.
  AddComment(20, 0, 1, 1, "refused");
  service.InjectFault(ErrorAnswer("POST", comments, "ERR_RQ_UNKNOWN_FRAME"));
  Manager()->AddCreateCommentRequest(CommentItem(20));
  ASSERT_TRUE(Drained());
  EXPECT_EQ(events->Messages(QVEvent::Error),
            (std::vector<std::string>{"Failed to create comment on the server.\r\nReason: " +
                                      ServerProblem("ERR_RQ_UNKNOWN_FRAME")}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS WHERE LOCAL_ID = 20"), "0");
  ASSERT_EQ(events->Named(QVEvent::CommentRemoved).size(), 1u);

  // The loop was deleted by its starter: it leaves the player.
  Agent().RemoveLoop(doomed);
  DropAgent();
  AddComment(21, 0, 2, 0, "too late");
  Manager()->AddCreateCommentRequest(CommentItem(21));
  ASSERT_TRUE(Drained());
  // A deleted loop is told through this event, with the failure text in it, and not through an
  // Error event. LoopId is the local id, 2.
  const auto removed = events->Named(QVEvent::RemoveLoopFromPlayer);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].message,
            "Failed to create comment on the server.\r\nReason: This loop has been deleted by the "
            "loop starter. (ERR_RQ_DELETED_LOOP)");
  EXPECT_EQ(removed[0].numbers.at("LoopId"), 2u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOCAL_ID = 2"), "0");
  // Still the one error of comment 20: the deleted loop added none.
  EXPECT_EQ(events->Named(QVEvent::Error).size(), 1u);
}

// Thirteen requests meet thirteen faults, one for each. Nine failures produce a message and four
// are silent, and the messages must come in queue order.
TEST_F(RequestKindsTest, AnErrorAnswerReachesTheUserInTheWordsOfEachKind) {
  const DWORD album = ServiceLoop(Agent(), "Album");
  const DWORD frame = ServiceFrame(Agent(), album, "one");
  const DWORD comment = ServiceComment(Agent(), album, frame, "hi");
  const DWORD joined = ServiceLoop(*other_agent, "Joined");
  Agent().SubscribeLoop(other_agent->GetLoopTicket(joined));
  DropAgent();
  AddLoop(1, album, "Album");
  AddFrame(1, 1, frame, "one");
  AddLoop(2, 0, "Offline");
  AddLoop(3, joined, "Joined", 2);
  const std::string zoom = CacheImage(GetZoomImageCache(), 1, 1, 1);
  const std::string thumb = CacheImage(GetThumbnailImageCache(), 1, 1, 2);
  const std::string framePath = CSessionAgent::frame_path(client, album, frame);
  // The shared end of every message. What stands before it differs by kind, even in its
  // punctuation: a failed loop creation uses double quotes and a bare \n, the others \r\n and,
  // where they name something, single quotes.
  const std::string problem = ServerProblem("ERR_RQ_TEST");
  // The faults are listed in the order in which the requests are queued below. The view count is
  // the one sent as HEAD on the frame's image. A * stands for a part of the path that the rule
  // leaves open.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/clients/*/loops/incoming"},
           {"PUT", LoopPath(album) + "/info"},
           {"DELETE", "/clients/*/subscriptions/*"},
           {"POST", "/clients/*/subscriptions/incoming"},
           {"POST", LoopPath(album) + "/invitations"},
           {"PUT", framePath + "/image"},
           {"PUT", framePath + "/thumb"},
           {"PUT", framePath},
           {"HEAD", framePath + "/image"},
           {"DELETE", framePath},
           {"DELETE", CSessionAgent::comment_path(client, album, comment)},
           {"PUT", "/clients/*/profile"},
           {"POST", framePath + "/abuse"},
       }) {
    // Set only after the loops, frames and comment exist, so that none of the preparing requests
    // uses up a fault.
    service.InjectFault(ErrorAnswer(method, path, "ERR_RQ_TEST", 422));
  }

  StartReplication();
  std::shared_ptr<CReplicaManager> queue = Manager();
  queue->AddCreateLoopRequest(LoopItem(2));
  queue->AddUpdateLoopRequest(LoopItem(1));
  queue->AddRemoveSubscriptionRequest(3, joined);
  // No such ticket was given out; the fault answers first, and the ticket is there to be found
  // again in the message.
  queue->AddSubscribeLoopRequest("T-1");
  queue->AddSendInvitationRequest(1, "Ann", "Lee", "a@example.test", "hi", {"b@example.test"});
  queue->AddFrameImageRequest(EFrameImageRequest::kFrameImage, 1, 1, zoom);
  queue->AddFrameImageRequest(EFrameImageRequest::kThumbnailImage, 1, 1, thumb);
  queue->AddUpdateFrameRequest(FrameItem(1, 1));
  queue->AddIncrementViewCountRequest(1, 1, 0);
  queue->AddRemoveItemRequest(ERemoveItemRequest::kRemoveFrame, 1, 1, album, frame);
  queue->AddRemoveItemRequest(ERemoveItemRequest::kRemoveComment, 1, 8, album, comment);
  queue->AddSetUserProfileRequest(CUserProfile());
  queue->AddReportAbuseRequest(album, frame, false, false, false, true, "spam");
  // Draining at all shows that an answer of this sort ends the request, where a retry would have
  // succeeded and left no message.
  ASSERT_TRUE(Drained());

  // Leaving a loop, counting a view, the profile and abuse reports fail
  // without a word.
  EXPECT_EQ(events->Messages(QVEvent::Error),
            (std::vector<std::string>{
                "Failed to create loop \"Offline\" on the server.\nReason: " + problem,
                "Failed to update the loop 'Album' on the server.\r\nReason: " + problem,
                "Server failed to subscribe loop for loop ticket 'T-1'.\r\nReason: " + problem,
                "Server failed to send invitation.\r\nReason: " + problem,
                "Failed to set frame image for frame on the server.\r\nReason: " + problem,
                "Failed to set thumbnail image for frame on the server.\r\nReason: " + problem,
                "Failed to update the frame 'one' on the server.\r\nReason: " + problem,
                "Failed to delete frame on the server.\r\nReason: " + problem,
                "Failed to delete comment on the server.\r\nReason: " + problem,
            }));
  // The failed creation took the loop out of the client.
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOCAL_ID = 2"), "0");
  // The window learns of the lost loop through one event of its own, beside the error text.
  ASSERT_EQ(events->Named(QVEvent::LoopRemoved).size(), 1u);
  // A fault still pending would mean that some request went to another path or was not sent, which
  // the silent kinds would otherwise hide.
  EXPECT_TRUE(service.Service().PendingFaults().empty()) << "every kind met its fault";
}

}  // namespace
