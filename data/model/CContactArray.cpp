/*
 * Narrows the generic record array to contacts, so that reading an archive creates CContactItem
 * records and GetAt hands them out as such.
 */
#include "data/model/CContactArray.h"

CDataObject* CContactArray::CreateInstance() const {
  return new CContactArray();
}

CContactItem* CContactArray::CreateElement() const {
  return new CContactItem();
}

CContactItem* CContactArray::GetAt(int index) const {
  return dynamic_cast<CContactItem*>(CDataObjectArray::GetAt(index));
}

void CContactArray::Print(std::ostream& out) const {
  out << "************* CContactArray *************\n"
      << "Size: " << GetCount() << "\n";
  for (int i = 0; i < GetCount(); ++i) {
    // Size may exceed the number of dumps, since null results are passed over.
    if (const CContactItem* item = GetAt(i)) item->Print(out);
  }
}
