// The archive of every record class: element order and VARIANT types, the
// default values, and the round trip through a VARIANT and through a stream.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "data/model/CCommentItem.h"
#include "data/model/CContactItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CStringItem.h"
#include "data/model/CSubscriber.h"
#include "data/model/CUserProfile.h"
#include "data/model/tests/ArchiveTestSupport.h"
#include "platform/com/VariantStream.h"
#include "testsupport/PrivateWorld.h"

namespace {

using archivetest::Archive;
using Types = std::vector<VARTYPE>;

class RecordArchiveTest : public qvtest::PrivateWorldTest {};

// The leading five elements these tests expect of each record, one number and four texts. A
// class's own fields therefore begin at index 5.
const Types kBase = {VT_I4, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR};

// Puts a class's own types behind the shared ones. The loop lists 17 of its own, so its archive
// has 5 + 17 = 22 elements, at indexes 0 to 21.
Types With(Types own) {
  Types all = kBase;
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

// The values are picked to show lossy storage: 4000000000 is above the signed 32-bit limit of
// 2147483647, -5 and -100 need a signed type, and the caption has a character of two UTF-8 bytes,
// so its byte and BSTR lengths differ. The caller owns the returned record, as with the other
// samples.
CLoopItem* SampleLoop() {
  auto* loop = new CLoopItem();
  loop->SetFlags(3);
  loop->SetLocalId(12);
  loop->SetLoopId(4000000000u);
  loop->SetOwnerName("owner");
  loop->SetCaption("Caf\xC3\xA9 loop");
  loop->SetDescription("desc");
  loop->SetKeywords("a b");
  loop->SetPublic(true);
  loop->SetShareable(true);
  loop->SetType("std");
  loop->SetMaxFrames(-5);
  loop->SetCreationDate(-100);
  loop->SetModifiedDate(1700000000);
  loop->SetLoopType(CLoopItem::kJoinedLoop);
  loop->SetNowPlaying(true);
  loop->SetUserCategory("Family");
  return loop;
}

CFrameItem* SampleFrame() {
  auto* frame = new CFrameItem();
  frame->SetFlags(1);
  frame->SetLocalId(5);
  frame->SetFrameId(6);
  frame->SetLoopId(7);
  frame->SetCaption("\xE6\x97\xA5\xE6\x9C\xAC");
  // The largest 32-bit value must come back unsigned, and the -90 below it must keep its sign in a
  // VT_I2.
  frame->SetOrderNum(0xFFFFFFFF);
  frame->SetRotation(-90);
  frame->SetUrl("qv://NoClick");
  frame->SetCreationDate(10);
  frame->SetExpirationDate(20);
  frame->SetSaveable(false);
  frame->SetMyFrame(true);
  frame->SetAuthorName("author");
  frame->SetThumbImageUrl("t");
  frame->SetZoomImageUrl("z");
  frame->SetZoomAdUrl("ad");
  frame->SetThumbImageWidth(144);
  frame->SetThumbImagePath("/cache/7/5_lr");
  return frame;
}

CCommentItem* SampleComment() {
  auto* c = new CCommentItem();
  c->SetLocalId(1);
  c->SetCommentId(2);
  c->SetLoopId(3);
  c->SetFrameId(4);
  c->SetAuthorName("me");
  // Ends in one character of four UTF-8 bytes, which takes two UTF-16 units in a BSTR.
  c->SetCommentText("nice \xF0\x9F\x98\x80");
  c->SetCreationDate(99);
  return c;
}

CContactItem* SampleContact() {
  auto* c = new CContactItem();
  c->SetLocalId(8);
  c->SetName("Bo");
  c->SetEmail("bo@example.org");
  return c;
}

CUserProfile* SampleProfile() {
  auto* p = new CUserProfile();
  p->SetFirstName("F");
  p->SetLastName("L");
  p->SetEmail("e@x.org");
  p->SetCountry("NO");
  p->SetZipCode("0150");
  p->SetAge("25-34");
  p->SetGender(2);
  p->SetOpaqueInfo("opaque");
  return p;
}

CSubscriber* SampleSubscriber() {
  auto* s = new CSubscriber();
  s->SetLocalId(1);
  s->SetSubscriberId(2);
  s->SetLoopId(3);
  s->SetName("member");
  s->SetJoiningDate(1234);
  return s;
}

// One row per record class. The sample is a function rather than an object, so each test gets a
// new record that it may change and must delete.
struct RecordCase {
  const char* name;
  std::function<CDataItem*()> sample;
  Types types;
};

// A class added here is covered by both the round trip and the read-back of defaults, as those
// tests loop over this list. The order within a type list matters, since it is compared element by
// element with the archive.
std::vector<RecordCase> Records() {
  return {
      {"loop", SampleLoop,
       With({VT_UI4, VT_UI4, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_BOOL, VT_BOOL, VT_BOOL, VT_BOOL,
             VT_BSTR, VT_I4, VT_I4, VT_I4, VT_I2, VT_BOOL, VT_BSTR})},
      {"frame", SampleFrame,
       With({VT_UI4, VT_UI4, VT_UI4, VT_BSTR, VT_UI4, VT_I2, VT_BSTR, VT_I4, VT_I4, VT_BOOL,
             VT_BOOL, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_UI4, VT_BSTR})},
      {"comment", SampleComment, With({VT_UI4, VT_UI4, VT_UI4, VT_UI4, VT_BSTR, VT_BSTR, VT_I4})},
      {"contact", SampleContact, With({VT_UI4, VT_BSTR, VT_BSTR})},
      {"profile", SampleProfile,
       With({VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR, VT_I2, VT_BSTR})},
      {"subscriber", SampleSubscriber, With({VT_UI4, VT_UI4, VT_UI4, VT_BSTR, VT_I4})},
      {"string", [] { return new CStringItem("text"); }, With({VT_BSTR})},
  };
}

TEST_F(RecordArchiveTest, FieldOrderTypesAndRoundTrip) {
  for (const RecordCase& c : Records()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CDataItem> record(c.sample());
    EXPECT_EQ(record->GetFieldCount(), static_cast<int>(c.types.size()));
    Archive a;
    record->SaveToVariant(a.get());
    EXPECT_EQ(a.Types(), c.types);

    std::unique_ptr<CDataItem> back(static_cast<CDataItem*>(record->CreateInstance()));
    // Guards the test itself: if a sample equalled a blank record, a load that did nothing would
    // pass the next check.
    EXPECT_FALSE(back->IsEqual(*record));
    back->LoadFromVariant(a.get());
    EXPECT_TRUE(back->IsEqual(*record));
    // Checked apart because IsEqual leaves the flags out.
    EXPECT_EQ(back->GetFlags(), record->GetFlags());

    // The same through the stream form, which has no count of its own.
    auto stream = platform::MemoryStream::Create();
    ASSERT_EQ(record->SaveToStream(stream.get()), S_OK);
    // Writing left the position at the end, so reading needs a rewind first.
    ASSERT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    std::unique_ptr<CDataItem> streamed(static_cast<CDataItem*>(record->CreateInstance()));
    ASSERT_EQ(streamed->LoadFromStream(stream.get()), S_OK);
    EXPECT_TRUE(streamed->IsEqual(*record));
    // With no count in the stream, the reader must stop by itself exactly at the last byte;
    // reading a field too few would leave a rest.
    EXPECT_EQ(stream->Position(), stream->Bytes().size());
  }
}

TEST_F(RecordArchiveTest, DefaultValuesInTheArchive) {
  struct Expect {
    ULONG index;
    LONG value;  // lVal for numbers, boolVal for flags, -2 for an empty text
  };
  // Looks only at the listed indexes. A VARIANT is a union, so the member read has to follow vt:
  // for a VT_I2, lVal would take in bytes that are not part of the value.
  auto check = [](const CDataItem& record, const std::vector<Expect>& expected) {
    Archive a;
    record.SaveToVariant(a.get());
    for (const Expect& e : expected) {
      SCOPED_TRACE(e.index);
      const VARIANT& v = a.At(e.index);
      if (e.value == -2) {
        ASSERT_EQ(v.vt, VT_BSTR);
        // SysStringLen answers 0 for a null pointer too, so this line is what tells an empty BSTR
        // from a missing one.
        ASSERT_NE(v.bstrVal, nullptr);
        EXPECT_EQ(SysStringLen(v.bstrVal), 0u);
      } else if (v.vt == VT_BOOL) {
        EXPECT_EQ(v.boolVal, e.value);
      } else if (v.vt == VT_I2) {
        EXPECT_EQ(v.iVal, e.value);
      } else {
        EXPECT_EQ(v.lVal, e.value);
      }
    }
  };
  constexpr LONG kText = -2, kTrue = VARIANT_TRUE, kFalse = VARIANT_FALSE;
  {
    SCOPED_TRACE("loop");
    check(CLoopItem(), {{0, 0},
                        {1, kText},
                        {4, kText},
                        {5, 0},
                        {6, 0},
                        {7, kText},
                        {10, kText},
                        {11, kFalse},
                        {14, kFalse},
                        {15, kText},
                        {16, 200},
                        {17, 0},
                        {18, 0},
                        {19, 1},
                        {20, kFalse},
                        {21, kText}});
  }
  {
    SCOPED_TRACE("frame");
    check(CFrameItem(), {{5, 0},
                         {7, 0},
                         {8, kText},
                         {9, 0},
                         {10, 0},
                         {11, kText},
                         {12, 0},
                         {13, 0},
                         {14, kTrue},
                         {15, kFalse},
                         {16, kText},
                         {19, kText},
                         {20, 0},
                         {21, kText}});
  }
  {
    SCOPED_TRACE("profile");
    check(CUserProfile(), {{5, kText}, {10, kText}, {11, 0}, {12, kText}});
  }
}

TEST_F(RecordArchiveTest, DefaultRecordsReadBackEqualToDefaults) {
  for (const RecordCase& c : Records()) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CDataItem> sample(c.sample());
    std::unique_ptr<CDataItem> fresh(static_cast<CDataItem*>(sample->CreateInstance()));
    Archive a;
    fresh->SaveToVariant(a.get());
    // The sample starts out filled, so a load that skipped zeros or empty texts would leave old
    // values behind and fail the comparison.
    sample->LoadFromVariant(a.get());
    EXPECT_TRUE(sample->IsEqual(*fresh));
  }
}

TEST_F(RecordArchiveTest, DefaultItemStreamBytes) {
  auto stream = platform::MemoryStream::Create();
  ASSERT_EQ(CDataItem().SaveToStream(stream.get()), S_OK);
  // Written out so that a changed stream layout fails here even when saving and loading still
  // agree with each other. The number takes 6 bytes and each of the four empty texts 8, which
  // makes 38 in all.
  std::vector<uint8_t> expected = {3, 0, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    expected.insert(expected.end(), {8, 0, 2, 0, 0, 0, 0, 0});
  EXPECT_EQ(stream->Bytes(), expected);
}

TEST_F(RecordArchiveTest, BrokenStreamFailsAndLeavesTheRecordAsItWas) {
  std::unique_ptr<CFrameItem> frame(SampleFrame());
  auto stream = platform::MemoryStream::Create();
  ASSERT_EQ(frame->SaveToStream(stream.get()), S_OK);
  const std::vector<uint8_t> bytes = stream->Bytes();

  // Cuts at nothing, inside the first element, right behind it (6 bytes), halfway, and one byte
  // short of the end.
  for (size_t keep : {size_t{0}, size_t{1}, size_t{6}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(keep);
    auto cut = platform::MemoryStream::Create({bytes.begin(), bytes.begin() + keep});
    std::unique_ptr<CFrameItem> target(SampleFrame());
    // Differs from the caption in the stream. In the last cut only one byte is missing, so a load
    // that assigned fields while reading would have replaced it by then.
    target->SetCaption("kept");
    EXPECT_EQ(target->LoadFromStream(cut.get()), STG_E_READFAULT);
    EXPECT_EQ(target->GetCaption(), "kept");
  }

  // A well-formed stream with a number where the caption belongs: the
  // status comes back instead of an exception.
  auto wrong = platform::MemoryStream::Create();
  for (int i = 0; i < 22; ++i) {
    // Agrees with a frame's 22 elements up to index 7; index 8, the caption, is the first to have
    // the wrong type.
    VARIANT v = archivetest::Value(i < 5 ? (i == 0 ? VT_I4 : VT_BSTR) : VT_UI4, 0);
    if (v.vt == VT_BSTR) v.bstrVal = nullptr;
    ASSERT_EQ(platform::WriteVariantToStream(wrong.get(), v), S_OK);
  }
  ASSERT_EQ(wrong->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
  CFrameItem target;
  EXPECT_EQ(target.LoadFromStream(wrong.get()), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(target.LoadFromStream(nullptr), E_POINTER);
  EXPECT_EQ(target.SaveToStream(nullptr), E_POINTER);
}

}  // namespace
