/*
 * Holds the user's profile as seven texts and a numeric gender, with getters that return copies
 * and setters that store what they are given. The overrides let generic record code create, copy,
 * compare and archive a profile without knowing its class.
 */
#pragma once
// The user's own profile. The data service keeps it in the registry; the
// record itself touches nothing outside.
#include <ostream>

#include "data/model/CDataItem.h"

class CUserProfile : public CDataItem {
 public:
  CUserProfile() = default;
  CUserProfile(const CUserProfile& other);
  CUserProfile& operator=(const CUserProfile& other);

  // Allocates a default profile with new; none of this profile's values carry over.
  CDataObject* CreateInstance() const override;
  // Covers the base part as well as the eight fields.
  void Reset() override;
  void CopyFrom(const CDataObject& other) override;
  bool IsEqual(const CDataObject& other) const override;
  // The base count plus eight, which has to match what WriteFields appends.
  int GetFieldCount() const override;
  void WriteFields(platform::VariantArray& array, LONG& index) const override;
  void ReadFields(const platform::VariantArray& array, LONG& index) override;

  void Print(std::ostream& out) const;

  CString GetFirstName() const { return first_name_; }
  void SetFirstName(const CString& name) { first_name_ = name; }
  CString GetLastName() const { return last_name_; }
  void SetLastName(const CString& name) { last_name_ = name; }
  CString GetEmail() const { return email_; }
  void SetEmail(const CString& email) { email_ = email; }
  CString GetCountry() const { return country_; }
  void SetCountry(const CString& country) { country_ = country; }
  CString GetZipCode() const { return zip_code_; }
  void SetZipCode(const CString& code) { zip_code_ = code; }
  // The age range as text.
  CString GetAge() const { return age_; }
  void SetAge(const CString& age) { age_ = age; }
  // 0 is both the initial value and the value after Reset.
  SHORT GetGender() const { return gender_; }
  void SetGender(SHORT gender) { gender_ = gender; }
  // Copied, compared and archived as one text; the record does not parse it.
  CString GetOpaqueInfo() const { return opaque_info_; }
  void SetOpaqueInfo(const CString& info) { opaque_info_ = info; }

 private:
  CString first_name_;
  CString last_name_;
  CString email_;
  CString country_;
  CString zip_code_;
  CString age_;
  SHORT gender_ = 0;
  CString opaque_info_;
};
