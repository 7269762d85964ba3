// Photos added without replication: the row appears only together with its
// images, and a row a killed session left without them is removed at the
// next start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "replication/tests/TablesServiceSupport.h"
#include "replication/tests/WorkersTestSupport.h"

namespace {

namespace fs = std::filesystem;

class LocalPhotosTest : public rtest::WorkersWorldTest {
 protected:
  static constexpr DWORD kLoop = 1;
};

TEST_F(LocalPhotosTest, APhotoAddedWithoutReplicationAppearsOnlyWithItsImages) {
  AddLoop(kLoop, 0, "Draft");
  const std::string jpeg = rtest::JpegBytes(64, 48, 10);
  const fs::path zoom = world.Temp() / "zoom.jpg";
  qvtest::WriteFile(zoom, rtest::JpegBytes(320, 240, 20));
  // The thumbnail comes through a pipe: its copy into the cache lasts until
  // the test has looked at Main.db.
  const fs::path thumb = world.Temp() / "thumb.pipe";
  ASSERT_EQ(mkfifo(thumb.c_str(), 0600), 0);

  auto frame = std::make_shared<CFrameItem>();
  frame->SetLoopId(kLoop);
  frame->SetCaption("local");
  bool added = false;
  std::thread adder([&] {
    added = CDataServer::Instance()->CreateFrame(frame, thumb.c_str(), zoom.c_str(), false) ==
            CDataServer::CreateFrameResult::kCreated;
  });
  int pipe = -1;
  const bool copying = qvtest::WaitFor(
      [&] { return (pipe = open(thumb.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
      std::chrono::seconds(20));
  if (copying) {
    EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "0")
        << "a program ended now would keep a photo without images";
    fcntl(pipe, F_SETFL, fcntl(pipe, F_GETFL) & ~O_NONBLOCK);
    EXPECT_EQ(write(pipe, jpeg.data(), jpeg.size()), static_cast<ssize_t>(jpeg.size()));
    close(pipe);
  }
  adder.join();
  ASSERT_TRUE(copying);
  EXPECT_TRUE(added);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "1");
  EXPECT_TRUE(GetThumbnailImageCache()->Contains(kLoop, frame->GetLocalId()));
  EXPECT_TRUE(GetZoomImageCache()->Contains(kLoop, frame->GetLocalId()));
}

TEST_F(LocalPhotosTest, APhotoAKilledSessionLeftWithoutImagesIsRemovedAtTheNextStart) {
  AddLoop(kLoop, 0, "Draft");
  AddFrame(kLoop, 5, 0, "no images");
  AddFrame(kLoop, 6, 0, "with its images");
  AddFrame(kLoop, 7, 0, "waiting for its creation");
  AddFrame(kLoop, 8, 80, "from the service");
  Run("INSERT INTO QV_TAB_REQUEST_STASH(REQUEST_ID, VALUE_1, VALUE_2, TEXT_PARAM) VALUES "
      "('CreateFrame', 1, 7, '')");
  StopDataService();
  qvtest::WriteFile(DataFolder() / "ThumbCache/1/6", rtest::JpegBytes(64, 48, 10));
  // The session ended without stopping: its log was not copied aside.
  qvtest::WriteFile(DataFolder() / "Logs/server.log", "killed while copying\n");

  StartDataService();
  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_FRAME ORDER BY LOCAL_ID"),
            (std::vector<std::string>{"6", "7", "8"}));
  EXPECT_TRUE(qvtest::WaitFor([&] {
    return qvtest::ReadFile(DataFolder() / "Logs/server.log")
               .find("Photo 5 of loop 1 has no images: it is removed") != std::string::npos;
  }));
}

}  // namespace
