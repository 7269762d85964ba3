// The strict command-line splitter, and programs started detached for real.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/Process.h"
#include "testsupport/PrivateWorld.h"

namespace {

using platform::desktop::SplitCommandLine;

// Quotes may open in the middle of a word and join what they touch, so /a"b c"d is the single
// argument "/ab cd", while a lone "" is an empty argument. Dollar signs, backticks, backslashes
// and semicolons come through as typed.
TEST(SplitCommandLineTest, QuotesKeepBlanksAndNothingElseIsSpecial) {
  const struct {
    const char* line;
    std::vector<std::string> argv;
  } cases[] = {
      {"/opt/up /AutoUpdate {ID}", {"/opt/up", "/AutoUpdate", "{ID}"}},
      {"\"/opt/my app/up\" /AutoUpdate", {"/opt/my app/up", "/AutoUpdate"}},
      {"  \t/a\t\tb  ", {"/a", "b"}},
      {"/a \"\" b", {"/a", "", "b"}},
      {"/a\"b c\"d", {"/ab cd"}},
      {"/a $HOME `x` \\n ;|&", {"/a", "$HOME", "`x`", "\\n", ";|&"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv;
    std::string error;
    EXPECT_TRUE(SplitCommandLine(c.line, &argv, &error)) << c.line << ": " << error;
    EXPECT_EQ(argv, c.argv) << c.line;
  }
}

TEST(SplitCommandLineTest, ALineThatCannotBeTrustedIsRefusedWhole) {
  // Refused are an unclosed quote, control characters, a line without any word and an empty
  // program name. A tab separates words in the test above, yet inside quotes it is refused.
  for (const char* line : {"\"/opt/up /AutoUpdate", "/a\nb", "/a\rb", "\"/a\tb\"", "/a\x7f", "",
                           "   ", "\"\" /x"}) {
    // The old entry shows that a refusal clears the output, so a caller cannot go on with a
    // leftover command.
    std::vector<std::string> argv{"stale"};
    std::string error;
    EXPECT_FALSE(SplitCommandLine(line, &argv, &error)) << line;
    EXPECT_TRUE(argv.empty());
    EXPECT_FALSE(error.empty());
  }
}

class SpawnTest : public qvtest::PrivateWorldTest {};

TEST_F(SpawnTest, TheChildRunsInItsOwnSessionWithNoDescriptorOfOurs) {
  const int leaked = open("/dev/null", O_RDONLY);  // without O_CLOEXEC on purpose
  // Below 3 the number would be one of the child's standard descriptors, and the search at the end
  // would prove nothing.
  ASSERT_GE(leaked, 3);
  const auto out = world.Root() / "child.txt";
  // Field 6 of the stat file is the session id. The script writes to a ".part" file and renames it
  // when done, so the wait below cannot see a half-written result.
  const std::string script =
      "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > '" + out.string() + ".part'; ls /proc/$$/fd >> '" +
      out.string() + ".part'; mv '" + out.string() + ".part' '" + out.string() + "'";
  const pid_t child = platform::desktop::SpawnDetached({"sh", "-c", script});
  // Closed after the spawn, so it was open when the child was made and could have been inherited.
  close(leaked);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(qvtest::WaitFor([&] { return std::filesystem::exists(out); }));
  const std::string text = qvtest::ReadFile(out);
  // The shell's pid is its own session id.
  const std::string first = text.substr(0, text.find('\n'));
  const std::string pid = first.substr(0, first.find(' '));
  EXPECT_EQ(first, pid + " " + pid);
  // 0, 1, 2 and the one ls opens to list them; never ours.
  EXPECT_EQ(text.find("\n" + std::to_string(leaked) + "\n"), std::string::npos) << text;
}

TEST_F(SpawnTest, AProgramThatIsNotThereIsAFailure) {
  // Cleared so that ENOENT can come from nowhere but the call below.
  errno = 0;
  EXPECT_EQ(platform::desktop::SpawnDetached({(world.Root() / "missing").string()}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::desktop::SpawnDetached({"no-such-program-anywhere"}), -1);
  EXPECT_EQ(platform::desktop::SpawnDetached({}), -1);
}

TEST(ProgramPathTest, TheProgramNamesItselfWithAnAbsolutePath) {
  const std::string cwd = std::filesystem::current_path().string();
  const struct {
    const char* argv0;
    std::string expected;
  } cases[] = {
      {"/opt/q/quorvale", "/opt/q/quorvale"},
      {"./bin/../bin/quorvale", cwd + "/bin/quorvale"},
      {"sh", ""},
  };
  for (const auto& c : cases) {
    const char* argv[] = {c.argv0};
    platform::desktop::SetProgramArguments(1, argv);
    const std::string path = platform::desktop::ProgramPath();
    if (c.expected.empty()) {
      // A bare name is found in a directory that differs between systems, so just its absolute
      // start and its ending are checked.
      EXPECT_TRUE(path.front() == '/' && path.ends_with("/sh")) << path;
    } else {
      EXPECT_EQ(path, c.expected);
    }
  }
  // Drops the pointer to the loop's local array; with no arguments the path comes from
  // /proc/self/exe.
  platform::desktop::SetProgramArguments(0, nullptr);
  EXPECT_EQ(platform::desktop::ProgramPath(), std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
