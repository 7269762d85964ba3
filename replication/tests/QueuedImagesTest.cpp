// Photos added faster than they upload: the zoom cache keeps every image a
// queued upload still has to send, whatever its limit or a clearing asks,
// and gives the room back once they are sent. An image gone anyway is a
// failure the user hears of, never a silent loss.
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/NotificationNames.h"
#include "replication/tests/TablesServiceSupport.h"
#include "replication/tests/WorkersTestSupport.h"

namespace {

namespace fs = std::filesystem;

class QueuedImagesTest : public rtest::WorkersWorldTest {
 protected:
  void SetUp() override {
    rtest::WorkersWorldTest::SetUp();
    // The smallest zoom cache the settings can ask for: one megabyte.
    StopDataService();
    RegKey cache(HKEY_CURRENT_USER, (std::string(GetRegistryRoot()) + "\\Settings\\Cache").c_str(),
                 KEY_ALL_ACCESS, true);
    cache.WriteDword("CacheSize", 1);
    StartDataService();
    album = ServiceLoop(Agent(), "Album");
    DropAgent();
    AddLoop(kLoop, album, "Album");
    StartReplicationHeld();
    thumb = (world.Temp() / "thumb.jpg").string();
    zoom = (world.Temp() / "zoom.jpg").string();
    qvtest::WriteFile(thumb, rtest::JpegBytes(64, 48, 10));
    qvtest::WriteFile(zoom, rtest::JpegBytes(640, 480, 20));
    zoomBytes = static_cast<int64_t>(fs::file_size(zoom));
    // A missing image is looked for again without waiting for real.
    CRemoteReplicator::SetLoadFileWait([](DWORD) {});
  }
  void TearDown() override {
    rtest::WorkersWorldTest::TearDown();
    CRemoteReplicator::SetLoadFileWait(nullptr);
  }

  // A photo added as the windows add it; its local id.
  DWORD AddPhoto(const std::string& caption) {
    auto frame = std::make_shared<CFrameItem>();
    frame->SetLoopId(kLoop);
    frame->SetCaption(caption.c_str());
    EXPECT_EQ(CDataServer::Instance()->CreateFrame(frame, thumb.c_str(), zoom.c_str(), true),
              CDataServer::CreateFrameResult::kCreated);
    return frame->GetLocalId();
  }
  DWORD ZoomCacheBytes() {
    DWORD bytes = 0;
    EXPECT_TRUE(CDataServer::Instance()->GetZoomCacheSize(bytes));
    return bytes;
  }
  // The full-image sizes of the loop's photos on the service, in order.
  std::vector<int64_t> ServedImageBytes() {
    std::vector<int64_t> sizes;
    for (const std::string& id : Rows("SELECT FRAME_ID FROM QV_TAB_FRAME ORDER BY LOCAL_ID")) {
      sizes.push_back(
          rtest::ServiceState::Number(State().Frame(album, std::stoul(id)), "imageBytes"));
    }
    return sizes;
  }

  static constexpr DWORD kLoop = 1;
  static constexpr DWORD kLimit = 1u << 20;
  DWORD album = 0;
  std::string thumb;
  std::string zoom;
  int64_t zoomBytes = 0;
};

TEST_F(QueuedImagesTest, PhotosAddedFasterThanTheyUploadAllReachTheServiceWithTheirFullImage) {
  const int photos = static_cast<int>(3 * kLimit / zoomBytes) + 2;
  for (int i = 0; i < photos; ++i)
    AddPhoto("photo " + std::to_string(i));
  EXPECT_GT(ZoomCacheBytes(), kLimit) << "images still to be sent stay beyond the limit";
  // Clearing by hand leaves them too; an image no upload waits for goes.
  CacheImage(GetZoomImageCache(), kLoop, 900, 7);
  ASSERT_TRUE(CDataServer::Instance()->ClearZoomCache());
  EXPECT_FALSE(GetZoomImageCache()->Contains(kLoop, 900));

  service.ClearFaults();
  ASSERT_TRUE(Drained());
  EXPECT_EQ(ServedImageBytes(), std::vector<int64_t>(photos, zoomBytes));
  EXPECT_TRUE(events->Named(QVEvent::Error).empty());
  EXPECT_LE(ZoomCacheBytes(), kLimit) << "once sent, the cache is back within its limit";
  ASSERT_TRUE(CDataServer::Instance()->ClearZoomCache());
  EXPECT_EQ(ZoomCacheBytes(), 0u);
}

TEST_F(QueuedImagesTest, AStoredUploadWhoseImageIsGoneIsAFailureTheUserHears) {
  const DWORD kept = AddPhoto("kept");
  const DWORD lost = AddPhoto("lost");
  StopDataService();  // both uploads wait in the stash
  fs::remove(DataFolder() / "ZoomCache" / std::to_string(kLoop) / std::to_string(lost));

  service.ClearFaults();
  StartDataService();
  StartReplication();
  ASSERT_TRUE(Drained());
  const std::vector<std::string> errors = events->Messages(QVEvent::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("Failed to set frame image for frame in the client."), std::string::npos)
      << errors[0];
  const auto served = [&](DWORD local) {
    const DWORD id = std::stoul(
        One("SELECT FRAME_ID FROM QV_TAB_FRAME WHERE LOCAL_ID = " + std::to_string(local)));
    return rtest::ServiceState::Number(State().Frame(album, id), "imageBytes");
  };
  EXPECT_EQ(served(kept), zoomBytes);
  EXPECT_NE(served(lost), zoomBytes);
}

}  // namespace
