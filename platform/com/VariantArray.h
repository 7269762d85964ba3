#pragma once
// Owns one SAFEARRAY of VARIANT (one dimension, lower bound 0) and raises
// _com_error with the failing call's status instead of returning it: the
// form in which the item archive works with its arrays.
#include "platform/com/SafeArray.h"

namespace platform {

class VariantArray {
 public:
  VariantArray() = default;
  // count VT_EMPTY elements; E_OUTOFMEMORY when they cannot be allocated.
  explicit VariantArray(ULONG count);
  // Takes ownership of array.
  explicit VariantArray(SAFEARRAY* array) : array_(array) {}
  VariantArray(VariantArray&& other) noexcept : array_(other.array_) { other.array_ = nullptr; }
  VariantArray& operator=(VariantArray&& other) noexcept;
  VariantArray(const VariantArray&) = delete;
  VariantArray& operator=(const VariantArray&) = delete;
  ~VariantArray();

  // A deep copy of the array a VARIANT holds. DISP_E_TYPEMISMATCH unless
  // value is VT_ARRAY | VT_VARIANT with an array.
  static VariantArray CopyOf(const VARIANT& value);

  bool IsNull() const { return array_ == nullptr; }
  SAFEARRAY* get() const { return array_; }
  ULONG GetCount() const;
  UINT GetElementSize() const { return SafeArrayGetElemsize(array_); }
  // Keeps the first elements; added ones are VT_EMPTY.
  void Resize(ULONG count);

  // The element itself; DISP_E_BADINDEX when index is out of range.
  const VARIANT& At(LONG index) const;
  // Replaces the element with a copy of value.
  void SetAt(LONG index, const VARIANT& value);
  // Replaces the element with value's content; value is left VT_EMPTY,
  // also when the index is refused.
  void Emplace(LONG index, VARIANT&& value);

  // Hands the array to out as VT_ARRAY | VT_VARIANT after clearing out; when
  // out cannot be cleared it is left as it was and this keeps the array.
  void MoveTo(VARIANT* out);
  [[nodiscard]] SAFEARRAY* Detach();

 private:
  SAFEARRAY* array_ = nullptr;
};

}  // namespace platform
