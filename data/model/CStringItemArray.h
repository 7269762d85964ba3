/*
 * Narrows the generic record list to text records: CreateElement supplies the class of new
 * elements, and both accessors return that class.
 */
#pragma once
// The archivable list of plain texts.
#include "data/model/CDataItemArray.h"
#include "data/model/CStringItem.h"

class CStringItemArray : public CDataItemArray {
 public:
  explicit CStringItemArray(bool owns = true) : CDataItemArray(owns) {}

  CDataObject* CreateInstance() const override;
  CStringItem* CreateElement() const override;
  CStringItem* GetAt(int index) const;
  CStringItem* operator[](int index) const { return GetAt(index); }
};
