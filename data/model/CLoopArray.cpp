/*
 * Narrows the generic item array to CLoopItem: new elements are made as loops, and Print skips
 * null or foreign elements although its size line counts them.
 */
#include "data/model/CLoopArray.h"

CDataObject* CLoopArray::CreateInstance() const {
  return new CLoopArray();
}

CLoopItem* CLoopArray::CreateElement() const {
  return new CLoopItem();
}

CLoopItem* CLoopArray::GetAt(int index) const {
  return dynamic_cast<CLoopItem*>(CDataObjectArray::GetAt(index));
}

void CLoopArray::Print(std::ostream& out) const {
  out << "************* CLoopArray *************\n"
      << "Size: " << GetCount() << "\n";
  for (int i = 0; i < GetCount(); ++i) {
    if (const CLoopItem* item = GetAt(i)) item->Print(out);
  }
}
