/*
 * Turns a string into the lines DrawText shows, leaving all measuring to the caller's width
 * function. LayOutText first has Preprocess strip the prefix marks and build a map back to the
 * source bytes. It then cuts the result at CR and LF, and Layouter breaks each paragraph into
 * spans. Spans, the prefix and ellipsis cuts are byte offsets into the processed text; only
 * modifiedText goes back through the map to the source.
 */
#include "platform/gdi/TextLayout.h"

#include <algorithm>

#include "platform/gdi/GdiText.h"

namespace platform::gdi {
namespace {

// Text after prefix processing, each byte remembering where it came from.
struct Processed {
  std::string text;
  // "a&&b" gives the text "a&b" and the entries 0, 2, 3, 4: a doubled '&' maps to its second byte.
  std::vector<size_t> source;  // one per byte of text, plus the end
  int prefix = -1;
};

Processed Preprocess(std::string_view in, UINT format) {
  Processed p;
  const bool prefixes = !(format & DT_NOPREFIX);
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (prefixes && c == '&') {
      if (i + 1 >= in.size()) break;  // a lone trailing '&' shows nothing
      // A later mark overwrites an earlier one, so the last marked character is underlined.
      if (in[i + 1] != '&' && !(format & DT_HIDEPREFIX)) p.prefix = int(p.text.size());
      ++i;
      c = in[i];
    }
    if (format & DT_SINGLELINE && (c == '\r' || c == '\n')) c = ' ';
    if (c == '\t' && !(format & DT_EXPANDTABS)) c = ' ';
    p.text += c;
    p.source.push_back(i);
  }
  // The extra entry lets a cut at the very end of the text be mapped too.
  p.source.push_back(in.size());
  return p;
}

// Steps over UTF-8 continuation bytes (10xxxxxx), so a cut never splits a character. Needs i <
// s.size().
size_t NextChar(std::string_view s, size_t i) {
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
    ++i;
  return i;
}

size_t PreviousChar(std::string_view s, size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
    --i;
  return i;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

struct Span {
  size_t begin;
  size_t end;
};

class Layouter {
 public:
  Layouter(const TextLayoutInput& input, const Processed& p) : in_(input), p_(p) {}

  int Width(size_t begin, size_t end) const {
    return LineWidth(std::string_view(p_.text).substr(begin, end - begin), in_.width, in_.tabWidth);
  }

  // Breaks one paragraph [begin, end) into lines.
  void BreakParagraph(size_t begin, size_t end, std::vector<Span>* lines) const {
    const std::string_view t = p_.text;
    if (!(in_.format & DT_WORDBREAK) || (in_.format & DT_SINGLELINE)) {
      lines->push_back({begin, end});
      return;
    }
    size_t lineStart = begin;
    bool first = true;
    // The first pass runs even when begin == end, so an empty paragraph still yields one empty
    // line.
    while (first || lineStart < end) {
      first = false;
      size_t lineEnd = lineStart;  // end of the last word that fits
      size_t next = end;           // where the following line starts
      size_t i = lineStart;
      bool any = false;
      while (true) {
        size_t wordStart = i;
        while (wordStart < end && IsBlank(t[wordStart]))
          ++wordStart;
        if (wordStart >= end) {
          // Only blanks remain; they stay on this line.
          if (!any) lineEnd = end;
          next = end;
          break;
        }
        size_t wordEnd = wordStart;
        while (wordEnd < end && !IsBlank(t[wordEnd]))
          ++wordEnd;
        // Measured from the line start, so blanks between words count. At 10 pixels a character
        // and a maxWidth of 50, "aaa bbb" measures 70 and breaks before "bbb".
        if (Width(lineStart, wordEnd) <= in_.maxWidth) {
          lineEnd = wordEnd;
          any = true;
          i = wordEnd;
          continue;
        }
        if (any) {
          next = wordStart;
          break;
        }
        // A word wider than the line.
        if (in_.format & DT_EDITCONTROL) {
          // Takes one character even if it is too wide; without that the loop would never advance.
          size_t cut = NextChar(t, wordStart);
          while (cut < wordEnd && Width(lineStart, NextChar(t, cut)) <= in_.maxWidth)
            cut = NextChar(t, cut);
          lineEnd = cut;
          next = cut;
        } else {
          lineEnd = wordEnd;
          next = wordEnd;
          while (next < end && IsBlank(t[next]))
            ++next;
        }
        break;
      }
      lines->push_back({lineStart, lineEnd});
      if (next >= end) break;
      lineStart = next;
      while (!(in_.format & DT_EDITCONTROL) && lineStart < end && IsBlank(t[lineStart]))
        ++lineStart;
    }
  }

  // The longest prefix of [begin, end) that fits with "..." after it.
  size_t EllipsisCut(size_t begin, size_t end) const {
    const std::string_view t = p_.text;
    auto fits = [&](size_t cut) {
      std::string s(t.substr(begin, cut - begin));
      s += "...";
      return LineWidth(s, in_.width, in_.tabWidth) <= in_.maxWidth;
    };
    // Tries cuts at word ends from the right. At 10 pixels a character and a maxWidth of 100, "one
    // two three" becomes "one two...". If not even the first word fits, the cut by characters
    // below takes over.
    if (in_.format & DT_WORD_ELLIPSIS) {
      for (size_t cut = end; cut > begin; --cut)
        if (IsBlank(t[cut - 1]) || cut == end) {
          size_t trimmed = cut;
          while (trimmed > begin && IsBlank(t[trimmed - 1]))
            --trimmed;
          if (trimmed > begin && fits(trimmed)) return trimmed;
        }
    }
    size_t cut = end;
    // May reach begin, which leaves just the dots even when they are too wide.
    while (cut > begin && !fits(cut))
      cut = PreviousChar(t, cut);
    return std::max(cut, begin);
  }

 private:
  const TextLayoutInput& in_;
  const Processed& p_;
};

}  // namespace

int LineWidth(std::string_view line,
              const std::function<int(std::string_view)>& width,
              int tabWidth) {
  int x = 0;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    x += width(
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    // A tab that starts on a stop moves to the next one: with stops every 8, x = 10 goes to 16 and
    // x = 16 to 24.
    if (tabWidth > 0) x = (x / tabWidth + 1) * tabWidth;
    start = tab + 1;
  }
  return x;
}

TextLayoutResult LayOutText(const TextLayoutInput& input) {
  const Processed p = Preprocess(input.text, input.format);
  Layouter layouter(input, p);
  std::vector<Span> spans;
  const std::string_view t = p.text;
  if (input.format & DT_SINGLELINE) {
    spans.push_back({0, t.size()});
  } else {
    size_t start = 0;
    // Running to i == t.size() closes the last paragraph, so "a\r\n" gives two lines, the second
    // empty.
    for (size_t i = 0; i <= t.size(); ++i) {
      if (i == t.size() || t[i] == '\r' || t[i] == '\n') {
        layouter.BreakParagraph(start, i, &spans);
        if (i < t.size() && t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
        start = i + 1;
      }
    }
  }

  TextLayoutResult result;
  const bool shorten =
      (input.format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS)) && !(input.format & DT_CALCRECT);
  for (const Span& span : spans) {
    TextLine line;
    size_t end = span.end;
    line.width = layouter.Width(span.begin, end);
    bool shortened = false;
    if (shorten && line.width > input.maxWidth) {
      end = layouter.EllipsisCut(span.begin, span.end);
      shortened = true;
    }
    line.text = std::string(t.substr(span.begin, end - span.begin));
    if (p.prefix >= 0 && size_t(p.prefix) >= span.begin && size_t(p.prefix) < end)
      line.prefix = int(size_t(p.prefix) - span.begin);
    if (shortened) {
      line.text += "...";
      line.width = LineWidth(line.text, input.width, input.tabWidth);
      if ((input.format & DT_MODIFYSTRING) && !result.modified) {
        result.modified = true;
        // Cuts the source, marks included: "&File name" cut after "File" gives "&File...". Lines
        // after the cut are dropped.
        result.modifiedText = std::string(input.text.substr(0, p.source[end])) + "...";
      }
    }
    result.lines.push_back(std::move(line));
  }
  return result;
}

}  // namespace platform::gdi
