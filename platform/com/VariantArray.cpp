/*
 * Wraps the SafeArray functions in a move-only owner that turns failed statuses into exceptions
 * through Check. A null array_ is the state of a default, moved-from or detached object;
 * SafeArrayDestroy accepts it and Resize can start from it.
 */
#include "platform/com/VariantArray.h"

namespace platform {
namespace {

void Check(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// The sign is tested before the cast, which would turn -1 into a huge index. An empty array
// refuses every index, so its null pvData is not dereferenced.
VARIANT& Slot(SAFEARRAY* array, LONG index) {
  if (!array || index < 0 || static_cast<ULONG>(index) >= array->rgsabound[0].cElements) {
    _com_issue_error(DISP_E_BADINDEX);
  }
  return static_cast<VARIANT*>(array->pvData)[index];
}

}  // namespace

VariantArray::VariantArray(ULONG count) : array_(SafeArrayCreateVector(VT_VARIANT, 0, count)) {
  if (!array_) _com_issue_error(E_OUTOFMEMORY);
}

VariantArray& VariantArray::operator=(VariantArray&& other) noexcept {
  if (this != &other) {
    SafeArrayDestroy(array_);
    array_ = other.array_;
    other.array_ = nullptr;
  }
  return *this;
}

VariantArray::~VariantArray() {
  SafeArrayDestroy(array_);
}

VariantArray VariantArray::CopyOf(const VARIANT& value) {
  if (value.vt != (VT_ARRAY | VT_VARIANT) || !value.parray) _com_issue_error(DISP_E_TYPEMISMATCH);
  // The archive format has no lower bound other than 0.
  if (value.parray->cDims != 1 || value.parray->rgsabound[0].lLbound != 0) {
    _com_issue_error(E_INVALIDARG);
  }
  SAFEARRAY* copy = nullptr;
  Check(SafeArrayCopy(value.parray, &copy));
  return VariantArray(copy);
}

ULONG VariantArray::GetCount() const {
  return array_ ? array_->rgsabound[0].cElements : 0;
}

void VariantArray::Resize(ULONG count) {
  if (!array_) {
    *this = VariantArray(count);
    return;
  }
  SAFEARRAYBOUND bound{count, 0};
  Check(SafeArrayRedim(array_, &bound));
}

const VARIANT& VariantArray::At(LONG index) const {
  return Slot(array_, index);
}

void VariantArray::SetAt(LONG index, const VARIANT& value) {
  Check(SafeArrayPutElement(array_, &index, &value));
}

void VariantArray::Emplace(LONG index, VARIANT&& value) {
  VARIANT* slot;
  try {
    slot = &Slot(array_, index);
  } catch (...) {
    // The caller has given value up, so its content is freed here before the exception goes on.
    VariantClear(&value);
    throw;
  }
  HRESULT hr = VariantClear(slot);
  if (FAILED(hr)) {
    VariantClear(&value);
    _com_issue_error(hr);
  }
  *slot = value;
  // Both VARIANTs point to the same content now; resetting value without clearing it leaves the
  // slot as sole owner.
  VariantInit(&value);
}

void VariantArray::MoveTo(VARIANT* out) {
  if (!out) _com_issue_error(E_POINTER);
  // Clearing comes before Detach, so an exception here leaves the array with this object.
  Check(VariantClear(out));
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = Detach();
}

SAFEARRAY* VariantArray::Detach() {
  SAFEARRAY* array = array_;
  array_ = nullptr;
  return array;
}

}  // namespace platform
