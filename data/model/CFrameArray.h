#pragma once
// The archivable list of frames.
#include <ostream>

#include "data/model/CDataItemArray.h"
#include "data/model/CFrameItem.h"

class CFrameArray : public CDataItemArray {
 public:
  explicit CFrameArray(bool owns = true) : CDataItemArray(owns) {}
  CFrameArray(int initial_capacity, int grow_by, bool owns)
      : CDataItemArray(initial_capacity, grow_by, owns) {}

  CDataObject* CreateInstance() const override;
  CFrameItem* CreateElement() const override;
  CFrameItem* GetAt(int index) const;
  CFrameItem* operator[](int index) const { return GetAt(index); }

  // A header line, "Size: " and the count, then the dump of every element.
  void Print(std::ostream& out) const;
};
