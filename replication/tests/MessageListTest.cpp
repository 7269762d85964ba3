// The message list as the data service runs it: events posted through
// PostNotification become messages and counts, the one-second "NewMessage"
// and the threshold event, the cap of 50, the walk and removal, and the
// loops excluded from alerts.
#include "replication/messages/CMessageList.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "replication/tests/MessageListTestSupport.h"

namespace {

using mtest::EventWindow;
using mtest::PostComment;
using mtest::PostFrameEvent;
using mtest::PostLoopRemoved;
using mtest::PostMember;

// These tests feed the running list with events and check the messages, counters and notifications
// that result. Most describe events as Event values, which Post() turns into the matching
// notification, and read the outcome back through Walk(), GetMessage() and GetNumNewMessages(). A
// fake timer records what the list starts and kills and fires only when a test says so, and an
// EventWindow collects what reaches the windows. Settings have to be stored before Start() to be
// seen, so the threshold tests use a fixture of their own. The last test runs on a real timer.
struct Event {
  const char* name;
  DWORD loop;
  DWORD item = 0;  // frame or comment id
  DWORD loopExists = 1;
};

// The three names are compared exactly, and any other name is sent as a frame event under the
// spelling given. That lets "frameadded" reach the list unchanged, but a comment event in other
// letters would go out as a frame event. The fixed "carol" and "Gone" are what the expected texts
// rely on.
void Post(const Event& event) {
  const std::string name = event.name;
  if (name == "SubscriberAdded") {
    mtest::PostMember(event.loop, "carol");
  } else if (name == "RemoteLoopRemoved") {
    mtest::PostLoopRemoved(event.loop, "Gone");
  } else if (name == "CommentAdded") {
    mtest::PostComment(event.loop, event.item, event.loopExists);
  } else {
    mtest::PostFrameEvent(event.name, event.loop, event.item, event.loopExists);
  }
}

// Loops 8 and 12, photo 79 and comment 799 are left out on purpose: the cases about items that are
// not stored, and about a removed loop, need them to be missing.
class MessageListTest : public mtest::MessageListWorld {
 protected:
  // Loop 5 is the user's own; 7 and 9 are joined. Frame 73 is the user's
  // own photo; comment 700 is on photo 71, comment 701 on the whole loop.
  void SetUp() override {
    mtest::MessageListWorld::SetUp();
    Start();
    AddLoop(5, "Five", 1);
    AddLoop(7, "Seven", 2);
    AddLoop(9, "Nine", 2);
    AddFrame(5, 50, "eve");
    AddFrame(7, 70, "ann");
    AddFrame(7, 71, "ann");
    AddFrame(7, 72, "ann");
    AddFrame(7, 73, "me", true);
    AddFrame(9, 90, "dan");
    AddComment(700, 7, 71, "bob");
    AddComment(701, 7, 0, "bob");
  }
};

struct Expected {
  const char* key;
  const char* text;
  int count;
  int loopId;
  int frameId;
  int type;
  int loopType;
  const char* author;
  const char* title;
};

// The last field is the expected unread number, which counts groups and not messages. It can
// exceed the number of messages, since a later group of the same loop and kind rewrites the
// earlier message.
struct BuildCase {
  const char* name;
  std::vector<Event> events;
  std::vector<Expected> messages;
  int newGroups;
};

TEST_F(MessageListTest, EventsBuildOneMessagePerLoopAndKind) {
  // Photos in loops 7, 9 and 7 again open three groups but leave two messages, the one for loop 7
  // back at a count of 1. A photo, a comment and a photo in loop 7 stay one group, yet the photo
  // count restarts at 1. A deletion between two photos of loop 7 also restarts the count, but
  // coming back to loop 7 opens no further group, so the unread number is 2.
  const std::vector<BuildCase> cases = {
      {"three photos of one loop make one message",
       {{"FrameAdded", 7, 70}, {"FrameAdded", 7, 71}, {"FrameAdded", 7, 72}},
       {{"7-frame", "3 new photos in \"Seven\"", 3, 7, 72, 1, 2, "ann", "Seven"}},
       1},
      {"another loop in between restarts the group",
       {{"FrameAdded", 7, 70}, {"FrameAdded", 9, 90}, {"FrameAdded", 7, 71}},
       {{"7-frame", "1 new photo in \"Seven\"", 1, 7, 71, 1, 2, "ann", "Seven"},
        {"9-frame", "1 new photo in \"Nine\"", 1, 9, 90, 1, 2, "dan", "Nine"}},
       3},
      {"another kind in between restarts the count, not the group",
       {{"FrameAdded", 7, 70}, {"CommentAdded", 7, 700}, {"FrameAdded", 7, 71}},
       {{"7-frame", "1 new photo in \"Seven\"", 1, 7, 71, 1, 2, "ann", "Seven"},
        {"7-comment", "1 new comment in \"Seven\"", 1, 7, 71, 2, 2, "bob", "Seven"}},
       1},
      {"changed photos",
       {{"FrameImageUpdated", 7, 70}, {"FrameImageUpdated", 7, 72}},
       {{"7-updatedframe", "2 updated photos in \"Seven\"", 2, 7, 72, 6, 2, "ann", "Seven"}},
       1},
      {"comments carry the photo they are on",
       {{"CommentAdded", 7, 701}, {"CommentAdded", 7, 700}},
       {{"7-comment", "2 new comments in \"Seven\"", 2, 7, 71, 2, 2, "bob", "Seven"}},
       1},
      {"a member of the user's own loop",
       {{"SubscriberAdded", 5}},
       {{"5-subscriber", "1 new member in \"Five\"", 1, 5, 0, 3, 1, "carol", "Five"}},
       1},
      {"a deleted loop stands alone",
       {{"FrameAdded", 7, 70}, {"RemoteLoopRemoved", 12}, {"FrameAdded", 7, 71}},
       {{"7-frame", "1 new photo in \"Seven\"", 1, 7, 71, 1, 2, "ann", "Seven"},
        {"12-loopdelete", "Loop \"Gone\" has been deleted", 1, 0, 0, 4, 0, "", "Gone"}},
       2},
      {"event names match in any letter case",
       {{"frameadded", 9, 90}, {"frameadded", 9, 90}},
       {{"9-frame", "2 new photos in \"Nine\"", 2, 9, 90, 1, 2, "dan", "Nine"}},
       1},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Groups start empty at every start of the program.
    List()->ClearMessages();
    Restart();
    // The unread number is kept in msg.dat and comes back with a restart, so it has to be zeroed
    // after it.
    List()->ResetNumNewMessages();

    for (const Event& event : c.events)
      Post(event);

    // Together with the lookups by key below, the exact size rules out extra messages.
    EXPECT_EQ(Walk().size(), c.messages.size());
    for (const Expected& want : c.messages) {
      SCOPED_TRACE(want.key);
      CMessageItem got;
      ASSERT_TRUE(List()->GetMessage(want.key, got));
      EXPECT_EQ(got.GetMessage().str(), want.text);
      EXPECT_EQ(got.GetCount(), want.count);
      EXPECT_EQ(got.GetLoopId(), want.loopId);
      EXPECT_EQ(got.GetFrameId(), want.frameId);
      EXPECT_EQ(got.GetMessageType(), want.type);
      EXPECT_EQ(got.GetLoopType(), want.loopType);
      EXPECT_EQ(got.GetAuthor().str(), want.author);
      EXPECT_EQ(got.GetLoopTitle().str(), want.title);
    }
    EXPECT_EQ(List()->GetNumNewMessages(), c.newGroups);
  }
}

TEST_F(MessageListTest, EventsAboutOwnOrMissingItemsMakeNoMessageAndNoTimer) {
  // Photo 70 is stored, but in loop 7, so naming it with loop 9 must fail too. In two cases
  // everything is stored and only the trailing 0, the flag that the loop exists, makes the event
  // void.
  const std::vector<std::pair<const char*, Event>> cases = {
      {"the user's own photo", {"FrameAdded", 7, 73}},
      {"the user's own changed photo", {"FrameImageUpdated", 7, 73}},
      {"a member of a joined loop", {"SubscriberAdded", 7}},
      {"a photo of a loop that does not exist", {"FrameAdded", 7, 70, 0}},
      {"a comment of a loop that does not exist", {"CommentAdded", 7, 700, 0}},
      {"a loop that is not stored", {"FrameAdded", 8, 70}},
      {"a photo that is not stored", {"FrameAdded", 7, 79}},
      {"a photo of another loop", {"FrameAdded", 9, 70}},
      {"a comment that is not stored", {"CommentAdded", 7, 799}},
      {"a member of a loop that is not stored", {"SubscriberAdded", 8}},
      {"an event the list does not turn into messages", {"FrameRemoved", 7, 70}},
  };
  for (const auto& [name, event] : cases) {
    SCOPED_TRACE(name);
    Post(event);
    EXPECT_TRUE(Walk().empty());
    EXPECT_EQ(List()->GetNumNewMessages(), 0);
    // A timer started here would later announce a new message although the list had not changed.
    EXPECT_TRUE(timer->Starts().empty());
  }
  // A bag without the ids it needs is ignored too.
  PostNotification(QVEvent::FrameAdded, QVBagKey::LoopId, 7, "end");
  PostNotification(QVEvent::RemoteLoopRemoved, QVBagKey::LoopCaption, CString("x"), "end");
  // Calls the handler directly, with no bag at all.
  List()->OnNotification(QVEvent::FrameAdded, nullptr);
  EXPECT_TRUE(Walk().empty());
  EXPECT_TRUE(timer->Starts().empty());
}

TEST_F(MessageListTest, ABurstOfMessagesPostsOneNewMessageWhenTheTimerFires) {
  EventWindow window;
  Post({"FrameAdded", 7, 70});
  Post({"CommentAdded", 7, 700});
  Post({"FrameAdded", 9, 90});

  // Every message restarts the one-second timer: one is left.
  const auto starts = timer->Starts();
  // Stops the test before the entries are indexed below.
  ASSERT_EQ(starts.size(), 3u);
  for (const auto& start : starts) {
    EXPECT_EQ(start.delay, 1000u);
    EXPECT_EQ(start.resolution, 1000u);
  }
  // Each new message kills the timer before it, so the first two are gone and the third is the one
  // pending.
  EXPECT_EQ(timer->Kills(), (std::vector<UINT>{starts[0].id, starts[1].id}));
  EXPECT_EQ(timer->Pending(), 1u);

  timer->FirePending();
  ASSERT_TRUE(qvtest::WaitFor([&] { return window.NewMessages() == 1; }));

  // The fired timer is forgotten: the next message starts a new one and
  // kills nothing.
  Post({"FrameAdded", 7, 71});
  EXPECT_EQ(timer->Starts().size(), 4u);
  // Still the two kills from the burst: killing the id of a timer that has already fired would
  // make it three.
  EXPECT_EQ(timer->Kills().size(), 2u);
}

TEST_F(MessageListTest, AKilledTimerThatFiresAnywayPostsNothing) {
  EventWindow window;
  Post({"FrameAdded", 7, 70});
  Post({"FrameAdded", 7, 71});
  // The copied entries keep their callbacks usable after the list has killed the timer, which is
  // what lets the test play a late one.
  const auto starts = timer->Starts();
  ASSERT_EQ(starts.size(), 2u);

  // The first timer's callback was already running when it was killed.
  starts[0].callback();
  timer->FirePending();
  // Waits for at least one event and drains the window before the exact check, so a second,
  // unwanted event has its chance to arrive and be counted.
  ASSERT_TRUE(qvtest::WaitFor([&] { return window.NewMessages() >= 1; }));
  window.Drain();
  EXPECT_EQ(window.NewMessages(), 1u);
}

TEST_F(MessageListTest, ThePendingTimerIsKilledAtShutdown) {
  EventWindow window;
  Post({"FrameAdded", 7, 70});
  const auto starts = timer->Starts();
  ASSERT_EQ(starts.size(), 1u);
  // Destroying the service takes the list with it. The callback run below therefore outlives its
  // list and must notice that without posting anything.
  CDataServer::DestroyInstance();
  EXPECT_EQ(timer->Pending(), 0u);
  starts[0].callback();
  window.Drain();
  EXPECT_EQ(window.NewMessages(), 0u);
  // With the list gone, events reach the windows alone.
  Post({"FrameAdded", 7, 71});
  EXPECT_EQ(timer->Starts().size(), 1u);
}

// With storeSettings false the two numbers are not used, because the whole settings key is removed
// instead.
struct ThresholdCase {
  const char* name;
  bool storeSettings;
  DWORD notifyUpdates;
  DWORD minimumCount;
  int messages;
  std::vector<std::string> keys;
};

// Does not build on MessageListTest, whose SetUp() already starts the service; here the settings
// have to be in the registry first.
class MessageListThresholdTest : public mtest::MessageListWorld,
                                 public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(MessageListThresholdTest, ThresholdEventsFollowTheSettings) {
  const ThresholdCase& c = GetParam();
  if (!c.storeSettings) {
    RegKey settings(HKEY_CURRENT_USER, (std::string(GetRegistryRoot()) + "\\Settings").c_str());
    ASSERT_TRUE(settings.DeleteTree(true));
  } else {
    SetGeneralSettings(c.notifyUpdates, c.minimumCount);
  }
  Start();
  EventWindow window;
  // Each event names another loop, so each one makes a message of its own.
  for (int i = 1; i <= c.messages; ++i)
    PostLoopRemoved(static_cast<DWORD>(i), "Gone");
  window.Drain();
  // With a minimum of 3 and seven messages, the third and the sixth raise the event and the
  // seventh begins a new round. A stored notify value of 2 counts as off, as only 1 turns alerts
  // on.
  EXPECT_EQ(window.ThresholdKeys(), c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Settings,
    MessageListThresholdTest,
    ::testing::Values(
        ThresholdCase{"every_message", true, 1, 1, 2, {"1-loopdelete", "2-loopdelete"}},
        ThresholdCase{"every_third", true, 1, 3, 7, {"3-loopdelete", "6-loopdelete"}},
        ThresholdCase{"notify_off", true, 0, 1, 3, {}},
        ThresholdCase{"notify_not_exactly_one", true, 2, 1, 3, {}},
        ThresholdCase{"no_settings_key", false, 0, 0, 3, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageListTest, AlertSettingsTakeEffectAndAreStored) {
  EventWindow window;
  // Message 1 is counted silently. With the minimum then set to 2, message 2 completes the pair
  // and raises the event, and message 3 starts the next pair.
  List()->SetNotifyUpdates(false);
  PostLoopRemoved(1, "Gone");
  List()->SetNotifyUpdates(true);
  List()->SetMinimumMessageCount(2);
  PostLoopRemoved(2, "Gone");
  PostLoopRemoved(3, "Gone");
  window.Drain();
  // The message made while alerts were off still counted.
  EXPECT_EQ(window.ThresholdKeys(), (std::vector<std::string>{"2-loopdelete"}));

  Restart();
  EXPECT_TRUE(List()->GetNotifyUpdates());
  EXPECT_EQ(List()->GetMinimumMessageCount(), 2);
  // Storing the opposite value as well shows that the setting is really read back, since a fixed
  // default could match only one of the two.
  List()->SetNotifyUpdates(false);
  Restart();
  EXPECT_FALSE(List()->GetNotifyUpdates());
}

TEST_F(MessageListTest, TheFiftyFirstMessageDropsTheOldest) {
  for (DWORD loop = 1; loop <= 51; ++loop)
    PostLoopRemoved(loop, "Gone");
  const auto all = Walk();
  ASSERT_EQ(all.size(), 50u);
  CMessageItem message;
  EXPECT_FALSE(List()->GetMessage("1-loopdelete", message));
  EXPECT_TRUE(List()->GetMessage("2-loopdelete", message));
  EXPECT_TRUE(List()->GetMessage("51-loopdelete", message));
  // Dropping a message from the full list does not lower the unread number.
  EXPECT_EQ(List()->GetNumNewMessages(), 51);
}

TEST_F(MessageListTest, TheWalkGoesNewestFirstAndShowsMessagesOfTheSameSecond) {
  Post({"FrameAdded", 7, 70});
  Post({"FrameAdded", 9, 90});
  Post({"SubscriberAdded", 5});
  std::vector<std::string> texts;
  for (const CMessageItem& message : Walk())
    texts.push_back(message.GetMessage().str());
  // The three messages normally fall within one second, so their timestamps cannot order them; the
  // one that arrived last must still come first.
  EXPECT_EQ(texts, (std::vector<std::string>{"1 new member in \"Five\"", "1 new photo in \"Nine\"",
                                             "1 new photo in \"Seven\""}));

  CMessageItem message;
  // The walk above ran to its end, so there is nothing left to continue.
  EXPECT_FALSE(List()->GetNextMessage(message)) << "no walk runs";
  List()->ClearMessages();
  EXPECT_FALSE(List()->GetFirstMessage(message));
  EXPECT_FALSE(List()->GetNextMessage(message));
}

TEST_F(MessageListTest, AWalkDoesNotHoldOffEventsFromOtherThreads) {
  Post({"FrameAdded", 7, 70});
  Post({"FrameAdded", 9, 90});
  CMessageItem message;
  ASSERT_TRUE(List()->GetFirstMessage(message));

  auto other = std::async(std::launch::async, [] { PostLoopRemoved(12, "Gone"); });
  // The post completes while the walk is still open. If a walk kept the list locked until its end,
  // the other thread would be stuck here.
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);

  // The walk goes on over what was there when it began.
  ASSERT_TRUE(List()->GetNextMessage(message));
  // The first message was the photo in loop 9, so this is the second and last. The deletion of
  // loop 12 came after the walk began and shows up only in a new one.
  EXPECT_EQ(message.GetMessage().str(), "1 new photo in \"Seven\"");
  EXPECT_FALSE(List()->GetNextMessage(message));
  EXPECT_EQ(Walk().size(), 3u);
}

TEST_F(MessageListTest, RemoveMessageTakesOutOneLoopAndKind) {
  Post({"FrameAdded", 7, 70});
  Post({"CommentAdded", 7, 700});
  Post({"FrameAdded", 9, 90});

  // Numbers that stand for no kind must leave the list as it is, even though loop 7 has messages.
  List()->RemoveMessage(7, 5);  // a kind without messages
  List()->RemoveMessage(7, 0);
  EXPECT_EQ(Walk().size(), 3u);
  List()->RemoveMessage(7, CMessageItem::kNewPhotos);
  CMessageItem message;
  EXPECT_FALSE(List()->GetMessage("7-frame", message));
  EXPECT_TRUE(List()->GetMessage("7-comment", message));
  EXPECT_TRUE(List()->GetMessage("9-frame", message));
  EXPECT_EQ(Walk().size(), 2u);
}

TEST_F(MessageListTest, CountersResetOnRequest) {
  Post({"FrameAdded", 7, 70});
  Post({"FrameAdded", 7, 71});
  // The two photos had brought the count to 2. After the reset the next photo starts again at 1,
  // but it stays in the same group, so the unread number remains 1.
  List()->ResetPhotoCounter();
  Post({"FrameAdded", 7, 72});
  CMessageItem message;
  ASSERT_TRUE(List()->GetMessage("7-frame", message));
  EXPECT_EQ(message.GetCount(), 1);
  EXPECT_EQ(List()->GetNumNewMessages(), 1);
  List()->ResetNumNewMessages();
  EXPECT_EQ(List()->GetNumNewMessages(), 0);
}

TEST_F(MessageListTest, EventsFromManyThreadsAreAllCounted) {
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, as the loop variable changes while the threads run.
    posters.emplace_back([t] {
      for (int i = 0; i < 25; ++i)
        PostLoopRemoved(static_cast<DWORD>(t * 100 + i + 1), "Gone");
    });
  }
  // Walks while the threads are posting, so that reading and changing the list overlap.
  for (int i = 0; i < 50; ++i)
    Walk();
  for (std::thread& poster : posters)
    poster.join();
  EXPECT_EQ(Walk().size(), 50u);
  // The ids run from 1 to 25, 101 to 125 and so on, so the four threads never share a loop and all
  // 100 events open a group. A lost update would leave the number below 100, though the list
  // itself stops at 50.
  EXPECT_EQ(List()->GetNumNewMessages(), 100);
}

TEST_F(MessageListTest, TheExclusionListAnswersForTheLoopsItHolds) {
  List()->AddExcludedLoop(4);
  List()->AddExcludedLoop(4);
  List()->AddExcludedLoop(8);
  EXPECT_TRUE(List()->IsLoopExcluded(4));
  EXPECT_TRUE(List()->IsLoopExcluded(8));
  EXPECT_FALSE(List()->IsLoopExcluded(5));
  // Alerts are the windows' business: the list still makes messages.
  List()->AddExcludedLoop(7);
  Post({"FrameAdded", 7, 70});
  EXPECT_EQ(Walk().size(), 1u);
  // Loop 4 was added twice; one call has to leave no trace of it.
  List()->ClearExclusionList();
  EXPECT_FALSE(List()->IsLoopExcluded(4));
}

// One real timer: "NewMessage" comes a second after the last message.
class MessageListRealTimerTest : public mtest::MessageListWorld {
 protected:
  // The fake timer has to be taken out after the base SetUp() and before Start(), so that the list
  // runs on the real one from its first message.
  void SetUp() override {
    mtest::MessageListWorld::SetUp();
    CMessageList::SetTimerForTesting(nullptr);
    Start();
    AddLoop(7, "Seven", 2);
    AddFrame(7, 70, "ann");
  }
};

TEST_F(MessageListRealTimerTest, NewMessageArrivesOneSecondAfterTheLastChange) {
  EventWindow window;
  // Taken before the event is posted, so the measured time cannot come out shorter than the real
  // delay. Only the lower limit is exact; a slow machine may take longer, up to what WaitFor()
  // allows.
  const auto posted = std::chrono::steady_clock::now();
  PostFrameEvent(QVEvent::FrameAdded, 7, 70);
  ASSERT_TRUE(qvtest::WaitFor([&] { return window.NewMessages() == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(1000));
}

}  // namespace
