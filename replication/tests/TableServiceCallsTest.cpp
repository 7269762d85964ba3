// The table managers' calls to the service and their queued changes, with
// a real Main.db and the service stand-in: tickets, web link and member
// count asked at once, and comments queued with the replication manager.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/CommentManagerBase.h"
#include "data/managers/LoopCache.h"
#include "data/managers/LoopManagerBase.h"
#include "data/managers/tests/EventCapture.h"
#include "data/model/CCommentItem.h"
#include "foundation/NotificationNames.h"
#include "replication/workers/CRemoteRequestProcessor.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/tests/ReplicationTestSupport.h"
#include "testsupport/SqlRows.h"
#include "testsupport/TextPattern.h"

namespace {

namespace fs = std::filesystem;

// Some SQL strings and the Loops/12 paths below repeat this value as a literal, so they must
// change along with it.
constexpr DWORD kLocalLoop = 12;

// The managers under test reach the service through the globally installed session policy and
// request processor. The raw connection opens the same Main.db, so tests can seed and read rows
// without going through the managers.
class TableServiceCallsTest : public rtest::ServiceWorldTest {
 protected:
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    RegKey root(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true);
    // SQLite creates a missing database file but not its folder.
    fs::create_directories(Data() / "DB");
    CDatabaseManager* manager = CDatabaseManager::Instance();
    ASSERT_TRUE(manager->Open((Data() / "DB/Main.db").c_str()));
    manager->OpenConnection();
    ASSERT_EQ(sqlite3_open((Data() / "DB/Main.db").c_str(), &raw), SQLITE_OK);

    policy = NewClient();
    loop = NewLoopWithComments(policy, 1);
    SetSessionPolicy(policy);
    SetRemoteRequestProcessor(std::make_shared<CRemoteRequestProcessor>(waits.Timings()));
    // Ties local loop 12 to the loop just made on the service; the managers are called with the
    // local id and the service is asked with its own.
    AddLocalLoop(kLocalLoop, loop.loop_id);
  }
  // The queue and processor are global, so they are cleared before the database goes away. The
  // loop cache is emptied as well, or its loops would still be there for the next test.
  void TearDown() override {
    SetReplicationQueue(nullptr);
    SetRemoteRequestProcessor(nullptr);
    CLoopCache::Clear();
    sqlite3_close(raw);
    CDatabaseManager::DestroyInstance();
    rtest::ServiceWorldTest::TearDown();
  }

  fs::path Data() const { return world.DataHome() / "Quorvale"; }
  void Run(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  std::vector<std::string> Rows(const std::string& sql) { return qvtest::SqlRows(raw, sql); }
  // The INSERT names no columns, so its values must match the table's column count and order. A
  // serverId of 0 stands for a loop the service does not have.
  void AddLocalLoop(DWORD localId, DWORD serverId) {
    Run("INSERT INTO QV_TAB_LOOP VALUES(" + std::to_string(localId) + "," +
        std::to_string(serverId) + ",'me','Replicated','','',0,0,1,1,'',200,1,1,1,0,'')");
  }
  std::string LoopPath(const std::string& rest) const {
    return CSessionAgent::loop_path(policy->GetClientId(), loop.loop_id) + rest;
  }
  // Returns the code and text of a CServiceException, or -1 and an empty text when nothing is
  // thrown. Other exception types pass through and fail the test.
  static std::pair<int, std::string> ErrorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const CServiceException& e) {
      return {e.GetCode(), e.GetMessage()};
    }
    return {-1, ""};
  }

  rtest::RecordedWaits waits;
  std::shared_ptr<CSessionPolicy> policy;
  ServiceLoop loop;
  sqlite3* raw = nullptr;
  CLoopManagerBase loops;
};

TEST_F(TableServiceCallsTest, TicketsWebLinkAndMemberCountComeFromTheService) {
  std::string ticket;
  loops.GetLoopTicket(kLocalLoop, ticket);
  EXPECT_TRUE(qvtest::MatchesPattern(ticket, "[0-9a-f]{32}")) << ticket;
  EXPECT_EQ(Logged("GET", LoopPath("/ticket")).size(), 1u);

  std::string ownership;
  loops.GetOwnershipTicket(kLocalLoop, ownership);
  EXPECT_TRUE(qvtest::MatchesPattern(ownership, "[0-9a-f]{32}")) << ownership;
  EXPECT_NE(ownership, ticket);

  std::string text;
  std::string link;
  loops.GetWebLink(kLocalLoop, text, &link);
  // rfind with position 0 matches only at the start, so this is a prefix check.
  EXPECT_EQ(text.rfind("http", 0), 0u) << text;
  // The link carries the same join ticket that GetLoopTicket returned, not the ownership ticket.
  EXPECT_NE(link.find("/loops/join/" + ticket), std::string::npos) << link;
  std::string textOnly;
  loops.GetWebLink(kLocalLoop, textOnly);
  EXPECT_EQ(textOnly, text);

  // Starting from 99 shows that the call really writes the count.
  DWORD count = 99;
  loops.GetSubscriberCount(kLocalLoop, count);
  EXPECT_EQ(count, 1u) << "the owner is the only member";
}

TEST_F(TableServiceCallsTest, ALoopTheServiceDoesNotHaveIsNeverAskedFor) {
  AddLocalLoop(13, 0);
  // A failed call must leave the caller's string as it was.
  std::string ticket = "kept";
  auto [code, text] = ErrorOf([&] { loops.GetLoopTicket(13, ticket); });
  EXPECT_EQ(code, 1003);
  EXPECT_EQ(text,
            "This action cannot be performed offline. Make sure you are connected to the "
            "Internet.");
  EXPECT_EQ(ticket, "kept");
  EXPECT_EQ(ErrorOf([&] { loops.GetOwnershipTicket(13, ticket); }).first, 1003);
  std::string link;
  EXPECT_EQ(ErrorOf([&] { loops.GetWebLink(13, ticket, &link); }).first, 1003);
  // Only a loop deleted on the service is removed locally by GetWebLink; one that never reached it
  // keeps its row.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOCAL_ID = 13"),
            std::vector<std::string>{"1"});
  // The member count reports 0 here instead of throwing as the ticket and link calls do.
  DWORD count = 99;
  loops.GetSubscriberCount(13, count);
  EXPECT_EQ(count, 0u);
  // Loop 14 has no local row at all, which gives 1001 instead of the 1003 for a row without a
  // service id.
  EXPECT_EQ(ErrorOf([&] { loops.GetLoopTicket(14, ticket); }).first, 1001) << "no such loop";
}

TEST_F(TableServiceCallsTest, FailuresPassOnExceptForTheMemberCount) {
  service.InjectFault("GET", LoopPath("/ticket"), 503, 1);
  std::string ticket;
  EXPECT_EQ(ErrorOf([&] { loops.GetLoopTicket(kLocalLoop, ticket); }).first, 1132);
  EXPECT_TRUE(ticket.empty());

  // The 503 that became error 1132 for the ticket is swallowed here, and the count goes from 99 to
  // 0.
  service.InjectFault("*", LoopPath("/subscribers"), 503, 5);
  DWORD count = 99;
  loops.GetSubscriberCount(kLocalLoop, count);
  EXPECT_EQ(count, 0u);

  // Without the data service's request runner (an offline start).
  SetRemoteRequestProcessor(nullptr);
  // With no runner installed the code is 1110, which sets this case apart from a service that
  // answered with a failure.
  EXPECT_EQ(ErrorOf([&] { loops.GetLoopTicket(kLocalLoop, ticket); }).first, 1110);
  loops.GetSubscriberCount(kLocalLoop, count);
  EXPECT_EQ(count, 0u);
}

TEST_F(TableServiceCallsTest, AWebLinkOfALoopItsStarterDeletedRemovesTheLoopHere) {
  // A loop file and a comment row are added so the test can see that the removal covers the folder
  // and the comments as well as the loop's row.
  qvtest::WriteFile(Data() / "Loops/12/loopdata.xml", "<loop id=\"12\"/>");
  Run("INSERT INTO QV_TAB_COMMENTS VALUES(1, 5, 12, 0, 'a', 'b', 1)");
  {
    // Deletes the loop on the service only; the local row stays until GetWebLink learns of it.
    CSessionAgent owner(policy);
    owner.OpenService(false);
    owner.RemoveLoop(loop.loop_id);
  }
  std::string text;
  auto [code, message] = ErrorOf([&] { loops.GetWebLink(kLocalLoop, text); });
  EXPECT_EQ(code, 1133);
  EXPECT_EQ(message, "This loop has been deleted by the loop starter.");
  EXPECT_TRUE(Rows("SELECT * FROM QV_TAB_LOOP").empty());
  EXPECT_TRUE(Rows("SELECT * FROM QV_TAB_COMMENTS").empty());
  EXPECT_FALSE(fs::exists(Data() / "Loops/12"));

  // The tickets do not remove the loop.
  AddLocalLoop(kLocalLoop, loop.loop_id);
  EXPECT_EQ(ErrorOf([&] { loops.GetLoopTicket(kLocalLoop, text); }).first, 1133);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM QV_TAB_LOOP").front(), "1");
}

// Comments changed with the replicate flag go to the replication manager's
// queue; a manager that is never started keeps them there, and closing it
// writes them to the stash.
class CommentQueueTest : public TableServiceCallsTest {
 protected:
  void SetUp() override {
    TableServiceCallsTest::SetUp();
    manager = std::make_shared<CReplicaManager>(waits.Timings());
    SetReplicationQueue(manager);
  }
  void TearDown() override {
    // The forced connection state is global; without this reset it would carry over into later
    // tests.
    platform::ForceConnectedStateForTesting(std::nullopt);
    TableServiceCallsTest::TearDown();
  }
  // Takes the manager out of use as the queue, then closes it so that its requests are written
  // out. Ordering by LOCAL_ID gives them in the order they were stored.
  std::vector<std::string> StashAfterClose() {
    SetReplicationQueue(nullptr);
    manager->Close();
    return Rows("SELECT REQUEST_ID, VALUE_1, VALUE_2 FROM QV_TAB_REQUEST_STASH ORDER BY LOCAL_ID");
  }

  std::shared_ptr<CReplicaManager> manager;
  CCommentManagerBase comments;
};

TEST_F(CommentQueueTest, CreateQueuesThenPostsAndRemovePostsThenQueues) {
  using Event = qvtest::EventCapture::Event;
  // Local comment 56 has a service id, so its removal has something to send. It also makes 57 the
  // next local id.
  Run("INSERT INTO QV_TAB_COMMENTS VALUES(56, " + std::to_string(loop.comment_ids[0]) +
      ", 12, 0, 'me', 'on the service', 1)");
  qvtest::EventCapture events;
  auto item = std::make_shared<CCommentItem>();
  item->SetLoopId(kLocalLoop);
  item->SetFrameId(3);
  item->SetCommentText("new one");
  comments.CreateComment(item, true);
  EXPECT_EQ(item->GetLocalId(), 57u);
  EXPECT_TRUE(manager->HasPendingRequestsForLoop(kLocalLoop));

  comments.RemoveComment(56, true);
  EXPECT_TRUE(Rows("SELECT * FROM QV_TAB_COMMENTS WHERE LOCAL_ID = 56").empty());
  EXPECT_EQ(events.Take(),
            (std::vector<Event>{
                {"CommentCreated", {{"LoopId", 12}, {"FrameId", 3}, {"CommentId", 57}}},
                {"CommentRemoved", {{"LoopId", 12}, {"FrameId", 0}, {"CommentId", 56}}}}));
  // The creation is stored with local ids 12 and 57, since the new comment has no service id yet.
  // The removal is stored with service ids, because local row 56 is already deleted and could not
  // be looked up later.
  EXPECT_EQ(StashAfterClose(),
            (std::vector<std::string>{"CreateComment|12|57",
                                      "RemoveComment|" + std::to_string(loop.loop_id) + "|" +
                                          std::to_string(loop.comment_ids[0])}));
}

TEST_F(CommentQueueTest, AFullQueueOfflineRefusesBeforeChangingAnything) {
  Run("INSERT INTO QV_TAB_COMMENTS VALUES(56, 0, 12, 0, 'me', 'kept', 1)");
  // These 250 entries fill the queue. The manager is never started, so none of the callbacks run
  // and the queue stays full.
  for (int i = 0; i < 250; ++i) {
    manager->AddRequest("/Test/" + std::to_string(i),
                        [](auto, auto, auto, auto, bool) { return eReplicationDone; });
  }
  platform::ForceConnectedStateForTesting(false);
  qvtest::EventCapture events;
  auto item = std::make_shared<CCommentItem>();
  item->SetLoopId(kLocalLoop);
  auto [code, text] = ErrorOf([&] { comments.CreateComment(item, true); });
  EXPECT_EQ(code, 1110);
  EXPECT_EQ(text,
            "This action cannot be performed offline. Make sure you are connected to the "
            "Internet.");
  EXPECT_EQ(ErrorOf([&] { comments.RemoveComment(56, true); }).first, 1110);
  // Neither call touched the table: no new row was added and 56 is still there. The refusal
  // therefore has to come before the local change and before its event.
  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_COMMENTS"), std::vector<std::string>{"56"});
  EXPECT_TRUE(events.Take().empty());

  platform::ForceConnectedStateForTesting(true);
  // Back online the queue is still full but no longer refuses, so the call gets as far as finding
  // that comment 77 does not exist.
  EXPECT_EQ(ErrorOf([&] { comments.RemoveComment(77, true); }).first, 1041);
  // The filler keys do not belong to loop 12, so this shows that none of the failed calls queued
  // anything.
  EXPECT_FALSE(manager->HasPendingRequestsForLoop(kLocalLoop));
}

}  // namespace
