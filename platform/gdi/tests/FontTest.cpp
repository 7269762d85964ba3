/*
 * Checks how a requested logical font becomes a real one, and what text and metrics come out of
 * it. Some tests ask the font world directly and compare face, size, weight and translated text.
 * The last goes through a DC, where the requested name must still be reported although another
 * face does the measuring. The expected values depend on the pinned font set.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/FontWorld.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/tests/GdiTestSupport.h"

using platform::gdi::FontWorld;
using platform::gdi::ResolvedFont;

namespace {

// Shortens the tables: a weight left at 0 is expected to resolve to 400.
LOGFONT Font(LONG height, const char* face, LONG weight = 0, BYTE charset = ANSI_CHARSET) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = charset;
  std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return lf;
}

// A requested font and the face, em size in pixels and weight it must resolve to.
struct LogFontCase {
  LOGFONT logfont;
  const char* face;
  int pixels;
  int weight;
};

TEST(FontTest, LogFontsResolveByTheHeightWeightAndAliasRules) {
  // Stops at once without the pinned fonts, because the faces and sizes below would then depend on
  // the machine.
  ASSERT_TRUE(FontWorld::Get().Pinned());
  // A negative height is the em size itself. A positive one is scaled by 2048/2288 and rounded to
  // the nearest pixel: 16 gives 14.3 and so 14, while 23 gives 20.6 and so 21.
  const LogFontCase cases[] = {
      {Font(-11, "Tahoma"), "Liberation Sans", 11, 400},
      {Font(-11, "MS Shell Dlg"), "Liberation Sans", 11, 400},
      {Font(-12, "MS Sans Serif"), "Liberation Sans", 12, 400},
      {Font(-13, "Arial", FW_BOLD), "Liberation Sans", 13, 700},
      {Font(-14, "Comic Sans MS"), "Comic Neue", 14, 400},
      {Font(-12, "Times New Roman"), "Liberation Serif", 12, 400},
      {Font(-10, "Courier New"), "Liberation Mono", 10, 400},
      // Zero height is 11 px; weights are clamped to 100..900.
      {Font(0, "Arial", 1000), "Liberation Sans", 11, 900},
      {Font(-11, "Arial", 50), "Liberation Sans", 11, 100},
      // A positive height is the cell: Liberation Sans has ascent + descent
      // of 2288 units on a 2048 em, so a 16-pixel cell is a 14-pixel em.
      {Font(16, "Arial"), "Liberation Sans", 14, 400},
      {Font(23, "Arial"), "Liberation Sans", 21, 400},
      // Missing faces fall back instead of failing.
      {Font(-11, "No Such Face At All"), "DejaVu Sans", 11, 400},
      {Font(-11, "Webdings"), "DejaVu Sans", 11, 400},
  };
  for (const LogFontCase& c : cases) {
    auto font = FontWorld::Get().Resolve(c.logfont);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Face(), c.face) << c.logfont.lfFaceName;
    EXPECT_EQ(font->PixelSize(), c.pixels) << c.logfont.lfFaceName << " " << c.logfont.lfHeight;
    EXPECT_EQ(font->Weight(), c.weight) << c.logfont.lfFaceName;
    const TEXTMETRIC& tm = font->Metrics();
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // Internal leading is the part of the cell beyond the em, so it ties the metrics to the
    // resolved pixel size.
    EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - c.pixels);
    EXPECT_GT(tm.tmAveCharWidth, 0);
  }
}

// Text in symbol faces is translated byte by byte and not read as UTF-8: E7 E8 is not valid UTF-8,
// yet it must give two arrows. The glyphs then come from DejaVu Sans, whichever symbol face was
// named.
TEST(FontTest, SymbolFacesMapBytesToUnicode) {
  struct Case {
    LOGFONT logfont;
    const char* text;
    const char* display;
  } cases[] = {
      {Font(-11, "Webdings"), "4", "\u25B6"},
      {Font(-11, "Wingdings"), "\xE7\xE8", "\u2190\u2192"},
      {Font(-11, "Windings"), "\xE8", "\u2192"},
      {Font(-11, "Marlett", 0, SYMBOL_CHARSET), "a", "\u25A1"},
      {Font(-11, "Webdings"), "x", "\u25A1"},
  };
  for (const Case& c : cases) {
    auto font = FontWorld::Get().Resolve(c.logfont);
    EXPECT_EQ(font->DisplayText(c.text), c.display) << c.logfont.lfFaceName;
    EXPECT_EQ(font->Face(), "DejaVu Sans");
  }
  // Text of ordinary faces that is not UTF-8 is repaired, not passed on.
  auto plain = FontWorld::Get().Resolve(Font(-11, "Arial"));
  // FF cannot occur in UTF-8, so it becomes the replacement character while the "a" before it is
  // kept.
  EXPECT_EQ(plain->DisplayText("a\xFF"), "a\uFFFD");
}

TEST(FontTest, TextMetricsAndExtentsComeFromTheSelectedFont) {
  gditest::MemoryCanvas canvas(10, 10);
  LOGFONT lf = Font(-10, "Courier New");
  HFONT mono = CreateFontIndirect(&lf);
  HGDIOBJ old = SelectObject(canvas.dc(), mono);
  // The test font has fixed 6-pixel advances.
  SIZE size;
  // A count of -1 measures up to the terminator, here ten characters.
  ASSERT_TRUE(GetTextExtentPoint32(canvas.dc(), "abcdefghij", -1, &size));
  EXPECT_EQ(size.cx, 60);
  // A narrow and a wide letter together; in a proportional font they would hardly come to exactly
  // two equal advances.
  ASSERT_TRUE(GetTextExtentPoint32(canvas.dc(), "iW", 2, &size));
  EXPECT_EQ(size.cx, 12);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(canvas.dc(), &tm));
  EXPECT_EQ(size.cy, tm.tmHeight);
  EXPECT_EQ(tm.tmAveCharWidth, 6);
  // The bit has the opposite sense to its name in the Windows headers: set means variable pitch.
  EXPECT_EQ(tm.tmPitchAndFamily & 1, 0);  // fixed pitch
  char face[LF_FACESIZE];
  // The length of "Courier New" without its terminator. The DC reports the name that was asked
  // for, not the face that replaced it.
  EXPECT_EQ(GetTextFace(canvas.dc(), sizeof(face), face), 11);
  EXPECT_STREQ(face, "Courier New");
  LOGFONT back;
  EXPECT_EQ(GetObject(mono, sizeof(back), &back), int(sizeof(LOGFONT)));
  EXPECT_EQ(back.lfHeight, -10);
  // The font must be out of the DC before it is deleted.
  SelectObject(canvas.dc(), old);
  DeleteObject(mono);
  // The default GUI font is MS Shell Dlg at 11 pixels.
  HFONT gui = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // Stock objects belong to the system, so this font is not deleted.
  EXPECT_EQ(GetObject(gui, sizeof(back), &back), int(sizeof(LOGFONT)));
  EXPECT_EQ(back.lfHeight, -11);
  EXPECT_STREQ(back.lfFaceName, "MS Shell Dlg");
}

}  // namespace
