/*
 * Copies, compares and archives a single text on top of the base record. WriteFields, ReadFields
 * and GetFieldCount describe one layout, base elements first and then the text, so a change to one
 * has to be made in all three.
 */
#include "data/model/CStringItem.h"

#include "data/model/ArchiveFields.h"

CStringItem::CStringItem(const CStringItem& other) : CDataItem() {
  CopyFrom(other);
}

CStringItem& CStringItem::operator=(const CStringItem& other) {
  CopyFrom(other);
  return *this;
}

CDataObject* CStringItem::CreateInstance() const {
  return new CStringItem();
}

void CStringItem::Reset() {
  text_.Empty();
}

void CStringItem::CopyFrom(const CDataObject& other) {
  CDataItem::CopyFrom(other);
  // A record of another class leaves the text as it was; only the base call above applies to it.
  if (const auto* item = dynamic_cast<const CStringItem*>(&other)) text_ = item->text_;
}

bool CStringItem::IsEqual(const CDataObject& other) const {
  const auto* item = dynamic_cast<const CStringItem*>(&other);
  // The base part is not compared.
  return item && item->text_ == text_;
}

int CStringItem::GetFieldCount() const {
  return CDataItem::GetFieldCount() + 1;
}

void CStringItem::WriteFields(platform::VariantArray& array, LONG& index) const {
  CDataItem::WriteFields(array, index);
  archive::WriteText(array, index, text_);
}

void CStringItem::ReadFields(const platform::VariantArray& array, LONG& index) {
  CDataItem::ReadFields(array, index);
  text_ = archive::ReadText(array, index);
}
