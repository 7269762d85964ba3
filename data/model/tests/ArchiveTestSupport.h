#pragma once
// Helpers for looking into and building archives in tests.
#include <string>
#include <vector>

#include "platform/com/VariantArray.h"

namespace archivetest {

// Owns a VARIANT for the length of a test.
class Archive {
 public:
  Archive() { VariantInit(&v_); }
  ~Archive() { VariantClear(&v_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  VARIANT* get() { return &v_; }
  const VARIANT& operator*() const { return v_; }
  // The elements of the array the VARIANT holds.
  ULONG Count() const { return v_.parray ? v_.parray->rgsabound[0].cElements : 0; }
  const VARIANT& At(ULONG i) const { return static_cast<const VARIANT*>(v_.parray->pvData)[i]; }
  std::vector<VARTYPE> Types() const {
    std::vector<VARTYPE> types;
    for (ULONG i = 0; i < Count(); ++i)
      types.push_back(At(i).vt);
    return types;
  }
  std::string Text(ULONG i) const { return platform::BstrToUtf8(At(i).bstrVal); }
  // Replaces element i.
  void Set(ULONG i, VARIANT&& value) {
    platform::VariantArray array(v_.parray);
    array.Emplace(static_cast<LONG>(i), std::move(value));
    (void)array.Detach();
  }
  void Resize(ULONG count) {
    platform::VariantArray array(v_.parray);
    array.Resize(count);
    (void)array.Detach();
  }

 private:
  VARIANT v_;
};

inline VARIANT Value(VARTYPE vt, LONGLONG bits = 0) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

inline VARIANT TextValue(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = platform::AllocBstrFromUtf8(text);
  return v;
}

// An archive VARIANT of the given elements.
inline void Build(Archive& archive, std::vector<VARIANT> elements) {
  platform::VariantArray array(static_cast<ULONG>(elements.size()));
  for (size_t i = 0; i < elements.size(); ++i) {
    array.Emplace(static_cast<LONG>(i), std::move(elements[i]));
  }
  array.MoveTo(archive.get());
}

}  // namespace archivetest
