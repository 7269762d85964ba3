#pragma once
// DrawText's line rules, apart from any font: what DrawText draws is decided
// here from a width function, so the rules can be tested on exact widths.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace platform::gdi {

struct TextLine {
  // The text of the line after prefix processing (and shortening).
  std::string text;
  // Byte offset in `text` of the character to underline, or -1.
  int prefix = -1;
  int width = 0;
};

struct TextLayoutInput {
  std::string_view text;
  UINT format = 0;
  // The room a line has; lines wider than this break or shorten.
  int maxWidth = 0;
  // Width in pixels of a run of text without tabs or line breaks.
  std::function<int(std::string_view)> width;
  // Distance between tab stops in pixels.
  int tabWidth = 8;
};

struct TextLayoutResult {
  std::vector<TextLine> lines;
  // With DT_MODIFYSTRING and a shortened line: the source text cut where the
  // line was cut, followed by "...".
  bool modified = false;
  std::string modifiedText;
};

TextLayoutResult LayOutText(const TextLayoutInput& input);

// Width of a line whose tabs advance to the next stop.
int LineWidth(std::string_view line,
              const std::function<int(std::string_view)>& width,
              int tabWidth);

}  // namespace platform::gdi
