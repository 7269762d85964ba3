// A frame's images from the caches, offline, and from a URL served on
// 127.0.0.1 (the service downloads are tested with the replication layer).
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "data/managers/FrameManagerBase.h"
#include "data/managers/tests/TablesFixture.h"
#include "foundation/ThumbnailCache.h"
#include "data/ReplicationLink.h"
#include "platform/imaging/Image.h"
#include "platform/inet/UrlDownload.h"
#include "testsupport/LoopbackHttpServer.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ServiceErrorOf;

// Asks one CFrameManagerBase for the images of loop 12 and compares the paths it returns with what
// the thumbs and zooms caches hold. The constructor stores a single frame row, local id 1 with
// service id 101 and 7 views, and each test then fills the caches or installs a downloader before
// it asks. The offline switch and the downloader are set through free functions rather than kept
// in the fixture, so the destructor resets both to keep one test's settings from reaching the
// next.
class FrameImagesTest : public qvtest::TablesTest {
 protected:
  FrameImagesTest() {
    AddLoop({.localId = 12, .loopId = 500});
    AddFrame(12, 1, 101, 1, "first", 7);
  }
  ~FrameImagesTest() override {
    SetDataServiceOffline(false);
    SetUrlFileDownloader(nullptr);
  }
  // The data service installs the web-service client's downloader; this
  // layer's tests stand in with the platform's.
  void InstallDownloader() {
    SetUrlFileDownloader([this](const char* url, const char* path) {
      // Counted before the transfer, so a failed download counts too.
      ++downloads;
      return SUCCEEDED(platform::DownloadUrlToFile(url, path));
    });
  }

  std::string Picture(const std::string& name) {
    platform::Image image;
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(image.Create(64, 48, 24));
    const std::string path = (world.Temp() / name).string();
    EXPECT_TRUE(image.Save(path, platform::kImageJpeg));
    return path;
  }
  // Files left in the temporary folder whose names start with `prefix`.
  std::vector<std::string> TempFiles(const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(world.Temp())) {
      const std::string name = entry.path().filename().string();
      // Searching backwards from position 0 can match only at the start, so "zm_1" passes and
      // "a_zm_" does not.
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  CFrameManagerBase frames;
  int downloads = 0;
};

TEST_F(FrameImagesTest, CachedImagesAreHandedOutWithALowResolutionCopy) {
  thumbs->Put(12, 1, Picture("t.jpg").c_str());
  zooms->Put(12, 1, Picture("z.jpg").c_str());
  CString expectedThumb, expectedZoom;
  thumbs->GetPath(12, 1, expectedThumb);
  zooms->GetPath(12, 1, expectedZoom);

  CString path;
  frames.GetThumbnailImage(12, 1, path);
  EXPECT_EQ(path, expectedThumb);
  platform::Image lowRes;
  ASSERT_TRUE(lowRes.Load(CThumbnailCache::GetLowResPath(12, 1).str()));
  // 48 is the height Picture gives its images, so this small picture was not scaled down.
  EXPECT_EQ(lowRes.GetHeight(), 48u);

  std::string work;
  // 99 is not in the row, so reading 7 below proves that the call wrote the count.
  DWORD views = 99;
  frames.GetFrameImage(12, 1, false, path, work, views);
  EXPECT_EQ(path, expectedZoom);
  EXPECT_EQ(views, 7u);
  // Counting a view needs the replication queue; offline it is only logged.
  frames.GetFrameImage(12, 1, true, path, work, views);
  EXPECT_EQ(views, 7u);

  CString urlPath;
  // The zoom image is already cached, so the cached path must come back without the URL being
  // needed.
  frames.GetURLFrameImage(12, 1, "http://127.0.0.1:1/never-asked", urlPath);
  EXPECT_EQ(urlPath, expectedZoom);

  zooms->Put(12, 9, Picture("z9.jpg").c_str());
  EXPECT_EQ(ServiceErrorOf([&] { frames.GetFrameImage(12, 9, false, path, work, views); }).first,
            1011)
      << "a cached image of a frame that is gone";
}

TEST_F(FrameImagesTest, OfflineNothingIsFetchedAndNothingFails) {
  InstallDownloader();
  SetDataServiceOffline(true);
  // A marker for the thumbnail call, which must leave the caller's path untouched when it has no
  // image to offer.
  CString path = "kept";
  frames.GetThumbnailImage(12, 1, path);
  EXPECT_EQ(path, "kept");
  std::string work;
  DWORD views = 99;
  CString zoom;
  frames.GetFrameImage(12, 1, true, zoom, work, views);
  EXPECT_EQ(zoom, "");
  // Unlike the thumbnail path, the count is overwritten: 99 becomes 0, not the 7 of the row.
  EXPECT_EQ(views, 0u);
  CString fromUrl;
  frames.GetURLFrameImage(12, 1, "http://127.0.0.1:1/image.jpg", fromUrl);
  EXPECT_EQ(fromUrl, "");
  // A downloader is installed here, so the zero shows that being offline stopped the fetch.
  EXPECT_EQ(downloads, 0);
}

TEST_F(FrameImagesTest, AnImageFromAUrlGoesIntoTheZoomCacheAndNothingElseStays) {
  const std::string jpeg = qvtest::ReadFile(Picture("served.jpg"));
  qvtest::LoopbackHttpServer server;
  server.Server().Get("/image.jpg", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(jpeg, "image/jpeg");
  });
  server.Server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("<html>not a picture</html>", "text/html");
  });
  server.Start();
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());

  // Without the data service's downloader nothing is fetched.
  CString none;
  frames.GetURLFrameImage(12, 1, (base + "/image.jpg").c_str(), none);
  EXPECT_EQ(none, "");
  EXPECT_FALSE(zooms->Contains(12, 1));
  EXPECT_TRUE(TempFiles("zm_").empty());

  InstallDownloader();
  struct Case {
    const char* path;
    // "/page" downloads but is no picture, and "/missing" has no handler, so the server answers
    // 404. The good image comes last because once cached it would make Contains true for the
    // others.
    bool cached;
  } cases[] = {{"/page", false}, {"/missing", false}, {"/image.jpg", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CString path;
    frames.GetURLFrameImage(12, 1, (base + c.path).c_str(), path);
    EXPECT_EQ(zooms->Contains(12, 1), c.cached);
    EXPECT_TRUE(TempFiles("zm_").empty()) << "the download's file never stays";
    if (c.cached) {
      CString expected;
      zooms->GetPath(12, 1, expected);
      EXPECT_EQ(path, expected);
      EXPECT_EQ(qvtest::ReadFile(path.str()), jpeg);
    } else {
      EXPECT_EQ(path, "");
    }
  }
}

TEST_F(FrameImagesTest, AFileHandedInIsMovedIntoTheZoomCache) {
  const std::string file = Picture("given.jpg");
  const std::string bytes = qvtest::ReadFile(file);
  // The path is input as well as output: a file named on entry is taken instead of the URL, and
  // the cache's own path replaces it.
  CString path = file;
  frames.GetURLFrameImage(12, 1, "http://127.0.0.1:1/unused", path);
  ASSERT_TRUE(zooms->Contains(12, 1));
  EXPECT_NE(path.str(), file);
  EXPECT_EQ(qvtest::ReadFile(path.str()), bytes);
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
