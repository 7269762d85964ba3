/*
 * Pins down the text rules of ShellPath.h with small inputs and exact results. Tables of cases
 * cover resolving, cutting and icon numbers; single checks cover the rest. Only the variable
 * expansion test changes the environment, through the fixture's `world`; the other tests work on
 * literals.
 */
#include "platform/folders/ShellPath.h"

#include "testsupport/PrivateWorld.h"

namespace {

using platform::PathCanonicalize;

class ShellPathTest : public qvtest::PrivateWorldTest {};

TEST_F(ShellPathTest, CanonicalizeResolvesDotElements) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"/../a", "/a"},
      {"../a/./b", "../a/b"},
      {"a/..", "."},
      {"a/b/../", "a/"},
      {"/a//b", "/a/b"},
      {"/", "/"},
      {"a/../../b", "../b"},
      {"/a/b/..", "/a"},
      {"./x", "x"},
      {"", ""},
  };
  // The input is streamed into the message so that a failure names its row.
  for (const Case& c : cases)
    EXPECT_EQ(PathCanonicalize(c.in), c.out) << c.in;
}

TEST_F(ShellPathTest, AppendAndFileSpec) {
  EXPECT_EQ(platform::PathAppend("/a", "b"), "/a/b");
  // Separators on both sides still leave one, and the second path does not become absolute.
  EXPECT_EQ(platform::PathAppend("/a/", "/b"), "/a/b");
  EXPECT_EQ(platform::PathAppend("/a", "../b"), "/b");
  EXPECT_EQ(platform::PathAppend("", "b"), "b");
  EXPECT_EQ(platform::PathAppend("/a", ""), "/a");

  // The rows cover a nested name, a name under the root, a bare name, the root itself and a
  // trailing separator.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/a/b", "/a"}, {"/a", "/"}, {"a", ""}, {"/", "/"}, {"a/b/", "a/b"}};
  for (const Case& c : cases) {
    std::string path = c.in;
    platform::PathRemoveFileSpec(&path);
    EXPECT_EQ(path, c.out) << c.in;
  }
}

TEST_F(ShellPathTest, RelativePathsAndCommonPrefix) {
  std::string out;
  // The target lies inside the folder, so nothing is climbed and the result starts with ".".
  ASSERT_TRUE(platform::PathRelativePathTo("/a/b", true, "/a/b/c.txt", &out));
  EXPECT_EQ(out, "./c.txt");
  // With false, f.txt is dropped first and the way starts in /a/b.
  ASSERT_TRUE(platform::PathRelativePathTo("/a/b/f.txt", false, "/a/x/y", &out));
  EXPECT_EQ(out, "../x/y");
  EXPECT_FALSE(platform::PathRelativePathTo("/a", true, "rel/x", &out));

  EXPECT_EQ(platform::PathCommonPrefix("/a/b/c", "/a/b/d"), "/a/b");
  // A common start of letters is not a common element, and the next check shows that case counts.
  EXPECT_EQ(platform::PathCommonPrefix("/ab", "/abc"), "/");
  EXPECT_EQ(platform::PathCommonPrefix("/A", "/a"), "/");
  EXPECT_EQ(platform::PathCommonPrefix("a/b", "c"), "");
}

TEST_F(ShellPathTest, MatchSpecArgsAndIconIndex) {
  EXPECT_TRUE(platform::PathMatchSpec("/p/IMG_1.JPG", "*.jpg"));
  // The blank after ';' is not part of the second pattern.
  EXPECT_TRUE(platform::PathMatchSpec("/p/a.png", "*.jpg; *.png"));
  EXPECT_FALSE(platform::PathMatchSpec("/p/a.gif", "*.jpg;*.png"));
  EXPECT_TRUE(platform::PathMatchSpec("/p/a.gif", "a.gif"));

  std::string command = "\"/my app/run\" -a  b";
  // The blank inside the quotes is passed over, and the double blank between the arguments
  // survives.
  EXPECT_EQ(command.substr(platform::PathFindArgs(command)), "-a  b");
  platform::PathRemoveArgs(&command);
  EXPECT_EQ(command, "\"/my app/run\"");

  // A tail that is not a number leaves the text whole, as the last row shows.
  struct Case {
    const char* in;
    int index;
    const char* rest;
  } cases[] = {{"/a/b.so,3", 3, "/a/b.so"}, {"/a/b.so,-2", -2, "/a/b.so"}, {"/a/b,c", 0, "/a/b,c"}};
  for (const Case& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(platform::PathParseIconLocation(&text), c.index) << c.in;
    EXPECT_EQ(text, c.rest) << c.in;
  }
}

TEST_F(ShellPathTest, CompactPathKeepsTheFileName) {
  const std::string path = "/home/user/pictures/summer/holiday.jpg";
  EXPECT_EQ(platform::PathCompactPathEx(path, 100), path);
  // The limit of 20 includes one place that is not used, hence the 19 below.
  std::string compact = platform::PathCompactPathEx(path, 20);
  EXPECT_EQ(compact, "/hom.../holiday.jpg");
  EXPECT_EQ(compact.size(), 19u);
  // Seven places cannot hold "..." and "/holiday.jpg", so the name itself is cut; with two places
  // even the dots are.
  EXPECT_EQ(platform::PathCompactPathEx(path, 8), "holi...");
  EXPECT_EQ(platform::PathCompactPathEx(path, 3), "..");
}

TEST_F(ShellPathTest, ExpandsKnownVariablesOnly) {
  world.SetEnv("QV_SOME_DIR", "/t");
  world.SetEnv("QV_UNSET_DIR", std::nullopt);
  EXPECT_EQ(platform::ExpandEnvironmentStrings("%QV_SOME_DIR%/a"), "/t/a");
  EXPECT_EQ(platform::ExpandEnvironmentStrings("%QV_UNSET_DIR%/a"), "%QV_UNSET_DIR%/a");
  // A single '%' has no partner and stays; in the next check the pair encloses no name and stays
  // as well.
  EXPECT_EQ(platform::ExpandEnvironmentStrings("100% sure"), "100% sure");
  EXPECT_EQ(platform::ExpandEnvironmentStrings("a%%b"), "a%%b");
}

}  // namespace
