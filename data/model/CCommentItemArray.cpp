/*
 * Narrows the generic record array to comments: CreateElement supplies the class that archive
 * reading fills, and GetAt casts stored elements back to it.
 */
#include "data/model/CCommentItemArray.h"

CDataObject* CCommentItemArray::CreateInstance() const {
  return new CCommentItemArray();
}

CCommentItem* CCommentItemArray::CreateElement() const {
  return new CCommentItem();
}

CCommentItem* CCommentItemArray::GetAt(int index) const {
  return dynamic_cast<CCommentItem*>(CDataObjectArray::GetAt(index));
}

void CCommentItemArray::Print(std::ostream& out) const {
  out << "************* CCommentItemArray *************\n"
      << "Size: " << GetCount() << "\n";
  for (int i = 0; i < GetCount(); ++i) {
    // An element that GetAt cannot give is skipped, though Size still counts it.
    if (const CCommentItem* item = GetAt(i)) item->Print(out);
  }
}
