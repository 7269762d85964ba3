/*
 * Implements the profile record, whose eight fields are reset, copied, compared, archived and
 * printed as a group. In the archive they follow the base elements in one fixed order. A new field
 * has to be added to the reset, copy, compare, count, write and read methods alike, or it is lost
 * on the way or shifts the fields behind it.
 */
#include "data/model/CUserProfile.h"

#include "data/model/ArchiveFields.h"

CUserProfile::CUserProfile(const CUserProfile& other) : CDataItem() {
  CopyFrom(other);
}

CUserProfile& CUserProfile::operator=(const CUserProfile& other) {
  CopyFrom(other);
  return *this;
}

CDataObject* CUserProfile::CreateInstance() const {
  return new CUserProfile();
}

void CUserProfile::Reset() {
  // The base part has its own reset, which the lines below do not cover.
  ResetBase();
  first_name_.Empty();
  last_name_.Empty();
  email_.Empty();
  country_.Empty();
  zip_code_.Empty();
  age_.Empty();
  gender_ = 0;
  opaque_info_.Empty();
}

void CUserProfile::CopyFrom(const CDataObject& other) {
  CDataItem::CopyFrom(other);
  const auto* o = dynamic_cast<const CUserProfile*>(&other);
  // With a source of another class, only the base part has been copied by now.
  if (!o) return;
  first_name_ = o->first_name_;
  last_name_ = o->last_name_;
  email_ = o->email_;
  country_ = o->country_;
  zip_code_ = o->zip_code_;
  age_ = o->age_;
  gender_ = o->gender_;
  opaque_info_ = o->opaque_info_;
}

bool CUserProfile::IsEqual(const CDataObject& other) const {
  const auto* o = dynamic_cast<const CUserProfile*>(&other);
  // Covers the eight profile fields and not the base part, so profiles whose base parts differ can
  // still be equal.
  return o && first_name_ == o->first_name_ && last_name_ == o->last_name_ && email_ == o->email_ &&
         country_ == o->country_ && zip_code_ == o->zip_code_ && age_ == o->age_ &&
         gender_ == o->gender_ && opaque_info_ == o->opaque_info_;
}

int CUserProfile::GetFieldCount() const {
  // Seven texts and the gender. If the base has n elements, the first name is element n and the
  // opaque text element n + 7, counted from 0.
  return CDataItem::GetFieldCount() + 8;
}

void CUserProfile::WriteFields(platform::VariantArray& array, LONG& index) const {
  CDataItem::WriteFields(array, index);
  archive::WriteText(array, index, first_name_);
  archive::WriteText(array, index, last_name_);
  archive::WriteText(array, index, email_);
  archive::WriteText(array, index, country_);
  archive::WriteText(array, index, zip_code_);
  archive::WriteText(array, index, age_);
  // The one element of this class that is not a text; ReadFields has to take it back with ReadI2
  // at the same place, between the age and the opaque text.
  archive::WriteI2(array, index, gender_);
  archive::WriteText(array, index, opaque_info_);
}

void CUserProfile::ReadFields(const platform::VariantArray& array, LONG& index) {
  // The base reads first because its elements were written first; index then stands at the first
  // name.
  CDataItem::ReadFields(array, index);
  first_name_ = archive::ReadText(array, index);
  last_name_ = archive::ReadText(array, index);
  email_ = archive::ReadText(array, index);
  country_ = archive::ReadText(array, index);
  zip_code_ = archive::ReadText(array, index);
  age_ = archive::ReadText(array, index);
  gender_ = archive::ReadI2(array, index);
  opaque_info_ = archive::ReadText(array, index);
}

void CUserProfile::Print(std::ostream& out) const {
  // The dump leaves out the base part and ends with an empty line.
  out << "************* CUserProfile *************\n"
      << "First Name : " << first_name_.str() << "\n"
      << "Last Name  : " << last_name_.str() << "\n"
      << "Email      : " << email_.str() << "\n"
      << "Country    : " << country_.str() << "\n"
      << "Zip Code   : " << zip_code_.str() << "\n"
      << "Age        : " << age_.str() << "\n"
      << "Gender     : " << gender_ << "\n"
      << "CopaqueInfo: " << opaque_info_.str() << "\n"
      << "\n";
}
