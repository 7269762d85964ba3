/*
 * Converts between plain C++ values and single VARIANT elements of an archive array, moving a
 * caller-held index along as it goes. The writers build a local VARIANT and hand it to Put; texts
 * pass through PutBstr first, which turns a failed allocation into an error element. Most readers
 * go through Take, which checks the type before the index moves, while ReadInteger makes its own,
 * wider check. Elements carry no field names, so reads must follow the order of the writes.
 */
#include "data/model/ArchiveFields.h"

namespace archive {
namespace {

void Put(platform::VariantArray& array, LONG& index, VARIANT&& value) {
  array.Emplace(index, std::move(value));
  // Moves on only after Emplace has returned, so an exception leaves index at the element that
  // failed.
  ++index;
}

// wanted separates two meanings of a null text: with true it is a failed allocation and becomes
// VT_ERROR, with false it is the value itself and is stored as a null VT_BSTR.
void PutBstr(platform::VariantArray& array, LONG& index, BSTR text, bool wanted) {
  VARIANT v;
  VariantInit(&v);
  if (wanted && !text) {
    v.vt = VT_ERROR;
    v.scode = E_OUTOFMEMORY;
  } else {
    v.vt = VT_BSTR;
    v.bstrVal = text;
  }
  Put(array, index, std::move(v));
}

// The element at index, which must hold type (or, when allowed, nothing).
const VARIANT& Take(const platform::VariantArray& array,
                    LONG& index,
                    VARTYPE type,
                    bool empty_allowed) {
  const VARIANT& v = array.At(index);
  const bool empty = v.vt == VT_EMPTY || v.vt == VT_NULL;
  // Checked before the increment, so a refused element leaves index pointing at it.
  if (v.vt != type && !(empty_allowed && empty)) _com_issue_error(DISP_E_TYPEMISMATCH);
  ++index;
  return v;
}

bool IsEmpty(const VARIANT& v) {
  return v.vt == VT_EMPTY || v.vt == VT_NULL;
}

}  // namespace

void WriteI2(platform::VariantArray& array, LONG& index, SHORT value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  v.iVal = value;
  Put(array, index, std::move(v));
}

void WriteI4(platform::VariantArray& array, LONG& index, LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  Put(array, index, std::move(v));
}

void WriteUI4(platform::VariantArray& array, LONG& index, ULONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI4;
  v.ulVal = value;
  Put(array, index, std::move(v));
}

void WriteBool(platform::VariantArray& array, LONG& index, bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, and ReadBool compares for exactly that value, so the bool must be
  // mapped rather than cast.
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  Put(array, index, std::move(v));
}

void WriteText(platform::VariantArray& array, LONG& index, const CString& value) {
  PutBstr(array, index, platform::AllocBstrFromUtf8(value.str()), true);
}

void WriteBstr(platform::VariantArray& array, LONG& index, const platform::Bstr& value) {
  BSTR copy = nullptr;
  if (!value.IsNull()) {
    // Copying by byte length keeps embedded NULs, which a copy by terminator would lose.
    copy = SysAllocStringByteLen(reinterpret_cast<const char*>(value.get()),
                                 SysStringByteLen(value.get()));
  }
  PutBstr(array, index, copy, !value.IsNull());
}

LONG ReadInteger(const platform::VariantArray& array, LONG& index) {
  const VARIANT& v = array.At(index);
  LONG value;
  switch (v.vt) {
    case VT_I1:
      value = v.cVal;
      break;
    case VT_UI1:
      value = v.bVal;
      break;
    case VT_I2:
      value = v.iVal;
      break;
    case VT_UI2:
      value = v.uiVal;
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
      // The unsigned types are read through the signed member of the same four bytes, so a VT_UI4
      // of 0xFFFFFFFF gives -1.
      value = v.lVal;
      break;
    case VT_I8:
    case VT_UI8:
      // Keeps the low 32 bits: 0x100000002 gives 2.
      value = static_cast<LONG>(v.llVal);
      break;
    default:
      // Raises, so value is set whenever the lines below run. VT_EMPTY and VT_NULL end here too,
      // unlike in the other readers.
      _com_issue_error(DISP_E_TYPEMISMATCH);
  }
  ++index;
  return value;
}

SHORT ReadI2(const platform::VariantArray& array, LONG& index) {
  const VARIANT& v = Take(array, index, VT_I2, true);
  return IsEmpty(v) ? 0 : v.iVal;
}

LONG ReadI4(const platform::VariantArray& array, LONG& index) {
  const VARIANT& v = Take(array, index, VT_I4, true);
  return IsEmpty(v) ? 0 : v.lVal;
}

ULONG ReadUI4(const platform::VariantArray& array, LONG& index) {
  const VARIANT& v = Take(array, index, VT_UI4, true);
  return IsEmpty(v) ? 0 : v.ulVal;
}

bool ReadBool(const platform::VariantArray& array, LONG& index) {
  const VARIANT& v = Take(array, index, VT_BOOL, true);
  return !IsEmpty(v) && v.boolVal == VARIANT_TRUE;
}

CString ReadText(const platform::VariantArray& array, LONG& index) {
  const VARIANT& v = Take(array, index, VT_BSTR, true);
  return IsEmpty(v) ? CString() : CString(platform::BstrToUtf8(v.bstrVal));
}

platform::Bstr ReadBstr(const platform::VariantArray& array, LONG& index) {
  const VARIANT& v = Take(array, index, VT_BSTR, true);
  return IsEmpty(v) ? platform::Bstr() : platform::Bstr::CopyToFirstNul(v.bstrVal);
}

}  // namespace archive
