// A strip of 20 loops built from a Main.db that the data service filled,
// with the frames' pictures brought by the second worker as painting asks
// for them; its snapshot is kept (QV_SNAPSHOT_DIR, else the build folder).
#include <atomic>
#include <filesystem>

#include "platform/imaging/Image.h"
#include "platform/window/HeadlessBackend.h"
#include "player/tests/PlayerWndBaseFixture.h"
#include "replication/dataserver/CDataServer.h"

namespace striptest {
namespace {

namespace fs = std::filesystem;

// One colour per photo, far from the strip's grey.
platform::ImageColor Colour(unsigned seed) {
  // The remainders keep each channel within a byte: red 90 to 249, green 70 to 249, blue 40 to
  // 239. Seed 0 gives 210, 100, 40, the colour looked for at the end.
  return platform::ImageColor::Rgb(static_cast<uint8_t>(90 + (seed * 53 + 120) % 160),
                                   static_cast<uint8_t>(70 + (seed * 97 + 30) % 180),
                                   static_cast<uint8_t>(40 + (seed * 31 + 200) % 200));
}

std::string ColourJpeg(unsigned seed, int width, int height) {
  platform::Image image;
  image.Create(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 24);
  image.Fill(Colour(seed));
  // The process id and the seed keep runs side by side from writing the same file.
  const fs::path file = fs::temp_directory_path() / ("qv-strip-" + std::to_string(getpid()) + "-" +
                                                     std::to_string(seed) + ".jpg");
  image.Save(file.string(), platform::kImageJpeg);
  std::string bytes = qvtest::ReadFile(file);
  fs::remove(file);
  return bytes;
}

TEST_F(StripTest, TwentyLoopsFromTheDataServiceMakeTheStrip) {
  CDataServer* server = CDataServer::Instance();
  for (int i = 0; i < 20; ++i) {
    auto loop = std::make_shared<CLoopItem>();
    loop->SetCaption(("Loop " + std::to_string(i + 1)).c_str());
    loop->SetOwnerName("Ann");
    loop->SetLoopType(i % 3 == 2 ? 2 : 1);
    loop->SetNowPlaying(true);
    // The loop is created before its frames because they take its local id.
    ASSERT_TRUE(server->CreateLoop(loop, false));
    // Two, three or four frames in turn. With at most four, i * 10 + f gives every frame its own
    // seed and file names.
    for (int f = 0; f < 2 + i % 3; ++f) {
      const unsigned seed = static_cast<unsigned>(i * 10 + f);
      const fs::path thumb = world.Temp() / ("t" + std::to_string(seed) + ".jpg");
      const fs::path zoom = world.Temp() / ("z" + std::to_string(seed) + ".jpg");
      // Widths go through 120, 144, 168 and 192, so neighbouring frames differ; the zoom picture
      // is twice as large each way.
      const int width = 120 + 24 * ((i + f) % 4);
      qvtest::WriteFile(thumb, ColourJpeg(seed, width, 144));
      qvtest::WriteFile(zoom, ColourJpeg(seed, width * 2, 288));
      auto frame = std::make_shared<CFrameItem>();
      frame->SetLoopId(loop->GetLocalId());
      frame->SetCaption(("Photo " + std::to_string(f + 1)).c_str());
      frame->SetOrderNum(static_cast<DWORD>(f + 1));
      ASSERT_EQ(server->CreateFrame(frame, thumb.c_str(), zoom.c_str(), false),
                CDataServer::CreateFrameResult::kCreated);
    }
  }
  StripWnd& w = OpenWindow(true, 1280);
  // An ad slot follows each loop, so 20 loops make 40 entries and loop n stands at index 2 * (n -
  // 1): loop 20 at 38.
  ASSERT_EQ(w.DisplayCtrl()->GetLoopCount(), 40);
  EXPECT_EQ(Strip()[0], "1:1,2");
  EXPECT_EQ(Strip()[1], "ad");
  EXPECT_EQ(Strip()[38].substr(0, 3), "20:");

  // Painting asks for the pictures in view; the worker's answers bring them.
  const auto drawn = [&] {
    for (int f = 0; f < w.DisplayCtrl()->GetFrameCount(0); ++f) {
      DisplayLoopEntry* loop = nullptr;
      w.DisplayCtrl()->FindLoopEntry(1, &loop);
      if (!loop || !loop->frames[f]->hasBitmap) return false;
    }
    return true;
  };
  ASSERT_TRUE(qvtest::WaitFor([&] {
    // Each round asks for a repaint, since painting is what requests the pictures, then waits up
    // to 20 ms for messages and serves them.
    InvalidateRect(w.DisplayCtrl()->m_hWnd, nullptr, FALSE);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    qvtest::Pump();
    return drawn();
  }));
  // Draws once more so the pictures that came last are in the snapshot.
  w.DisplayCtrl()->PaintNow();
  platform::Image shot = platform::Snapshot(w.DisplayCtrl()->m_hWnd);
  const char* folder = std::getenv("QV_SNAPSHOT_DIR");
  const fs::path out = fs::path(folder ? folder : QV_BINARY_DIR) / "player-strip-20-loops.png";
  ASSERT_TRUE(shot.Save(out.string(), platform::kImagePng)) << out;
  EXPECT_EQ(shot.GetWidth(), 1280u);
  // Loop 1's first photo, drawn in its own colour at the strip's height.
  DisplayLoopEntry* first = nullptr;
  w.DisplayCtrl()->FindLoopEntry(1, &first);
  ASSERT_NE(first, nullptr);
  // The frame's x counts from its loop and the loop's from the strip's start, so both are added;
  // half the width reaches the photo's middle, and taking off the scroll position gives the place
  // in the window.
  const int x = first->x + first->frames[0]->x + first->frames[0]->width / 2 -
                w.DisplayCtrl()->GetScrollPos();
  const platform::ImageColor c = shot.GetPixelColor(static_cast<uint32_t>(x), 90);
  // JPEG is lossy, so each channel may be off by 8: red passes from 202 to 218.
  EXPECT_NEAR(c.red, Colour(0).red, 8);
  EXPECT_NEAR(c.green, Colour(0).green, 8);
  EXPECT_NEAR(c.blue, Colour(0).blue, 8);
}

}  // namespace
}  // namespace striptest
