/*
 * Checks how a single record moves through an archive: a flag word and four base texts come first,
 * then the fields of the concrete class, all found by position. The tests save a record, alter
 * single elements and load it again, which fixes both the positions and the VARIANT types a field
 * accepts. A load raises at the first bad element and keeps the fields before it, whereas a
 * VARIANT that holds no array is refused before the record changes. The last tests fail one COM
 * allocation at a time to show what save, load and copy do then.
 */
#include "data/model/CDataItem.h"

#include <gtest/gtest.h>

#include "data/model/CContactItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/tests/ArchiveTestSupport.h"
#include "platform/com/ComMemory.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/Registration.h"

namespace {

using archivetest::Archive;
using archivetest::TextValue;
using archivetest::Value;

class CDataItemTest : public qvtest::PrivateWorldTest {};

// In text form the first two of the eight bytes make up the fourth group, hence 0102-030405060708
// in the expected string.
constexpr CLSID kPlayer = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// Catches _com_error alone; a CAtlException passes through, so the load test for memory failure
// has its own handlers.
HRESULT ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const _com_error& e) {
    return e.Error();
  }
  return S_OK;
}

// A contact with every field set, whose archive has all element kinds the
// base and a record use: VT_I4, VT_BSTR, VT_UI4.
CContactItem SampleContact() {
  CContactItem c;
  c.SetFlags(0x40);
  c.SetLocalId(77);
  c.SetName("Ann \xC3\x85ngstr\xC3\xB6m");
  c.SetEmail("ann@example.org");
  return c;
}

TEST_F(CDataItemTest, DefaultItemArchivesAsFlagAndFourAllocatedEmptyTexts) {
  CDataItem item;
  Archive a;
  item.SaveToVariant(a.get());
  ASSERT_EQ((*a).vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(a.Types(), (std::vector<VARTYPE>{VT_I4, VT_BSTR, VT_BSTR, VT_BSTR, VT_BSTR}));
  EXPECT_EQ(a.At(0).lVal, 0);
  for (ULONG i = 1; i < 5; ++i) {
    // SysStringLen gives 0 for a null BSTR as well, so the pointer needs its own check to tell an
    // allocated empty text from none.
    ASSERT_NE(a.At(i).bstrVal, nullptr) << i;
    EXPECT_EQ(SysStringLen(a.At(i).bstrVal), 0u) << i;
  }
  // Saving again replaces the former content.
  item.SaveToVariant(a.get());
  EXPECT_EQ(a.Count(), 5u);
}

TEST_F(CDataItemTest, ClassIdTextAndProgIdTravelInTheBaseFields) {
  // Must run before the save: the contact is given just a class id, and the ProgID in element 2 is
  // found through this registration.
  qvtest::RegisterProgId(kPlayer, "QvPlayer.Player");
  CContactItem contact;
  contact.SetClassId(kPlayer);
  contact.SetSpareText("spare \xE2\x82\xAC");
  Archive a;
  contact.SaveToVariant(a.get());
  EXPECT_EQ(a.Text(1), "{1A2B3C4D-0001-0002-0102-030405060708}");
  EXPECT_EQ(a.Text(2), "QvPlayer.Player");
  EXPECT_EQ(a.Text(4), "spare \xE2\x82\xAC");

  CContactItem back;
  back.LoadFromVariant(a.get());
  EXPECT_TRUE(back.GetClassId() == kPlayer);
  EXPECT_EQ(back.GetSpareText().ToUtf8(), "spare \xE2\x82\xAC");
  EXPECT_TRUE(CContactItem().GetClassId() == CLSID_NULL);
}

TEST_F(CDataItemTest, FlagOperations) {
  CDataItem item;
  EXPECT_FALSE(item.HasAnyFlag());
  item.SetFlag(0x5);
  item.SetFlag(0x8);
  EXPECT_EQ(item.GetFlags(), 0xD);
  EXPECT_TRUE(item.HasFlag(0x4));
  EXPECT_FALSE(item.HasFlag(0x2));
  item.ClearFlag(0x1 | 0x8);
  EXPECT_EQ(item.GetFlags(), 0x4);
  EXPECT_TRUE(item.HasAnyFlag());
}

TEST_F(CDataItemTest, EmptyVariantLoadsTheResetDefaults) {
  CContactItem contact = SampleContact();
  Archive empty;
  contact.LoadFromVariant(empty.get());
  EXPECT_TRUE(contact.IsEqual(CContactItem()));
  EXPECT_EQ(contact.GetFlags(), 0);
}

TEST_F(CDataItemTest, ReadingRulesForEmptyAndNullElements) {
  CFrameItem frame;
  frame.SetSaveable(true);
  Archive a;
  frame.SaveToVariant(a.get());
  a.Set(1, Value(VT_NULL));        // base text
  a.Set(5, Value(VT_NULL));        // LOCAL_ID
  a.Set(8, Value(VT_NULL));        // CAPTION
  a.Set(10, Value(VT_EMPTY));      // ROTATION
  a.Set(14, Value(VT_NULL));       // SAVEABLE
  a.Set(15, Value(VT_BOOL, 1));    // MY_FRAME: 1 is not VARIANT_TRUE
  a.Set(0, Value(VT_I2, 0xFFFF));  // flag word of another integer type

  CFrameItem back;
  back.SetCaption("overwritten");
  back.LoadFromVariant(a.get());
  // The 16 bits 0xFFFF are widened with their sign, giving -1 and not 65535.
  EXPECT_EQ(back.GetFlags(), -1);
  EXPECT_EQ(back.GetLocalId(), 0u);
  EXPECT_EQ(back.GetCaption(), "");
  EXPECT_EQ(back.GetRotation(), 0);
  // VT_NULL reads as false and overrides the default, which is true for a new frame.
  EXPECT_FALSE(back.IsSaveable());
  EXPECT_FALSE(back.IsMyFrame());

  // A null base text stays null when written again.
  Archive again;
  back.SaveToVariant(again.get());
  EXPECT_EQ(again.At(1).vt, VT_BSTR);
  EXPECT_EQ(again.At(1).bstrVal, nullptr);
  EXPECT_NE(again.At(2).bstrVal, nullptr);
}

TEST_F(CDataItemTest, ElementOfTheWrongTypeIsRefusedKeepingWhatWasRead) {
  struct Case {
    const char* name;
    ULONG position;
    VARTYPE wrong;
  };
  // Types are matched per field and not converted: the id must be VT_UI4, so even VT_I4 is refused
  // at position 5, while the flag word takes VT_I2 as well as VT_I4 but no text.
  const Case cases[] = {
      {"text flag word", 0, VT_BSTR}, {"number base text", 2, VT_I4},  {"signed id", 5, VT_I4},
      {"number name", 6, VT_UI4},     {"error for text", 7, VT_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CContactItem contact = SampleContact();
    Archive a;
    contact.SaveToVariant(a.get());
    a.Set(c.position, c.wrong == VT_BSTR ? TextValue("7") : Value(c.wrong, 7));

    CContactItem back;
    EXPECT_EQ(ErrorOf([&] { back.LoadFromVariant(a.get()); }), DISP_E_TYPEMISMATCH);
    // Fields before the bad element hold the archive, the rest defaults.
    EXPECT_EQ(back.GetFlags(), c.position > 0 ? 0x40 : 0);
    // Reading goes by position, so the bad element's place decides what was loaded: at 6 the flags
    // and id 77 are in, while name and email keep their defaults.
    EXPECT_EQ(back.GetLocalId(), c.position > 5 ? 77u : 0u);
    EXPECT_EQ(back.GetName(), c.position > 6 ? contact.GetName() : CString());
    EXPECT_EQ(back.GetEmail(), "");
  }
}

TEST_F(CDataItemTest, ShortArchiveFailsWithBadIndexAfterTheFieldsItHolds) {
  CContactItem contact = SampleContact();
  Archive a;
  contact.SaveToVariant(a.get());
  // Elements 0 to 6 remain, which covers the id at 5 and the name at 6; the email at 7 is missing.
  a.Resize(7);
  CContactItem back;
  EXPECT_EQ(ErrorOf([&] { back.LoadFromVariant(a.get()); }), DISP_E_BADINDEX);
  EXPECT_EQ(back.GetLocalId(), 77u);
  EXPECT_EQ(back.GetName(), contact.GetName());
  EXPECT_EQ(back.GetEmail(), "");
}

TEST_F(CDataItemTest, ElementsAfterTheLastFieldAreIgnored) {
  CContactItem contact = SampleContact();
  Archive a;
  contact.SaveToVariant(a.get());
  a.Resize(12);
  a.Set(10, TextValue("trailing"));
  CContactItem back;
  back.LoadFromVariant(a.get());
  EXPECT_TRUE(back.IsEqual(contact));
}

TEST_F(CDataItemTest, VariantThatIsNotAnArchiveIsRefusedBeforeTheRecordChanges) {
  // VT_EMPTY is not in this list because loading it resets the record instead of raising.
  for (VARTYPE vt : {VT_NULL, VT_I4, VT_BSTR}) {
    SCOPED_TRACE(vt);
    Archive a;
    *a.get() = vt == VT_BSTR ? TextValue("x") : Value(vt, 1);
    CContactItem contact = SampleContact();
    EXPECT_EQ(ErrorOf([&] { contact.LoadFromVariant(a.get()); }), DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(contact.IsEqual(SampleContact()));
    EXPECT_EQ(contact.GetFlags(), 0x40);
  }
  CContactItem contact;
  EXPECT_EQ(ErrorOf([&] { contact.LoadFromVariant(nullptr); }), E_POINTER);
}

TEST_F(CDataItemTest, BaseTextsCopyByteExactlyButReadOnlyToTheFirstNul) {
  Archive a;
  CContactItem().SaveToVariant(a.get());
  const OLECHAR with_nul[] = {u'a', 0, u'b'};
  VARIANT text = Value(VT_BSTR);
  // The length is passed explicitly, so the NUL becomes part of the BSTR; SysAllocString would
  // stop at it.
  text.bstrVal = SysAllocStringLen(with_nul, 3);
  a.Set(3, std::move(text));

  CContactItem read;
  read.LoadFromVariant(a.get());
  Archive out;
  read.SaveToVariant(out.get());
  EXPECT_EQ(SysStringLen(out.At(3).bstrVal), 1u);

  // A copy keeps exactly what the source holds.
  CContactItem copy;
  copy.CopyFrom(read);
  Archive copied;
  copy.SaveToVariant(copied.get());
  EXPECT_EQ(SysStringByteLen(copied.At(3).bstrVal), 2u);
}

TEST_F(CDataItemTest, BareItemsEqualNothingAndCloneToTheirOwnClass) {
  CDataItem item;
  // A bare item has no equality of its own, so even the same object compares unequal.
  EXPECT_FALSE(item.IsEqual(item));
  std::unique_ptr<CDataObject> clone(SampleContact().Clone());
  auto* contact = dynamic_cast<CContactItem*>(clone.get());
  ASSERT_NE(contact, nullptr);
  EXPECT_TRUE(contact->IsEqual(SampleContact()));
  EXPECT_EQ(contact->GetFlags(), 0x40);
}

TEST_F(CDataItemTest, RecordAppendsItselfToAFullArray) {
  platform::VariantArray array(2);
  LONG index = 1;
  CContactItem contact = SampleContact();
  contact.WriteFields(array, index);
  EXPECT_EQ(index, 9);
  // Index 1 of 2 leaves room for one element, yet the array grows by the full 8 fields, from 2 to
  // 10. The record fills 1 to 8 and index stops at 9.
  EXPECT_EQ(array.GetCount(), 2u + 8u);
  EXPECT_EQ(array.At(1).lVal, 0x40);
  EXPECT_EQ(array.At(6).ulVal, 77u);
}

// Whatever allocation fails, saving either raises E_OUTOFMEMORY and leaves
// the target as it was, or succeeds with the texts it could not allocate
// written as VT_ERROR E_OUTOFMEMORY.
TEST_F(CDataItemTest, SavingUnderMemoryFailureNeverCorruptsTheTarget) {
  CContactItem contact = SampleContact();
  bool saw_error_element = false, saw_raise = false;
  // Each round fails a later allocation, until a save finishes without reaching the nth one.
  for (int nth = 1; nth <= 20; ++nth) {
    SCOPED_TRACE(nth);
    Archive a;
    *a.get() = TextValue("previous");
    bool fired;
    HRESULT hr;
    {
      // Its scope covers the save alone, so allocations made by the setup and the checks are not
      // counted.
      platform::ScopedComAllocFailure failure(nth);
      hr = ErrorOf([&] { contact.SaveToVariant(a.get()); });
      fired = failure.Fired();
    }
    if (!fired) break;
    if (FAILED(hr)) {
      saw_raise = true;
      EXPECT_EQ(hr, E_OUTOFMEMORY);
      EXPECT_EQ((*a).vt, VT_BSTR);
      EXPECT_EQ(platform::BstrToUtf8((*a).bstrVal), "previous");
      continue;
    }
    ASSERT_EQ(a.Count(), 8u);
    for (ULONG i = 1; i < 8; ++i) {
      if (a.At(i).vt == VT_ERROR) {
        saw_error_element = true;
        EXPECT_EQ(a.At(i).scode, E_OUTOFMEMORY);
      }
    }
  }
  // Without these two checks the loop could pass without having met one of the outcomes.
  EXPECT_TRUE(saw_raise);
  EXPECT_TRUE(saw_error_element);
}

TEST_F(CDataItemTest, LoadingOrCopyingUnderMemoryFailureRaisesCleanly) {
  CContactItem contact = SampleContact();
  Archive a;
  contact.SaveToVariant(a.get());
  for (int nth = 1; nth <= 20; ++nth) {
    SCOPED_TRACE(nth);
    CContactItem back;
    platform::ScopedComAllocFailure failure(nth);
    try {
      back.LoadFromVariant(a.get());
    } catch (const _com_error& e) {
      // The error may come as _com_error or as CAtlException; both must carry E_OUTOFMEMORY.
      EXPECT_EQ(e.Error(), E_OUTOFMEMORY);
    } catch (const CAtlException& e) {
      EXPECT_EQ(e.m_hr, E_OUTOFMEMORY);
    }
    // No failure means the load ran to its end, so the record must be complete and later rounds
    // would add nothing.
    if (!failure.Fired()) {
      EXPECT_TRUE(back.IsEqual(contact));
      break;
    }
  }
  CContactItem target;
  platform::ScopedComAllocFailure failure(1);
  EXPECT_THROW(target.CopyFrom(contact), CAtlException);
}

}  // namespace
