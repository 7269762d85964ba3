// The local replicator's loop, comment, member and view-count operations:
// what the service answered lands in the rows and the loop cache under the
// local ids, with the events the windows follow; nothing is queued.
#include "replication/workers/CLocalReplicator.h"

#include <map>
#include <string>
#include <vector>

#include "data/managers/LoopCache.h"
#include "data/managers/tests/TablesFixture.h"
#include "data/model/CCommentItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CSubscriber.h"
#include "foundation/NotificationNames.h"
#include "foundation/log/tests/LogCapture.h"

namespace {

// A copy of one notification, taken while its bag is at hand. Keys the bag lacks are left out of
// the maps, so comparing a whole map also shows that none of the other recorded keys was sent.
struct Posted {
  std::string name;
  std::map<std::string, DWORD> numbers;
  std::map<std::string, std::string> texts;
};

class LocalReplicatorTest : public qvtest::TablesTest {
 protected:
  LocalReplicatorTest() {
    // The bag hands out untyped pointers, so the keys are split into two lists by the type their
    // values are cast to. A new key has to go into the list that matches its type, or its value is
    // misread.
    SetNotificationListener([this](const CString& name, CPropertyBag* bag) {
      Posted event{name.str(), {}, {}};
      for (const char* key : {"LoopId", "FrameId", "CommentId", "IsPlaying", "LoopExist"}) {
        if (auto* value = static_cast<DWORD*>(bag->GetValue(key))) event.numbers[key] = *value;
      }
      for (const char* key : {"LoopCaption", "LoopOwner", "SubscriberName"}) {
        if (auto* value = static_cast<CString*>(bag->GetValue(key)))
          event.texts[key] = value->str();
      }
      posted.push_back(event);
    });
  }
  // The listener captures this object, so it must be gone before the members are.
  ~LocalReplicatorTest() override { SetNotificationListener(nullptr); }

  // The loop as the service describes it.
  static std::shared_ptr<CLoopItem> Served(DWORD serverId, const char* caption) {
    auto loop = std::make_shared<CLoopItem>();
    loop->SetLoopId(serverId);
    loop->SetCaption(caption);
    loop->SetOwnerName("Ann");
    loop->SetMaxFrames(50);
    loop->SetLoopType(1);
    loop->SetShareable(true);
    return loop;
  }

  qvtest::LogCapture log{world.DataHome() / "Quorvale/Logs/server.log"};
  std::vector<Posted> posted;
  CLocalReplicator local;
};

TEST_F(LocalReplicatorTest, ALoopRowTakesTheServicesAnswerAndTheCacheFollows) {
  // The playing flag and the category are set here because the service's answer does not carry
  // them; they must survive the update.
  AddLoop({.localId = 4, .caption = "draft", .nowPlaying = 1, .category = "Family"});
  auto cached = std::make_shared<CLoopItem>();
  // Loading the loop first means the update has to refresh an entry that is already cached.
  // Without this, an outdated cache could go unnoticed.
  local.GetLoopById(4, cached);  // now in the loop cache

  auto served = Served(40, "Holiday");
  served->SetLocalId(4);
  // With true a second event about the ownership follows the first; the next test passes false and
  // gets one.
  local.UpdateLoopRow(served, true);

  EXPECT_EQ(One("SELECT LOOP_ID, CAPTION, OWNER_NAME, MAX_FRAMES, SHAREABLE, NOW_PLAYING, "
                "USER_CATEGORY FROM QV_TAB_LOOP"),
            "40|Holiday|Ann|50|1|1|Family");
  CLoopItem now;
  ASSERT_TRUE(CLoopCache::CopyTo(4, now));
  EXPECT_EQ(now.GetLoopId(), 40u);
  EXPECT_EQ(now.GetCaption(), "Holiday");
  EXPECT_TRUE(now.IsNowPlaying()) << "the columns left alone stay as the row has them";
  EXPECT_EQ(now.GetUserCategory(), "Family");
  // The cached item must take over the very date written to the row, not one of its own.
  EXPECT_EQ(std::to_string(now.GetModifiedDate()), One("SELECT MODIFIED_DATE FROM QV_TAB_LOOP"));
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, QVEvent::LoopUpdated);
  EXPECT_EQ(posted[1].name, QVEvent::LoopOwnershipUpdated);
  for (const Posted& event : posted) {
    // Listeners know loops by local id, so both events carry 4 and not the service's 40.
    EXPECT_EQ(event.numbers, (std::map<std::string, DWORD>{{"LoopId", 4}, {"IsPlaying", 1}}));
  }
}

TEST_F(LocalReplicatorTest, ALoopRowIsFoundByItsServiceIdWhenTheItemHasNoLocalId) {
  AddLoop({.localId = 4, .loopId = 40, .caption = "old"});
  // The item has no local id, so the row is looked up by service id: 40 leads to row 4, which is
  // changed and named in the event.
  local.UpdateLoopRow(Served(40, "new"), false);
  EXPECT_EQ(One("SELECT CAPTION FROM QV_TAB_LOOP WHERE LOCAL_ID = 4"), "new");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].numbers.at("LoopId"), 4u);
}

TEST_F(LocalReplicatorTest, ALoopDeletedMeanwhileChangesNothingAndPostsNothing) {
  auto served = Served(40, "Holiday");
  served->SetLocalId(4);
  // The table has no row 4. The call returns normally, and the failure shows only in the log.
  local.UpdateLoopRow(served, false);
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(log.WaitForText("Failed to update local Loop Item, Object"));
  EXPECT_TRUE(log.WaitForText("Loop doesn't exist"));
}

TEST_F(LocalReplicatorTest, ACommentFromTheServiceIsStoredUnderLocalIds) {
  AddLoop({.localId = 4, .loopId = 40});
  AddFrame(4, 7, 70, 1);
  auto comment = std::make_shared<CCommentItem>();
  comment->SetCommentId(500);
  // The comment names its loop and photo by service ids. Storing it translates 40 to 4 and 70 to
  // 7, and the new local id is written back into the item, which the checks below read.
  comment->SetLoopId(40);
  comment->SetFrameId(70);
  comment->SetCommentText("lovely");
  local.CreateCommentEx(comment, true);

  EXPECT_EQ(
      One("SELECT LOCAL_ID, COMMENT_ID, LOOP_ID, FRAME_ID, COMMENT_TEXT FROM QV_TAB_COMMENTS"),
      std::to_string(comment->GetLocalId()) + "|500|4|7|lovely");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, QVEvent::CommentAdded);
  // The comment id in the event is the local one, not the service's 500.
  EXPECT_EQ(
      posted[0].numbers,
      (std::map<std::string, DWORD>{
          {"LoopId", 4}, {"FrameId", 7}, {"CommentId", comment->GetLocalId()}, {"LoopExist", 1}}));

  // A comment on a photo the client does not have is dropped.
  posted.clear();
  auto stray = std::make_shared<CCommentItem>();
  stray->SetLoopId(40);
  // The loop is known but photo 71 is not, so the translation fails. The exception is caught
  // inside the call and logged, and the row count stays at 1.
  stray->SetFrameId(71);
  local.CreateCommentEx(stray, true);
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), "1");
  EXPECT_TRUE(log.WaitForText("Exception occurred in CLocalReplicator::CreateCommentEx, Details:"));
}

TEST_F(LocalReplicatorTest, ALoopJoinedElsewhereArrivesJoinedAndPlaying) {
  AddLoop({.localId = 4, .loopId = 40, .caption = "Mine"});
  auto joined = Served(77, "Theirs");
  local.CreateLoopEx(joined);
  // An ASSERT, because the id is needed for the query that follows.
  ASSERT_NE(joined->GetLocalId(), 0u);
  // The item came in with loop type 1, but the row holds type 2 and is marked as playing:
  // CreateLoopEx sets both itself.
  EXPECT_EQ(One("SELECT LOOP_ID || '|' || CAPTION || '|' || LOOP_TYPE || '|' || NOW_PLAYING "
                "FROM QV_TAB_LOOP WHERE LOCAL_ID = " + std::to_string(joined->GetLocalId())),
            "77|Theirs|2|1");
  CLoopItem cached;
  ASSERT_TRUE(CLoopCache::CopyTo(joined->GetLocalId(), cached));
  EXPECT_EQ(cached.GetLoopType(), 2);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, QVEvent::LoopSubscribed);
  EXPECT_EQ(posted[0].numbers, (std::map<std::string, DWORD>{{"LoopId", joined->GetLocalId()}}));
}

TEST_F(LocalReplicatorTest, ALoopDeletedOnTheServiceLeavesWithItsCaptionAndOwner) {
  AddLoop({.localId = 4, .loopId = 40, .caption = "Holiday", .nowPlaying = 1});
  // A comment with frame id 0 in this loop. It must go together with the loop, or it would stay
  // behind without an owner.
  AddComment(12, 120, 4, 0, 100);
  local.RemoveLoopEx(4);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), "0");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, QVEvent::RemoteLoopRemoved);
  EXPECT_EQ(posted[0].numbers, (std::map<std::string, DWORD>{{"LoopId", 4}, {"IsPlaying", 1}}));
  // The caption and owner travel in the event because the row is already deleted, and a listener
  // could no longer look them up.
  EXPECT_EQ(posted[0].texts, (std::map<std::string, std::string>{{"LoopCaption", "Holiday"},
                                                                 {"LoopOwner", "owner"}}));

  posted.clear();
  // Removing the loop a second time finds no row and must stay silent, so that listeners are told
  // of a removal once.
  local.RemoveLoopEx(4);
  EXPECT_TRUE(posted.empty());
}

TEST_F(LocalReplicatorTest, MembersViewsAndCommentRemovalsUseLocalIds) {
  AddLoop({.localId = 4, .loopId = 40});
  AddFrame(4, 7, 70, 1, "photo", 3);
  AddComment(12, 120, 4, 7, 100);

  auto member = std::make_shared<CSubscriber>();
  member->SetLoopId(40);
  member->SetName("Bob");
  local.CreateSubscriberEx(member);
  auto stranger = std::make_shared<CSubscriber>();
  // No local loop has the service id 41. This member is dropped with a log entry and must not
  // disturb the calls after it.
  stranger->SetLoopId(41);
  local.CreateSubscriberEx(stranger);
  // The photo starts with 3 views and ends with 9: the number is the service's total and replaces
  // the old one. Adding it would give 12.
  local.IncrementViewCount(4, 7, std::make_shared<DWORD>(9));
  local.RemoveCommentEx(4, 7, 12);

  EXPECT_EQ(One("SELECT VIEW_COUNT FROM QV_TAB_FRAME"), "9");
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), "0");
  // Five calls make two events: the unknown member posts nothing, the new view count is stored
  // without one, and only the member and the removed comment are announced.
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, QVEvent::SubscriberAdded);
  EXPECT_EQ(posted[0].numbers.at("LoopId"), 4u);
  EXPECT_EQ(posted[0].texts.at("SubscriberName"), "Bob");
  EXPECT_EQ(posted[1].name, QVEvent::CommentRemoved);
  EXPECT_EQ(posted[1].numbers,
            (std::map<std::string, DWORD>{{"LoopId", 4}, {"FrameId", 7}, {"CommentId", 12}}));
  EXPECT_TRUE(log.WaitForText(
      "Exception occurred in CLocalReplicator::CreateSubscriberEx.  Loop doesn't exist"));
}

}  // namespace
