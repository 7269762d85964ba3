/*
 * Checks length-prefixed strings at three levels: the raw Sys functions and their memory layout,
 * the conversions between UTF-8 and UTF-16, and the owning Bstr class. The levels treat an
 * embedded NUL differently: the raw functions and Bstr copies keep it, while the conversions and
 * CopyToFirstNul stop there. Null and empty also stay distinct in the owner, though both have
 * length 0.
 */
#include "platform/com/Bstr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/ComMemory.h"
#include "platform/com/HResult.h"
#include "platform/text/Utf8.h"
#include "testsupport/PrivateWorld.h"

namespace {

class BstrTest : public qvtest::PrivateWorldTest {};

TEST_F(BstrTest, LengthPrefixAndTerminatorSurroundTheCharacters) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  uint32_t prefix;
  // The prefix sits in the four bytes before the pointer and counts bytes, not characters: three
  // characters give 6, without the terminator.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(s[1], 0);  // embedded NUL kept
  EXPECT_EQ(s[2], u'b');
  EXPECT_EQ(s[3], 0);  // terminator
  SysFreeString(s);

  BSTR bytes = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(SysStringByteLen(bytes), 3u);
  // Three bytes hold one whole two-byte character, so the length rounds down.
  EXPECT_EQ(SysStringLen(bytes), 1u);
  EXPECT_EQ(std::memcmp(bytes, "abc\0\0", 5), 0);
  SysFreeString(bytes);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST_F(BstrTest, Utf8RoundTripsThroughUtf16) {
  for (const char* text : {"", "plain", "Caf\xC3\xA9 \xE2\x82\xAC", "\xE6\x97\xA5\xE6\x9C\xAC",
                           "\xF0\x9F\x98\x80 smile"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16(text)), text);
  }
  // A character beyond U+FFFF takes four UTF-8 bytes and becomes a surrogate pair, two UTF-16
  // units.
  EXPECT_EQ(platform::Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string(u"\U0001F600"));
  EXPECT_EQ(platform::Utf8ToUtf16("\xE2\x82\xAC"), u"\u20AC");
}

TEST_F(BstrTest, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    const char* input;
    std::u16string expected;
  };
  // The number of replacements follows how far a sequence was valid. E2 82 is a proper start of a
  // three-byte character, so both bytes share one replacement. After E0 the byte 80 is not
  // allowed, so E0 is replaced alone and 80 and AF each count as stray.
  const Case cases[] = {
      {"a\x80z", u"a\uFFFDz"},                            // stray continuation byte
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong lead
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE2\x82", u"\uFFFD"},                            // truncated at the end
      {"\xE2\x82z", u"\uFFFDz"},                          // truncated before ASCII
      {"\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(platform::Utf8ToUtf16(c.input), c.expected);
  }
  // A high surrogate with no low one after it has no UTF-8 form and becomes U+FFFD, the bytes EF
  // BF BD.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(platform::Utf16ToUtf8(lone), "x\xEF\xBF\xBDy");
}

TEST_F(BstrTest, ConversionsStopAtTheFirstNul) {
  // The explicit length 5 puts the NUL inside the view; built from the literal alone, the view
  // would already end at "ab".
  BSTR s = platform::AllocBstrFromUtf8(std::string_view("ab\0cd", 5));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 2u);
  SysFreeString(s);

  const OLECHAR text[] = {u'x', 0, u'y'};
  BSTR with_nul = SysAllocStringLen(text, 3);
  EXPECT_EQ(platform::BstrToUtf8(with_nul), "x");
  SysFreeString(with_nul);
  EXPECT_EQ(platform::BstrToUtf8(nullptr), "");
}

TEST_F(BstrTest, OwnerCopiesByteExactlyAndKeepsNull) {
  const OLECHAR text[] = {u'x', 0, u'y'};
  platform::Bstr original;
  // Attach passes the string to the owner, so this test does not free it.
  original.Attach(SysAllocStringLen(text, 3));

  platform::Bstr copy = original;
  // Different pointers with equal content show a deep copy, so each owner can free its own string.
  EXPECT_NE(copy.get(), original.get());
  EXPECT_TRUE(copy == original);
  EXPECT_EQ(copy.Length(), 3u);

  platform::Bstr cut = platform::Bstr::CopyToFirstNul(original.get());
  EXPECT_EQ(cut.Length(), 1u);
  // "x" and "x\0y" agree up to the NUL, so the comparison has to go by the full length.
  EXPECT_FALSE(cut == original);

  platform::Bstr null_copy = platform::Bstr();
  EXPECT_TRUE(null_copy.IsNull());
  EXPECT_FALSE(null_copy == platform::Bstr::Empty());
  EXPECT_TRUE(platform::Bstr::CopyToFirstNul(nullptr).IsNull());
}

TEST_F(BstrTest, OwnerRaisesOutOfMemoryWhenACopyCannotBeAllocated) {
  platform::Bstr original("text");
  // Armed after original has its text, so the failure meets the copy's allocation. Fired() below
  // confirms that it was used.
  platform::ScopedComAllocFailure failure(1);
  try {
    platform::Bstr copy = original;
    FAIL() << "copy succeeded";
  } catch (const CAtlException& e) {
    EXPECT_EQ(e.m_hr, E_OUTOFMEMORY);
  }
  EXPECT_TRUE(failure.Fired());
  EXPECT_EQ(original.ToUtf8(), "text");
}

}  // namespace
