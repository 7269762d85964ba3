#pragma once
// The archivable list of loop members.
#include <ostream>

#include "data/model/CDataItemArray.h"
#include "data/model/CSubscriber.h"

class CSubscriberArray : public CDataItemArray {
 public:
  explicit CSubscriberArray(bool owns = true) : CDataItemArray(owns) {}
  CSubscriberArray(int initial_capacity, int grow_by, bool owns)
      : CDataItemArray(initial_capacity, grow_by, owns) {}

  CDataObject* CreateInstance() const override;
  CSubscriber* CreateElement() const override;
  CSubscriber* GetAt(int index) const;
  CSubscriber* operator[](int index) const { return GetAt(index); }

  // A header line, "Size: " and the count, then the dump of every element.
  void Print(std::ostream& out) const;
};
