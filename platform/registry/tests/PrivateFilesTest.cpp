// The files that hold the user's settings (the profile among them) and the
// folders around them are the owner's alone, however they were left.
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/folders/KnownFolders.h"
#include "platform/registry/Registry.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

// lstat looks at the link itself, not at what it points to. A path that can't be read gives 0,
// which is none of the modes expected below, so a missing file fails its check. The mask 07777
// keeps the setuid, setgid and sticky bits, so a match means no extra bit is set either.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class PrivateFilesTest : public qvtest::PrivateWorldTest {
 protected:
  // Under mask 022 a file asked for with 0666 comes out 0644 and a folder asked for with 0777
  // comes out 0755. The 0600 and 0700 expected below therefore can't be owed to a strict mask
  // inherited from the shell.
  void SetUp() override { old_mask_ = umask(022); }
  void TearDown() override { umask(old_mask_); }

  // Writes a value into the hive, so that SQLite's files beside it exist.
  static void WriteValue(HKEY root) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, "SOFTWARE\\Quorvale Player", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char text[] = "ann@example.org";
    ASSERT_EQ(
        RegSetValueEx(key, "Email", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
        ERROR_SUCCESS);
    RegCloseKey(key);
  }

  mode_t old_mask_ = 0;
};

TEST_F(PrivateFilesTest, NewHivesAndTheirFoldersAreTheOwnersAlone) {
  WriteValue(HKEY_CURRENT_USER);
  WriteValue(HKEY_LOCAL_MACHINE);
  const fs::path user = world.ConfigHome() / "quorvale";
  EXPECT_EQ(ModeOf(user), 0700u);
  EXPECT_EQ(ModeOf(user / "user-registry.db"), 0600u);
  // SQLite normally removes this file when the last connection closes, so the check also relies on
  // the hive staying open after WriteValue has closed its key.
  ASSERT_TRUE(fs::exists(user / "user-registry.db-wal"));
  EXPECT_EQ(ModeOf(user / "user-registry.db-wal"), 0600u);
  EXPECT_EQ(ModeOf(user / "user-registry.db-shm"), 0600u);
  EXPECT_EQ(ModeOf(world.MachineDir()), 0700u);
  EXPECT_EQ(ModeOf(world.MachineDir() / "machine-registry.db"), 0600u);
}

TEST_F(PrivateFilesTest, AnOpenFolderAndHiveLeftByAnOlderVersionAreClosedAtStart) {
  const fs::path user = world.ConfigHome() / "quorvale";
  fs::create_directories(user);
  // chmod ignores the umask, so the folder is surely open to others before the registry first sees
  // it.
  chmod(user.c_str(), 0755);
  // An older version's hive: a whole database (an empty file would be a
  // damaged hive, which is refused).
  sqlite3* older = nullptr;
  ASSERT_EQ(sqlite3_open((user / "user-registry.db").c_str(), &older), SQLITE_OK);
  // sqlite3_open alone leaves a new file empty; creating a table makes SQLite write a real
  // database.
  ASSERT_EQ(sqlite3_exec(older, "CREATE TABLE older(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(older);
  chmod((user / "user-registry.db").c_str(), 0644);

  WriteValue(HKEY_CURRENT_USER);
  EXPECT_EQ(ModeOf(user), 0700u);
  EXPECT_EQ(ModeOf(user / "user-registry.db"), 0600u);
  EXPECT_EQ(ModeOf(user / "user-registry.db-wal"), 0600u);
}

TEST_F(PrivateFilesTest, ALinkInPlaceOfTheFolderOrFileIsRefused) {
  const fs::path elsewhere = world.Root() / "elsewhere";
  fs::create_directories(elsewhere);
  chmod(elsewhere.c_str(), 0755);
  fs::create_directories(world.ConfigHome());
  fs::create_directory_symlink(elsewhere, world.ConfigHome() / "linked");
  EXPECT_FALSE(platform::MakePrivateFolder(world.ConfigHome() / "linked"));
  // Following the link would have shown here as a change from 0755 to 0700.
  EXPECT_EQ(ModeOf(elsewhere), 0755u);

  qvtest::WriteFile(elsewhere / "target", "x");
  chmod((elsewhere / "target").c_str(), 0644);
  fs::create_symlink(elsewhere / "target", world.ConfigHome() / "file-link");
  EXPECT_FALSE(platform::MakePrivateFile(world.ConfigHome() / "file-link"));
  EXPECT_EQ(ModeOf(elsewhere / "target"), 0644u);
}

}  // namespace
