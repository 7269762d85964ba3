// Main.db on a file system that fills up: a photo the program accepted
// stays in Main.db and reaches the service once, even when storing the
// service's answer meets a full disk; the answer is stored once there is
// room again.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/NotificationNames.h"
#include "replication/tests/SecondMember.h"
#include "replication/tests/TablesServiceSupport.h"
#include "replication/tests/WorkersTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Gives the DB folder a small file system of its own. Filling it stops writes to Main.db, while
// the logs and the source images lie elsewhere and can still be written and read.
class FullDiskTest : public rtest::WorkersWorldTest {
 protected:
  void SetUp() override {
    rtest::WorkersWorldTest::SetUp();
    // The data service is stopped before its folder is replaced; otherwise it would keep the old
    // database files open underneath the new mount.
    StopDataService();
    rtest::PollOnlyWhenAsked();
    database = DataFolder() / "DB";
    fs::remove_all(database);
    fs::create_directories(database);
    if (mount("tmpfs", database.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0) {
      // The error number is saved first, because starting the service may overwrite errno before
      // the message is built.
      const int error = errno;
      StartDataService();
      GTEST_SKIP() << "a small file system for Main.db cannot be mounted here ("
                   << std::strerror(error) << "); this test needs root";
    }
    // Set only after the mount worked. A skipped test still runs TearDown, which must not unmount
    // anything then.
    mounted = true;
    StartDataService();
    album = ServiceLoop(Agent(), "Album");
    DropAgent();
    AddLoop(kLoop, album, "Album");
    thumb = (world.Temp() / "thumb.jpg").string();
    zoom = (world.Temp() / "zoom.jpg").string();
    qvtest::WriteFile(thumb, rtest::JpegBytes(64, 48, 10));
    qvtest::WriteFile(zoom, rtest::JpegBytes(320, 240, 20));
  }
  void TearDown() override {
    // The service closes its files before the unmount. MNT_DETACH takes the mount out of the tree
    // even if something still has a file open there, and the base class cleans up only afterwards.
    StopDataService();
    if (mounted) umount2(database.c_str(), MNT_DETACH);
    rtest::WorkersWorldTest::TearDown();
  }

  // Writes a file into the database's file system until it is full.
  void FillDisk() {
    // With a size of 4 MB and blocks of 4096 bytes the loop below ends after at most 1024 full
    // blocks. A failed ASSERT leaves only this function, not the test that called it.
    const fs::path filler = database / "filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    // Checked before close, which could change errno. Any other error would mean the disk is not
    // really full and the test proves nothing.
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
  }
  bool LogHas(const std::string& text) { return LogCount(text) > 0; }
  // Counts the occurrences in the server log. The log keeps its earlier lines, so a test that
  // expects a message again notes the count first and waits for it to grow.
  size_t LogCount(const std::string& text) {
    const std::string log = qvtest::ReadFile(DataFolder() / "Logs/server.log");
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++count;
    return count;
  }
  // Polls until `done` holds.
  bool PollUntil(const std::function<bool()>& done) {
    return qvtest::WaitFor(
        [&] {
          // A poll is asked for on every try, not just once, because the awaited change may arrive
          // only with a later one.
          CDataServer::Instance()->PollNotificationsNow();
          return done();
        },
        std::chrono::seconds(20));
  }
  static std::string StoredETag() {
    // The tag of the last acknowledged notification batch, as kept in the registry. If it stays
    // the same, the service will offer the batch again.
    RegKey root(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, false);
    return root.ReadString("NotificationETag", "").str();
  }
  size_t ServedFrames() {
    const rtest::ServiceState state = State();
    return state.Count(state.Loop(album), "frames");
  }

  static constexpr DWORD kLoop = 1;
  fs::path database;
  bool mounted = false;
  DWORD album = 0;
  std::string thumb;
  std::string zoom;
};

TEST_F(FullDiskTest, APhotoWhoseAnswerMeetsAFullDiskIsKeptAndStoredOnceThereIsRoom) {
  // Replication is held back so that the photo is accepted while there is room and its answer
  // arrives when there is none. Clearing the faults below lets the requests go; doing so before
  // the disk is full would store the answer normally.
  StartReplicationHeld();
  auto frame = std::make_shared<CFrameItem>();
  frame->SetLoopId(kLoop);
  frame->SetCaption("accepted");
  ASSERT_EQ(CDataServer::Instance()->CreateFrame(frame, thumb.c_str(), zoom.c_str(), true),
            CDataServer::CreateFrameResult::kCreated);
  // Every later write needs new room: the write-ahead log starts empty.
  One("PRAGMA wal_checkpoint(TRUNCATE)");
  FillDisk();

  service.ClearFaults();
  // The service has the photo from here on, while the local row cannot take the id it answered
  // with.
  ASSERT_TRUE(qvtest::WaitFor([&] { return ServedFrames() == 1; }, std::chrono::seconds(20)));
  // The answer could not be stored: the request waits and tries again.
  const size_t waited = waits.Waits().size();
  // Three more waits mean the request has been tried repeatedly on the full disk, so the checks
  // that follow describe a lasting state and not the moment before the first failure.
  ASSERT_TRUE(qvtest::WaitFor([&] { return waits.Waits().size() >= waited + 3; },
                              std::chrono::seconds(20)));
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "1") << "the photo is kept";
  EXPECT_EQ(Manager()->GetQueueLength(), 2u) << "its creation and its image are still queued";
  EXPECT_TRUE(events->Named(QVEvent::Error).empty()) << "nothing failed for the user";

  fs::remove(database / "filler");
  ASSERT_TRUE(Drained());
  // The retries must not have created the photo a second time: the service still has one frame
  // after all of them.
  EXPECT_EQ(ServedFrames(), 1u) << "created once";
  // The id stored in the row is used to find the frame on the service, so a wrong or missing id
  // fails here even if the photo itself arrived.
  const DWORD served = std::stoul(One("SELECT FRAME_ID FROM QV_TAB_FRAME WHERE LOCAL_ID = " +
                                      std::to_string(frame->GetLocalId())));
  const rtest::ServiceState state = State();
  json_object* stored = state.Frame(album, served);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(rtest::ServiceState::Text(stored, "caption"), "accepted");
  EXPECT_EQ(rtest::ServiceState::Number(stored, "imageBytes"),
            static_cast<int64_t>(fs::file_size(zoom)));
  EXPECT_TRUE(events->Named(QVEvent::Error).empty());
  EXPECT_TRUE(
      qvtest::WaitFor([&] { return One("SELECT COUNT(*) FROM QV_TAB_REQUEST_STASH") == "0"; }));
}

TEST_F(FullDiskTest, NotificationsThatMeetAFullDiskAreAskedForAgain) {
  rtest::SecondMember owner(NewClient());
  const DWORD joined = owner.CreateLoop("Joined on the web");
  ASSERT_TRUE(service.Service().SubscribeFromWeb(client, joined));
  // Read before the disk is filled, to compare with after the failed batch.
  const std::string acknowledged = StoredETag();
  One("PRAGMA wal_checkpoint(TRUNCATE)");
  FillDisk();

  StartReplication();
  CDataServer::Instance()->PollNotificationsNow();
  // The log line marks that the batch has been tried and refused. Comparing the tags earlier would
  // pass without having tested anything.
  ASSERT_TRUE(qvtest::WaitFor([&] { return LogHas("asked for again at the next poll"); },
                              std::chrono::seconds(20)));
  EXPECT_EQ(StoredETag(), acknowledged) << "the batch was not acknowledged";

  fs::remove(database / "filler");
  DWORD local = 0;
  ASSERT_TRUE(qvtest::WaitFor(
      [&] {
        CDataServer::Instance()->PollNotificationsNow();
        return CDataServer::Instance()->GetLocalIdForLoopId(joined, local) && local != 0;
      },
      std::chrono::seconds(20)))
      << "the joined loop arrives";
  // The same batch was delivered more than once, yet it must leave a single row for the loop.
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOOP_ID = " + std::to_string(joined)), "1");
}

TEST_F(FullDiskTest, LocalChangesThatMeetAFullDiskKeepTheirBatchUnacknowledged) {
  // Jobs that make their change here only (removals) must not pass a full
  // disk off as done: the service would forget a change this copy lacks.
  rtest::SecondMember owner(NewClient());
  const DWORD kept = owner.CreateLoop("Kept");
  const DWORD deleted = owner.CreateLoop("Deleted");
  ASSERT_TRUE(service.Service().SubscribeFromWeb(client, kept));
  ASSERT_TRUE(service.Service().SubscribeFromWeb(client, deleted));
  const auto loopRow = [](DWORD loop) {
    return "SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOOP_ID = " + std::to_string(loop);
  };
  const auto frameRow = [](DWORD frame) {
    return "SELECT COUNT(*) FROM QV_TAB_FRAME WHERE FRAME_ID = " + std::to_string(frame);
  };
  StartReplication();
  // Both loops and the photo have to be here before the disk fills up, or there would be nothing
  // for the removals to take away.
  ASSERT_TRUE(PollUntil([&] { return One(loopRow(kept)) == "1" && One(loopRow(deleted)) == "1"; }));
  const DWORD photo = owner.AddPhoto(kept, "removed on the web", 5);
  ASSERT_TRUE(PollUntil([&] { return One(frameRow(photo)) == "1"; }));

  struct Case {
    const char* name;
    std::function<void()> act;
    std::string row;  // counts 1 until the change is made here
  };
  // The cases share one service session but not their data: the photo lies in the loop that is
  // kept, and the other loop is the one deleted.
  const Case cases[] = {
      {"a photo removed", [&] { owner.RemovePhoto(kept, photo); }, frameRow(photo)},
      {"a loop deleted", [&] { owner.Agent().RemoveLoop(deleted); }, loopRow(deleted)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A poll still under way could store a new tag after it was read here, and the comparison
    // below would fail for no reason.
    ASSERT_TRUE(qvtest::WaitFor([&] { return !Manager()->IsPolling(); }));
    const std::string acknowledged = StoredETag();
    // The first case leaves its message in the log, so the second must see the count rise above
    // this value.
    const size_t refused = LogCount("asked for again at the next poll");
    One("PRAGMA wal_checkpoint(TRUNCATE)");
    FillDisk();

    c.act();
    CDataServer::Instance()->PollNotificationsNow();
    // An EXPECT, so that after a failure the filler is still removed and the next case still runs.
    EXPECT_TRUE(
        qvtest::WaitFor([&] { return LogCount("asked for again at the next poll") > refused; },
                        std::chrono::seconds(20)));
    EXPECT_EQ(StoredETag(), acknowledged) << "the batch was not acknowledged";
    // The row is still here, matching the unchanged tag: the removal was neither made nor reported
    // as made.
    EXPECT_EQ(One(c.row), "1");

    fs::remove(database / "filler");
    EXPECT_TRUE(PollUntil([&] { return One(c.row) == "0"; })) << "made at a later poll";
  }
}

}  // namespace
