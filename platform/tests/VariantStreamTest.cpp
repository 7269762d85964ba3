/*
 * Checks the byte form in which a VARIANT is written to a stream and read back. A value is its
 * type as two little-endian bytes followed by its data; a text is a four-byte count of bytes and
 * then UTF-16 with a terminator. One table of cases serves both the exact round trip and the
 * truncation test, and further tests feed the reader bad counts and types. After a failed read the
 * target must be VT_EMPTY.
 */
#include "platform/com/VariantStream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/PrivateWorld.h"

namespace {

class VariantStreamTest : public qvtest::PrivateWorldTest {};

using Bytes = std::vector<uint8_t>;

// Sets the whole 8-byte field, so on a little-endian machine the narrower members see its low
// bytes.
VARIANT Make(VARTYPE vt, ULONGLONG bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.ullVal = bits;
  return v;
}

// A null argument gives a VT_BSTR with a null pointer, which the stream form keeps apart from an
// empty text.
VARIANT Text(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text ? platform::AllocBstrFromUtf8(text) : nullptr;
  return v;
}

ULONGLONG DoubleBits(double d) {
  ULONGLONG bits;
  std::memcpy(&bits, &d, 8);
  return bits;
}

struct Case {
  const char* name;
  VARIANT value;
  Bytes bytes;
};

// For "Hi" the count is 6: two letters and the terminator at two bytes each. A null text has count
// 0 and no terminator, while an empty value is written as type 0 followed by an empty text, count
// 2. Each call allocates new texts, so the caller has to clear the values.
std::vector<Case> Cases() {
  return {
      {"i1", Make(VT_I1, 0xFE), {16, 0, 0xFE}},
      {"ui1", Make(VT_UI1, 0x7F), {17, 0, 0x7F}},
      {"i2", Make(VT_I2, 0xFFFE), {2, 0, 0xFE, 0xFF}},
      {"bool", Make(VT_BOOL, 0xFFFF), {11, 0, 0xFF, 0xFF}},
      {"i4", Make(VT_I4, 0x01020304), {3, 0, 4, 3, 2, 1}},
      {"ui4", Make(VT_UI4, 0xFFFFFFFF), {19, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"error", Make(VT_ERROR, 0x8007000E), {10, 0, 0x0E, 0, 0x07, 0x80}},
      {"int", Make(VT_INT, 5), {22, 0, 5, 0, 0, 0}},
      {"r4", Make(VT_R4, 0x3F800000), {4, 0, 0, 0, 0x80, 0x3F}},
      {"r8", Make(VT_R8, DoubleBits(1.0)), {5, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"cy", Make(VT_CY, 12345), {6, 0, 0x39, 0x30, 0, 0, 0, 0, 0, 0}},
      {"i8", Make(VT_I8, 0x0102030405060708), {20, 0, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"bstr", Text("Hi"), {8, 0, 6, 0, 0, 0, 'H', 0, 'i', 0, 0, 0}},
      {"null bstr", Text(nullptr), {8, 0, 0, 0, 0, 0}},
      {"empty", Make(VT_EMPTY, 0), {0, 0, 2, 0, 0, 0, 0, 0}},
  };
}

Bytes Encode(const VARIANT& v) {
  auto stream = platform::MemoryStream::Create();
  EXPECT_EQ(platform::WriteVariantToStream(stream.get(), v), S_OK);
  return stream->Bytes();
}

TEST_F(VariantStreamTest, EachTypeHasItsExactBytesAndReadsBack) {
  for (Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.value), c.bytes);

    auto stream = platform::MemoryStream::Create(c.bytes);
    VARIANT back;
    VariantInit(&back);
    ASSERT_EQ(platform::ReadVariantFromStream(stream.get(), &back), S_OK);
    EXPECT_EQ(back.vt, c.value.vt);
    if (c.value.vt == VT_BSTR) {
      EXPECT_EQ(back.bstrVal == nullptr, c.value.bstrVal == nullptr);
      EXPECT_EQ(platform::BstrToUtf8(back.bstrVal), platform::BstrToUtf8(c.value.bstrVal));
    } else if (c.value.vt != VT_EMPTY) {
      // Compares only the bytes that the stream carries, such as 4 - 2 = 2 for the i2 case.
      size_t size = c.bytes.size() - 2;
      EXPECT_EQ(std::memcmp(&back.ullVal, &c.value.ullVal, size), 0);
    }
    // The reader must stop exactly at the end of its value, or a value stored after it would be
    // misread.
    EXPECT_EQ(stream->Position(), c.bytes.size());
    VariantClear(&back);
    VariantClear(&c.value);
  }
}

// Cuts each encoding at every length from 0 to one byte short. The target starts with a text, so
// the check for VT_EMPTY also shows that the old content does not survive a failed read.
TEST_F(VariantStreamTest, EveryTruncationIsAFailureAndLeavesNothing) {
  for (Case& c : Cases()) {
    for (size_t keep = 0; keep < c.bytes.size(); ++keep) {
      SCOPED_TRACE(std::string(c.name) + " keeping " + std::to_string(keep));
      auto stream = platform::MemoryStream::Create(Bytes(c.bytes.begin(), c.bytes.begin() + keep));
      VARIANT back = Text("previous");
      HRESULT hr = platform::ReadVariantFromStream(stream.get(), &back);
      EXPECT_TRUE(FAILED(hr));
      EXPECT_EQ(back.vt, VT_EMPTY);
    }
    VariantClear(&c.value);
  }
}

// The first two counts promise far more than the few bytes that follow. The third, 1, is less than
// the two bytes a terminator takes.
TEST_F(VariantStreamTest, ByteCountsTheStreamDoesNotHoldAreRefused) {
  struct Bad {
    const char* name;
    Bytes bytes;
  };
  const Bad bad[] = {
      {"huge count", {8, 0, 0xF0, 0xFF, 0xFF, 0x7F, 'a', 0}},
      {"count past the cap", {8, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}},
      {"count below a terminator", {8, 0, 1, 0, 0, 0, 0}},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    auto stream = platform::MemoryStream::Create(b.bytes);
    VARIANT back;
    VariantInit(&back);
    EXPECT_EQ(platform::ReadVariantFromStream(stream.get(), &back), STG_E_READFAULT);
    EXPECT_EQ(back.vt, VT_EMPTY);
  }
}

TEST_F(VariantStreamTest, TypesWithoutAStreamFormAreRefused) {
  auto stream = platform::MemoryStream::Create();
  VARIANT null_value = Make(VT_NULL, 0);
  EXPECT_EQ(platform::WriteVariantToStream(stream.get(), null_value), DISP_E_TYPEMISMATCH);
  // The refusal has to come before the type is written, or the stream would keep half a value.
  EXPECT_TRUE(stream->Bytes().empty());

  struct Tagged {
    const char* name;
    Bytes bytes;
    HRESULT expected;
  };
  // The type 0x200C, an array of VARIANT, and the type 1, null, are followed by a well-formed
  // empty text. They are still refused, with a different error from that for type 13.
  const Tagged tagged[] = {
      {"object", {13, 0, 0, 0, 0, 0}, DISP_E_BADVARTYPE},
      {"array as text", {0x0C, 0x20, 2, 0, 0, 0, 0, 0}, DISP_E_TYPEMISMATCH},
      {"null as text", {1, 0, 2, 0, 0, 0, 0, 0}, DISP_E_TYPEMISMATCH},
  };
  for (const Tagged& t : tagged) {
    SCOPED_TRACE(t.name);
    auto in = platform::MemoryStream::Create(t.bytes);
    VARIANT back;
    VariantInit(&back);
    EXPECT_EQ(platform::ReadVariantFromStream(in.get(), &back), t.expected);
    EXPECT_EQ(back.vt, VT_EMPTY);
  }
}

TEST_F(VariantStreamTest, LongTextsCrossInChunks) {
  std::string text(200000, 'q');
  // One odd letter far into the text makes a lost, repeated or misplaced chunk visible, which a
  // run of equal letters could hide.
  text[123456] = 'Z';
  VARIANT v = Text(text.c_str());
  auto stream = platform::MemoryStream::Create();
  ASSERT_EQ(platform::WriteVariantToStream(stream.get(), v), S_OK);
  // Writing leaves the position at the end, so the stream must be rewound before it is read.
  ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
  VARIANT back;
  VariantInit(&back);
  ASSERT_EQ(platform::ReadVariantFromStream(stream.get(), &back), S_OK);
  EXPECT_EQ(platform::BstrToUtf8(back.bstrVal), text);
  VariantClear(&back);
  VariantClear(&v);
}

}  // namespace
