// Frame changes on the local copy alone (no replication queue runs here):
// the insert, a new photo with its images and the frame limit, update,
// removal and what each does to the caches.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>

#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "data/managers/tests/TablesFixture.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/ThumbnailCache.h"
#include "platform/imaging/Image.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ServiceErrorOf;

// The registry key that holds the value deciding whether a full loop is reported.
constexpr const char* kGeneral = "SOFTWARE\\Quorvale Player\\Settings\\General";

// Starts each test with loop 12 and two frames: frame 1 has service id 101, frame 2 has none. The
// loop's modified date of 100 lies far in the past, so a change stamped with the current time
// shows as a larger value, and an untouched loop still reads 100.
class FrameChangesTest : public qvtest::TablesTest {
 protected:
  FrameChangesTest() {
    AddLoop({.localId = 12, .loopId = 500, .modified = 100});
    AddFrame(12, 1, 101, 1, "first");
    AddFrame(12, 2, 0, 2, "second");
  }

  // A real picture file in the temporary folder.
  std::string Picture(const std::string& name, uint32_t width = 48, uint32_t height = 36) {
    platform::Image image;
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(image.Create(width, height, 24));
    const std::string path = (world.Temp() / name).string();
    EXPECT_TRUE(image.Save(path, platform::kImageJpeg));
    return path;
  }
  // Fills the fields with values that are easy to recognise in a row and leaves the local and
  // service ids unset, so a test that needs an existing frame sets the id itself.
  std::shared_ptr<CFrameItem> NewFrame(DWORD loopId, const std::string& caption) {
    auto frame = std::make_shared<CFrameItem>();
    frame->SetLoopId(loopId);
    frame->SetCaption(caption);
    frame->SetOrderNum(9);
    frame->SetRotation(-90);
    frame->SetUrl("qv://OpenZoomView");
    frame->SetCreationDate(1234);
    frame->SetAuthorName("me");
    frame->SetThumbImageWidth(144);
    return frame;
  }
  // Puts loop 12 in the loop cache with its frames.
  void CacheLoop12() {
    auto loop = std::make_shared<CLoopItem>();
    // Comes before Change, which works on the loop's cached entry.
    CLoopManagerBase().GetLoopById(12, loop);
    auto all = std::make_shared<CFrameArray>();
    frames.GetAllFramesForLoop(12, all);
    // The cached loop gets copies of the frames, so it shares no item with the list read above.
    // SetFramesCached then marks the frames as present, which is what makes later frame changes
    // show up in the cached list.
    CLoopCache::Change(12, [&](CLoopItem& cached) {
      for (int i = 0; i < all->GetCount(); ++i)
        cached.AddCachedFrame(new CFrameItem(*(*all)[i]));
      cached.SetFramesCached(1);
    });
  }
  size_t CachedFrames(DWORD loopId) {
    // Stays 0 when Change does not call back, so a loop outside the cache and a cached loop
    // without frames look the same here.
    size_t count = 0;
    CLoopCache::Change(loopId, [&](CLoopItem& loop) { count = loop.GetCachedFrameCount(); });
    return count;
  }
  long Modified(DWORD loopId) {
    return std::stol(
        One("SELECT MODIFIED_DATE FROM QV_TAB_LOOP WHERE LOCAL_ID = " + std::to_string(loopId)));
  }
  // With nullopt the key is opened but no value is written, which gives the case of a key without
  // the value.
  void SetFrameLimitMessage(std::optional<DWORD> value) {
    RegKey general(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true);
    if (value) general.WriteDword("ShowExceedMaxFrameErrMesg", *value);
  }
  DWORD FrameLimitMessage() {
    // 77 is neither 0 nor 1, so a missing value cannot pass for a stored one.
    return RegKey(HKEY_CURRENT_USER, kGeneral).ReadDword("ShowExceedMaxFrameErrMesg", 77);
  }

  // Members are built before the constructor's body runs, so this listens from before the loop and
  // frames are added until the test object is destroyed.
  qvtest::EventCapture events;
  CFrameManagerBase frames;
};

TEST_F(FrameChangesTest, CreateFrameStoresANewRowAndTouchesTheLoop) {
  CacheLoop12();
  auto frame = NewFrame(12, "new");
  // Far from the current time, so the check on the stored date can tell which of the two was
  // written.
  frame->SetUpdatedFrameDate(5);
  // Taken before the call and compared with "at least", so the test also holds when both fall in
  // the same second.
  const long before = static_cast<long>(time(nullptr));

  EXPECT_EQ(frames.CreateFrame(frame), 1);

  const DWORD id = frame->GetLocalId();
  EXPECT_GT(id, 2u);
  // FRAME_ID and VIEW_COUNT are expected as 0, since the item carries neither; the other columns
  // repeat what NewFrame set.
  EXPECT_EQ(One("SELECT FRAME_ID, LOOP_ID, CAPTION, ORDER_NUM, ROTATION, URL, CREATION_DATE, "
                "AUTHOR_NAME, VIEW_COUNT, THUMB_IMAGE_WIDTH FROM QV_TAB_FRAME WHERE LOCAL_ID = " +
                std::to_string(id)),
            "0|12|new|9|-90|qv://OpenZoomView|1234|me|0|144");
  const long stamped = std::stol(
      One("SELECT UPDATED_FRAME_DATE FROM QV_TAB_FRAME WHERE LOCAL_ID = " + std::to_string(id)));
  EXPECT_GE(stamped, before) << "the insert time, not the item's date";
  EXPECT_GE(Modified(12), before);
  EXPECT_EQ(CachedFrames(12), 3u) << "a loop whose frames are cached gets the new one";
  EXPECT_TRUE(events.Take().empty());
}

TEST_F(FrameChangesTest, CreateFrameKnowsAServiceFrameItAlreadyHolds) {
  auto frame = NewFrame(12, "again");
  // Service id 101 already belongs to row 1. The call still returns 1, but it points the item at
  // that row instead of inserting a third one.
  frame->SetFrameId(101);
  EXPECT_EQ(frames.CreateFrame(frame), 1);
  EXPECT_EQ(frame->GetLocalId(), 1u);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "2");
  EXPECT_EQ(Modified(12), 100) << "nothing was stored";

  // Loop 77 does not exist, so the frame is refused and the row count stays at 2.
  auto stray = NewFrame(77, "no loop");
  EXPECT_EQ(ServiceErrorOf([&] { frames.CreateFrame(stray); }).first, 1001);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "2");
}

TEST_F(FrameChangesTest, AddFrameToLoopStoresTheRowAndBothImagesButLeavesTheFiles) {
  const std::string thumb = Picture("thumb.jpg");
  // Larger than the thumbnail, so the two files differ and images stored in the wrong cache would
  // fail the comparison below.
  const std::string zoom = Picture("zoom.jpg", 200, 150);
  auto frame = NewFrame(12, "photo");

  ASSERT_TRUE(frames.AddFrameToLoop(frame, thumb.c_str(), zoom.c_str(), false));

  const DWORD id = frame->GetLocalId();
  ASSERT_TRUE(thumbs->Contains(12, id));
  ASSERT_TRUE(zooms->Contains(12, id));
  CString cachedThumb, cachedZoom;
  thumbs->GetPath(12, id, cachedThumb);
  zooms->GetPath(12, id, cachedZoom);
  EXPECT_EQ(qvtest::ReadFile(cachedThumb.str()), qvtest::ReadFile(thumb));
  EXPECT_EQ(qvtest::ReadFile(cachedZoom.str()), qvtest::ReadFile(zoom));
  // The item now points at the cached copy and no longer depends on the file the caller passed in.
  EXPECT_EQ(frame->GetThumbImagePath(), cachedThumb);
  EXPECT_TRUE(fs::exists(thumb) && fs::exists(zoom)) << "the caller's files stay";
  EXPECT_TRUE(events.Take().empty()) << "nothing is announced without replication";
}

TEST_F(FrameChangesTest, AddFrameToLoopDropsAStaleLowResolutionCopy) {
  // A frame removed earlier left a low-resolution copy under the id the new
  // frame gets.
  const std::string lowRes = CThumbnailCache::GetLowResPath(12, 3).str();
  // Ids 1 and 2 are taken, so the file is placed under 3, the id the next frame should get.
  qvtest::WriteFile(lowRes, "old picture");
  auto frame = NewFrame(12, "photo");
  ASSERT_TRUE(
      frames.AddFrameToLoop(frame, Picture("t.jpg").c_str(), Picture("z.jpg").c_str(), false));
  // Confirms the guess made above. With another id, the missing file would prove nothing about the
  // new frame.
  ASSERT_EQ(frame->GetLocalId(), 3u);
  EXPECT_FALSE(fs::exists(lowRes));
}

TEST_F(FrameChangesTest, APhotoWhoseImagesCannotBeStoredIsNotAdded) {
  auto frame = NewFrame(12, "photo");
  // Makes storing the zoom image fail while the thumbnail cache stays open, so the test can see
  // whether a thumbnail is left behind by the half-finished work.
  zooms->Close();
  const auto [code, text] = ServiceErrorOf([&] {
    (void)frames.AddFrameToLoop(frame, Picture("t.jpg").c_str(), Picture("z.jpg").c_str(), false);
  });
  EXPECT_EQ(code, 1121);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "2") << "no row without its images";
  EXPECT_FALSE(thumbs->Contains(12, frame->GetLocalId()));
}

TEST_F(FrameChangesTest, AFullLoopRefusesPhotosAndSaysSoOncePerImport) {
  // The loop already holds two frames, so a limit of 2 makes it full without adding more.
  Run("UPDATE QV_TAB_LOOP SET MAX_FRAMES = 2 WHERE LOCAL_ID = 12");
  // The statement above changed the row behind the cache's back. Without this, a loop cached
  // earlier could still carry the old limit.
  CLoopCache::Clear();
  SetFrameLimitMessage(1);  // an import starts

  const std::string thumb = Picture("t.jpg");
  const std::string zoom = Picture("z.jpg");
  const auto [code, text] = ServiceErrorOf([&] {
    (void)frames.AddFrameToLoop(NewFrame(12, "3rd"), thumb.c_str(), zoom.c_str(), false);
  });
  EXPECT_EQ(code, 1006);
  EXPECT_EQ(text,
            "The maximum loop size has been reached - no more photos may be added to this loop.");
  // The first refusal switched the value from 1 to 0, which is what silences the next two.
  EXPECT_EQ(FrameLimitMessage(), 0u);

  for (const char* caption : {"4th", "5th"}) {
    // Starts as true so that the false checked below has to come from the call itself.
    bool added = true;
    // ServiceErrorOf gives -1 when no service error was raised, so the refusal shows in the return
    // value alone.
    EXPECT_EQ(ServiceErrorOf([&] {
                added = frames.AddFrameToLoop(NewFrame(12, caption), thumb.c_str(), zoom.c_str(),
                                              false);
              }).first,
              -1)
        << "said once per import";
    EXPECT_FALSE(added) << "a refused photo is reported as not added";
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME WHERE LOOP_ID = 12"), "2");
}

TEST_F(FrameChangesTest, TheFrameLimitMessageDependsOnTheSetting) {
  // The key field says whether the registry key exists, value what it holds, and code the expected
  // service error, with -1 for none. A missing value or key counts as 1, so the message is shown.
  struct Case {
    const char* name;
    bool key;
    std::optional<DWORD> value;
    int code;
  } cases[] = {
      {"value 1", true, 1, 1006},
      {"absent value reads 1", true, std::nullopt, 1006},
      {"value 0", true, 0, -1},
      {"no key at all reads 1", false, std::nullopt, 1006},
  };
  Run("UPDATE QV_TAB_LOOP SET MAX_FRAMES = 2 WHERE LOCAL_ID = 12");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegKey general(HKEY_CURRENT_USER, kGeneral);
    // Each case ends with the value at 0. Left in place, it would silence the cases that expect
    // the message.
    if (general.IsOpen()) general.DeleteTree(true);
    if (c.key) SetFrameLimitMessage(c.value);
    CLoopCache::Clear();
    // When the call throws, the assignment does not happen and this starting false is what gets
    // checked. Just the "value 0" case tests the returned value.
    bool added = false;
    EXPECT_EQ(ServiceErrorOf([&] {
                added = frames.AddFrameToLoop(NewFrame(12, "x"), Picture("t.jpg").c_str(),
                                              Picture("z.jpg").c_str(), false);
              }).first,
              c.code);
    EXPECT_FALSE(added);
    EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME WHERE LOOP_ID = 12"), "2");
    // Holds for the case without a key too, so the refusal creates the key and value when they are
    // missing.
    EXPECT_EQ(FrameLimitMessage(), 0u) << "told at most once";
  }
}

TEST_F(FrameChangesTest, UpdateFrameWritesTheFieldsButNotTheServiceIdOrViewCount) {
  // Set before the loop is cached. The item passed to the update has no such count, so 7 in the
  // row afterwards shows that the column was left alone.
  Run("UPDATE QV_TAB_FRAME SET VIEW_COUNT = 7 WHERE LOCAL_ID = 1");
  CacheLoop12();
  auto frame = NewFrame(12, "renamed");
  frame->SetLocalId(1);
  frame->SetFrameId(0);  // a copy made before the service answered
  // This date must reach neither the row nor the cached copy: both are expected to read 3000.
  frame->SetUpdatedFrameDate(1);

  frames.UpdateFrame(frame, false);

  EXPECT_EQ(One("SELECT FRAME_ID, CAPTION, ORDER_NUM, ROTATION, VIEW_COUNT, UPDATED_FRAME_DATE "
                "FROM QV_TAB_FRAME WHERE LOCAL_ID = 1"),
            "101|renamed|9|-90|7|3000");
  auto read = std::make_shared<CFrameItem>();
  frames.GetFrameById(12, 1, read);  // served from the loop cache
  EXPECT_EQ(read->GetCaption(), "renamed");
  EXPECT_EQ(read->GetFrameId(), 101u) << "the cached copy keeps the row's service id";
  EXPECT_EQ(read->GetUpdatedFrameDate(), 3000);
  EXPECT_GT(Modified(12), 100);
  EXPECT_TRUE(events.Take().empty());

  // No row has local id 9, so the update fails with an error, whereas the comment manager just
  // logs a missing row.
  frame->SetLocalId(9);
  const auto [code, text] = ServiceErrorOf([&] { frames.UpdateFrame(frame, false); });
  EXPECT_EQ(code, 1011);
  EXPECT_EQ(text,
            "The photo you requested may have been deleted.  Please try refreshing the loop.");
}

TEST_F(FrameChangesTest, RemoveFrameTakesRowImagesCommentsAndCachedCopy) {
  CacheLoop12();
  zooms->Put(12, 2, Source("z2").c_str());  // no thumbnail cached: the zoom image still goes
  qvtest::WriteFile(CThumbnailCache::GetLowResPath(12, 2).str(), "lr");
  qvtest::WriteFile(Data() / "Loops/12/Originals/2", "original");
  qvtest::WriteFile(Data() / "Loops/12/Zooms/2", "zoom");
  // One comment on the frame to be removed and one on its neighbour; just the second may survive.
  AddComment(1, 0, 12, 2, 10);
  AddComment(2, 0, 12, 1, 10);

  // A single call has to clear the row, the cached zoom image, the low-resolution copy, both files
  // in the loop's folder, the comments and the cached frame.
  frames.RemoveFrame(12, 2, false);

  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_FRAME"), std::vector<std::string>{"1"});
  EXPECT_FALSE(zooms->Contains(12, 2));
  EXPECT_FALSE(fs::exists(CThumbnailCache::GetLowResPath(12, 2).str()));
  EXPECT_FALSE(fs::exists(Data() / "Loops/12/Originals/2"));
  EXPECT_FALSE(fs::exists(Data() / "Loops/12/Zooms/2"));
  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_COMMENTS"), std::vector<std::string>{"2"});
  EXPECT_EQ(CachedFrames(12), 1u);
  EXPECT_GT(Modified(12), 100);
  EXPECT_TRUE(events.Take().empty());
}

TEST_F(FrameChangesTest, RemovingAnUnknownFrameFailsAfterItsLeftoversWent) {
  // Frame 5 has no row, but it does have a cached image and a comment, as a removal that stopped
  // halfway might leave.
  zooms->Put(12, 5, Source("z5").c_str());
  AddComment(1, 0, 12, 5, 10);
  const auto [code, text] = ServiceErrorOf([&] { frames.RemoveFrame(12, 5, false); });
  // The error does not mean that nothing happened: the image and comment are gone and the loop's
  // date has moved, so a caller cannot treat a failed removal as having no effect.
  EXPECT_EQ(code, 1011);
  EXPECT_FALSE(zooms->Contains(12, 5));
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), "0");
  EXPECT_GT(Modified(12), 100);
}

TEST_F(FrameChangesTest, ReplicatedChangesAreRefusedBeforeAnythingChangesWithoutAQueue) {
  auto frame = NewFrame(12, "photo");
  auto existing = NewFrame(12, "renamed");
  // Points at a row that exists, so the update is refused for want of a queue and not because the
  // frame is unknown.
  existing->SetLocalId(1);
  const std::string thumb = Picture("t.jpg");
  const std::string zoom = Picture("z.jpg");
  // The first three ask for replication with their last argument. The two image setters take no
  // such argument and are expected to be refused in the same way.
  const std::vector<std::function<void()>> changes = {
      [&] { (void)frames.AddFrameToLoop(frame, thumb.c_str(), zoom.c_str(), true); },
      [&] { frames.UpdateFrame(existing, true); },
      [&] { frames.RemoveFrame(12, 1, true); },
      [&] { frames.SetThumbnailImage(12, 1, thumb.c_str()); },
      [&] { frames.SetZoomImage(12, 1, zoom.c_str()); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    // Adds the index to a failure message, since the five calls share the same checks.
    SCOPED_TRACE(i);
    const auto [code, text] = ServiceErrorOf(changes[i]);
    EXPECT_EQ(code, 1110);
    EXPECT_EQ(text,
              "This action cannot be performed offline. Make sure you are connected to the "
              "Internet.");
  }
  // The refusals must come before any work: captions, both image caches, the loop's date and the
  // posted events are all checked for traces.
  EXPECT_EQ(Rows("SELECT LOCAL_ID, CAPTION FROM QV_TAB_FRAME"),
            (std::vector<std::string>{"1|first", "2|second"}));
  EXPECT_FALSE(thumbs->Contains(12, 1));
  EXPECT_FALSE(zooms->Contains(12, 1));
  EXPECT_EQ(Modified(12), 100);
  EXPECT_TRUE(events.Take().empty());
}

TEST_F(FrameChangesTest, AViewIsNotCountedWithoutReplicationButTheStoredCountIsRead) {
  Run("UPDATE QV_TAB_FRAME SET VIEW_COUNT = 7 WHERE LOCAL_ID = 1");
  // A value the row does not hold, so 7 proves the count was read from the table, and 7 instead of
  // 8 that the view was not added.
  LONG count = -1;
  frames.IncViewCount(12, 1, count);
  EXPECT_EQ(count, 7);
}

}  // namespace
