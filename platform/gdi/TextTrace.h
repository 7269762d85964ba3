#pragma once
// On request the text code records every run it draws, so golden images can
// mask text and check it separately from the pixels around it.
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::gdi {

struct TextRun {
  // Where the run's cell lies on the target surface, in pixels.
  RECT rect;
  std::string text;
  // The family the font really came from, and its em size in pixels.
  std::string face;
  int pixelSize = 0;
  COLORREF color = 0;
};

// Starts recording (dropping anything recorded before) for the whole process.
void StartTextTrace();
// Stops recording and returns the runs in drawing order.
std::vector<TextRun> StopTextTrace();
bool TextTraceActive();
void RecordTextRun(TextRun run);

}  // namespace platform::gdi
