#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "shell/core/update/UpdateCheck.h"
#include "testsupport/PrivateWorld.h"
#include "tools/tests/ToolRun.h"

namespace {

// The run world's updater, as the run command sets it up with qv-reg, is
// what the player's own hand-off starts: with the player's pid to wait for.
TEST(UpdaterHandOff, ThePlayersUpdaterCommandStartsTheStubWaitingForThePlayer) {
  qvtest::PrivateWorld world;
  const std::string command =
      std::string("\"") + QV_UPDATER_STUB_PROGRAM + "\" /AutoUpdate quorvale";
  for (const auto& [value, data] :
       {std::pair<std::string, std::string>{"AutoUpdateString", command},
        {"AppVersion", "1.0.0"}}) {
    const qvtest::ToolResult added =
        qvtest::RunTool(QV_REG_PROGRAM,
                        {"add", "--hive", "HKLM", "--key", kUninstallKey, "--value", value,
                         "--type", "REG_SZ", "--data", data},
                        world.Temp());
    ASSERT_EQ(added.exitCode, 0) << added.err;
  }

  ASSERT_TRUE(LaunchUpdaterProcess());

  const std::string pid = std::to_string(getpid());
  const auto record = world.Root() / "home/.cache/quorvale/updater-stub.txt";
  EXPECT_TRUE(qvtest::WaitFor([&] {
    return qvtest::ReadFile(record) ==
           "arg: /AutoUpdate\narg: quorvale\narg: parent\narg: " + pid + "\nwaiting: " + pid + "\n";
  })) << qvtest::ReadFile(record);
  const qvtest::ToolResult previous = qvtest::RunTool(
      QV_REG_PROGRAM,
      {"query", "--hive", "HKLM", "--key", kUninstallKey, "--value", "PrevAppVersion"},
      world.Temp());
  EXPECT_EQ(previous.out, "1.0.0\n");
  // The stub ends with this process; its last record then finds no folder.
}

}  // namespace
