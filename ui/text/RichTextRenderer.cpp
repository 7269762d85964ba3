/*
 * Draws tagged text by running the same pass twice: once to add up the height and find where the
 * first line starts, then again with output on. A pass goes line by line. LayOutLine finds the end
 * of a line without applying its tags, then DrawLine splits the line into runs at the tags and
 * updates font_ and the mode flags between them. That state and the font left selected carry over
 * to the next line, so DrawLine runs even for lines that aren't shown. The surface owns the fonts
 * it creates and selects the caller's font again at the end.
 */
#include "ui/text/RichTextRenderer.h"

#include <cstring>

namespace ui {
namespace {

// Each value is an index into kTags, so the two lists must keep the same order and length. The
// literal 13 in MatchTag and Check is that length.
enum Tag { kB1, kB0, kI1, kI0, kUl1, kUl0, kPar, kR, kN, kAl, kAr, kAc1, kAc0 };
constexpr BYTE kSymbolCharset = 2;
constexpr BYTE kDefaultCharset = 1;

// The tag r is not a break, so "\\r\\n" ends one line, not two.
bool IsBreak(int tag) { return tag == kPar || tag == kN; }

// A null text counts as empty, and a negative length means up to the terminating zero.
std::string_view TextOf(const char* text, int length) {
  if (!text) return {};
  return length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(length));
}

}  // namespace

// Remembers the font selected at this moment as the caller's, so the DC must already hold the
// wanted font. The surface never deletes that one.
CGdiRichTextSurface::CGdiRichTextSurface(HDC dc)
    : dc_(dc), caller_(static_cast<HFONT>(::GetCurrentObject(dc, OBJ_FONT))) {}

CGdiRichTextSurface::~CGdiRichTextSurface() { SelectCallerFont(); }

LOGFONT CGdiRichTextSurface::CallerFont() {
  LOGFONT font{};
  ::GetObject(caller_, sizeof(font), &font);
  return font;
}

void CGdiRichTextSurface::SelectFont(const LOGFONT& font) {
  // The new font is selected before the old one is deleted, because GDI must not delete a font
  // that is still selected in a DC.
  HFONT created = ::CreateFontIndirect(&font);
  ::SelectObject(dc_, created);
  if (owned_) ::DeleteObject(owned_);
  owned_ = created;
}

// Also drops the font made last, so calling it again, as the destructor does after a draw, does no
// harm.
void CGdiRichTextSurface::SelectCallerFont() {
  ::SelectObject(dc_, caller_);
  if (owned_) ::DeleteObject(owned_);
  owned_ = nullptr;
}

SIZE CGdiRichTextSurface::Measure(std::string_view text) {
  SIZE size{};
  ::GetTextExtentPoint32(dc_, text.data(), static_cast<int>(text.size()), &size);
  return size;
}

void CGdiRichTextSurface::TextOut(int x, int y, std::string_view text) {
  ::TextOut(dc_, x, y, text.data(), static_cast<int>(text.size()));
}

COLORREF CGdiRichTextSurface::SetTextColor(COLORREF color) { return ::SetTextColor(dc_, color); }

int CRichTextRenderer::MatchTag(std::string_view text, size_t at, size_t* nameLength) {
  // The shortest name that matches wins, so "\\nice" is the tag n and "ice".
  for (size_t end = at + 1; end < text.size(); ++end) {
    if (text[end] == ' ' || text[end] == '\\') break;
    std::string_view name = text.substr(at + 1, end - at);
    for (int tag = 0; tag < 13; ++tag) {
      if (name == kTags[tag]) {
        *nameLength = name.size();
        return tag;
      }
    }
  }
  return -1;
}

std::string CRichTextRenderer::Check(std::string_view text) {
  std::string problems;
  // Indexed by tag, but only the slots of the five switching-on tags are used; each off tag clears
  // the slot of its partner.
  bool on[13] = {};
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\\') continue;
    size_t nameLength = 0;
    int tag = MatchTag(text, k, &nameLength);
    if (tag < 0) {
      problems += "a backslash at " + std::to_string(k) + " starts no tag; ";
      continue;
    }
    switch (tag) {
      case kB1: case kI1: case kUl1: case kAl: case kAc1: on[tag] = true; break;
      case kB0: on[kB1] = false; break;
      case kI0: on[kI1] = false; break;
      case kUl0: on[kUl1] = false; break;
      case kAr: on[kAl] = false; break;
      case kAc0: on[kAc1] = false; break;
      default: break;
    }
    // Skips the name only; the loop's own step takes the backslash.
    k += nameLength;
  }
  for (int tag : {kB1, kI1, kUl1, kAl, kAc1})
    if (on[tag]) problems += std::string("\\") + kTags[tag] + " is not switched off; ";
  // Cuts the "; " that ends the last problem.
  if (!problems.empty()) problems.resize(problems.size() - 2);
  return problems;
}

void CRichTextRenderer::ApplyTag(int tag) {
  switch (tag) {
    case kB1: font_.lfWeight = 700; break;
    case kB0: font_.lfWeight = 400; break;
    case kI1: font_.lfItalic = 1; break;
    case kI0: font_.lfItalic = 0; break;
    case kUl1: font_.lfUnderline = 1; break;
    case kUl0: font_.lfUnderline = 0; break;
    case kR: break_pending_ = true; break;
    case kPar:
    case kN: break_pending_ = false; break;
    case kAl:
      glyph_mode_ = true;
      // Switches to the symbol face, while size, weight and the other attributes stay as they are.
      // The tag ar brings back the face name StartPass saved.
      std::strncpy(font_.lfFaceName, "Windings", LF_FACESIZE - 1);
      font_.lfCharSet = kSymbolCharset;
      break;
    case kAr:
      glyph_mode_ = false;
      std::memcpy(font_.lfFaceName, caller_face_, LF_FACESIZE);
      font_.lfCharSet = kDefaultCharset;
      break;
    case kAc1: highlight_ = true; break;
    case kAc0: highlight_ = false; break;
  }
}

// Both passes must begin from the same state, or a switch left on at the end of the measuring pass
// would change the drawing pass and the heights would no longer agree.
void CRichTextRenderer::StartPass(IRichTextSurface& surface) {
  surface.SelectCallerFont();
  font_ = base_font_ = surface.CallerFont();
  std::memcpy(caller_face_, font_.lfFaceName, LF_FACESIZE);
  glyph_mode_ = highlight_ = break_pending_ = false;
}

// Tags are stepped over, not applied, so the whole line is measured in the font that is selected
// on entry. The plain text is measured again from the line's start after each character, instead
// of adding up single widths.
CRichTextRenderer::Line CRichTextRenderer::LayOutLine(IRichTextSurface& surface, std::string_view text,
                                                      size_t start, int availWidth, int previousHeight) {
  enum class Stop { kEnd, kBreak, kWidth } stop = Stop::kEnd;
  std::string plain;
  // Stays -1 when nothing is measured, as in a line holding just a break; such a line takes the
  // previous line's height, or 0 if it is the first.
  int lastHeight = -1;
  size_t k = start, breakAt = 0, afterBreak = 0;
  while (k < text.size()) {
    if (text[k] == '\\') {
      size_t nameLength = 0;
      int tag = MatchTag(text, k, &nameLength);
      if (tag < 0) {
        ++k;  // a backslash that starts no tag is dropped
        continue;
      }
      if (IsBreak(tag)) {
        stop = Stop::kBreak;
        breakAt = k;
        afterBreak = k + 1 + nameLength;
        break;
      }
      k += 1 + nameLength;
      continue;
    }
    plain += text[k];
    SIZE extent = surface.Measure(plain);
    lastHeight = extent.cy;
    // Text exactly as wide as the space already counts as too wide: with 100 available, 99 fits
    // and 100 does not.
    if (extent.cx >= availWidth) {
      stop = Stop::kWidth;
      break;
    }
    ++k;
  }
  Line line;
  line.begin = start;
  switch (stop) {
    case Stop::kEnd: line.end = line.next = text.size(); break;
    case Stop::kBreak:
      line.end = breakAt;
      line.next = afterBreak;
      break;
    case Stop::kWidth:
      // The word before this space fits, so the line ends here; Pass skips the space before it
      // starts the next line.
      if (text[k] == ' ') {
        line.end = k;
      } else {
        // Walks back to the start of the word that did not fit. In "ab cd" with d too wide, k is
        // 4, space stops at 3 and the line becomes "ab " with its trailing space, so the next line
        // starts at c.
        size_t space = k;
        while (space > start + 1 && text[space - 1] != ' ') --space;
        if (space > start + 1) {
          size_t end = space - 1;
          while (end < text.size() && text[end] == ' ') ++end;
          line.end = end;
        } else {
          // No space to break at; the empty line sends control to the handling of overwide words
          // below.
          line.end = start;
        }
      }
      line.next = line.end;
      break;
  }
  // A forced break is left out because an empty line before it is intended and must keep its
  // height.
  if (line.end == line.begin && stop != Stop::kBreak) {
    // A word wider than the whole width: drawn whole, overflowing.
    size_t end = start;
    while (end < text.size() && text[end] != ' ') {
      size_t nameLength = 0;
      int tag = text[end] == '\\' ? MatchTag(text, end, &nameLength) : -1;
      if (tag >= 0 && IsBreak(tag)) break;
      // Other tags inside the word are stepped over whole and stay within the line, so DrawLine
      // still applies them.
      end += tag >= 0 ? 1 + nameLength : 1;
    }
    line.end = end;
    line.next = end;
    if (end < text.size() && text[end] == '\\') {
      size_t nameLength = 0;
      MatchTag(text, end, &nameLength);
      line.next = end + 1 + nameLength;  // the break that ends the word ends its line
    }
  }
  line.height = lastHeight >= 0 ? lastHeight : previousHeight;
  return line;
}

void CRichTextRenderer::DrawLine(IRichTextSurface& surface, std::string_view text, const Line& line, int x,
                                 int y, int availWidth, int availHeight, bool output) {
  std::string plain;
  for (size_t k = line.begin; k < line.end;) {
    size_t nameLength = 0;
    if (text[k] == '\\') {
      k += MatchTag(text, k, &nameLength) >= 0 ? 1 + nameLength : 1;
      continue;
    }
    plain += text[k++];
  }
  // The whole line is measured without its tags before any run selects a font, in the same font
  // LayOutLine used.
  int width = plain.empty() ? 0 : surface.Measure(plain).cx;
  int offset = 0;
  // With 100 available and a width of 60, centring starts at 20 and right alignment at 40. A line
  // that fills or exceeds the width starts at the left edge.
  if (width < availWidth) {
    switch (align_ & (kRichLeft | kRichCenter | kRichRight)) {
      case kRichCenter: offset = (availWidth - width) / 2; break;
      case kRichRight: offset = availWidth - width; break;
      default: break;
    }
  }
  int lastHeight = surface.Measure("A").cy;
  std::string run;
  // Ends a run: selects its font, draws it if allowed and moves offset past it. The font is
  // selected even without output, since the layout of the next line measures with it.
  auto flush = [&] {
    if (run.empty()) return;
    surface.SelectFont(font_);
    // In glyph mode the run's own text just triggers the fixed glyphs; its length doesn't matter.
    std::string_view shown = glyph_mode_ ? std::string_view(kGlyphRun) : std::string_view(run);
    bool fits = availHeight >= lastHeight - 1;
    SIZE extent = surface.Measure(shown);
    if (output && fits) {
      COLORREF previous = 0;
      if (highlight_) previous = surface.SetTextColor(highlight_color_);
      surface.TextOut(x + offset, y, shown);
      // The colour is put back at once, so the highlight colours this run alone.
      if (highlight_) surface.SetTextColor(previous);
    }
    offset += extent.cx;
    lastHeight = extent.cy;
    run.clear();
  };
  for (size_t k = line.begin; k < line.end;) {
    if (text[k] != '\\') {
      run += text[k++];
      continue;
    }
    size_t nameLength = 0;
    int tag = MatchTag(text, k, &nameLength);
    if (tag < 0) {
      ++k;
      continue;
    }
    // The text before a tag belongs to the old state, so it must go out before the tag changes
    // font_.
    flush();
    ApplyTag(tag);
    k += 1 + nameLength;
  }
  flush();
  base_font_ = font_;
}

int CRichTextRenderer::Pass(IRichTextSurface& surface, std::string_view text, int x, int top, int startY,
                            int availWidth, int availHeight, bool output) {
  StartPass(surface);
  int y = startY;
  int previousHeight = 0;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    // Spaces at the start of the text are kept, but those at the start of a later line are
    // dropped, also after a forced break.
    if (!first)
      while (start < text.size() && text[start] == ' ') ++start;
    if (start >= text.size()) break;
    Line line = LayOutLine(surface, text, start, availWidth, previousHeight);
    // A line may reach one pixel past the bottom: with 30 available and a height of 15 it shows at
    // y 16 but not at 17. Hidden lines are still processed to keep the state right.
    bool shown = output && y + line.height - 1 <= availHeight;
    DrawLine(surface, text, line, x, top + y, availWidth, availHeight, shown);
    y += line.height;
    previousHeight = line.height;
    first = false;
    if (line.next <= start) break;  // no progress: stop rather than repeat the line
    start = line.next;
  }
  next_y_ = y;
  return y;
}

// The height depends on availWidth alone, as nothing is output. The pass starts at 0, so the y it
// returns is the total height.
int CRichTextRenderer::MeasureText(IRichTextSurface& surface, const char* text, int length, const RECT& rect,
                                   const RECT& margins, int availWidth, int availHeight) {
  (void)rect;
  (void)margins;
  int height = Pass(surface, TextOf(text, length), 0, 0, 0, availWidth, availHeight, false);
  surface.SelectCallerFont();
  return height;
}

void CRichTextRenderer::Draw(IRichTextSurface& surface, const char* text, int length, const RECT& rect,
                             const RECT& margins, UINT align, COLORREF highlight) {
  highlight_color_ = highlight;
  align_ = align;
  int availWidth = rect.right - rect.left - margins.left - margins.right;
  int availHeight = rect.bottom - rect.top - margins.top - margins.bottom;
  // With no width left nothing is drawn and the surface isn't touched.
  if (availWidth < 1) return;
  int total = MeasureText(surface, text, length, rect, margins, availWidth, availHeight);
  int startY = 0;
  // Text that fills or exceeds the height starts at the top, and kRichTop wins over the other two
  // flags. With 100 available and a total of 40, the middle starts at 30 and the bottom at 59.
  if (total < availHeight && !(align & kRichTop)) {
    if (align & kRichMiddle)
      startY = (availHeight - total) / 2;
    else if (align & kRichBottom)
      startY = availHeight - total - 1;
  }
  Pass(surface, TextOf(text, length), rect.left + margins.left, rect.top + margins.top, startY, availWidth,
       availHeight, true);
  surface.SelectCallerFont();
}

void CRichTextRenderer::Draw(HDC dc, const char* text, int length, const RECT& rect, const RECT& margins,
                             UINT align, COLORREF highlight) {
  // Lives just for this call; its destructor selects the caller's font again and deletes the last
  // one made.
  CGdiRichTextSurface surface(dc);
  Draw(surface, text, length, rect, margins, align, highlight);
}

int CRichTextRenderer::MeasureText(HDC dc, const char* text, int length, const RECT& rect, const RECT& margins,
                                   int availWidth, int availHeight) {
  CGdiRichTextSurface surface(dc);
  return MeasureText(surface, text, length, rect, margins, availWidth, availHeight);
}

}  // namespace ui
