#pragma once
// An array of CDataItem records of one class, with flag operations over all
// of them and the array archive: the record count as VT_I4, then the fields
// of each record in turn (record k at elements 1 + k * f to k * f + f, f being
// the class's field count).
//
// Reading an archive adds one record at a time: a count that promises more
// records than the elements hold, or more than the array can take, raises
// _com_error (DISP_E_BADINDEX, DISP_E_OVERFLOW) after the complete records
// were added; an incomplete record is dropped. The count is never used to
// allocate anything.
#include "data/model/CDataItem.h"
#include "data/model/CDataObjectArray.h"

class CDataItemArray : public CDataObjectArray {
 public:
  using CDataObjectArray::CDataObjectArray;

  CDataObject* CreateInstance() const override;
  // A new default element of the array's element class.
  virtual CDataItem* CreateElement() const;

  // The element as a record; null when out of range or not a record.
  CDataItem* GetAt(int index) const;
  CDataItem* operator[](int index) const { return GetAt(index); }

  bool AnyHasFlags() const;
  void SetFlagOnAll(LONG mask);
  // Assigns the whole flag word.
  void SetFlagsOnAll(LONG flags);
  void ClearFlagOnAll(LONG mask);
  int CountFlagged() const;
  // Adds every element whose flag word is not 0 to target, which then holds
  // the same pointers (so it must not own them); answers this array's count.
  int CollectFlagged(CDataObjectArray& target) const;

  // Replaces out's content with the array archive; out is left as it was
  // when this fails (a null element is refused with E_POINTER).
  void SaveToVariant(VARIANT* out) const;
  // The count at element 0, then the records from element 1.
  void WriteToArray(platform::VariantArray& array) const;
  void WriteElements(platform::VariantArray& array, LONG& index) const;

  // Appends the records of an archive starting at index. VT_EMPTY adds
  // nothing; anything but VT_EMPTY or VT_ARRAY | VT_VARIANT is refused with
  // DISP_E_TYPEMISMATCH before anything changes.
  void ReadFromArray(const VARIANT* archive, LONG& index);
  void ReadFromArray(const platform::VariantArray& array, LONG& index);
  // RemoveAll, then ReadFromArray from index 0 (after the archive's type was
  // checked).
  void ReloadFromArray(const VARIANT* archive);
};
