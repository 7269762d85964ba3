#pragma once
// TinyXML parses nested elements by recursion, so files read from disk are
// measured first and refused when they nest deeper than the reader allows.
#include <string>
#include <string_view>

// The deepest element nesting of `text`, counting no further than just past
// `limit`. Quotes inside tags, comments, CDATA sections, declarations and
// processing instructions do not count; an empty element counts at its
// level; anything unclosed counts as open.
int XmlElementDepth(const std::string& text, int limit);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD. TinyXML steps
// over bytes by their UTF-8 lead byte, so it must only ever see valid UTF-8,
// and texts written as valid UTF-8 read back unchanged.
std::string ValidUtf8(std::string_view text);
