/*
 * Tests the golden-picture comparison itself, using flat grey images and hand-made text runs in
 * place of real drawing. Each picture test first records a golden with the update variable set,
 * then clears it and compares altered copies, so every tolerance is tried on both its passing and
 * its failing side. Pixels under text are masked, while the runs' own text and positions are
 * compared separately. A last test sends runs through their text format and back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/gdi/tests/GdiTestSupport.h"
#include "testsupport/Golden.h"
#include "testsupport/PrivateWorld.h"

namespace {

using platform::gdi::TextRun;

// An image of 100 by 50 program pixels; the scale multiplies both sides, so scale 2 gives 200 by
// 100.
platform::Image Flat(uint8_t grey, int scale = 1) {
  platform::Image image;
  image.Create(100 * scale, 50 * scale, 32);
  image.Fill(platform::ImageColor::Rgb(grey, grey, grey));
  return image;
}

// Right and bottom are exclusive. Three of the four bytes of each pixel are set, so the fourth
// keeps its value, and one grey serves all three colour channels.
void Paint(platform::Image* image, int left, int top, int right, int bottom, uint8_t grey) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      std::memset(image->GetRow(uint32_t(y)) + x * 4, grey, 3);
}

// The harness itself: what it lets pass and what it catches.
TEST(GoldenHarnessTest, MasksTextAndHoldsEverythingElseToTheTolerances) {
  qvtest::PrivateWorld world;
  // The goldens go under the private root, so recording does not touch the checked-in pictures.
  const auto folder = world.Root() / "goldens";
  const std::vector<TextRun> runs = {
      TextRun{RECT{10, 10, 40, 23}, "Hello", "Liberation Sans", 11, RGB(0, 0, 0)}};
  world.SetEnv("QV_UPDATE_GOLDENS", "1");
  ASSERT_TRUE(qvtest::MatchesGolden(folder, "flat", Flat(200), runs));
  // Must be cleared before the checks, or the calls below would record again and not compare.
  world.SetEnv("QV_UPDATE_GOLDENS", std::nullopt);

  EXPECT_TRUE(qvtest::MatchesGolden(folder, "flat", Flat(200), runs));
  EXPECT_TRUE(qvtest::MatchesGolden(folder, "flat", Flat(202), runs));  // within 2
  EXPECT_FALSE(qvtest::MatchesGolden(folder, "flat", Flat(203), runs));

  platform::Image glyphs = Flat(200);
  // The run covers 10 to 40 by 10 to 23, so one pixel more on each side gives 9 to 41 by 9 to 24.
  Paint(&glyphs, 9, 9, 41, 24, 0);  // inside the run, grown by one pixel
  EXPECT_TRUE(qvtest::MatchesGolden(folder, "flat", glyphs, runs));
  platform::Image few = Flat(200);
  Paint(&few, 80, 40, 82, 42, 0);  // 4 of 5000: within 0.1 %
  EXPECT_TRUE(qvtest::MatchesGolden(folder, "flat", few, runs));
  // Now 50 of 5000 pixels differ, which is 1 % and over the limit.
  Paint(&few, 80, 40, 90, 45, 0);
  EXPECT_FALSE(qvtest::MatchesGolden(folder, "flat", few, runs));

  std::vector<TextRun> changed = runs;
  // The picture is unchanged, so the failure can come only from comparing the runs.
  changed[0].text = "Hallo";
  EXPECT_FALSE(qvtest::MatchesGolden(folder, "flat", Flat(200), changed));
  changed = runs;
  changed[0].rect.left += 2;
  EXPECT_TRUE(qvtest::MatchesGolden(folder, "flat", Flat(200), changed));
  // Three pixels in total, one past what the check above accepted.
  changed[0].rect.left += 1;
  EXPECT_FALSE(qvtest::MatchesGolden(folder, "flat", Flat(200), changed));
  changed = runs;
  changed[0].rect.right += 4;  // 13 % wider
  EXPECT_FALSE(qvtest::MatchesGolden(folder, "flat", Flat(200), changed));
  // With the update variable cleared, a golden that does not exist is a failure.
  EXPECT_FALSE(qvtest::MatchesGolden(folder, "missing", Flat(200), runs));
}

// A picture of display pixels at scale 2 with its runs in program pixels:
// the mask covers where the text shows, and only there.
TEST(GoldenHarnessTest, AtScaleTwoTheMaskCoversTheRunsDisplayPixels) {
  qvtest::PrivateWorld world;
  const auto folder = world.Root() / "goldens";
  const std::vector<TextRun> runs = {
      TextRun{RECT{10, 10, 40, 23}, "Hello", "Liberation Sans", 11, RGB(0, 0, 0)}};
  qvtest::GoldenOptions scaled;
  scaled.scale = 2;
  world.SetEnv("QV_UPDATE_GOLDENS", "1");
  ASSERT_TRUE(qvtest::MatchesGolden(folder, "flat-2x", Flat(200, 2), runs, scaled));
  world.SetEnv("QV_UPDATE_GOLDENS", std::nullopt);

  // Glyphs over the run's display pixels, grown by one program pixel.
  platform::Image glyphs = Flat(200, 2);
  // The grown run, 9 to 41 by 9 to 24, doubled to display pixels.
  Paint(&glyphs, 18, 18, 82, 48, 0);
  EXPECT_TRUE(qvtest::MatchesGolden(folder, "flat-2x", glyphs, runs, scaled));
  EXPECT_FALSE(qvtest::MatchesGolden(folder, "flat-2x", glyphs, runs))
      << "a mask in program pixels covers a quarter of the text";
  platform::Image outside = Flat(200, 2);
  // Starts at column 82, the first one past the mask. Its 8 by 30 pixels are 240 of 20000, or 1.2
  // %, well above the tolerance.
  Paint(&outside, 82, 18, 90, 48, 0);
  EXPECT_FALSE(qvtest::MatchesGolden(folder, "flat-2x", outside, runs, scaled));
  // Positions are compared in program pixels.
  std::vector<TextRun> moved = runs;
  // Two program pixels are four display pixels here, and still pass.
  moved[0].rect.left += 2;
  EXPECT_TRUE(qvtest::MatchesGolden(folder, "flat-2x", Flat(200, 2), moved, scaled));
  moved[0].rect.left += 1;
  EXPECT_FALSE(qvtest::MatchesGolden(folder, "flat-2x", Flat(200, 2), moved, scaled));
}

// A tab, a backslash, a newline and a negative coordinate must all survive the trip, together with
// the font string passed alongside the runs.
TEST(GoldenHarnessTest, SidecarsRoundTripAwkwardTexts) {
  const std::vector<TextRun> runs = {
      TextRun{RECT{-1, 2, 30, 4}, "tab\there\\ and\nnew line", "DejaVu Sans", 9, RGB(1, 2, 3)}};
  std::vector<TextRun> back;
  std::string fonts;
  ASSERT_TRUE(qvtest::ParseRuns(qvtest::FormatRuns(runs, "f:1;"), &back, &fonts));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].text, runs[0].text);
  EXPECT_EQ(back[0].color, runs[0].color);
  EXPECT_EQ(back[0].rect.left, -1);
  EXPECT_EQ(fonts, "f:1;");
  EXPECT_FALSE(qvtest::ParseRuns("nonsense line\n", &back, &fonts));
}

}  // namespace
