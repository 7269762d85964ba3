/*
 * Checks CFrameManagerBase's lookups, lists, counts, updates and removal against the rows of
 * QV_TAB_FRAME and the loop, thumbnail and zoom caches. A frame asked for by local id can come
 * from the frames held in CLoopCache or from the table, so tests plant cached frames that differ
 * from their rows to see which source answered. Lists come from the table in order number, with
 * thumbnail paths added from the thumbnail cache. Many outputs start at a value that the right
 * answer can't be, which shows whether a call wrote them.
 */
#include "data/managers/FrameManagerBase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>

#include "data/managers/LoopManagerBase.h"
#include "data/managers/tests/TablesFixture.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/sql/ResultSet.h"

namespace {

using qvtest::ServiceErrorOf;

// Loop 12 holds local ids 1, 2 and 3 with order numbers 2, 1 and 3, so a list sorted by local id
// would show up as wrong. Frame 2 has service id 0, and frame 4 sits in loop 13 to catch lookups
// that ignore the loop.
class FrameManagerTest : public qvtest::TablesTest {
 protected:
  FrameManagerTest() {
    AddLoop({.localId = 12, .loopId = 500});
    AddFrame(12, 1, 101, 2, "second", 7);
    AddFrame(12, 2, 0, 1, "first");
    AddFrame(12, 3, 103, 3, "third");
    AddLoop({.localId = 13, .loopId = 600});
    AddFrame(13, 4, 104, 1, "other loop");
  }
  // Lets the manager's exception through, so it can also be used inside ServiceErrorOf.
  std::shared_ptr<CFrameItem> Frame(DWORD loopId, DWORD localId) {
    auto frame = std::make_shared<CFrameItem>();
    frames.GetFrameById(loopId, localId, frame);
    return frame;
  }
  // Puts the loop in the loop cache with `cachedFrames` as its cached frames.
  void CacheFrames(DWORD loopId, std::vector<CFrameItem> cachedFrames) {
    auto loop = std::make_shared<CLoopItem>();
    // The item read here is not used; the call is made to bring the loop into the cache, where
    // Change then edits it.
    CLoopManagerBase().GetLoopById(loopId, loop);
    CLoopCache::Change(loopId, [&](CLoopItem& cached) {
      for (const CFrameItem& f : cachedFrames)
        cached.AddCachedFrame(new CFrameItem(f));
      // Marks the cached frames as complete. Without this flag GetFrameById passes them over and
      // reads the row.
      cached.SetFramesCached(1);
    });
  }
  std::vector<std::string> Captions(const CFrameArray& list) {
    std::vector<std::string> captions;
    for (int i = 0; i < list.GetCount(); ++i)
      captions.push_back(list[i]->GetCaption().str());
    return captions;
  }

  CFrameManagerBase frames;
};

TEST_F(FrameManagerTest, GetFrameByIdReadsEveryColumnButTheViewCount) {
  // Must come before the read, because the thumbnail path is looked up while the frame is being
  // read.
  thumbs->Put(12, 1, Source("t1").c_str());
  auto frame = Frame(12, 1);
  EXPECT_EQ(frame->GetLocalId(), 1u);
  EXPECT_EQ(frame->GetFrameId(), 101u);
  EXPECT_EQ(frame->GetLoopId(), 12u);
  EXPECT_EQ(frame->GetCaption(), "second");
  EXPECT_EQ(frame->GetOrderNum(), 2u);
  EXPECT_EQ(frame->GetRotation(), 90);
  EXPECT_EQ(frame->GetUrl(), "http://example.test/#go");
  EXPECT_EQ(frame->GetCreationDate(), 1000);
  EXPECT_EQ(frame->GetExpirationDate(), 2000);
  EXPECT_TRUE(frame->IsSaveable());
  EXPECT_FALSE(frame->IsMyFrame());
  EXPECT_EQ(frame->GetAuthorName(), "ann");
  EXPECT_EQ(frame->GetThumbImageUrl(), "thumb-url");
  EXPECT_EQ(frame->GetZoomImageUrl(), "zoom-url");
  EXPECT_EQ(frame->GetZoomAdUrl(), "ad-url");
  EXPECT_EQ(frame->GetThumbImageWidth(), 144u);
  EXPECT_EQ(frame->GetUpdatedFrameDate(), 3000);
  CString cachedPath;
  thumbs->GetPath(12, 1, cachedPath);
  EXPECT_EQ(frame->GetThumbImagePath(), cachedPath);
  EXPECT_EQ(Frame(12, 2)->GetThumbImagePath(), "") << "not in the thumbnail cache";
}

TEST_F(FrameManagerTest, GetFrameByIdPrefersCachedFramesAndFallsBackToTheTable) {
  CFrameItem cached;
  cached.SetLocalId(1);
  cached.SetLoopId(12);
  // The row's caption is "second", so the caption tells which source answered.
  cached.SetCaption("from memory");
  CacheFrames(12, {cached});

  EXPECT_EQ(Frame(12, 1)->GetCaption(), "from memory");
  EXPECT_EQ(Frame(12, 3)->GetCaption(), "third") << "missing from the cached map: read by SQL";

  // The cached frame itself stays in place; clearing the flag alone must send the lookup back to
  // the table.
  CLoopCache::Change(12, [](CLoopItem& loop) { loop.SetFramesCached(0); });
  EXPECT_EQ(Frame(12, 1)->GetCaption(), "second") << "frames no longer complete";
}

TEST_F(FrameManagerTest, UnknownFramesFailWithTheirCodes) {
  auto [code, text] = ServiceErrorOf([&] { Frame(12, 4); });
  EXPECT_EQ(code, 1011) << "frame 4 belongs to another loop";
  EXPECT_EQ(text,
            "The photo you requested may have been deleted.  Please try refreshing the loop.");

  DWORD frameId = 55;
  std::tie(code, text) = ServiceErrorOf([&] { frames.GetFrameIdForLocalId(12, 9, frameId); });
  EXPECT_EQ(code, 1011);
  EXPECT_EQ(text, "Invalid Frame Id");
  // A failed lookup leaves the caller's value as it was.
  EXPECT_EQ(frameId, 55u);

  DWORD localId = 0;
  std::tie(code, text) = ServiceErrorOf([&] { frames.GetLocalIdForFrameId(12, 9, localId); });
  EXPECT_EQ(code, 1014);
  // The call takes the local loop id 12, but the message names the loop's service id, 500.
  EXPECT_EQ(text, "Invalid remote Frame Id (LoopID = 500, FrameID=9).");
}

TEST_F(FrameManagerTest, IdMappingsWorkBothWays) {
  // Starts at 99 so that the 0 below is known to come from the row; a stored service id of 0 is an
  // answer, not an error.
  DWORD frameId = 99;
  frames.GetFrameIdForLocalId(12, 2, frameId);
  EXPECT_EQ(frameId, 0u) << "not acknowledged by the service yet";
  frames.GetFrameIdForLocalId(12, 3, frameId);
  EXPECT_EQ(frameId, 103u);
  DWORD localId = 0;
  frames.GetLocalIdForFrameId(13, 104, localId);
  EXPECT_EQ(localId, 4u);
}

TEST_F(FrameManagerTest, FrameListsComeInOrderUpToTheirLimit) {
  // The limit applies after sorting: 2 gives order numbers 1 and 2, which are local ids 2 and 1.
  // Zero means no frames rather than no limit, and the largest DWORD lets all three through.
  struct Case {
    DWORD max;
    std::vector<std::string> captions;
  } cases[] = {
      {0, {}},
      {2, {"first", "second"}},
      {0xFFFFFFFF, {"first", "second", "third"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max);
    auto list = std::make_shared<CFrameArray>();
    frames.GetFramesForLoop(12, c.max, list);
    EXPECT_EQ(Captions(*list), c.captions);
  }
  auto all = std::make_shared<CFrameArray>();
  frames.GetAllFramesForLoop(12, all);
  EXPECT_EQ(Captions(*all), (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_FALSE(CLoopCache::Contains(12)) << "lists neither read nor fill the loop cache";

  auto none = std::make_shared<CFrameArray>();
  // Loop 77 has neither a loop row nor frames, which yields an empty list and a count of 0 instead
  // of an error.
  frames.GetAllFramesForLoop(77, none);
  EXPECT_EQ(none->GetCount(), 0);
  ULONG count = 9;
  frames.GetFrameCount(77, count);
  EXPECT_EQ(count, 0u);
  frames.GetFrameCount(12, count);
  EXPECT_EQ(count, 3u);
}

TEST_F(FrameManagerTest, ViewCountIsKeptApartFromTheItem) {
  LONG count = -1;
  frames.GetViewCount(12, 1, count);
  EXPECT_EQ(count, 7);
  frames.SetViewCount(12, 1, 42);
  frames.GetViewCount(12, 1, count);
  EXPECT_EQ(count, 42);
  // Frame 3 is in the same loop, so its untouched 0 shows that the update was confined to one
  // frame.
  EXPECT_EQ(One("SELECT VIEW_COUNT FROM QV_TAB_FRAME WHERE LOCAL_ID = 3"), "0");

  count = 5;
  // Frame 4 exists, but in loop 13. GetFrameById throws for the same pair, while this call returns
  // quietly.
  frames.GetViewCount(12, 4, count);
  EXPECT_EQ(count, 5) << "an unknown frame leaves the caller's value";
}

TEST_F(FrameManagerTest, RemoveAllFramesEmptiesRowsCachesAndCachedFrames) {
  thumbs->Put(12, 1, Source("t1").c_str());
  zooms->Put(12, 3, Source("z3").c_str());
  thumbs->Put(13, 4, Source("t4").c_str());
  CFrameItem cached;
  cached.SetLocalId(1);
  CacheFrames(12, {cached});

  frames.RemoveAllFrames(12);
  // Only the frame of loop 13 is left.
  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_FRAME"), (std::vector<std::string>{"4"}));
  EXPECT_FALSE(thumbs->Contains(12, 1));
  EXPECT_FALSE(zooms->Contains(12, 3));
  EXPECT_TRUE(thumbs->Contains(13, 4));
  // Stays 9 if the lambda never runs, so the check also fails when loop 12 has dropped out of the
  // cache.
  size_t cachedCount = 9;
  CLoopCache::Change(12, [&](CLoopItem& loop) { cachedCount = loop.GetCachedFrameCount(); });
  EXPECT_EQ(cachedCount, 0u);

  // No AddLoop was made for 14, so there is a frame row without a loop.
  AddFrame(14, 8, 0, 1);
  frames.RemoveAllFrames(14);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME WHERE LOOP_ID = 14"), "0")
      << "a loop unknown to the caches still loses its rows";
}

TEST_F(FrameManagerTest, SetFrameUpdatedStampsRowAndCachedFrame) {
  CFrameItem cached;
  cached.SetLocalId(3);
  CacheFrames(12, {cached});
  // Taken before the call, so the comparison holds even if the clock moves to the next second in
  // between.
  const long before = static_cast<long>(time(nullptr));
  frames.SetFrameUpdated(12, 3);
  const long stored =
      std::stol(One("SELECT UPDATED_FRAME_DATE FROM QV_TAB_FRAME WHERE LOCAL_ID = 3"));
  EXPECT_GE(stored, before);
  // Answered from the cached frame, since CacheFrames marked the loop complete; the SQL above has
  // already checked the row.
  EXPECT_EQ(Frame(12, 3)->GetUpdatedFrameDate(), stored);
  EXPECT_EQ(One("SELECT UPDATED_FRAME_DATE FROM QV_TAB_FRAME WHERE LOCAL_ID = 1"), "3000");
}

TEST_F(FrameManagerTest, ListReadersPassOnAClosedThumbnailCache) {
  // Reading a list asks this cache for each frame's thumbnail path, so closing it makes the read
  // fail partway with 1121.
  thumbs->Close();
  auto list = std::make_shared<CFrameArray>();
  EXPECT_EQ(ServiceErrorOf([&] { frames.GetAllFramesForLoop(12, list); }).first, 1121);
  // The lock was released on the way out: another thread gets it.
  auto other = std::async(std::launch::async, [] {
    ULONG count = 0;
    CFrameManagerBase().GetFrameCount(12, count);
    return count;
  });
  // The wait is bounded and asserted first, because get() would block without limit if the lock
  // were still held.
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(other.get(), 3u);
}

}  // namespace
