/*
 * Applies flag operations to a list of records and archives the list as a count followed by each
 * record's fields. Saving checks the elements, sizes the array from the first record, then lets
 * the records write themselves one after another through a shared index. Reading runs the other
 * way: CreateElement makes a record, ReadFields fills it and Add appends it, so overriding
 * CreateElement decides which class is read.
 */
#include "data/model/CDataItemArray.h"

#include <memory>

#include "data/model/ArchiveFields.h"

CDataObject* CDataItemArray::CreateInstance() const {
  // Passes on the ownership setting but none of the elements.
  return new CDataItemArray(OwnsElements());
}

CDataItem* CDataItemArray::CreateElement() const {
  return new CDataItem();
}

CDataItem* CDataItemArray::GetAt(int index) const {
  return dynamic_cast<CDataItem*>(CDataObjectArray::GetAt(index));
}

bool CDataItemArray::AnyHasFlags() const {
  for (int i = 0; i < GetCount(); ++i) {
    // GetAt may give null, and the flag methods here all pass over such elements.
    if (CDataItem* item = GetAt(i); item && item->HasAnyFlag()) return true;
  }
  return false;
}

void CDataItemArray::SetFlagOnAll(LONG mask) {
  for (int i = 0; i < GetCount(); ++i) {
    if (CDataItem* item = GetAt(i)) item->SetFlag(mask);
  }
}

void CDataItemArray::SetFlagsOnAll(LONG flags) {
  for (int i = 0; i < GetCount(); ++i) {
    if (CDataItem* item = GetAt(i)) item->SetFlags(flags);
  }
}

void CDataItemArray::ClearFlagOnAll(LONG mask) {
  for (int i = 0; i < GetCount(); ++i) {
    if (CDataItem* item = GetAt(i)) item->ClearFlag(mask);
  }
}

int CDataItemArray::CountFlagged() const {
  int flagged = 0;
  for (int i = 0; i < GetCount(); ++i) {
    if (CDataItem* item = GetAt(i); item && item->HasAnyFlag()) ++flagged;
  }
  return flagged;
}

int CDataItemArray::CollectFlagged(CDataObjectArray& target) const {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    if (CDataItem* item = GetAt(i); item && item->HasAnyFlag()) target.Add(item);
  }
  // Counts all elements, not those added: with 5 elements of which 2 are flagged, target gains 2
  // and the result is 5. CountFlagged gives the 2.
  return count;
}

void CDataItemArray::SaveToVariant(VARIANT* out) const {
  if (!out) _com_issue_error(E_POINTER);
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    if (!GetAt(i)) _com_issue_error(E_POINTER);
  }
  // The first record speaks for all, which relies on the elements being of one class.
  const unsigned long long fields = count > 0 ? GetAt(0)->GetFieldCount() : 0;
  // The extra 1 is the count element: 3 comments of 12 fields need 37. Working in 64 bits lets the
  // next line see a size beyond ULONG instead of a wrapped one.
  const unsigned long long size = static_cast<unsigned long long>(count) * fields + 1;
  if (size > 0xFFFFFFFFull) _com_issue_error(E_OUTOFMEMORY);
  platform::VariantArray array(static_cast<ULONG>(size));
  WriteToArray(array);
  array.MoveTo(out);
}

void CDataItemArray::WriteToArray(platform::VariantArray& array) const {
  LONG index = 0;
  archive::WriteI4(array, index, GetCount());
  WriteElements(array, index);
}

void CDataItemArray::WriteElements(platform::VariantArray& array, LONG& index) const {
  for (int i = 0; i < GetCount(); ++i) {
    CDataItem* item = GetAt(i);
    // Repeats the check in SaveToVariant because this method can also be called directly.
    if (!item) _com_issue_error(E_POINTER);
    item->WriteFields(array, index);
  }
}

void CDataItemArray::ReadFromArray(const VARIANT* archive, LONG& index) {
  if (!archive) _com_issue_error(E_POINTER);
  if (archive->vt == VT_EMPTY) return;
  platform::VariantArray array = platform::VariantArray::CopyOf(*archive);
  ReadFromArray(array, index);
}

void CDataItemArray::ReadFromArray(const platform::VariantArray& array, LONG& index) {
  // A negative count becomes a huge one, -1 giving 4294967295, so the loop ends with an error when
  // elements or capacity run out.
  const ULONG promised = static_cast<ULONG>(archive::ReadInteger(array, index));
  for (ULONG k = 0; k < promised; ++k) {
    if (GetCount() >= kMaxCapacity) _com_issue_error(DISP_E_OVERFLOW);
    // Frees the record if ReadFields throws or Add refuses it; ownership is released only after
    // Add has succeeded.
    std::unique_ptr<CDataItem> element(CreateElement());
    element->ReadFields(array, index);
    if (Add(element.get()) < 0) _com_issue_error(DISP_E_OVERFLOW);
    (void)element.release();
  }
}

void CDataItemArray::ReloadFromArray(const VARIANT* archive) {
  if (!archive) _com_issue_error(E_POINTER);
  LONG index = 0;
  if (archive->vt == VT_EMPTY) {
    RemoveAll();
    return;
  }
  platform::VariantArray array = platform::VariantArray::CopyOf(*archive);
  // Comes after the copy, so a refused archive keeps the old records. Once past this line they are
  // gone, even if reading then fails partway.
  RemoveAll();
  ReadFromArray(array, index);
}
