// scripts/run.sh on this tree's programs (QV_RUN_BUILD), in a world of the
// test's own (QV_RUN_WORLD): what it refuses before starting anything, a run
// that fails part way, and a whole run, which must leave nothing running and
// write nothing outside its world.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/PrivateBus.h"
#include "testsupport/PrivateWorld.h"
#include "tools/tests/ToolRun.h"

// The program has to declare environ itself. It is handed to posix_spawn below so that the script
// sees the variables SetUp has set.
extern char** environ;

namespace qvtest {
namespace {

namespace fs = std::filesystem;

const std::string kScript = std::string(QV_SOURCE_DIR) + "/scripts/run.sh";
// Has the form of a line in the pids file, a name and a number. A run that writes the file anew
// loses this text, which is how the tests notice that something was started.
constexpr char kSentinel[] = "sentinel 1\n";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class RunScriptTest : public PrivateWorldTest {
 protected:
  // The script takes its programs and its world from these variables, so they must be set before a
  // test starts it.
  void SetUp() override {
    world.ClearProxies();
    world.SetEnv("QV_SKIP_BUILD", "1");
    world.SetEnv("QV_RUN_BUILD", QV_RUN_BUILD);
    world.SetEnv("QV_RUN_WORLD", runWorld.string());
    // The script's pids file is where it records what it started; a run that
    // stops before starting anything leaves an earlier one alone.
    WriteFile(runWorld / "pids", kSentinel);
  }

  ToolResult Run(const std::vector<std::string>& args) {
    // RunTool needs the folder to exist. Making it again for a later run does no harm.
    fs::create_directories(scratch);
    return RunTool(kScript, args, scratch);
  }

  // The processes the script recorded that are still there after a bound.
  std::vector<std::string> LeftRunning() {
    // A file that is missing or empty gives an empty list too, so a test that needs proof of a
    // start has to look at the file as well.
    std::vector<std::string> left;
    std::ifstream in(runWorld / "pids");
    std::string name;
    pid_t pid = 0;
    while (in >> name >> pid) {
      // Signal 0 is not delivered; kill only reports whether the process can be signalled. One
      // that has ended but has not been reaped still counts as there, which is a reason to wait
      // and not ask just once. Each process gets a wait of its own.
      if (!WaitFor([&] { return kill(pid, 0) != 0; })) left.push_back(name);
    }
    return left;
  }

  // Both paths can be built from world here because the base class is constructed first. They lie
  // side by side, so the script's captured output does not land in the world it is tested on.
  fs::path runWorld = world.Root() / "run-world";
  fs::path scratch = world.Root() / "scratch";
};

TEST_F(RunScriptTest, BadOptionsGetTheUsageAndExitTwo) {
  // An unknown option, a stray word, two options without their value, and counts that are zero,
  // not a number and negative.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},           {"--xvfb", "extra"},     {"--screenshot"},       {"--exit-after"},
      {"--exit-after", "0"}, {"--exit-after", "ten"}, {"--exit-after", "-5"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    ToolResult result = Run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(Contains(result.err, "usage: scripts/run.sh")) << result.err;
    EXPECT_EQ(ReadFile(runWorld / "pids"), kSentinel);
  }
  // Asking for help is no error: the text goes to the output, not the error stream, and the code
  // is 0.
  ToolResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Contains(help.out, "--exit-after")) << help.out;
}

// A PATH holding every program of the system's folders but one.
fs::path PathWithout(const fs::path& folder, const std::string& tool) {
  // The folder is filled with links because a system folder cannot be dropped from PATH without
  // losing all its other programs.
  fs::create_directories(folder);
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    // With an error code given, a folder that cannot be opened yields an empty range instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
      const fs::path link = folder / entry.path().filename();
      // A name found in an earlier folder is kept, as a search of PATH would do. symlink_status
      // looks at the link itself, so a dangling link also counts as taken and is not created
      // twice.
      if (entry.path().filename() != tool && !fs::exists(fs::symlink_status(link)))
        fs::create_symlink(entry.path(), link, error);
    }
  }
  return folder;
}

TEST_F(RunScriptTest, AMissingToolIsNamedWithItsPackageBeforeAnythingStarts) {
  PrivateBus bus(world);
  ASSERT_TRUE(bus.ok()) << bus.error();
  // A bus and a display are provided so that their absence is not what stops the run.
  world.SetEnv("DISPLAY", ":97");
  const struct {
    const char* tool;
    const char* package;
    std::vector<std::string> args;
  } cases[] = {
      {"gdbus", "libglib2.0-bin", {}},
      {"curl", "curl", {}},
      {"Xvfb", "xvfb", {"--xvfb"}},
      {"dbus-daemon", "dbus-daemon", {"--private-bus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    // Each case has a folder of its own. In a shared one, curl would already be linked by the
    // gdbus case and so would not be missing in its turn.
    world.SetEnv("PATH", PathWithout(world.Root() / "path" / c.tool, c.tool).string());
    ToolResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(
        Contains(result.err, std::string("missing ") + c.tool + " (package " + c.package + ")"))
        << result.err;
    EXPECT_EQ(ReadFile(runWorld / "pids"), kSentinel);
  }
}

TEST_F(RunScriptTest, APlayerOnTheUsersBusStopsTheRunAndSuggestsAPrivateBus) {
  PrivateBus bus(world);
  ASSERT_TRUE(bus.ok()) << bus.error();
  world.SetEnv("DISPLAY", ":97");
  // The message bus flag makes GIO say Hello to the daemon, which a client must do before its
  // other calls are accepted.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  ASSERT_TRUE(connection);
  // Owning the player's name is enough to look like a running player; no player is started here.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.quorvale.Quorvale", 4u), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_TRUE(reply);
  g_variant_unref(reply);

  ToolResult result = Run({});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(Contains(result.err, "org.quorvale.Quorvale is owned")) << result.err;
  EXPECT_TRUE(Contains(result.err, "--private-bus")) << result.err;
  EXPECT_EQ(ReadFile(runWorld / "pids"), kSentinel);
  // Released only after the run, because the bus frees a name as soon as its owner disconnects.
  g_object_unref(connection);
}

TEST_F(RunScriptTest, AWorldAnotherRunHoldsIsLeftAlone) {
  PrivateBus bus(world);
  ASSERT_TRUE(bus.ok()) << bus.error();
  world.SetEnv("DISPLAY", ":97");
  // An flock belongs to the open file, not to the path, so the script's own open of the same file
  // conflicts with it until this one is closed.
  const int lock = open((runWorld / "lock").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  // Even with --fresh the pids file has to survive, so the lock must be respected before anything
  // in the world is replaced.
  ToolResult result = Run({"--fresh"});
  close(lock);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(Contains(result.err, "another run uses " + runWorld.string())) << result.err;
  EXPECT_EQ(ReadFile(runWorld / "pids"), kSentinel);
}

TEST_F(RunScriptTest, AServiceThatCannotStartIsReportedWithItsLogAndAllItStartedEnds) {
  // A kept world whose service state is a folder: the service ends at once.
  fs::create_directories(runWorld / "service.db");
  ToolResult result = Run({"--xvfb", "--private-bus", "--exit-after", "1"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(Contains(result.out, "waiting for the service's ports file")) << result.out;
  EXPECT_TRUE(Contains(result.err, "the service's ports file: the process ended first"))
      << result.err;
  EXPECT_TRUE(Contains(result.err, "cannot open the state " + (runWorld / "service.db").string()))
      << result.err;
  EXPECT_FALSE(Contains(result.out, "waiting for the player")) << result.out;
  const std::string pids = ReadFile(runWorld / "pids");
  // The blank ends the name, so a longer name that merely starts the same does not match. These
  // checks also give the next one its worth, since an empty pids file would leave nothing running
  // either.
  for (const char* name : {"Xvfb ", "dbus-daemon ", "qv-devservice "})
    EXPECT_TRUE(Contains(pids, name)) << pids;
  EXPECT_TRUE(LeftRunning().empty());
}

TEST_F(RunScriptTest, APlayerThatEndsBeforeItIsAskedToFailsTheRun) {
  fs::create_directories(scratch);
  const std::string out = (scratch / "run.out").string();
  const std::string err = (scratch / "run.err").string();
  // The script is spawned here and not through Run, which returns only after it has ended, while
  // this test has to act in the middle. The long --exit-after keeps the script from ending the
  // player first.
  std::vector<std::string> words = {kScript, "--xvfb", "--private-bus", "--exit-after", "120"};
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t script = -1;
  ASSERT_EQ(posix_spawn(&script, kScript.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Once this message is out the player is up and its pid is recorded, so the file is read only
  // after it.
  const bool waiting = WaitFor([&] { return Contains(ReadFile(out), "ending the player in"); },
                               std::chrono::seconds(60));
  pid_t player = 0;
  {
    std::ifstream in(runWorld / "pids");
    std::string name;
    pid_t pid = 0;
    while (in >> name >> pid)
      if (name == "quorvale") player = pid;
  }
  // The check for a pid above 0 matters: kill with 0 would hit the test's own process group.
  if (waiting && player > 0) kill(player, SIGKILL);
  // The script is collected before the first ASSERT that may leave the test, so a wait that timed
  // out does not leave it behind.
  const int code = WaitForExit(script);
  ASSERT_TRUE(waiting) << ReadFile(out) << ReadFile(err);
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(Contains(ReadFile(err), "the player ended before it was asked to")) << ReadFile(err);
  EXPECT_TRUE(LeftRunning().empty());
}

// Every file below a folder, with its size.
std::set<std::string> FilesBelow(const fs::path& folder, const fs::path& except) {
  std::set<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Skips the folder and what is in it; continue alone would leave out its name but still
    // descend into it.
    if (it->path() == except) {
      it.disable_recursion_pending();
      continue;
    }
    std::ostringstream line;
    line << it->path().string();
    // The size makes a changed file show up: one that grows from 3 to 5 bytes turns "f 3" into "f
    // 5", which the earlier set does not have.
    if (it->is_regular_file()) line << " " << it->file_size();
    files.insert(line.str());
  }
  return files;
}

TEST_F(RunScriptTest, AWholeRunWritesOnlyIntoItsWorldAndEndsThePlayerWith254) {
  fs::create_directories(scratch);
  // Taken after scratch is made and before the run, so what differs afterwards came with the run.
  const std::set<std::string> before = FilesBelow(world.Root(), runWorld);
  ToolResult result = Run({"--xvfb", "--private-bus", "--fresh", "--exit-after", "1"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_TRUE(Contains(result.out, "the player took the sample loop")) << result.out;
  EXPECT_TRUE(Contains(result.out, "the player ended with 254")) << result.out;
  const std::set<std::string> after = FilesBelow(world.Root(), runWorld);
  std::set<std::string> added;
  for (const std::string& file : after)
    if (!before.count(file) && !Contains(file, scratch.string())) added.insert(file);
  // The message is evaluated only when the check fails, so begin() is not read from an empty set.
  EXPECT_TRUE(added.empty()) << *added.begin();
  EXPECT_TRUE(LeftRunning().empty());

  // The player's settings are in the world's hives.
  world.SetEnv("QV_MACHINE_DIR", (runWorld / "machine").string());
  // Set only now that the run is over: qv-reg inherits these and reads the hives the run has
  // written.
  world.SetEnv("XDG_CONFIG_HOME", (runWorld / "config").string());
  // The data is text for numbers too, as query prints a DWORD in decimal.
  const struct {
    const char* hive;
    const char* key;
    const char* value;
    std::string data;
  } values[] = {
      {"HKLM", "SOFTWARE\\Quorvale Player", "SiteHost", "127.0.0.1"},
      {"HKLM", "SOFTWARE\\Quorvale Player", "CAFile", (runWorld / "service-ca.pem").string()},
      {"HKCU", "SOFTWARE\\Quorvale Player\\UserProfile", "Email", "demo@example.invalid"},
      {"HKCU", "SOFTWARE\\Quorvale Player\\Settings\\General", "ShowWelcomeDialog", "0"},
      {"HKCU", "SOFTWARE\\Quorvale Player\\Settings\\General", "NotificationInterval", "5"},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.value);
    ToolResult query = RunTool(
        QV_REG_PROGRAM, {"query", "--hive", v.hive, "--key", v.key, "--value", v.value}, scratch);
    EXPECT_EQ(query.exitCode, 0) << query.err;
    EXPECT_EQ(query.out, v.data + "\n");
  }
}

}  // namespace
}  // namespace qvtest
