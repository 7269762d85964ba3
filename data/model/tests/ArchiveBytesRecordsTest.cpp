// Every record and array class through the archive's bus bytes: what a
// client reads back must archive to exactly what the server saved.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "data/model/CCommentItemArray.h"
#include "data/model/CContactArray.h"
#include "data/model/CFrameArray.h"
#include "data/model/CLoopArray.h"
#include "data/model/CStringItemArray.h"
#include "data/model/CStudioFrameItem.h"
#include "data/model/CSubscriberArray.h"
#include "data/model/CUserProfile.h"
#include "data/model/tests/ArchiveTestSupport.h"
#include "platform/ipc/ArchiveBytes.h"
#include "testsupport/PrivateWorld.h"

namespace {

using archivetest::Archive;
using Bytes = std::vector<uint8_t>;

// Adds nothing to the shared fixture; it only gives these tests their suite name.
class ArchiveBytesRecordsTest : public qvtest::PrivateWorldTest {};

// Element i of a field of type vt, different from the defaults and from its
// neighbours, so a field read into the wrong place shows.
VARIANT FieldValue(VARTYPE vt, ULONG i) {
  switch (vt) {
    case VT_I2:
      // The mask keeps the low 16 bits: i = 0 gives 0xFFFF and i = 2 gives 0xFFFD, which are -1
      // and -3 as a SHORT.
      return archivetest::Value(VT_I2, static_cast<SHORT>(-1 - static_cast<int>(i)) & 0xFFFF);
    case VT_I4:
      // Negative values, from -1000 downwards, so that a lost sign shows.
      return archivetest::Value(VT_I4, static_cast<ULONG>(-1000 - static_cast<int>(i)));
    case VT_UI4:
      // The top bit is set, so i = 5 gives 0x80000005, a value beyond the range of a signed LONG.
      return archivetest::Value(VT_UI4, 0x80000000u + i);
    case VT_BOOL:
      return archivetest::Value(VT_BOOL, static_cast<USHORT>(VARIANT_TRUE));
    case VT_BSTR:
      // The ü puts a character outside ASCII into each text, so the text encoding is tested as
      // well.
      return archivetest::TextValue(("f" + std::to_string(i) + " ü").c_str());
    default:
      return archivetest::Value(vt);
  }
}

// An archive shaped like the default one, every element given a value.
void Filled(const Archive& shape, Archive& out) {
  // Only the count and the types come from shape. The position picks the value, so a text at
  // position 3 becomes "f3 ü".
  std::vector<VARIANT> elements;
  for (ULONG f = 0; f < shape.Count(); ++f)
    elements.push_back(FieldValue(shape.At(f).vt, f));
  archivetest::Build(out, std::move(elements));
}

Bytes ToBytes(const VARIANT& archive) {
  Bytes bytes;
  // An ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // the caller goes on with whatever bytes there are.
  EXPECT_EQ(platform::ArchiveToBytes(archive, &bytes), S_OK);
  return bytes;
}

template <class T>
std::function<std::unique_ptr<CDataItem>()> Record() {
  // A factory and not an object, because one table row needs several fresh records: one to fill,
  // one to compare with and one to receive.
  return [] { return std::make_unique<T>(); };
}

template <class T>
std::function<std::unique_ptr<CDataItemArray>()> Array() {
  return [] { return std::make_unique<T>(); };
}

// A default record gives the layout, values of matching types are loaded into it, and its archive
// is turned into bytes. A second record loads those bytes and has to save to the same ones. The
// byte comparison also covers base elements that IsEqual may pass over.
TEST_F(ArchiveBytesRecordsTest, EveryRecordReadsBackFromItsBytesFieldForField) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<CDataItem>()> make;
  } records[] = {
      {"CDataItem", Record<CDataItem>()},       {"CLoopItem", Record<CLoopItem>()},
      {"CFrameItem", Record<CFrameItem>()},     {"CStudioFrameItem", Record<CStudioFrameItem>()},
      {"CCommentItem", Record<CCommentItem>()}, {"CContactItem", Record<CContactItem>()},
      {"CStringItem", Record<CStringItem>()},   {"CSubscriber", Record<CSubscriber>()},
      {"CUserProfile", Record<CUserProfile>()},
  };
  for (const auto& c : records) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CDataItem> record = c.make();
    Archive shape;
    // The layout is taken from the class itself, so an element added to its archive is covered
    // without a change here.
    record->SaveToVariant(shape.get());
    Archive filled;
    Filled(shape, filled);
    record->LoadFromVariant(filled.get());
    // The plain base record skips the IsEqual checks and is judged by its element types and bytes
    // alone.
    const bool plain_item = std::string(c.name) == "CDataItem";
    if (!plain_item) {
      // Without this check, a load that did nothing would pass the rest of the test on default
      // values.
      ASSERT_FALSE(record->IsEqual(*c.make())) << "the values were taken";
    }
    Archive saved;
    record->SaveToVariant(saved.get());
    const Bytes bytes = ToBytes(*saved);
    ASSERT_FALSE(bytes.empty());

    Archive received;
    ASSERT_EQ(platform::BytesToArchive(bytes, received.get()), S_OK);
    // Compared before a record reads the archive, so a changed element type shows by itself and
    // not only through a field.
    EXPECT_EQ(received.Types(), saved.Types());
    std::unique_ptr<CDataItem> client = c.make();
    client->LoadFromVariant(received.get());
    if (!plain_item) {
      EXPECT_TRUE(client->IsEqual(*record));
    }
    Archive again;
    client->SaveToVariant(again.get());
    EXPECT_EQ(ToBytes(*again), bytes);
  }
}

// Builds the source archive by hand instead of filling records, so the first load already tests
// the count-then-records layout. The list is then saved, turned into bytes, read by a second list
// and saved again.
TEST_F(ArchiveBytesRecordsTest, EveryArrayReadsBackItsRecordsInOrder) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<CDataItemArray>()> make;
  } arrays[] = {
      {"CDataItemArray", Array<CDataItemArray>()},
      {"CLoopArray", Array<CLoopArray>()},
      {"CFrameArray", Array<CFrameArray>()},
      {"CCommentItemArray", Array<CCommentItemArray>()},
      {"CContactArray", Array<CContactArray>()},
      {"CStringItemArray", Array<CStringItemArray>()},
      {"CSubscriberArray", Array<CSubscriberArray>()},
  };
  for (const auto& c : arrays) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CDataItemArray> records = c.make();
    // The new element is not in the list, so the test owns it; it serves only to show the layout
    // of one record.
    std::unique_ptr<CDataItem> one(records->CreateElement());
    Archive shape;
    one->SaveToVariant(shape.get());
    // Count, then three records of distinct values.
    Archive source;
    // The records follow the count without separators: with 7 elements each, the archive has 1 + 3
    // * 7 = 22.
    std::vector<VARIANT> elements{archivetest::Value(VT_I4, 3)};
    for (ULONG r = 0; r < 3; ++r) {
      // The factor 100 keeps the records apart while each has at most 100 elements: field 2 gets
      // the numbers 2, 102 and 202.
      for (ULONG f = 0; f < shape.Count(); ++f)
        elements.push_back(FieldValue(shape.At(f).vt, r * 100 + f));
    }
    archivetest::Build(source, std::move(elements));
    records->ReloadFromArray(source.get());
    ASSERT_EQ(records->GetCount(), 3);
    Archive saved;
    records->SaveToVariant(saved.get());
    const Bytes bytes = ToBytes(*saved);

    Archive received;
    ASSERT_EQ(platform::BytesToArchive(bytes, received.get()), S_OK);
    std::unique_ptr<CDataItemArray> client = c.make();
    client->ReloadFromArray(received.get());
    ASSERT_EQ(client->GetCount(), 3);
    Archive again;
    client->SaveToVariant(again.get());
    // Texts and numbers differ from record to record, so swapped records would give other bytes
    // here.
    EXPECT_EQ(ToBytes(*again), bytes);
  }
}

// Pins the exact bytes, where the tests above only compare one encoding with another.
TEST_F(ArchiveBytesRecordsTest, EmptyArrayTravelsAsItsCountAlone) {
  CFrameArray frames;
  Archive saved;
  frames.SaveToVariant(saved.get());
  const Bytes bytes = ToBytes(*saved);
  // Six bytes: the 16-bit type with its low byte first, then the 32-bit count of 0.
  EXPECT_EQ(bytes, (Bytes{VT_I4, 0, 0, 0, 0, 0}));
  Archive received;
  ASSERT_EQ(platform::BytesToArchive(bytes, received.get()), S_OK);
  CFrameArray client;
  client.ReloadFromArray(received.get());
  EXPECT_EQ(client.GetCount(), 0);
}

}  // namespace
