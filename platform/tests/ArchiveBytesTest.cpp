/*
 * Checks the conversion between a VARIANT array and its flat bytes, in both directions and at the
 * size limits. Archive builds and owns the arrays, while StreamForm, Repeat and OneText build the
 * byte strings to compare with or to feed in. Valid input must come back with the same types and
 * values. Refused input must give E_INVALIDARG and leave the caller's output as it was, so those
 * tests fill the output beforehand.
 */
#include "platform/ipc/ArchiveBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/Stream.h"
#include "platform/com/VariantArray.h"
#include "platform/com/VariantStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The bits go in through the widest integer member and are read back through the one that fits vt.
// On a little-endian machine 0xFFFF under VT_I2 therefore reads as iVal -1.
VARIANT Make(VARTYPE vt, ULONGLONG bits = 0) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.ullVal = bits;
  return v;
}

// A null pointer gives a VT_BSTR with a null string, which the tests keep apart from an empty one.
// The result owns its string and has to be cleared or handed on.
VARIANT Text(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text ? platform::AllocBstrFromUtf8(text) : nullptr;
  return v;
}

// Owns an archive VARIANT.
struct Archive {
  VARIANT v;
  Archive() { VariantInit(&v); }
  explicit Archive(std::vector<VARIANT> elements) {
    VariantInit(&v);
    platform::VariantArray array(static_cast<ULONG>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i)
      array.Emplace(static_cast<LONG>(i), std::move(elements[i]));
    array.MoveTo(&v);
  }
  ~Archive() { VariantClear(&v); }
  // Count and At read parray unchecked, so a default-built Archive must first be filled by
  // BytesToArchive. At does not check its index either.
  ULONG Count() const { return v.parray->rgsabound[0].cElements; }
  const VARIANT& At(ULONG i) const { return static_cast<const VARIANT*>(v.parray->pvData)[i]; }
};

// Writes the elements one after another with nothing before or between them, as an independent
// reference for what ArchiveToBytes should produce.
Bytes StreamForm(const Archive& archive) {
  auto stream = platform::MemoryStream::Create();
  for (ULONG i = 0; i < archive.Count(); ++i)
    EXPECT_EQ(platform::WriteVariantToStream(stream.get(), archive.At(i)), S_OK);
  return stream->Bytes();
}

void Append(Bytes& bytes, std::initializer_list<uint8_t> more) {
  bytes.insert(bytes.end(), more);
}

TEST(ArchiveBytesTest, RoundTripKeepsEveryTypeAndTheDifferencesAVariantListWouldLose) {
  // The list pairs values that are easily merged: null text with empty text, and VT_EMPTY with
  // VT_NULL. The all-ones numbers show whether signs survive, and the VT_I8 value needs more than
  // 32 bits.
  Archive archive({Make(VT_I2, 0xFFFF), Make(VT_I4, 0xFFFFFFFF), Make(VT_UI4, 7), Text(nullptr),
                   Text(""), Text("Grüße\xE2\x82\xAC"),
                   Make(VT_ERROR, static_cast<ULONG>(E_OUTOFMEMORY)), Make(VT_BOOL, 0xFFFF),
                   Make(VT_EMPTY), Make(VT_NULL), Make(VT_I8, 0x123456789ULL), Make(VT_UI1, 200)});
  Bytes bytes;
  ASSERT_EQ(platform::ArchiveToBytes(archive.v, &bytes), S_OK);

  Archive back;
  ASSERT_EQ(platform::BytesToArchive(bytes, &back.v), S_OK);
  ASSERT_EQ(back.v.vt, VT_ARRAY | VT_VARIANT);
  ASSERT_EQ(back.Count(), archive.Count());
  for (ULONG i = 0; i < archive.Count(); ++i)
    EXPECT_EQ(back.At(i).vt, archive.At(i).vt) << "element " << i;
  EXPECT_EQ(back.At(0).iVal, -1);
  EXPECT_EQ(back.At(1).lVal, -1);
  EXPECT_EQ(back.At(2).ulVal, 7u);
  EXPECT_EQ(back.At(3).bstrVal, nullptr);
  ASSERT_NE(back.At(4).bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(back.At(4).bstrVal), 0u);
  EXPECT_EQ(platform::BstrToUtf8(back.At(5).bstrVal), "Grüße\xE2\x82\xAC");
  EXPECT_EQ(back.At(6).scode, E_OUTOFMEMORY);
  EXPECT_EQ(back.At(7).boolVal, VARIANT_TRUE);
  EXPECT_EQ(back.At(10).llVal, 0x123456789LL);
  EXPECT_EQ(back.At(11).bVal, 200);
}

TEST(ArchiveBytesTest, WireFormIsTheStreamFormOfEachElement) {
  Archive archive({Make(VT_I2, 3), Text("ab"), Text(nullptr), Make(VT_ERROR, 5), Make(VT_EMPTY)});
  Bytes bytes;
  ASSERT_EQ(platform::ArchiveToBytes(archive.v, &bytes), S_OK);
  EXPECT_EQ(bytes, StreamForm(archive));
  // VT_NULL has no stream form of its own: its tag and a null text.
  Archive null_only({Make(VT_NULL)});
  ASSERT_EQ(platform::ArchiveToBytes(null_only.v, &bytes), S_OK);
  // The tag 1 takes two bytes, low byte first, and the count 0 takes four.
  EXPECT_EQ(bytes, (Bytes{1, 0, 0, 0, 0, 0}));
}

TEST(ArchiveBytesTest, NoElementsAreNoBytes) {
  Archive empty(std::vector<VARIANT>{});
  // The leftover byte shows that a successful call replaces the output instead of appending to it.
  Bytes bytes{9};
  ASSERT_EQ(platform::ArchiveToBytes(empty.v, &bytes), S_OK);
  EXPECT_TRUE(bytes.empty());
  Archive back;
  ASSERT_EQ(platform::BytesToArchive(bytes, &back.v), S_OK);
  EXPECT_EQ(back.v.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(back.Count(), 0u);
}

Bytes Repeat(std::initializer_list<uint8_t> element, size_t times) {
  Bytes bytes;
  bytes.reserve(element.size() * times);
  for (size_t i = 0; i < times; ++i)
    Append(bytes, element);
  return bytes;
}

// One BSTR element whose wire form is exactly size bytes (size even, >= 8).
Bytes OneText(size_t size) {
  // Two bytes of tag and four of count come off the size. The count is in bytes and includes the
  // two-byte terminator, so size 8 gives count 2 and a text without characters.
  const uint32_t count = static_cast<uint32_t>(size - 6);
  Bytes bytes{VT_BSTR,
              0,
              static_cast<uint8_t>(count),
              static_cast<uint8_t>(count >> 8),
              static_cast<uint8_t>(count >> 16),
              static_cast<uint8_t>(count >> 24)};
  bytes.resize(size, 'a');
  bytes[size - 2] = bytes[size - 1] = 0;
  return bytes;
}

TEST(ArchiveBytesTest, LimitsHoldUpToTheirBoundExactly) {
  Archive back;
  // At three bytes each, 2^20 elements take 3 MiB, well below the byte limit, so this call tests
  // the element limit alone.
  ASSERT_EQ(
      platform::BytesToArchive(Repeat({VT_UI1, 0, 1}, platform::kMaxArchiveElements), &back.v),
      S_OK);
  EXPECT_EQ(back.Count(), platform::kMaxArchiveElements);
  ASSERT_EQ(platform::BytesToArchive(OneText(platform::kMaxArchiveBytes), &back.v), S_OK);
  // The 8 bytes are the tag (2), the count (4) and the terminator (2), which SysStringByteLen
  // leaves out.
  EXPECT_EQ(SysStringByteLen(back.At(0).bstrVal), platform::kMaxArchiveBytes - 8);
}

TEST(ArchiveBytesTest, BadBytesAreRefusedAndTheCallersVariantKept) {
  Bytes i4{VT_I4, 0, 1, 2, 3, 4};
  Bytes trailing = i4;
  // One more byte after a complete element can only be the start of a tag that is cut short.
  Append(trailing, {VT_I4});
  // The count claims 0x7FFFFFFF bytes where two follow, so it has to be checked against what is
  // left before anything is allocated or copied.
  Bytes long_text{VT_BSTR, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0};
  // Under a VT_BSTR tag the same count and terminator would be a well-formed empty text; VT_NULL
  // allows only the count 0.
  Bytes odd_null{VT_NULL, 0, 2, 0, 0, 0, 0, 0};
  // The oversized text is two bytes over because OneText needs an even size. The element case
  // still fits the byte limit, so only its count can get it refused.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"over 8 MiB", OneText(platform::kMaxArchiveBytes + 2)},
      {"over 2^20 elements", Repeat({VT_UI1, 0, 1}, platform::kMaxArchiveElements + 1)},
      {"VT_R8", {VT_R8, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"VT_DATE", {VT_DATE, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"VT_CY", {VT_CY, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"VT_DISPATCH", {VT_DISPATCH, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"VT_UNKNOWN", {VT_UNKNOWN, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"nested array", {0x0C, 0x20, 0, 0, 0, 0}},
      {"by reference", {VT_I4, 0x40, 0, 0, 0, 0}},
      {"unknown tag", {0x99, 0, 0, 0, 0, 0}},
      {"half a tag", {VT_I4}},
      {"a tag alone", {VT_I4, 0}},
      {"number cut short", {VT_I4, 0, 1, 2}},
      {"text longer than the bytes", long_text},
      {"text count cut short", {VT_BSTR, 0, 4, 0}},
      {"trailing byte", trailing},
      {"VT_NULL holding a text", odd_null},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT kept = Text("kept");
    BSTR before = kept.bstrVal;
    EXPECT_EQ(platform::BytesToArchive(c.bytes, &kept), E_INVALIDARG);
    EXPECT_EQ(kept.vt, VT_BSTR);
    // Equal text alone would also pass if the string had been freed and made anew; the same
    // pointer rules that out.
    EXPECT_EQ(kept.bstrVal, before);
    EXPECT_EQ(platform::BstrToUtf8(kept.bstrVal), "kept");
    VariantClear(&kept);
  }
}

TEST(ArchiveBytesTest, WhatTheReaderWouldRefuseIsNeverWritten) {
  // The first element can be written and the second cannot, so this also shows that no partial
  // output reaches the caller.
  Archive r8({Make(VT_I4, 1), Make(VT_R8, 0)});
  Archive date({Make(VT_DATE, 0)});
  // The characters alone, at two bytes each, fill the 8 MiB; tag, count and terminator push the
  // element 8 bytes over.
  Archive huge({Text(std::string(platform::kMaxArchiveBytes / 2, 'x').c_str())});
  VARIANT number = Make(VT_I4, 1);
  const struct {
    const char* name;
    const VARIANT* value;
  } cases[] = {{"not an array", &number},
               {"VT_R8 element", &r8.v},
               {"VT_DATE element", &date.v},
               {"over 8 MiB", &huge.v}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes{1, 2, 3};
    EXPECT_EQ(platform::ArchiveToBytes(*c.value, &bytes), E_INVALIDARG);
    EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
  }
}

}  // namespace
