/*
 * Exercises the helpers that make a folder path, delete a tree and supply the ad cache folder,
 * using real folders under the fixture's private root. Results are checked twice, by the return
 * value and by looking at the disk, since a call that fails may have done part of its work. The
 * cache folder tests also depend on a registry key, which has to exist before a folder is given.
 */
#include "foundation/FolderHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/RegKey.h"
#include "foundation/log/tests/LogCapture.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

// Supplies a work folder and a mixed tree. Root() only names the folder; what the tests put below
// it brings it into being.
class FolderHelpersTest : public qvtest::PrivateWorldTest {
 protected:
  fs::path Root() const { return world.Root() / "work"; }

  // A tree with files at two depths, an empty folder and a read-only empty
  // folder.
  void MakeTree(const fs::path& top) {
    qvtest::WriteFile(top / "a.txt", "a");
    qvtest::WriteFile(top / "sub/b.txt", "b");
    qvtest::WriteFile(top / "sub/deeper/c.txt", "c");
    fs::create_directories(top / "empty");
    fs::create_directories(top / "readonly");
    // Mode 0555 forbids writing in the folder itself. Removing the empty folder only needs write
    // access to its parent, so deletion must still succeed.
    chmod((top / "readonly").c_str(), 0555);
  }

  static bool IsEmptyFolder(const fs::path& path) {
    // The order matters: is_empty throws for a path that does not exist, so is_directory has to
    // answer first.
    return fs::is_directory(path) && fs::is_empty(path);
  }
};

TEST_F(FolderHelpersTest, CreateFolderPathMakesEveryMissingParent) {
  fs::create_directories(Root() / "one");
  // `one` exists, so two levels have to be made by this call.
  EXPECT_EQ(CreateFolderPath((Root() / "one/two/three").c_str()), 1);
  EXPECT_TRUE(fs::is_directory(Root() / "one/two/three"));
  struct stat st {};
  ASSERT_EQ(stat((Root() / "one/two").c_str(), &st), 0);
  // `two` is a parent made on the way, and it too must be open to its owner only, not just the
  // last folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Doubled separators are skipped.
  const std::string doubled = Root().string() + "//x///y//";
  EXPECT_EQ(CreateFolderPath(doubled.c_str()), 1);
  EXPECT_TRUE(fs::is_directory(Root() / "x/y"));

  // Anything that exists already counts, a file too.
  qvtest::WriteFile(Root() / "file", "f");
  EXPECT_EQ(CreateFolderPath((Root() / "file").c_str()), 1);

  // No path and an empty path are failures, not folders that exist already.
  EXPECT_EQ(CreateFolderPath(nullptr), 0);
  EXPECT_EQ(CreateFolderPath(""), 0);
}

TEST_F(FolderHelpersTest, CreateFolderPathStopsAtAFolderItCannotMake) {
  // A file stands where a folder is needed: the folders before it stay.
  qvtest::WriteFile(Root() / "blocker", "not a folder");
  // `kept` has to be made before the `..` after it can be walked, which is why it remains.
  // `blocker` exists and is passed, but as a file it cannot hold `below`, and there the call gives
  // up with 0.
  EXPECT_EQ(CreateFolderPath((Root() / "kept/../blocker/below/more").c_str()), 0);
  EXPECT_TRUE(fs::is_directory(Root() / "kept"));
  EXPECT_FALSE(fs::exists(Root() / "blocker/below"));
}

TEST_F(FolderHelpersTest, DeletePathTreeEmptiesOrRemovesAFolder) {
  MakeTree(Root() / "keep");
  // FALSE keeps the folder named and removes what is in it, including the nested and read-only
  // folders.
  EXPECT_TRUE(DeletePathTree((Root() / "keep").c_str(), FALSE));
  EXPECT_TRUE(IsEmptyFolder(Root() / "keep"));

  // The directory kind decides, whatever the permission bits say.
  MakeTree(Root() / "gone");
  // TRUE removes the top folder as well, and the trailing slash must not get in the way.
  EXPECT_TRUE(DeletePathTree((Root() / "gone/").c_str(), TRUE));
  EXPECT_FALSE(fs::exists(Root() / "gone"));

  qvtest::WriteFile(Root() / "single.txt", "x");
  // The flag only matters for folders: a plain file is deleted even with FALSE.
  EXPECT_TRUE(DeletePathTree((Root() / "single.txt").c_str(), FALSE));
  EXPECT_FALSE(fs::exists(Root() / "single.txt"));

  EXPECT_FALSE(DeletePathTree((Root() / "missing").c_str(), TRUE));
  EXPECT_FALSE(DeletePathTree(nullptr, TRUE));
}

TEST_F(FolderHelpersTest, DeletePathTreeNeverFollowsALink) {
  const fs::path outside = world.Root() / "outside";
  qvtest::WriteFile(outside / "precious.txt", "keep me");
  qvtest::WriteFile(outside / "nested/also.txt", "keep me too");

  MakeTree(Root() / "tree");
  // Three kinds of link are placed at two depths: to a folder, to a file and to nothing. Each must
  // be unlinked itself, for entering the first one would empty `outside`.
  fs::create_directory_symlink(outside, Root() / "tree/link-to-folder");
  fs::create_symlink(outside / "precious.txt", Root() / "tree/sub/link-to-file");
  fs::create_symlink(Root() / "nowhere", Root() / "tree/dangling");
  EXPECT_TRUE(DeletePathTree((Root() / "tree").c_str(), TRUE));
  // symlink_status looks at the entry itself. A plain exists() follows links, and would report a
  // leftover dangling link as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "tree")));

  // A link given as the path goes itself; its target is not entered.
  fs::create_directory_symlink(outside, Root() / "top-link");
  EXPECT_TRUE(DeletePathTree((Root() / "top-link").c_str(), TRUE));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Root() / "top-link")));

  // The contents are read, not just the names looked up, so a target that was emptied would be
  // noticed as well.
  EXPECT_EQ(qvtest::ReadFile(outside / "precious.txt"), "keep me");
  EXPECT_EQ(qvtest::ReadFile(outside / "nested/also.txt"), "keep me too");
}

TEST_F(FolderHelpersTest, DeletePathTreeStopsAtTheFirstEntryItCannotDelete) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  qvtest::WriteFile(Root() / "tree/locked/inside.txt", "x");
  // Deleting a file needs write access to the folder holding it, so `inside.txt` cannot go and
  // neither can its parents.
  chmod((Root() / "tree/locked").c_str(), 0555);
  EXPECT_FALSE(DeletePathTree((Root() / "tree").c_str(), TRUE));
  EXPECT_TRUE(fs::exists(Root() / "tree/locked/inside.txt"));
  EXPECT_TRUE(fs::is_directory(Root() / "tree"));
  // Write access is given back so that the tree can be removed after the test.
  chmod((Root() / "tree/locked").c_str(), 0755);
}

TEST_F(FolderHelpersTest, AdCacheFolderLivesInTheDataFolder) {
  // Nothing installed for this user: no folder is given or made anywhere.
  EXPECT_TRUE(GetAdCacheFolder().IsEmpty());

  // Creating the key is what makes the player count as installed; the same call that gave nothing
  // above now returns a folder.
  RegKey root(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player", KEY_ALL_ACCESS, true);
  ASSERT_TRUE(root.IsOpen());
  const CString folder = GetAdCacheFolder();
  EXPECT_EQ(fs::path(folder.str()), world.DataHome() / "Quorvale/AdCache");
  // The folder is made by asking for it, so callers need not create it.
  EXPECT_TRUE(fs::is_directory(folder.str()));
}

TEST_F(FolderHelpersTest, AdCacheFolderThatCannotBeMadeIsLoggedAndGivenAllTheSame) {
  RegKey root(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player", KEY_ALL_ACCESS, true);
  // A file takes the place of the parent folder, so `AdCache` cannot be created below it.
  qvtest::WriteFile(world.DataHome() / "Quorvale", "a file where the data folder belongs");
  // Capture starts before the call, so that its log line is caught.
  qvtest::LogCapture log(world.Root() / "log/server.log");

  const CString folder = GetAdCacheFolder();
  // The path is returned although no folder exists there; a caller cannot take a non-empty result
  // as proof that the folder was made.
  EXPECT_EQ(fs::path(folder.str()), world.DataHome() / "Quorvale/AdCache");
  const std::string line = "Couldn't create Ad Cache Folder at [" + folder.str() + "]";
  const auto entries = log.StopAndRead();
  ASSERT_EQ(entries.size(), 1u);
  // The level is padded to seven characters, so the two trailing spaces belong to the expected
  // text.
  EXPECT_EQ(entries[0].level, "ERROR  ");
  EXPECT_EQ(entries[0].text, line);
}

}  // namespace
