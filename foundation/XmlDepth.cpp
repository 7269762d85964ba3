/*
 * Measures the nesting and attribute counts of XML text in one pass, without building a tree or
 * checking that the text is well formed. MeasureXml does the scan; XmlElementDepth runs it with a
 * depth bound alone, and XmlBoundsProblem puts the first exceeded bound into words. ValidUtf8 is
 * independent of them and passes text through a decode and encode round trip.
 */
#include "foundation/XmlDepth.h"

#include <cstring>

#include "platform/text/Utf8.h"

std::string ValidUtf8(std::string_view text) {
  return platform::EncodeUtf8(platform::DecodeUtf8(text));
}

XmlShape MeasureXml(const std::string& text, const XmlBounds& bounds) {
  XmlShape shape;
  int depth = 0;
  size_t i = 0;
  const size_t n = text.size();
  // A construct that is never closed moves to the end of the text, which ends the scan.
  auto skip_past = [&](const char* end) {
    const size_t at = text.find(end, i);
    i = at == std::string::npos ? n : at + std::strlen(end);
  };
  auto within = [&] {
    return shape.depth <= bounds.depth && shape.element_attributes <= bounds.element_attributes &&
           shape.attributes <= bounds.attributes;
  };
  // The scan stops at the first exceeded bound, so the figures are then not totals: ten nested
  // elements under a depth bound of 3 measure 4.
  while (i < n && within()) {
    // Comments and CDATA are tested before the general "<!", which would end them at the first ">"
    // inside their text.
    if (text[i] != '<') {
      ++i;
    } else if (text.compare(i, 4, "<!--") == 0) {
      skip_past("-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      skip_past("]]>");
    } else if (text.compare(i, 2, "<?") == 0) {
      skip_past("?>");
    } else if (text.compare(i, 2, "<!") == 0) {
      skip_past(">");
    } else if (text.compare(i, 2, "</") == 0) {
      skip_past(">");
      // Surplus end tags cannot take the depth below 0.
      if (depth > 0) --depth;
    } else {
      // A start tag: its end is the first '>' outside a quoted value.
      char quote = 0;
      char previous = 0;
      size_t attributes = 0;
      for (++i; i < n; ++i) {
        const char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '=') {
          // Attributes are counted by "=" outside quotes, so a="x=y" counts once.
          ++attributes;
        } else if (c == '>') {
          break;
        }
        previous = c;
      }
      // In an unfinished tag this goes one past the end, which the loop condition tolerates.
      ++i;
      const int level = depth + 1;
      if (level > shape.depth) shape.depth = level;
      // A self-closing tag counts for the maximum but opens no level: "<a><b/><c/></a>" measures
      // 2.
      if (previous != '/') depth = level;
      if (attributes > shape.element_attributes) shape.element_attributes = attributes;
      shape.attributes += attributes;
    }
  }
  return shape;
}

int XmlElementDepth(const std::string& text, int limit) {
  XmlBounds bounds;
  bounds.depth = limit;
  // The largest size_t value cannot be exceeded, so depth alone can stop the scan and the result
  // is at most limit + 1 for a limit of 0 or more.
  bounds.element_attributes = static_cast<size_t>(-1);
  bounds.attributes = static_cast<size_t>(-1);
  return MeasureXml(text, bounds).depth;
}

std::string XmlBoundsProblem(const std::string& text, const XmlBounds& bounds) {
  const XmlShape shape = MeasureXml(text, bounds);
  if (shape.depth > bounds.depth) {
    return "nests deeper than " + std::to_string(bounds.depth) + " elements";
  }
  if (shape.element_attributes > bounds.element_attributes) {
    return "has an element with more than " + std::to_string(bounds.element_attributes) +
           " attributes";
  }
  if (shape.attributes > bounds.attributes) {
    return "has more than " + std::to_string(bounds.attributes) + " attributes";
  }
  // Empty text means that all three bounds hold.
  return std::string();
}
