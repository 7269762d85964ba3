// The facade's image operations against the service stand-in and a
// loopback image host: the low-resolution copies beside the thumbnails
// wherever the thumbnail cache lives, URL images behind a redirect page,
// prefetching a loop, turning a thumbnail, and frames stored locally only.
#include <filesystem>
#include <memory>
#include <string>

#include "data/ReplicationLink.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/ThumbnailCache.h"
#include "platform/imaging/Image.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/tests/DataServerTestSupport.h"
#include "replication/tests/TablesServiceSupport.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/TestTls.h"

namespace {

namespace fs = std::filesystem;

class DataServerImagesTest : public rtest::DataServerWorldTest {
 protected:
  // The agent was made inside this test's world, so it is released before the base takes that
  // world down.
  void TearDown() override {
    agent.reset();
    rtest::DataServerWorldTest::TearDown();
  }

  // Starts the data service with one loop of this client on the service,
  // holding one photo, and the loop and photo rows that know them.
  void StartWithAServiceLoop() {
    // The start comes first because the agent is then made with the session policy that the
    // running service uses.
    ASSERT_TRUE(Server()->Initialize(false));
    agent = rtest::Agent(GetSessionPolicy());
    serviceLoop = rtest::ServiceLoop(*agent, "Album");
    jpeg = rtest::JpegBytes(96, 72, 30);
    const DWORD serviceFrame = rtest::ServiceFrame(*agent, serviceLoop, "first", jpeg);

    // The service already holds this loop, so its row is stored without replication; passing true
    // would queue a second creation of it.
    auto loop = std::make_shared<CLoopItem>();
    loop->SetLoopId(serviceLoop);
    loop->SetLoopType(1);
    loop->SetCaption("Album");
    ASSERT_TRUE(Server()->CreateLoop(loop, false));
    localLoop = loop->GetLocalId();
    frame = std::make_shared<CFrameItem>();
    // Two kinds of id meet here: the loop id is the local one that CreateLoop just gave, while the
    // frame id is the service's. CreateLocalFrame adds the frame's own local id.
    frame->SetLoopId(localLoop);
    frame->SetFrameId(serviceFrame);
    frame->SetCaption("first");
    ASSERT_TRUE(Server()->CreateLocalFrame(frame));
    ASSERT_NE(frame->GetLocalId(), 0u);
  }

  // A loopback image host: "/real.jpg" is the picture, "/photo" a page
  // that redirects to it.
  std::string StartImageHost() {
    host.Server().Get("/real.jpg", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(hosted, "image/jpeg");
    });
    // The answer is an ordinary page with status 200, not an HTTP redirect, so following redirects
    // is not enough: the link has to be read out of the HTML. Base() is called for each request,
    // by which time the host is running and its port known.
    host.Server().Get("/photo", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content("<html><head><title>302 Found</title></head><body>Moved <a HREF=\"" +
                               Base() + "/real.jpg\">here</a></body></html>",
                           "text/html");
    });
    host.Start();
    return Base();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(host.Port()); }

  fs::path DataFolder() const { return world.DataHome() / "Quorvale"; }

  // Its size, 40 x 30, differs from the service photo's 96 x 72, so a test can tell which picture
  // was stored. Declared before the host, it outlives the server whose handlers read it.
  std::string hosted = rtest::JpegBytes(40, 30, 70);
  qvtest::LoopbackHttpServer host;
  std::unique_ptr<CSessionAgent> agent;
  DWORD serviceLoop = 0;
  DWORD localLoop = 0;
  std::shared_ptr<CFrameItem> frame;
  std::string jpeg;
};

// The cache location is written to the settings before the service starts, so the whole session
// runs with the moved folder.
TEST_F(DataServerImagesTest, LowResolutionCopiesLiveBesideTheThumbnailsWhereverTheCacheIs) {
  const fs::path thumbs = world.Root() / "elsewhere" / "thumbs";
  RegKey cache(HKEY_CURRENT_USER, (std::string(GetRegistryRoot()) + "\\Settings\\Cache").c_str(),
               KEY_ALL_ACCESS, true);
  cache.WriteString("ThumbCacheLocation", thumbs.string().c_str());
  StartWithAServiceLoop();

  CString path;
  ASSERT_TRUE(Server()->GetThumbnailImage(localLoop, frame->GetLocalId(), path));
  EXPECT_EQ(fs::path(path.str()).parent_path(), thumbs / std::to_string(localLoop));
  // The copy is named after the frame with "_lr" added and no extension, in the same loop folder
  // as the thumbnail. CThumbnailCache must build the same path, because other readers look for the
  // file through it.
  const fs::path lowRes =
      thumbs / std::to_string(localLoop) / (std::to_string(frame->GetLocalId()) + "_lr");
  EXPECT_EQ(fs::path(CThumbnailCache::GetLowResPath(static_cast<int>(localLoop),
                                                    static_cast<int>(frame->GetLocalId()))
                         .str()),
            lowRes);
  platform::Image copy;
  ASSERT_TRUE(copy.Load(lowRes.string())) << "the player and the screen saver find it";
  // The photo is 96 x 72, so the copy keeps its full height.
  EXPECT_EQ(copy.GetHeight(), 72u);
  // The default folder must stay unused for this loop, or the copies would be split between two
  // places.
  EXPECT_FALSE(fs::exists(DataFolder() / "ThumbCache" / std::to_string(localLoop)));
}

TEST_F(DataServerImagesTest, AnImageUrlAnsweredByARedirectPageGivesThePicture) {
  const std::string base = StartImageHost();
  ASSERT_TRUE(Server()->Initialize(false));
  CString path;
  // No loop 3 or frame 4 is stored. The two numbers serve as the cache key, under which the
  // picture is then found.
  ASSERT_TRUE(Server()->GetURLFrameImage(3, 4, (base + "/photo").c_str(), path));
  ASSERT_FALSE(path.IsEmpty());
  EXPECT_EQ(qvtest::ReadFile(path.str()), hosted);
  EXPECT_TRUE(GetZoomImageCache()->Contains(3, 4));
}

// The same link is asked for twice, before and after the host's authority is trusted. The refusal
// is no error: the call returns true with an empty path, so callers must look at the path as well
// as the result.
TEST_F(DataServerImagesTest, ASecureImageLinkIsFetchedWithItsCertificateChecked) {
  ASSERT_TRUE(Server()->Initialize(false));
  const qvtest::TlsMaterial trusted = qvtest::MakeTlsMaterial(world.Root() / "tls");
  qvtest::LoopbackHttpServer secure(trusted);
  secure.Server().Get("/real.jpg", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(hosted, "image/jpeg");
  });
  secure.Start();
  const std::string url = "https://127.0.0.1:" + std::to_string(secure.Port()) + "/real.jpg";

  CString path;
  ASSERT_TRUE(Server()->GetURLFrameImage(3, 4, url.c_str(), path));
  EXPECT_TRUE(path.IsEmpty()) << "a host whose certificate is not trusted gives nothing";
  EXPECT_FALSE(GetZoomImageCache()->Contains(3, 4));

  // The trust is added while the service is running and counts from the next fetch. The refused
  // attempt left nothing in the cache that could stand in its way.
  qvtest::TrustCaFile(trusted.ca_certificate);
  ASSERT_TRUE(Server()->GetURLFrameImage(3, 4, url.c_str(), path));
  EXPECT_EQ(qvtest::ReadFile(path.str()), hosted);
}

TEST_F(DataServerImagesTest, PrefetchingALoopBringsEveryPhotosImage) {
  const std::string base = StartImageHost();
  StartWithAServiceLoop();
  // This frame has no service id, only a link, so its picture must come from the image host while
  // the first frame's comes from the service.
  auto linked = std::make_shared<CFrameItem>();
  linked->SetLoopId(localLoop);
  linked->SetCaption("from a link");
  linked->SetZoomImageUrl((base + "/photo").c_str());
  ASSERT_TRUE(Server()->CreateLocalFrame(linked));

  // The files are read straight after the call, so the prefetch has to be finished when it
  // returns. Each is compared with its own source, which would show two pictures swapped.
  ASSERT_TRUE(Server()->PrefetchLoopImages(localLoop));
  CString path;
  GetZoomImageCache()->GetPath(localLoop, frame->GetLocalId(), path);
  EXPECT_EQ(qvtest::ReadFile(path.str()), jpeg);
  GetZoomImageCache()->GetPath(localLoop, linked->GetLocalId(), path);
  EXPECT_EQ(qvtest::ReadFile(path.str()), hosted);
}

TEST_F(DataServerImagesTest, FramesStoredLocallyOnlyAreKeptOnceByServiceId) {
  StartWithAServiceLoop();
  // The copy keeps the service id but drops the local one, as if the same photo arrived again. The
  // call finds the existing row and writes its local id back instead of adding a second.
  auto again = std::make_shared<CFrameItem>(*frame);
  again->SetLocalId(0);
  ASSERT_TRUE(Server()->CreateLocalFrame(again));
  EXPECT_EQ(again->GetLocalId(), frame->GetLocalId()) << "already known by its service id";
  ULONG count = 0;
  ASSERT_TRUE(Server()->GetFrameCount(localLoop, count));
  EXPECT_EQ(count, 1u);

  // A frame needs its loop's row: an unknown loop id is refused with 1001, and a null frame simply
  // gives false.
  auto orphan = std::make_shared<CFrameItem>();
  orphan->SetLoopId(localLoop + 50);
  EXPECT_FALSE(Server()->CreateLocalFrame(orphan));
  EXPECT_EQ(Server()->GetLastError().code, 1001) << "no such loop";
  EXPECT_FALSE(Server()->CreateLocalFrame(nullptr));
}

TEST_F(DataServerImagesTest, TurningAThumbnailStoresItThroughTheDataService) {
  StartWithAServiceLoop();
  Server()->StartReplication();
  rtest::EventLog events;
  int width = 0;
  // The thumbnail was not fetched beforehand, so the call has to obtain the picture itself before
  // turning it.
  ASSERT_TRUE(Server()->RotateFrameThumbnail(frame.get(), 90, &width));
  EXPECT_EQ(width, 72);  // 96 x 72 turned; lower than 144, kept as it is

  CString path;
  ASSERT_TRUE(GetThumbnailImageCache()->Contains(localLoop, frame->GetLocalId()));
  GetThumbnailImageCache()->GetPath(localLoop, frame->GetLocalId(), path);
  platform::Image stored;
  ASSERT_TRUE(stored.Load(path.str()));
  // A quarter turn swaps the sides, so 96 x 72 is stored as 72 x 96, matching the width reported
  // above.
  EXPECT_EQ(stored.GetWidth(), 72u);
  EXPECT_EQ(stored.GetHeight(), 96u);
  EXPECT_EQ(events.Count(QVEvent::FrameThumbnailUpdated), 1u);

  EXPECT_FALSE(Server()->RotateFrameThumbnail(nullptr, 90, &width));
  // The copy still carries the service id, but its local id belongs to no stored photo, and that
  // alone makes the turn fail.
  auto missing = std::make_shared<CFrameItem>(*frame);
  missing->SetLocalId(frame->GetLocalId() + 7);
  EXPECT_FALSE(Server()->RotateFrameThumbnail(missing.get(), 90, &width))
      << "a photo without a picture";
}

}  // namespace
