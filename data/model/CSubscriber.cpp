/*
 * Carries one loop member through reset, copying, comparison, the archive and a text dump. In the
 * archive the base elements come first, followed by five of this class: three ids, the name and
 * the joining date. Elements are found by position alone, with index handed from call to call, so
 * WriteFields, ReadFields and the field count have to change together.
 */
#include "data/model/CSubscriber.h"

#include "data/model/ArchiveFields.h"

CSubscriber::CSubscriber(const CSubscriber& other) : CDataItem() {
  // The base is default-constructed first; its part of other arrives through CopyFrom.
  CopyFrom(other);
}

CSubscriber& CSubscriber::operator=(const CSubscriber& other) {
  CopyFrom(other);
  return *this;
}

CDataObject* CSubscriber::CreateInstance() const {
  return new CSubscriber();
}

void CSubscriber::Reset() {
  local_id_ = 0;
  subscriber_id_ = 0;
  loop_id_ = 0;
  name_.Empty();
  joining_date_ = 0;
}

void CSubscriber::CopyFrom(const CDataObject& other) {
  CDataItem::CopyFrom(other);
  const auto* o = dynamic_cast<const CSubscriber*>(&other);
  // A source of another class supplies only the base part, and the five fields here keep their
  // values.
  if (!o) return;
  local_id_ = o->local_id_;
  subscriber_id_ = o->subscriber_id_;
  loop_id_ = o->loop_id_;
  name_ = o->name_;
  joining_date_ = o->joining_date_;
}

bool CSubscriber::IsEqual(const CDataObject& other) const {
  const auto* o = dynamic_cast<const CSubscriber*>(&other);
  // Two members that differ only in their base part count as equal.
  return o && local_id_ == o->local_id_ && subscriber_id_ == o->subscriber_id_ &&
         loop_id_ == o->loop_id_ && name_ == o->name_ && joining_date_ == o->joining_date_;
}

int CSubscriber::GetFieldCount() const {
  return CDataItem::GetFieldCount() + 5;
}

void CSubscriber::WriteFields(platform::VariantArray& array, LONG& index) const {
  CDataItem::WriteFields(array, index);
  archive::WriteUI4(array, index, local_id_);
  archive::WriteUI4(array, index, subscriber_id_);
  archive::WriteUI4(array, index, loop_id_);
  archive::WriteText(array, index, name_);
  archive::WriteI4(array, index, joining_date_);
}

void CSubscriber::ReadFields(const platform::VariantArray& array, LONG& index) {
  CDataItem::ReadFields(array, index);
  // Same order and types as the writes above; swapping two of the ids here would go unnoticed,
  // since all three are read alike.
  local_id_ = archive::ReadUI4(array, index);
  subscriber_id_ = archive::ReadUI4(array, index);
  loop_id_ = archive::ReadUI4(array, index);
  name_ = archive::ReadText(array, index);
  joining_date_ = archive::ReadI4(array, index);
}

void CSubscriber::Print(std::ostream& out) const {
  out << "************* CSubscriberItem *************\n"
      << "Local ID: " << local_id_ << "\n"
      << "Subscriber ID:  " << subscriber_id_ << "\n"
      << "Loop ID:  " << loop_id_ << "\n"
      << "Subscriber Name: " << name_.str() << "\n"
      << "Joining Date: " << joining_date_ << "\n"
      << "\n";
}
