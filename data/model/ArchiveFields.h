#pragma once
// Reading and writing single archive elements at a running index. Writers
// put exactly the VARIANT type of the field; a text that cannot be allocated
// is written as VT_ERROR holding E_OUTOFMEMORY. Readers accept that type
// (and VT_EMPTY/VT_NULL where the archive allows them) and refuse any other
// with _com_error DISP_E_TYPEMISMATCH; a read past the end raises
// DISP_E_BADINDEX. The index advances by one per element.
#include "platform/CString.h"
#include "platform/com/Bstr.h"
#include "platform/com/VariantArray.h"

namespace archive {

void WriteI2(platform::VariantArray& array, LONG& index, SHORT value);
void WriteI4(platform::VariantArray& array, LONG& index, LONG value);
void WriteUI4(platform::VariantArray& array, LONG& index, ULONG value);
void WriteBool(platform::VariantArray& array, LONG& index, bool value);
// The text up to its first NUL, converted to UTF-16.
void WriteText(platform::VariantArray& array, LONG& index, const CString& value);
// A byte-exact copy; a null text is VT_BSTR holding null.
void WriteBstr(platform::VariantArray& array, LONG& index, const platform::Bstr& value);

// Any integer type, truncated to 32 bits: the flag word and array counts.
LONG ReadInteger(const platform::VariantArray& array, LONG& index);
// VT_EMPTY/VT_NULL give 0.
SHORT ReadI2(const platform::VariantArray& array, LONG& index);
LONG ReadI4(const platform::VariantArray& array, LONG& index);
ULONG ReadUI4(const platform::VariantArray& array, LONG& index);
// True only for VARIANT_TRUE; VT_EMPTY/VT_NULL give false.
bool ReadBool(const platform::VariantArray& array, LONG& index);
// VT_EMPTY/VT_NULL give the empty text.
CString ReadText(const platform::VariantArray& array, LONG& index);
// VT_EMPTY/VT_NULL give a null text; otherwise a copy up to the first NUL.
platform::Bstr ReadBstr(const platform::VariantArray& array, LONG& index);

}  // namespace archive
