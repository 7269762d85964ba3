#include "foundation/XmlDepth.h"

#include <cstring>

#include "platform/com/Bstr.h"

std::string ValidUtf8(std::string_view text) {
  return platform::Utf16ToUtf8(platform::Utf8ToUtf16(text));
}

int XmlElementDepth(const std::string& text, int limit) {
  int depth = 0;
  int deepest = 0;
  size_t i = 0;
  const size_t n = text.size();
  auto skip_past = [&](const char* end) {
    const size_t at = text.find(end, i);
    i = at == std::string::npos ? n : at + std::strlen(end);
  };
  while (i < n && deepest <= limit) {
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
      if (depth > 0) --depth;
    } else {
      // A start tag: its end is the first '>' outside a quoted value.
      char quote = 0;
      char previous = 0;
      for (++i; i < n; ++i) {
        const char c = text[i];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
        previous = c;
      }
      ++i;
      const int level = depth + 1;
      if (level > deepest) deepest = level;
      if (previous != '/') depth = level;
    }
  }
  return deepest;
}
