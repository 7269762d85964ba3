/*
 * Creates the list and its elements, and hands elements out typed as CStringItem, or null where
 * the element is of another class.
 */
#include "data/model/CStringItemArray.h"

CDataObject* CStringItemArray::CreateInstance() const {
  return new CStringItemArray();
}

CStringItem* CStringItemArray::CreateElement() const {
  return new CStringItem();
}

CStringItem* CStringItemArray::GetAt(int index) const {
  return dynamic_cast<CStringItem*>(CDataObjectArray::GetAt(index));
}
