// Frame and loop changes queued with the replication manager: the requests
// and events they make, and what the requests do on the service when the
// replication thread runs them.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/db/WriteTransaction.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "foundation/NotificationNames.h"
#include "replication/requests/RequestKeys.h"
#include "replication/tests/TablesServiceSupport.h"

namespace {

namespace fs = std::filesystem;
using qvtest::EventCapture;

// The deletion test further down spells this local id out as 12 in its SQL and in its expected
// key, so a new value has to be changed there too.
constexpr DWORD kLoop = 12;

// Runs the action and hands back the code and message of a CServiceException, so a refusal can be
// compared like a value. A code of -1 means nothing was thrown. An exception of another type is
// not caught here and fails the test.
std::pair<int, std::string> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CServiceException& e) {
    return {e.GetCode(), e.GetMessage()};
  }
  return {-1, ""};
}

// Works on one local loop tied to a loop on the test service. Nothing in this class starts the
// queue before RunQueue is called, so a test can change frames, read the queued keys in peace, and
// only then let the replication thread send them.
class FrameRequestsTest : public rtest::TablesServiceTest {
 protected:
  void SetUp() override {
    rtest::TablesServiceTest::SetUp();
    // The agent that creates the service loop uses the same policy the queue is later started
    // with, so the loop belongs to the client under test.
    owner = rtest::Agent(policy);
    serviceLoop = rtest::ServiceLoop(*owner, "On the service");
    AddLocalLoop(kLoop, serviceLoop);
    thumb = File("thumb.jpg", rtest::JpegBytes(64, 48, 10));
    zoom = File("zoom.jpg", rtest::JpegBytes(320, 240, 20));
  }

  std::shared_ptr<CFrameItem> NewFrame(const std::string& caption) {
    auto frame = std::make_shared<CFrameItem>();
    frame->SetLoopId(kLoop);
    frame->SetCaption(caption);
    frame->SetAuthorName("me");
    return frame;
  }
  // Adds a photo with replication on and returns the local id that AddFrameToLoop wrote into the
  // item. The check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value.
  DWORD AddPhoto(const std::string& caption) {
    auto frame = NewFrame(caption);
    EXPECT_TRUE(frames.AddFrameToLoop(frame, thumb.c_str(), zoom.c_str(), true));
    return frame->GetLocalId();
  }
  std::vector<std::string> Keys() { return queue->GetQueuedKeys(); }
  // Builds the key of a frame request from the prefix, the loop and the frame: frame 3 with
  // "/FrameItem/UpdateFrame/" gives "/FrameItem/UpdateFrame/12/3".
  static std::string Key(const char* prefix, DWORD frameId) {
    return std::string(prefix) + std::to_string(kLoop) + "/" + std::to_string(frameId);
  }
  // Runs the queue on the replication thread until it is empty.
  bool RunQueue() {
    // The queue is started once per test. Later calls only wait for it to drain, so a test can
    // queue more changes and run them in a second round.
    if (!started) {
      queue->Start(policy);
      started = true;
    }
    return qvtest::WaitFor([&] { return queue->GetQueueLength() == 0; });
  }
  // Counts the requests the service logged for this method and path, which lets a test tell "sent
  // once" from "sent again".
  size_t Sent(const std::string& method, const std::string& path) {
    return Logged(method, path).size();
  }

  std::unique_ptr<CSessionAgent> owner;
  DWORD serviceLoop = 0;
  std::string thumb;
  std::string zoom;
  bool started = false;
  CFrameManagerBase frames;
  CLoopManagerBase loops;
};

TEST_F(FrameRequestsTest, ANewPhotoQueuesItsCreationThenItsImageAndThenAnnouncesIt) {
  // The listener notes the queue length at the moment of each announcement, which the final key
  // list alone could not show.
  std::vector<size_t> queuedWhenAnnounced;
  SetNotificationListener([&](const CString& name, CPropertyBag*) {
    if (name == QVEvent::FrameCreated) queuedWhenAnnounced.push_back(queue->GetQueueLength());
  });
  const DWORD first = AddPhoto("one");
  const DWORD second = AddPhoto("two");
  // The listener holds a reference to the local vector, so it is taken away before the test ends.
  SetNotificationListener(nullptr);

  EXPECT_EQ(Keys(),
            (std::vector<std::string>{
                Key("/FrameItem/CreateFrame/", first), Key("/FrameItem/SetFrameImage/", first),
                Key("/FrameItem/CreateFrame/", second), Key("/FrameItem/SetFrameImage/", second)}));
  // Two requests are queued when the first photo is announced and four at the second, so both
  // requests of a photo are in the queue before its event goes out. Announcing earlier would give
  // smaller numbers.
  EXPECT_EQ(queuedWhenAnnounced, (std::vector<size_t>{2, 4}));
}

TEST_F(FrameRequestsTest, ChangesQueueOneRequestPerFrameAndKind) {
  EventCapture events;
  const DWORD id = AddPhoto("one");
  // Throws away what adding the photo announced, so that the next Take returns the events of the
  // changes alone.
  events.Take();
  // The row is changed by plain SQL, which the loop cache does not notice. It is cleared so that
  // the events below read the loop as playing and carry IsPlaying 1.
  Run("UPDATE QV_TAB_LOOP SET NOW_PLAYING = 1");
  CLoopCache::Clear();
  auto frame = NewFrame("renamed");
  frame->SetLocalId(id);
  frames.UpdateFrame(frame, true);
  frame->SetCaption("renamed again");
  frames.UpdateFrame(frame, true);
  frames.SetZoomImage(kLoop, id, zoom.c_str());
  // A stale low resolution copy is planted here; setting a new thumbnail has to delete it, or the
  // old picture would still be found under that path.
  qvtest::WriteFile(CThumbnailCache::GetLowResPath(kLoop, id).str(), "old low resolution copy");
  frames.SetThumbnailImage(kLoop, id, thumb.c_str());

  EXPECT_EQ(Keys(), (std::vector<std::string>{
                        Key("/FrameItem/CreateFrame/", id), Key("/FrameItem/SetFrameImage/", id),
                        Key("/FrameItem/UpdateFrame/", id), Key("/FrameItem/SetZoomImage/", id),
                        Key("/FrameItem/SetThumbnailImage/", id)}))
      << "the second update replaced the first; the new zoom image does not replace the "
         "pending frame image";
  // Replacing a request affects the queue only: the two updates leave one UpdateFrame key but
  // still announce FrameUpdated twice.
  const std::map<std::string, DWORD> ids = {{"LoopId", kLoop}, {"FrameId", id}, {"IsPlaying", 1}};
  EXPECT_EQ(events.Take(),
            (std::vector<EventCapture::Event>{{QVEvent::FrameUpdated, ids},
                                              {QVEvent::FrameUpdated, ids},
                                              {QVEvent::FrameImageUpdated, ids},
                                              {QVEvent::FrameThumbnailUpdated, ids}}));
  EXPECT_FALSE(fs::exists(CThumbnailCache::GetLowResPath(kLoop, id).str()));
  EXPECT_TRUE(fs::exists(thumb)) << "the caller keeps its file";

  // The removal is queued behind the pending requests of the same frame. Only the last key is
  // looked at, so nothing is said here about the earlier ones.
  frames.RemoveFrame(kLoop, id, true);
  EXPECT_EQ(Keys().back(), Key("/FrameItem/RemoveFrame/", id));
  EXPECT_EQ(events.Take(), (std::vector<EventCapture::Event>{{QVEvent::FrameRemoved, ids}}));
}

TEST_F(FrameRequestsTest, AChangeAndItsStoredRequestAreKeptTogetherOrNotAtAll) {
  const DWORD id = AddPhoto("one");
  const size_t queued = queue->GetQueueLength();
  // Queued requests are also kept as rows in this table. Its count is taken before the change,
  // because the photo's own requests may already be in it.
  const std::string stored = One("SELECT COUNT(*) FROM QV_TAB_REQUEST_STASH");
  EventCapture events;
  events.Take();
  auto frame = NewFrame("renamed");
  frame->SetLocalId(id);
  {
    // A caller whose own transaction fails after the change was made.
    CWriteTransaction caller;
    // This update runs inside the caller's open transaction. The block ends without a commit,
    // which rolls back the caption and the stored request together, and the queue and the events
    // must wait for a commit that never comes.
    frames.UpdateFrame(frame, true);
    EXPECT_EQ(queue->GetQueueLength(), queued) << "nothing is queued before the commit";
  }
  EXPECT_EQ(One("SELECT CAPTION FROM QV_TAB_FRAME"), "one");
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_REQUEST_STASH"), stored);
  EXPECT_EQ(queue->GetQueueLength(), queued);
  EXPECT_TRUE(events.Take().empty());
  // Reading through the manager checks the loop cache as well as the table: a cached "renamed"
  // would outlive the rollback and be shown although the row still says "one".
  auto cached = std::make_shared<CFrameItem>();
  frames.GetFrameById(kLoop, id, cached);
  EXPECT_EQ(cached->GetCaption(), "one") << "the loop cache forgot the rolled-back caption";

  // The same call without an outer transaction commits by itself, so the row, the stored request,
  // the queue entry and the event all appear now.
  frames.UpdateFrame(frame, true);
  EXPECT_EQ(One("SELECT CAPTION FROM QV_TAB_FRAME"), "renamed");
  EXPECT_EQ(One("SELECT REQUEST_ID FROM QV_TAB_REQUEST_STASH ORDER BY LOCAL_ID DESC LIMIT 1"),
            "UpdateFrame");
  EXPECT_EQ(Keys().back(), Key("/FrameItem/UpdateFrame/", id));
  EXPECT_EQ(events.Take().size(), 1u);
}

TEST_F(FrameRequestsTest, AFullQueueOfflineRefusesChangesButStillCountsViews) {
  const DWORD id = AddPhoto("one");
  // The full image is put into the zoom cache ahead of the GetFrameImage calls below, which run
  // while offline.
  zooms->Put(kLoop, id, zoom.c_str());
  // The filler keys all differ, so none replaces another: with the two requests of the photo the
  // queue holds 252.
  for (int i = 0; i < 250; ++i)
    queue->AddRequest("/filler/" + std::to_string(i),
                      [](auto, auto, auto, auto, bool) { return eReplicationDone; });
  platform::ForceConnectedStateForTesting(false);
  const size_t queued = queue->GetQueueLength();

  auto frame = NewFrame("x");
  frame->SetLocalId(id);
  // Each entry is a change that would need a new request. The result of AddFrameToLoop is dropped
  // because only the exception matters here.
  const std::vector<std::function<void()>> refused = {
      [&] { (void)frames.AddFrameToLoop(NewFrame("y"), thumb.c_str(), zoom.c_str(), true); },
      [&] { frames.UpdateFrame(frame, true); },
      [&] { frames.RemoveFrame(kLoop, id, true); },
      [&] { loops.SubscribeLoop("0123456789abcdef0123456789abcdef"); },
  };
  for (const auto& change : refused)
    EXPECT_EQ(ErrorOf(change).first, 1110);
  EXPECT_EQ(queue->GetQueueLength(), queued);
  // The count and the caption are joined into one text: "1one" means a single row with its old
  // caption, so the refused add, update and removal left no trace in the table.
  EXPECT_EQ(One("SELECT COUNT(*) || CAPTION FROM QV_TAB_FRAME"), "1one");

  // Starts at -1 so that the expected 0 can only have been written by the call.
  LONG count = -1;
  frames.IncViewCount(kLoop, id, count);
  EXPECT_EQ(count, 0);
  CString path;
  std::string work;
  DWORD views = 9;
  // The third argument decides whether the call counts as a view. IncViewCount and the call with
  // true add one request each and the call with false adds none, so 252 becomes 254.
  frames.GetFrameImage(kLoop, id, true, path, work, views);
  frames.GetFrameImage(kLoop, id, false, path, work, views);
  EXPECT_EQ(queue->GetQueueLength(), queued + 2) << "one view each for the counting calls";
  EXPECT_EQ(Keys().back(), "") << "views replace nothing";
}

TEST_F(FrameRequestsTest, LoopChangesQueueTheirRequestsAndAnnounceThemFirst) {
  EventCapture events;
  std::vector<size_t> queuedWhenAnnounced;
  SetNotificationListener([&](const CString& name, CPropertyBag*) {
    if (name == QVEvent::LoopCreated) queuedWhenAnnounced.push_back(queue->GetQueueLength());
  });
  auto loop = std::make_shared<CLoopItem>();
  loop->SetCaption("new");
  loops.CreateLoop(loop, true);
  SetNotificationListener(nullptr);
  const DWORD id = loop->GetLocalId();
  // For a new loop the order is the reverse of a new photo: the event goes out while the queue is
  // still empty, and the request follows.
  EXPECT_EQ(queuedWhenAnnounced, std::vector<size_t>{0});

  loop->SetCaption("renamed");
  loops.UpdateLoop(loop, true);
  // The second update has the same key as the first, so the list below holds UpdateLoop once.
  loops.UpdateLoop(loop, true);
  auto gone = std::make_shared<CLoopItem>(*loop);
  // No row has the local id 99. The update fails with 1001 and, as the key list shows, leaves no
  // request behind.
  gone->SetLocalId(99);
  EXPECT_EQ(ErrorOf([&] { loops.UpdateLoop(gone, true); }).first, 1001);
  // Three invitations make two entries: the call with an empty list at the end adds none, and the
  // other two stand side by side although they are for the same loop.
  loops.SendInvitation(id, "Ann", "Lee", "ann@example.test", "look", {});
  loops.SendInvitation(id, "Ann", "Lee", "ann@example.test", "look", {"bob@example.test"});
  loops.SendInvitation(id, "Ann", "Lee", "ann@example.test", "again", {"cy@example.test"});
  loops.SubscribeLoop("abc");

  const std::string loopId = std::to_string(id);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"/LoopItem/CreateLoop/" + loopId,
                                              "/LoopItem/UpdateLoop/" + loopId, "", "",
                                              RequestKey::SubscribeLoop("abc")}));
}

TEST_F(FrameRequestsTest, PhotosAndTheirChangesReachTheService) {
  EventCapture events;
  const DWORD first = AddPhoto("one");
  const DWORD second = AddPhoto("two");
  ASSERT_TRUE(RunQueue());

  // The service's ids as the local rows hold them after the run. Ordered by local id they must
  // match the service's frames one by one, which also shows that the photos were sent in the order
  // they were added.
  const auto frameIds = Rows("SELECT FRAME_ID FROM QV_TAB_FRAME ORDER BY LOCAL_ID");
  ASSERT_EQ(frameIds.size(), 2u);
  rtest::StoredLoop stored = Stored(serviceLoop);
  ASSERT_EQ(stored.frames.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::to_string(stored.frames[i].id), frameIds[i]);
    EXPECT_EQ(stored.frames[i].thumbBytes, static_cast<long long>(fs::file_size(thumb)));
    EXPECT_EQ(stored.frames[i].imageBytes, static_cast<long long>(fs::file_size(zoom)))
        << "the full image followed the frame";
  }
  // Take returns the other events of the two photos as well, so only the FrameUpdated ones are
  // counted.
  size_t updated = 0;
  for (const auto& event : events.Take())
    updated += event.name == QVEvent::FrameUpdated ? 1 : 0;
  EXPECT_EQ(updated, 2u) << "each frame's service values were stored";

  auto renamed = std::make_shared<CFrameItem>();
  // Starts from the stored frame, so the update differs from it in the caption alone.
  frames.GetFrameById(kLoop, first, renamed);
  renamed->SetCaption("renamed");
  frames.UpdateFrame(renamed, true);
  const std::string smaller = File("small.jpg", rtest::JpegBytes(32, 24, 60));
  frames.SetThumbnailImage(kLoop, second, smaller.c_str());
  ASSERT_TRUE(RunQueue());
  // The earlier reading is a snapshot, so the loop is read from the service again after each run.
  stored = Stored(serviceLoop);
  EXPECT_EQ(stored.frames[0].caption, "renamed");
  EXPECT_EQ(stored.frames[1].thumbBytes, static_cast<long long>(fs::file_size(smaller)));

  // A view of a cached image is counted by the service and stored.
  CString path;
  std::string work;
  DWORD views = 0;
  frames.GetFrameImage(kLoop, second, true, path, work, views);
  ASSERT_TRUE(RunQueue());
  // The new count must be on both sides: in the local row, where the request stored the answer,
  // and on the service itself.
  EXPECT_EQ(One("SELECT VIEW_COUNT FROM QV_TAB_FRAME WHERE LOCAL_ID = " + std::to_string(second)),
            "1");
  EXPECT_EQ(Stored(serviceLoop).frames[1].views, 1);

  frames.RemoveFrame(kLoop, first, true);
  ASSERT_TRUE(RunQueue());
  stored = Stored(serviceLoop);
  ASSERT_EQ(stored.frames.size(), 1u);
  // After the first photo is removed, the survivor must carry the id of the second, which shows
  // that the right frame was deleted.
  EXPECT_EQ(std::to_string(stored.frames[0].id), frameIds[1]);
}

TEST_F(FrameRequestsTest, RemovingAPhotoTheServiceNeverGotSendsNothing) {
  // The 0 is the service id: this frame has none, so a request to delete it would have nothing to
  // name.
  AddLocalFrame(kLoop, 7, 0, "local only");
  frames.RemoveFrame(kLoop, 7, true);
  ASSERT_TRUE(RunQueue());
  // The whole log is searched for a DELETE instead of one path, since without a service id there
  // is no path to look for.
  for (const auto& entry : service.RequestLog())
    EXPECT_NE(entry.method, "DELETE") << entry.path;
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "0");
}

TEST_F(FrameRequestsTest, DeletingAnOwnLoopAsksTheServiceAtOnce) {
  AddLocalLoop(13, rtest::ServiceLoop(*owner, "protected"));
  // The service answers the delete with 403 and this reason. DeleteLoop turns that into an
  // exception with code 1053 and must leave the local row alone, or the user would lose a loop
  // that still exists.
  devservice::FaultRule refusal = Fault("DELETE", "*/loops/*", 403);
  refusal.reason = "ERR_RQ_NOT_OWNER";
  service.InjectFault(refusal);
  EXPECT_EQ(ErrorOf([&] { loops.DeleteLoop(13, true); }).first, 1053);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOCAL_ID = 13"), "1") << "the loop stays";

  EventCapture events;
  loops.DeleteLoop(kLoop, true);
  // The queue has not been started at this point, so the one DELETE must have been sent by
  // DeleteLoop itself.
  EXPECT_EQ(Sent("DELETE", LoopPath(serviceLoop)), 1u) << "before anything was queued";
  EXPECT_TRUE(Stored(serviceLoop).deleted);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOCAL_ID = 12"), "0");
  EXPECT_EQ(Keys(), std::vector<std::string>{"/LoopItem/RemoveLoop/12"});
  EXPECT_EQ(events.Take(), (std::vector<EventCapture::Event>{
                               {QVEvent::LoopRemoved, {{"LoopId", kLoop}, {"IsPlaying", 0}}}}));
  ASSERT_TRUE(RunQueue());
  EXPECT_EQ(Sent("DELETE", LoopPath(serviceLoop)), 1u) << "the queued request only stashes";
}

TEST_F(FrameRequestsTest, LeavingAJoinedLoopIsQueued) {
  auto other = NewClient();
  auto otherAgent = rtest::Agent(other);
  const DWORD joined = rtest::ServiceLoop(*otherAgent, "theirs");
  // The loop belongs to another client and this client only joined it, so leaving must not delete
  // it for its owner.
  ASSERT_TRUE(service.Service().SubscribeFromWeb(policy->GetClientId(), joined));
  AddLocalLoop(20, joined, 2);

  EventCapture events;
  loops.DeleteLoop(20, true);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOCAL_ID = 20"), "0");
  EXPECT_EQ(Keys(), std::vector<std::string>{"/LoopItem/RemoveLoop/20"});
  EXPECT_EQ(events.Take().size(), 1u);
  ASSERT_TRUE(RunQueue());
  // What the queued request deletes is this client's subscription, not the loop. Unlike the
  // deletion of an own loop, it is sent only when the queue runs.
  EXPECT_EQ(Sent("DELETE", CSessionAgent::subscription_path(policy->GetClientId(), joined)), 1u);
}

}  // namespace
