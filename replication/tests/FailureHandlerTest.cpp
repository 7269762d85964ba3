// The failure handler: the user's message for every kind ("on the server" or
// "in the client"), the clean-ups of failed creations, and a loop the
// service reports deleted.
#include "replication/workers/CFailureHandler.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/managers/tests/TablesFixture.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "replication/manager/CReplicaManager.h"

namespace {

// Calls a failure handler directly and then looks at the traces it leaves: the events it posts,
// the rows left in the local tables and the keys left in the request queue. The fixture collects
// events in `posted`, and tests of the clean-ups seed loops, photos and comments before the call.
// `posted` grows from call to call, so a test that makes several clears it in between. A reason
// that carries a code in brackets, like this one, leads to other results than the plain "why".
constexpr char kDeleted[] = "This loop has been deleted by the loop starter. (ERR_RQ_DELETED_LOOP)";

// One posted event: its name, its message and its numbers.
struct Posted {
  std::string name;
  std::string message;
  // Holds just the watched keys the event carried, so comparing the whole map also proves that
  // none of the others was sent.
  std::map<std::string, DWORD> numbers;
};

class FailureHandlerTest : public qvtest::TablesTest {
 protected:
  FailureHandlerTest() {
    // The listener copies what it needs out of the bag during the call and keeps no pointer into
    // it. It captures this, so it must be taken away before the fixture goes.
    SetNotificationListener([this](const CString& name, CPropertyBag* bag) {
      Posted event{name.str(), "", {}};
      // The casts count on MesgStr being a CString and on the four numbers being DWORDs. A null
      // value leaves the message empty, or the number out of the map.
      if (auto* text = static_cast<CString*>(bag->GetValue("MesgStr"))) event.message = text->str();
      for (const char* key : {"LoopId", "FrameId", "CommentId", "IsPlaying"}) {
        if (auto* value = static_cast<DWORD*>(bag->GetValue(key))) event.numbers[key] = *value;
      }
      posted.push_back(event);
    });
    // The clean-ups take waiting requests out of this queue; the tests read what is left with
    // GetQueuedKeys.
    handler.SetReplicaManager(&queue);
  }
  // Done while the members still exist, so that a later event cannot write into a destroyed
  // fixture.
  ~FailureHandlerTest() override { SetNotificationListener(nullptr); }

  // Sets the local id and the caption only. Anything else an event reports, such as IsPlaying, was
  // not put into the item by the test.
  std::shared_ptr<CLoopItem> LoopItem(DWORD localId, const char* caption) {
    auto loop = std::make_shared<CLoopItem>();
    loop->SetLocalId(localId);
    loop->SetCaption(caption);
    return loop;
  }

  std::vector<Posted> posted;
  // Declared before the handler, so the handler is destroyed first and does not outlive the queue
  // it was given.
  CReplicaManager queue;
  CFailureHandler handler;
};

// Runs nine kinds of failure twice, once for each side, and compares the full text. No loop or
// photo is seeded, so the names in the messages come from the items and the ticket passed in.
TEST_F(FailureHandlerTest, EachKindWordsItsMessageBySide) {
  auto frame = std::make_shared<CFrameItem>();
  frame->SetCaption("Beach");
  auto loop = LoopItem(4, "Holiday");
  struct Case {
    std::function<void(bool)> fail;
    std::string server;
    std::string client;
  };
  const std::vector<Case> cases = {
      {[&](bool r) { handler.RemoveLoopFailed(9, "why", r); },
       "Failed to delete the loop on the server.\r\nReason: why",
       "Failed to delete the loop in the client.\r\nReason: why"},
      {[&](bool r) { handler.SubscribeLoopFailed("T-1", "why", r); },
       "Server failed to subscribe loop for loop ticket 'T-1'.\r\nReason: why",
       "Client failed to subscribe loop for loop ticket 'T-1'.\r\nReason: why"},
      {[&](bool r) { handler.UpdateFrameFailed(frame, "why", r); },
       "Failed to update the frame 'Beach' on the server.\r\nReason: why",
       "Failed to update the frame 'Beach' in the client.\r\nReason: why"},
      {[&](bool r) { handler.SetThumbnailImageFailed(1, 2, "why", r); },
       "Failed to set thumbnail image for frame on the server.\r\nReason: why",
       "Failed to set thumbnail image for frame in the client.\r\nReason: why"},
      {[&](bool r) { handler.SetFrameImageFailed(1, 2, "why", r); },
       "Failed to set frame image for frame on the server.\r\nReason: why",
       "Failed to set frame image for frame in the client.\r\nReason: why"},
      {[&](bool r) { handler.RemoveFrameFailed(1, 2, "why", r); },
       "Failed to delete frame on the server.\r\nReason: why",
       "Failed to delete frame in the client.\r\nReason: why"},
      {[&](bool r) { handler.RemoveCommentFailed(1, 2, "why", r); },
       "Failed to delete comment on the server.\r\nReason: why",
       "Failed to delete comment in the client.\r\nReason: why"},
      {[&](bool r) { handler.UpdateLoopFailed(loop, "why", r); },
       "Failed to update the loop 'Holiday' on the server.\r\nReason: why",
       "Failed to update the loop 'Holiday' in the client.\r\nReason: why"},
      {[&](bool r) { handler.SendInvitationFailed(4, "why", r); },
       "Server failed to send invitation.\r\nReason: why",
       "Client failed to send invitation.\r\nReason: why"},
  };
  for (const Case& c : cases) {
    for (const bool remote : {true, false}) {
      posted.clear();
      c.fail(remote);
      // Ends the test if nothing was posted, because the next lines read posted[0]. One event also
      // means that these kinds announce no removal.
      ASSERT_EQ(posted.size(), 1u) << c.server;
      EXPECT_EQ(posted[0].name, QVEvent::Error);
      EXPECT_EQ(posted[0].message, remote ? c.server : c.client);
    }
  }
  posted.clear();
  // The service side is passed here too, yet an ignored failure posts nothing.
  handler.IgnoreFailure(1, 2, "why", true);
  EXPECT_TRUE(posted.empty());
}

TEST_F(FailureHandlerTest, AFailedLoopCreationRemovesTheLoopAndItsQueuedWork) {
  AddLoop({.localId = 4, .caption = "Holiday", .nowPlaying = 1});
  AddFrame(4, 7, 0, 1);
  // Loop 5 is the control: the clean-up has to pick requests by loop, not empty the whole queue.
  AddLoop({.localId = 5});
  CFrameItem frame;
  frame.SetLoopId(4);
  frame.SetLocalId(7);
  queue.AddCreateFrameRequest(frame, "/thumbs/4/7");
  queue.AddFrameImageRequest(EFrameImageRequest::kFrameImage, 4, 7, "/zoom/4/7");
  queue.AddUpdateLoopRequest(*LoopItem(5, "other"));

  handler.CreateLoopFailed(LoopItem(4, "Holiday"), "why", true);

  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, QVEvent::Error);
  // The texts for failed loops and photos put the name in double quotes and break the line with a
  // bare \n, where the other messages use \r\n. The comparison is exact, so the difference
  // matters.
  EXPECT_EQ(posted[0].message, "Failed to create loop \"Holiday\" on the server.\nReason: why");
  EXPECT_EQ(posted[1].name, QVEvent::LoopRemoved);
  // IsPlaying 1 matches the nowPlaying seeded in the table; the item passed in was not given it.
  EXPECT_EQ(posted[1].numbers, (std::map<std::string, DWORD>{{"LoopId", 4}, {"IsPlaying", 1}}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOCAL_ID = 4"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME WHERE LOOP_ID = 4"), "0");
  EXPECT_EQ(queue.GetQueuedKeys(), (std::vector<std::string>{"/LoopItem/UpdateLoop/5"}));

  posted.clear();
  // Loop 6 was never seeded, so there is nothing to remove and no LoopRemoved follows the error.
  handler.CreateLoopFailed(LoopItem(6, "Gone"), "why", false);
  ASSERT_EQ(posted.size(), 1u) << "a loop already gone is only reported";
  EXPECT_EQ(posted[0].message, "Failed to create loop \"Gone\" in the client.\nReason: why");
}

TEST_F(FailureHandlerTest, AFailedPhotoLeavesTheClientWithItsQueuedWorkAndTheLimitIsToldOnce) {
  AddLoop({.localId = 4, .caption = "Holiday", .nowPlaying = 1});
  AddFrame(4, 7, 0, 1, "Beach");
  AddFrame(4, 8, 0, 2, "Dunes");
  AddComment(3, 0, 4, 7, 100);
  // One item serves both requests, which differ only in the photo: 7 is about to fail and 8 must
  // keep its request.
  CFrameItem queued;
  queued.SetLoopId(4);
  queued.SetLocalId(7);
  queue.AddUpdateFrameRequest(queued);
  queued.SetLocalId(8);
  queue.AddUpdateFrameRequest(queued);
  auto frame = [](DWORD localId, const char* caption) {
    auto item = std::make_shared<CFrameItem>();
    item->SetLoopId(4);
    item->SetLocalId(localId);
    item->SetCaption(caption);
    return item;
  };
  // Without the settings key the limit reads as still to be told.
  ASSERT_FALSE(RegKey(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\Settings\\General").IsOpen());
  // The service's own words, "Full.", do not reach the user: a reason with this code is replaced
  // by the fixed text below.
  const std::string limit = "Full. (ERR_RQ_FRAME_LIMIT)";
  const std::string limitText =
      "The maximum loop size has been reached - no more photos may be added to this loop.";

  handler.CreateFrameFailed(frame(7, "Beach"), limit, true);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, QVEvent::Error);
  EXPECT_EQ(posted[0].message, limitText);
  EXPECT_EQ(posted[1].name, QVEvent::FrameRemoved);
  EXPECT_EQ(posted[1].numbers,
            (std::map<std::string, DWORD>{{"LoopId", 4}, {"FrameId", 7}, {"IsPlaying", 1}}));
  // Photo 7 is gone and photo 8 of the same loop stays, so the removal goes by photo and not by
  // loop. The comment on photo 7 leaves with it.
  EXPECT_EQ(One("SELECT GROUP_CONCAT(LOCAL_ID) FROM QV_TAB_FRAME"), "8");
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), "0");
  EXPECT_EQ(queue.GetQueuedKeys(), (std::vector<std::string>{"/FrameItem/UpdateFrame/4/8"}));

  // The limit was told once; the next refusal only removes the photo.
  posted.clear();
  // Photo 8 fails for the same reason, this time on the client's side. Its removal is still
  // announced, but without an Error event before it.
  handler.CreateFrameFailed(frame(8, "Dunes"), limit, false);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].name, QVEvent::FrameRemoved);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "0");

  // Any other reason is reported; a photo already gone is left alone.
  posted.clear();
  // Photo 9 has no row, so the error stands alone, without a FrameRemoved.
  handler.CreateFrameFailed(frame(9, "Gone"), "why", true);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].message, "Failed to create photo \"Gone\" on the server.\nReason: why");
}

// The loop and the photo are already there and only the comment fails, so the clean-up may touch
// nothing but the comment.
TEST_F(FailureHandlerTest, AFailedCommentLeavesNoLocalCommentBehind) {
  AddLoop({.localId = 4});
  AddFrame(4, 7, 70, 1);
  AddComment(12, 0, 4, 7, 100);
  auto comment = std::make_shared<CCommentItem>();
  comment->SetLocalId(12);
  comment->SetLoopId(4);
  comment->SetFrameId(7);

  handler.CreateCommentFailed(comment, "why", true);

  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].message, "Failed to create comment on the server.\r\nReason: why");
  EXPECT_EQ(posted[1].name, QVEvent::CommentRemoved);
  // The map has no IsPlaying: unlike the removal of a loop or a photo, this event does not carry
  // it.
  EXPECT_EQ(posted[1].numbers,
            (std::map<std::string, DWORD>{{"LoopId", 4}, {"FrameId", 7}, {"CommentId", 12}}));
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), "0");
}

// Three different requests run into the same reason, and each must end with the loop removed,
// whatever the request was about.
TEST_F(FailureHandlerTest, ALoopDeletedOnTheServiceLeavesTheClientToo) {
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"Failed to update the loop 'Holiday' on the server.\r\nReason: ",
       [&] { handler.UpdateLoopFailed(LoopItem(4, "Holiday"), kDeleted, true); }},
      {"Server failed to send invitation.\r\nReason: ",
       [&] { handler.SendInvitationFailed(4, kDeleted, true); }},
      {"Failed to create comment on the server.\r\nReason: ",
       [&] {
         auto comment = std::make_shared<CCommentItem>();
         comment->SetLocalId(12);
         comment->SetLoopId(4);
         handler.CreateCommentFailed(comment, kDeleted, true);
       }},
  };
  for (const auto& [prefix, fail] : cases) {
    // Seeded again for each case, because the case before has removed the loop and its comment.
    AddLoop({.localId = 4, .loopId = 40, .caption = "Holiday"});
    AddComment(12, 0, 4, 0, 100);
    posted.clear();
    fail();
    // A single event does both jobs: it carries the message and asks for the removal. No separate
    // Error or CommentRemoved is posted, not even for the failed comment.
    ASSERT_EQ(posted.size(), 1u) << prefix;
    EXPECT_EQ(posted[0].name, QVEvent::RemoveLoopFromPlayer);
    EXPECT_EQ(posted[0].message, prefix + kDeleted);
    // Looks at this one number instead of the whole map, so other numbers in the event would not
    // fail the test.
    EXPECT_EQ(posted[0].numbers.at("LoopId"), 4u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP"), "0") << prefix;
    EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), "0") << prefix;
  }
}

// A removal that fails because the loop is already deleted has reached its goal. With the reason
// "why" the same call posts an error, as the first test shows.
TEST_F(FailureHandlerTest, ARemovalThatFindsTheLoopDeletedSaysNothing) {
  handler.RemoveLoopFailed(40, kDeleted, true);
  EXPECT_TRUE(posted.empty());
}

}  // namespace
