#pragma once
// Golden images: a picture compared with a stored PNG and the text runs
// drawn into it compared with a sidecar, so fonts may render a little
// differently from machine to machine without failing the pixels around them.
//
// Rules: pixels outside the text runs (each run's cell grown by 1 px) must
// match within 2 per channel, and at most 0.1 % of them may differ by more.
// Runs must match the sidecar exactly in text, face, size and colour, within
// 2 px in position and 10 % in width. When the pinned font files differ from
// the sidecar's, positions are not checked (the result says so). A failure
// writes <name>-actual.png, -expected.png and -diff.png to
// build/golden-diffs/. With QV_UPDATE_GOLDENS=1 the golden and its sidecar
// are (re)written instead and the comparison passes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/TextTrace.h"
#include "platform/imaging/Image.h"

namespace qvtest {

struct GoldenOptions {
  int channelTolerance = 2;
  double outlierFraction = 0.001;
  int positionTolerance = 2;
  double widthTolerance = 0.10;
  // Display pixels per program pixel of the picture (a window shown at
  // device scale 2). Runs and their position tolerances stay in program
  // pixels; only the text mask is scaled.
  int scale = 1;
};

::testing::AssertionResult MatchesGolden(const std::filesystem::path& folder,
                                         const std::string& name,
                                         const platform::Image& actual,
                                         const std::vector<platform::gdi::TextRun>& runs,
                                         const GoldenOptions& options = {});

// The sidecar text for runs (exposed for tests of the harness itself).
std::string FormatRuns(const std::vector<platform::gdi::TextRun>& runs, const std::string& fonts);
bool ParseRuns(const std::string& text,
               std::vector<platform::gdi::TextRun>* runs,
               std::string* fonts);

}  // namespace qvtest
