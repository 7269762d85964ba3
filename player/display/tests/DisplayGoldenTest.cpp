// The display with two loops and the hover panel of a photo, against its
// golden picture (text runs masked and checked by the sidecar).
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gdi/TextTrace.h"
#include "player/display/tests/DisplayCtrlFixture.h"
#include "testsupport/Golden.h"

namespace {

const std::filesystem::path kGoldens =
    std::filesystem::path(QV_SOURCE_DIR) / "player" / "display" / "tests" / "goldens";

class DisplayGoldenTest : public displaytest::DisplayCtrlTest {};

TEST_F(DisplayGoldenTest, TwoLoopsWithTheHoverPanelMatchTheirGolden) {
  Create();
  AddLoop(1, 1, displaytest::LoopItem(CLoopItem::kOwnLoop), "Summer at the lake");
  AddFrame(0, 10, Art(displaytest::kRed, 192), 192, displaytest::FrameItem(""));
  AddFrame(0, 11, Art(displaytest::kGreen, 160), 160,
           displaytest::FrameItem("http://example.org/story"));
  AddLoop(2, 2, displaytest::LoopItem(CLoopItem::kJoinedLoop, true, true), "Friends");
  AddFrame(1, 20, Art(displaytest::kGrey, 192), 192, displaytest::FrameItem(""));
  AddFrame(1, 21, Art(displaytest::kBlue, 120), 120, displaytest::FrameItem(""));
  platform::testinput::MoveTo(POINT{280, 70});  // on the link photo, off its buttons
  qvtest::Pump();
  platform::gdi::StartTextTrace();
  InvalidateRect(*ctrl, nullptr, FALSE);
  qvtest::Pump();
  auto runs = platform::gdi::StopTextTrace();
  platform::Image snapshot = platform::Snapshot(*ctrl);
  Keep(snapshot, "display-golden");
  EXPECT_TRUE(qvtest::MatchesGolden(kGoldens, "display-two-loops-hover", snapshot, runs));
}

}  // namespace
