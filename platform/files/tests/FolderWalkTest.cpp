/*
 * Checks folder listing and opening against a small real tree holding a file, a folder and two
 * symbolic links. The fixture opens the tree once, and the tests pass that descriptor on, using
 * paths just to verify what is on disk afterwards.
 */
#include "platform/files/FolderWalk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;
using platform::files::CreateFolder;
using platform::files::FolderEntry;
using platform::files::UniqueFd;

class FolderWalkTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    base = world.Root() / "walk";
    qvtest::WriteFile(base / "plain", "p");
    fs::create_directories(base / "sub");
    qvtest::WriteFile(world.Root() / "elsewhere/secret", "s");
    // Both links lead to things that exist, so code that followed them would succeed and be
    // caught; a dangling link would fail either way.
    fs::create_symlink(world.Root() / "elsewhere", base / "folderlink");
    fs::create_symlink(world.Root() / "elsewhere/secret", base / "filelink");
    folder = UniqueFd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.Valid());
  }
  fs::path base;
  UniqueFd folder;
};

TEST_F(FolderWalkTest, ListsEntriesAsThemselvesWithoutFollowingLinks) {
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(platform::files::ListFolder(folder.Get(), entries));
  std::map<std::string, mode_t> kinds;
  for (const FolderEntry& entry : entries)
    kinds[entry.name] = entry.info.st_mode & S_IFMT;
  // The map removes any dependence on listing order, and comparing it whole also catches a stray
  // "." or "..". A followed link would show up as S_IFDIR or S_IFREG.
  EXPECT_EQ(
      kinds,
      (std::map<std::string, mode_t>{
          {"filelink", S_IFLNK}, {"folderlink", S_IFLNK}, {"plain", S_IFREG}, {"sub", S_IFDIR}}));
  // Listing again from the same descriptor sees the same: it moved nothing.
  std::vector<FolderEntry> again;
  ASSERT_TRUE(platform::files::ListFolder(folder.Get(), again));
  EXPECT_EQ(again.size(), entries.size());
}

TEST_F(FolderWalkTest, OpensFoldersButNeverALinkOrAFile) {
  EXPECT_TRUE(platform::files::OpenFolderAt(folder.Get(), "sub").Valid());
  // Asking to create changes nothing when something else stands there.
  for (const char* name : {"folderlink", "plain"}) {
    // Cleared so that the check below cannot pass on an error left by the previous name.
    errno = 0;
    EXPECT_FALSE(platform::files::OpenFolderAt(folder.Get(), name, CreateFolder::kYes).Valid())
        << name;
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << name << ": " << errno;
  }
  EXPECT_TRUE(fs::is_symlink(base / "folderlink"));
  EXPECT_EQ(qvtest::ReadFile(base / "plain"), "p");
}

TEST_F(FolderWalkTest, CreatesAMissingFolderWhenAsked) {
  // Shows both that the folder is missing and that the default does not create it.
  EXPECT_FALSE(platform::files::OpenFolderAt(folder.Get(), "fresh").Valid());
  EXPECT_TRUE(platform::files::OpenFolderAt(folder.Get(), "fresh", CreateFolder::kYes).Valid());
  EXPECT_EQ(fs::status(base / "fresh").permissions(), fs::perms::owner_all);
}

}  // namespace
