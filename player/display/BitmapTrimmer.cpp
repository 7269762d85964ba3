/*
 * Walks the ribbon once and lists, as loop and frame indices, the bitmaps to drop; it releases
 * nothing itself. TrimPass turns each loop's ribbon position into a client x and hands it to
 * TrimLoop, which tests the frames.
 */
#include "player/display/BitmapTrimmer.h"

int TrimSlack(int scrollLimit, int clientWidth) {
  return scrollLimit - clientWidth - kTrimSpare;
}

void TrimLoop(const DisplayLoopEntry& loop,
              int loopIndex,
              int x,
              int clientWidth,
              int slack,
              std::vector<TrimmedFrame>* out) {
  const bool farRight = x >= clientWidth + kTrimRight;
  for (int f = 0; f < static_cast<int>(loop.frames.size()); ++f) {
    const DisplayFrameEntry& frame = *loop.frames[f];
    if (!frame.hasBitmap || frame.IsSearching()) continue;
    const int fx = x + frame.x;
    // With W 1000 and scrollLimit 3000, slack is 700: a 200-wide frame at -1100 goes, but one at
    // -1600 stays, since it wraps to 1400.
    const bool left = fx + frame.width < -kTrimLeft && fx >= -slack - kTrimLeft;
    if (farRight || left || fx > clientWidth + kTrimRight) out->push_back({loopIndex, f});
  }
}

std::vector<TrimmedFrame> TrimPass(DisplayRibbon& ribbon) {
  std::vector<TrimmedFrame> out;
  const int width = ribbon.ClientWidth();
  const int slack = TrimSlack(ribbon.ScrollLimit(), width);
  if (slack <= 0) return out;
  for (int i = 0; i < ribbon.GetLoopCount(); ++i) {
    const DisplayLoopEntry& loop = *ribbon.GetLoopEntry(i);
    if (loop.frames.empty() || loop.width == 0) continue;
    TrimLoop(loop, i, loop.x - ribbon.ScrollPos(), width, slack, &out);
  }
  return out;
}
