// Frame pictures of the display control: prepared pictures adopted, sizes,
// placeholders, the new badge, bad files, and the bitmap trimmer.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <mutex>

#include "platform/Log.h"
#include "player/display/BitmapTrimmer.h"
#include "player/display/PreparedImages.h"
#include "player/display/tests/DisplayCtrlFixture.h"

namespace {

using displaytest::DisplayCtrlTest;
using displaytest::FrameItem;

using displaytest::kGreen;
using displaytest::kRed;

// Entries are keyed by path and height together. The 65 puts of the first loop push out exactly
// one, "/p/0", and a Take with the wrong height must leave the entry where it is, as the next Take
// shows.
TEST(PreparedImagesTest, KeepsTheSixtyFourNewestAndHandsEachOverOnce) {
  PreparedImages prepared;
  auto image = displaytest::Flat(kRed, 4, 4);
  for (int i = 0; i <= 64; ++i)
    prepared.Put("/p/" + std::to_string(i), 144, image);
  EXPECT_EQ(prepared.Size(), 64u);
  EXPECT_EQ(prepared.Take("/p/0", 144), nullptr) << "the oldest went";
  EXPECT_EQ(prepared.Take("/p/1", 44), nullptr) << "another height is another picture";
  EXPECT_NE(prepared.Take("/p/1", 144), nullptr);
  EXPECT_EQ(prepared.Take("/p/1", 144), nullptr) << "taken once";
  // Putting a path again makes it the newest.
  prepared.Put("/p/2", 144, image);
  // After "/p/1" was taken 63 entries are left, with "/p/2" now the newest. These 63 puts make
  // 126, so the oldest 62, "/p/3" to "/p/64", go and "/p/2" just survives. Had the second put kept
  // its old place, "/p/2" would have been the first to go.
  for (int i = 100; i < 163; ++i)
    prepared.Put("/p/" + std::to_string(i), 144, image);
  EXPECT_NE(prepared.Take("/p/2", 144), nullptr);
  EXPECT_EQ(prepared.Take("/p/3", 144), nullptr);
}

// Two colours tell the sources apart: green can only come from the prepared picture, red only from
// the file.
TEST_F(DisplayCtrlTest, AFrameAdoptsThePreparedPictureAndDecodesOnlyWithoutOne) {
  Create();
  AddLoop(1, 1);
  const std::string path = Art(kRed, 100);
  // The worker's picture is green: the control must show it, not decode the file.
  ctrl->Prepared().Put(path, 144, displaytest::Flat(kGreen, 120, 144));
  // The counter is static and shared by all controls in the process, so only its change means
  // anything here.
  const int before = CPlayerDisplayCtrl::SynchronousLoads();
  AddFrame(0, 10, path, 100);
  EXPECT_EQ(CPlayerDisplayCtrl::SynchronousLoads(), before);
  EXPECT_EQ(At(Shot(), 50, 90), kGreen);
  EXPECT_EQ(ctrl->GetFrameEntry(0, 0)->width, 120) << "the bitmap's width";
  // Without one the file is decoded here, counted.
  AddFrame(0, 11, path, 100);
  EXPECT_EQ(CPlayerDisplayCtrl::SynchronousLoads(), before + 1);
  // The first frame covers columns 1 to 120 and one pixel separates frames, so the second starts
  // at 122. The prepared picture was used up by the first frame, which is why the same path is
  // decoded now.
  EXPECT_EQ(At(Shot(), 122 + 50, 90), kRed);
  EXPECT_EQ(CPlayerDisplayCtrl::PaintFileReads(), 0);
}

// The inserted width of 50 is only provisional, and the loaded picture's own size replaces it. 400
// x 288 is halved to fit the 144-pixel area and becomes 200 x 144. A searching frame may be taller
// than the area and keeps its 200 rows.
TEST_F(DisplayCtrlTest, PicturesAreScaledDownToTheFrameAreaAndNeverUp) {
  Create();
  AddLoop(1, 1);
  struct Case {
    const char* name;
    int width, height, flags;
    int wantWidth, wantHeight;
  };
  const Case cases[] = {
      {"taller: scaled to 144, aspect kept", 400, 288, 0, 200, 144},
      {"smaller: its own size", 100, 72, 0, 100, 72},
      {"a searching frame keeps its size at 144", 90, 200, kFrameSearching, 90, 200},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const int index = AddFrame(0, 100 + artCount, Art(kRed, test.width, test.height), 50,
                               FrameItem(), test.flags);
    DisplayFrameEntry* entry = ctrl->GetFrameEntry(0, index);
    EXPECT_EQ(entry->width, test.wantWidth);
    EXPECT_EQ(entry->height, test.wantHeight);
  }
  // The smaller one is centred in the frame area: black above, red in the middle.
  const int x = ctrl->GetFrameEntry(0, 1)->x + 50;
  platform::Image shot = Shot();
  EXPECT_EQ(At(shot, x, 18 + 10), RGB(0, 0, 0));
  EXPECT_EQ(At(shot, x, 18 + 72), kRed);
}

// A creation date of now brings the badge, while the second item never gets a date. The frames are
// 200 wide and start at columns 1 and 202.
TEST_F(DisplayCtrlTest, ANewPhotoCarriesTheBadgeAtItsTopLeft) {
  Create();
  AddLoop(1, 2);
  auto item = FrameItem();
  item->SetCreationDate(static_cast<LONG>(std::time(nullptr)));
  AddFrame(0, 10, Art(kRed, 200), 200, item);
  AddFrame(0, 11, Art(kRed, 200), 200, FrameItem());
  platform::Image shot = Shot();
  ui::SkinPicture badge = ui::LoadSkinPng(1067);
  // ASSERT, because the next line reads through the picture.
  ASSERT_TRUE(ui::IsValidPicture(badge));
  // The expected colour is read from the badge itself, so new artwork does not break the test as
  // long as this pixel is opaque and not the photo's red.
  platform::ImageColor mark = badge->image.GetPixelColor(20, 3);
  EXPECT_EQ(At(shot, 1 + 20, 18 + 3), RGB(mark.red, mark.green, mark.blue));
  EXPECT_EQ(At(shot, 202 + 20, 18 + 3), kRed) << "an old photo has none";
}

// Collects the log lines of a test.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
// The log sink is a plain function pointer and cannot capture, so the lines live at namespace
// scope behind the mutex.
void Collect(const char* area, const char* text) {
  std::lock_guard lock(g_linesMutex);
  g_lines.push_back(std::string(area) + ": " + text);
}

// Three ways to fail: a PNG cut in half, text under a picture's name and a file that does not
// exist. AddFrame answers for each, so the load is tried once per frame, and each failure may log
// one line only.
TEST_F(DisplayCtrlTest, ABadPictureFileLeavesTheFrameLoadingWithOneLogLine) {
  Create();
  AddLoop(1, 1);
  const std::string good = Art(kRed, 200);
  const std::string truncated = (world.Root() / "truncated.png").string();
  {
    std::string bytes = qvtest::ReadFile(good);
    qvtest::WriteFile(truncated, bytes.substr(0, bytes.size() / 2));
  }
  const std::string text = (world.Root() / "notes.jpg").string();
  qvtest::WriteFile(text, "not a picture at all");
  const std::string missing = (world.Root() / "gone.png").string();
  {
    std::lock_guard lock(g_linesMutex);
    g_lines.clear();
  }
  platform::SetLogSink(&Collect);
  int id = 10;
  for (const std::string& path : {truncated, text, missing})
    AddFrame(0, id++, path, 150);
  // Paints later ask for nothing again: each frame keeps its mark.
  sent.clear();
  platform::Image shot = Shot();
  // Taken out before the counting, so nothing adds to the lines any more and the sink does not
  // outlive the test.
  platform::SetLogSink(nullptr);
  EXPECT_EQ(Count(115), 0);
  for (int f = 0; f < 3; ++f) {
    DisplayFrameEntry* entry = ctrl->GetFrameEntry(0, f);
    EXPECT_FALSE(entry->hasBitmap);
    EXPECT_TRUE(entry->requested);
    EXPECT_EQ(entry->width, 150) << "keeps the width it was inserted with";
    EXPECT_EQ(At(shot, entry->x, 90), RGB(102, 102, 102)) << "the status outline";
  }
  std::lock_guard lock(g_linesMutex);
  int pictureLines = 0;
  for (const std::string& line : g_lines)
    if (line.find("frame picture") != std::string::npos) ++pictureLines;
  EXPECT_EQ(pictureLines, 3);
}

// Inserts without the fixture's AddFrame, which would answer the request at once. The paint must
// send exactly one request and show no photo until LoadFrameImage runs.
TEST_F(DisplayCtrlTest, ARealFrameGetsItsBitmapOnlyOnceTheOwnerAnswers) {
  Create();
  AddLoop(1, 1);
  DisplayFrame frame;
  frame.frameId = 77;
  frame.imagePath = Art(kRed, 200).c_str();
  frame.data = FrameItem();
  ctrl->InsertFrame(0, -1, frame, 200, false);
  sent.clear();
  platform::Image first = Shot();
  EXPECT_NE(At(first, 100, 90), kRed);
  ASSERT_EQ(Count(115), 1);
  auto request = std::find_if(sent.begin(), sent.end(), [](auto& s) { return s.code == 115; });
  EXPECT_EQ(request->loop, 0);
  EXPECT_EQ(request->frame, 77) << "code 115 carries the frame id";
  // The request names the frame by its id, 77, but loading takes the index, 0, so an owner has to
  // translate one into the other.
  ctrl->LoadFrameImage(0, 0, 200);
  EXPECT_EQ(At(Shot(), 100, 90), kRed);
}

// One frame holds both a red thumbnail and a green bitmap, so the colour on screen tells which of
// them was drawn.
TEST_F(DisplayCtrlTest, WhileBusyThumbnailsAreDrawnAndNothingIsAskedFor) {
  Create();
  AddLoop(1, 1);
  // The thumbnail comes from the red file (its "_lr" copy goes beside the
  // loop's thumbnails); the bitmap from a green prepared picture.
  std::filesystem::create_directories(world.Root() / "thumbs" / "1");
  const std::string path = Art(kRed, 200);
  DisplayFrame frame;
  frame.loopId = 1;
  frame.frameId = 30;
  frame.imagePath = path.c_str();
  ASSERT_EQ(ctrl->InsertFrame(0, -1, frame, 200, true), 0);
  ctrl->Prepared().Put(path, 144, displaytest::Flat(kGreen, 200, 144));
  Answer(0, 0);
  EXPECT_EQ(At(Shot(), 100, 90), kGreen);
  ctrl->SetBusy(true);
  // A second frame with neither bitmap nor request: an idle control would ask for it at the next
  // paint. It is the reason for the single request counted after busy ends, since the first frame
  // was already answered.
  ctrl->InsertFrame(0, -1, frame, 150, false);
  sent.clear();
  InvalidateRect(*ctrl, nullptr, FALSE);
  platform::Image busy = Shot();
  EXPECT_EQ(At(busy, 100, 90), kRed) << "the thumbnail, stretched over the frame area";
  EXPECT_EQ(Count(115), 0) << "a busy control asks for nothing";
  ctrl->SetBusy(false);
  InvalidateRect(*ctrl, nullptr, FALSE);
  Shot();
  EXPECT_EQ(Count(115), 1);
}

// The trimmer's pass as arithmetic on a 1000-pixel view.
TEST(BitmapTrimmerTest, DropsBitmapsFarFromTheViewUnlessTheWrapBringsThemBack) {
  struct Case {
    const char* name;
    std::vector<int> widths;  // one loop
    int scrollPos;
    std::vector<int> searching;
    std::vector<TrimmedFrame> dropped;
  };
  // 20 frames of 200 pixels: loop width 4021, limit 4040, slack 1740.
  const std::vector<int> long20(20, 200);
  const Case cases[] = {
      {"at most 1300 longer than the view: no pass", std::vector<int>(10, 200), 1000, {}, {}},
      {"right of the view + 500 dropped",
       long20,
       0,
       {},
       {{0, 8},
        {0, 9},
        {0, 10},
        {0, 11},
        {0, 12},
        {0, 13},
        {0, 14},
        {0, 15},
        {0, 16},
        {0, 17},
        {0, 18},
        {0, 19}}},
      {"left of -800, kept where the wrap brings them back",
       long20,
       3000,
       // Frames end left of -800 from frame 10 back; those starting before
       // -slack-800 = -2540 (frames 0 to 2) come back after the wrap.
       {},
       {{0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}}},
      {"searching frames never",
       long20,
       0,
       {9, 10},
       {{0, 8}, {0, 11}, {0, 12}, {0, 13}, {0, 14}, {0, 15}, {0, 16}, {0, 17}, {0, 18}, {0, 19}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    DisplayRibbon ribbon;
    ribbon.SetClientSize(1000, 163);
    DisplayLoop loop;
    loop.id = 1;
    ribbon.InsertLoop(-1, loop, Placeholder::kNone);
    for (size_t f = 0; f < test.widths.size(); ++f) {
      DisplayFrame frame;
      frame.frameId = static_cast<int>(f);
      frame.imagePath = "/p.jpg";
      ribbon.InsertFrame(0, -1, frame, test.widths[f]);
      // Only the flag is set. The pass decides from the ribbon's records alone and needs no real
      // bitmap.
      ribbon.GetFrameEntry(0, static_cast<int>(f))->hasBitmap = true;
    }
    for (int f : test.searching)
      ribbon.GetFrameEntry(0, f)->flags |= kFrameSearching;
    ribbon.keepView = false;
    ribbon.SetScrollPos(test.scrollPos);
    EXPECT_EQ(TrimPass(ribbon), test.dropped);
  }
}

// A ribbon long enough to trim, scrolled so that the last frames lie far
// right of the view.
class DisplayTrimmerTest : public DisplayCtrlTest {
 protected:
  // The same geometry as the arithmetic test: 20 frames of 200 at position 0, where frames 8 to 19
  // lie too far right. AddFrame loads each picture, so every frame starts with a bitmap to lose.
  void Fill() {
    Create();
    AddLoop(1, 1);
    const std::string path = Art(kRed, 200);
    for (int f = 0; f < 20; ++f)
      AddFrame(0, 100 + f, path, 200);
  }
};

// StopLoader returns true only when it ended a running loader, so it is false before the start and
// on the second call. Frame 6 starts at 1207, within the limit of 1500, and frame 19 at 3820.
// Dropping a bitmap must also clear the requested mark, or the paint after the scroll would never
// ask for it again.
TEST_F(DisplayTrimmerTest, TheThreadDropsFarBitmapsAndTheyAreAskedForAgain) {
  Fill();
  EXPECT_FALSE(ctrl->StopLoader()) << "never started";
  const size_t before = platform::gdi::LiveBitmapBytes();
  ctrl->StartLoader(TrimmerPolicy{std::chrono::milliseconds(1)});
  ASSERT_TRUE(qvtest::WaitFor([&] { return !ctrl->GetFrameEntry(0, 19)->hasBitmap; }));
  EXPECT_TRUE(ctrl->StopLoader());
  EXPECT_FALSE(ctrl->StopLoader());
  EXPECT_TRUE(ctrl->GetFrameEntry(0, 0)->hasBitmap) << "in view";
  EXPECT_TRUE(ctrl->GetFrameEntry(0, 6)->hasBitmap) << "within 500 right of the view";
  EXPECT_FALSE(ctrl->GetFrameEntry(0, 19)->requested);
  EXPECT_LT(platform::gdi::LiveBitmapBytes(), before);
  // Brought near the view it is asked for again.
  sent.clear();
  ctrl->ScrollToFrame(0, 19, 1, 0);
  Shot();
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                          [](auto& s) { return s.code == 115 && s.frame == 119; }));
}

// The pass counter rises even while the control is busy. Waiting for five more passes shows that
// the thread ran and still left frame 19 alone, instead of merely not having started.
TEST_F(DisplayTrimmerTest, BusyOrChangingOwnersStopThePasses) {
  Fill();
  ctrl->SetBusy(true);
  ctrl->StartLoader(TrimmerPolicy{std::chrono::milliseconds(1)});
  const int passes = ctrl->TrimmerPasses();
  ASSERT_TRUE(qvtest::WaitFor([&] { return ctrl->TrimmerPasses() >= passes + 5; }));
  EXPECT_TRUE(ctrl->GetFrameEntry(0, 19)->hasBitmap) << "no pass while busy";
  ctrl->SetBusy(false);
  ASSERT_TRUE(qvtest::WaitFor([&] { return !ctrl->GetFrameEntry(0, 19)->hasBitmap; }));
  EXPECT_TRUE(ctrl->StopLoader());
}

// Stops while passes run and the loops change under them; under ASan a
// bitmap used after its release or a thread left running shows.
TEST_F(DisplayTrimmerTest, StopLoaderJoinsWhileThePassesRun) {
  Fill();
  const std::string path = Art(kGreen, 200);
  // Each round adds one frame and removes the first, so the ribbon stays at 20 frames and long
  // enough to trim. Add, remove, scroll and paint all race with passes that do not pause between
  // runs.
  for (int round = 0; round < 20; ++round) {
    ctrl->StartLoader(TrimmerPolicy{std::chrono::milliseconds(0)});
    AddFrame(0, 500 + round, path, 200);
    ctrl->RemoveFrame(0, 0);
    ctrl->SetScrollPos(round * 97);
    Shot();
    EXPECT_TRUE(ctrl->StopLoader());
  }
  ctrl->StartLoader(TrimmerPolicy{std::chrono::milliseconds(0)});
  DestroyWindow(*ctrl);  // stops it as StopLoader does
  EXPECT_FALSE(ctrl->StopLoader());
}

// The baselines are taken before the control has a window, so the back buffer and every frame
// bitmap have to be gone again after the reset.
TEST_F(DisplayTrimmerTest, TheControlLeavesNoBitmapBehind) {
  const size_t before = platform::gdi::LiveBitmapBytes();
  const size_t objects = platform::gdi::LiveObjectCount();
  Fill();
  Shot();
  EXPECT_GT(platform::gdi::LiveBitmapBytes(), before);
  ctrl.reset();
  EXPECT_EQ(platform::gdi::LiveBitmapBytes(), before);
  EXPECT_LE(platform::gdi::LiveObjectCount(), objects + 2)
      << "only the shared status font and its like";
}

}  // namespace
