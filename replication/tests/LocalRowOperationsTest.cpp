// The local replicator writing what the service answered into the loop and
// frame rows and the loop cache, and removing frames.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "data/model/CFrameArray.h"
#include "foundation/NotificationNames.h"
#include "replication/tests/TablesServiceSupport.h"

namespace {

using qvtest::EventCapture;

// Each test seeds a loop and one frame in the local tables, builds an item shaped like a service
// answer, passes it to a CLocalReplicator and then checks the row, the cached copy and the events.
// The two stores are read separately, rows by SQL and cached copies through the managers, so a
// write that reaches one of them alone shows up. SQL run straight on the tables bypasses the loop
// cache. A test that changes rows that way must clear the cache or make the same change there
// before it reads through a manager.
constexpr DWORD kLoop = 12;

class LocalRowOperationsTest : public rtest::TablesServiceTest {
 protected:
  // Both rows start with service id 0, as things not yet acknowledged, and with the local ids 12
  // and 1. Setting NOW_PLAYING by SQL is what later makes IsPlaying=1 appear in the expected
  // events.
  void SetUp() override {
    rtest::TablesServiceTest::SetUp();
    AddLocalLoop(kLoop, 0, 1, "draft caption");
    Run("UPDATE QV_TAB_LOOP SET NOW_PLAYING = 1");
    AddLocalFrame(kLoop, 1, 0, "new photo");
  }
  // The loop as the service answered its creation, copied when it was
  // queued: before the user started playing it and gave it a category.
  std::shared_ptr<CLoopItem> Answer() {
    auto loop = std::make_shared<CLoopItem>();
    loop->SetLocalId(kLoop);
    loop->SetLoopId(777);
    loop->SetCaption("caption");
    loop->SetOwnerName("Member 7001");
    loop->SetMaxFrames(150);
    // A date far in the past, so that a row which copied it would fail the check for a date of now
    // or later.
    loop->SetModifiedDate(4242);
    loop->SetLoopType(CLoopItem::kOwnLoop);
    return loop;
  }
  // Fills the cached loop with its frames so that a later update has a cached frame to change. The
  // frames are read first, then handed over inside Change as new heap copies that nothing here
  // deletes.
  void CacheFrames() {
    auto loop = std::make_shared<CLoopItem>();
    CLoopManagerBase().GetLoopById(kLoop, loop);
    auto all = std::make_shared<CFrameArray>();
    CFrameManagerBase().GetAllFramesForLoop(kLoop, all);
    CLoopCache::Change(kLoop, [&](CLoopItem& cached) {
      for (int i = 0; i < all->GetCount(); ++i)
        cached.AddCachedFrame(new CFrameItem(*(*all)[i]));
      cached.SetFramesCached(1);
    });
  }

  CLocalReplicator local;
};

TEST_F(LocalRowOperationsTest, TheLoopRowTakesTheServiceValuesAndKeepsTheClientsOwn) {
  // Reading the loop before the update puts a cached copy in place, so the later read shows
  // whether the update reached it.
  auto cached = std::make_shared<CLoopItem>();
  CLoopManagerBase().GetLoopById(kLoop, cached);
  EventCapture events;
  const long before = static_cast<long>(time(nullptr));

  local.UpdateLoopRow(Answer(), true);

  // The first four values come from Answer(). The last two, 1 and Mine, were in the row already
  // and are absent from the answer, so they show that a field the client owns is not reset to the
  // item's default.
  EXPECT_EQ(One("SELECT LOOP_ID, OWNER_NAME, CAPTION, MAX_FRAMES, NOW_PLAYING, "
                "USER_CATEGORY FROM QV_TAB_LOOP"),
            "777|Member 7001|caption|150|1|Mine");
  EXPECT_GE(std::stol(One("SELECT MODIFIED_DATE FROM QV_TAB_LOOP")), before) << "changed now";
  auto read = std::make_shared<CLoopItem>();
  CLoopManagerBase().GetLoopById(kLoop, read);  // the cached copy
  EXPECT_EQ(read->GetLoopId(), 777u);
  EXPECT_EQ(read->GetCaption(), "caption");
  EXPECT_TRUE(read->IsNowPlaying()) << "the item's stale flag does not reach the cache";
  EXPECT_EQ(read->GetUserCategory(), "Mine");
  // Events carry the local id 12, not the service id 777, and IsPlaying comes from the stored
  // loop, since the answer leaves that flag unset.
  const std::map<std::string, DWORD> bag = {{"LoopId", kLoop}, {"IsPlaying", 1}};
  EXPECT_EQ(events.Take(), (std::vector<EventCapture::Event>{
                               {QVEvent::LoopUpdated, bag}, {QVEvent::LoopOwnershipUpdated, bag}}));
}

TEST_F(LocalRowOperationsTest, ALoopFoundOnlyByItsServiceIdOrNotAtAll) {
  // With local id 0 the answer can be matched by 777 alone, so the row needs that id first. The
  // call also fills in the answer's local id, from 0 to 12.
  Run("UPDATE QV_TAB_LOOP SET LOOP_ID = 777");
  auto answer = Answer();
  answer->SetLocalId(0);
  answer->SetCaption("found by service id");
  local.UpdateLoopRow(answer, false);
  EXPECT_EQ(One("SELECT CAPTION FROM QV_TAB_LOOP"), "found by service id");
  EXPECT_EQ(answer->GetLocalId(), kLoop);

  EventCapture events;
  // This answer still carries 777, which a row has, but its local id 99 matches none. A local id
  // that is set decides the lookup, and the service id does not step in for it.
  auto gone = Answer();
  gone->SetLocalId(99);
  local.UpdateLoopRow(gone, false);  // deleted meanwhile: logged only
  EXPECT_TRUE(events.Take().empty());
}

TEST_F(LocalRowOperationsTest, TheFrameRowTakesTheServiceAnswer) {
  CacheFrames();
  EventCapture events;
  auto answer = std::make_shared<CFrameItem>();
  answer->SetLoopId(kLoop);
  answer->SetLocalId(1);
  answer->SetFrameId(5001);
  answer->SetCaption("new photo");
  answer->SetAuthorName("Member 7001");
  answer->SetMyFrame(true);
  answer->SetThumbImageUrl("/clients/7001/loops/777/frames/5001/thumb");
  local.UpdateFrameRow(answer, false);

  // The width 144 is not set on the answer, so it shows that a field the answer lacks keeps the
  // stored value.
  EXPECT_EQ(One("SELECT FRAME_ID, AUTHOR_NAME, MY_FRAME, THUMB_IMAGE_URL, THUMB_IMAGE_WIDTH, "
                "UPDATED_FRAME_DATE FROM QV_TAB_FRAME"),
            "5001|Member 7001|1|/clients/7001/loops/777/frames/5001/thumb|144|1");
  auto read = std::make_shared<CFrameItem>();
  CFrameManagerBase().GetFrameById(kLoop, 1, read);  // the cached copy
  EXPECT_EQ(read->GetFrameId(), 5001u);
  EXPECT_EQ(read->GetThumbImageWidth(), 144u) << "what the row kept, the cache keeps";
  EXPECT_EQ(events.Take(),
            (std::vector<EventCapture::Event>{
                {QVEvent::FrameUpdated, {{"LoopId", kLoop}, {"FrameId", 1}, {"IsPlaying", 1}}}}));

  // Unlike a missing loop, a missing frame row is an error to the caller. Frame id 5001 is stored
  // under local id 1 by now, yet it does not stand in for the unknown local id 2.
  answer->SetLocalId(2);
  EXPECT_THROW(local.UpdateFrameRow(answer, false), CServiceException) << "no such frame";
}

TEST_F(LocalRowOperationsTest, AnEditTheUserMakesWhileACreationIsAnsweredStays) {
  // The answer echoes the caption and rotation as they were sent. The user
  // edits them after the replicator has read the row and before it writes:
  // the user's transaction holds the database while the replicator's write
  // waits for it, and the cached copy changes with the row, as an edit
  // through the frame manager does.
  CacheFrames();
  // IMMEDIATE takes SQLite's write lock at once: the other thread can still read the old row, but
  // its write has to wait for the COMMIT below.
  Run("BEGIN IMMEDIATE");
  std::thread replicator([&] {
    auto answer = std::make_shared<CFrameItem>();
    answer->SetLoopId(kLoop);
    answer->SetLocalId(1);
    answer->SetFrameId(5001);
    answer->SetCaption("new photo");
    answer->SetMyFrame(true);
    local.UpdateFrameRow(answer, false);
  });
  // Gives the replicator time to read the unedited row and reach its blocked write. An edit made
  // before that read would not exercise the overlap.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Run("UPDATE QV_TAB_FRAME SET CAPTION = 'renamed', ROTATION = 90 WHERE LOCAL_ID = 1");
  CLoopCache::Change(kLoop, [](CLoopItem& cached) {
    CFrameItem* frame = cached.FindCachedFrame(1);
    // A failed ASSERT in this lambda returns from the lambda alone, and the test goes on to COMMIT
    // and join.
    ASSERT_NE(frame, nullptr);
    frame->SetCaption("renamed");
    frame->SetRotation(90);
  });
  // The commit has to come before the join, because the replicator is waiting for the lock that it
  // releases.
  Run("COMMIT");
  replicator.join();

  // The id is new from the answer and is taken. The echoed caption and the unset rotation equal
  // what the replicator read earlier, so they must not replace renamed and 90.
  EXPECT_EQ(One("SELECT FRAME_ID || '|' || CAPTION || '|' || ROTATION FROM QV_TAB_FRAME"),
            "5001|renamed|90");
  auto read = std::make_shared<CFrameItem>();
  CFrameManagerBase().GetFrameById(kLoop, 1, read);  // the cached copy
  EXPECT_EQ(read->GetFrameId(), 5001u);
  EXPECT_EQ(read->GetCaption(), "renamed");
  EXPECT_EQ(read->GetRotation(), 90);
}

TEST_F(LocalRowOperationsTest, AnAcknowledgedFrameKeepsWhatTheUserOwns) {
  // The stored frame: acknowledged as 5001, order 1, the user's own photo.
  struct Case {
    const char* name;
    int loopType;
    int myFrame;
    DWORD answerOrder;
    // Whether the answer's caption should reach the row, which goes with exactly one event. In an
    // own loop the user's photo is kept, and so is another member's photo whose order differs,
    // here 2 against the stored 1. In a joined loop the service wins.
    bool written;
  } cases[] = {
      {"own loop, the user's photo", 1, 1, 1, false},
      {"own loop, another member's photo reordered", 1, 0, 2, false},
      {"own loop, another member's photo in place", 1, 0, 1, true},
      {"joined loop, the user's photo reordered", 2, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("UPDATE QV_TAB_LOOP SET LOOP_TYPE = " + std::to_string(c.loopType));
    Run("UPDATE QV_TAB_FRAME SET FRAME_ID = 5001, CAPTION = 'mine', ORDER_NUM = 1, MY_FRAME = " +
        std::to_string(c.myFrame));
    // The updates above went past the cache. Without this the read below could return the previous
    // case's frame instead of the row just prepared.
    CLoopCache::Clear();
    auto answer = std::make_shared<CFrameItem>();
    CFrameManagerBase().GetFrameById(kLoop, 1, answer);
    answer->SetCaption("from the service");
    answer->SetOrderNum(c.answerOrder);
    EventCapture events;
    local.UpdateFrameRow(answer, false);
    EXPECT_EQ(One("SELECT CAPTION FROM QV_TAB_FRAME"), c.written ? "from the service" : "mine");
    EXPECT_EQ(events.Take().size(), c.written ? 1u : 0u);
  }

  // Nothing new: the row is left and nothing is announced.
  auto same = std::make_shared<CFrameItem>();
  // The last case left a joined loop, where an answer is normally written, so the silence here
  // comes from the values being equal.
  CFrameManagerBase().GetFrameById(kLoop, 1, same);
  EventCapture events;
  local.UpdateFrameRow(same, false);
  EXPECT_TRUE(events.Take().empty());
}

TEST_F(LocalRowOperationsTest, RemovingAFrameAnnouncesItAndAMissingOneIsOnlyLogged) {
  EventCapture events;
  local.RemoveFrameEx(kLoop, 1);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "0");
  EXPECT_EQ(events.Take(),
            (std::vector<EventCapture::Event>{
                {QVEvent::FrameRemoved, {{"LoopId", kLoop}, {"FrameId", 1}, {"IsPlaying", 1}}}}));
  // Take() has emptied the capture, so the check that follows sees events of this second call
  // alone.
  local.RemoveFrameEx(kLoop, 1);
  EXPECT_TRUE(events.Take().empty());
}

}  // namespace
