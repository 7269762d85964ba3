/*
 * Checks text drawing at two levels. The table tests hand strings to the layout function with a
 * made-up width callback, so their results depend on arithmetic and not on a font. The fixture
 * tests then draw through a memory DC with a selected font and look at returned heights, adjusted
 * rectangles, pixels and traced runs. A trace must be started before the drawing calls and stopped
 * to collect their runs. Both levels use six pixels per character, so the same widths can be
 * worked out by hand in either.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextLayout.h"
#include "platform/gdi/TextTrace.h"
#include "platform/gdi/tests/GdiTestSupport.h"

namespace {

// Six pixels per character, as the fixed-advance test font (Liberation
// Mono at 10 px, "Courier New") measures.
int SixPerChar(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped, so a two-byte letter
  // still measures 6 and not 12.
  int chars = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++chars;
  return chars * 6;
}

// One layout input with its expected outcome. The defaults of -1 mean that no line carries an
// underline, and a null modified means that the layout must not report a changed source string.
struct LayoutCase {
  const char* name;
  const char* text;
  UINT format;
  int maxWidth;
  std::vector<std::string> lines;
  int prefixLine = -1;
  // Index into the shown line, counted after the ampersand is removed: "E&xit" shows as "Exit"
  // with the underline at 1.
  int prefix = -1;
  const char* modified = nullptr;
};

TEST(DrawTextTest, LineRulesTable) {
  // Widths follow from six pixels a character, and a line exactly as wide as the limit still fits.
  // In 60 pixels, seven letters (42) plus three dots (18) make "abcdefg...". The word ellipsis
  // stops at "alpha..." (48) because "alpha beta..." would need 78. "the quick" takes 54, while
  // adding " brown" would take 90, so the break falls before it.
  const LayoutCase cases[] = {
      {"prefix underlines the next character", "&File", DT_SINGLELINE, 60, {"File"}, 0, 0},
      {"double ampersand is one", "Save && Exit", DT_SINGLELINE, 100, {"Save & Exit"}},
      {"prefix in the middle", "E&xit", DT_SINGLELINE, 60, {"Exit"}, 0, 1},
      {"no prefix keeps ampersands",
       "&File && more",
       DT_SINGLELINE | DT_NOPREFIX,
       100,
       {"&File && more"}},
      {"hidden prefix", "&File", DT_SINGLELINE | DT_HIDEPREFIX, 60, {"File"}},
      {"trailing ampersand shows nothing", "a&", DT_SINGLELINE, 60, {"a"}},
      {"word break at spaces", "the quick brown fox", DT_WORDBREAK, 60, {"the quick", "brown fox"}},
      {"spaces at the break are dropped", "aaaa    bbbb", DT_WORDBREAK, 30, {"aaaa", "bbbb"}},
      {"word break at tabs", "aaaa\tbbbb", DT_WORDBREAK | DT_EXPANDTABS, 30, {"aaaa", "bbbb"}},
      {"a long word stays whole",
       "abcdefghijklmnop xy",
       DT_WORDBREAK,
       60,
       {"abcdefghijklmnop", "xy"}},
      {"edit control breaks a long word",
       "abcdefghijklmnop xy",
       DT_WORDBREAK | DT_EDITCONTROL,
       60,
       {"abcdefghij", "klmnop xy"}},
      {"edit control, word alone",
       "abcdefghijklmnopqrstuvwxy",
       DT_WORDBREAK | DT_EDITCONTROL,
       60,
       {"abcdefghij", "klmnopqrst", "uvwxy"}},
      {"paragraphs", "one\r\ntwo\nthree\rfour", 0, 60, {"one", "two", "three", "four"}},
      {"empty paragraph", "a\n\nb", DT_WORDBREAK, 60, {"a", "", "b"}},
      {"single line turns breaks into spaces", "one\r\ntwo", DT_SINGLELINE, 100, {"one  two"}},
      {"end ellipsis",
       "abcdefghijklmnop",
       DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING,
       60,
       {"abcdefg..."},
       -1,
       -1,
       "abcdefg..."},
      {"end ellipsis keeps source prefixes",
       "&abcdefghijklmnop",
       DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING,
       60,
       {"abcdefg..."},
       0,
       0,
       "&abcdefg..."},
      {"end ellipsis not needed",
       "abcdef",
       DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING,
       60,
       {"abcdef"}},
      {"word ellipsis cuts at a word",
       "alpha beta gamma",
       DT_SINGLELINE | DT_WORD_ELLIPSIS | DT_MODIFYSTRING,
       60,
       {"alpha..."},
       -1,
       -1,
       "alpha..."},
      {"ellipsis only when too narrow for any character",
       "abcdef",
       DT_SINGLELINE | DT_END_ELLIPSIS,
       18,
       {"..."}},
      {"word-broken long word with end ellipsis",
       "abcdefghijklmnop xy",
       DT_WORDBREAK | DT_END_ELLIPSIS,
       60,
       {"abcdefg...", "xy"}},
      {"calcrect does not shorten",
       "abcdefghijklmnop",
       DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT,
       60,
       {"abcdefghijklmnop"}},
  };
  for (const LayoutCase& c : cases) {
    platform::gdi::TextLayoutInput input;
    input.text = c.text;
    input.format = c.format;
    input.maxWidth = c.maxWidth;
    input.width = SixPerChar;
    // A tab stop every eight characters of six pixels.
    input.tabWidth = 48;
    auto result = platform::gdi::LayOutText(input);
    std::vector<std::string> lines;
    for (const auto& line : result.lines)
      lines.push_back(line.text);
    EXPECT_EQ(lines, c.lines) << c.name;
    // A line other than the expected one must report -1, so a stray underline fails too. The loop
    // runs over the actual lines, which keeps the indexing in range even when the line count was
    // wrong above.
    for (size_t i = 0; i < result.lines.size(); ++i)
      EXPECT_EQ(result.lines[i].prefix, int(i) == c.prefixLine ? c.prefix : -1) << c.name;
    // Checked in both directions: a case without an expected modified text fails if the layout
    // claims to have changed it.
    EXPECT_EQ(result.modified, c.modified != nullptr) << c.name;
    if (c.modified) {
      EXPECT_EQ(result.modifiedText, c.modified) << c.name;
    }
  }
}

// A tab moves to the next multiple of 48. After "a" (6) it goes to 48, and "b" ends at 54. Eight
// letters already stand on 48, so the tab must move on to 96 and "b" ends at 102.
TEST(DrawTextTest, TabsAdvanceToTheNextStop) {
  EXPECT_EQ(platform::gdi::LineWidth("a\tb", SixPerChar, 48), 54);
  EXPECT_EQ(platform::gdi::LineWidth("abcdefgh\tb", SixPerChar, 48), 102);
  EXPECT_EQ(platform::gdi::LineWidth("\t\t", SixPerChar, 48), 96);
}

// Gives each test a white 200 by 100 canvas with the 10-pixel fixed-pitch font selected and its
// metrics at hand, so expected heights are written with tm_ and expected widths with six pixels a
// character.
class DrawTextOnDc : public ::testing::Test {
 protected:
  DrawTextOnDc() : canvas_(200, 100) {
    LOGFONT lf;
    // Negative asks for the em height, not the cell height, which gives the six-pixel advance.
    lf.lfHeight = -10;
    std::strcpy(lf.lfFaceName, "Courier New");
    font_ = CreateFontIndirect(&lf);
    old_ = SelectObject(dc(), font_);
    GetTextMetrics(dc(), &tm_);
  }
  ~DrawTextOnDc() override {
    // The font has to leave the DC before it is deleted. The DC still exists here, because canvas_
    // is destroyed after this body has run.
    SelectObject(dc(), old_);
    DeleteObject(font_);
  }
  HDC dc() const { return canvas_.dc(); }

  gditest::MemoryCanvas canvas_;
  HFONT font_;
  HGDIOBJ old_;
  TEXTMETRIC tm_;
};

TEST_F(DrawTextOnDc, CalcRectMeasuresWithoutDrawing) {
  // Sixty pixels wide, but with no height: the measuring call has to fill in the bottom.
  RECT r{10, 5, 70, 5};
  const int height = DrawText(dc(), "the quick brown fox", -1, &r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(height, 2 * tm_.tmHeight);
  EXPECT_EQ(r.right, 10 + 54);  // "the quick"
  EXPECT_EQ(r.bottom, 5 + 2 * tm_.tmHeight);
  // A point inside the first line's cell, still white because nothing was drawn.
  EXPECT_EQ(canvas_.At(12, 8), RGB(255, 255, 255));

  // The 16-letter word needs 96 pixels and cannot be broken without DT_EDITCONTROL, so the
  // rectangle grows past the 10 pixels given.
  r = RECT{0, 0, 10, 0};
  DrawText(dc(), "abcdefghijklmnop xy", -1, &r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(r.right, 96);  // the widest line, wider than asked
  r = RECT{0, 0, 0, 0};
  EXPECT_EQ(DrawText(dc(), "&Open", -1, &r, DT_CALCRECT | DT_SINGLELINE), tm_.tmHeight);
  // Four letters of "Open"; the ampersand adds no width.
  EXPECT_EQ(r.right, 24);
}

TEST_F(DrawTextOnDc, ModifyStringWritesTheShortenedText) {
  char buffer[32] = "abcdefghijklmnop";
  RECT r{0, 0, 60, 20};
  // The 96-pixel text is cut to ten characters to fit 60, and the result is written back into the
  // caller's buffer, which therefore has to be writable.
  DrawText(dc(), buffer, -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  EXPECT_STREQ(buffer, "abcdefg...");
  // Without the flag the caller's text is left alone.
  char kept[32] = "abcdefghijklmnop";
  DrawText(dc(), kept, -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_STREQ(kept, "abcdefghijklmnop");
}

TEST_F(DrawTextOnDc, RunsArePlacedByAlignmentAndTraced) {
  SetTextColor(dc(), RGB(200, 0, 0));
  SetBkMode(dc(), TRANSPARENT);
  platform::gdi::StartTextTrace();
  RECT r{0, 0, 100, 40};
  DrawText(dc(), "&File", -1, &r, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
  DrawText(dc(), "mid", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  // One and a half lines high, so the second line is only partly inside. At 60 pixels "one two"
  // (42) fits and "one two three" (78) does not.
  RECT small{0, 50, 60, 50 + tm_.tmHeight * 3 / 2};
  DrawText(dc(), "one two three", -1, &small, DT_WORDBREAK | DT_EDITCONTROL);
  RECT clipped = small;
  // Moved right so that the second drawing does not overlap the first.
  OffsetRect(&clipped, 100, 0);
  DrawText(dc(), "one two three", -1, &clipped, DT_WORDBREAK);
  auto runs = platform::gdi::StopTextTrace();
  // Fatal on a mismatch, since the checks below index the runs. The five are "File", "mid", one
  // line from the edit-control call and two from the plain one.
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_EQ(runs[0].text, "File");
  // The trace names the face that was actually used, not the "Courier New" that was asked for.
  EXPECT_EQ(runs[0].face, "Liberation Mono");
  EXPECT_EQ(runs[0].pixelSize, 10);
  EXPECT_EQ(runs[0].color, RGB(200, 0, 0));
  EXPECT_EQ(runs[0].rect.right, 100);
  EXPECT_EQ(runs[0].rect.bottom, 40);
  // "mid" is 18 pixels wide, so centring in 100 puts it at 41.
  EXPECT_EQ(runs[1].rect.left, (100 - 18) / 2);
  EXPECT_EQ(runs[1].rect.top, (40 - tm_.tmHeight) / 2);
  // The edit control leaves out the half-visible second line; plain word
  // break draws it clipped.
  EXPECT_EQ(runs[2].text, "one two");
  EXPECT_EQ(runs[3].text, "one two");
  EXPECT_EQ(runs[4].text, "three");
  // The prefix underline lands under the F, below the baseline.
  bool underlined = false;
  // "File" is 24 pixels wide and ends at 100, so the F occupies columns 76 to 81. The letter has
  // no descender, so a coloured pixel below the baseline must come from the underline.
  for (int x = 100 - 24; x < 100 - 18; ++x)
    underlined |= canvas_.At(x, 40 - tm_.tmDescent + 1) != RGB(255, 255, 255);
  EXPECT_TRUE(underlined);
}

TEST_F(DrawTextOnDc, OpaqueTextOutFillsTheCell) {
  SetBkColor(dc(), RGB(0, 0, 255));
  SetBkMode(dc(), OPAQUE);
  ASSERT_TRUE(TextOut(dc(), 10, 10, "ab", 2));
  // Two characters cover columns 10 to 21, so column 21 in the last row is still background colour
  // and column 22 is untouched.
  EXPECT_EQ(canvas_.At(10, 10), RGB(0, 0, 255));
  EXPECT_EQ(canvas_.At(21, 10 + tm_.tmHeight - 1), RGB(0, 0, 255));
  EXPECT_EQ(canvas_.At(22, 10), RGB(255, 255, 255));
  // TA_BASELINE puts the baseline at y.
  SetTextAlign(dc(), TA_BASELINE);
  // Started after the first TextOut, so just the baseline-aligned run is recorded.
  platform::gdi::StartTextTrace();
  TextOut(dc(), 50, 50, "x", 1);
  auto runs = platform::gdi::StopTextTrace();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].rect.top, 50 - tm_.tmAscent);
}

TEST_F(DrawTextOnDc, BadArgumentsFailCleanly) {
  RECT r{0, 0, 50, 20};
  EXPECT_EQ(DrawText(dc(), nullptr, -1, &r, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // A count of -1 means up to the terminator; another negative count such as -7 is refused.
  EXPECT_EQ(DrawText(dc(), "abc", -7, &r, 0), 0);
  EXPECT_EQ(DrawText(dc(), "abc", 3, nullptr, 0), 0);
  EXPECT_FALSE(TextOut(dc(), 0, 0, nullptr, 3));
  SIZE size;
  EXPECT_FALSE(GetTextExtentPoint32(dc(), nullptr, 1, &size));
  // A counted text needs no terminator.
  const char counted[3] = {'a', 'b', 'c'};
  // Only two of the three characters are drawn, and the return value is the height of one line.
  EXPECT_EQ(DrawText(dc(), counted, 2, &r, DT_SINGLELINE), tm_.tmHeight);
  EXPECT_EQ(DrawText(nullptr, "a", 1, &r, 0), 0);
}

}  // namespace
