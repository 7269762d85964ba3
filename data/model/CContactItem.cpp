/*
 * Adds an id, a name and an email to the CDataItem base fields and carries them through copying,
 * comparison, the archive and a text dump. The archive is positional, so the write and read
 * methods must keep the same order, base fields first.
 */
#include "data/model/CContactItem.h"

#include "data/model/ArchiveFields.h"

CContactItem::CContactItem(const CContactItem& other) : CDataItem() {
  CopyFrom(other);
}

CContactItem& CContactItem::operator=(const CContactItem& other) {
  CopyFrom(other);
  return *this;
}

CDataObject* CContactItem::CreateInstance() const {
  return new CContactItem();
}

void CContactItem::Reset() {
  // The base reset may throw while allocating, so it comes before the contact's own fields are
  // cleared.
  ResetBase();
  local_id_ = 0;
  name_.Empty();
  email_.Empty();
}

void CContactItem::CopyFrom(const CDataObject& other) {
  CDataItem::CopyFrom(other);
  const auto* o = dynamic_cast<const CContactItem*>(&other);
  // With a source of another class only the base fields are taken over.
  if (!o) return;
  local_id_ = o->local_id_;
  name_ = o->name_;
  email_ = o->email_;
}

bool CContactItem::IsEqual(const CDataObject& other) const {
  const auto* o = dynamic_cast<const CContactItem*>(&other);
  // Flags and the other base fields are left out of the comparison.
  return o && local_id_ == o->local_id_ && name_ == o->name_ && email_ == o->email_;
}

int CContactItem::GetFieldCount() const {
  // 5 base elements + 3 here = 8, the number WriteFields puts and ReadFields takes.
  return CDataItem::GetFieldCount() + 3;
}

void CContactItem::WriteFields(platform::VariantArray& array, LONG& index) const {
  CDataItem::WriteFields(array, index);
  archive::WriteUI4(array, index, local_id_);
  archive::WriteText(array, index, name_);
  archive::WriteText(array, index, email_);
}

void CContactItem::ReadFields(const platform::VariantArray& array, LONG& index) {
  CDataItem::ReadFields(array, index);
  local_id_ = archive::ReadUI4(array, index);
  name_ = archive::ReadText(array, index);
  email_ = archive::ReadText(array, index);
}

void CContactItem::Print(std::ostream& out) const {
  out << "*********** CContactItem ************\n"
      << "Local ID: " << local_id_ << "\n"
      << "Name: " << name_.str() << "\n"
      << "EMail: " << email_.str() << "\n";
}
