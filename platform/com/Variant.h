#pragma once
// VARIANT: a tagged value of the automation types the item archive and its
// stream form use. Supported tags: VT_EMPTY, VT_NULL, VT_I1, VT_UI1, VT_I2,
// VT_UI2, VT_I4, VT_UI4, VT_INT, VT_UINT, VT_R4, VT_R8, VT_CY, VT_DATE, VT_I8,
// VT_UI8, VT_BOOL, VT_BSTR, VT_ERROR and VT_ARRAY | VT_VARIANT; the functions
// refuse any other tag with DISP_E_BADVARTYPE and leave it untouched.
#include "platform/com/Bstr.h"
#include "platform/com/HResult.h"
#include "platform/types.h"

using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using DATE = double;
using FLOAT = float;
using DOUBLE = double;
using CHAR = char;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_CY = 6;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_I1 = 16;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_INT = 22;
constexpr VARTYPE VT_UINT = 23;
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Currency: a 64-bit integer scaled by 10000.
struct CY {
  LONGLONG int64;
};

struct SAFEARRAY;

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    ULONGLONG ullVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    SHORT iVal;
    USHORT uiVal;
    CHAR cVal;
    BYTE bVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    SAFEARRAY* parray;
  };
};
using VARIANTARG = VARIANT;

// Makes v VT_EMPTY without looking at its former content.
void VariantInit(VARIANT* v);
// Frees what v holds and makes it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// Clears dest, then deep-copies src into it (BSTRs byte-exact, arrays with
// all their elements). On failure dest is VT_EMPTY.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

// The conversions the stream form needs: any supported value to its own type
// or to VT_EMPTY, VT_EMPTY to an empty VT_BSTR. Anything else is
// DISP_E_TYPEMISMATCH. dest may be src; on failure dest is left as it was.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);

namespace platform {

// Whether the functions above know how to copy and free this tag.
bool IsSupportedVarType(VARTYPE vt);

}  // namespace platform
