#pragma once
// SAFEARRAY of VARIANT with one dimension: the container of the item
// archive. Only VT_VARIANT elements and one dimension are supported; other
// requests fail (creation returns null, the rest E_INVALIDARG). Elements
// start as VT_EMPTY. There is no locking: an array belongs to one thread.
#include "platform/com/Variant.h"

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_VARIANT = 0x0800;

// Null when vt is not VT_VARIANT, dims is not 1 or memory runs out.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count);
// Clears every element and frees the array; null is accepted.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// Deep copy; *out is null on failure.
HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** out);
// New element count (and lower bound): dropped elements are cleared, added
// ones are VT_EMPTY. On failure the array is unchanged.
HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* bound);
// Copies the element at *index into *out, which is overwritten without being
// cleared first. DISP_E_BADINDEX when the index is out of range.
HRESULT SafeArrayGetElement(const SAFEARRAY* array, const LONG* index, void* out);
// Replaces the element at *index with a copy of *(const VARIANT*)value.
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value);
HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, LONG* out);
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, LONG* out);
UINT SafeArrayGetDim(const SAFEARRAY* array);
UINT SafeArrayGetElemsize(const SAFEARRAY* array);
HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* out);
