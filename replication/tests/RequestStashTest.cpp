// The request stash at start: every stored row becomes the request its kind
// names, with the item read afresh, in the order stored; rows whose item or
// image is gone, and creations of items the service already has, are
// dropped; the rows read give way to the rows of the rebuilt requests.
// Requests rebuilt from service ids never meet the keys of local ids.
#include "replication/workers/CRequestStash.h"

#include <string>
#include <vector>

#include "data/managers/tests/TablesFixture.h"
#include "data/model/CLoopItem.h"
#include "foundation/log/tests/LogCapture.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/requests/RequestKeys.h"

namespace {

class RequestStashTest : public qvtest::TablesTest {
 protected:
  void Store(const std::string& kind, unsigned value1, unsigned value2, const std::string& text) {
    Run("INSERT INTO QV_TAB_REQUEST_STASH(REQUEST_ID, VALUE_1, VALUE_2, TEXT_PARAM) VALUES('" +
        kind + "'," + std::to_string(value1) + "," + std::to_string(value2) + ",'" + text + "')");
  }
  std::vector<std::string> Load() {
    stash.LoadRequests(queue);
    return queue.GetQueuedKeys();
  }

  qvtest::LogCapture log{world.DataHome() / "Quorvale/Logs/server.log"};
  CReplicaManager queue;
  CRequestStash stash;
};

TEST_F(RequestStashTest, EveryKindComesBackInStoredOrderUnderRowsOfItsOwn) {
  AddLoop({.localId = 3, .loopId = 30});
  AddLoop({.localId = 5, .loopId = 0});
  AddFrame(3, 9, 900, 1);
  AddFrame(3, 10, 1000, 2);  // nothing of it in the caches
  AddFrame(3, 12, 0, 3);
  AddComment(21, 0, 3, 9, 100);
  AddComment(22, 2200, 3, 9, 100);
  thumbs->Put(3, 9, Source("thumb.jpg").c_str());
  thumbs->Put(3, 12, Source("thumb.jpg").c_str());
  zooms->Put(3, 9, Source("zoom.jpg").c_str());

  Store("CreateLoop", 5, 0, "");
  Store("CreateLoop", 3, 0, "");  // the service has it: it was created before the end
  Store("CreateLoop", 4, 0, "");  // the loop is gone
  Store("UpdateLoop", 3, 0, "");
  Store("RemoveLoop", 55, 0, "");
  Store("RemoveLoopSubscription", 56, 0, "");
  Store("SubscribeLoop", 0, 0, "T-1");
  Store("SubscribeLoop", 0, 0, "");
  Store("CreateFrame", 3, 12, "");
  Store("CreateFrame", 3, 9, "");   // the service has it
  Store("CreateFrame", 3, 10, "");  // its thumbnail left the cache
  Store("UpdateFrame", 3, 9, "");
  Store("UpdateFrame", 3, 11, "");  // the frame is gone
  Store("RemoveFrame", 30, 900, "");
  Store("RemoveFrame", 77, 5, "");  // a loop the client no longer has
  Store("SetThumbnailImage", 3, 9, "");
  Store("SetFrameImage", 3, 9, "");
  Store("SetFrameImage", 3, 10, "");
  Store("CreateComment", 3, 21, "");
  Store("CreateComment", 3, 22, "");  // the service has it
  Store("RemoveComment", 30, 2100, "");
  Store("SendInvitation", 3, 0, "");

  EXPECT_EQ(Load(), (std::vector<std::string>{
                        "/LoopItem/CreateLoop/5",
                        "/LoopItem/UpdateLoop/3",
                        "/LoopItem/RemoveLoop/server/55",
                        "/LoopItem/RemoveLoop/server/56",
                        RequestKey::SubscribeLoop("T-1"),
                        "/FrameItem/CreateFrame/3/12",
                        "/FrameItem/UpdateFrame/3/9",
                        "/FrameItem/RemoveFrame/3/server/900",
                        "/FrameItem/RemoveFrame/server/77/5",
                        "/FrameItem/SetThumbnailImage/3/9",
                        "/FrameItem/SetFrameImage/3/9",
                        "/CommentItem/CreateComment/3/9/21",
                        "/CommentItem/RemoveComment/server/2100",
                    }));
  // What is left are the rebuilt requests' own rows, in queue order and in
  // the very form they were read in.
  EXPECT_EQ(Rows("SELECT REQUEST_ID || '|' || VALUE_1 || '|' || VALUE_2 || '|' || TEXT_PARAM "
                 "FROM QV_TAB_REQUEST_STASH ORDER BY LOCAL_ID"),
            (std::vector<std::string>{
                "CreateLoop|5|0|", "UpdateLoop|3|0|", "RemoveLoop|55|0|",
                "RemoveLoopSubscription|56|0|", "SubscribeLoop|0|0|T-1", "CreateFrame|3|12|",
                "UpdateFrame|3|9|", "RemoveFrame|30|900|", "RemoveFrame|77|5|",
                "SetThumbnailImage|3|9|", "SetFrameImage|3|9|", "CreateComment|3|21|",
                "RemoveComment|30|2100|"}));
  EXPECT_TRUE(log.WaitForText("Empty ticket found from Request Stash..."));
}

TEST_F(RequestStashTest, RebuiltRemovalsNeverMeetTheKeysOfLocalIds) {
  // Loop 55 here is a local id; 55 in the stash is another loop's service
  // id. Likewise comment 15.
  AddLoop({.localId = 3, .loopId = 30});
  AddLoop({.localId = 55, .loopId = 0});
  Store("RemoveLoop", 55, 0, "");
  Store("RemoveComment", 30, 15, "");
  Load();

  EXPECT_FALSE(queue.HasPendingRequestsForLoop(55));
  queue.AddRemoveLoopRequest(55, 0);
  queue.AddRemoveItemRequest(ERemoveItemRequest::kRemoveComment, 3, 15, 30, 0);
  // Neither newer request replaced the stored one.
  EXPECT_EQ(queue.GetQueuedKeys(),
            (std::vector<std::string>{"/LoopItem/RemoveLoop/server/55",
                                      "/CommentItem/RemoveComment/server/15",
                                      "/LoopItem/RemoveLoop/55", "/CommentItem/RemoveComment/15"}));
  // A failed creation of local loop 55 drops its own requests only.
  queue.DropQueuedRequestsForLoop(55);
  EXPECT_EQ(queue.GetQueuedKeys(), (std::vector<std::string>{"/LoopItem/RemoveLoop/server/55",
                                                             "/CommentItem/RemoveComment/server/15",
                                                             "/CommentItem/RemoveComment/15"}));
}

TEST_F(RequestStashTest, RebuiltFrameAndCommentRequestsStillCountAsTheirLoopsPendingWork) {
  AddLoop({.localId = 3, .loopId = 30});
  AddLoop({.localId = 4, .loopId = 40});
  AddLoop({.localId = 900, .loopId = 90});
  AddFrame(4, 1, 0, 1);
  AddComment(21, 0, 4, 1, 100);
  Store("RemoveFrame", 30, 900, "");
  Store("CreateComment", 4, 21, "");
  Load();

  EXPECT_TRUE(queue.HasPendingRequestsForLoop(3));
  EXPECT_TRUE(queue.HasPendingRequestsForLoop(4));
  // 900 is the removed frame's service id, not a loop of the client's.
  EXPECT_FALSE(queue.HasPendingRequestsForLoop(900));
  EXPECT_FALSE(queue.HasPendingRequestsForLoop(30));
}

TEST_F(RequestStashTest, RequestsStillQueuedAtTheNextCloseAreStoredAgainInTheSameForm) {
  AddLoop({.localId = 3, .loopId = 30});
  AddFrame(3, 9, 0, 1);
  AddComment(21, 0, 3, 9, 100);
  thumbs->Put(3, 9, Source("thumb.jpg").c_str());
  Store("CreateFrame", 3, 9, "");
  Store("RemoveLoop", 55, 0, "");
  Store("CreateComment", 3, 21, "");
  Store("RemoveFrame", 30, 900, "");
  Load();
  queue.Close();

  EXPECT_EQ(Rows("SELECT REQUEST_ID, VALUE_1, VALUE_2, TEXT_PARAM FROM QV_TAB_REQUEST_STASH "
                 "ORDER BY LOCAL_ID"),
            (std::vector<std::string>{"CreateFrame|3|9|", "RemoveLoop|55|0|", "CreateComment|3|21|",
                                      "RemoveFrame|30|900|"}));
}

TEST_F(RequestStashTest, ATableThatCannotBeEmptiedKeepsItsRowsForTheNextStart) {
  AddLoop({.localId = 3, .loopId = 30});
  Store("UpdateLoop", 3, 0, "");
  // Another writer holds the database: the rows can be read, not deleted.
  Run("BEGIN IMMEDIATE");
  const auto [code, text] = qvtest::ServiceErrorOf([&] { stash.LoadRequests(queue); });
  Run("ROLLBACK");
  EXPECT_EQ(code, SQLITE_BUSY) << text;
  EXPECT_EQ(One("SELECT REQUEST_ID FROM QV_TAB_REQUEST_STASH"), "UpdateLoop");
}

}  // namespace
