/*
 * Converts between UTF-8, UTF-16 and code points without ever failing: malformed input turns into
 * the replacement character U+FFFD. Decoding goes through DecodeUtf8At, which reports how many
 * bytes it used so that callers can step through the text, and encoding goes through AppendUtf8. A
 * separate helper finds where to cut UTF-8 text without splitting a character.
 */
#include "platform/text/Utf8.h"

namespace platform {

namespace {

// Surrogates are excluded because they are only halves of UTF-16 pairs and not characters of their
// own.
bool IsScalar(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

}  // namespace

// The index must be inside the text, as the lead byte is read unchecked. The returned length is at
// least 1, so a loop that adds it makes progress even on bad bytes.
Utf8Step DecodeUtf8At(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  // The range of the second byte rules out longer forms than needed,
  // surrogates and values past U+10FFFF; later bytes are plain continuation
  // bytes.
  size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
  char32_t code = 0;
  // Leads C0 and C1 could only start overlong forms, and F5 and above lie past U+10FFFF. These and
  // stray continuation bytes leave need at 0 and are replaced one byte at a time.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  size_t k = 1;
  // For E2 82 AC the code grows from 2 to 0x82 to 0x20AC, and k ends at 3, past need. If a letter
  // follows E2 82 instead, the loop stops at k = 2: those two bytes become one replacement and the
  // letter is decoded next.
  for (; k <= need && at + k < text.size(); ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (k == 1 ? (next < low || next > high) : (next & 0xC0) != 0x80) break;
    code = (code << 6) | (next & 0x3F);
  }
  // The lead and the good bytes after it become one replacement.
  if (need == 0 || k <= need) return {kReplacementCharacter, need == 0 ? 1 : k, false};
  return {code, need + 1, true};
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  // Each step uses at least one byte, so the byte count is enough room for the code points.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Step step = DecodeUtf8At(text, i);
    out.push_back(step.code);
    i += step.length;
  }
  return out;
}

void AppendUtf8(std::string* out, char32_t c) {
  if (!IsScalar(c)) c = kReplacementCharacter;
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9, for example, becomes C3 A9: the top bits 3 go into the lead and the low six bits,
    // 0x29, into the second byte.
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string EncodeUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text)
    AppendUtf8(&out, c);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Utf8Step step = DecodeUtf8At(text, i);
    i += step.length;
    char32_t c = step.code;
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower bits 0x200 give the pair D83D DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Reverses the split: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of
      // i keeps the second half from being read again.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(&out, c);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

// Returns the longest length up to limit that does not cut a character of valid UTF-8. For the
// bytes 61 C3 A9 and limit 2, the byte at 2 is a continuation, so the length drops to 1, where a
// lead byte stands. The first check also guarantees that text[limit] exists.
size_t Utf8PrefixLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t length = limit;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

}  // namespace platform
