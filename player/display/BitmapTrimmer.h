#pragma once
// Which frames' bitmaps a pass of the bitmap trimmer drops, as arithmetic
// on the ribbon (the thread in CPlayerDisplayCtrlTrimmer.cpp applies it
// loop by loop under the control's lock).
//
// With W the client width and slack = scrollLimit - W - 1300 (no pass when
// it is not positive: a ribbon at most 1300 pixels longer than the view
// keeps every bitmap), a frame at client x fx loses its bitmap when it ends
// more than 800 pixels left of the view and the wrap-around will not bring
// it back within 500 pixels of scrolling (fx >= -slack - 800), or when it
// starts more than 500 pixels right of the view. Searching frames and frames
// without a bitmap are never named. The walk starts at -scrollPos and does
// not wrap.
#include <vector>

#include "player/display/DisplayRibbon.h"

struct TrimmedFrame {
  int loop;
  int frame;
  bool operator==(const TrimmedFrame&) const = default;
};

constexpr int kTrimLeft = 800;
constexpr int kTrimRight = 500;
constexpr int kTrimSpare = 1300;

// The slack of a ribbon; a pass runs only when it is positive.
int TrimSlack(int scrollLimit, int clientWidth);
// The frames of one loop whose left edge lies at client x `x` to drop.
void TrimLoop(const DisplayLoopEntry& loop,
              int loopIndex,
              int x,
              int clientWidth,
              int slack,
              std::vector<TrimmedFrame>* out);
// A whole pass over the ribbon.
std::vector<TrimmedFrame> TrimPass(DisplayRibbon& ribbon);
