/*
 * Checks the folder lookups and the making of temporary files against a private environment. Shell
 * folders follow the environment, the application's data folder also needs the settings root that
 * Install makes, and MakeTempFileName creates the file it names. These functions report failure by
 * an error code with an emptied buffer or by an empty string, and both forms are tested.
 */
#include "foundation/AppFolders.h"

#include <sys/stat.h>

#include <set>
#include <thread>
#include <vector>

#include "foundation/RegKey.h"
#include "platform/folders/ShellFolders.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

class AppFoldersTest : public qvtest::PrivateWorldTest {
 protected:
  static void Install() {
    RegKey root(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player", KEY_ALL_ACCESS, true);
    ASSERT_TRUE(root.IsOpen());
  }
};

TEST_F(AppFoldersTest, ShellFoldersComeFromTheEnvironment) {
  char buffer[260];
  EXPECT_EQ(GetShellFolderPath(nullptr, platform::CSIDL_APPDATA, nullptr, 0, buffer), 0);
  EXPECT_EQ(fs::path(buffer), world.DataHome());
  EXPECT_EQ(GetShellFolderPath(nullptr, platform::CSIDL_PROGRAM_FILES, nullptr, 0, buffer), 0);
  EXPECT_EQ(fs::path(buffer), world.MachineDir());
  // An unsupported folder gives the invalid-argument code, and the path left in the buffer by the
  // call before must be cleared.
  EXPECT_EQ(GetShellFolderPath(nullptr, platform::CSIDL_SYSTEM, nullptr, 0, buffer),
            static_cast<int32_t>(0x80070057));
  EXPECT_STREQ(buffer, "");

  // Removed first, so that the create flag has a folder to make.
  fs::remove_all(world.Home() / "Pictures");
  EXPECT_EQ(GetShellFolderPath(nullptr, platform::CSIDL_MYPICTURES | platform::CSIDL_FLAG_CREATE,
                               nullptr, 0, buffer),
            0);
  EXPECT_TRUE(fs::is_directory(buffer));

  // A folder whose path does not fit the caller's buffer is not given.
  world.SetEnv("XDG_DATA_HOME", "/" + std::string(300, 'd'));
  // The path has 301 characters and the buffer 260, so the call fails and does not hand out a
  // shortened path.
  EXPECT_EQ(GetShellFolderPath(nullptr, platform::CSIDL_APPDATA, nullptr, 0, buffer),
            static_cast<int32_t>(0x80004005));
  EXPECT_STREQ(buffer, "");
}

TEST_F(AppFoldersTest, DataFolderNeedsTheSettingsRoot) {
  EXPECT_TRUE(GetAppDataFolder().IsEmpty());
  EXPECT_TRUE(GetLoopOrganizerThumbsFolder().IsEmpty());

  Install();
  EXPECT_EQ(fs::path(GetAppDataFolder().str()), world.DataHome() / "Quorvale");
  // Asking for the data folder gives its path but does not make it; the thumbnail folder below is
  // made by the call.
  EXPECT_FALSE(fs::exists(world.DataHome() / "Quorvale"));

  fs::create_directories(world.DataHome() / "Quorvale");
  CString thumbs = GetLoopOrganizerThumbsFolder();
  EXPECT_EQ(fs::path(thumbs.str()), world.DataHome() / "Quorvale/LoopOrganizerThumbs");
  EXPECT_TRUE(fs::is_directory(thumbs.str()));
  EXPECT_EQ(GetLoopOrganizerThumbsFolder(), thumbs);
}

TEST_F(AppFoldersTest, TempFileNamesAreCreatedAndNeverShared) {
  const fs::path temp = world.Temp();
  // The name is prefix plus given name. The empty file, open to its owner alone, holds the name,
  // so repeated calls move on to "-1-" and "-2-" between the two parts.
  CString first = MakeTempFileName("x.jpg", "THUMB");
  EXPECT_EQ(fs::path(first.str()), temp / "THUMBx.jpg");
  struct stat st {};
  ASSERT_EQ(stat(first, &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(fs::path(MakeTempFileName("x.jpg", "THUMB").str()), temp / "THUMB-1-x.jpg");
  EXPECT_EQ(fs::path(MakeTempFileName("x.jpg", "THUMB").str()), temp / "THUMB-2-x.jpg");

  // A file planted under the next name is skipped, not reused.
  qvtest::WriteFile(temp / "zm_a", "keep");
  EXPECT_EQ(fs::path(MakeTempFileName("a", "zm_").str()), temp / "zm_-1-a");
  EXPECT_EQ(qvtest::ReadFile(temp / "zm_a"), "keep");

  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&names, t] {
      // Each thread fills its own list, so the lists need no lock; the file names are what the
      // threads compete for.
      for (int i = 0; i < kEach; ++i)
        names[t].push_back(MakeTempFileName("p.jpg", "up").str());
    });
  }
  for (auto& thread : threads)
    thread.join();
  std::set<std::string> distinct;
  for (auto& list : names)
    distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
  // An empty name means failure, and a single one would still count as distinct above.
  EXPECT_EQ(distinct.count(""), 0u);
}

TEST_F(AppFoldersTest, TempFileNamesStayInTheTemporaryFolder) {
  // A separator in the name or the prefix, or a result of "..", would lead out of the temporary
  // folder and is refused.
  EXPECT_TRUE(MakeTempFileName("../escape", "").IsEmpty());
  EXPECT_TRUE(MakeTempFileName("x", "a/").IsEmpty());
  EXPECT_TRUE(MakeTempFileName("..", "").IsEmpty());
  EXPECT_FALSE(fs::exists(world.Root() / "escape"));

  // A temporary folder that does not exist gives an empty name.
  world.SetEnv("TMPDIR", (world.Root() / "missing").string());
  EXPECT_TRUE(MakeTempFileName("x.jpg", "THUMB").IsEmpty());
}

}  // namespace
