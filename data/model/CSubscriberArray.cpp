/*
 * Creates the list and its members, and dumps them as text through the elements' own Print.
 */
#include "data/model/CSubscriberArray.h"

CDataObject* CSubscriberArray::CreateInstance() const {
  return new CSubscriberArray();
}

CSubscriber* CSubscriberArray::CreateElement() const {
  return new CSubscriber();
}

CSubscriber* CSubscriberArray::GetAt(int index) const {
  return dynamic_cast<CSubscriber*>(CDataObjectArray::GetAt(index));
}

void CSubscriberArray::Print(std::ostream& out) const {
  out << "************* CSubscriberArray *************\n"
      << "Size: " << GetCount() << "\n";
  for (int i = 0; i < GetCount(); ++i) {
    // An element that is not a CSubscriber comes back as null; it is counted in the size line but
    // not dumped.
    if (const CSubscriber* item = GetAt(i)) item->Print(out);
  }
}
