#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "data/managers/LoopManagerBase.h"
#include "data/managers/tests/TablesFixture.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"

namespace {

// Two writer threads change and remove their own loops while two reader
// threads read every loop through the cache, the table and the loop lists.
// Meant to be run under a sanitizer as well.
class LoopCacheConcurrencyTest : public qvtest::TablesTest {
 protected:
  static constexpr DWORD kLoops = 24;
  static constexpr int kRounds = 150;
};

TEST_F(LoopCacheConcurrencyTest, CacheMatchesTheTableWhileThreadsReadAndWrite) {
  for (DWORD id = 1; id <= kLoops; ++id)
    AddLoop({.localId = id, .loopId = 1000 + id, .category = "start"});

  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  auto writer = [&](DWORD first) {
    CLoopManagerBase loops;
    for (int round = 0; round < kRounds; ++round) {
      for (DWORD id = first; id <= kLoops; id += 2) {
        if (id % 8 == first && round == kRounds / 2) {
          loops.RemoveLoop(id);
          continue;
        }
        try {
          const std::string category = "c" + std::to_string(round);
          loops.SetCategory(id, category.c_str());
          auto loop = std::make_shared<CLoopItem>();
          loops.GetLoopById(id, loop);
          // Each loop has one writer, so it reads back what it wrote.
          if (loop->GetUserCategory() != category) ++failures;
          loops.SetModifiedDate(id);
        } catch (const CServiceException& e) {
          if (e.GetCode() != 1001) ++failures;  // only a removed loop may be missing
        }
      }
      if (round % 25 == 0) CLoopManagerBase::SetNowPlayingForAll(round % 2);
    }
  };
  auto reader = [&](unsigned seed) {
    CLoopManagerBase loops;
    unsigned next = seed;
    while (writing) {
      next = next * 1103515245u + 12345u;
      const DWORD id = 1 + (next >> 8) % kLoops;
      try {
        auto loop = std::make_shared<CLoopItem>();
        loops.GetLoopById(id, loop);
        if (loop->GetLocalId() != id || loop->GetLoopId() != 1000 + id) ++failures;
        DWORD loopId = 0;
        loops.GetLoopIdForLocalId(id, loopId);
        if (loopId != 1000 + id) ++failures;
      } catch (const CServiceException& e) {
        if (e.GetCode() != 1001) ++failures;
      }
      if ((next >> 4) % 10 == 0) {
        CLoopArray list;
        ScopedConnection connection;
        auto rows = CLoopManagerBase::QueryAllLoops(connection.Get());
        CLoopManagerBase::ReadLoopRows(*rows, list);
      }
    }
  };

  std::thread readerA(reader, 1u);
  std::thread readerB(reader, 2u);
  std::thread writerA(writer, 1);
  std::thread writerB(writer, 2);
  writerA.join();
  writerB.join();
  writing = false;
  readerA.join();
  readerB.join();
  EXPECT_EQ(failures.load(), 0);

  // Every cached loop holds exactly what its row holds; removed loops are
  // neither in the table nor in the cache.
  CLoopManagerBase loops;
  for (DWORD id = 1; id <= kLoops; ++id) {
    SCOPED_TRACE(id);
    CLoopItem cached;
    const bool inCache = CLoopCache::CopyTo(id, cached);
    ScopedConnection connection;
    auto statement = connection->prepareStatement("SELECT * FROM QV_TAB_LOOP WHERE LOCAL_ID = ?");
    statement->setUnsignedLong(1, id);
    auto rows = statement->executeQuery();
    if (!rows->next()) {
      EXPECT_FALSE(inCache);
      continue;
    }
    CLoopItem row;
    CLoopManagerBase::ReadLoopRow(*rows, row);
    if (inCache) {
      EXPECT_TRUE(cached.IsEqual(row));
      EXPECT_EQ(cached.GetUserCategory(), row.GetUserCategory());
      EXPECT_EQ(cached.GetModifiedDate(), row.GetModifiedDate());
      EXPECT_EQ(cached.IsNowPlaying(), row.IsNowPlaying());
    }
  }
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_LOOP"), std::to_string(kLoops - 6));
}

}  // namespace
