/*
 * Initializes, frees, copies and converts tagged values. The tag decides who owns the payload: a
 * BSTR or array pointer belongs to its VARIANT, while other supported values are plain bits.
 * Arrays are passed on to SafeArrayDestroy and SafeArrayCopy, which come back here for each
 * element.
 */
#include "platform/com/Variant.h"

#include <cstring>

#include "platform/com/SafeArray.h"

namespace platform {

bool IsSupportedVarType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
    case VT_BOOL:
    case VT_BSTR:
    case VT_ERROR:
    case VT_ARRAY | VT_VARIANT:
      return true;
    default:
      return false;
  }
}

}  // namespace platform

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof(*v));
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!platform::IsSupportedVarType(v->vt)) return DISP_E_BADVARTYPE;
  if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == (VT_ARRAY | VT_VARIANT) && v->parray) {
    // If the array is refused, the tag and pointer stay, so the caller still holds it.
    HRESULT hr = SafeArrayDestroy(v->parray);
    if (FAILED(hr)) return hr;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Clearing dest would otherwise free the very content about to be copied.
  if (dest == src) return S_OK;
  if (!platform::IsSupportedVarType(src->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  // The bitwise copy still shares src's pointer until one of the branches below replaces it.
  // Working in a local keeps that shared pointer out of dest when an allocation fails.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal),
                                         SysStringByteLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if (src->vt == (VT_ARRAY | VT_VARIANT) && src->parray) {
    hr = SafeArrayCopy(src->parray, &copy.parray);
    if (FAILED(hr)) return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT /*flags*/, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!platform::IsSupportedVarType(src->vt)) return DISP_E_BADVARTYPE;
  // The result is built apart from dest, which is what lets dest and src be the same VARIANT.
  VARIANT result;
  VariantInit(&result);
  if (vt == src->vt) {
    HRESULT hr = VariantCopy(&result, src);
    if (FAILED(hr)) return hr;
  } else if (vt == VT_EMPTY) {
    // Nothing to carry over.
  } else if (vt == VT_BSTR && src->vt == VT_EMPTY) {
    result.vt = VT_BSTR;
    result.bstrVal = SysAllocStringLen(nullptr, 0);
    if (!result.bstrVal) return E_OUTOFMEMORY;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}
