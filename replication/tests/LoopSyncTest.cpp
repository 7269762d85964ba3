// Bringing one loop in step with the service: the merge of the loop, its
// frames and its comments by service id, the refusals, and a service that
// fails part-way, which must leave the loop exactly as it was.
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "data/managers/LoopManagerBase.h"
#include "foundation/NotificationNames.h"
#include "foundation/log/tests/LogCapture.h"
#include "replication/tests/TablesServiceSupport.h"

namespace {

namespace fs = std::filesystem;
using qvtest::EventCapture;

// The fixture builds a service loop and a local copy that differ in known ways, and each test runs
// one synchronisation and compares what the client holds afterwards. SynchronizeLoop merges the
// loop, frames and comments, while SyncDraftLoop adjusts the set of frames alone. Frames are
// matched by service id but kept under local ids, which rows, caches, comments and events use.
// Refusals and failures arrive as CServiceException, which ErrorOf turns into a code and text.
// Snapshot() taken before and after shows whether anything changed.
constexpr DWORD kLoop = 12;

// The code -1 with an empty text means that nothing was thrown. Exceptions of other types pass
// through and fail the test.
std::pair<int, std::string> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CServiceException& e) {
    return {e.GetCode(), e.GetMessage()};
  }
  return {-1, ""};
}

// The service holds frames B, C, D and three comments (on the loop, on B,
// on D); the client still holds A (gone from the service), B, C and a photo
// it never uploaded, with old comments and the images of B and C cached.
// The loop is a joined one, so every photo takes the service's values.
class LoopSyncTest : public rtest::TablesServiceTest {
 protected:
  void SetUp() override {
    rtest::TablesServiceTest::SetUp();
    owner = rtest::Agent(policy);
    serviceLoop = rtest::ServiceLoop(*owner, "Caption on the service");
    const std::string jpeg = rtest::JpegBytes();
    a = rtest::ServiceFrame(*owner, serviceLoop, "A", jpeg);
    b = rtest::ServiceFrame(*owner, serviceLoop, "B on the service", jpeg);
    c = rtest::ServiceFrame(*owner, serviceLoop, "C on the service", jpeg);
    d = rtest::ServiceFrame(*owner, serviceLoop, "D", jpeg);
    // A is created and then removed, so its id is a real one that the service no longer lists.
    owner->RemoveFrame(serviceLoop, a);
    rtest::ServiceComment(*owner, serviceLoop, 0, "on the loop");
    rtest::ServiceComment(*owner, serviceLoop, b, "on B");
    rtest::ServiceComment(*owner, serviceLoop, d, "on D");

    AddLocalLoop(kLoop, serviceLoop, 2, "local caption");
    AddLocalFrame(kLoop, 1, a, "A");
    AddLocalFrame(kLoop, 2, b, "B here");
    AddLocalFrame(kLoop, 3, c, "C here");
    // Service id 0 marks a photo that has not been uploaded, so the service's list cannot contain
    // it.
    AddLocalFrame(kLoop, 4, 0, "never uploaded");
    // A comment on local frame 2 with an id that the service does not list, so a merge has to drop
    // it.
    Run("INSERT INTO QV_TAB_COMMENTS VALUES(1, 501, 12, 2, 'old', 'stale', 5)");
    // Local frames 2 and 3 are B and C. They get both images, and 2 also gets a low resolution
    // file, so each kind of cached image has something to lose.
    for (DWORD frame : {2u, 3u}) {
      thumbs->Put(kLoop, frame, File("t.jpg", jpeg).c_str());
      zooms->Put(kLoop, frame, File("z.jpg", jpeg).c_str());
    }
    qvtest::WriteFile(CThumbnailCache::GetLowResPath(kLoop, 2).str(), "lr");
    // Taken last, so that Sent() leaves out the requests made while setting up.
    sentBefore = service.RequestLog().size();
  }
  size_t Sent() const { return service.RequestLog().size() - sentBefore; }

  // Everything the client holds of the loop.
  std::vector<std::string> Snapshot() {
    // Collects rows, image files and the cached loop into one list of strings, so a single
    // comparison covers them. The rows are read whole, and a change in any column counts.
    std::vector<std::string> all = Rows("SELECT * FROM QV_TAB_LOOP");
    for (const auto& row : Rows("SELECT * FROM QV_TAB_FRAME ORDER BY LOCAL_ID"))
      all.push_back(row);
    for (const auto& row : Rows("SELECT * FROM QV_TAB_COMMENTS ORDER BY LOCAL_ID"))
      all.push_back(row);
    // Runs to 5 because that is the local id a newly added frame would get after 1 to 4.
    for (DWORD frame = 1; frame <= 5; ++frame) {
      all.push_back(std::to_string(frame) + (thumbs->Contains(kLoop, frame) ? " thumb" : "") +
                    (zooms->Contains(kLoop, frame) ? " zoom" : "") +
                    (fs::exists(CThumbnailCache::GetLowResPath(kLoop, frame).str()) ? " lr" : ""));
    }
    // Read through the manager, so that a cache changed without its row, or left changed after a
    // rollback, is noticed too.
    auto cached = std::make_shared<CLoopItem>();
    loops.GetLoopById(kLoop, cached);
    all.push_back("cached " + cached->GetCaption().str() + " " +
                  std::to_string(cached->GetModifiedDate()));
    return all;
  }

  std::unique_ptr<CSessionAgent> owner;
  DWORD serviceLoop = 0;
  DWORD a = 0, b = 0, c = 0, d = 0;
  size_t sentBefore = 0;
  CLoopManagerBase loops;
};

TEST_F(LoopSyncTest, TheLoopItsFramesAndCommentsAreMergedByServiceId) {
  // Makes IsPlaying=1 appear in the events and gives the merge a client flag to preserve.
  Run("UPDATE QV_TAB_LOOP SET NOW_PLAYING = 1");
  EventCapture events;
  const long before = static_cast<long>(time(nullptr));
  loops.SynchronizeLoop(kLoop, false);

  EXPECT_EQ(One("SELECT LOOP_ID, OWNER_NAME, CAPTION, NOW_PLAYING, LOOP_TYPE, USER_CATEGORY "
                "FROM QV_TAB_LOOP"),
            std::to_string(serviceLoop) + "|me|Caption on the service|1|2|Mine")
      << "the service's values, the client's own owner name, category and playing flag";
  // Not earlier than the start of the call: the row gets the client's own time stamp, which the
  // throttle relies on.
  EXPECT_GE(std::stol(One("SELECT MODIFIED_DATE FROM QV_TAB_LOOP")), before);

  const std::string dLocal =
      One("SELECT LOCAL_ID FROM QV_TAB_FRAME WHERE FRAME_ID = " + std::to_string(d));
  // A (1) and the photo never uploaded (4) are gone, since neither id is on the service. B and C
  // keep their local ids and take the new captions, and D is added.
  EXPECT_EQ(Rows("SELECT LOCAL_ID, FRAME_ID, CAPTION FROM QV_TAB_FRAME ORDER BY LOCAL_ID"),
            (std::vector<std::string>{"2|" + std::to_string(b) + "|B on the service",
                                      "3|" + std::to_string(c) + "|C on the service",
                                      dLocal + "|" + std::to_string(d) + "|D"}));
  EXPECT_EQ(dLocal, "5") << "a new local id";
  for (DWORD frame : {2u, 3u}) {
    EXPECT_FALSE(thumbs->Contains(kLoop, frame)) << "fetched again when next shown";
    EXPECT_FALSE(zooms->Contains(kLoop, frame));
  }
  EXPECT_FALSE(fs::exists(CThumbnailCache::GetLowResPath(kLoop, 2).str()));

  // Service frame ids are translated to local ones: the comment on B points to 2, the one on D to
  // 5, and the loop's own stays at 0.
  EXPECT_EQ(Rows("SELECT LOOP_ID, FRAME_ID, COMMENT_TEXT FROM QV_TAB_COMMENTS ORDER BY LOCAL_ID"),
            (std::vector<std::string>{"12|0|on the loop", "12|2|on B", "12|5|on D"}));

  // A multiset ignores the order of the events but still counts repeats, so an event sent twice
  // fails the check for exactly one.
  std::multiset<std::string> seen;
  for (const auto& event : events.Take()) {
    std::string line = event.name;
    for (const auto& [key, value] : event.numbers)
      line += " " + key + "=" + std::to_string(value);
    seen.insert(line);
  }
  for (const char* expected : {"FrameThumbnailUpdated FrameId=2 IsPlaying=1 LoopId=12",
                               "FrameImageUpdated FrameId=2 IsPlaying=1 LoopId=12",
                               "FrameThumbnailUpdated FrameId=3 IsPlaying=1 LoopId=12",
                               "FrameImageUpdated FrameId=3 IsPlaying=1 LoopId=12",
                               "FrameRemoved FrameId=1 IsPlaying=1 LoopId=12",
                               "FrameRemoved FrameId=4 IsPlaying=1 LoopId=12"}) {
    EXPECT_EQ(seen.count(expected), 1u) << expected;
  }
  // The added frame D has local id 5, and no event may mention it.
  for (const auto& line : seen)
    EXPECT_EQ(line.find("FrameId=5"), std::string::npos) << line;

  auto cached = std::make_shared<CLoopItem>();
  loops.GetLoopById(kLoop, cached);
  EXPECT_EQ(cached->GetCaption(), "Caption on the service");
  EXPECT_TRUE(cached->IsNowPlaying());
}

TEST_F(LoopSyncTest, AFailedOrBrokenAnswerOnAnyFetchLeavesTheLoopAsItWas) {
  struct Case {
    const char* name;
    int status;
    bool drop;
    const char* reason;
    // Null leaves the rule's body as it is. The cut answer has status 200, so it is the parsing
    // that has to fail, and it gives the same 1132 as a busy service.
    const char* body;
    int code;
  } faults[] = {
      {"busy", 503, false, "", nullptr, 1132},
      {"dropped connection", 0, true, "", nullptr, 1101},
      {"service error", 404, false, "ERR_RQ_UNKNOWN_LOOP", nullptr, 1131},
      {"answer cut short", 200, false, "", "[{\"id\": 7, \"caption\": \"half", 1132},
  };
  // One snapshot serves all twelve combinations, three fetches with four faults, because none of
  // them may change anything.
  const std::vector<std::string> before = Snapshot();
  // A fault on the last fetch comes after the others were answered, so this also shows that their
  // results are not kept on their own.
  for (const char* fetch : {"/info", "/frames", "/comments"}) {
    for (const Case& f : faults) {
      SCOPED_TRACE(std::string(fetch) + " " + f.name);
      devservice::FaultRule rule = Fault("GET", LoopPath(serviceLoop, fetch), f.status);
      rule.drop = f.drop;
      rule.reason = f.reason;
      if (f.body) rule.body = f.body;
      service.InjectFault(rule);
      EventCapture events;
      EXPECT_EQ(ErrorOf([&] { loops.SynchronizeLoop(kLoop, false); }).first, f.code);
      EXPECT_EQ(Snapshot(), before);
      EXPECT_TRUE(events.Take().empty());
      // Without this the rule could still be in force for the next case and hide its own fault.
      service.ClearFaults();
    }
  }
  // The control: it proves that the snapshot can tell the difference and that the failures left
  // the loop able to synchronise.
  loops.SynchronizeLoop(kLoop, false);
  EXPECT_NE(Snapshot(), before) << "without a fault the same call changes the loop";
}

TEST_F(LoopSyncTest, ACommentThatCannotBeStoredEndsOnlyTheCommentStep) {
  // The trigger refuses one comment out of three. The one on the loop comes before it and the one
  // on D after it.
  Run("CREATE TRIGGER refuse BEFORE INSERT ON QV_TAB_COMMENTS WHEN NEW.COMMENT_TEXT = 'on B' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  loops.SynchronizeLoop(kLoop, false);
  EXPECT_EQ(Rows("SELECT COMMENT_TEXT FROM QV_TAB_COMMENTS ORDER BY LOCAL_ID"),
            std::vector<std::string>{"on the loop"})
      << "the comments before it stay, the ones after it are skipped";
  // B, C and D are there, so the merge of the frames was kept although the comments stopped
  // half-way. The call itself did not throw either.
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "3");
}

TEST_F(LoopSyncTest, AFrameThatCannotBeStoredRollsEverythingBack) {
  // Made after the fixture's rows exist, so it hits the new frame D, while updates of B and C do
  // not fire it.
  Run("CREATE TRIGGER refuse BEFORE INSERT ON QV_TAB_FRAME "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::vector<std::string> before = Snapshot();
  EventCapture events;
  const int code = ErrorOf([&] { loops.SynchronizeLoop(kLoop, false); }).first;
  EXPECT_NE(code, -1);
  EXPECT_EQ(Snapshot(), before) << "loop row, removals and comments were rolled back";
  // Events have to wait until the transaction has been committed, otherwise listeners would hear
  // of removals that were undone.
  EXPECT_TRUE(events.Take().empty()) << "nothing announced of what was rolled back";
}

TEST_F(LoopSyncTest, ASynchronisationIsRefusedWhenItCannotOrShouldNotRun) {
  const std::string loading = "Loop is still loading, try again later";
  const long now = static_cast<long>(time(nullptr));

  // A pending image request for one frame is enough to count the whole loop as loading, even
  // without the throttle.
  queue->AddFrameImageRequest(EFrameImageRequest::kThumbnailImage, kLoop, 2, "x");
  EXPECT_EQ(ErrorOf([&] { loops.SynchronizeLoop(kLoop, false); }), std::make_pair(1004, loading));
  EXPECT_EQ(ErrorOf([&] { loops.SyncDraftLoop(kLoop); }).first, 1004);
  EXPECT_EQ(Sent(), 0u) << "nothing read while its requests are queued";
  // With the queue detached, the refusals below cannot come from the pending request.
  SetReplicationQueue(nullptr);

  // A change three seconds ago is recent enough for the throttle. The cache is cleared because
  // this SQL bypasses it and the old date could still be read there.
  Run("UPDATE QV_TAB_LOOP SET MODIFIED_DATE = " + std::to_string(now - 3));
  CLoopCache::Clear();
  EXPECT_EQ(ErrorOf([&] { loops.SynchronizeLoop(kLoop, true); }), std::make_pair(1004, loading));
  // The same loop passes with false, so it was the throttle alone that refused it. This run stamps
  // the row again, which is why the next throttled call fails.
  loops.SynchronizeLoop(kLoop, false);
  EXPECT_EQ(ErrorOf([&] { loops.SynchronizeLoop(kLoop, true); }).first, 1004)
      << "the first call stamped the loop";

  // Both have service id 0. The type decides the text: an own loop (1) may still be uploaded, a
  // joined one (2) should have had an id from the start. Loop 15 has no row at all and gives 1001.
  AddLocalLoop(13, 0, 1);
  AddLocalLoop(14, 0, 2);
  const std::string notUploaded =
      "This loop is not uploaded to the server. Try again later or delete the loop.";
  EXPECT_EQ(ErrorOf([&] { loops.SynchronizeLoop(13, false); }), std::make_pair(1003, notUploaded));
  EXPECT_EQ(ErrorOf([&] { loops.SyncDraftLoop(13); }), std::make_pair(1003, notUploaded));
  EXPECT_EQ(
      ErrorOf([&] { loops.SynchronizeLoop(14, false); }),
      std::make_pair(1003, std::string("This loop is corrupted. It is recommended to leave the "
                                       "loop and to join it again.")));
  EXPECT_EQ(ErrorOf([&] { loops.SynchronizeLoop(15, false); }).first, 1001);
}

TEST_F(LoopSyncTest, ALoopItsStarterDeletedIsRemovedLocally) {
  owner->RemoveLoop(serviceLoop);
  // The call does two things here: it removes the local copy and still throws, so the caller can
  // tell the user why the loop is gone.
  const auto [code, text] = ErrorOf([&] { loops.SynchronizeLoop(kLoop, false); });
  EXPECT_EQ(code, 1133);
  EXPECT_EQ(text, "This loop has been deleted by the loop starter.");
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), "0");
  // The cached images go with the rows, not just the rows themselves.
  EXPECT_FALSE(zooms->Contains(kLoop, 2));
}

TEST_F(LoopSyncTest, ADraftsFirstSynchronisationOnlyBringsTheSetOfFramesInStep) {
  EventCapture events;
  loops.SyncDraftLoop(kLoop);
  // Frames 1 and 4 are removed and D is added as 5, but B and C keep their local captions. The
  // loop's caption, the stale comment and the images stay as they were.
  EXPECT_EQ(Rows("SELECT LOCAL_ID, CAPTION FROM QV_TAB_FRAME ORDER BY LOCAL_ID"),
            (std::vector<std::string>{"2|B here", "3|C here", "5|D"}));
  EXPECT_EQ(One("SELECT CAPTION FROM QV_TAB_LOOP"), "local caption");
  EXPECT_EQ(Rows("SELECT COMMENT_TEXT FROM QV_TAB_COMMENTS"), std::vector<std::string>{"stale"});
  EXPECT_TRUE(thumbs->Contains(kLoop, 2) && zooms->Contains(kLoop, 3)) << "images stay";
  // Only the removals are announced: A, gone from the service, and the
  // photo it never had.
  std::vector<std::string> announced;
  for (const auto& event : events.Take()) {
    // at() throws when an event lacks one of the numbers, so an event without a frame id fails the
    // test instead of passing as 0.
    announced.push_back(event.name + " " + std::to_string(event.numbers.at("LoopId")) + "/" +
                        std::to_string(event.numbers.at("FrameId")));
  }
  EXPECT_EQ(announced, (std::vector<std::string>{"FrameRemoved 12/1", "FrameRemoved 12/4"}));
}

TEST_F(LoopSyncTest, ALostConnectionIsLoggedUnderTheSynchronisation) {
  qvtest::LogCapture log(world.Root() / "logs" / "sync.log");
  // Both entry points run against the same dropped connection, each with a fresh rule.
  for (const auto& sync : std::vector<std::function<void()>>{
           [&] { loops.SynchronizeLoop(kLoop, false); }, [&] { loops.SyncDraftLoop(kLoop); }}) {
    devservice::FaultRule rule = Fault("GET", LoopPath(serviceLoop, "/frames"), 0);
    rule.drop = true;
    service.InjectFault(rule);
    EXPECT_EQ(ErrorOf(sync).first, 1101);
    service.ClearFaults();
  }
  size_t named = 0;
  // Capturing ends before the text is read, so both calls are in it.
  for (const std::string& text : qvtest::LogCapture::Texts(log.StopAndRead())) {
    EXPECT_EQ(text.find("HttpException occurred in GetLoopTicket"), std::string::npos);
    named += text.find("HttpException occurred in SynchronizeLoop: ") != std::string::npos ? 1 : 0;
  }
  // One entry from each call, both under the name SynchronizeLoop, although the second was started
  // as SyncDraftLoop.
  EXPECT_EQ(named, 2u);
}

}  // namespace
