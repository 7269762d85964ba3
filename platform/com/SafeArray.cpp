/*
 * Creates, copies, resizes and frees one-dimensional arrays of VARIANT, and reads and replaces
 * their elements by index. An array is two ComAllocate blocks, the descriptor and the element
 * buffer, and it owns what its elements hold. SafeArrayCreate sets up the shape that
 * IsVariantVector checks before elements are touched. Copying and freeing go through VariantCopy
 * and VariantClear, which call back into SafeArrayCopy and SafeArrayDestroy when an element is
 * itself an array, so nesting is handled by recursion.
 */
#include "platform/com/SafeArray.h"

#include <cstring>

#include "platform/com/ComMemory.h"

namespace {

// Keeps the element buffer below 2 GiB: with a 16-byte VARIANT the limit is 134217727 elements.
constexpr ULONG kMaxElements = 0x7FFFFFFFu / sizeof(VARIANT);

// A null pvData passes only with a count of 0, the state of an empty array, so loops up to
// cElements never read through null.
bool IsVariantVector(const SAFEARRAY* array) {
  return array && array->cDims == 1 && (array->fFeatures & FADF_VARIANT) &&
         array->cbElements == sizeof(VARIANT) &&
         (array->pvData || array->rgsabound[0].cElements == 0);
}

VARIANT* Elements(const SAFEARRAY* array) {
  return static_cast<VARIANT*>(array->pvData);
}

// Offset of index in the array, or -1 when it is out of range.
long long Offset(const SAFEARRAY* array, const LONG* index) {
  // Widened first, as the difference of two LONGs may not fit in a LONG. With lower bound 5 and 3
  // elements, index 7 gives 2, while 4 and 8 are refused.
  long long offset = static_cast<long long>(*index) - array->rgsabound[0].lLbound;
  if (offset < 0 || offset >= static_cast<long long>(array->rgsabound[0].cElements)) return -1;
  return offset;
}

VARIANT* AllocElements(ULONG count) {
  if (count == 0) return nullptr;
  auto* data = static_cast<VARIANT*>(platform::ComAllocate(sizeof(VARIANT) * count));
  if (data) {
    // VariantClear and VariantCopy read the tag of the slot they are given, so each slot needs a
    // valid one from the start.
    for (ULONG i = 0; i < count; ++i)
      VariantInit(&data[i]);
  }
  return data;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  if (vt != VT_VARIANT || dims != 1 || !bounds || bounds->cElements > kMaxElements) {
    return nullptr;
  }
  auto* array = static_cast<SAFEARRAY*>(platform::ComAllocate(sizeof(SAFEARRAY)));
  if (!array) return nullptr;
  std::memset(array, 0, sizeof(*array));
  array->cDims = 1;
  array->fFeatures = FADF_VARIANT | FADF_HAVEVARTYPE;
  array->cbElements = sizeof(VARIANT);
  array->rgsabound[0] = *bounds;
  if (bounds->cElements > 0) {
    array->pvData = AllocElements(bounds->cElements);
    if (!array->pvData) {
      platform::ComFree(array);
      return nullptr;
    }
  }
  return array;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count) {
  SAFEARRAYBOUND bound{count, lower_bound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  if (!IsVariantVector(array)) return E_INVALIDARG;
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
    VariantClear(&Elements(array)[i]);
  platform::ComFree(array->pvData);
  platform::ComFree(array);
  return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* array, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!IsVariantVector(array)) return E_INVALIDARG;
  SAFEARRAY* copy = SafeArrayCreate(VT_VARIANT, 1, array->rgsabound);
  if (!copy) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
    HRESULT hr = VariantCopy(&Elements(copy)[i], &Elements(array)[i]);
    if (FAILED(hr)) {
      // Slots not reached yet are still VT_EMPTY, so the half-filled copy can be destroyed like a
      // complete one.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *out = copy;
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* bound) {
  if (!IsVariantVector(array) || !bound) return E_INVALIDARG;
  if (bound->cElements > kMaxElements) return E_OUTOFMEMORY;
  const ULONG old_count = array->rgsabound[0].cElements;
  const ULONG new_count = bound->cElements;
  if (new_count != old_count) {
    // Allocated before the old buffer is touched, so a failure changes nothing. A count of 0 gives
    // null, which is not an error.
    VARIANT* data = AllocElements(new_count);
    if (new_count > 0 && !data) return E_OUTOFMEMORY;
    const ULONG kept = new_count < old_count ? new_count : old_count;
    // Kept elements move bit by bit, and ownership of their strings and arrays moves along, so
    // only the dropped ones are cleared below. Shrinking from 5 to 3 moves slots 0 to 2 and clears
    // 3 and 4; growing from 3 to 5 clears none.
    if (kept > 0) std::memcpy(data, array->pvData, sizeof(VARIANT) * kept);
    for (ULONG i = kept; i < old_count; ++i)
      VariantClear(&Elements(array)[i]);
    platform::ComFree(array->pvData);
    array->pvData = data;
  }
  array->rgsabound[0] = *bound;
  return S_OK;
}

HRESULT SafeArrayGetElement(const SAFEARRAY* array, const LONG* index, void* out) {
  if (!IsVariantVector(array) || !index || !out) return E_INVALIDARG;
  long long offset = Offset(array, index);
  if (offset < 0) return DISP_E_BADINDEX;
  auto* target = static_cast<VARIANT*>(out);
  // VariantCopy clears its destination, which on uninitialized memory would act on a stray tag and
  // pointer.
  VariantInit(target);
  return VariantCopy(target, &Elements(array)[offset]);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value) {
  if (!IsVariantVector(array) || !index || !value) return E_INVALIDARG;
  long long offset = Offset(array, index);
  if (offset < 0) return DISP_E_BADINDEX;
  // Copy first so that a failed copy leaves the old element in place.
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopy(&copy, static_cast<const VARIANT*>(value));
  if (FAILED(hr)) return hr;
  VARIANT& slot = Elements(array)[offset];
  hr = VariantClear(&slot);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  // The slot takes over what copy holds, so copy must not be cleared afterwards.
  slot = copy;
  return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* array, UINT dim, LONG* out) {
  if (!IsVariantVector(array) || !out) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *out = array->rgsabound[0].lLbound;
  return S_OK;
}

// The bound is inclusive: 10 elements from 5 give 14, and an empty array from 0 gives -1.
HRESULT SafeArrayGetUBound(const SAFEARRAY* array, UINT dim, LONG* out) {
  if (!IsVariantVector(array) || !out) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *out = static_cast<LONG>(array->rgsabound[0].lLbound +
                           static_cast<long long>(array->rgsabound[0].cElements) - 1);
  return S_OK;
}

UINT SafeArrayGetDim(const SAFEARRAY* array) {
  return array ? array->cDims : 0;
}

UINT SafeArrayGetElemsize(const SAFEARRAY* array) {
  return array ? array->cbElements : 0;
}

HRESULT SafeArrayGetVartype(const SAFEARRAY* array, VARTYPE* out) {
  if (!IsVariantVector(array) || !out) return E_INVALIDARG;
  *out = VT_VARIANT;
  return S_OK;
}
