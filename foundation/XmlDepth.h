#pragma once
// TinyXML parses nested elements by recursion, so files read from disk are
// measured first and refused when they nest deeper than the reader allows.
#include <string>

// The deepest element nesting of `text`, counting no further than just past
// `limit`. Quotes inside tags, comments, CDATA sections, declarations and
// processing instructions do not count; an empty element counts at its
// level; anything unclosed counts as open.
int XmlElementDepth(const std::string& text, int limit);
