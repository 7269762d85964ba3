#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Utf8Test, WellFormedTextRoundTripsThroughCodePointsAndUtf16) {
  struct Case {
    const char* utf8;
    std::u32string code_points;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", U"", u""},
      {"plain", U"plain", u"plain"},
      {"Caf\xC3\xA9", U"Caf\u00E9", u"Caf\u00E9"},         // two bytes
      {"\xE2\x82\xAC", U"\u20AC", u"\u20AC"},              // three bytes
      {"\xEF\xBF\xBF", U"\uFFFF", u"\uFFFF"},              // last of the BMP
      {"\xF0\x9F\x98\x80", U"\U0001F600", u"\U0001F600"},  // four bytes, a pair
      {"\xF4\x8F\xBF\xBF", U"\U0010FFFF", u"\U0010FFFF"},  // the last code point
      {"a\xC2\x80z\xF0\x90\x80\x80", U"a\u0080z\U00010000",
       u"a\u0080z\U00010000"},  // the first of each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(DecodeUtf8(c.utf8), c.code_points);
    EXPECT_EQ(EncodeUtf8(c.code_points), c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf8Test, MalformedBytesBecomeReplacementCharactersAndSwallowNothing) {
  struct Case {
    const char* input;
    std::u32string expected;
  };
  const Case cases[] = {
      {"a\x80z", U"a\uFFFDz"},                                      // a stray continuation byte
      {"\xFF\xFE", U"\uFFFD\uFFFD"},                                // bytes that lead nothing
      {"\xC0\xAF", U"\uFFFD\uFFFD"},                                // an overlong two-byte form
      {"\xC0\x80", U"\uFFFD\uFFFD"},                                // an overlong NUL
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},                      // an overlong three-byte form
      {"\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD"},            // an overlong four-byte form
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},                      // an encoded high surrogate
      {"\xED\xBF\xBF", U"\uFFFD\uFFFD\uFFFD"},                      // an encoded low surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},            // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},  // a five-byte form
      {"\xE2\x82", U"\uFFFD"},                                      // cut short at the end
      {"\xE2\x82z", U"\uFFFDz"},                                    // cut short before ASCII
      {"\xF0\x9F\x98\xC3\xA9", U"\uFFFD\u00E9"},                    // cut short before a sequence
      {"\xE2\x82\xE2\x82\xAC", U"\uFFFD\u20AC"},                    // cut short by a new lead
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(DecodeUtf8(c.input), c.expected);
    std::u16string utf16(c.expected.begin(), c.expected.end());
    EXPECT_EQ(Utf8ToUtf16(c.input), utf16) << "both decoders follow one rule";
  }
}

TEST(Utf8Test, EncodingWritesOnlyValidUtf8) {
  EXPECT_EQ(EncodeUtf8(U"x\xD800y"), "x\xEF\xBF\xBDy") << "a surrogate code point";
  EXPECT_EQ(EncodeUtf8(std::u32string(1, char32_t{0x110000})), "\xEF\xBF\xBD") << "past Unicode";
  const char16_t lone_high[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(Utf16ToUtf8(lone_high), "x\xEF\xBF\xBDy");
  const char16_t lone_low_at_end[] = {u'x', 0xDC00, 0};
  EXPECT_EQ(Utf16ToUtf8(lone_low_at_end), "x\xEF\xBF\xBD");
  const char16_t swapped[] = {0xDC00, 0xD800, 0};
  EXPECT_EQ(Utf16ToUtf8(swapped), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8Test, OneStepTellsAValidSequenceFromAReplacedByte) {
  const std::string_view text = "\xE2\x82\xAC\xEF\xBF\xBD\xFF";
  Utf8Step euro = DecodeUtf8At(text, 0);
  EXPECT_EQ(euro.code, U'\u20AC');
  EXPECT_EQ(euro.length, 3u);
  EXPECT_TRUE(euro.valid);
  Utf8Step written = DecodeUtf8At(text, 3);
  EXPECT_EQ(written.code, kReplacementCharacter);
  EXPECT_TRUE(written.valid) << "U+FFFD written out is a character like any other";
  Utf8Step bad = DecodeUtf8At(text, 6);
  EXPECT_EQ(bad.code, kReplacementCharacter);
  EXPECT_EQ(bad.length, 1u);
  EXPECT_FALSE(bad.valid);
}

}  // namespace
}  // namespace platform

namespace {

TEST(Utf8PrefixTest, ACutNeverSplitsACharacter) {
  const struct {
    const char* text;
    size_t limit;
    size_t expected;
  } cases[] = {
      {"abc", 5, 3},
      {"abc", 2, 2},
      {"a\xC3\xA9", 2, 1},           // é would be cut after its first byte
      {"a\xC3\xA9", 3, 3},
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, 3},  // two euro signs
      {"\xF0\x9F\x93\xB7", 3, 0},   // a four-byte character
      {"", 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::Utf8PrefixLength(c.text, c.limit), c.expected) << c.text << " " << c.limit;
}

}  // namespace
