// The trimmer keeps a long ribbon's bitmaps near the view: a loose guard of
// bench_display_memory's goals (four times each).
#include <gtest/gtest.h>

#include "player/display/tests/DisplayMemoryScene.h"
#include "testsupport/Sanitizers.h"

namespace {

class DisplayMemoryTest : public qvtest::WindowTest {};

TEST_F(DisplayMemoryTest, ALongLoopTurnedTwiceKeepsFewBitmapsAlive) {
  const displaytest::MemoryFigures figures = displaytest::TurnTwice(200, 193);
  EXPECT_GT(figures.steps, 350);
  EXPECT_GT(figures.maxBitmaps, 0);
  EXPECT_LE(figures.maxBitmaps, 4 * 24);
  EXPECT_LE(figures.maxBitmapBytes, size_t(4 * 2'700'000));
  EXPECT_LE(figures.maxLiveBitmapBytes, size_t(4 * 2'700'000));
  EXPECT_EQ(CPlayerDisplayCtrl::PaintFileReads(), 0) << "paints only draw what they hold";
#if !QV_ASAN
  EXPECT_LE(figures.heapGrowth, 4LL * 16 * 1024 * 1024);
#endif
}

}  // namespace
