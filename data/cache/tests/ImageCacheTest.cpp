#include "data/cache/ImageCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "data/ServiceException.h"
#include "foundation/cache/EvictionPolicy.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;
using Key = std::pair<DWORD, DWORD>;

class ImageCacheTest : public qvtest::PrivateWorldTest {
 protected:
  static CCacheTimings Fast() {
    CCacheTimings t;
    t.sourcePause = std::chrono::milliseconds(0);
    t.removePause = std::chrono::milliseconds(0);
    return t;
  }
  fs::path Folder(const char* name = "ZoomCache") const { return world.Root() / name; }
  std::string Source(size_t bytes, char fill = 'x') {
    fs::path path = world.Temp() / ("img" + std::to_string(counter++) + ".jpg");
    qvtest::WriteFile(path, std::string(bytes, fill));
    return path.string();
  }
  // The objects on disk, by their file names.
  std::set<Key> OnDisk(const fs::path& folder) const {
    std::set<Key> keys;
    if (!fs::exists(folder)) return keys;
    for (const auto& group : fs::directory_iterator(folder)) {
      if (!group.is_directory()) continue;
      for (const auto& object : fs::directory_iterator(group.path()))
        keys.emplace(std::stoul(group.path().filename()), std::stoul(object.path().filename()));
    }
    return keys;
  }
  uint64_t BytesOnDisk(const fs::path& folder) const {
    uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) total += e.file_size();
    return total;
  }

  int counter = 0;
};

int CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CServiceException& e) {
    EXPECT_EQ(e.GetMessage(),
              "Quorvale has encountered an error and needs to restart.\nRestart Quorvale now.");
    return e.GetCode();
  }
  return 0;
}

TEST_F(ImageCacheTest, ErrorsCarryTheirCodesAndText) {
  CImageCache cache(Fast());
  CString path;
  const std::string source = Source(10);
  EXPECT_EQ(CodeOf([&] { cache.GetPath(1, 1, path); }), 1121);
  EXPECT_EQ(CodeOf([&] { cache.Put(1, 1, source.c_str()); }), 1121);
  EXPECT_EQ(CodeOf([&] { cache.Remove(1, 1); }), 1121);
  EXPECT_EQ(CodeOf([&] { cache.RemoveGroup(1); }), 1121);
  EXPECT_EQ(CodeOf([&] { cache.Contains(1, 1); }), 1121);
  EXPECT_FALSE(cache.Clear());
  EXPECT_EQ(cache.GetSize(), 0u);

  cache.Open(Folder().c_str(), 0);
  EXPECT_EQ(CodeOf([&] { cache.GetPath(1, 1, path); }), 1123);
  EXPECT_EQ(CodeOf([&] { cache.Remove(1, 1); }), 1125);
  EXPECT_EQ(CodeOf([&] { cache.RemoveGroup(1); }), 1126);
  EXPECT_EQ(CodeOf([&] { cache.Put(1, 1, (world.Temp() / "missing").c_str()); }), 1124);
  EXPECT_FALSE(cache.Contains(1, 1));
}

TEST_F(ImageCacheTest, PutKeepsACopyAndReplacesItsOwnOlderOne) {
  CImageCache cache(Fast());
  cache.Open(Folder().c_str(), 0);
  const std::string first = Source(100, 'a');
  cache.Put(3, 9, first.c_str());
  cache.Put(3, 9, Source(60, 'b').c_str());
  CString path;
  cache.GetPath(3, 9, path);
  EXPECT_EQ(fs::path(path.str()), Folder() / "3/9");
  EXPECT_EQ(qvtest::ReadFile(path.str()), std::string(60, 'b'));
  EXPECT_EQ(cache.GetSize(), 60u);
  EXPECT_TRUE(fs::exists(first));  // the caller's file stays
  EXPECT_TRUE(cache.Remove(3, 9));
  EXPECT_FALSE(cache.Contains(3, 9));
  cache.Close();
  EXPECT_FALSE(fs::exists(Folder() / "EvictionPolicy.dat"));  // no limit, no policy
}

TEST_F(ImageCacheTest, FullZoomCacheEvictsTheOldestLoopsImagesFirst) {
  CImageCache cache(Fast());
  cache.Open(Folder().c_str(), 1 << 20);
  // 900 KB in three loops: loop 1 entered first.
  cache.Put(1, 1, Source(300 * 1024).c_str());
  cache.Put(2, 1, Source(300 * 1024).c_str());
  cache.Put(1, 2, Source(300 * 1024).c_str());
  CString path;
  cache.GetPath(1, 1, path);  // frame 1 becomes loop 1's newest
  cache.Put(4, 1, Source(300 * 1024).c_str());
  EXPECT_EQ(OnDisk(Folder()), (std::set<Key>{{1, 1}, {2, 1}, {4, 1}}));
  cache.Put(4, 2, Source(300 * 1024).c_str());
  EXPECT_EQ(OnDisk(Folder()), (std::set<Key>{{2, 1}, {4, 1}, {4, 2}}));
  EXPECT_LE(cache.GetSize(), 1u << 20);
}

TEST_F(ImageCacheTest, PinnedImagesOutliveEvictionAndClearingThenTheLimitCatchesUp) {
  auto cache = std::make_shared<CImageCache>(Fast());
  cache->Open(Folder().c_str(), 1 << 20);
  std::vector<CImagePin> pins;
  for (DWORD frame : {1, 2, 3}) {
    cache->Put(1, frame, Source(300 * 1024).c_str());
    pins.push_back(PinImage(cache, 1, frame));
  }
  CImagePin again = PinImage(cache, 1, 1);
  // Only unpinned images are evicted; with none left the cache runs over
  // its limit.
  cache->Put(2, 1, Source(300 * 1024).c_str());
  EXPECT_GT(cache->GetSize(), 1u << 20);
  cache->Put(2, 2, Source(300 * 1024).c_str());
  EXPECT_EQ(OnDisk(Folder()), (std::set<Key>{{1, 1}, {1, 2}, {1, 3}, {2, 2}}));
  EXPECT_TRUE(cache->Clear());
  EXPECT_EQ(OnDisk(Folder()), (std::set<Key>{{1, 1}, {1, 2}, {1, 3}}));

  cache->Put(3, 1, Source(300 * 1024).c_str());
  pins[0].reset();
  EXPECT_TRUE(cache->IsPinned(1, 1)) << "pinned twice";
  EXPECT_EQ(OnDisk(Folder()).size(), 4u);
  pins[1].reset();
  EXPECT_EQ(OnDisk(Folder()), (std::set<Key>{{1, 1}, {1, 3}, {3, 1}}))
      << "an image unpinned while the cache is over its limit goes at once";
  EXPECT_LE(cache->GetSize(), 1u << 20);

  // A removal still removes a pinned image; a pin outliving its cache is
  // harmless.
  EXPECT_TRUE(cache->Remove(1, 3));
  EXPECT_FALSE(cache->Contains(1, 3));
  cache.reset();
  pins.clear();
  again.reset();
}

TEST_F(ImageCacheTest, EvictionOrderSurvivesARestart) {
  // The same story twice: once without a restart, once closing and opening
  // the cache half way. Squeezing both afterwards must evict the same
  // objects in the same order.
  auto run = [&](const char* name, bool restart) {
    CImageCache cache(Fast());
    const fs::path folder = Folder(name);
    cache.Open(folder.c_str(), 100 * 1024);
    std::mt19937 random(7);
    CString path;
    for (int i = 0; i < 40; ++i) {
      const DWORD loop = random() % 5 + 1, frame = random() % 8 + 1;
      if (random() % 3 == 0 && cache.Contains(loop, frame))
        cache.GetPath(loop, frame, path);
      else
        cache.Put(loop, frame, Source(1024 + random() % 4096).c_str());
    }
    if (restart) {
      cache.Close();
      EXPECT_TRUE(fs::exists(folder / "EvictionPolicy.dat"));
      cache.Open(folder.c_str(), 100 * 1024);
    }
    // Each 1 KB put into the full cache evicts exactly one older object.
    std::vector<Key> evicted;
    std::set<Key> present = OnDisk(folder);
    for (DWORD frame = 1000; frame < 1200; ++frame) {
      if (std::none_of(present.begin(), present.end(), [](const Key& k) { return k.first != 99; }))
        break;
      cache.Put(99, frame, Source(1024).c_str());
      const std::set<Key> now = OnDisk(folder);
      for (const Key& k : present)
        if (!now.count(k)) evicted.push_back(k);
      present = now;
    }
    return evicted;
  };
  const std::vector<Key> straight = run("A", false);
  const std::vector<Key> restarted = run("B", true);
  EXPECT_GT(straight.size(), 5u);
  EXPECT_EQ(straight, restarted);
}

TEST_F(ImageCacheTest, WithoutAPolicyFileAFullCacheEmptiesItself) {
  // Files left by an earlier run whose policy file was lost.
  for (DWORD f = 1; f <= 3; ++f)
    qvtest::WriteFile(Folder() / "5" / std::to_string(f), std::string(300 * 1024, 'o'));
  CImageCache cache(Fast());
  cache.Open(Folder().c_str(), 1 << 20);
  EXPECT_EQ(cache.GetSize(), 900u * 1024);
  cache.Put(6, 1, Source(300 * 1024).c_str());
  EXPECT_EQ(OnDisk(Folder()), (std::set<Key>{{6, 1}}));
  EXPECT_EQ(cache.GetSize(), 300u * 1024);

  // A limit set later on an unlimited cache: there is no policy to ask.
  CImageCache thumbs(Fast());
  thumbs.Open(Folder("ThumbCache").c_str(), 0);
  thumbs.Put(1, 1, Source(800).c_str());
  thumbs.SetLimit(1000);
  thumbs.Put(1, 2, Source(500).c_str());
  EXPECT_EQ(OnDisk(Folder("ThumbCache")), (std::set<Key>{{1, 2}}));
  EXPECT_EQ(CodeOf([&] { thumbs.Put(1, 3, Source(5000).c_str()); }), 1124);
}

TEST_F(ImageCacheTest, GarbagePolicyFileNeverCostsWhatFits) {
  fs::create_directories(Folder());
  std::mt19937 random(3);
  std::string garbage(4096, '\0');
  for (char& c : garbage)
    c = static_cast<char>(random() % 8);  // small ids: some name real files
  qvtest::WriteFile(Folder() / "EvictionPolicy.dat", garbage);
  for (DWORD f = 1; f <= 4; ++f)
    qvtest::WriteFile(Folder() / "1" / std::to_string(f), std::string(1000, 'k'));

  CImageCache cache(Fast());
  // The policy file counts towards the total too: 4096 + 4000 held.
  cache.Open(Folder().c_str(), 20000);
  // Room for all of these: nothing is evicted.
  for (DWORD f = 1; f <= 5; ++f)
    cache.Put(2, f, Source(1000).c_str());
  EXPECT_EQ(OnDisk(Folder()).size(), 9u);
  // Beyond the limit: every Put succeeds, the newest object is always kept
  // and the limit holds.
  for (DWORD f = 6; f <= 30; ++f) {
    cache.Put(2, f, Source(1500).c_str());
    EXPECT_TRUE(cache.Contains(2, f));
    EXPECT_LE(cache.GetSize(), 20000u);
  }
}

TEST_F(ImageCacheTest, SizeIsTheLow32BitsOfTheTotal) {
  // A sparse file: 5 GB plus 100 bytes on record, no space on disk.
  fs::create_directories(Folder() / "1");
  const fs::path big = Folder() / "1/1";
  qvtest::WriteFile(big, "");
  fs::resize_file(big, (uint64_t{5} << 30) + 100);
  CImageCache cache(Fast());
  cache.Open(Folder().c_str(), 0);
  EXPECT_EQ(cache.GetSize(), uint32_t(((uint64_t{5} << 30) + 100) & 0xFFFFFFFF));
}

TEST_F(ImageCacheTest, FourThreadsPuttingNeverPassTheLimitNorLoseEntries) {
  constexpr DWORD kLimit = 64 * 1024;
  CImageCache cache(Fast());
  cache.Open(Folder().c_str(), kLimit);
  std::vector<std::string> sources;
  for (int i = 0; i < 16; ++i)
    sources.push_back(Source(2048 + 512 * (i % 7)));

  std::atomic<int> failures{0}, overLimit{0};
  std::vector<std::thread> threads;
  for (DWORD t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      CString path;
      for (DWORD i = 0; i < 150; ++i) {
        const DWORD loop = t * 10 + i % 3, frame = i % 25;
        try {
          cache.Put(loop, frame, sources[(t + i) % sources.size()].c_str());
        } catch (const CServiceException&) {
          ++failures;
        }
        try {
          // Another thread may evict it between the two calls.
          if (i % 4 == 0 && cache.Contains(loop, frame)) cache.GetPath(loop, frame, path);
        } catch (const CServiceException& e) {
          if (e.GetCode() != 1123) ++failures;
        }
        if (cache.GetSize() > kLimit) ++overLimit;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overLimit.load(), 0);
  EXPECT_EQ(BytesOnDisk(Folder()), cache.GetSize());

  // Every object on disk is known to the policy that Close writes, and the
  // policy names nothing that is not there.
  const std::set<Key> onDisk = OnDisk(Folder());
  cache.Close();
  CEvictionPolicy policy;
  policy.Load((Folder() / "EvictionPolicy.dat").c_str());
  std::set<Key> known;
  DWORD g, o;
  while (policy.ChooseVictim(g, o)) {
    known.emplace(g, o);
    policy.OnRemoved(g, o);
  }
  EXPECT_EQ(known, onDisk);
  EXPECT_GT(onDisk.size(), 10u);
}

}  // namespace
