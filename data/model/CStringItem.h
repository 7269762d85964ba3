#pragma once
// A record of one text: the archivable form of a plain string list entry.
// Reset empties the text and leaves the base part as it is.
#include "data/model/CDataItem.h"

class CStringItem : public CDataItem {
 public:
  CStringItem() = default;
  explicit CStringItem(const CString& text) : text_(text) {}
  CStringItem(const CStringItem& other);
  CStringItem& operator=(const CStringItem& other);

  CDataObject* CreateInstance() const override;
  void Reset() override;
  void CopyFrom(const CDataObject& other) override;
  bool IsEqual(const CDataObject& other) const override;
  int GetFieldCount() const override;
  void WriteFields(platform::VariantArray& array, LONG& index) const override;
  void ReadFields(const platform::VariantArray& array, LONG& index) override;

  CString GetString() const { return text_; }
  void SetString(const CString& text) { text_ = text; }

 private:
  CString text_;
};
