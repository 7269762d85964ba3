/*
 * Checks how an array of data items turns into one flat VARIANT archive and back: element 0 holds
 * the record count, and the fields of each record follow in array order. SaveToVariant builds the
 * archive, ReloadFromArray replaces the array's content from it, and ReadFromArray appends,
 * starting at an index the caller passes in and gets back moved on. Several tests damage or resize
 * a saved archive, read it again and compare local ids, with ErrorOf turning a raised _com_error
 * into an HRESULT.
 */
#include "data/model/CDataItemArray.h"

#include <gtest/gtest.h>

#include "data/model/CContactArray.h"
#include "data/model/CFrameArray.h"
#include "data/model/CLoopArray.h"
#include "data/model/CStringItemArray.h"
#include "data/model/tests/ArchiveTestSupport.h"
#include "testsupport/PrivateWorld.h"

namespace {

using archivetest::Archive;
using archivetest::Value;

class CDataItemArrayTest : public qvtest::PrivateWorldTest {};

HRESULT ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const _com_error& e) {
    return e.Error();
  }
  return S_OK;
}

void AddContacts(CContactArray& array, std::initializer_list<DWORD> ids) {
  for (DWORD id : ids) {
    auto* c = new CContactItem();
    c->SetLocalId(id);
    c->SetName(CString(std::string("name ") + std::to_string(id)));
    array.Add(c);
  }
}

std::vector<DWORD> Ids(const CContactArray& array) {
  std::vector<DWORD> ids;
  for (int i = 0; i < array.GetCount(); ++i)
    ids.push_back(array.GetAt(i)->GetLocalId());
  return ids;
}

TEST_F(CDataItemArrayTest, EmptyArrayArchivesAsACountOfZero) {
  CLoopArray loops;
  Archive a;
  loops.SaveToVariant(a.get());
  ASSERT_EQ(a.Count(), 1u);
  EXPECT_EQ(a.At(0).vt, VT_I4);
  EXPECT_EQ(a.At(0).lVal, 0);

  CLoopArray back;
  back.Add(new CLoopItem());
  // The loop added first makes the final count of 0 prove that reloading clears old elements.
  back.ReloadFromArray(a.get());
  EXPECT_EQ(back.GetCount(), 0);
}

TEST_F(CDataItemArrayTest, RecordsFollowTheCountInOrder) {
  CFrameArray frames;
  for (DWORD id : {3, 1, 2}) {
    auto* f = new CFrameItem();
    f->SetLocalId(id);
    frames.Add(f);
  }
  Archive a;
  frames.SaveToVariant(a.get());
  ASSERT_EQ(a.Count(), 67u);
  EXPECT_EQ(a.At(0).lVal, 3);
  // The count takes element 0 and each frame 22 more, 1 + 3 * 22 = 67 in total. Five base fields
  // open a record, so the local id sits at offset 5; for the third record that is 1 + 44 + 5 = 50.
  EXPECT_EQ(a.At(1 + 0 * 22 + 5).ulVal, 3u);
  EXPECT_EQ(a.At(1 + 1 * 22 + 5).ulVal, 1u);
  EXPECT_EQ(a.At(1 + 2 * 22 + 5).ulVal, 2u);

  CFrameArray back;
  back.ReloadFromArray(a.get());
  EXPECT_TRUE(back.IsEqual(frames));

  CContactArray contacts;
  AddContacts(contacts, {1, 2});
  Archive c;
  contacts.SaveToVariant(c.get());
  // A contact takes 8 elements, five base fields plus id, name and email: 1 + 2 * 8 = 17.
  EXPECT_EQ(c.Count(), 17u);
}

TEST_F(CDataItemArrayTest, ReadFromArrayAppendsAtTheRunningIndex) {
  CContactArray source;
  AddContacts(source, {4, 5});
  Archive a;
  source.SaveToVariant(a.get());

  CContactArray target;
  AddContacts(target, {1});
  LONG index = 0;
  target.ReadFromArray(a.get(), index);
  EXPECT_EQ(index, 17);
  EXPECT_EQ(Ids(target), (std::vector<DWORD>{1, 4, 5}));

  // VT_EMPTY holds no records.
  Archive empty;
  index = 0;
  target.ReadFromArray(empty.get(), index);
  // The count is checked after the reload, so it shows that VT_EMPTY clears the three contacts
  // here; the ReadFromArray call before it just has to return without raising.
  target.ReloadFromArray(empty.get());
  EXPECT_EQ(target.GetCount(), 0);
}

TEST_F(CDataItemArrayTest, CountPromisingMoreThanTheArchiveHoldsKeepsCompleteRecords) {
  struct Case {
    const char* name;
    LONG count;
    ULONG elements;  // archive cut to this many elements
    std::vector<DWORD> kept;
  };
  // Two contacts fill 17 elements. A count of 3 would need 25, so reading runs off the end after
  // the second record. Cut to 13, the archive ends inside the second record, at 1 + 8 + 4, and
  // that record is dropped. Neither -1 nor 20000 keeps the two records from being read before the
  // error.
  const Case cases[] = {
      {"count past the records", 3, 17, {1, 2}},
      {"last record cut short", 2, 13, {1}},
      {"negative count", -1, 17, {1, 2}},
      {"count past the cap", 20000, 17, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CContactArray source;
    AddContacts(source, {1, 2});
    Archive a;
    source.SaveToVariant(a.get());
    a.Set(0, Value(VT_I4, c.count));
    a.Resize(c.elements);

    CContactArray target;
    EXPECT_EQ(ErrorOf([&] { target.ReloadFromArray(a.get()); }), DISP_E_BADINDEX);
    EXPECT_EQ(Ids(target), c.kept);
  }
}

TEST_F(CDataItemArrayTest, ArchiveWithMoreRecordsThanTheCapStopsAtTheCap) {
  const int records = CDataObjectArray::kMaxCapacity + 1;
  // No array can hold them, so the archive is built by hand.
  platform::VariantArray array(static_cast<ULONG>(records * 6 + 1));
  LONG index = 0;
  VARIANT count = Value(VT_I4, records);
  array.Emplace(index++, std::move(count));
  // One item can serve for each record, since WriteFields writes its six elements and moves index
  // on.
  CStringItem item("x");
  for (int i = 0; i < records; ++i)
    item.WriteFields(array, index);
  Archive a;
  array.MoveTo(a.get());

  CStringItemArray target;
  EXPECT_EQ(ErrorOf([&] { target.ReloadFromArray(a.get()); }), DISP_E_OVERFLOW);
  EXPECT_EQ(target.GetCount(), CDataObjectArray::kMaxCapacity);
}

TEST_F(CDataItemArrayTest, WrongArchivesAreRefusedBeforeTheArrayChanges) {
  CContactArray target;
  AddContacts(target, {1, 2});
  Archive number;
  *number.get() = Value(VT_I4, 1);
  // Reloading would clear the array, so the type check has to come first for the two contacts to
  // survive.
  EXPECT_EQ(ErrorOf([&] { target.ReloadFromArray(number.get()); }), DISP_E_TYPEMISMATCH);
  LONG index = 0;
  EXPECT_EQ(ErrorOf([&] { target.ReadFromArray(number.get(), index); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Ids(target), (std::vector<DWORD>{1, 2}));

  // A count that is not a number.
  Archive a;
  archivetest::Build(a, {archivetest::TextValue("2")});
  EXPECT_EQ(ErrorOf([&] { target.ReadFromArray(a.get(), index); }), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Ids(target), (std::vector<DWORD>{1, 2}));

  // Extra elements after the records are not read.
  CContactArray source;
  AddContacts(source, {3});
  Archive extra;
  source.SaveToVariant(extra.get());
  extra.Resize(20);
  target.ReloadFromArray(extra.get());
  EXPECT_EQ(Ids(target), (std::vector<DWORD>{3}));
}

TEST_F(CDataItemArrayTest, NullElementIsRefusedAndTheTargetKept) {
  CContactArray contacts;
  AddContacts(contacts, {1});
  contacts.Add(nullptr);
  Archive a;
  *a.get() = Value(VT_I4, 5);
  // The null comes second, so contact 1 may already have been written; the target must still hold
  // its old VT_I4 after the error.
  EXPECT_EQ(ErrorOf([&] { contacts.SaveToVariant(a.get()); }), E_POINTER);
  EXPECT_EQ((*a).vt, VT_I4);
}

TEST_F(CDataItemArrayTest, FlagOperationsOverAllElements) {
  CContactArray contacts;
  AddContacts(contacts, {1, 2, 3});
  EXPECT_FALSE(contacts.AnyHasFlags());
  contacts.GetAt(1)->SetFlag(0x2);
  EXPECT_TRUE(contacts.AnyHasFlags());
  EXPECT_EQ(contacts.CountFlagged(), 1);

  // A view that does not own its elements: the flagged contact still belongs to contacts and would
  // otherwise be released twice.
  CContactArray flagged(false);
  // The result is the number of elements looked at, 3, not the one that was collected.
  EXPECT_EQ(contacts.CollectFlagged(flagged), 3);
  ASSERT_EQ(flagged.GetCount(), 1);
  EXPECT_EQ(flagged.GetAt(0), contacts.GetAt(1));

  // Adds bits: 0x2 | 0x1 = 0x3. SetFlagsOnAll below replaces the whole word, so 0x2 gives way to
  // 0x10.
  contacts.SetFlagOnAll(0x1);
  EXPECT_EQ(contacts.GetAt(1)->GetFlags(), 0x3);
  EXPECT_EQ(contacts.GetAt(0)->GetFlags(), 0x1);
  contacts.ClearFlagOnAll(0x1);
  EXPECT_EQ(contacts.CountFlagged(), 1);
  contacts.SetFlagsOnAll(0x10);
  EXPECT_EQ(contacts.GetAt(1)->GetFlags(), 0x10);
  EXPECT_EQ(contacts.CountFlagged(), 3);
}

TEST_F(CDataItemArrayTest, ConcreteArraysMakeTheirOwnElementsAndCopies) {
  CLoopArray loops;
  std::unique_ptr<CDataItem> element(loops.CreateElement());
  EXPECT_NE(dynamic_cast<CLoopItem*>(element.get()), nullptr);
  std::unique_ptr<CDataObject> instance(loops.CreateInstance());
  auto* copy = dynamic_cast<CLoopArray*>(instance.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->OwnsElements());

  CDataItemArray plain;
  std::unique_ptr<CDataItem> bare(plain.CreateElement());
  EXPECT_EQ(bare->GetFieldCount(), 5);
}

}  // namespace
