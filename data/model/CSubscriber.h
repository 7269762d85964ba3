/*
 * Holds one member's ids, name and joining date behind plain accessors. It overrides the base
 * record's virtual methods so that generic list and archive code can create, copy, compare and
 * store a member without knowing its class.
 */
#pragma once
// A member of a loop as the service reports it. Reset leaves the base part
// (flag word and base texts) as it is.
#include <ostream>

#include "data/model/CDataItem.h"

class CSubscriber : public CDataItem {
 public:
  CSubscriber() = default;
  CSubscriber(const CSubscriber& other);
  CSubscriber& operator=(const CSubscriber& other);

  // Allocates a default record with new; nothing of this record is copied into it.
  CDataObject* CreateInstance() const override;
  void Reset() override;
  void CopyFrom(const CDataObject& other) override;
  // False for a record of another class, whatever its values.
  bool IsEqual(const CDataObject& other) const override;
  int GetFieldCount() const override;
  void WriteFields(platform::VariantArray& array, LONG& index) const override;
  void ReadFields(const platform::VariantArray& array, LONG& index) override;

  void Print(std::ostream& out) const;

  DWORD GetLocalId() const { return local_id_; }
  void SetLocalId(DWORD id) { local_id_ = id; }
  DWORD GetSubscriberId() const { return subscriber_id_; }
  void SetSubscriberId(DWORD id) { subscriber_id_ = id; }
  DWORD GetLoopId() const { return loop_id_; }
  void SetLoopId(DWORD id) { loop_id_ = id; }
  CString GetName() const { return name_; }
  void SetName(const CString& name) { name_ = name; }
  LONG GetJoiningDate() const { return joining_date_; }
  void SetJoiningDate(LONG time) { joining_date_ = time; }

 private:
  // The ids start at 0, the value Reset gives them back.
  DWORD local_id_ = 0;
  DWORD subscriber_id_ = 0;
  DWORD loop_id_ = 0;
  CString name_;
  LONG joining_date_ = 0;
};
