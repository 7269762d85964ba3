// A loop of 200 photos (192 x 144) in a 1280-pixel display turned round
// twice, 50 pixels a step, the owner answering every image request with a
// prepared picture and the bitmap trimmer running: the most frame bitmaps
// alive at once, their bytes, and the heap's growth (mallinfo2).
// Goals: at most 24 bitmaps, 2.7 MB, heap growth 16 MB.
#include <cstdio>
#include <cstdlib>

#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/TestClock.h"
#include "platform/window/WindowDrawing.h"
#include "player/display/tests/DisplayMemoryScene.h"

int main() {
  setenv("QV_DISPLAY_BACKEND", "headless", 1);
  setenv("QV_PINNED_FONTS", "1", 1);
  platform::UseTestClock();
  platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
  platform::controls::RegisterStandardControls();
  const displaytest::MemoryFigures figures = displaytest::TurnTwice(200, 50);
  std::printf(
      "200 photos turned twice at 1280 px (%d steps): at most %d frame bitmaps, %.2f MB; "
      "live bitmaps but the back buffer at most %.2f MB; heap growth %.2f MB\n",
      figures.steps, figures.maxBitmaps, figures.maxBitmapBytes / 1e6,
      figures.maxLiveBitmapBytes / 1e6, figures.heapGrowth / 1048576.0);
  std::printf("goal display-memory-bitmaps: %.2f (at most 1.00; of 24)\n",
              figures.maxBitmaps / 24.0);
  std::printf("goal display-memory-bitmap-bytes: %.2f (at most 1.00; of 2.7 MB)\n",
              figures.maxLiveBitmapBytes / 2.7e6);
  std::printf("goal display-memory-heap-growth: %.2f (at most 1.00; of 16 MB)\n",
              figures.heapGrowth / (16.0 * 1048576));
  return 0;
}
