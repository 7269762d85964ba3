// The facade's loop, frame, comment, contact, profile, invitation and abuse
// operations on a real Main.db: what they store, queue and post, and the
// last error of each failure.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/model/CCommentItem.h"
#include "data/model/CCommentItemArray.h"
#include "data/model/CContactArray.h"
#include "data/model/CContactItem.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/requests/RequestKeys.h"
#include "replication/tests/MessageListTestSupport.h"
#include "replication/tests/ReplicationTestSupport.h"

namespace {

// The data service started offline with its replication manager taking
// requests (no threads run them), so what each operation queues stays
// visible.
class DataServerFacadeTest : public mtest::MessageListWorld {
 protected:
  // The order matters: the manager exists only once the service has started, so the queue link is
  // set after StartReplication. The event log is made last, which keeps start-up events out of the
  // counts.
  void SetUp() override {
    mtest::MessageListWorld::SetUp();
    RegKey machine(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true);
    Start();
    Server()->StartReplication();
    SetReplicationQueue(Server()->GetReplicaManager());
    events = std::make_unique<rtest::EventLog>();
  }
  // The queue link is a global pointer to the manager, so it is cleared before the base fixture
  // takes the world down.
  void TearDown() override {
    events.reset();
    SetReplicationQueue(nullptr);
    mtest::MessageListWorld::TearDown();
  }
  CDataServer* Server() { return CDataServer::Instance(); }
  std::vector<std::string> Keys() { return Server()->GetReplicaManager()->GetQueuedKeys(); }
  // Reads 0 after ClearLastError, so a test can also use it to show that a call set no error.
  int LastCode() { return Server()->GetLastError().code; }

  std::unique_ptr<rtest::EventLog> events;
};

// The second argument decides whether a change leaves this machine: with true it is stored, queued
// and posted as an event, with false it is only stored.
TEST_F(DataServerFacadeTest, LoopChangesQueueAndPostOnlyWhenReplicated) {
  auto loop = std::make_shared<CLoopItem>();
  loop->SetCaption("Mine");
  loop->SetLoopType(1);
  ASSERT_TRUE(Server()->CreateLoop(loop, true));
  // CreateLoop writes the new local id back into the item, and the queue key is built from that
  // id.
  const DWORD id = loop->GetLocalId();
  ASSERT_NE(id, 0u);
  EXPECT_EQ(Keys(), std::vector<std::string>{"/LoopItem/CreateLoop/" + std::to_string(id)});
  EXPECT_EQ(events->Count("LoopCreated"), 1u);

  loop->SetCaption("Renamed quietly");
  ASSERT_TRUE(Server()->UpdateLoop(loop, false));
  EXPECT_EQ(Keys().size(), 1u);
  EXPECT_EQ(events->Count("LoopUpdated"), 0u);
  auto read = std::make_shared<CLoopItem>();
  ASSERT_TRUE(Server()->GetLoopById(id, read));
  EXPECT_EQ(read->GetCaption().str(), "Renamed quietly");

  loop->SetCaption("Renamed");
  ASSERT_TRUE(Server()->UpdateLoop(loop, true));
  loop->SetCaption("Renamed again");
  ASSERT_TRUE(Server()->UpdateLoop(loop, true));
  // The newer update replaces the one still waiting.
  EXPECT_EQ(Keys(), (std::vector<std::string>{"/LoopItem/CreateLoop/" + std::to_string(id),
                                              "/LoopItem/UpdateLoop/" + std::to_string(id)}));
  // Events are not merged as the queued keys are: the two replicated updates post one each, and
  // the quiet one before them posts none.
  EXPECT_EQ(events->Count("LoopUpdated"), 2u);

  ASSERT_TRUE(Server()->SetNowPlaying(id, 0));
  // Starts at a value the answer cannot be, so the 0 below shows that the call wrote it.
  ULONG playing = 99;
  ASSERT_TRUE(Server()->GetNowPlayingCount(playing));
  EXPECT_EQ(playing, 0u);
}

// Runs each operation against an id with no row, or a profile with no address, and compares both
// the result and the last error.
TEST_F(DataServerFacadeTest, LoopFailuresGiveTheirCodes) {
  auto ghost = std::make_shared<CLoopItem>();
  ghost->SetLocalId(404);
  struct Case {
    const char* name;
    std::function<bool()> operation;
    bool result;
    int code;
  };
  DWORD serverId = 0;
  // Removal is the exception among the missing loops: having nothing to remove counts as success
  // and sets no error. Joining stops at the missing e-mail address, code 1005, before a request is
  // queued.
  const std::vector<Case> cases = {
      {"update of a missing loop", [&] { return Server()->UpdateLoop(ghost, false); }, false, 1001},
      {"play state of a missing loop", [&] { return Server()->SetNowPlaying(404, 1); }, false,
       1001},
      {"category of a missing loop", [&] { return Server()->SetCategory(404, "x"); }, false, 1001},
      {"server id of a missing loop", [&] { return Server()->GetLoopIdForLocalId(404, serverId); },
       false, 1001},
      {"removal of a missing loop", [&] { return Server()->RemoveLoop(404, true); }, true, 0},
      {"joining without an e-mail address", [&] { return Server()->SubscribeLoop("abc"); }, false,
       1005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the 0 expected of the removal is not hidden by the code the
    // case before it left.
    Server()->ClearLastError();
    EXPECT_EQ(c.operation(), c.result);
    EXPECT_EQ(LastCode(), c.code);
    if (c.code != 0) {
      EXPECT_FALSE(Server()->GetLastError().text.IsEmpty());
    }
  }
  // Even the removal asked for with replication queued nothing, because there was no loop to
  // remove.
  EXPECT_TRUE(Keys().empty());
}

// The same call fails with 1005 while the profile has no address. Storing the profile queues a
// request of its own, which stands ahead of the join.
TEST_F(DataServerFacadeTest, JoiningQueuesTheTicketOnceTheProfileHasAnAddress) {
  auto profile = std::make_shared<CUserProfile>();
  profile->SetFirstName("Ann");
  profile->SetEmail("ann@example.org");
  ASSERT_TRUE(Server()->SetUserProfile(profile));
  ASSERT_TRUE(Server()->SubscribeLoop("0123abcd"));
  EXPECT_EQ(Keys(),
            (std::vector<std::string>{"/UserProfile/Set", RequestKey::SubscribeLoop("0123abcd")}));

  // The profile went to the registry and reads back, with the client
  // parameters as its opaque info.
  auto read = std::make_shared<CUserProfile>();
  ASSERT_TRUE(Server()->GetUserProfile(read));
  EXPECT_EQ(read->GetFirstName().str(), "Ann");
  EXPECT_EQ(read->GetEmail().str(), "ann@example.org");
  EXPECT_NE(read->GetOpaqueInfo().str().find("&cp=W&cv="), std::string::npos);
}

TEST_F(DataServerFacadeTest, LoopListsComeThroughTheCacheInTheirOrder) {
  // Row i gets the modification time 1000 - i, so loop 1 is the newest and loop 22 the oldest. Odd
  // ids get type 1 and even ids type 2; multiples of 3 get category 'a' and the rest 'b'.
  for (unsigned i = 1; i <= 22; ++i) {
    Run("INSERT INTO QV_TAB_LOOP VALUES(" + std::to_string(i) + ",0,'o','L" + std::to_string(i) +
        "','','',0,0,0,0,'',-1," + std::to_string(100 + i) + "," + std::to_string(1000 - i) + "," +
        (i % 2 ? "1" : "2") + ",1,'" + (i % 3 ? "b" : "a") + "')");
  }
  CLoopArray recent;
  ASSERT_TRUE(Server()->GetNowPlayingLoopsByModified(recent));
  // The list stops at 20 although 22 loops qualify, which drops the two oldest, 21 and 22.
  ASSERT_EQ(recent.GetCount(), 20);
  EXPECT_EQ(recent.GetAt(0)->GetLocalId(), 1u);  // modified last
  EXPECT_EQ(recent.GetAt(19)->GetLocalId(), 20u);
  // No inserted value is 200, so this limit does not come from the rows.
  EXPECT_EQ(recent.GetAt(0)->GetMaxFrames(), 200);

  // Rows changed behind the cache's back do not show: the lists serve the
  // cached loops.
  Run("UPDATE QV_TAB_LOOP SET CAPTION = 'changed' WHERE LOCAL_ID = 1");
  CLoopArray own;
  ASSERT_TRUE(Server()->GetLoopsByType(1, own));
  // The odd ids from 1 to 21 make 11 loops of type 1.
  ASSERT_EQ(own.GetCount(), 11);
  EXPECT_EQ(own.GetAt(0)->GetCaption().str(), "L1");

  std::vector<CString> categories;
  ASSERT_TRUE(Server()->GetCategories(categories));
  // Each category is listed once, however many loops carry it.
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0].str(), "a");
  ULONG count = 0;
  ASSERT_TRUE(Server()->GetLoopCountByCategory("a", count));
  // The multiples of 3 up to 22 are 3, 6, 9, 12, 15, 18 and 21.
  EXPECT_EQ(count, 7u);
}

// The rows are inserted straight into the table, past the facade, so a count that fails to grow
// shows that the answer came from the cache.
TEST_F(DataServerFacadeTest, FrameListsAreCachedOnlyOnceSomethingWasRead) {
  AddLoop(7, "Seven", 2);
  auto loop = std::make_shared<CLoopItem>();
  ASSERT_TRUE(Server()->GetLoopById(7, loop));  // cached from now on

  CFrameArray none;
  // The two reads treat an empty loop differently: asking for all frames succeeds with an empty
  // array, while asking for a limited number returns false.
  ASSERT_TRUE(Server()->GetAllFramesForLoop(7, none));
  EXPECT_EQ(none.GetCount(), 0);
  CFrameArray limited;
  EXPECT_FALSE(Server()->GetFramesForLoop(7, 5, limited));

  // An empty read marked nothing complete: the next read sees new rows.
  AddFrame(7, 71, "ann");
  AddFrame(7, 72, "bob");
  CFrameArray two;
  ASSERT_TRUE(Server()->GetAllFramesForLoop(7, two));
  ASSERT_EQ(two.GetCount(), 2);

  // Now complete: served from the cache, not the table.
  AddFrame(7, 73, "cat");
  CFrameArray cached;
  ASSERT_TRUE(Server()->GetAllFramesForLoop(7, cached));
  EXPECT_EQ(cached.GetCount(), 2);
  CFrameArray first;
  // A limit below the number of cached frames cuts the list: 1 of 2.
  ASSERT_TRUE(Server()->GetFramesForLoop(7, 1, first));
  EXPECT_EQ(first.GetCount(), 1);

  // Frame 99 is in neither the cache nor the table. The call fails with 1011 and posts no event,
  // so the count of 1 below belongs to the removal of frame 71.
  EXPECT_FALSE(Server()->RemoveFrame(7, 99, false));
  EXPECT_EQ(LastCode(), 1011);
  ASSERT_TRUE(Server()->RemoveFrame(7, 71, true));
  EXPECT_EQ(events->Count("FrameRemoved"), 1u);
  CFrameArray after;
  ASSERT_TRUE(Server()->GetAllFramesForLoop(7, after));
  // The cached list of 71 and 72 loses 71 in place. A fresh read of the table would have given 2,
  // because row 73 is there as well.
  EXPECT_EQ(after.GetCount(), 1);
  DWORD serverId = 5;
  EXPECT_FALSE(Server()->GetFrameIdForLocalId(7, 71, serverId));
  EXPECT_EQ(LastCode(), 1011);
}

// A comment with frame id 0 belongs to the loop itself, and one with a frame id to that photo. The
// creation dates are set by hand, 100 and 200, so that the expected order does not depend on the
// clock.
TEST_F(DataServerFacadeTest, CommentsQueueTheirKeysAndReadNewestFirst) {
  AddLoop(7, "Seven", 1);
  AddFrame(7, 70, "ann");
  auto onLoop = std::make_shared<CCommentItem>();
  onLoop->SetLoopId(7);
  onLoop->SetCommentText("on the loop");
  onLoop->SetCreationDate(100);
  ASSERT_TRUE(Server()->CreateComment(onLoop, true));
  auto onPhoto = std::make_shared<CCommentItem>();
  onPhoto->SetLoopId(7);
  onPhoto->SetFrameId(70);
  onPhoto->SetCommentText("on the photo");
  onPhoto->SetCreationDate(200);
  ASSERT_TRUE(Server()->CreateComment(onPhoto, false));
  // Only the first comment was created with replication. Its key holds the loop, the frame and the
  // local comment id, with 0 standing for no photo.
  EXPECT_EQ(Keys(), std::vector<std::string>{"/CommentItem/CreateComment/7/0/" +
                                             std::to_string(onLoop->GetLocalId())});
  EXPECT_EQ(events->Count("CommentCreated"), 1u);

  auto forLoop = std::make_shared<CCommentItemArray>();
  // The loop's list takes in the comments on its photos too, newest first: date 200 comes before
  // 100.
  ASSERT_TRUE(Server()->GetCommentsForLoop(7, forLoop));
  ASSERT_EQ(forLoop->GetCount(), 2);
  EXPECT_EQ(forLoop->GetAt(0)->GetCommentText().str(), "on the photo");
  auto forPhoto = std::make_shared<CCommentItemArray>();
  ASSERT_TRUE(Server()->GetCommentsForFrame(7, 70, forPhoto));
  EXPECT_EQ(forPhoto->GetCount(), 1);
  CCommentItemArray byFrame;
  // This list is ordered by frame instead, so the older comment on the loop, frame 0, comes before
  // the one on photo 70.
  ASSERT_TRUE(Server()->GetComments(7, byFrame));
  ASSERT_EQ(byFrame.GetCount(), 2);
  EXPECT_EQ(byFrame.GetAt(0)->GetFrameId(), 0u);

  EXPECT_FALSE(Server()->RemoveComment(999, true));
  EXPECT_EQ(LastCode(), 1041);
  // The removal is queued even though the creation of this comment was not.
  ASSERT_TRUE(Server()->RemoveComment(onPhoto->GetLocalId(), true));
  EXPECT_EQ(Keys().back(), "/CommentItem/RemoveComment/" + std::to_string(onPhoto->GetLocalId()));
  ULONG count = 0;
  ASSERT_TRUE(Server()->GetLoopCommentCount(7, count));
  EXPECT_EQ(count, 1u);
}

// AddContact writes the new local id back into the item, and the later update and removal find the
// row by it.
TEST_F(DataServerFacadeTest, ContactsRoundTripAndSqlFailuresBecomeTheLastError) {
  CContactItem ann;
  ann.SetName("Ann");
  ann.SetEmail("ann@example.org");
  ASSERT_TRUE(Server()->AddContact(ann));
  ASSERT_NE(ann.GetLocalId(), 0u);
  ann.SetEmail("ann@example.net");
  ASSERT_TRUE(Server()->UpdateContact(ann));
  CContactItem ghost;
  ghost.SetLocalId(999);
  EXPECT_TRUE(Server()->UpdateContact(ghost));  // logged, not an error
  CContactArray contacts;
  ASSERT_TRUE(Server()->GetContacts(contacts));
  ASSERT_EQ(contacts.GetCount(), 1);
  EXPECT_EQ(contacts.GetAt(0)->GetEmail().str(), "ann@example.net");
  ASSERT_TRUE(Server()->RemoveContact(ann.GetLocalId()));

  // A broken table: the SQLite code and text, and the lock is free again.
  Run("DROP TABLE QV_TAB_CONTACT");
  // A code left by an earlier call must not pass for the one the broken table gives.
  Server()->ClearLastError();
  CContactArray none;
  EXPECT_FALSE(Server()->GetContacts(none));
  EXPECT_EQ(LastCode(), 1);  // SQLITE_ERROR
  EXPECT_FALSE(Server()->GetLastError().text.IsEmpty()) << Server()->GetLastError().text.str();
  EXPECT_FALSE(Server()->AddContact(ann));
  ULONG loops = 9;
  // The loop table is intact, so this read works as long as the failed contact calls left nothing
  // held.
  EXPECT_TRUE(Server()->GetLoopCount(loops));
}

TEST_F(DataServerFacadeTest, InvitationsAndAbuseReportsAreQueued) {
  AddLoop(7, "Seven", 2);
  AddFrame(7, 70, "ann");
  // An empty list of recipients is a success with nothing to send, so no request is queued. One
  // recipient makes one request.
  ASSERT_TRUE(Server()->SendInvitation(7, "Ann", "Lee", "ann@example.org", "Join", {}));
  EXPECT_TRUE(Keys().empty());
  ASSERT_TRUE(Server()->SendInvitation(7, "Ann", "Lee", "ann@example.org", "Join",
                                       {CString("bob@example.org")}));
  ASSERT_EQ(Keys().size(), 1u);
  EXPECT_EQ(Keys()[0], "");
  ASSERT_TRUE(Server()->ReportAbuse(7, 70, true, false, false, false, "no"));
  EXPECT_EQ(Keys().back(), "/ReportAbuse");
  // Loop 7 has no frame 71. The photo is looked up locally, so a wrong id fails at once instead of
  // being queued.
  EXPECT_FALSE(Server()->ReportAbuse(7, 71, true, false, false, false, "no"));
  EXPECT_EQ(LastCode(), 1011);

  // Without a queue (offline) nothing can be sent.
  SetReplicationQueue(nullptr);
  // The manager still exists here; clearing the link alone is enough for the operation to fail
  // with the offline code, 1110.
  EXPECT_FALSE(Server()->SendInvitation(7, "Ann", "Lee", "a@b", "Join", {CString("c@d")}));
  EXPECT_EQ(LastCode(), 1110);
}

}  // namespace
