/*
 * Checks a loop record together with the frame cache it carries, which is keyed by local id. Table
 * fields are archived and compared, while the next frame id, the tatooable mark and the cache stay
 * out of both the archive and IsEqual. CopyFrom, the copy constructor and assignment each treat
 * the cache in their own way, and one test sets the three side by side. AddCachedFrame takes
 * ownership when it returns true, and Reset brings back the defaults and empties the cache.
 */
#include "data/model/CLoopItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "data/model/CLoopArray.h"
#include "data/model/tests/ArchiveTestSupport.h"
#include "testsupport/PrivateWorld.h"

namespace {

using archivetest::Archive;

class CLoopItemTest : public qvtest::PrivateWorldTest {};

CFrameItem* Frame(DWORD local_id, DWORD order = 0) {
  auto* frame = new CFrameItem();
  frame->SetLocalId(local_id);
  frame->SetOrderNum(order);
  return frame;
}

CLoopItem LoopWithCache() {
  CLoopItem loop;
  loop.SetLocalId(3);
  loop.SetCaption("cached");
  // Five above the default of 0x1000000 (16777216), so a lost value shows.
  loop.SetNextFrameID(0x1000005);
  loop.SetTatooable(true);
  loop.SetFramesCached(1);
  loop.AddCachedFrame(Frame(9, 3));
  loop.AddCachedFrame(Frame(4, 1));
  return loop;
}

std::vector<DWORD> LocalIds(const std::vector<CFrameItem>& frames) {
  std::vector<DWORD> ids;
  for (const CFrameItem& f : frames)
    ids.push_back(f.GetLocalId());
  return ids;
}

TEST_F(CLoopItemTest, ResetRestoresDefaultsAndEmptiesTheCache) {
  CLoopItem loop = LoopWithCache();
  loop.SetLoopType(CLoopItem::kJoinedLoop);
  loop.SetMaxFrames(7);
  loop.SetFlags(2);
  loop.Reset();
  // IsEqual covers just the table fields; the rest have to be checked one by one below.
  EXPECT_TRUE(loop.IsEqual(CLoopItem()));
  EXPECT_EQ(loop.GetNextFrameID(), 16777216u);
  EXPECT_EQ(loop.GetLoopType(), 1);
  EXPECT_EQ(loop.GetMaxFrames(), 200);
  EXPECT_FALSE(loop.IsTatooable());
  EXPECT_EQ(loop.GetFramesCached(), 0);
  EXPECT_EQ(loop.GetCachedFrameCount(), 0u);
  EXPECT_EQ(loop.GetFlags(), 0);
}

TEST_F(CLoopItemTest, ArchiveCarriesOnlyTheTableFields) {
  CLoopItem loop = LoopWithCache();
  Archive a;
  loop.SaveToVariant(a.get());
  CLoopItem back;
  back.LoadFromVariant(a.get());
  EXPECT_TRUE(back.IsEqual(loop));
  EXPECT_EQ(back.GetNextFrameID(), CLoopItem::kDefaultNextFrameID);
  EXPECT_FALSE(back.IsTatooable());
  EXPECT_EQ(back.GetCachedFrameCount(), 0u);
}

TEST_F(CLoopItemTest, CopiesTreatTheCacheAsTheirDesignSays) {
  CLoopItem source = LoopWithCache();

  CLoopItem target;
  target.AddCachedFrame(Frame(1));
  // Takes over the next frame id and the mark, but neither the frames-cached value nor the frames;
  // the target keeps its own frame 1. The copy constructor below does the same, starting from an
  // empty cache.
  target.CopyFrom(source);
  EXPECT_TRUE(target.IsEqual(source));
  EXPECT_EQ(target.GetNextFrameID(), 0x1000005u);
  EXPECT_TRUE(target.IsTatooable());
  EXPECT_EQ(target.GetFramesCached(), 0);
  EXPECT_NE(target.FindCachedFrame(1), nullptr);  // left as it was
  EXPECT_EQ(target.FindCachedFrame(9), nullptr);

  CLoopItem constructed(source);
  EXPECT_EQ(constructed.GetCachedFrameCount(), 0u);
  EXPECT_EQ(constructed.GetFramesCached(), 0);
  EXPECT_EQ(constructed.GetNextFrameID(), 0x1000005u);

  CLoopItem assigned;
  assigned.AddCachedFrame(Frame(1));
  // Assignment is the deep copy: frame 1 goes and the source's frames are cloned, so each loop has
  // its own frame 9.
  assigned = source;
  EXPECT_EQ(assigned.GetFramesCached(), 1);
  EXPECT_EQ(assigned.FindCachedFrame(1), nullptr);
  ASSERT_NE(assigned.FindCachedFrame(9), nullptr);
  EXPECT_NE(assigned.FindCachedFrame(9), source.FindCachedFrame(9));
  EXPECT_TRUE(assigned.FindCachedFrame(9)->IsEqual(*source.FindCachedFrame(9)));

  // Equality ignores what lies outside the table.
  assigned.SetNextFrameID(1);
  assigned.SetFlags(7);
  EXPECT_TRUE(assigned.IsEqual(source));
  assigned.SetUserCategory("other");
  EXPECT_FALSE(assigned.IsEqual(source));
}

TEST_F(CLoopItemTest, FrameCacheKeysOnTheLocalId) {
  CLoopItem loop;
  auto* first = Frame(5);
  first->SetCaption("first");
  EXPECT_TRUE(loop.AddCachedFrame(first));
  std::unique_ptr<CFrameItem> second(Frame(5));
  second->SetCaption("second");
  // A duplicate id is refused and the caller still owns the frame, hence the unique_ptr.
  EXPECT_FALSE(loop.AddCachedFrame(second.get()));  // stays ours
  EXPECT_EQ(loop.FindCachedFrame(5)->GetCaption(), "first");

  loop.UpdateCachedFrame(*second);
  // The update copies into the cached object, so a pointer got from the cache earlier stays valid.
  EXPECT_EQ(loop.FindCachedFrame(5), first);
  EXPECT_EQ(first->GetCaption(), "second");

  loop.SetCachedFrameUpdatedDate(5, 77);
  EXPECT_EQ(first->GetUpdatedFrameDate(), 77);
  // There is no frame 6: setting its date or updating it must neither fail nor add one.
  loop.SetCachedFrameUpdatedDate(6, 1);
  std::unique_ptr<CFrameItem> absent(Frame(6));
  loop.UpdateCachedFrame(*absent);
  EXPECT_EQ(loop.FindCachedFrame(6), nullptr);

  loop.SetFramesCached(1);
  loop.RemoveCachedFrame(5);
  EXPECT_EQ(loop.FindCachedFrame(5), nullptr);
  loop.AddCachedFrame(Frame(1));
  loop.ClearCachedFrames();
  EXPECT_EQ(loop.GetCachedFrameCount(), 0u);
  // The value stands apart from the frames; ClearCachedFrames leaves it at 1, whereas Reset sets
  // it to 0.
  EXPECT_EQ(loop.GetFramesCached(), 1);
}

TEST_F(CLoopItemTest, CachedFramesComeInIdOrderOrSortedByOrderNumber) {
  CLoopItem loop;
  // The order number must be compared unsigned; as a signed number 0xFFFFFFFF would be -1 and put
  // frame 9 first.
  loop.AddCachedFrame(Frame(9, 0xFFFFFFFF));
  loop.AddCachedFrame(Frame(4, 3));
  loop.AddCachedFrame(Frame(7, 1));

  struct Case {
    const char* name;
    bool sort;
    int count;
    std::vector<DWORD> ids;
  };
  // A count of -1 takes the whole cache. By order number the frames come as 7 (1), 4 (3), 9
  // (largest).
  const Case cases[] = {
      {"two by id", false, 2, {4, 7}}, {"two sorted", true, 2, {7, 4}},
      {"all", false, -1, {4, 7, 9}},   {"all sorted, largest order last", true, -1, {7, 4, 9}},
      {"none", true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CFrameItem> frames;
    loop.GetCachedFrames(frames, c.sort, c.count);
    EXPECT_EQ(LocalIds(frames), c.ids);
  }

  // Sorting takes in what the list already held.
  std::vector<CFrameItem> frames;
  // The frame is copied into the list and the temporary is released at the end of the statement.
  // Its order 2 falls between 1 and 3, so 100 lands between 7 and 4.
  frames.push_back(*std::unique_ptr<CFrameItem>(Frame(100, 2)));
  loop.GetCachedFrames(frames, true, -1);
  EXPECT_EQ(LocalIds(frames), (std::vector<DWORD>{7, 100, 4, 9}));
}

TEST_F(CLoopItemTest, DumpListsTheTableFieldsButNotTheCategory) {
  CLoopItem loop;
  loop.SetLocalId(1);
  loop.SetLoopId(2);
  loop.SetOwnerName("o");
  loop.SetCaption("c");
  loop.SetCollaborative(true);
  loop.SetModifiedDate(-3);
  loop.SetUserCategory("hidden");
  std::ostringstream out;
  loop.Print(out);
  EXPECT_EQ(out.str(),
            "************* CLoopItem *************\n"
            "Local ID: 1\n"
            "Loop ID:  2\n"
            "Owner Name: o\n"
            "Caption: c\n"
            "Description: \n"
            "Keywords: \n"
            "Public: 0\n"
            "Collaborative: 1\n"
            "Shareable: 0\n"
            "Commentable: 0\n"
            "Type: \n"
            "Max Frames: 200\n"
            "Creation Date: 0\n"
            "Modified Date: -3\n"
            "Loop Type: 1\n"
            "Now Playing: 0\n"
            "\n");

  CLoopArray loops;
  loops.Add(new CLoopItem(loop));
  // The null counts towards the size of 2 but prints nothing.
  loops.Add(nullptr);
  std::ostringstream array_out;
  loops.Print(array_out);
  EXPECT_EQ(array_out.str(), "************* CLoopArray *************\nSize: 2\n" + out.str());
}

}  // namespace
