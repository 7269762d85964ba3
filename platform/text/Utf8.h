// The one UTF-8 codec of the program. 8-bit text is UTF-8 everywhere; these
// convert it to code points and to UTF-16 and back.
//
// Decoding: what is not UTF-8 becomes U+FFFD, one for each byte that cannot
// start a sequence (a stray continuation byte, C0, C1, F5 to FF) and one for
// a sequence that is cut short or goes wrong after its start (the lead and
// the good bytes so far); the byte that broke it is read afresh. So longer
// forms than needed, encoded surrogates and values past U+10FFFF give one
// U+FFFD per byte, and no valid character is ever swallowed.
// Encoding: a surrogate or a value past U+10FFFF is written as U+FFFD, so the
// output is always valid UTF-8; a lone surrogate in UTF-16 likewise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One step of decoding: the sequence that starts at text[at]. `length` is
// how many bytes it takes, `valid` whether it is a well-formed sequence;
// when it is not, `code` is U+FFFD and `length` what the replacement stands
// for.
struct Utf8Step {
  char32_t code;
  size_t length;
  bool valid;
};
Utf8Step DecodeUtf8At(std::string_view text, size_t at);

std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);
void AppendUtf8(std::string* out, char32_t code);

// How many bytes of `text` fit in `limit` without splitting a character:
// a cut backs up to the start of the character it would fall in.
size_t Utf8PrefixLength(std::string_view text, size_t limit);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
