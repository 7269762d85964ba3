// The log-on entry's Exec line both ways, and the file in a private world.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/Autostart.h"
#include "testsupport/PrivateWorld.h"

namespace {

using platform::desktop::FormatExec;
using platform::desktop::ParseExec;

// Formatting and parsing must be exact inverses, whatever the arguments hold: blanks, quotes,
// backslashes, shell characters, or a literal %f that must not be taken for a field code.
TEST(ExecLineTest, AnyArgumentComesBackAsItWent) {
  const std::vector<std::vector<std::string>> cases = {
      {"/usr/bin/quorvale"},
      {"/home/a b/quorvale", "-hide"},
      {"/home/$USER/`x`/q\"u\"o\\te", "-hide"},
      {"/opt/100%/q", "%f"},
      {"/o'p;t|&/q"},
  };
  for (const auto& argv : cases) {
    std::vector<std::string> back;
    const std::string exec = FormatExec(argv);
    ASSERT_TRUE(ParseExec(exec, &back)) << exec;
    EXPECT_EQ(back, argv) << exec;
  }
  EXPECT_EQ(FormatExec({"/a b/q", "-hide"}), "\"/a b/q\" \"-hide\"");
  // Two layers of escaping show here. Quoting turns $ into \$, then the file's own escaping
  // doubles that backslash, so /a$b is written as "/a\\$b".
  EXPECT_EQ(FormatExec({"/a$b"}), "\"/a\\\\$b\"");
}

TEST(ExecLineTest, LinesWrittenByOthersAreReadAsLaunchersReadThem) {
  // The last case undoes both layers: the file's text "/x\\"y\\"" first becomes "/x\"y\"", and
  // removing the quoting leaves /x"y".
  const struct {
    const char* exec;
    std::vector<std::string> argv;
  } cases[] = {
      {"quorvale -hide", {"quorvale", "-hide"}},
      {"\"/a b/q\" -hide", {"/a b/q", "-hide"}},
      // \s is the file's escape for a blank, which then separates words.
      {"/a\\sb", {"/a", "b"}},
      {"\"/x\\\\\"y\\\\\"\"", {"/x\"y\""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv;
    EXPECT_TRUE(ParseExec(c.exec, &argv)) << c.exec;
    EXPECT_EQ(argv, c.argv) << c.exec;
  }
  // In order: a quote left open, an escape the file format does not know, a backslash that
  // survives the first pass but escapes nothing valid inside quotes, an empty line, and a control
  // character.
  for (const char* bad : {"\"/a b", "/a\\q", "\"/a\\\\q\"", "", "/a\x01"}) {
    // Starts filled so that the test shows a failed parse empties the vector instead of leaving
    // old words in it.
    std::vector<std::string> argv{"stale"};
    EXPECT_FALSE(ParseExec(bad, &argv)) << bad;
    EXPECT_TRUE(argv.empty());
  }
}

// These tests touch real files, so they run on the fixture's world, whose configuration folder the
// entry must land in.
class AutostartFileTest : public qvtest::PrivateWorldTest {};

TEST_F(AutostartFileTest, WrittenReadAndRemoved) {
  std::string exec;
  std::vector<std::string> argv;
  // With no entry written yet, reading reports false.
  EXPECT_FALSE(platform::desktop::ReadAutostartEntry(&exec, &argv));
  ASSERT_TRUE(platform::desktop::WriteAutostartEntry({"/a b/q", "-hide"}).ok());
  EXPECT_EQ(platform::desktop::AutostartFile(), world.ConfigHome() / "autostart/quorvale.desktop");
  ASSERT_TRUE(platform::desktop::ReadAutostartEntry(&exec, &argv));
  EXPECT_EQ(argv, (std::vector<std::string>{"/a b/q", "-hide"}));
  EXPECT_TRUE(platform::desktop::RemoveAutostartEntry().ok());
  EXPECT_FALSE(std::filesystem::exists(platform::desktop::AutostartFile()));
  // Removing an entry that is already gone counts as success, so callers need not check for it
  // first.
  EXPECT_TRUE(platform::desktop::RemoveAutostartEntry().ok());
  // A control character never reaches the file.
  EXPECT_FALSE(platform::desktop::WriteAutostartEntry({"/a\nExec=/evil"}).ok());
  EXPECT_FALSE(std::filesystem::exists(platform::desktop::AutostartFile()));
}

TEST_F(AutostartFileTest, OnlyTheDesktopEntryGroupsExecCounts) {
  // The decoys are an Exec in another group and a localized Exec[de]. The right line has blanks
  // around its equals sign and ends in a carriage return, neither of which may show up in exec.
  qvtest::WriteFile(platform::desktop::AutostartFile(),
                    "[Other]\nExec=/wrong\n[Desktop Entry]\nName=x\nExec[de]=/de\nExec = \"/right\" -hide\r\n");
  std::string exec;
  std::vector<std::string> argv;
  ASSERT_TRUE(platform::desktop::ReadAutostartEntry(&exec, &argv));
  EXPECT_EQ(exec, "\"/right\" -hide");
  EXPECT_EQ(argv, (std::vector<std::string>{"/right", "-hide"}));
}

}  // namespace
