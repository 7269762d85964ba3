#pragma once
// The archivable list of address-book contacts.
#include <ostream>

#include "data/model/CContactItem.h"
#include "data/model/CDataItemArray.h"

class CContactArray : public CDataItemArray {
 public:
  explicit CContactArray(bool owns = true) : CDataItemArray(owns) {}
  CContactArray(int initial_capacity, int grow_by, bool owns)
      : CDataItemArray(initial_capacity, grow_by, owns) {}

  CDataObject* CreateInstance() const override;
  CContactItem* CreateElement() const override;
  CContactItem* GetAt(int index) const;
  CContactItem* operator[](int index) const { return GetAt(index); }

  // A header line, "Size: " and the count, then the dump of every element.
  void Print(std::ostream& out) const;
};
