/*
 * Gives the item model its fieldless defaults and one shared Clone, which works through the
 * virtual CreateInstance and CopyFrom, so derived classes override those two instead.
 */
#include "data/model/CDataObject.h"

CDataObject::~CDataObject() = default;

CDataObject* CDataObject::CreateInstance() const {
  return new CDataObject();
}

CDataObject* CDataObject::Clone() const {
  CDataObject* copy = CreateInstance();
  try {
    copy->CopyFrom(*this);
  } catch (...) {
    copy->Destroy();
    throw;
  }
  return copy;
}

void CDataObject::Reset() {}

void CDataObject::CopyFrom(const CDataObject&) {}

bool CDataObject::IsEqual(const CDataObject&) const {
  return true;
}

void CDataObject::Destroy() {
  delete this;
}
