/*
 * Checks that the folder functions answer from the environment held by the fixture's `world`, that
 * they fall back to the home folder, and that the runtime folder has private permissions.
 */
#include "platform/folders/KnownFolders.h"

#include <sys/stat.h>

#include "testsupport/PrivateWorld.h"

class KnownFoldersTest : public qvtest::PrivateWorldTest {};

TEST_F(KnownFoldersTest, FoldersFollowTheEnvironment) {
  EXPECT_EQ(platform::DataHome(), world.DataHome());
  EXPECT_EQ(platform::ConfigHome(), world.ConfigHome());
  EXPECT_EQ(platform::TempDir(), world.Temp());
  EXPECT_EQ(platform::MachineDir(), world.MachineDir());
  EXPECT_EQ(platform::RuntimeDir(), world.Runtime() / "quorvale");
}

TEST_F(KnownFoldersTest, EmptyOrRelativeVariablesFallBackToHome) {
  // An empty value, a relative one and an unset one take the same fallback.
  world.SetEnv("XDG_DATA_HOME", "");
  world.SetEnv("XDG_CONFIG_HOME", "relative/path");
  world.SetEnv("QV_MACHINE_DIR", std::nullopt);
  EXPECT_EQ(platform::DataHome(), world.Home() / ".local/share");
  EXPECT_EQ(platform::ConfigHome(), world.Home() / ".config");
  EXPECT_EQ(platform::MachineDir(), world.Home() / ".local/share/quorvale/machine");
}

TEST_F(KnownFoldersTest, RuntimeFolderIsPrivate) {
  struct stat st {};
  // ASSERT stops the test here, since `st` holds no mode when stat fails.
  ASSERT_EQ(stat(platform::RuntimeDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
