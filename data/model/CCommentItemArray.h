#pragma once
// The archivable list of comments.
#include <ostream>

#include "data/model/CCommentItem.h"
#include "data/model/CDataItemArray.h"

class CCommentItemArray : public CDataItemArray {
 public:
  explicit CCommentItemArray(bool owns = true) : CDataItemArray(owns) {}
  CCommentItemArray(int initial_capacity, int grow_by, bool owns)
      : CDataItemArray(initial_capacity, grow_by, owns) {}

  CDataObject* CreateInstance() const override;
  CCommentItem* CreateElement() const override;
  CCommentItem* GetAt(int index) const;
  CCommentItem* operator[](int index) const { return GetAt(index); }

  // A header line, "Size: " and the count, then the dump of every element.
  void Print(std::ostream& out) const;
};
