#pragma once
// TinyXML parses nested elements by recursion and looks for a duplicate
// of each attribute among those before it, so files read from disk are
// measured first and refused when they nest deeper, or give one element (or
// the whole text) more attributes, than the reader allows.
#include <cstddef>
#include <string>
#include <string_view>

struct XmlShape {
  int depth = 0;
  // The most attributes of one element, and of all elements together.
  size_t element_attributes = 0;
  size_t attributes = 0;
};

// The largest shape a reader takes.
using XmlBounds = XmlShape;

// Measures `text` in one pass, as XmlElementDepth counts depth; an
// attribute is counted by its "=" outside quotes. Stops early once a bound
// is passed (the figure that passed it is then just over its bound).
XmlShape MeasureXml(const std::string& text, const XmlBounds& bounds);

// Empty when `text` keeps within the bounds; else why not, as a phrase
// ("nests deeper than 16 elements").
std::string XmlBoundsProblem(const std::string& text, const XmlBounds& bounds);

// The deepest element nesting of `text`, counting no further than just past
// `limit`. Quotes inside tags, comments, CDATA sections, declarations and
// processing instructions do not count; an empty element counts at its
// level; anything unclosed counts as open.
int XmlElementDepth(const std::string& text, int limit);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD. TinyXML steps
// over bytes by their UTF-8 lead byte, so it must only ever see valid UTF-8,
// and texts written as valid UTF-8 read back unchanged.
std::string ValidUtf8(std::string_view text);
