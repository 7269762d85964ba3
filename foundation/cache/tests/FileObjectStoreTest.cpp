/*
 * Exercises the store that keeps cached objects as files at root/group/object and counts their
 * bytes against a limit. Tests write source files to a temporary folder, hand them to the store,
 * then compare what it reports with what is on disk. The byte total follows stores and removals,
 * and is found again by a scan when a new store opens the same folder. Several tests plant
 * symbolic links, which must not lead a write or a deletion out of the cache folder. Pauses are
 * recorded instead of slept, so waiting can be checked like any other result.
 */
#include "foundation/cache/FileObjectStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

class FileObjectStoreTest : public qvtest::PrivateWorldTest {
 protected:
  // The cache sits one level below the private root, which leaves room beside it for files that
  // must survive whatever the store does to its own folder.
  fs::path Root() const { return world.Root() / "cache"; }
  // The same name writes over the previous source. Different fills show whose content ended up in
  // the cache.
  fs::path Source(const std::string& name, size_t bytes, char fill = 'x') {
    fs::path path = world.Temp() / name;
    qvtest::WriteFile(path, std::string(bytes, fill));
    return path;
  }
  // Records pauses instead of sleeping.
  CCacheTimings Timings() {
    CCacheTimings t;
    // The lambda writes into the fixture's list, so a store given these timings must not outlive
    // the fixture. The stores here are locals of the test bodies.
    t.sleep = [this](milliseconds d) { pauses.push_back(d); };
    return t;
  }
  // Shared by the stores of one test, so it has to be cleared before the pauses of a second store
  // are counted.
  std::vector<milliseconds> pauses;
};

TEST_F(FileObjectStoreTest, StoreCreatesFoldersAndCountsBytes) {
  CFileObjectStore store(Root().c_str(), 0, Timings());
  EXPECT_EQ(store.GetTotal(), 0u);
  fs::path source = Source("frame.jpg", 1234);
  ASSERT_TRUE(store.Store(7, 1001, source.c_str()));
  EXPECT_EQ(qvtest::ReadFile(Root() / "7/1001"), std::string(1234, 'x'));
  EXPECT_EQ(store.GetTotal(), 1234u);
  EXPECT_TRUE(store.Contains(7, 1001));
  EXPECT_TRUE(store.ContainsGroup(7));
  EXPECT_FALSE(store.Contains(7, 1002));
  // A failed lookup must leave the caller's string as it was, which the marker text shows.
  std::string path = "untouched";
  EXPECT_FALSE(store.GetPath(7, 1002, path));
  EXPECT_EQ(path, "untouched");
  ASSERT_TRUE(store.GetPath(7, 1001, path));
  EXPECT_EQ(fs::path(path), Root() / "7/1001");
  EXPECT_TRUE(fs::exists(source));  // a copy, not a move

  // The total survives a restart through the scan of the folder.
  CFileObjectStore reopened(Root().c_str(), 0);
  EXPECT_EQ(reopened.GetTotal(), 1234u);
}

TEST_F(FileObjectStoreTest, AStoredObjectIsNeverReplaced) {
  CFileObjectStore store(Root().c_str(), 0, Timings());
  ASSERT_TRUE(store.Store(1, 2, Source("a", 10, 'a').c_str()));
  // Storing an object already held counts as success but keeps the first file: the content stays
  // 'a' and the total stays 10, not 30 or 40. A caller that wants new content has to remove the
  // object first.
  EXPECT_TRUE(store.Store(1, 2, Source("b", 30, 'b').c_str()));
  EXPECT_EQ(qvtest::ReadFile(Root() / "1/2"), std::string(10, 'a'));
  EXPECT_EQ(store.GetTotal(), 10u);
  EXPECT_FALSE(store.Store(1, 3, (world.Temp() / "missing").c_str()));
  EXPECT_FALSE(store.Contains(1, 3));
}

TEST_F(FileObjectStoreTest, LimitAdmitsExactlyWhatFits) {
  CFileObjectStore store(Root().c_str(), 1000, Timings());
  ASSERT_TRUE(store.Store(1, 1, Source("900", 900).c_str()));
  struct Case {
    size_t bytes;
    bool fits;
  };
  // CanStore adds nothing, so the three sizes are measured against the same 900 bytes: 900 + 100
  // meets the limit exactly and fits, 900 + 101 = 1001 does not.
  for (Case c : {Case{100, true}, Case{101, false}, Case{0, true}}) {
    EXPECT_EQ(store.CanStore(1, 2, Source("s", c.bytes).c_str()), c.fits) << c.bytes;
  }
  // A limit of 0 means no limit, so 5000 bytes are admitted on top of the 900 already in the
  // folder.
  CFileObjectStore unlimited(Root().c_str(), 0, Timings());
  EXPECT_TRUE(unlimited.CanStore(1, 2, Source("big", 5000).c_str()));
}

TEST_F(FileObjectStoreTest, SourceCheckWaitsForAFileStillBeingWritten) {
  fs::path late = world.Temp() / "late.jpg";
  CCacheTimings timings;
  timings.sleep = [&](milliseconds d) {
    pauses.push_back(d);
    // The file appears during the second pause, so the sequence is: absent, pause, absent, pause,
    // found. That accounts for exactly two recorded pauses.
    if (pauses.size() == 2) qvtest::WriteFile(late, "arrived");
  };
  CFileObjectStore store(Root().c_str(), 0, timings);
  EXPECT_TRUE(store.CanStore(1, 1, late.c_str()));
  EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds(250), milliseconds(250)}));

  pauses.clear();
  CFileObjectStore other(Root().c_str(), 0, Timings());
  EXPECT_FALSE(other.CanStore(1, 1, (world.Temp() / "never").c_str()));
  EXPECT_EQ(pauses.size(), 3u);  // four looks, three pauses
}

TEST_F(FileObjectStoreTest, RemovingTheLastObjectRemovesItsGroupFolder) {
  CFileObjectStore store(Root().c_str(), 0, Timings());
  ASSERT_TRUE(store.Store(3, 1, Source("a", 100).c_str()));
  ASSERT_TRUE(store.Store(3, 2, Source("b", 50).c_str()));
  ASSERT_TRUE(store.Remove(3, 1));
  EXPECT_TRUE(fs::is_directory(Root() / "3"));
  EXPECT_EQ(store.GetTotal(), 50u);
  ASSERT_TRUE(store.Remove(3, 2));
  EXPECT_FALSE(fs::exists(Root() / "3"));
  EXPECT_EQ(store.GetTotal(), 0u);
  EXPECT_FALSE(store.Remove(3, 2));
  // Removing files that exist takes no pause, and neither does failing on an object that is
  // already gone.
  EXPECT_TRUE(pauses.empty());
}

TEST_F(FileObjectStoreTest, RemoveGroupAndClear) {
  CFileObjectStore store(Root().c_str(), 0, Timings());
  ASSERT_TRUE(store.Store(4, 1, Source("a", 100).c_str()));
  ASSERT_TRUE(store.Store(4, 2, Source("b", 200).c_str()));
  ASSERT_TRUE(store.Store(5, 1, Source("c", 300).c_str()));
  chmod((Root() / "4/1").c_str(), 0444);  // read-only files go too
  ASSERT_TRUE(store.RemoveGroup(4));
  EXPECT_FALSE(fs::exists(Root() / "4"));
  // The 100 and 200 bytes of group 4 leave the total; the 300 of group 5 stay.
  EXPECT_EQ(store.GetTotal(), 300u);
  EXPECT_FALSE(store.RemoveGroup(4));

  ASSERT_TRUE(store.Clear());
  EXPECT_FALSE(fs::exists(Root()));
  EXPECT_EQ(store.GetTotal(), 0u);
  // Clear took the root folder as well, so this Store has to create it again along with the group
  // folder.
  ASSERT_TRUE(store.Store(5, 1, Source("d", 10).c_str()));
  EXPECT_TRUE(fs::exists(Root() / "5/1"));

  CFileObjectStore unnamed("", 0, Timings());
  EXPECT_FALSE(unnamed.Clear());
}

TEST_F(FileObjectStoreTest, DeletionNeverFollowsLinksOutOfTheRoot) {
  fs::path outside = world.Root() / "precious";
  qvtest::WriteFile(outside / "keep.txt", "keep me");
  CFileObjectStore store(Root().c_str(), 0, Timings());
  ASSERT_TRUE(store.Store(8, 1, Source("a", 10).c_str()));
  // A link inside a group folder, a group folder that is a link, and an
  // object that is a link.
  fs::create_directory_symlink(outside, Root() / "8/link");
  fs::create_directory_symlink(outside, Root() / "9");
  fs::create_symlink(outside / "keep.txt", Root() / "8/2");

  // Deleting a link means unlinking the link itself. The object, the group and the whole cache can
  // therefore go, while the folder they pointed to keeps its file.
  ASSERT_TRUE(store.Remove(8, 2));
  ASSERT_TRUE(store.RemoveGroup(9));
  // symlink_status looks at the link itself. A plain exists would follow it and answer for the
  // target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "9")));
  ASSERT_TRUE(store.RemoveGroup(8));
  ASSERT_TRUE(store.Clear());
  EXPECT_EQ(qvtest::ReadFile(outside / "keep.txt"), "keep me");
}

TEST_F(FileObjectStoreTest, ALinkedFolderIsNeverWrittenOrDeletedThrough) {
  // Files elsewhere named as the cache names its objects.
  const fs::path outside = world.Root() / "elsewhere";
  // The names matter: through the link made below, group 1 seems to hold objects 1 and 2, so a
  // store that followed it would find these files and could overwrite or delete them.
  qvtest::WriteFile(outside / "1", "one");
  qvtest::WriteFile(outside / "2", "two");
  CFileObjectStore store(Root().c_str(), 0, Timings());
  ASSERT_TRUE(store.Store(4, 1, Source("a", 10).c_str()));
  fs::create_directory_symlink(outside, Root() / "1");

  // Object 1 exists behind the link and object 3 does not. Both stores must fail: the first would
  // otherwise pass for an object already held, the second would create a file in the foreign
  // folder.
  EXPECT_FALSE(store.Store(1, 1, Source("b", 20, 'b').c_str()));
  EXPECT_FALSE(store.Store(1, 3, Source("c", 30, 'c').c_str()));
  // RemoveGroup may delete such a link itself, but removing one object would have to pass through
  // it, so it is refused.
  EXPECT_FALSE(store.Remove(1, 1));
  EXPECT_FALSE(store.Remove(1, 2));
  EXPECT_FALSE(store.ContainsGroup(1));
  EXPECT_FALSE(store.Contains(1, 1));
  std::string path = "untouched";
  EXPECT_FALSE(store.GetPath(1, 2, path));
  EXPECT_EQ(path, "untouched");
  EXPECT_EQ(qvtest::ReadFile(outside / "1"), "one");
  EXPECT_EQ(qvtest::ReadFile(outside / "2"), "two");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2)
      << "nothing was added there, not even a partial copy";
  // These are the 10 bytes of object 4/1; the refused stores add nothing.
  EXPECT_EQ(store.GetTotal(), 10u);

  // An object that is a link is no cached image.
  fs::create_symlink(outside / "1", Root() / "4/2");
  EXPECT_FALSE(store.GetPath(4, 2, path));

  // Nor is a cache whose own folder is a link.
  fs::create_directory_symlink(outside, world.Root() / "linked-cache");
  // Here the root is the link, so checking the group folders alone would not be enough.
  CFileObjectStore linked((world.Root() / "linked-cache").c_str(), 0, Timings());
  EXPECT_FALSE(linked.Store(1, 5, Source("d", 5).c_str()));
  EXPECT_FALSE(linked.Remove(1, 1));
  EXPECT_FALSE(fs::exists(outside / "1/5"));
  EXPECT_EQ(qvtest::ReadFile(outside / "1"), "one");
}

TEST_F(FileObjectStoreTest, ScanSkipsLinksAndDropsInterruptedCopies) {
  fs::create_directories(Root() / "1");
  qvtest::WriteFile(Root() / "1/5", std::string(40, 'a'));
  qvtest::WriteFile(Root() / "1/6.part-Ab12Cd", std::string(1000, 'p'));
  qvtest::WriteFile(Root() / "EvictionPolicy.dat", std::string(12, 0));
  qvtest::WriteFile(world.Root() / "big", std::string(5000, 'b'));
  fs::create_symlink(world.Root() / "big", Root() / "1/7");
  CFileObjectStore store(Root().c_str(), 0, Timings());
  // The total is 40 for object 1/5 plus 12 for the policy file in the root. The 1000 bytes of the
  // partial copy and the 5000 behind the link are left out.
  EXPECT_EQ(store.GetTotal(), 52u);
  EXPECT_FALSE(fs::exists(Root() / "1/6.part-Ab12Cd"));
}

TEST_F(FileObjectStoreTest, AFolderInAnObjectsPlaceIsLeftAlone) {
  CFileObjectStore store(Root().c_str(), 0, Timings());
  ASSERT_TRUE(store.Store(2, 1, Source("a", 10).c_str()));
  // A folder standing where the object should be cannot be unlinked.
  fs::create_directories(Root() / "2/9/inner");
  EXPECT_FALSE(store.Remove(2, 9));
  EXPECT_TRUE(fs::exists(Root() / "2/9/inner"));
  // A failed removal must not lower the total, or the store would admit objects for which it has
  // no room.
  EXPECT_EQ(store.GetTotal(), 10u);
}

}  // namespace
