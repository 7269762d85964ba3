#pragma once
// Base of every archivable record: a flag word and four texts held as BSTRs
// (class identifier, ProgID and two spare texts), plus the VARIANT archive:
// the record written field by field into a one-dimensional SAFEARRAY of
// VARIANT (base fields first) and read back by position.
//
// Failures of the archive raise _com_error with the failing call's status
// (E_OUTOFMEMORY, DISP_E_BADINDEX for a short archive, DISP_E_TYPEMISMATCH for
// an element of the wrong type); a record being read keeps the fields read
// before the failure. Running out of memory for a base text raises
// CAtlException. The stream operations return the status instead.
#include "data/model/CDataObject.h"
#include "platform/CString.h"
#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/Stream.h"
#include "platform/com/VariantArray.h"

class CDataItem : public CDataObject {
 public:
  CDataItem();
  CDataItem(const CDataItem& other);
  CDataItem& operator=(const CDataItem& other);
  ~CDataItem() override;

  CDataObject* CreateInstance() const override;
  void Reset() override;
  void CopyFrom(const CDataObject& other) override;
  // A bare item equals nothing; records compare their own fields.
  bool IsEqual(const CDataObject& other) const override;

  // The archive on a stream, one element after another in the VARIANT
  // stream form. A stream that ends early or holds a bad element changes
  // nothing; an element of the wrong type is refused as LoadFromVariant does.
  virtual HRESULT SaveToStream(IStream* stream) const;
  virtual HRESULT LoadFromStream(IStream* stream);
  // Archive elements of one record of this class.
  virtual int GetFieldCount() const;
  virtual void WriteFields(platform::VariantArray& array, LONG& index) const;
  virtual void ReadFields(const platform::VariantArray& array, LONG& index);

  // Replaces out's content with the record's archive; out is left as it was
  // when this fails.
  void SaveToVariant(VARIANT* out) const;
  // Resets the record and reads it from an archive; VT_EMPTY leaves the
  // defaults. Anything but VT_EMPTY or VT_ARRAY | VT_VARIANT is refused
  // (DISP_E_TYPEMISMATCH) before the record is touched. Elements after the
  // record's last field are ignored.
  void LoadFromVariant(const VARIANT* in);

  bool HasAnyFlag() const { return flags_ != 0; }
  bool HasFlag(LONG mask) const { return (flags_ & mask) != 0; }
  LONG GetFlags() const { return flags_; }
  void SetFlags(LONG flags) { flags_ = flags; }
  void SetFlag(LONG mask) { flags_ |= mask; }
  void ClearFlag(LONG mask) { flags_ &= ~mask; }

  // Stores the class identifier's text and the ProgID registered for it.
  void SetClassId(const CLSID& clsid);
  // CLSID_NULL when the stored text does not parse.
  CLSID GetClassId() const;

  platform::Bstr GetSpareText() const { return spare_text2_; }
  void SetSpareText(const CString& text);

 protected:
  // Flag word 0 and four allocated empty texts.
  void ResetBase();
  void CopyBaseFrom(const CDataItem& other);

 private:
  platform::Bstr class_id_;
  platform::Bstr prog_id_;
  platform::Bstr spare_text1_;
  LONG flags_ = 0;
  platform::Bstr spare_text2_;
};
