/*
 * Tests the cache that joins a file store, an eviction policy, an optional filter and observers.
 * Put copies a source into the store; when that is full, the cache deletes victims named by the
 * policy until the object fits. The policy follows the cache as an observer, so its view can drift
 * from the disk, and several tests force this. A recorder registered behind it turns notifications
 * into lines whose order is compared. Put returns 1 for a stored object, 0 for a refused one or a
 * missing source, and -1 when the store is full with nothing to evict.
 */
#include "foundation/cache/ObjectCache.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/cache/EvictionPolicy.h"
#include "foundation/cache/FileObjectStore.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

// Writes down every notification as a line.
class Recorder : public CCacheObserver, public CCacheAccessObserver {
 public:
  void OnStored(DWORD g, DWORD o, const char*) override { Add("stored", g, o); }
  void OnStoreFailed(DWORD g, DWORD o, const char*) override { Add("failed", g, o); }
  void OnRemoved(DWORD g, DWORD o) override { Add("removed", g, o); }
  // A group notification carries no object number; the 0 fills its place, giving "group-removed
  // 4/0".
  void OnGroupRemoved(DWORD g) override { Add("group-removed", g, 0); }
  void OnCleared() override { lines.push_back("cleared"); }
  void OnHit(DWORD g, DWORD o) override { Add("hit", g, o); }
  void OnMiss(DWORD g, DWORD o) override { Add("miss", g, o); }

  std::vector<std::string> lines;

 private:
  void Add(const char* what, DWORD g, DWORD o) {
    lines.push_back(std::string(what) + " " + std::to_string(g) + "/" + std::to_string(o));
  }
};

class ObjectCacheTest : public qvtest::PrivateWorldTest {
 protected:
  ObjectCacheTest() {
    // With both pauses at zero, the tests with a missing source or an undeletable victim do not
    // wait.
    timings.sourcePause = std::chrono::milliseconds(0);
    timings.removePause = std::chrono::milliseconds(0);
  }
  fs::path Root() const { return world.Root() / "cache"; }
  // The counter gives each source a file of its own (src0, src1 and so on), so an earlier source
  // keeps its content.
  std::string Source(size_t bytes, char fill = 'x') {
    fs::path path = world.Temp() / ("src" + std::to_string(counter++));
    qvtest::WriteFile(path, std::string(bytes, fill));
    return path.string();
  }
  // A cache over a store of `limit` bytes, with the policy and the recorder
  // observing in that order.
  void Make(DWORD limit, bool withPolicy = true) {
    // A second Make in one test opens a new store on the same folder and counts the files already
    // there, while the policy and the recorder carry on with what they hold.
    store = std::make_unique<CFileObjectStore>(Root().c_str(), limit, timings);
    // Without the policy here the cache has nobody to name victims, even though the policy is
    // still registered as an observer below.
    cache = std::make_unique<CObjectCache>(store.get(), nullptr, withPolicy ? &policy : nullptr,
                                           timings);
    cache->AddCacheObserver(&policy);
    cache->AddAccessObserver(&policy);
    cache->AddCacheObserver(&recorder);
    cache->AddAccessObserver(&recorder);
  }

  CCacheTimings timings;
  CEvictionPolicy policy;
  Recorder recorder;
  std::unique_ptr<CFileObjectStore> store;
  // The cache is handed raw pointers to the store, the policy and the recorder. Members are
  // destroyed in reverse order, so it must stay declared after them to go first.
  std::unique_ptr<CObjectCache> cache;
  int counter = 0;
};

TEST_F(ObjectCacheTest, PuttingAnObjectAgainReplacesIt) {
  Make(0);
  ASSERT_EQ(cache->Put(1, 2, Source(10, 'a').c_str()), 1);
  ASSERT_EQ(cache->Put(1, 2, Source(20, 'b').c_str()), 1);
  // The store keeps an object it already has, so the cache has to remove the old one before
  // storing the new, and observers see both steps.
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"stored 1/2", "removed 1/2", "stored 1/2"}));
  EXPECT_EQ(qvtest::ReadFile(Root() / "1/2"), std::string(20, 'b'));
  EXPECT_EQ(store->GetTotal(), 20u);
}

TEST_F(ObjectCacheTest, LookupsReportHitsAndMisses) {
  Make(0);
  ASSERT_EQ(cache->Put(4, 1, Source(5).c_str()), 1);
  std::string path;
  EXPECT_TRUE(cache->GetPath(4, 1, path));
  EXPECT_FALSE(cache->GetPath(4, 2, path));
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"stored 4/1", "hit 4/1", "miss 4/2"}));
  EXPECT_FALSE(cache->Remove(4, 2));
  ASSERT_TRUE(cache->RemoveGroup(4));
  ASSERT_TRUE(cache->Clear());
  EXPECT_EQ(recorder.lines.back(), "cleared");
  EXPECT_EQ(recorder.lines[recorder.lines.size() - 2], "group-removed 4/0");
}

TEST_F(ObjectCacheTest, FullStoreEvictsOldestGroupFirstUntilTheNewObjectFits) {
  Make(1000);
  ASSERT_EQ(cache->Put(1, 1, Source(300).c_str()), 1);
  ASSERT_EQ(cache->Put(2, 1, Source(300).c_str()), 1);
  ASSERT_EQ(cache->Put(1, 2, Source(300).c_str()), 1);
  recorder.lines.clear();
  // 900 held; 500 more needs two victims from loop 1 (entered first).
  ASSERT_EQ(cache->Put(3, 1, Source(500).c_str()), 1);
  // The sums are 900 + 500 = 1400, then 1100 without 1/1, then 800 without 1/2, which fits. Object
  // 2/1 is older than 1/2, but its group entered later, so it stays.
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"removed 1/1", "removed 1/2", "stored 3/1"}));
  EXPECT_EQ(store->GetTotal(), 800u);
  EXPECT_FALSE(fs::exists(Root() / "1"));
}

TEST_F(ObjectCacheTest, VictimsMissingOnDiskAreForgottenAndEvictionGoesOn) {
  Make(1000);
  ASSERT_EQ(cache->Put(1, 1, Source(600).c_str()), 1);
  policy.OnStored(9, 9, "");  // known to the policy, not on disk
  policy.OnHit(1, 1);         // loop 1 enters again, in front of loop 9
  recorder.lines.clear();
  ASSERT_EQ(cache->Put(2, 1, Source(600).c_str()), 1);
  // 600 + 600 is over the limit. Removing 9/9 frees nothing, but reporting it as removed makes the
  // policy forget it; otherwise it would stay the first choice and 1/1 would not be reached.
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"removed 9/9", "removed 1/1", "stored 2/1"}));
}

TEST_F(ObjectCacheTest, FullStoreWithNothingToEvictReportsMinusOne) {
  Make(1000);
  ASSERT_EQ(cache->Put(1, 1, Source(800).c_str()), 1);
  policy.OnCleared();  // as after a start without the policy file
  recorder.lines.clear();
  // 800 + 300 is over the limit and the policy knows no victim, although 1/1 lies on disk.
  EXPECT_EQ(cache->Put(2, 1, Source(300).c_str()), -1);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"failed 2/1"}));
  EXPECT_TRUE(fs::exists(Root() / "1/1"));

  Make(1000, /*withPolicy=*/false);
  // The new store finds the 800 bytes left in the folder, so it is just as full.
  EXPECT_EQ(cache->Put(2, 1, Source(300).c_str()), -1);
}

TEST_F(ObjectCacheTest, MissingSourceFailsWithoutEvicting) {
  Make(100);
  ASSERT_EQ(cache->Put(1, 1, Source(90).c_str()), 1);
  recorder.lines.clear();
  // The missing source ends the Put before a victim is chosen, since giving up 1/1 would gain
  // nothing. The result is 0, not -1, because space was not the reason.
  EXPECT_EQ(cache->Put(2, 1, (world.Temp() / "gone").c_str()), 0);
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"failed 2/1"}));
  EXPECT_TRUE(cache->Contains(1, 1));
}

TEST_F(ObjectCacheTest, AVictimThatCannotBeDeletedDoesNotStallEviction) {
  Make(1000);
  ASSERT_EQ(cache->Put(1, 1, Source(400).c_str()), 1);
  ASSERT_EQ(cache->Put(2, 1, Source(400).c_str()), 1);
  // Loop 1's object turns into a folder the store will not delete.
  fs::remove(Root() / "1/1");
  fs::create_directories(Root() / "1/1/stuck");
  recorder.lines.clear();
  EXPECT_EQ(cache->Put(3, 1, Source(500).c_str()), 1);
  // The failed deletion of 1/1 is still reported as removed, so the policy moves on, but it frees
  // no bytes: 800 + 500 remains too much. Without 2/1 the sum is 400 + 500 = 900, which fits.
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"removed 1/1", "removed 2/1", "stored 3/1"}));
}

TEST_F(ObjectCacheTest, FiltersAndObserverBookkeeping) {
  struct RejectOdd : CCacheFilter {
    bool Accept(DWORD, DWORD object, const char*) override { return object % 2 == 0; }
  } filter;
  store = std::make_unique<CFileObjectStore>(Root().c_str(), 0, timings);
  CObjectCache filtered(store.get(), &filter, nullptr, timings);
  Recorder first, second;
  // A null observer is ignored, so the notifications sent below reach the two real ones.
  filtered.AddCacheObserver(nullptr);
  filtered.AddCacheObserver(&first);
  filtered.AddCacheObserver(&second);
  // A refusal by the filter is silent: the lists compared below hold no "failed" line for 1/1,
  // unlike a Put whose source is missing.
  EXPECT_EQ(filtered.Put(1, 1, Source(5).c_str()), 0);
  EXPECT_EQ(filtered.Put(1, 2, Source(5).c_str()), 1);
  filtered.RemoveCacheObserver(&first);
  EXPECT_EQ(filtered.Put(1, 4, Source(5).c_str()), 1);
  EXPECT_EQ(first.lines, (std::vector<std::string>{"stored 1/2"}));
  EXPECT_EQ(second.lines, (std::vector<std::string>{"stored 1/2", "stored 1/4"}));
}

}  // namespace
