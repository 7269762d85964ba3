#include <gtest/gtest.h>

#include <string>

#include "testsupport/PrivateWorld.h"
#include "tools/tests/ToolRun.h"

namespace {

// The run command's bus setup, moved into this test's world: a daemon
// started on it can activate a service whose file is in the world's data
// folder, where the player's registration writes it.
TEST(DemoBusConfig, ActivatesServicesOfTheRunWorld) {
  qvtest::PrivateWorld world;
  std::string config = qvtest::ReadFile(QV_BINARY_DIR "/dbus/demo-session.conf");
  const std::string configured = QV_BINARY_DIR "/run-world";
  const size_t at = config.find(configured);
  ASSERT_NE(at, std::string::npos) << config;
  config.replace(at, configured.size(), world.Root().string());
  qvtest::WriteFile(world.Temp() / "demo-session.conf", config);
  qvtest::WriteFile(world.Root() / "data/dbus-1/services/org.quorvale.RunWorldProbe.service",
                    "[D-BUS Service]\nName=org.quorvale.RunWorldProbe\nExec=/bin/false\n");

  const qvtest::ToolResult result = qvtest::RunTool(
      "/usr/bin/dbus-run-session",
      {"--config-file", (world.Temp() / "demo-session.conf").string(), "--", "gdbus", "call",
       "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
       "--method", "org.freedesktop.DBus.ListActivatableNames"},
      world.Temp());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("'org.quorvale.RunWorldProbe'"), std::string::npos) << result.out;
}

}  // namespace
