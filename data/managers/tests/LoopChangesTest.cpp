// Loop creation, update, local deletion and the list readers on the local
// copy alone (no replication queue runs here).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/managers/LoopManagerBase.h"
#include "data/managers/tests/TablesFixture.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "data/model/CStringItemArray.h"

namespace {

using qvtest::ServiceErrorOf;

constexpr const char* kGeneral = "SOFTWARE\\Quorvale Player\\Settings\\General";

// Each test works on the fixture's fresh tables. The event capture lives as long as the test, so
// an empty Take shows that the calls made since the last Take posted nothing.
class LoopChangesTest : public qvtest::TablesTest {
 protected:
  // No local id, service id or loop type is set here, so a test adds the ones it needs. The values
  // 50, 60, 30 and "Family" come back in the column checks below.
  std::shared_ptr<CLoopItem> NewLoop(const std::string& caption) {
    auto loop = std::make_shared<CLoopItem>();
    loop->SetCaption(caption);
    loop->SetOwnerName("me");
    loop->SetCreationDate(50);
    loop->SetModifiedDate(60);
    loop->SetMaxFrames(30);
    loop->SetShareable(true);
    loop->SetUserCategory("Family");
    return loop;
  }
  // Opening with the create flag makes the key even when both arguments are empty. An absent
  // argument leaves its value unwritten, so a test can tell "key without marks" from "no key".
  void Marks(std::optional<DWORD> created, std::optional<DWORD> deleted) {
    RegKey general(HKEY_CURRENT_USER, kGeneral, KEY_ALL_ACCESS, true);
    if (created) general.WriteDword("NewlyCreatedLoopLocalID", *created);
    if (deleted) general.WriteDword("DeletedLoopLocalID", *deleted);
  }
  // Reads 0 when either the value or the whole key is absent.
  DWORD CreatedMark() {
    return RegKey(HKEY_CURRENT_USER, kGeneral).ReadDword("NewlyCreatedLoopLocalID", 0);
  }
  static std::vector<DWORD> Ids(const CLoopArray& list) {
    std::vector<DWORD> ids;
    for (int i = 0; i < list.GetCount(); ++i)
      ids.push_back(list[i]->GetLocalId());
    return ids;
  }

  qvtest::EventCapture events;
  CLoopManagerBase loops;
};

TEST_F(LoopChangesTest, ANewLoopNeverTakesTheIdOfTheLoopRemovedLast) {
  struct Case {
    const char* name;
    bool key;
    std::optional<DWORD> created;
    std::optional<DWORD> deleted;
    DWORD expected;
  } cases[] = {
      // Loops 1..7 existed; 7 was created last and removed last: SQLite
      // would hand out 7 again.
      {"created last is removed last", true, 7, 7, 8},
      {"another loop was removed last", true, 7, 5, 7},
      {"nothing recorded", true, std::nullopt, std::nullopt, 7},
      {"no settings key", false, std::nullopt, std::nullopt, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Run("DELETE FROM QV_TAB_LOOP");
    // Rows 1 to 6 make 7 the next free id. With both marks at 7 the new loop must skip to 8; with
    // marks 7 and 5, the id 7 was not the one removed last and can be used.
    for (unsigned id = 1; id <= 6; ++id)
      AddLoop({.localId = id});
    // The cases reuse the same local ids, so a loop cached by the previous case would otherwise
    // answer for a new row.
    CLoopCache::Clear();
    RegKey general(HKEY_CURRENT_USER, kGeneral);
    // Dropping the key clears the marks that the previous case and its CreateLoop left behind. The
    // last case then really runs without a key.
    if (general.IsOpen()) general.DeleteTree(true);
    if (c.key) Marks(c.created, c.deleted);

    auto loop = NewLoop("new");
    loops.CreateLoop(loop, false);
    EXPECT_EQ(loop->GetLocalId(), c.expected);
    EXPECT_EQ(One("SELECT CAPTION FROM QV_TAB_LOOP WHERE LOCAL_ID = " + std::to_string(c.expected)),
              "new");
    // Without the settings key the loop is still created, but no mark is recorded and no key
    // appears, so the mark reads 0.
    EXPECT_EQ(CreatedMark(), c.key ? c.expected : 0u);
  }
}

TEST_F(LoopChangesTest, CreateLoopStoresEveryColumnAndCachesTheLoopWithoutAnnouncingIt) {
  // Creates the key with no marks in it, which gives CreateLoop a place to record the new id.
  Marks(std::nullopt, std::nullopt);
  auto loop = NewLoop("Trip");
  loop->SetLoopType(CLoopItem::kJoinedLoop);
  loop->SetLoopId(4400);
  loop->SetNowPlaying(true);
  loops.CreateLoop(loop, false);

  const DWORD id = loop->GetLocalId();
  // The joined type is stored as 2 and the playing flag as 1; the other values come from NewLoop.
  EXPECT_EQ(One("SELECT LOOP_ID, OWNER_NAME, CAPTION, SHAREABLE, MAX_FRAMES, CREATION_DATE, "
                "MODIFIED_DATE, LOOP_TYPE, NOW_PLAYING, USER_CATEGORY FROM QV_TAB_LOOP"),
            "4400|me|Trip|1|30|50|60|2|1|Family");
  EXPECT_TRUE(CLoopCache::Contains(id));
  EXPECT_EQ(CreatedMark(), id);
  EXPECT_TRUE(events.Take().empty());
}

TEST_F(LoopChangesTest, UpdateLoopWritesTheRowAndTheCacheButNeverTheServiceId) {
  AddLoop({.localId = 3, .loopId = 903, .caption = "old"});
  auto cached = std::make_shared<CLoopItem>();
  // Puts the old loop into the cache, so the update has a cached copy to bring up to date as well
  // as a row.
  loops.GetLoopById(3, cached);

  auto changed = NewLoop("new");
  changed->SetLocalId(3);
  changed->SetLoopId(0);  // a copy made before the service answered
  loops.UpdateLoop(changed, false);

  // The row still holds 903 although the changed loop carried 0, while the caption and the frame
  // limit are the new ones.
  EXPECT_EQ(One("SELECT LOOP_ID, CAPTION, MAX_FRAMES, USER_CATEGORY FROM QV_TAB_LOOP"),
            "903|new|30|Family");
  auto read = std::make_shared<CLoopItem>();
  loops.GetLoopById(3, read);
  EXPECT_EQ(read->GetCaption(), "new");
  EXPECT_EQ(read->GetLoopId(), 903u) << "the cached copy keeps the row's service id";
  DWORD serviceId = 0;
  loops.GetLoopIdForLocalId(3, serviceId);
  EXPECT_EQ(serviceId, 903u);
  EXPECT_TRUE(events.Take().empty());

  // No row has local id 4, so the same update now fails instead of inserting one.
  changed->SetLocalId(4);
  const auto [code, text] = ServiceErrorOf([&] { loops.UpdateLoop(changed, false); });
  EXPECT_EQ(code, 1001);
  EXPECT_EQ(text, "The Loop you requested is no longer available");
}

TEST_F(LoopChangesTest, DeletingWithoutReplicationRemovesOnlyTheLocalCopy) {
  AddLoop({.localId = 3, .loopId = 903, .loopType = 1});
  AddLoop({.localId = 4, .loopId = 904, .loopType = 2});
  // A frame under loop 3 shows that deleting a loop also clears its frame rows.
  AddFrame(3, 1, 11, 1);
  // Neither loop kind asks the service (none could be reached here).
  loops.DeleteLoop(3, false);
  loops.DeleteLoop(4, false);
  loops.DeleteLoop(5, false);  // unknown: a warning only
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP"), "0");
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_FRAME"), "0");
  EXPECT_TRUE(events.Take().empty());
}

TEST_F(LoopChangesTest, QueuedChangesAreRefusedWithoutAQueue) {
  AddLoop({.localId = 3, .loopId = 903});
  auto loop = NewLoop("x");
  auto existing = NewLoop("y");
  existing->SetLocalId(3);
  // The first three calls ask for replication through their last argument; the other two have no
  // such switch. All five must fail with 1110.
  const std::vector<std::function<void()>> changes = {
      [&] { loops.CreateLoop(loop, true); },
      [&] { loops.UpdateLoop(existing, true); },
      [&] { loops.DeleteLoop(3, true); },
      [&] { loops.SendInvitation(3, "a", "b", "c@d", "hi", {}); },
      [&] { loops.SubscribeLoop("0123456789abcdef0123456789abcdef"); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ServiceErrorOf(changes[i]).first, 1110);
  }
  // The unchanged row proves that a refused change leaves nothing behind: no loop "x" was
  // inserted, and loop 3 was neither renamed to "y" nor deleted.
  EXPECT_EQ(Rows("SELECT LOCAL_ID, CAPTION FROM QV_TAB_LOOP"), std::vector<std::string>{"3|loop"});
}

TEST_F(LoopChangesTest, ReadersListTheirQueryAndLeaveTheCacheAlone) {
  // Creation dates 10, 30, 20 and 40 give the order 1, 3, 2, 4, which differs from id order, so a
  // wrong sort shows. Loop 3 is joined but shareable, which puts it beside loops 1 and 4 in the
  // second case; loop 2 is neither.
  AddLoop({.localId = 1, .created = 10, .loopType = 1, .category = "a"});
  AddLoop({.localId = 2, .created = 30, .loopType = 2, .nowPlaying = 1, .category = "b"});
  AddLoop({.localId = 3, .created = 20, .loopType = 2, .category = "a", .shareable = 1});
  AddLoop({.localId = 4, .created = 40, .loopType = 1, .nowPlaying = 1});

  struct Case {
    const char* name;
    std::function<void(const std::shared_ptr<CLoopArray>&)> read;
    std::vector<DWORD> ids;
  } cases[] = {
      {"all", [&](auto list) { loops.GetAllLoops(list); }, {1, 3, 2, 4}},
      {"own or shareable", [&](auto list) { loops.GetLoopsByTypeOrShareable(list); }, {1, 3, 4}},
      {"joined", [&](auto list) { loops.GetLoopsByType(2, list); }, {3, 2}},
      {"category a", [&](auto list) { loops.GetLoopsByCategory("a", list); }, {1, 3}},
      {"category with a quote",
       [&](auto list) { loops.GetLoopsByCategory("a' OR '1'='1", list); },
       {}},
      {"playing", [&](auto list) { loops.GetNowPlayingLoops(list); }, {2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = std::make_shared<CLoopArray>();
    c.read(list);
    EXPECT_EQ(Ids(*list), c.ids);
  }
  EXPECT_EQ(CLoopCache::Size(), 0u);

  auto categories = std::make_shared<CStringItemArray>();
  loops.GetCategories(categories);
  std::vector<std::string> names;
  for (int i = 0; i < categories->GetCount(); ++i)
    names.push_back((*categories)[i]->GetString().str());
  // Loop 4 has no category and supplies the empty name. "a" is on two loops but is listed once.
  EXPECT_EQ(names, (std::vector<std::string>{"", "a", "b"}));
}

TEST_F(LoopChangesTest, TheRecentlyChangedPlayingLoopsAreAtMostTwenty) {
  // Modified dates run from 1001 to 1025, so the newest twenty are ids 25 down to 6. Loop 26 has
  // the latest date of all but is not playing and must not take a place.
  for (unsigned id = 1; id <= 25; ++id)
    AddLoop({.localId = id, .modified = static_cast<long>(1000 + id), .nowPlaying = 1});
  AddLoop({.localId = 26, .modified = 9999, .nowPlaying = 0});
  auto list = std::make_shared<CLoopArray>();
  loops.GetNowPlayingLoopsByModifiedDate(list);
  std::vector<DWORD> expected;
  for (unsigned id = 25; id >= 6; --id)
    expected.push_back(id);
  EXPECT_EQ(Ids(*list), expected);
}

}  // namespace
