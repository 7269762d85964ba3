// Tag parsing and line breaking through a surface with fixed metrics (no
// font can move these results), then the same renderer on real fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextTrace.h"
#include "ui/text/RichTextRenderer.h"

namespace {

using ui::CRichTextRenderer;

// One TextOut call with the font and colour in force at that moment, so a test can check state
// that the renderer set up earlier.
struct Output {
  int x, y;
  std::string text;
  int weight;
  std::string face;
  int charset;
  COLORREF color;
};

// Every character is 8 px wide (10 in bold, 12 for the two symbol glyphs)
// and 16 px high.
class FixedSurface : public ui::IRichTextSurface {
 public:
  // The caller's font starts out selected, in step with callerSelected. Its charset stays 0 from
  // the value initialisation, while the glyph test expects 2 and 1 for the fonts the renderer
  // selects itself.
  FixedSurface() {
    caller_.lfHeight = -16;
    caller_.lfWeight = 400;
    std::strcpy(caller_.lfFaceName, "Tahoma");
    selected_ = caller_;
  }
  LOGFONT CallerFont() override { return caller_; }
  // Clears the flag that Render checks at the end, so a renderer that finishes with its own font
  // still selected fails there.
  void SelectFont(const LOGFONT& font) override {
    selected_ = font;
    callerSelected = false;
  }
  void SelectCallerFont() override {
    selected_ = caller_;
    callerSelected = true;
  }
  SIZE Measure(std::string_view text) override {
    int width = 0;
    // The width depends on the font selected now, so a run's font has to be selected before it is
    // measured: "Bold" takes 40 px at weight 700 but 32 px at 400. The bytes are read as unsigned
    // char because a signed char above 0x7F would be negative and would miss the 0xE7 test.
    for (unsigned char c : text) width += c >= 0xE7 ? 12 : selected_.lfWeight >= 700 ? 10 : 8;
    return {width, 16};
  }
  void TextOut(int x, int y, std::string_view text) override {
    outputs.push_back({x, y, std::string(text), static_cast<int>(selected_.lfWeight),
                       selected_.lfFaceName, selected_.lfCharSet, color_});
  }
  // Hands back the replaced colour, as GDI's function does, so that a caller can restore it.
  COLORREF SetTextColor(COLORREF color) override {
    COLORREF previous = color_;
    color_ = color;
    return previous;
  }

  std::vector<Output> outputs;
  bool callerSelected = true;

 private:
  LOGFONT caller_{};
  LOGFONT selected_{};
  // Differs from kHighlight, so a run drawn without the highlight can be recognised by its colour.
  COLORREF color_ = 0x111111;
};

constexpr COLORREF kHighlight = 0x0000FF;

// Draws on a fresh surface, so no font, colour or output carries over between calls. The font
// check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::vector<Output> Render(const std::string& text, int width, int height = 400, UINT align = 9) {
  FixedSurface surface;
  CRichTextRenderer renderer;
  renderer.Draw(surface, text.c_str(), -1, RECT{0, 0, width, height}, RECT{0, 0, 0, 0}, align, kHighlight);
  EXPECT_TRUE(surface.callerSelected) << "the caller's font is selected again";
  return surface.outputs;
}

// The part of Output that the layout tables compare; face, charset and colour are checked in the
// highlight and glyph test.
struct Expected {
  int x, y;
  const char* text;
  int weight;
};

struct RenderCase {
  const char* name;
  const char* text;
  int width;
  std::vector<Expected> runs;
};

TEST(RichTextRenderer, TagsAndBreaksGiveTheseRuns) {
  // The x of a second run is the width of what precedes it: "Bold" at 10 px a character puts "
  // normal" at 40. In the 48 px row the space after "abcde" would end exactly at 48 and is already
  // dropped. In the 70 px row "aaaa " takes 50 and "bbbb" another 40, so the word moves down, and
  // " c" follows it at 40.
  const RenderCase cases[] = {
      {"bold then normal", "\\b1Bold\\b0 normal", 500, {{0, 0, "Bold", 700}, {40, 0, " normal", 400}}},
      {"r draws nothing and does not break", "a\\r\\nb", 500, {{0, 0, "a", 400}, {0, 16, "b", 400}}},
      {"two pars leave an empty line as high as the first", "x\\par\\pary", 500,
       {{0, 0, "x", 400}, {0, 32, "y", 400}}},
      {"unknown tag drops only the backslash", "\\q", 500, {{0, 0, "q", 400}}},
      {"second backslash starts the tag", "\\\\b1x", 500, {{0, 0, "x", 700}}},
      {"shortest name wins", "\\nice", 500, {{0, 0, "ice", 400}}},
      {"space after a tag is text", "\\b1 x", 500, {{0, 0, " x", 700}}},
      {"a trailing lone backslash is dropped", "ab\\", 500, {{0, 0, "ab", 400}}},
      // 50 px hold six characters: the first line breaks after "aa ", the
      // long word is drawn whole on its own line.
      {"long word overflows on its own line", "aa bbbbbbbbbb   cc", 50,
       {{0, 0, "aa ", 400}, {0, 16, "bbbbbbbbbb", 400}, {0, 32, "cc", 400}}},
      {"breaks at the space that overflows", "abcde fgh", 48, {{0, 0, "abcde", 400}, {0, 16, "fgh", 400}}},
      {"state carries to the next line", "\\b1aaaa bbbb\\b0 c", 70,
       {{0, 0, "aaaa ", 700}, {0, 16, "bbbb", 700}, {40, 16, " c", 400}}},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto outputs = Render(c.text, c.width);
    // Stops the test on a different count, because the loop below indexes both vectors by the size
    // of one.
    ASSERT_EQ(c.runs.size(), outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_EQ(c.runs[i].text, outputs[i].text);
      EXPECT_EQ(c.runs[i].x, outputs[i].x) << outputs[i].text;
      EXPECT_EQ(c.runs[i].y, outputs[i].y) << outputs[i].text;
      EXPECT_EQ(c.runs[i].weight, outputs[i].weight) << outputs[i].text;
    }
  }
}

// A run ends wherever the weight changes, so the text falls into eight runs, three of them bold.
// The width of 2000 keeps wrapping out of the result: the question, the longer line, takes 524 px.
TEST(RichTextRenderer, StringWithDraftWordsInBold) {
  auto outputs = Render(
      "This Loop has a \\b1pending draft\\b0.\\par\\parDo you want to view and edit the \\b1Live Loop\\b0 or "
      "edit your \\b1Draft\\b0?",
      2000);
  std::vector<std::string> bold, normal;
  for (const Output& o : outputs) (o.weight == 700 ? bold : normal).push_back(o.text);
  EXPECT_EQ((std::vector<std::string>{"pending draft", "Live Loop", "Draft"}), bold);
  EXPECT_EQ((std::vector<std::string>{"This Loop has a ", ".", "Do you want to view and edit the ",
                                      " or edit your ", "?"}),
            normal);
  // The first sentence, an empty line, then the question.
  EXPECT_EQ(0, outputs.front().y);
  // Run 3 opens the question, since the first sentence consists of runs 0 to 2. Two line heights
  // of 16 put it at 32.
  EXPECT_EQ(32, outputs[3].y);
}

TEST(RichTextRenderer, HighlightAndGlyphModeChangeOnlyTheirRuns) {
  for (const char* text : {"abc \\ac1(3)\\ac0 def", "abc \\ac1(3)\\ac0 def"}) {
    auto outputs = Render(text, 500);
    ASSERT_EQ(3u, outputs.size());
    EXPECT_EQ(0x111111u, outputs[0].color);
    EXPECT_EQ("(3)", outputs[1].text);
    EXPECT_EQ(kHighlight, outputs[1].color);
    EXPECT_EQ(0x111111u, outputs[2].color);
  }
  // GCC 12 takes these copies for copies past a short string's inline
  // buffer (-Warray-bounds, -Wstringop-overflow: false positives).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  std::string built = std::string("abc ") + "\\ac1(" + "3" + ")\\ac0 " + "def";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  // Run 1 is the text between the two tags, here from a string put together at run time.
  EXPECT_EQ(kHighlight, Render(built, 500)[1].color);

  // Between the two tags the renderer draws kGlyphRun in place of the text " xx", and afterwards
  // it returns to the normal face.
  auto glyphs = Render("\\al xx\\ar yy", 500);
  ASSERT_EQ(2u, glyphs.size());
  EXPECT_EQ(CRichTextRenderer::kGlyphRun, glyphs[0].text);
  EXPECT_EQ("Windings", glyphs[0].face);
  // 2 is SYMBOL_CHARSET, which a symbol font such as Windings needs; the 1 expected for the next
  // run is DEFAULT_CHARSET.
  EXPECT_EQ(2, glyphs[0].charset);
  EXPECT_EQ(" yy", glyphs[1].text);
  EXPECT_EQ(24, glyphs[1].x) << "glyph runs advance by the glyphs' width";
  EXPECT_EQ("Tahoma", glyphs[1].face);
  EXPECT_EQ(1, glyphs[1].charset);
}

TEST(RichTextRenderer, AlignmentPlacesTheBlock) {
  // The area is 100 px wide and "ab" takes 16, so centring gives (100 - 16) / 2 = 42 and right
  // alignment 84. Vertically the middle is 42 as well, while the bottom row expects 83, one pixel
  // above 100 - 16. In the last row four lines need 64 px of 40: two end at 32, and a third would
  // end at 48.
  const struct { UINT align; int height; const char* text; std::vector<Expected> runs; } table[] = {
      {ui::kRichCenter | ui::kRichTop, 100, "ab", {{42, 0, "ab", 400}}},
      {ui::kRichRight | ui::kRichTop, 100, "ab", {{84, 0, "ab", 400}}},
      {ui::kRichLeft | ui::kRichMiddle, 100, "x", {{0, 42, "x", 400}}},
      {ui::kRichLeft | ui::kRichBottom, 100, "x", {{0, 83, "x", 400}}},
      // Taller than the area: from the top, lines that do not fit are left out.
      {ui::kRichLeft | ui::kRichMiddle, 40, "a\\nb\\nc\\nd", {{0, 0, "a", 400}, {0, 16, "b", 400}}},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.align);
    auto outputs = Render(row.text, 100, row.height, row.align);
    ASSERT_EQ(row.runs.size(), outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_EQ(row.runs[i].x, outputs[i].x);
      EXPECT_EQ(row.runs[i].y, outputs[i].y);
    }
  }
}

TEST(RichTextRenderer, MeasuresAndRefusesNoSpace) {
  FixedSurface surface;
  CRichTextRenderer renderer;
  RECT none{0, 0, 0, 0};
  // At 20 px no two words share a line, since "aa " already takes 24, so three lines of 16 give
  // 48.
  EXPECT_EQ(48, renderer.MeasureText(surface, "aa bb cc", -1, none, none, 20, 100));
  EXPECT_EQ(0, renderer.MeasureText(surface, "", -1, none, none, 20, 100));
  // Margins leave no width: nothing is drawn.
  renderer.Draw(surface, "text", -1, RECT{0, 0, 8, 50}, RECT{1, 0, 7, 0}, 9, 0);
  EXPECT_TRUE(surface.outputs.empty());
  // Margins move the text.
  renderer.Draw(surface, "t", -1, RECT{10, 20, 200, 200}, RECT{1, 2, 7, 0}, 9, 0);
  // The surface is shared with the refused call above, so a count of one also confirms that the
  // earlier call added nothing.
  ASSERT_EQ(1u, surface.outputs.size());
  EXPECT_EQ(11, surface.outputs[0].x);
  EXPECT_EQ(22, surface.outputs[0].y);
}

TEST(RichTextRenderer, CheckNamesLikelyMistakes) {
  // Check reports what Draw accepts silently: a state left on at the end, and a backslash that
  // starts no tag, with its position counted from 0. Text without such a mistake gives an empty
  // result.
  const struct { const char* text; const char* problem; } table[] = {
      {"\\b1bold\\b0 \\ac1(3)\\ac0 \\al x\\ar", ""},
      {"state may \\b1carry", "\\b1 is not switched off"},
      {"a \\q b", "a backslash at 2 starts no tag"},
      {"\\i1\\ul1x\\ul0", "\\i1 is not switched off"},
      {"end\\", "a backslash at 3 starts no tag"},
  };
  for (const auto& row : table) EXPECT_EQ(row.problem, CRichTextRenderer::Check(row.text)) << row.text;
}

TEST(RichTextRenderer, RealFontsBreakAndDrawTheRuns) {
  HDC dc = ::CreateCompatibleDC(nullptr);
  // A new memory DC holds a 1 x 1 bitmap, so a larger one is needed to draw on. The previous
  // objects are kept because a bitmap or font must be deselected before it is deleted.
  HBITMAP bitmap = ::CreateCompatibleBitmap(dc, 300, 200);
  HGDIOBJ oldBitmap = ::SelectObject(dc, bitmap);
  HFONT font = ::CreateFont(-13, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  HGDIOBJ oldFont = ::SelectObject(dc, font);
  TEXTMETRIC metrics{};
  ::GetTextMetrics(dc, &metrics);

  CRichTextRenderer renderer;
  RECT none{0, 0, 0, 0};
  const char* text = "one two three four five six seven eight nine ten";
  // Real glyph widths vary between machines, so the narrow case checks just that there are more
  // than three lines and that the height is a whole number of them.
  int oneLine = renderer.MeasureText(dc, text, -1, none, none, 1000, 100);
  int narrow = renderer.MeasureText(dc, text, -1, none, none, 60, 100);
  EXPECT_EQ(metrics.tmHeight, oneLine);
  EXPECT_GT(narrow, 3 * oneLine);
  EXPECT_EQ(0, narrow % oneLine);

  platform::gdi::StartTextTrace();
  renderer.Draw(dc, "plain \\b1bold\\b0\\ntail", -1, RECT{0, 0, 300, 200}, RECT{1, 0, 7, 0}, 9, 0);
  auto runs = platform::gdi::StopTextTrace();
  ASSERT_EQ(3u, runs.size());
  EXPECT_EQ("plain ", runs[0].text);
  EXPECT_EQ("bold", runs[1].text);
  EXPECT_EQ("tail", runs[2].text);
  EXPECT_GT(runs[1].rect.left, runs[0].rect.left);
  EXPECT_GT(runs[2].rect.top, runs[0].rect.top);
  // The counterpart of callerSelected for a real DC: Draw has to leave the caller's font selected.
  EXPECT_EQ(font, ::GetCurrentObject(dc, OBJ_FONT));

  ::SelectObject(dc, oldFont);
  ::DeleteObject(font);
  ::SelectObject(dc, oldBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
}

}  // namespace
