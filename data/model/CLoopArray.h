#pragma once
// The archivable list of loops.
#include <ostream>

#include "data/model/CDataItemArray.h"
#include "data/model/CLoopItem.h"

class CLoopArray : public CDataItemArray {
 public:
  explicit CLoopArray(bool owns = true) : CDataItemArray(owns) {}
  CLoopArray(int initial_capacity, int grow_by, bool owns)
      : CDataItemArray(initial_capacity, grow_by, owns) {}

  CDataObject* CreateInstance() const override;
  CLoopItem* CreateElement() const override;
  CLoopItem* GetAt(int index) const;
  CLoopItem* operator[](int index) const { return GetAt(index); }

  // A header line, "Size: " and the count, then the dump of every element.
  void Print(std::ostream& out) const;
};
