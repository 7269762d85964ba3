/*
 * Compares a picture and its recorded text runs with a stored PNG and a tab-separated sidecar, or
 * rewrites both when the environment asks for it. MatchesGolden checks the sizes first, then the
 * runs, then the pixels that no run covers, and gathers the run and pixel problems into one
 * message. The runs of both sides feed the mask, so text is judged by its run data and the rest by
 * its pixels. FormatRuns and ParseRuns are each other's inverse and must change together.
 */
#include "testsupport/Golden.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/gdi/FontWorld.h"

namespace qvtest {
namespace {

namespace fs = std::filesystem;
using platform::gdi::TextRun;

// Tabs separate the fields and line ends the records, so neither may appear raw inside a text. The
// backslash is doubled so that a literal backslash followed by t is not read back as a tab.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// An escaped character other than t, n or r stands for itself, which is how a doubled backslash
// becomes one again. A lone backslash at the very end is kept.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool UpdateRequested() {
  const char* update = std::getenv("QV_UPDATE_GOLDENS");
  return update && std::string(update) == "1";
}

fs::path DiffFolder() {
  return fs::path(QV_BINARY_DIR) / "golden-diffs";
}

// Display pixels covered by any run, grown by one program pixel.
std::vector<bool> TextMask(uint32_t width,
                           uint32_t height,
                           int scale,
                           const std::vector<TextRun>& a,
                           const std::vector<TextRun>& b) {
  // One flag per display pixel, row by row. Both lists are marked, so where a text has moved, its
  // old and its new place are both left out of the pixel comparison.
  std::vector<bool> mask(size_t(width) * height, false);
  for (const auto* list : {&a, &b}) {
    for (const TextRun& run : *list) {
      // The growth happens before scaling: a run from 10 to 20 at scale 2 covers display pixels 18
      // up to but not including 42. Clamping keeps runs that reach past the picture from indexing
      // outside the mask.
      for (int y = std::max(0, (int(run.rect.top) - 1) * scale);
           y < std::min(int(height), (int(run.rect.bottom) + 1) * scale); ++y)
        for (int x = std::max(0, (int(run.rect.left) - 1) * scale);
             x < std::min(int(width), (int(run.rect.right) + 1) * scale); ++x)
          mask[size_t(y) * width + x] = true;
    }
  }
  return mask;
}

void WriteDiffs(const std::string& name,
                const platform::Image& actual,
                const platform::Image& expected,
                const platform::Image& diff) {
  // The error code overload does not throw for a file system error, so a folder that cannot be
  // created does not replace the comparison's own failure message.
  std::error_code ec;
  fs::create_directories(DiffFolder(), ec);
  actual.Save((DiffFolder() / (name + "-actual.png")).string(), platform::kImagePng);
  if (expected.IsValid())
    expected.Save((DiffFolder() / (name + "-expected.png")).string(), platform::kImagePng);
  if (diff.IsValid())
    diff.Save((DiffFolder() / (name + "-diff.png")).string(), platform::kImagePng);
}

}  // namespace

std::string FormatRuns(const std::vector<TextRun>& runs, const std::string& fonts) {
  std::ostringstream out;
  out << "fonts\t" << fonts << "\n";
  for (const TextRun& r : runs) {
    char color[16];
    // The colour is written as the COLORREF number, whose lowest byte is red: RGB(255, 0, 0)
    // appears as 0000FF, not FF0000.
    std::snprintf(color, sizeof(color), "%06X", r.color);
    out << "run\t" << r.rect.left << "\t" << r.rect.top << "\t" << r.rect.right << "\t"
        << r.rect.bottom << "\t" << r.pixelSize << "\t" << color << "\t" << Escape(r.face) << "\t"
        << Escape(r.text) << "\n";
  }
  return out.str();
}

// Appends to runs and leaves fonts alone when the text has no such line. A line of unknown kind or
// with the wrong number of fields stops the parse with false, and runs read before it stay in the
// list.
bool ParseRuns(const std::string& text, std::vector<TextRun>* runs, std::string* fonts) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Splits at each tab and keeps empty fields, so a run with an empty text still has nine. At
    // least one field comes out even for an empty line, which makes the look at the first field
    // below valid.
    while (true) {
      const size_t tab = line.find('\t', start);
      fields.push_back(
          line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields[0] == "fonts" && fields.size() == 2) {
      *fonts = fields[1];
    } else if (fields[0] == "run" && fields.size() == 9) {
      TextRun r;
      r.rect = RECT{std::stoi(fields[1]), std::stoi(fields[2]), std::stoi(fields[3]),
                    std::stoi(fields[4])};
      r.pixelSize = std::stoi(fields[5]);
      r.color = COLORREF(std::stoul(fields[6], nullptr, 16));
      r.face = Unescape(fields[7]);
      r.text = Unescape(fields[8]);
      runs->push_back(r);
    } else if (!line.empty()) {
      return false;
    }
  }
  return true;
}

::testing::AssertionResult MatchesGolden(const fs::path& folder,
                                         const std::string& name,
                                         const platform::Image& actualIn,
                                         const std::vector<TextRun>& runs,
                                         const GoldenOptions& options) {
  // Works on its own image object, because the conversion to 32 bits changes the one it is called
  // on.
  platform::Image actual = actualIn;
  if (!actual.ConvertTo32()) return ::testing::AssertionFailure() << "no picture to compare";
  const fs::path png = folder / (name + ".png");
  const fs::path sidecar = folder / (name + ".runs");
  const std::string fonts = platform::gdi::FontWorld::Get().FontFingerprint();
  // This comes before the golden is loaded, so that a first golden can be made where none exists.
  if (UpdateRequested()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!actual.Save(png.string(), platform::kImagePng))
      return ::testing::AssertionFailure() << "cannot write " << png;
    std::ofstream(sidecar, std::ios::binary) << FormatRuns(runs, fonts);
    return ::testing::AssertionSuccess() << "golden " << name << " written";
  }
  platform::Image expected;
  // The actual picture is still written to the diff folder, so it can be looked at before it is
  // accepted as a golden.
  if (!expected.Load(png.string()) || !expected.ConvertTo32()) {
    WriteDiffs(name, actual, platform::Image(), platform::Image());
    return ::testing::AssertionFailure()
           << "no golden " << png << " (make it with QV_UPDATE_GOLDENS=1)";
  }
  std::vector<TextRun> goldenRuns;
  std::string goldenFonts;
  if (!ParseRuns(ReadFile(sidecar), &goldenRuns, &goldenFonts))
    return ::testing::AssertionFailure() << "unreadable sidecar " << sidecar;
  // The pixel loop below walks both pictures with the width and height of the actual one, so
  // unequal sizes must end here.
  if (expected.GetWidth() != actual.GetWidth() || expected.GetHeight() != actual.GetHeight()) {
    WriteDiffs(name, actual, expected, platform::Image());
    return ::testing::AssertionFailure()
           << "size " << actual.GetWidth() << "x" << actual.GetHeight() << ", golden "
           << expected.GetWidth() << "x" << expected.GetHeight();
  }

  std::ostringstream problems;
  // Text runs first: they say what the masked pixels should have shown.
  const bool checkPositions = goldenFonts == fonts;
  if (!checkPositions)
    std::fprintf(stderr,
                 "golden %s: font files differ from the golden's; run positions not checked\n",
                 name.c_str());
  // Runs are paired by index, so the order of drawing matters, and with unequal counts the pairs
  // would mean nothing. The pixels are compared either way.
  if (runs.size() != goldenRuns.size()) {
    problems << runs.size() << " text runs, golden has " << goldenRuns.size() << "; ";
  } else {
    for (size_t i = 0; i < runs.size(); ++i) {
      const TextRun& a = runs[i];
      const TextRun& g = goldenRuns[i];
      if (a.text != g.text || a.face != g.face || a.pixelSize != g.pixelSize ||
          a.color != g.color) {
        problems << "run " << i << " \"" << a.text << "\" " << a.face << " " << a.pixelSize
                 << "px differs from \"" << g.text << "\" " << g.face << " " << g.pixelSize
                 << "px; ";
        // One message per run is enough; the position of a different text says little.
        continue;
      }
      if (!checkPositions) continue;
      const int widthA = a.rect.right - a.rect.left, widthG = g.rect.right - g.rect.left;
      // The width limit is a share of the golden width but at least one pixel: with the default
      // options a width of 50 may change by 5, while a width of 4 may change by 1 instead of 0.4.
      if (std::abs(a.rect.left - g.rect.left) > options.positionTolerance ||
          std::abs(a.rect.top - g.rect.top) > options.positionTolerance ||
          std::abs(widthA - widthG) > std::max(1.0, widthG * options.widthTolerance))
        problems << "run " << i << " \"" << a.text << "\" moved or resized; ";
    }
  }

  const uint32_t w = actual.GetWidth(), h = actual.GetHeight();
  const std::vector<bool> mask = TextMask(w, h, std::max(1, options.scale), runs, goldenRuns);
  platform::Image diff;
  diff.Create(w, h, 32);
  size_t compared = 0, outliers = 0;
  int worst = 0;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* a = actual.GetRow(y);
    const uint8_t* e = expected.GetRow(y);
    uint8_t* d = diff.GetRow(y);
    for (uint32_t x = 0; x < w; ++x) {
      // A pixel counts by its worst channel, alpha included: differences of 1, 0, 3 and 0 give 3,
      // which is over the default tolerance of 2.
      int delta = 0;
      for (int c = 0; c < 4; ++c)
        delta = std::max(delta, std::abs(int(a[x * 4 + c]) - int(e[x * 4 + c])));
      const bool masked = mask[size_t(y) * w + x];
      if (!masked) {
        ++compared;
        worst = std::max(worst, delta);
        if (delta > options.channelTolerance) ++outliers;
      }
      // Red where it fails, blue where text was masked, grey elsewhere.
      const uint8_t grey = uint8_t((e[x * 4] + e[x * 4 + 1] + e[x * 4 + 2]) / 12);
      const bool bad = !masked && delta > options.channelTolerance;
      // The bytes are stored as blue, green, red, alpha. Masked pixels are never marked as bad.
      d[x * 4] = masked ? 160 : grey;
      d[x * 4 + 1] = grey;
      d[x * 4 + 2] = bad ? 255 : grey;
      d[x * 4 + 3] = 255;
    }
  }
  // The share is taken of the unmasked pixels only: of 10000 compared, 10 outliers pass with the
  // default fraction and 11 fail.
  if (double(outliers) > double(compared) * options.outlierFraction)
    problems << outliers << " of " << compared << " pixels differ (worst by " << worst << "); ";
  const std::string text = problems.str();
  if (text.empty()) return ::testing::AssertionSuccess();
  WriteDiffs(name, actual, expected, diff);
  return ::testing::AssertionFailure()
         << "golden " << name << ": " << text << "see " << DiffFolder().string();
}

}  // namespace qvtest
