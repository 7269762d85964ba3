/*
 * Checks the small bitmap files made from full thumbnails and the shared, counted pictures loaded
 * from them. A typical test writes a full thumbnail under a loop folder and a frame name, has the
 * cache make or acquire the small copy, and then reads back the file or the entry. The cache
 * instance and its folder are static state, so the fixture resets both around each test. Frame -1
 * stands for placeholder pictures, which need no source.
 */
#include "foundation/ThumbnailCache.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "foundation/RegKey.h"
#include "foundation/log/Logger.h"
#include "platform/imaging/tests/TestImages.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

class ThumbnailCacheTest : public qvtest::PrivateWorldTest {
 protected:
  ThumbnailCacheTest() {
    CThumbnailCache::ResetFolderForTesting();
    // This key has to exist before the cache is asked for a folder. NoDataFolderMeansNoFiles
    // deletes it and then gets neither a path nor a file.
    RegKey root(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player", KEY_ALL_ACCESS, true);
    cache = CThumbnailCache::Instance();
  }
  // Undoes the static state in case a test moved the folder or left entries acquired; otherwise
  // the next test would start with them.
  ~ThumbnailCacheTest() override {
    CThumbnailCache::Destroy();
    CThumbnailCache::ResetFolderForTesting();
  }
  fs::path Folder() const { return world.DataHome() / "Quorvale/ThumbCache"; }
  // A full thumbnail where the thumbnail image cache keeps it.
  std::string Thumb(int loop, int frame, const platform::Image& image, int format) {
    // The loop number is the folder and the frame number the bare file name, so loop 12, frame 1
    // is 12/1 with no extension. The small copy lies beside it as 12/1_lr.
    return qvtest::WriteImageFile(Folder() / std::to_string(loop) / std::to_string(frame), image,
                                  format)
        .string();
  }

  // Points at the class's static instance, which the fixture does not own. A test that calls
  // Destroy must fetch a new pointer instead of using this one.
  CThumbnailCache* cache;
};

// Reads four bytes, lowest first, and needs at + 4 to lie within the string. The cast to uint8_t
// matters because char may be signed: a byte of 0x90 would otherwise widen to 0xFFFFFF90 and spoil
// the higher bytes.
uint32_t Le32(const std::string& b, size_t at) {
  auto u = [&](size_t i) { return uint32_t(static_cast<uint8_t>(b[at + i])); };
  return u(0) | (u(1) << 8) | (u(2) << 16) | (u(3) << 24);
}

TEST_F(ThumbnailCacheTest, LowResFilesAreBitmapsAtMost72High) {
  struct Case {
    const char* name;
    platform::Image source;
    int format;
    uint32_t width, height;
    int bpp;
  };
  // Sources over 72 high shrink in proportion: 200x144 halves to 100x72, and 97x300 gives 97 * 72
  // / 300 = 23.28, so 23 wide. The 80x50 one is low enough to keep its size. Grey and palette
  // sources stay at 8 bits a pixel.
  Case cases[] = {
      {"photo", qvtest::MakePhoto(200, 144), platform::kImageJpeg, 100, 72, 24},
      {"short", qvtest::MakePhoto(80, 50), platform::kImagePng, 80, 50, 24},
      {"grey", qvtest::MakeGrey(300, 150), platform::kImageJpeg, 144, 72, 8},
      {"palette", qvtest::MakePalette(97, 300), platform::kImageGif, 23, 72, 8},
  };
  // Each case takes a frame of its own, because CreateLowResFile returns false when the small file
  // is already there.
  int frame = 1;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string source = Thumb(12, frame, c.source, c.format);
    ASSERT_TRUE(CThumbnailCache::CreateLowResFile(12, frame, source.c_str()));
    const fs::path file = Folder() / "12" / (std::to_string(frame) + "_lr");
    EXPECT_EQ(fs::path(CThumbnailCache::GetLowResPath(12, frame).str()), file);
    const std::string b = qvtest::ReadFile(file);
    // 54 bytes are the 14-byte file header plus the 40-byte info header. The fixed offsets read
    // below all lie inside them.
    ASSERT_GE(b.size(), 54u);
    // An 8-bit bitmap has a colour table between headers and pixels. Offset 46 holds its number of
    // entries, at 4 bytes each.
    const uint32_t paletteBytes = c.bpp == 8 ? Le32(b, 46) * 4 : 0;
    // Bitmap rows are padded to a multiple of 4 bytes. A row of 23 pixels at 8 bits is 184 bits,
    // and (184 + 31) / 32 * 4 gives 24 bytes; 100 pixels at 24 bits need exactly 300.
    const uint32_t stride = ((c.width * c.bpp + 31) / 32) * 4;
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(Le32(b, 2), b.size());
    EXPECT_EQ(b.size(), 14 + 40 + paletteBytes + stride * c.height);
    EXPECT_EQ(Le32(b, 10), 14 + 40 + paletteBytes);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(Le32(b, 18), c.width);
    // A positive height means the rows are stored bottom up, as is usual for bitmap files.
    EXPECT_EQ(Le32(b, 22), c.height);
    EXPECT_EQ(b[28], c.bpp);
    EXPECT_EQ(Le32(b, 30), 0u);
    ++frame;
  }
}

TEST_F(ThumbnailCacheTest, ExistingOrUndecodableSourcesMakeNoFile) {
  std::string source = Thumb(3, 1, qvtest::MakePhoto(100, 100), platform::kImageJpeg);
  ASSERT_TRUE(CThumbnailCache::CreateLowResFile(3, 1, source.c_str()));
  const fs::path file = Folder() / "3/1_lr";
  const std::string before = qvtest::ReadFile(file);
  // The source now holds a different, larger picture, so a small file written again from it would
  // not match the bytes kept in before.
  qvtest::WriteImageFile(source, qvtest::MakePhoto(300, 300, 7), platform::kImageJpeg);
  EXPECT_FALSE(CThumbnailCache::CreateLowResFile(3, 1, source.c_str()));
  EXPECT_EQ(qvtest::ReadFile(file), before);

  qvtest::WriteFile(Folder() / "3/2", "not a picture");
  EXPECT_FALSE(CThumbnailCache::CreateLowResFile(3, 2, (Folder() / "3/2").c_str()));
  // A thumbnail cut off half way is no picture either.
  std::string whole = qvtest::ReadFile(source);
  qvtest::WriteFile(Folder() / "3/4", whole.substr(0, whole.size() / 2));
  EXPECT_FALSE(CThumbnailCache::CreateLowResFile(3, 4, (Folder() / "3/4").c_str()));
  EXPECT_FALSE(fs::exists(Folder() / "3/2_lr"));
  EXPECT_FALSE(fs::exists(Folder() / "3/4_lr"));

  CThumbnailCache::DeleteLowResFile(3, 1);
  EXPECT_FALSE(fs::exists(file));
  CThumbnailCache::DeleteLowResFile(3, 1);  // nothing there: no harm
}

TEST_F(ThumbnailCacheTest, EntriesAreSharedAndCountedUntilTheLastRelease) {
  std::string source = Thumb(5, 40, qvtest::MakePhoto(300, 144), platform::kImageJpeg);
  ThumbnailCacheEntry first, second;
  ASSERT_TRUE(cache->Acquire(5, 40, false, &first, source.c_str()));
  // No source is needed this time, as the first call has already made the small file and cached
  // the entry.
  ASSERT_TRUE(cache->Acquire(5, 40, false, &second, nullptr));
  EXPECT_EQ(first.image, second.image);
  EXPECT_EQ(second.refCount, 2);
  EXPECT_EQ(first.image->GetHeight(), 72u);
  EXPECT_EQ(first.image->GetWidth(), 150u);

  // Release takes the frame alone, without the loop. The count goes from 2 to 1 here, back to 2
  // with the next Acquire, then to 1 and 0, so the fourth Release finds nothing and returns false.
  EXPECT_TRUE(cache->Release(40));
  ThumbnailCacheEntry again;
  ASSERT_TRUE(cache->Acquire(5, 40, false, &again, nullptr));
  EXPECT_EQ(again.image, first.image);  // still cached
  EXPECT_TRUE(cache->Release(40));
  EXPECT_TRUE(cache->Release(40));
  EXPECT_FALSE(cache->Release(40));
  // A holder's picture outlives the entry.
  EXPECT_TRUE(first.image->IsValid());
}

TEST_F(ThumbnailCacheTest, MissingFileWithoutSourceGivesNothing) {
  ThumbnailCacheEntry out;
  // A marker value: a failed Acquire must leave the caller's entry as it was.
  out.reserved = 77;
  EXPECT_FALSE(cache->Acquire(6, 1, false, &out, nullptr));
  EXPECT_FALSE(cache->Acquire(6, 1, false, &out, ""));
  EXPECT_EQ(out.reserved, 77u);
  EXPECT_EQ(out.image, nullptr);
  // The failed calls must not leave an empty loop folder behind either.
  EXPECT_FALSE(fs::exists(Folder() / "6"));
  ThumbnailCacheEntry reloaded;
  EXPECT_FALSE(cache->Reload(6, 1, &reloaded, nullptr));
}

TEST_F(ThumbnailCacheTest, UndecodableLowResFileGivesAnInvalidPicture) {
  qvtest::WriteFile(Folder() / "8/3_lr", "BM garbage");
  ThumbnailCacheEntry out;
  // Acquire succeeds because the small file exists, even though its contents do not decode.
  // Callers therefore have to ask the picture whether it is valid and cannot rely on the return
  // value alone.
  ASSERT_TRUE(cache->Acquire(8, 3, false, &out, nullptr));
  ASSERT_NE(out.image, nullptr);
  EXPECT_FALSE(out.image->IsValid());
}

TEST_F(ThumbnailCacheTest, ReloadPicksUpANewThumbnail) {
  std::string source = Thumb(2, 9, qvtest::MakePhoto(144, 144), platform::kImageJpeg);
  ThumbnailCacheEntry out;
  ASSERT_TRUE(cache->Reload(2, 9, &out, source.c_str()));  // uncached: acquires
  EXPECT_EQ(out.refCount, 1);
  EXPECT_EQ(out.image->GetWidth(), 72u);

  qvtest::WriteImageFile(source, qvtest::MakePhoto(288, 144), platform::kImageJpeg);
  // The stale small file has to go first, since CreateLowResFile never replaces an existing one.
  // Reload then makes a new one from the 288x144 source, which comes out 144x72.
  CThumbnailCache::DeleteLowResFile(2, 9);
  ThumbnailCacheEntry fresh;
  ASSERT_TRUE(cache->Reload(2, 9, &fresh, source.c_str()));
  // Still 1 and not 2: reloading a cached frame does not count as another holder here.
  EXPECT_EQ(fresh.refCount, 1);
  EXPECT_EQ(fresh.image->GetWidth(), 144u);
  EXPECT_EQ(out.image->GetWidth(), 72u);  // the old holder keeps the old picture
}

TEST_F(ThumbnailCacheTest, Placeholders) {
  ThumbnailCacheEntry loading, drop, dropAgain, afterDrop;
  ASSERT_TRUE(cache->Acquire(1, -1, false, &loading, nullptr));
  EXPECT_EQ(loading.image->GetWidth(), 500u);
  EXPECT_EQ(loading.image->GetHeight(), 144u);

  ASSERT_TRUE(cache->Acquire(1, -1, true, &drop, nullptr));
  EXPECT_EQ(drop.image->GetWidth(), 596u);
  EXPECT_EQ(drop.image->GetHeight(), 144u);
  // The count starts at 1 although the loading picture was acquired under -1 just before, so that
  // picture was not entered in the cache.
  EXPECT_EQ(drop.refCount, 1);
  ASSERT_TRUE(cache->Acquire(1, -1, true, &dropAgain, nullptr));
  EXPECT_EQ(dropAgain.refCount, 2);
  // Once the drop picture is cached under -1, every request for -1 finds it.
  ASSERT_TRUE(cache->Acquire(1, -1, false, &afterDrop, nullptr));
  EXPECT_EQ(afterDrop.image, drop.image);
  // The request asked for the loading picture, but the cached entry wins over the flag and its
  // count goes from 2 to 3.
  EXPECT_EQ(afterDrop.refCount, 3);
}

TEST_F(ThumbnailCacheTest, LoadingPlaceholderIsSharedWithoutCounting) {
  ThumbnailCacheEntry a, b;
  ASSERT_TRUE(cache->Acquire(1, -1, false, &a, nullptr));
  ASSERT_TRUE(cache->Acquire(1, -1, false, &b, nullptr));
  EXPECT_EQ(a.image, b.image);
  // Both calls hand out the same picture, yet the count stays at 1 because the loading picture is
  // not a counted entry.
  EXPECT_EQ(b.refCount, 1);
}

TEST_F(ThumbnailCacheTest, NoDataFolderMeansNoFiles) {
  // The order matters: the old instance and the remembered folder go first, then the key, and only
  // then is a new instance made, so that nothing found earlier can be reused. The source is a
  // readable picture, which leaves the missing folder as the reason for the failures.
  CThumbnailCache::Destroy();
  CThumbnailCache::ResetFolderForTesting();
  RegKey root(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player", KEY_ALL_ACCESS);
  ASSERT_TRUE(root.DeleteTree(true));
  CThumbnailCache* bare = CThumbnailCache::Instance();
  ThumbnailCacheEntry out;
  std::string source =
      qvtest::WriteImageFile(world.Temp() / "t.png", qvtest::MakePhoto(10, 10), platform::kImagePng)
          .string();
  EXPECT_FALSE(bare->Acquire(1, 1, false, &out, source.c_str()));
  EXPECT_FALSE(CThumbnailCache::CreateLowResFile(1, 1, source.c_str()));
  EXPECT_TRUE(CThumbnailCache::GetLowResPath(1, 1).IsEmpty());
}

// Keeps the error lines logged while it is installed.
class ErrorLines : public CNullLogger {
 public:
  void Error(const char* format, ...) override {
    // A line longer than 511 characters is cut to fit, as vsnprintf leaves room for the ending
    // zero.
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

TEST_F(ThumbnailCacheTest, TheFilesFollowTheThumbnailCacheToItsFolder) {
  const fs::path elsewhere = world.Temp() / "thumbs";
  // Only the folder for loop 5 is made. Loop 6 has none, which is what makes the write further
  // down fail.
  fs::create_directories(elsewhere / "5");
  CThumbnailCache::SetFolder(elsewhere.c_str());
  const std::string source =
      qvtest::WriteImageFile(elsewhere / "5/8", qvtest::MakePhoto(100, 144), platform::kImageJpeg)
          .string();
  ASSERT_TRUE(CThumbnailCache::CreateLowResFile(5, 8, source.c_str()));
  EXPECT_TRUE(fs::exists(elsewhere / "5/8_lr"));
  EXPECT_FALSE(fs::exists(Folder() / "5"));
  ThumbnailCacheEntry entry;
  ASSERT_TRUE(cache->Acquire(5, 8, false, &entry, nullptr)) << "found without a source";
  EXPECT_EQ(entry.image->GetHeight(), 72u);
  cache->Release(8);

  // A file that cannot be written is said, not passed over.
  auto logger = std::make_shared<ErrorLines>();
  SetLogger(logger);
  // The source decodes, as it did for loop 5, so the failure comes from writing into the absent
  // folder 6.
  EXPECT_FALSE(CThumbnailCache::CreateLowResFile(6, 1, source.c_str()));
  // The logger is taken out before the checks, so later output cannot reach it. The local shared
  // pointer keeps the collected lines readable.
  SetLogger(nullptr);
  ASSERT_EQ(logger->lines.size(), 1u);
  EXPECT_NE(logger->lines[0].find((elsewhere / "6/1_lr").string()), std::string::npos);

  CThumbnailCache::SetFolder("");
  EXPECT_EQ(fs::path(CThumbnailCache::GetLowResPath(5, 8).str()), Folder() / "5/8_lr");
}

TEST_F(ThumbnailCacheTest, ThreadsShareOneEntry) {
  std::string source = Thumb(4, 4, qvtest::MakePhoto(100, 144), platform::kImageJpeg);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // A thread releases only what it acquired, so the 200 rounds must leave the count at zero
    // however they interleave. The source is passed each time because whichever thread comes first
    // has to make the small file.
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        ThumbnailCacheEntry e;
        if (cache->Acquire(4, 4, false, &e, source.c_str())) cache->Release(4);
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_FALSE(cache->Release(4));  // every reference came back
}

}  // namespace
