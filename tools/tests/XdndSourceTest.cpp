/*
 * Exercises the drag source's argument reading and its file list without any X display. Bad
 * arguments go through the whole entry point, good ones through the parser alone, and the list is
 * decoded again to prove that encoding loses nothing.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/x11/UriList.h"
#include "tools/xdnd-source/XdndSource.h"

namespace {

using qvtools::XdndRequest;

TEST(XdndSourceTest, BadArgumentsExitWithTwoBeforeAnyDisplayIsOpened) {
  // Each entry breaks one rule: "10,20,30" leaves "20,30" as the second number, 40000 is above
  // 32767, and "--verbose" in a file's place is refused for its leading dash.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"10,20"},
      {"10", "/a.jpg"},
      {"10,", "/a.jpg"},
      {"x,20", "/a.jpg"},
      {"-1,20", "/a.jpg"},
      {"10,40000", "/a.jpg"},
      {"10,20,30", "/a.jpg"},
      {"10,20", ""},
      {"10,20", "--verbose"},
      {"--timeout-ms", "0", "10,20", "/a.jpg"},
      {"--timeout-ms", "soon", "10,20", "/a.jpg"},
      {"--timeout-ms"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& arg : args)
      joined += "[" + arg + "]";
    SCOPED_TRACE(joined);
    std::ostringstream out, err;
    EXPECT_EQ(qvtools::RunXdndSource(args, out, err), 2);
    // The usage text is printed only when parsing fails, so finding it shows that the run ended
    // before the display was opened.
    EXPECT_NE(err.str().find("usage: qv-xdnd-source"), std::string::npos) << err.str();
    EXPECT_TRUE(out.str().empty());
  }
}

TEST(XdndSourceTest, ThePointTimeoutAndPathsAreRead) {
  XdndRequest request;
  std::string problem;
  // 32767 is the largest coordinate accepted, so this point tests both ends of the range.
  ASSERT_TRUE(qvtools::ParseXdndArgs({"--timeout-ms", "250", "0,32767", "/p/a.jpg", "b/../c.jpg"},
                                     &request, &problem))
      << problem;
  EXPECT_EQ(request.timeoutMs, 250);
  EXPECT_EQ(request.x, 0);
  EXPECT_EQ(request.y, 32767);
  ASSERT_EQ(request.paths.size(), 2u);
  EXPECT_EQ(request.paths[0], "/p/a.jpg");
  // A relative path is the working folder's.
  EXPECT_TRUE(request.paths[1].starts_with("/")) << request.paths[1];
  EXPECT_TRUE(request.paths[1].ends_with("/c.jpg")) << request.paths[1];
  EXPECT_EQ(request.paths[1].find(".."), std::string::npos) << request.paths[1];
}

// The list the source offers reads back, through the player's own decoder,
// as exactly the paths dragged, whatever bytes their names hold.
TEST(XdndSourceTest, TheFileListDecodesToThePathsDragged) {
  const std::vector<std::string> paths = {
      "/photos/a.jpg",
      "/photos/with space/b c.jpg",
      "/photos/100%/d#1?.jpg",
      "/photos/\xc3\xa9t\xc3\xa9.jpg",
      "/photos/semi;colon+plus&amp=eq.jpg",
  };
  const std::string list = qvtools::FileUriList(paths);
  // The first line has 20 characters and its line break 2, so 24 reach into the second entry and
  // show that CR LF separates them.
  EXPECT_EQ(list.substr(0, 24), "file:///photos/a.jpg\r\nfi");
  // Starting at -1 makes the later 0 proof that the decoder set the count.
  int skipped = -1;
  EXPECT_EQ(platform::x11::DecodeUriList(list, &skipped), paths);
  EXPECT_EQ(skipped, 0);
  EXPECT_EQ(qvtools::FileUriList({}), "");
}

}  // namespace
