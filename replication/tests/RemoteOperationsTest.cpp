// The remote replicator's own refusals: loops and photos the service does
// not have yet, image files that cannot be read, and items whose loop left
// the client before their request ran. None of them calls the service.
#include <mutex>
#include <string>
#include <vector>

#include "data/managers/tests/TablesFixture.h"
#include "foundation/NotificationNames.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/tests/WorkersTestSupport.h"

namespace {

// Sends requests through the replication queue and checks that the remote replicator refuses or
// finishes them without a call about a loop. The tests fill the local tables, start replication,
// add requests through Manager and wait for Drained before reading events, because the outcome is
// known only once the queue is empty. Printed builds the form in which an error's code and text
// reach the user. LoopRequests counts from its previous call, so a test that prepares the service
// calls it once beforehand to discard those requests. The last test calls ImportLoop directly
// instead.
std::string Printed(int code, const std::string& text) {
  return "ServiceException:\n\tError Code: " + std::to_string(code) + "\n\tError Msg : " + text +
         "\n";
}

const std::string kOwnCorrupted = "This loop is corrupted. It is recommended to delete the loop.";
const std::string kJoinedCorrupted =
    "This loop is corrupted. It is recommended to leave the loop and to join it again.";

class RemoteOperationsTest : public rtest::WorkersWorldTest {
 protected:
  // Requests about loops since the last call (the session's own are left
  // out).
  size_t LoopRequests() {
    size_t count = 0;
    for (const devservice::LogEntry& entry : service.RequestLog())
      count += entry.path.find("/loops/") != std::string::npos ? 1 : 0;
    // The exchange stores the new total and yields the old one: with totals of 7 and again 7, the
    // first call returns 7 and the second 0.
    return count - std::exchange(seen_, count);
  }

 private:
  // Holds a running total, not a difference. Clearing the request log between two calls would make
  // the unsigned subtraction wrap.
  size_t seen_ = 0;
};

TEST_F(RemoteOperationsTest, ALoopNotOnTheServiceYetIsCalledCorruptedByItsType) {
  AddLoop(1, 0, "Mine");
  // The last argument makes this a joined loop, which selects the other advice. Both loops have
  // service id 0.
  AddLoop(2, 0, "Joined", 2);
  AddFrame(1, 1, 0, "one");
  AddComment(5, 0, 2, 0, "hello");
  StartReplication();
  Manager()->AddSendInvitationRequest(1, "A", "B", "a@example.test", "hi", {"b@example.test"});
  Manager()->AddSendInvitationRequest(2, "A", "B", "a@example.test", "hi", {"b@example.test"});
  // This request is refused as well but posts no error: four requests are added and three messages
  // are expected.
  Manager()->AddUpdateFrameRequest(FrameItem(1, 1));
  Manager()->AddCreateCommentRequest(CommentItem(5));
  ASSERT_TRUE(Drained());

  EXPECT_EQ(events->Messages(QVEvent::Error),
            (std::vector<std::string>{
                "Server failed to send invitation.\r\nReason: " + Printed(1003, kOwnCorrupted),
                "Server failed to send invitation.\r\nReason: " + Printed(1003, kJoinedCorrupted),
                "Failed to create comment on the server.\r\nReason: " +
                    Printed(1003, kJoinedCorrupted)}));
  // The comment left the client with its local ids, as the failure handler
  // looked it up.
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), "0");
  // An assertion, not an expectation, because the next line reads element 0.
  ASSERT_EQ(events->Named(QVEvent::CommentRemoved).size(), 1u);
  EXPECT_EQ(events->Named(QVEvent::CommentRemoved)[0].numbers,
            (std::map<std::string, DWORD>{{"LoopId", 2}, {"FrameId", 0}, {"CommentId", 5}}));
  EXPECT_EQ(LoopRequests(), 0u);
}

TEST_F(RemoteOperationsTest, APhotoNotOnTheServiceYetSendsNothing) {
  // The loop itself is on the service, so the refusals below can come only from the photo's
  // service id 0.
  const DWORD album = ServiceLoop(Agent(), "Album");
  DropAgent();
  AddLoop(1, album, "Album");
  AddFrame(1, 1, 0, "new");
  AddComment(5, 0, 1, 1, "on the new photo");
  // Real image files rule out a read failure, which would give 1093 instead of the expected 1014.
  const std::string thumb = CacheImage(GetThumbnailImageCache(), 1, 1, 1);
  const std::string zoom = CacheImage(GetZoomImageCache(), 1, 1, 2);
  // The result is dropped on purpose: creating the album sent loop requests that must not count
  // against the test.
  LoopRequests();
  StartReplication();
  // A view of a photo without a service id is finished silently, with neither an error nor a
  // FrameViewed event.
  Manager()->AddIncrementViewCountRequest(1, 1, 0);
  Manager()->AddFrameImageRequest(EFrameImageRequest::kFrameImage, 1, 1, zoom);
  Manager()->AddFrameImageRequest(EFrameImageRequest::kThumbnailImage, 1, 1, thumb);
  Manager()->AddCreateCommentRequest(CommentItem(5));
  ASSERT_TRUE(Drained());

  const std::string refresh =
      "Quorvale has encountered an error.  Use the Refresh command to refresh the loop.";
  // Neither image is dropped quietly: the user hears of both.
  EXPECT_EQ(events->Messages(QVEvent::Error),
            (std::vector<std::string>{
                "Failed to set frame image for frame on the server.\r\nReason: " +
                    Printed(1014, refresh),
                "Failed to set thumbnail image for frame on the server.\r\nReason: " +
                    Printed(1014, refresh),
                "Failed to create comment on the server.\r\nReason: " + Printed(1014, refresh)}));
  EXPECT_TRUE(events->Named(QVEvent::FrameViewed).empty());
  EXPECT_EQ(LoopRequests(), 0u);
}

TEST_F(RemoteOperationsTest, AnImageFileThatCannotBeOpenedIsTriedFiveTimes) {
  const DWORD album = ServiceLoop(Agent(), "Album");
  const DWORD frame = ServiceFrame(Agent(), album, "one");
  DropAgent();
  AddLoop(1, album, "Album");
  AddFrame(1, 1, frame, "one");
  const std::string missing = (world.Temp() / "gone.jpg").string();
  // The wait hook can run on a replication thread while the test thread reads the list, so both
  // take this lock.
  std::mutex mutex;
  std::vector<DWORD> fileWaits;
  CRemoteReplicator::SetLoadFileWait([&](DWORD milliseconds) {
    std::lock_guard<std::mutex> lock(mutex);
    fileWaits.push_back(milliseconds);
  });
  // The hook refers to the local mutex and list. Declared after them, this guard is destroyed
  // first, so the hook is removed before they go, even when ASSERT_TRUE leaves the test early.
  struct Unhook {
    ~Unhook() { CRemoteReplicator::SetLoadFileWait(nullptr); }
  } unhook;
  LoopRequests();
  StartReplication();

  // Either image: the request fails and the user hears of it.
  const struct {
    EFrameImageRequest kind;
    const char* message;
  } cases[] = {
      {EFrameImageRequest::kFrameImage, "Failed to set frame image for frame on the server."},
      {EFrameImageRequest::kThumbnailImage,
       "Failed to set thumbnail image for frame on the server."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Without this the second case would also find the first one's message.
    events->Clear();
    Manager()->AddFrameImageRequest(c.kind, 1, 1, missing);
    ASSERT_TRUE(Drained());
    {
      // The inner scope frees the lock before the next request, whose waits need it.
      std::lock_guard<std::mutex> lock(mutex);
      EXPECT_EQ(fileWaits, (std::vector<DWORD>{500, 500, 500, 500}));
      fileWaits.clear();
    }
    EXPECT_EQ(events->Messages(QVEvent::Error),
              (std::vector<std::string>{
                  std::string(c.message) + "\r\nReason: " +
                  Printed(1093,
                          "Your disk is running out of space. Quorvale requires additional disk "
                          "space to perform this operation.")}));
  }
  EXPECT_EQ(LoopRequests(), 0u);
}

TEST_F(RemoteOperationsTest, ANewPhotoWhoseThumbnailCannotBeReadStaysLocal) {
  const DWORD album = ServiceLoop(Agent(), "Album");
  DropAgent();
  AddLoop(1, album, "Album");
  AddFrame(1, 1, 0, "new");
  // The file is still tried repeatedly, but the waits between the opens take no time.
  CRemoteReplicator::SetLoadFileWait([](DWORD) {});
  struct Unhook {
    ~Unhook() { CRemoteReplicator::SetLoadFileWait(nullptr); }
  } unhook;
  LoopRequests();
  StartReplication();
  // The request must end as done: an error would run the failure handling, and the user's photo
  // would be removed.
  Manager()->AddCreateFrameRequest(FrameItem(1, 1), (world.Temp() / "gone.jpg").string());
  ASSERT_TRUE(Drained());

  EXPECT_TRUE(events->Named(QVEvent::Error).empty());
  EXPECT_TRUE(events->Named(QVEvent::FrameRemoved).empty());
  // Joining both columns checks in one comparison that the row survived and still has no service
  // id.
  EXPECT_EQ(One("SELECT CAPTION || '|' || FRAME_ID FROM QV_TAB_FRAME WHERE LOCAL_ID = 1"), "new|0");
  EXPECT_EQ(LoopRequests(), 0u);
}

TEST_F(RemoteOperationsTest, ItemsWhoseLoopLeftTheClientAreDoneWithoutACall) {
  CFrameItem frame;
  frame.SetLoopId(9);
  frame.SetLocalId(1);
  CCommentItem comment;
  comment.SetLoopId(9);
  comment.SetLocalId(1);
  StartReplication();
  // Loop 9 has no row and the path leads to no file, so an error event would mean that the file
  // was tried before the loop was looked up.
  Manager()->AddFrameImageRequest(EFrameImageRequest::kFrameImage, 9, 1, "/nowhere");
  Manager()->AddCreateCommentRequest(comment);
  ASSERT_TRUE(Drained());
  EXPECT_TRUE(events->Named(QVEvent::Error).empty());
  EXPECT_EQ(LoopRequests(), 0u);
}

TEST_F(RemoteOperationsTest, OnlyALoopOnTheServiceCanBeImported) {
  AddLoop(1, 0, "Mine");
  AddLoop(2, 0, "Joined", 2);
  CRemoteReplicator remote(GetSessionPolicy());
  // For an own loop the import has a text of its own, while a joined loop gets the same text as in
  // the transfers.
  EXPECT_EQ(qvtest::ServiceErrorOf([&] { remote.ImportLoop(1, true); }),
            std::make_pair(1003, std::string("This loop is not uploaded to the server. Try again "
                                             "later or delete the loop.")));
  EXPECT_EQ(qvtest::ServiceErrorOf([&] { remote.ImportLoop(2, true); }),
            std::make_pair(1003, kJoinedCorrupted));
  // A refused import leaves the local rows in place.
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP"), "2");
}

}  // namespace
