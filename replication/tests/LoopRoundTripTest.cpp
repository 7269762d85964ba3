// The whole road through the running data service on the stand-in: photos
// added to a new loop reach the service in order, another member's changes
// come back with a synchronisation, and a full loop refuses photos.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "foundation/NotificationNames.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/tests/TablesServiceSupport.h"
#include "testsupport/SqlRows.h"

namespace {

namespace fs = std::filesystem;

class LoopRoundTripTest : public rtest::ServiceWorldTest {
 protected:
  // The timings are set before replication starts, so its waits use them from the beginning. The
  // raw connection is opened after Initialize because sqlite3_open creates an empty file when none
  // exists, which would hide a wrong path.
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    CDataServer* server = CDataServer::Instance();
    server->SetReplicationTimings(waits.Timings());
    ASSERT_TRUE(server->Initialize(false));
    server->StartReplication();
    ASSERT_EQ(sqlite3_open((world.DataHome() / "Quorvale/DB/Main.db").c_str(), &raw), SQLITE_OK);
    // The running server uses the same file, so a query that meets a lock waits up to five seconds
    // instead of failing at once.
    sqlite3_busy_timeout(raw, 5000);
  }
  // Also runs when an assertion in SetUp failed. The pointer may then still be null, which
  // sqlite3_close accepts. The server goes before the base fixture takes down what it runs on.
  void TearDown() override {
    sqlite3_close(raw);
    CDataServer::DestroyInstance();
    rtest::ServiceWorldTest::TearDown();
  }

  std::vector<std::string> Rows(const std::string& sql) { return qvtest::SqlRows(raw, sql); }
  std::string One(const std::string& sql) { return qvtest::SqlOne(raw, sql); }
  // Polls until the queue length is 0. False means that there is no replica manager or that the
  // wait ran out.
  bool QueueEmpties() {
    auto manager = CDataServer::Instance()->GetReplicaManager();
    return manager && qvtest::WaitFor([&] { return manager->GetQueueLength() == 0; });
  }
  // Writes a JPEG in the ratio 4 to 3, so a width of 48 gives a height of 36 and 400 gives 300,
  // and returns its path.
  std::string Picture(const std::string& name, uint32_t width, uint8_t shade) {
    const auto path = world.Temp() / name;
    qvtest::WriteFile(path, rtest::JpegBytes(width, width * 3 / 4, shade));
    return path.string();
  }

  // A new loop of the user's, queued for the service; its local id.
  DWORD NewLoop(const std::string& caption, LONG maxFrames = 200) {
    auto loop = std::make_shared<CLoopItem>();
    loop->SetCaption(caption);
    loop->SetCollaborative(true);
    loop->SetCommentable(true);
    loop->SetMaxFrames(maxFrames);
    // CreateLoop stores the loop and fills in the local id on the item passed in, which is why the
    // id can be returned without waiting for the service.
    loops.CreateLoop(loop, true);
    return loop->GetLocalId();
  }
  struct Photo {
    std::string thumb;
    std::string zoom;
  };
  // The shade is 10 times n, so photos differ in content as well as in name. It has to fit in a
  // byte, which limits n to 25 before shades wrap around.
  Photo NewPhotoFiles(int n) {
    return {Picture("thumb" + std::to_string(n) + ".jpg", 48, static_cast<uint8_t>(10 * n)),
            Picture("zoom" + std::to_string(n) + ".jpg", 400, static_cast<uint8_t>(10 * n))};
  }
  // Can end in three ways: true when added, false when refused quietly, or a CServiceException
  // when the refusal is reported.
  bool AddPhoto(DWORD loopId, const std::string& caption, const Photo& files) {
    auto frame = std::make_shared<CFrameItem>();
    frame->SetLoopId(loopId);
    frame->SetCaption(caption);
    return frames.AddFrameToLoop(frame, files.thumb.c_str(), files.zoom.c_str(), true);
  }
  // Gives 0 while the service has not answered the creation. An unknown local id leaves no number
  // to parse, and std::stoul then throws.
  DWORD ServiceLoopId(DWORD localId) {
    return static_cast<DWORD>(std::stoul(
        One("SELECT LOOP_ID FROM QV_TAB_LOOP WHERE LOCAL_ID = " + std::to_string(localId))));
  }
  DWORD ClientId() const { return GetSessionPolicy()->GetClientId(); }

  rtest::RecordedWaits waits;
  sqlite3* raw = nullptr;
  CLoopManagerBase loops;
  CFrameManagerBase frames;
};

TEST_F(LoopRoundTripTest, PhotosAddedToANewLoopReachTheServiceInOrder) {
  const DWORD loopId = NewLoop("Holiday");
  std::vector<Photo> photos;
  for (int n = 1; n <= 3; ++n) {
    photos.push_back(NewPhotoFiles(n));
    // Photos are added without waiting for the loop's creation, so they are queued while the loop
    // may have no service id yet. The paths checked below need that id, so the creation has to
    // come first.
    ASSERT_TRUE(AddPhoto(loopId, "photo " + std::to_string(n), photos.back()));
  }
  ASSERT_TRUE(QueueEmpties());

  const DWORD serviceLoop = ServiceLoopId(loopId);
  ASSERT_NE(serviceLoop, 0u);
  // Local ids rise in the order of adding, so sorting by them lines these ids up with photos.
  const std::vector<std::string> frameIds =
      Rows("SELECT FRAME_ID FROM QV_TAB_FRAME ORDER BY LOCAL_ID");
  ASSERT_EQ(frameIds.size(), 3u);

  // The loop first, then each photo followed by its full image.
  const std::string loops = CSessionAgent::client_path(ClientId()) + "/loops/";
  std::vector<std::string> writes;
  for (const auto& entry : service.RequestLog()) {
    // Finding the prefix at position 0 means that the path starts with it. Reads and requests
    // outside the loops path are dropped, since their number and timing are not part of the order
    // under test.
    if (entry.path.rfind(loops, 0) == 0 && (entry.method == "POST" || entry.method == "PUT"))
      writes.push_back(entry.method + " " + entry.path);
  }
  // One request for the loop and two for each photo make seven for three photos. Comparing whole
  // vectors checks their order and also that nothing was sent twice.
  std::vector<std::string> expected = {"POST " + loops + "incoming"};
  for (const std::string& frameId : frameIds) {
    expected.push_back("POST " + loops + std::to_string(serviceLoop) + "/frames/incoming");
    expected.push_back("PUT " + loops + std::to_string(serviceLoop) + "/frames/" + frameId +
                       "/image");
  }
  EXPECT_EQ(writes, expected);

  const rtest::StoredLoop stored = rtest::ReadStoredLoop(service.State(), serviceLoop);
  EXPECT_EQ(stored.caption, "Holiday");
  ASSERT_EQ(stored.frames.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(std::to_string(stored.frames[i].id), frameIds[i]);
    EXPECT_EQ(stored.frames[i].caption, "photo " + std::to_string(i + 1));
    // Equal byte counts show that thumb and zoom arrived whole and were not exchanged.
    EXPECT_EQ(stored.frames[i].thumbBytes, static_cast<long long>(fs::file_size(photos[i].thumb)));
    EXPECT_EQ(stored.frames[i].imageBytes, static_cast<long long>(fs::file_size(photos[i].zoom)));
  }
}

TEST_F(LoopRoundTripTest, AnotherMembersChangesAreBroughtInStepBySynchronizeLoop) {
  const DWORD loopId = NewLoop("Shared");
  ASSERT_TRUE(AddPhoto(loopId, "mine 1", NewPhotoFiles(1)));
  ASSERT_TRUE(AddPhoto(loopId, "mine 2", NewPhotoFiles(2)));
  ASSERT_TRUE(QueueEmpties());
  const DWORD serviceLoop = ServiceLoopId(loopId);
  // The query yields both photos and the first row is used, which is mine 1 because it was added
  // first.
  const DWORD mine =
      static_cast<DWORD>(std::stoul(One("SELECT FRAME_ID FROM QV_TAB_FRAME ORDER BY LOCAL_ID")));

  // Another member, made with the session classes directly.
  std::shared_ptr<CSessionPolicy> member = NewClient();
  // The second client has to be subscribed before it adds photos and comments to a loop that it
  // does not own.
  ASSERT_TRUE(service.Service().SubscribeFromWeb(member->GetClientId(), serviceLoop));
  auto agent = rtest::Agent(member);
  const std::string jpeg = rtest::JpegBytes(80, 60, 120);
  const DWORD theirs = rtest::ServiceFrame(*agent, serviceLoop, "theirs", jpeg);
  const DWORD gone = rtest::ServiceFrame(*agent, serviceLoop, "soon gone", jpeg);
  CFrameItem renamed;
  renamed.SetLoopId(serviceLoop);
  renamed.SetFrameId(theirs);
  renamed.SetCaption("theirs, renamed");
  agent->UpdateFrame(renamed);
  rtest::ServiceComment(*agent, serviceLoop, mine, "nice one");
  rtest::ServiceComment(*agent, serviceLoop, theirs, "mine is better");
  // Frame id 0 marks a comment on the loop itself rather than on a photo.
  rtest::ServiceComment(*agent, serviceLoop, 0, "great loop");

  // The first argument is the local id, although the member worked with the service id. The false
  // switches off the throttle, which would otherwise refuse a loop changed this recently.
  ASSERT_TRUE(CDataServer::Instance()->SynchronizeLoop(loopId, false));
  EXPECT_EQ(Rows("SELECT FRAME_ID, CAPTION FROM QV_TAB_FRAME ORDER BY LOCAL_ID"),
            (std::vector<std::string>{std::to_string(mine) + "|mine 1",
                                      One("SELECT FRAME_ID FROM QV_TAB_FRAME WHERE CAPTION = "
                                          "'mine 2'") +
                                          "|mine 2",
                                      std::to_string(theirs) + "|theirs, renamed",
                                      std::to_string(gone) + "|soon gone"}));
  // FRAME_ID in the comments table holds the frame's local id, whereas in the frame table it holds
  // the service's. The expected rows need the ids translated.
  const std::string mineLocal =
      One("SELECT LOCAL_ID FROM QV_TAB_FRAME WHERE FRAME_ID = " + std::to_string(mine));
  const std::string theirsLocal =
      One("SELECT LOCAL_ID FROM QV_TAB_FRAME WHERE FRAME_ID = " + std::to_string(theirs));
  EXPECT_EQ(Rows("SELECT FRAME_ID, COMMENT_TEXT FROM QV_TAB_COMMENTS ORDER BY COMMENT_ID"),
            (std::vector<std::string>{mineLocal + "|nice one", theirsLocal + "|mine is better",
                                      "0|great loop"}));

  // The member takes one photo away again.
  agent->RemoveFrame(serviceLoop, theirs);
  ASSERT_TRUE(CDataServer::Instance()->SynchronizeLoop(loopId, false));
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME WHERE FRAME_ID = " + std::to_string(theirs)),
            "0");
  EXPECT_EQ(Rows("SELECT COMMENT_TEXT FROM QV_TAB_COMMENTS ORDER BY COMMENT_ID"),
            (std::vector<std::string>{"nice one", "great loop"}))
      << "its comment went with it";

  // Throttled right after a synchronisation: refused, and the reason kept.
  EXPECT_FALSE(CDataServer::Instance()->SynchronizeLoop(loopId, true));
  EXPECT_EQ(CDataServer::Instance()->GetLastError().code, 1004);
}

TEST_F(LoopRoundTripTest, AFullLoopRefusesTheExtraPhotosAndSaysSoOnce) {
  const DWORD loopId = NewLoop("Small", 2);
  RegKey general(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\General").c_str(), KEY_ALL_ACCESS,
                 true);
  // With this value at 1 the first refused photo is reported by an exception, and the next one
  // comes back as a plain false.
  general.WriteDword("ShowExceedMaxFrameErrMesg", 1);

  std::vector<int> outcome;  // 1 added, 0 refused quietly, error code otherwise
  for (int n = 1; n <= 4; ++n) {
    try {
      // Catching inside the loop lets the fourth photo be tried after the third has thrown. The
      // limit of 2 gives 1, 1, then 1006, then 0.
      outcome.push_back(AddPhoto(loopId, "photo", NewPhotoFiles(n)) ? 1 : 0);
    } catch (const CServiceException& e) {
      outcome.push_back(e.GetCode());
    }
  }
  EXPECT_EQ(outcome, (std::vector<int>{1, 1, 1006, 0}));
  ASSERT_TRUE(QueueEmpties());
  // Two frames on the service and two rows here: a refused photo leaves neither a local row nor an
  // upload behind.
  EXPECT_EQ(rtest::ReadStoredLoop(service.State(), ServiceLoopId(loopId)).frames.size(), 2u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "2");
}

}  // namespace
