/*
 * Checks how the loop manager reads, counts, orders and changes loops, and how its results agree
 * with the loop cache. Tests insert rows directly, call the manager, then compare the table, read
 * through a separate SQLite handle, with what a later manager read returns. A first read puts a
 * loop into the cache and later reads are answered from there, so tests of a change read the loop
 * beforehand to have a copy that could go stale. Failures are compared by the code and text of the
 * service exception, and window notifications by the captured events.
 */
#include "data/managers/LoopManagerBase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>

#include "data/managers/tests/TablesFixture.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "data/sql/ResultSet.h"

namespace {

using qvtest::ServiceErrorOf;

class LoopManagerTest : public qvtest::TablesTest {
 protected:
  // Reads through GetLoopById, so a call also fills the cache; several tests call it for that
  // effect and drop the result. A loop that does not exist makes it throw with code 1001.
  std::shared_ptr<CLoopItem> Read(DWORD localId) {
    auto loop = std::make_shared<CLoopItem>();
    loops.GetLoopById(localId, loop);
    return loop;
  }
  // The LOCAL_IDs of a query's rows, in order.
  template <class Query>
  std::vector<DWORD> Ids(Query query) {
    // The connection is declared before the rows and so outlives them, which the stepping needs.
    // Column numbers start at 1, and the queries passed in have LOCAL_ID there.
    ScopedConnection connection;
    auto rows = query(connection.Get());
    std::vector<DWORD> ids;
    while (rows->next())
      ids.push_back(static_cast<DWORD>(rows->getLong(1)));
    return ids;
  }

  CLoopManagerBase loops;
};

TEST_F(LoopManagerTest, GetLoopByIdMapsEveryColumnAndServesLaterReadsFromTheCache) {
  Loop row{.localId = 7,
           .loopId = 4001,
           .caption = "Trip",
           .created = 11,
           .modified = 22,
           .loopType = 2,
           .nowPlaying = 2,
           .category = "Family",
           .maxFrames = -1};
  AddLoop(row);

  auto loop = Read(7);
  EXPECT_EQ(loop->GetLocalId(), 7u);
  EXPECT_EQ(loop->GetLoopId(), 4001u);
  // The owner, description, keywords, type and the public, collaborative and commentable flags are
  // not in the row above; AddLoop fills them in, deriving "about Trip" from the caption.
  EXPECT_EQ(loop->GetOwnerName(), "owner");
  EXPECT_EQ(loop->GetCaption(), "Trip");
  EXPECT_EQ(loop->GetDescription(), "about Trip");
  EXPECT_EQ(loop->GetKeywords(), "tag");
  EXPECT_TRUE(loop->IsPublic());
  EXPECT_FALSE(loop->IsCollaborative());
  EXPECT_FALSE(loop->IsShareable());
  EXPECT_TRUE(loop->IsCommentable());
  EXPECT_EQ(loop->GetType(), "photo");
  EXPECT_EQ(loop->GetMaxFrames(), 200) << "a stored -1 means the default limit";
  EXPECT_EQ(loop->GetCreationDate(), 11);
  EXPECT_EQ(loop->GetModifiedDate(), 22);
  EXPECT_EQ(loop->GetLoopType(), 2);
  EXPECT_FALSE(loop->IsNowPlaying()) << "only a stored 1 plays";
  EXPECT_EQ(loop->GetUserCategory(), "Family");
  EXPECT_TRUE(CLoopCache::Contains(7));

  // Behind the program's back the row changes; the cached copy answers.
  Run("UPDATE QV_TAB_LOOP SET CAPTION = 'elsewhere' WHERE LOCAL_ID = 7");
  // Changes the caller's object after it was cached. The next read must still say "Trip", which
  // shows that the cache shares neither this object nor the changed row.
  loop->SetCaption("changed by the caller");
  auto again = Read(7);
  EXPECT_EQ(again->GetCaption(), "Trip");
  // The default that replaces a stored -1 holds for a cached read too.
  EXPECT_EQ(again->GetMaxFrames(), 200);
}

TEST_F(LoopManagerTest, MissingLoopFailsWith1001) {
  AddLoop({.localId = 1, .loopId = 10});
  // A marker value: the failing lookup must leave the caller's variable as it was.
  DWORD loopId = 99;
  for (auto action : std::vector<std::function<void()>>{
           [&] { Read(2); }, [&] { loops.GetLoopIdForLocalId(2, loopId); }}) {
    auto [code, text] = ServiceErrorOf(action);
    EXPECT_EQ(code, 1001);
    EXPECT_EQ(text, "The Loop you requested is no longer available");
  }
  EXPECT_EQ(loopId, 99u);
}

TEST_F(LoopManagerTest, GetLoopIdForLocalIdReadsTheTableWithoutCaching) {
  AddLoop({.localId = 3, .loopId = 0});
  // 0xFFFFFFF0 is 4294967280, above the largest signed 32-bit value, 2147483647.
  AddLoop({.localId = 4, .loopId = 0xFFFFFFF0u});
  DWORD loopId = 1;
  loops.GetLoopIdForLocalId(3, loopId);
  EXPECT_EQ(loopId, 0u) << "not on the service yet";
  loops.GetLoopIdForLocalId(4, loopId);
  EXPECT_EQ(loopId, 0xFFFFFFF0u) << "ids keep all 32 bits";
  EXPECT_EQ(CLoopCache::Size(), 0u);
}

TEST_F(LoopManagerTest, CountsAndQueriesSelectAndOrderTheirRows) {
  // By creation date the four loops come as 2, 3, 1, 4, so id order cannot pass for the right one.
  // Loop 4 stores a playing flag of 2, which must not count as playing.
  AddLoop({.localId = 1,
           .loopId = 11,
           .created = 300,
           .modified = 50,
           .loopType = 1,
           .nowPlaying = 1,
           .category = "A"});
  AddLoop({.localId = 2,
           .loopId = 12,
           .created = 100,
           .modified = 90,
           .loopType = 2,
           .nowPlaying = 0,
           .category = "A",
           .shareable = 1});
  AddLoop({.localId = 3,
           .loopId = 13,
           .created = 200,
           .modified = 70,
           .loopType = 2,
           .nowPlaying = 1,
           .category = ""});
  AddLoop({.localId = 4,
           .loopId = 14,
           .created = 400,
           .modified = 10,
           .loopType = 2,
           .nowPlaying = 2,
           .category = "B"});

  // Starts at 99 so that a count left unwritten would show.
  ULONG count = 99;
  CLoopManagerBase::GetLoopCount(count);
  EXPECT_EQ(count, 4u);
  CLoopManagerBase::GetLoopCountByType(2, count);
  EXPECT_EQ(count, 3u);
  CLoopManagerBase::GetLoopCountByCategory("A", count);
  EXPECT_EQ(count, 2u);
  CLoopManagerBase::GetLoopCountByCategory("A' OR '1'='1", count);
  EXPECT_EQ(count, 0u) << "a category is a value, never SQL";
  // Loops 1 and 3 store a 1 and are counted; loop 4 with its 2 is not. Both counting methods must
  // agree on this.
  CLoopManagerBase::GetNowPlayingCount(count);
  EXPECT_EQ(count, 2u);
  CLoopManagerBase::CountNowPlayingLoops(count);
  EXPECT_EQ(count, 2u);

  using Q = std::shared_ptr<Connection>;
  EXPECT_EQ(Ids([](Q c) { return CLoopManagerBase::QueryAllLoops(c); }),
            (std::vector<DWORD>{2, 3, 1, 4}));
  // Loop 1 is here for its type and loop 2 for its shareable flag. Loop 2 comes first because it
  // was created at 100, before 300.
  EXPECT_EQ(Ids([](Q c) { return CLoopManagerBase::QueryLoopsByTypeOrShareable(c); }),
            (std::vector<DWORD>{2, 1}));
  EXPECT_EQ(Ids([](Q c) { return CLoopManagerBase::QueryLoopsByType(c, 2); }),
            (std::vector<DWORD>{2, 3, 4}));
  EXPECT_EQ(Ids([](Q c) { return CLoopManagerBase::QueryLoopsByCategory(c, "A"); }),
            (std::vector<DWORD>{2, 1}));
  EXPECT_EQ(Ids([](Q c) { return CLoopManagerBase::QueryNowPlayingLoops(c); }),
            (std::vector<DWORD>{3, 1}));
  // Here the newest change comes first: loop 3 at 70, then loop 1 at 50. The query above gives the
  // same ids by creation date, 200 before 300.
  EXPECT_EQ(Ids([](Q c) { return CLoopManagerBase::QueryNowPlayingLoopsByModifiedDate(c); }),
            (std::vector<DWORD>{3, 1}));

  ScopedConnection connection;
  auto categories = CLoopManagerBase::QueryCategories(connection.Get());
  std::vector<std::string> names;
  while (categories->next())
    names.push_back(categories->getString(1));
  // The empty category is a name like the others and sorts first; "A" is on two loops but appears
  // once.
  EXPECT_EQ(names, (std::vector<std::string>{"", "A", "B"}));
}

TEST_F(LoopManagerTest, WithoutLoopsCountsAreZeroAndPlayAllFails) {
  ULONG count = 5;
  CLoopManagerBase::GetLoopCount(count);
  EXPECT_EQ(count, 0u);
  // Set back to 5 so that the zero must come from the second call.
  count = 5;
  CLoopManagerBase::GetNowPlayingCount(count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Ids([](std::shared_ptr<Connection> c) { return CLoopManagerBase::QueryAllLoops(c); }),
            std::vector<DWORD>{});
  // Playing all loops when there are none is an error with the code of a missing loop, not a
  // silent success.
  EXPECT_EQ(ServiceErrorOf([] { CLoopManagerBase::PlayAllLoops(); }).first, 1001);
}

TEST_F(LoopManagerTest, SetNowPlayingForAllChangesEveryRowAndEveryCachedLoop) {
  AddLoop({.localId = 1, .nowPlaying = 0});
  AddLoop({.localId = 2, .nowPlaying = 1});
  // Both loops are cached first, since a change made to the table alone would leave these copies
  // with their old flags.
  Read(1);
  Read(2);

  CLoopManagerBase::SetNowPlayingForAll(1);
  EXPECT_EQ(Rows("SELECT NOW_PLAYING FROM QV_TAB_LOOP"), (std::vector<std::string>{"1", "1"}));
  EXPECT_TRUE(Read(1)->IsNowPlaying());

  // A value other than 1 means not playing and is stored as 0, so the table never receives the 2.
  CLoopManagerBase::SetNowPlayingForAll(2);
  EXPECT_EQ(Rows("SELECT NOW_PLAYING FROM QV_TAB_LOOP"), (std::vector<std::string>{"0", "0"}));
  EXPECT_FALSE(Read(1)->IsNowPlaying());
  EXPECT_FALSE(Read(2)->IsNowPlaying());
}

TEST_F(LoopManagerTest, GetLocalIdForLoopIdFindsTheFirstMatchOr1003) {
  AddLoop({.localId = 5, .loopId = 0});
  AddLoop({.localId = 6, .loopId = 900});
  AddLoop({.localId = 8, .loopId = 0});
  DWORD localId = 0;
  EXPECT_TRUE(CLoopManagerBase::GetLocalIdForLoopId(900, localId));
  EXPECT_EQ(localId, 6u);
  // Loops 5 and 8 both carry service id 0; the lower local id is the answer.
  EXPECT_TRUE(CLoopManagerBase::GetLocalIdForLoopId(0, localId));
  EXPECT_EQ(localId, 5u) << "service id 0: the first loop the service does not know";

  auto [code, text] = ServiceErrorOf([&] { CLoopManagerBase::GetLocalIdForLoopId(77, localId); });
  EXPECT_EQ(code, 1003);
  EXPECT_EQ(text, "Invalid Remote Loop Id: 77");
}

TEST_F(LoopManagerTest, ReadLoopRowsServesCachedLoopsAndCachesTheOthers) {
  AddLoop({.localId = 1, .caption = "one", .created = 1});
  AddLoop({.localId = 2, .caption = "two", .created = 2, .maxFrames = -1});
  AddLoop({.localId = 3, .caption = "three", .created = 3});
  Read(2);
  // Changes the cached caption but not the row, so the list below reveals where each loop was
  // taken from.
  CLoopCache::Change(2, [](CLoopItem& loop) { loop.SetCaption("two, cached"); });

  CLoopArray list;
  {
    ScopedConnection connection;
    auto rows = CLoopManagerBase::QueryAllLoops(connection.Get());
    // The rows come in creation order 1, 2, 3. Reading stops after two, so loop 3 is neither
    // listed nor cached.
    CLoopManagerBase::ReadLoopRows(*rows, list, 2);
  }
  ASSERT_EQ(list.GetCount(), 2) << "the limit";
  EXPECT_EQ(list[0]->GetCaption(), "one");
  EXPECT_EQ(list[1]->GetCaption(), "two, cached");
  EXPECT_EQ(list[1]->GetMaxFrames(), 200);
  EXPECT_TRUE(CLoopCache::Contains(1));
  EXPECT_FALSE(CLoopCache::Contains(3));

  CLoopArray all;
  {
    ScopedConnection connection;
    auto rows = CLoopManagerBase::QueryAllLoops(connection.Get());
    // Without a limit all three rows are read, and loop 3 joins the two already cached.
    CLoopManagerBase::ReadLoopRows(*rows, all);
  }
  EXPECT_EQ(all.GetCount(), 3);
  EXPECT_EQ(CLoopCache::Size(), 3u);
}

TEST_F(LoopManagerTest, SetNowPlayingStoresTheFlagAndTellsTheWindows) {
  using Event = qvtest::EventCapture::Event;
  AddLoop({.localId = 4, .nowPlaying = 0});
  Read(4);
  qvtest::EventCapture events;
  // The event carries the caller's value unchanged while the table holds the reduced one: 2 is
  // posted as IsPlaying 2 but stored as "0". With notify off, the row and the cached loop still
  // change and no event is posted.
  struct Case {
    LONG playing;
    bool notify;
    const char* stored;
    std::vector<Event> posted;
  } cases[] = {
      {1, true, "1", {{"LoopUpdated", {{"LoopId", 4}, {"IsPlaying", 1}}}}},
      {0, false, "0", {}},
      {2, true, "0", {{"LoopUpdated", {{"LoopId", 4}, {"IsPlaying", 2}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.playing);
    loops.SetNowPlaying(4, c.playing, c.notify);
    EXPECT_EQ(One("SELECT NOW_PLAYING FROM QV_TAB_LOOP WHERE LOCAL_ID = 4"), c.stored);
    EXPECT_EQ(Read(4)->IsNowPlaying(), c.playing == 1);
    // Take also empties the capture, so each case sees its own events alone.
    EXPECT_EQ(events.Take(), c.posted);
  }

  // A loop that does not exist raises the error before anything is posted, even though notify is
  // on.
  EXPECT_EQ(ServiceErrorOf([&] { loops.SetNowPlaying(5, 1, true); }).first, 1001);
  EXPECT_TRUE(events.Take().empty());
}

TEST_F(LoopManagerTest, PlayAndHideAllPostOneEventWithTheFlag) {
  using Event = qvtest::EventCapture::Event;
  qvtest::EventCapture events;
  EXPECT_EQ(ServiceErrorOf([] { CLoopManagerBase::HideAllLoops(); }).first, 1001);
  EXPECT_TRUE(events.Take().empty()) << "nothing changed, nothing posted";

  AddLoop({.localId = 1, .nowPlaying = 0});
  AddLoop({.localId = 2, .nowPlaying = 1});
  CLoopManagerBase::PlayAllLoops();
  EXPECT_EQ(Rows("SELECT NOW_PLAYING FROM QV_TAB_LOOP"), (std::vector<std::string>{"1", "1"}));
  CLoopManagerBase::HideAllLoops();
  EXPECT_EQ(Rows("SELECT NOW_PLAYING FROM QV_TAB_LOOP"), (std::vector<std::string>{"0", "0"}));
  // Two loops changed in each call, yet each call posts a single event, in the order of the calls.
  EXPECT_EQ(events.Take(), (std::vector<Event>{{"LoopPlayAll", {{"PlayLoop", 1}}},
                                               {"LoopPlayAll", {{"PlayLoop", 0}}}}));
}

TEST_F(LoopManagerTest, SetCategoryChangesRowAndCachedLoop) {
  AddLoop({.localId = 4, .category = "Old"});
  Read(4);
  loops.SetCategory(4, "Trips");
  EXPECT_EQ(One("SELECT USER_CATEGORY FROM QV_TAB_LOOP WHERE LOCAL_ID = 4"), "Trips");
  EXPECT_EQ(Read(4)->GetUserCategory(), "Trips");

  // The quotes and the semicolon must come back exactly as given, which works because the text
  // reaches the statement as a value.
  loops.SetCategory(4, "it's \"quoted\"; DROP TABLE QV_TAB_LOOP");
  EXPECT_EQ(One("SELECT USER_CATEGORY FROM QV_TAB_LOOP WHERE LOCAL_ID = 4"),
            "it's \"quoted\"; DROP TABLE QV_TAB_LOOP");

  auto [code, text] = ServiceErrorOf([&] { loops.SetCategory(5, "x"); });
  EXPECT_EQ(code, 1001);
  EXPECT_EQ(text, "The Loop you requested is no longer available");
}

TEST_F(LoopManagerTest, SetModifiedDateStampsNowOrAnswersFalse) {
  AddLoop({.localId = 4, .modified = 5});
  Read(4);
  // The clock is read before and after the call. The stored stamp has to lie between the two
  // readings, because its exact second cannot be known in advance.
  const long before = static_cast<long>(time(nullptr));
  EXPECT_TRUE(loops.SetModifiedDate(4));
  const long stored = std::stol(One("SELECT MODIFIED_DATE FROM QV_TAB_LOOP WHERE LOCAL_ID = 4"));
  EXPECT_GE(stored, before);
  EXPECT_LE(stored, static_cast<long>(time(nullptr)));
  EXPECT_EQ(Read(4)->GetModifiedDate(), stored);

  // A loop that does not exist gives false here, unlike SetCategory, which throws 1001.
  EXPECT_FALSE(loops.SetModifiedDate(5));
}

TEST_F(LoopManagerTest, DatabaseFailureKeepsItsCodeAndReleasesTheLock) {
  AddLoop({.localId = 1});
  // With the table gone, each statement on it fails inside SQLite with code 1, its general error.
  Run("DROP TABLE QV_TAB_LOOP");
  ULONG count = 7;
  auto [code, text] = ServiceErrorOf([&] { CLoopManagerBase::GetLoopCount(count); });
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(text.empty());
  // Loop 1 was inserted but never read, so no cached copy can answer. The result must be 1 and not
  // 1001: a failed query is not taken for a missing loop.
  EXPECT_EQ(ServiceErrorOf([&] { Read(1); }).first, 1);

  // Another thread can take the database lock: nothing kept it.
  auto other = std::async(std::launch::async, [this] {
    manager->GetConnection();
    manager->ReleaseConnection();
  });
  // If a failed call above had kept the lock, the other thread would still be waiting and this
  // would time out.
  EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
