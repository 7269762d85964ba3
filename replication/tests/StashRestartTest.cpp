// Requests still queued when the program stops come back at the next start
// on the same data folder: rebuilt from Main.db, run against the service in
// their order, and gone from the stash; the service ends up holding each
// object once.
#include <string>
#include <vector>

#include "foundation/NotificationNames.h"
#include "replication/tests/WorkersTestSupport.h"

namespace {

class StashRestartTest : public rtest::WorkersWorldTest {};

TEST_F(StashRestartTest, QueuedRequestsRunOnceAfterARestart) {
  const DWORD album = ServiceLoop(Agent(), "Album");
  const DWORD frame = ServiceFrame(Agent(), album, "one");
  const DWORD doomedFrame = ServiceFrame(Agent(), album, "two");
  const DWORD oldComment = ServiceComment(Agent(), album, frame, "old");
  const std::string ticket = Agent().GetLoopTicket(album);
  // An own loop removed the way the loop manager removes it: on the service
  // at once, then queued so that a restart repeats it.
  const DWORD removed = ServiceLoop(Agent(), "Removed");
  Agent().RemoveLoop(removed);
  DropAgent();
  AddLoop(1, album, "Album renamed");
  AddFrame(1, 1, frame, "one");
  AddLoop(2, 0, "Offline");
  AddComment(5, 0, 1, 1, "new words");
  const std::string zoom = CacheImage(GetZoomImageCache(), 1, 1, 3);

  // The service stops answering this client, so every request stays queued.
  StartReplicationHeld();
  std::shared_ptr<CReplicaManager> queue = Manager();
  queue->AddCreateLoopRequest(LoopItem(2));
  queue->AddUpdateLoopRequest(LoopItem(1));
  queue->AddRemoveLoopRequest(7, removed);
  queue->AddSubscribeLoopRequest(ticket);
  queue->AddSendInvitationRequest(1, "Ann", "Lee", "a@example.test", "hi", {"b@example.test"});
  queue->AddFrameImageRequest(EFrameImageRequest::kZoomImage, 1, 1, zoom);
  queue->AddCreateCommentRequest(CommentItem(5));
  queue->AddRemoveItemRequest(ERemoveItemRequest::kRemoveFrame, 1, 2, album, doomedFrame);
  queue->AddRemoveItemRequest(ERemoveItemRequest::kRemoveComment, 1, 3, album, oldComment);
  queue.reset();
  StopDataService();

  service.ClearFaults();
  StartDataService();
  EXPECT_EQ(GetSessionPolicy()->GetClientId(), client);
  EXPECT_EQ(One("SELECT group_concat(REQUEST_ID) FROM QV_TAB_REQUEST_STASH"),
            "CreateLoop,UpdateLoop,RemoveLoop,SubscribeLoop,SetFrameImage,CreateComment,"
            "RemoveFrame,RemoveComment");
  StartReplication();
  ASSERT_TRUE(Drained());

  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_REQUEST_STASH"), "0");
  const rtest::ServiceState state = State();
  using S = rtest::ServiceState;
  EXPECT_EQ(state.LoopsNamed("Offline"), 1u);
  const DWORD created = std::stoul(One("SELECT LOOP_ID FROM QV_TAB_LOOP WHERE LOCAL_ID = 2"));
  EXPECT_EQ(S::Text(state.Loop(created), "name"), "Offline");
  EXPECT_EQ(S::Text(state.Loop(album), "name"), "Album renamed");
  EXPECT_EQ(S::Number(state.Frame(album, frame), "imageBytes"),
            static_cast<int64_t>(std::filesystem::file_size(zoom)));
  EXPECT_EQ(state.Frame(album, doomedFrame), nullptr);
  EXPECT_EQ(state.Count(state.Loop(album), "comments"), 1u);
  const DWORD comment =
      std::stoul(One("SELECT COMMENT_ID FROM QV_TAB_COMMENTS WHERE LOCAL_ID = 5"));
  EXPECT_EQ(S::Text(state.Comment(album, comment), "text"), "new words");
  EXPECT_EQ(state.Count("invitations"), 0u) << "invitations do not outlive the program";
  // The removal at the time, and its repeat after the restart.
  EXPECT_EQ(Logged("DELETE", CSessionAgent::loop_path(client, removed)).size(), 2u);
  EXPECT_EQ(events->Named(QVEvent::LoopDisplayed).size(), 1u);
  // The repeated removal finds the loop gone, which is what it wanted.
  EXPECT_TRUE(events->Named(QVEvent::Error).empty());
}

// A request starts while the row of the one before may still be on its way
// out, so the first two stored creations may have reached the service: they
// take the objects the service already holds. A later one was never sent.
TEST_F(StashRestartTest, OnlyTheFirstTwoStoredCreationsLookForWhatTheyMayHaveMade) {
  const DWORD album = ServiceLoop(Agent(), "Album");
  const DWORD frame = ServiceFrame(Agent(), album, "one");
  std::vector<DWORD> served;
  for (const char* text : {"first", "second", "third"}) {
    CCommentItem comment;
    comment.SetLoopId(album);
    comment.SetFrameId(frame);
    comment.SetAuthorName("me");
    comment.SetCommentText(text);
    Agent().CreateComment(comment);
    served.push_back(comment.GetCommentId());
  }
  DropAgent();
  AddLoop(1, album, "Album");
  AddFrame(1, 1, frame, "one");
  AddComment(5, 0, 1, 1, "first");
  AddComment(6, 0, 1, 1, "second");
  AddComment(7, 0, 1, 1, "third");
  Run("INSERT INTO QV_TAB_REQUEST_STASH(REQUEST_ID, VALUE_1, VALUE_2, TEXT_PARAM) VALUES "
      "('CreateComment',1,5,''),('CreateComment',1,6,''),('CreateComment',1,7,'')");

  StartReplication();
  ASSERT_TRUE(Drained());

  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_REQUEST_STASH"), "0");
  EXPECT_EQ(Rows("SELECT COMMENT_ID FROM QV_TAB_COMMENTS WHERE LOCAL_ID < 7 ORDER BY LOCAL_ID"),
            (std::vector<std::string>{std::to_string(served[0]), std::to_string(served[1])}));
  const DWORD third = std::stoul(One("SELECT COMMENT_ID FROM QV_TAB_COMMENTS WHERE LOCAL_ID = 7"));
  EXPECT_NE(third, served[2]);
  const rtest::ServiceState state = State();
  EXPECT_EQ(state.Count(state.Loop(album), "comments"), 4u);
  EXPECT_EQ(rtest::ServiceState::Text(state.Comment(album, third), "text"), "third");
}

}  // namespace
