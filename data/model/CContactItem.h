/*
 * Declares a small record that the inherited archive code can save and load through the overridden
 * virtual methods.
 */
#pragma once
// An address-book entry: a row of QV_TAB_CONTACT.
#include <ostream>

#include "data/model/CDataItem.h"

class CContactItem : public CDataItem {
 public:
  CContactItem() = default;
  // Delegates to CopyFrom, as assignment does, so the two cannot drift apart.
  CContactItem(const CContactItem& other);
  CContactItem& operator=(const CContactItem& other);

  // The object comes from new and is not kept anywhere here, so the caller has to delete it.
  CDataObject* CreateInstance() const override;
  void Reset() override;
  void CopyFrom(const CDataObject& other) override;
  bool IsEqual(const CDataObject& other) const override;
  int GetFieldCount() const override;
  void WriteFields(platform::VariantArray& array, LONG& index) const override;
  void ReadFields(const platform::VariantArray& array, LONG& index) override;

  void Print(std::ostream& out) const;

  DWORD GetLocalId() const { return local_id_; }
  void SetLocalId(DWORD id) { local_id_ = id; }
  CString GetName() const { return name_; }
  void SetName(const CString& name) { name_ = name; }
  CString GetEmail() const { return email_; }
  void SetEmail(const CString& email) { email_ = email; }

 private:
  // Starts at 0, the same value Reset restores.
  DWORD local_id_ = 0;
  CString name_;
  CString email_;
};
