/*
 * Narrows the generic item array to CFrameItem: new elements are made as frames, and lookups
 * answer null for an element of another class, which Print then skips.
 */
#include "data/model/CFrameArray.h"

CDataObject* CFrameArray::CreateInstance() const {
  return new CFrameArray();
}

CFrameItem* CFrameArray::CreateElement() const {
  return new CFrameItem();
}

CFrameItem* CFrameArray::GetAt(int index) const {
  return dynamic_cast<CFrameItem*>(CDataObjectArray::GetAt(index));
}

void CFrameArray::Print(std::ostream& out) const {
  out << "************* CFrameArray *************\n"
      << "Size: " << GetCount() << "\n";
  for (int i = 0; i < GetCount(); ++i) {
    if (const CFrameItem* item = GetAt(i)) item->Print(out);
  }
}
