// The command line as the program reads it: the switch found by the token
// rule, "hide" anywhere, "-BringToFront" as the first argument.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

using app::ESwitch;

TEST(CommandLineTest, TheTokenRuleSeesASwitchOnlyAsTheWholeRestOfTheLine) {
  const struct {
    std::vector<std::string> args;
    ESwitch expected;
  } cases[] = {
      {{"/opt/quorvale/bin/quorvale"}, ESwitch::kNone},
      {{"/opt/quorvale/bin/quorvale", "-RegServer"}, ESwitch::kRegServer},
      {{"/opt/quorvale/bin/quorvale", "/regserver"}, ESwitch::kRegServer},
      {{"quorvale", "-UNREGSERVER"}, ESwitch::kUnregServer},
      {{"quorvale", "/UnregServer"}, ESwitch::kUnregServer},
      {{"quorvale", "-Embedding"}, ESwitch::kEmbedding},
      {{"quorvale", "/automation"}, ESwitch::kEmbedding},
      // A further switch after it: the token is both, which names nothing.
      {{"quorvale", "/RegServer", "/Embedding"}, ESwitch::kEmbedding},
      {{"quorvale", "-RegServer", "-x"}, ESwitch::kNone},
      {{"quorvale", "-RegServer", "now"}, ESwitch::kNone},
      {{"quorvale", "-RegServer "}, ESwitch::kNone},
      // Unknown switches, and dashes and slashes inside a path.
      {{"quorvale", "-Register"}, ESwitch::kNone},
      {{"quorvale", "-"}, ESwitch::kNone},
      {{"/home/a-b/my-apps/re-gserver/quorvale"}, ESwitch::kNone},
      {{"/tmp/x-/quorvale", "-RegServer-"}, ESwitch::kNone},
      // The second dash of two starts a token of its own.
      {{"/tmp/x-/quorvale", "--RegServer"}, ESwitch::kRegServer},
      {{"quorvale", "-hide"}, ESwitch::kNone},
      {{"quorvale", "-BringToFront"}, ESwitch::kNone},
      // A path that ends in a switch name is that switch, as the rule says.
      {{"/srv/Embedding"}, ESwitch::kEmbedding},
  };
  for (const auto& c : cases) {
    const app::CommandLine line = app::ParseCommandLine(c.args);
    SCOPED_TRACE(line.text);
    EXPECT_EQ(line.command, c.expected);
    EXPECT_EQ(line.startedByDbus, c.expected == ESwitch::kEmbedding);
  }
}

TEST(CommandLineTest, HideIsAWordAnywhereAndBringToFrontTheWholeFirstArgument) {
  const struct {
    std::vector<std::string> args;
    bool hide, bringToFront;
  } cases[] = {
      {{"quorvale"}, false, false},
      {{"quorvale", "-hide"}, true, false},
      {{"quorvale", "/x", "hide"}, true, false},
      {{"/home/u/hideout/quorvale"}, true, false},
      {{"quorvale", "-Hide"}, false, false},
      {{"quorvale", "HIDE"}, false, false},
      {{"quorvale", "-BringToFront"}, false, true},
      {{"quorvale", "-BringToFront", "-hide"}, true, true},
      {{"quorvale", "-bringtofront"}, false, false},
      {{"quorvale", "-BringToFront2"}, false, false},
      {{"quorvale", "-hide", "-BringToFront"}, true, false},
      {{"-BringToFront"}, false, false},
  };
  for (const auto& c : cases) {
    const app::CommandLine line = app::ParseCommandLine(c.args);
    SCOPED_TRACE(line.text);
    EXPECT_EQ(line.hide, c.hide);
    EXPECT_EQ(line.bringToFront, c.bringToFront);
    EXPECT_EQ(line.command, ESwitch::kNone);
  }
}

TEST(CommandLineTest, TheLineIsTheArgumentsJoinedByBlanks) {
  const char* argv[] = {"/a b/quorvale", "-x", "y"};
  EXPECT_EQ(app::ParseCommandLine(3, argv).text, "/a b/quorvale -x y");
}

}  // namespace
