// The queue of the replication manager: replacement by key, pending-work
// lookups, dropping, the offline limit, the keys of the request kinds and
// what Close writes to the stash.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "data/db/DatabaseManager.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/requests/RequestKeys.h"
#include "replication/tests/ReplicationTestSupport.h"

namespace {

namespace fs = std::filesystem;

using StashRow = std::tuple<std::string, long long, long long, std::string>;

// A queued function that notes its name when it is run or stashed.
class Journal {
 public:
  // The callable keeps a pointer to this journal, which must outlive any call. It ignores the
  // workers it is given and picks the list by the stash flag alone.
  ReplicationFunction Entry(const std::string& name) {
    return
        [this, name](std::shared_ptr<CRemoteReplicator>, std::shared_ptr<CLocalReplicator>,
                     std::shared_ptr<CFailureHandler>, std::shared_ptr<CRequestStash>, bool stash) {
          std::lock_guard<std::mutex> lock(mutex_);
          (stash ? stashed_ : run_).push_back(name);
          return eReplicationDone;
        };
  }
  std::vector<std::string> Stashed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stashed_;
  }
  std::vector<std::string> Run() {
    std::lock_guard<std::mutex> lock(mutex_);
    return run_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> stashed_;
  std::vector<std::string> run_;
};

// The shared manager is filled but not started, so its entries stay queued until a test drops them
// or closes the manager.
class ReplicaManagerQueueTest : public qvtest::PrivateWorldTest {
 protected:
  // The forced state lives outside the fixture, so it is lifted here; otherwise the online state
  // set at the end of one test would reach the next.
  void TearDown() override { platform::ForceConnectedStateForTesting(std::nullopt); }

  // Close stashes in queue order; the journal shows what was still queued.
  std::vector<std::string> QueuedNames() {
    // Closing is what makes the entries note their names, so call this after the last add or drop.
    manager.Close();
    return journal.Stashed();
  }

  CReplicaManager manager;
  Journal journal;
};

// A repeated key takes the older entry out and puts the new one at the end, not in its place. The
// queue goes from 7, 8, 9 to 7, 9, 8 when the second 8 arrives.
TEST_F(ReplicaManagerQueueTest, ANewerRequestReplacesAQueuedOneButNeverTheHead) {
  manager.AddRequest("/LoopItem/UpdateLoop/7", journal.Entry("head"));
  manager.AddRequest("/LoopItem/UpdateLoop/8", journal.Entry("first 8"));
  manager.AddRequest("/LoopItem/UpdateLoop/9", journal.Entry("9"));
  manager.AddRequest("/LoopItem/UpdateLoop/8", journal.Entry("second 8"));
  // Key 7 matches the entry at the head, which is left alone: both stay queued, the new one last.
  manager.AddRequest("/LoopItem/UpdateLoop/7", journal.Entry("behind the head"));
  // An empty key matches nothing, not even another empty key, so both of these stay.
  manager.AddRequest("", journal.Entry("invitation 1"));
  manager.AddRequest("", journal.Entry("invitation 2"));

  EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"head", "9", "second 8", "behind the head",
                                                     "invitation 1", "invitation 2"}));
}

TEST_F(ReplicaManagerQueueTest, PendingWorkOfALoopIsFoundByKeyAndPrefix) {
  struct Case {
    std::string key;
    bool pending_for_7;
  };
  // A loop's own keys have to match as a whole, so loop 70 is not taken for loop 7. Frame and
  // comment keys match up to the slash after the loop id: /7/ fits /7/3 but not /70/3. Creating
  // the loop and setting a zoom image do not count as pending work. The number in a RemoveComment
  // key is the comment's id, not the loop's.
  const std::vector<Case> cases = {
      {"/LoopItem/UpdateLoop/7", true},           {"/LoopItem/RemoveLoop/7", true},
      {"/LoopItem/CreateLoop/7", false},          {"/LoopItem/UpdateLoop/70", false},
      {"/FrameItem/CreateFrame/7/3", true},       {"/FrameItem/CreateFrame/70/3", false},
      {"/FrameItem/SetThumbnailImage/7/3", true}, {"/FrameItem/SetFrameImage/7/3", true},
      {"/FrameItem/SetZoomImage/7/3", false},     {"/FrameItem/UpdateFrame/7/3", true},
      {"/FrameItem/RemoveFrame/7/3", true},       {"/CommentItem/CreateComment/7/0/15", true},
      {"/CommentItem/RemoveComment/7", false},    {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    CReplicaManager one;
    one.AddRequest(c.key, journal.Entry(c.key));
    EXPECT_EQ(one.HasPendingRequestsForLoop(7), c.pending_for_7);
    one.DropQueuedRequestsForLoop(7);
    // The lone entry is also the head, so dropping, unlike replacement, does remove the head of a
    // manager that is not running.
    EXPECT_EQ(one.GetQueueLength(), c.pending_for_7 ? 0u : 1u);
  }
}

// The text of frame 12's update key is also the start of frame 123's, so frame keys are compared
// whole, while comments match by a prefix that ends in a slash, /7/12/. The frame's queued
// creation is kept; its update, its removal and its comments go.
TEST_F(ReplicaManagerQueueTest, DroppingAFramesRequestsSparesFramesWithALongerId) {
  manager.AddRequest("/FrameItem/UpdateFrame/7/12", journal.Entry("update 12"));
  manager.AddRequest("/FrameItem/UpdateFrame/7/123", journal.Entry("update 123"));
  manager.AddRequest("/FrameItem/RemoveFrame/7/12", journal.Entry("remove 12"));
  manager.AddRequest("/CommentItem/CreateComment/7/12/1", journal.Entry("comment 12"));
  manager.AddRequest("/CommentItem/CreateComment/7/123/2", journal.Entry("comment 123"));
  manager.AddRequest("/FrameItem/CreateFrame/7/12", journal.Entry("create 12"));

  manager.DropQueuedRequestsForFrame(7, 12);

  EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"update 123", "comment 123", "create 12"}));
}

TEST_F(ReplicaManagerQueueTest, AFullQueueAcceptsOnlyWhileConnected) {
  // Counting from 1 queues one less than the limit, 249 for a limit of 250. The empty keys keep
  // the entries from replacing one another.
  for (size_t i = 1; i < CReplicaManager::kOfflineQueueLimit; ++i) {
    manager.AddRequest("", journal.Entry("view"));
  }
  platform::ForceConnectedStateForTesting(false);
  EXPECT_TRUE(manager.CanAcceptRequest()) << "249 queued";
  manager.AddRequest("", journal.Entry("view"));
  EXPECT_FALSE(manager.CanAcceptRequest()) << "250 queued, offline";
  platform::ForceConnectedStateForTesting(true);
  EXPECT_TRUE(manager.CanAcceptRequest()) << "250 queued, online";
}

TEST_F(ReplicaManagerQueueTest, RequestKindsAreQueuedUnderTheirKeys) {
  CLoopItem loop;
  loop.SetLocalId(7);
  CFrameItem frame;
  frame.SetLoopId(7);
  frame.SetLocalId(12);
  CCommentItem onLoop;
  onLoop.SetLoopId(7);
  onLoop.SetLocalId(15);
  CCommentItem onFrame;
  onFrame.SetLoopId(7);
  onFrame.SetFrameId(12);
  onFrame.SetLocalId(16);

  manager.AddCreateLoopRequest(loop);
  manager.AddUpdateLoopRequest(loop);
  // Leaving a subscription shares the RemoveLoop key with removing a loop. With the same id, the
  // later removal of loop 9 would replace this entry.
  manager.AddRemoveSubscriptionRequest(8, 800);
  manager.AddSubscribeLoopRequest("ab12");
  manager.AddSendInvitationRequest(7, "A", "B", "a@b", "hi", {"c@d"});
  // With no addresses in the list nothing is queued: these two calls give one empty key, and the
  // other one in the expected list is the view count's.
  manager.AddSendInvitationRequest(7, "A", "B", "a@b", "hi", {});
  manager.AddCreateFrameRequest(frame, "/cache/7/12");
  manager.AddFrameImageRequest(EFrameImageRequest::kFrameImage, 7, 12, "/zoom/7/12");
  manager.AddFrameImageRequest(EFrameImageRequest::kZoomImage, 7, 12, "/zoom/7/12");
  manager.AddFrameImageRequest(EFrameImageRequest::kThumbnailImage, 7, 12, "/cache/7/12");
  manager.AddUpdateFrameRequest(frame);
  manager.AddIncrementViewCountRequest(7, 12, 3);
  // A comment on the loop itself has no frame id set, which leaves 0 in the frame's place: /7/0/15
  // against /7/12/16.
  manager.AddCreateCommentRequest(onLoop);
  manager.AddCreateCommentRequest(onFrame);
  manager.AddRemoveItemRequest(ERemoveItemRequest::kRemoveFrame, 7, 12, 700, 1200);
  manager.AddRemoveItemRequest(ERemoveItemRequest::kRemoveComment, 7, 15, 700, 1500);
  manager.AddRemoveLoopRequest(9, 900);

  EXPECT_EQ(manager.GetQueuedKeys(),
            (std::vector<std::string>{
                "/LoopItem/CreateLoop/7", "/LoopItem/UpdateLoop/7", "/LoopItem/RemoveLoop/8",
                RequestKey::SubscribeLoop("ab12"), "", "/FrameItem/CreateFrame/7/12",
                "/FrameItem/SetFrameImage/7/12", "/FrameItem/SetZoomImage/7/12",
                "/FrameItem/SetThumbnailImage/7/12", "/FrameItem/UpdateFrame/7/12", "",
                "/CommentItem/CreateComment/7/0/15", "/CommentItem/CreateComment/7/12/16",
                "/FrameItem/RemoveFrame/7/12", "/CommentItem/RemoveComment/15",
                "/LoopItem/RemoveLoop/9"}));
}

TEST_F(ReplicaManagerQueueTest, CloseStoresTheKeptKindsInQueueOrder) {
  const fs::path dbPath = world.DataHome() / "Quorvale/DB/Main.db";
  fs::create_directories(dbPath.parent_path());
  ASSERT_TRUE(CDatabaseManager::Instance()->Open(dbPath.c_str()));
  CDatabaseManager::Instance()->OpenConnection();

  CLoopItem loop;
  loop.SetLocalId(3);
  CFrameItem frame;
  frame.SetLoopId(3);
  frame.SetLocalId(9);
  CCommentItem comment;
  comment.SetLoopId(3);
  comment.SetLocalId(21);
  manager.AddCreateLoopRequest(loop);
  manager.AddCreateFrameRequest(frame, "/thumbs/3/9");
  manager.AddFrameImageRequest(EFrameImageRequest::kZoomImage, 3, 9, "/zoom/3/9");
  manager.AddSendInvitationRequest(3, "A", "B", "a@b", "hi", {"c@d"});
  manager.AddIncrementViewCountRequest(3, 9, 4);
  manager.AddSubscribeLoopRequest("T-1");
  manager.AddCreateCommentRequest(comment);
  // Removals are stored with the last ids passed, 33 and 2100 here and 55 for the loop, and not
  // with the 3, 21 and 5 before them.
  manager.AddRemoveItemRequest(ERemoveItemRequest::kRemoveComment, 3, 21, 33, 2100);
  manager.AddRemoveLoopRequest(5, 55);
  manager.Close();
  // The program's connection is closed before the file is read through a separate one, so the rows
  // checked are those that reached the file. Destroying the singleton keeps a later test from
  // inheriting this database.
  CDatabaseManager::Instance()->Close();
  CDatabaseManager::DestroyInstance();

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT REQUEST_ID, VALUE_1, VALUE_2, TEXT_PARAM FROM "
                               "QV_TAB_REQUEST_STASH ORDER BY LOCAL_ID",
                               -1, &select, nullptr),
            SQLITE_OK);
  std::vector<StashRow> rows;
  while (sqlite3_step(select) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(select, 3);
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                      sqlite3_column_int64(select, 1), sqlite3_column_int64(select, 2),
                      text ? reinterpret_cast<const char*>(text) : "");
  }
  sqlite3_finalize(select);
  sqlite3_close(db);

  // The invitation and the view count are not kept; the new zoom image comes
  // back as a frame image upload.
  EXPECT_EQ(rows, (std::vector<StashRow>{{"CreateLoop", 3, 0, ""},
                                         {"CreateFrame", 3, 9, ""},
                                         {"SetFrameImage", 3, 9, ""},
                                         {"SubscribeLoop", 0, 0, "T-1"},
                                         {"CreateComment", 3, 21, ""},
                                         {"RemoveComment", 33, 2100, ""},
                                         {"RemoveLoop", 55, 0, ""}}));
}

// The value is stored before the manager starts and read again after Close, so an unreadable
// version has to be replaced by an empty one in the registry too, not just in memory.
TEST_F(ReplicaManagerQueueTest, AStoredNotificationVersionThatCannotBeReadStartsOver) {
  struct Case {
    const char* stored;
    const char* kept;
  };
  for (const Case& c : {Case{"C12-5", "C12-5"}, Case{"Cx9-5", ""}, Case{"", ""}}) {
    SCOPED_TRACE(c.stored);
    RegKey root;
    ASSERT_TRUE(root.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true));
    root.WriteString("NotificationETag", c.stored);
    // A policy that reaches no service: the thread waits for a session.
    auto policy = std::make_shared<CSessionPolicy>();
    // Declared before the manager, since the wait function it hands over points back to it and has
    // to stay valid until the manager is gone.
    rtest::RecordedWaits waits;
    CReplicaManager one(waits.Timings());
    one.Start(policy);
    EXPECT_EQ(one.GetNotificationETag(), c.kept);
    one.Close();
    EXPECT_EQ(root.ReadString("NotificationETag", "?"), c.kept);
  }
}

// Keys are logged: a join's key tells tickets apart without showing one.
TEST(SubscribeLoopKeyTest, KeysTellTicketsApartWithoutShowingThem) {
  const std::string ticket = "0123456789abcdef0123456789abcdef";
  const std::string key = RequestKey::SubscribeLoop(ticket);
  // The same ticket has to give the same key, or a repeated join would not replace the one already
  // queued.
  EXPECT_EQ(key, RequestKey::SubscribeLoop(ticket));
  EXPECT_NE(key, RequestKey::SubscribeLoop("0123456789abcdef0123456789abcdee"));
  EXPECT_EQ(key.rfind("/SubscribeLoop/", 0), 0u);
  EXPECT_EQ(key.find(ticket.substr(0, 8)), std::string::npos) << key;
  EXPECT_EQ(key.find(ticket.substr(24)), std::string::npos) << key;
}

}  // namespace
