/*
 * Runs the stub as a real process inside a private world and checks its exit code and the record
 * it leaves, then checks the argument parser directly in this process. The stub's parent is
 * whatever pid its arguments name, so a sleep process started by the test can play that part and
 * be ended on demand.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "testsupport/PrivateWorld.h"
#include "tools/tests/ToolRun.h"
#include "tools/updater-stub/UpdaterStub.h"

namespace {

using qvtest::ReadFile;
using qvtest::WaitFor;

class UpdaterStubTest : public qvtest::PrivateWorldTest {};

TEST_F(UpdaterStubTest, RecordsItsArgumentsAndEndsOnlyAfterItsParent) {
  const pid_t parent = qvtest::StartTool("/bin/sleep", {"300"});
  ASSERT_GT(parent, 0);
  const std::string pid = std::to_string(parent);
  const pid_t stub = qvtest::StartTool(
      QV_UPDATER_STUB_PROGRAM, {"/AutoUpdate", "quorvale", "two\nlines \\ here", "parent", pid});
  ASSERT_GT(stub, 0);
  // The player's environment names the record's place: here the world's cache.
  const auto record = world.Root() / "home/.cache/quorvale/updater-stub.txt";
  const std::string args =
      "arg: /AutoUpdate\narg: quorvale\narg: two\\nlines \\\\ here\narg: parent\narg: " + pid +
      "\n";
  // The stub writes this state just before it starts to wait, so seeing it gives meaning to the
  // next check that the stub still runs.
  EXPECT_TRUE(WaitFor([&] { return ReadFile(record) == args + "waiting: " + pid + "\n"; }))
      << ReadFile(record);
  int status = 0;
  EXPECT_EQ(waitpid(stub, &status, WNOHANG), 0) << "the stub ended while its parent runs";

  kill(parent, SIGTERM);
  // The killed process stays a zombie until it is reaped here, and kill(pid, 0), the stub's
  // fallback probe, still succeeds on a zombie.
  waitpid(parent, &status, 0);
  EXPECT_EQ(qvtest::WaitForExit(stub), 0);
  EXPECT_EQ(ReadFile(record), args + "ended: " + pid + "\n");
}

TEST_F(UpdaterStubTest, AParentThatIsGoneIsNotWaitedFor) {
  const pid_t gone = qvtest::StartTool("/bin/true", {});
  ASSERT_GT(gone, 0);
  ASSERT_EQ(qvtest::WaitForExit(gone), 0);
  const pid_t stub = qvtest::StartTool(QV_UPDATER_STUB_PROGRAM, {"parent", std::to_string(gone)});
  EXPECT_EQ(qvtest::WaitForExit(stub), 0);
}

TEST_F(UpdaterStubTest, WithoutAParentPidItSaysSoInItsRecord) {
  const auto record = world.Temp() / "stub-record.txt";
  world.SetEnv("QV_UPDATER_STUB_RECORD", record.string());
  // Parsing "12x" stops at the x, so it yields no pid and the stub exits with 2 without waiting.
  const pid_t stub = qvtest::StartTool(QV_UPDATER_STUB_PROGRAM, {"/AutoUpdate", "parent", "12x"});
  EXPECT_EQ(qvtest::WaitForExit(stub), 2);
  EXPECT_EQ(ReadFile(record),
            "arg: /AutoUpdate\narg: parent\narg: 12x\n"
            "error: no \"parent <pid>\" among the arguments\n");
}

TEST(UpdaterParentPid, IsTheNumberAfterTheWordParent) {
  struct Case {
    std::vector<std::string> args;
    int pid;
  };
  // A lone "parent" has nothing after it, "-5" parses but is not positive, and 99999999999 does
  // not fit an int, so each gives 0.
  const std::vector<Case> cases = {
      {{"/AutoUpdate", "quorvale", "parent", "4242"}, 4242},
      {{"PARENT", "17"}, 17},
      {{"parent"}, 0},
      {{"parent", "0"}, 0},
      {{"parent", "-5"}, 0},
      {{"parent", "12x"}, 0},
      {{"parent", ""}, 0},
      {{"parent", "99999999999"}, 0},
      {{"4242"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qvtools::UpdaterParentPid(c.args), c.pid) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
