/*
 * Holds the five base values of a record and turns whole records into archives and back. Saving
 * sizes an array by the virtual GetFieldCount and lets WriteFields fill it; loading resets the
 * record and lets ReadFields take the elements in the same order. The stream methods build on the
 * VARIANT ones and turn their errors into status codes. A derived class must keep its count,
 * writer and reader in step.
 */
#include "data/model/CDataItem.h"

#include "data/model/ArchiveFields.h"
#include "platform/com/VariantStream.h"

namespace {

// The flag word and four texts; it must equal the number of elements the base WriteFields and
// ReadFields handle.
constexpr int kBaseFieldCount = 5;

}  // namespace

CDataItem::CDataItem() {
  ResetBase();
}

CDataItem::CDataItem(const CDataItem& other) : CDataObject(other) {
  CopyBaseFrom(other);
}

CDataItem& CDataItem::operator=(const CDataItem& other) {
  CopyBaseFrom(other);
  return *this;
}

CDataItem::~CDataItem() = default;

CDataObject* CDataItem::CreateInstance() const {
  return new CDataItem();
}

void CDataItem::Reset() {
  ResetBase();
}

void CDataItem::CopyFrom(const CDataObject& other) {
  if (const auto* item = dynamic_cast<const CDataItem*>(&other)) CopyBaseFrom(*item);
}

bool CDataItem::IsEqual(const CDataObject&) const {
  return false;
}

void CDataItem::ResetBase() {
  // Allocate all four before replacing any, so a failure changes nothing.
  platform::Bstr class_id = platform::Bstr::Empty();
  platform::Bstr prog_id = platform::Bstr::Empty();
  platform::Bstr spare1 = platform::Bstr::Empty();
  platform::Bstr spare2 = platform::Bstr::Empty();
  class_id_ = std::move(class_id);
  prog_id_ = std::move(prog_id);
  spare_text1_ = std::move(spare1);
  spare_text2_ = std::move(spare2);
  flags_ = 0;
}

void CDataItem::CopyBaseFrom(const CDataItem& other) {
  if (this == &other) return;
  // The copies can fail but the moves below only hand over finished texts, so a failure leaves
  // this record unchanged.
  platform::Bstr class_id = other.class_id_;
  platform::Bstr prog_id = other.prog_id_;
  platform::Bstr spare1 = other.spare_text1_;
  platform::Bstr spare2 = other.spare_text2_;
  class_id_ = std::move(class_id);
  prog_id_ = std::move(prog_id);
  spare_text1_ = std::move(spare1);
  spare_text2_ = std::move(spare2);
  flags_ = other.flags_;
}

int CDataItem::GetFieldCount() const {
  return kBaseFieldCount;
}

void CDataItem::WriteFields(platform::VariantArray& array, LONG& index) const {
  // Lets a record append itself to an array that is already full.
  const ULONG count = array.GetCount();
  // Zero is tested first because count - 1 would wrap to 0xFFFFFFFF. With count 12, an index of 11
  // or more makes room for one further record of this class; a lower index writes into the slots
  // already there.
  if (count == 0 || static_cast<ULONG>(index) >= count - 1) {
    array.Resize(count + static_cast<ULONG>(GetFieldCount()));
  }
  archive::WriteI4(array, index, flags_);
  archive::WriteBstr(array, index, class_id_);
  archive::WriteBstr(array, index, prog_id_);
  archive::WriteBstr(array, index, spare_text1_);
  archive::WriteBstr(array, index, spare_text2_);
}

void CDataItem::ReadFields(const platform::VariantArray& array, LONG& index) {
  // ReadInteger accepts a flag word of any integer width, whereas WriteFields stores it as VT_I4.
  flags_ = archive::ReadInteger(array, index);
  class_id_ = archive::ReadBstr(array, index);
  prog_id_ = archive::ReadBstr(array, index);
  spare_text1_ = archive::ReadBstr(array, index);
  spare_text2_ = archive::ReadBstr(array, index);
}

void CDataItem::SaveToVariant(VARIANT* out) const {
  if (!out) _com_issue_error(E_POINTER);
  platform::VariantArray array(static_cast<ULONG>(GetFieldCount()));
  LONG index = 0;
  WriteFields(array, index);
  // Last step on purpose: out changes only once the archive is complete.
  array.MoveTo(out);
}

void CDataItem::LoadFromVariant(const VARIANT* in) {
  if (!in) _com_issue_error(E_POINTER);
  if (in->vt == VT_EMPTY) {
    Reset();
    return;
  }
  // Copied before the Reset below, so an archive refused here leaves the record's old values in
  // place.
  platform::VariantArray array = platform::VariantArray::CopyOf(*in);
  Reset();
  if (array.GetElementSize() == 0) return;
  LONG index = 0;
  ReadFields(array, index);
}

HRESULT CDataItem::SaveToStream(IStream* stream) const {
  if (!stream) return E_POINTER;
  try {
    VARIANT archive;
    VariantInit(&archive);
    SaveToVariant(&archive);
    platform::VariantArray array(archive.parray);
    for (ULONG i = 0; i < array.GetCount(); ++i) {
      HRESULT hr = platform::WriteVariantToStream(stream, array.At(static_cast<LONG>(i)));
      // Nothing is rolled back: elements written before the failure are left to the caller.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  } catch (const _com_error& e) {
    // Archive steps raise _com_error and base text allocation raises CAtlException, so each has
    // its own handler; other exception types pass through to the caller.
    return e.Error();
  } catch (const CAtlException& e) {
    return e.m_hr;
  }
}

HRESULT CDataItem::LoadFromStream(IStream* stream) {
  if (!stream) return E_POINTER;
  try {
    // The stream stores no element count, so the class's own count decides how many are read, for
    // example 12 for a CCommentItem.
    const int count = GetFieldCount();
    platform::VariantArray array(static_cast<ULONG>(count));
    for (LONG i = 0; i < count; ++i) {
      VARIANT element;
      VariantInit(&element);
      HRESULT hr = platform::ReadVariantFromStream(stream, &element);
      if (FAILED(hr)) return hr;
      array.Emplace(i, std::move(element));
    }
    VARIANT archive;
    VariantInit(&archive);
    archive.vt = VT_ARRAY | VT_VARIANT;
    // Borrowed from array, which still holds it. Calling VariantClear on archive would destroy the
    // SAFEARRAY under array.
    archive.parray = array.get();
    // Every element is in hand before the record is touched, so a short or
    // broken stream leaves it as it was.
    LoadFromVariant(&archive);
    return S_OK;
  } catch (const _com_error& e) {
    return e.Error();
  } catch (const CAtlException& e) {
    return e.m_hr;
  }
}

void CDataItem::SetClassId(const CLSID& clsid) {
  // Both texts are made before either is stored, so a failure on the second cannot pair a new
  // class identifier with an old ProgID.
  platform::Bstr class_id(platform::GuidToString(clsid));
  platform::Bstr prog_id(platform::ProgIdFromClsid(clsid));
  class_id_ = std::move(class_id);
  prog_id_ = std::move(prog_id);
}

CLSID CDataItem::GetClassId() const {
  CLSID clsid = CLSID_NULL;
  // Returns the constant rather than clsid, so the answer does not depend on what a failed parse
  // left there.
  if (!platform::GuidFromString(class_id_.ToUtf8(), &clsid)) return CLSID_NULL;
  return clsid;
}

void CDataItem::SetSpareText(const CString& text) {
  // Only the second spare text has accessors; the first just travels through reset, copying and
  // the archive.
  spare_text2_ = platform::Bstr(text.str());
}
