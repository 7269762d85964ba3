#include "platform/ipc/ArchiveBytes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/SafeArray.h"
#include "platform/com/Stream.h"
#include "platform/com/VariantStream.h"

namespace platform {
namespace {

bool IsArchiveType(VARTYPE vt) {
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
    case VT_I8:
    case VT_UI8:
    case VT_BOOL:
    case VT_BSTR:
    case VT_ERROR:
      return true;
    default:
      return false;
  }
}

// Lives on the stack for one call; the reference count is never used to free.
class AppendStream final : public IStream {
 public:
  explicit AppendStream(std::vector<uint8_t>& out) : out_(out) {}
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void*, ULONG, ULONG* read) override {
    if (read) *read = 0;
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    if (written) *written = 0;
    try {
      const auto* bytes = static_cast<const uint8_t*>(buffer);
      out_.insert(out_.end(), bytes, bytes + size);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (written) *written = size;
    return S_OK;
  }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return STG_E_INVALIDFUNCTION; }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }

 private:
  std::vector<uint8_t>& out_;
};

// Reads the caller's bytes in place, so nothing is copied before it is checked.
class SpanStream final : public IStream {
 public:
  explicit SpanStream(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override {
    const size_t n = std::min<size_t>(size, Left());
    if (n) std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    if (read) *read = static_cast<ULONG>(n);
    return n == size ? S_OK : S_FALSE;
  }
  HRESULT Write(const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return STG_E_INVALIDFUNCTION; }
  HRESULT SetSize(ULARGE_INTEGER) override { return STG_E_INVALIDFUNCTION; }

  size_t Left() const { return bytes_.size() - at_; }
  const uint8_t* Here() const { return bytes_.data() + at_; }
  void Skip(size_t n) { at_ += n; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

void ClearAll(std::vector<VARIANT>& elements) {
  for (VARIANT& v : elements)
    VariantClear(&v);
  elements.clear();
}

// One element; false for anything the archive would not hold.
bool ReadElement(SpanStream& in, VARIANT* out) {
  if (in.Left() < 2) return false;
  const VARTYPE vt = static_cast<VARTYPE>(in.Here()[0] | (in.Here()[1] << 8));
  if (!IsArchiveType(vt)) return false;
  if (vt == VT_NULL) {
    // Its tag and a null text, nothing else.
    static constexpr uint8_t kNull[6] = {VT_NULL, 0, 0, 0, 0, 0};
    if (in.Left() < sizeof kNull || std::memcmp(in.Here(), kNull, sizeof kNull) != 0) return false;
    in.Skip(sizeof kNull);
    out->vt = VT_NULL;
    return true;
  }
  return SUCCEEDED(ReadVariantFromStream(&in, out));
}

}  // namespace

HRESULT ArchiveToBytes(const VARIANT& archive, std::vector<uint8_t>* bytes) {
  if (!bytes) return E_POINTER;
  if (archive.vt != (VT_ARRAY | VT_VARIANT) || !archive.parray ||
      SafeArrayGetDim(archive.parray) != 1) {
    return E_INVALIDARG;
  }
  const ULONG count = archive.parray->rgsabound[0].cElements;
  if (count > kMaxArchiveElements) return E_INVALIDARG;
  const auto* elements = static_cast<const VARIANT*>(archive.parray->pvData);
  for (ULONG i = 0; i < count; ++i) {
    if (!IsArchiveType(elements[i].vt)) return E_INVALIDARG;
  }
  std::vector<uint8_t> out;
  try {
    // Most elements are numbers: a tag and four bytes.
    out.reserve(std::min<size_t>(size_t{count} * 8, kMaxArchiveBytes));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  AppendStream stream(out);
  static constexpr uint8_t kNull[6] = {VT_NULL, 0, 0, 0, 0, 0};
  for (ULONG i = 0; i < count; ++i) {
    HRESULT hr = elements[i].vt == VT_NULL ? stream.Write(kNull, sizeof kNull, nullptr)
                                           : WriteVariantToStream(&stream, elements[i]);
    if (FAILED(hr)) return hr;
    if (out.size() > kMaxArchiveBytes) return E_INVALIDARG;
  }
  bytes->swap(out);
  return S_OK;
}

HRESULT BytesToArchive(std::span<const uint8_t> bytes, VARIANT* archive) {
  if (!archive) return E_POINTER;
  if (bytes.size() > kMaxArchiveBytes) return E_INVALIDARG;
  std::vector<VARIANT> elements;
  SpanStream in(bytes);
  try {
    // A guess from the typical element, so a long archive grows seldom.
    elements.reserve(std::min(bytes.size() / 6, kMaxArchiveElements));
    while (in.Left() > 0) {
      if (elements.size() == kMaxArchiveElements) {
        ClearAll(elements);
        return E_INVALIDARG;
      }
      VARIANT v;
      VariantInit(&v);
      if (!ReadElement(in, &v)) {
        VariantClear(&v);
        ClearAll(elements);
        return E_INVALIDARG;
      }
      elements.push_back(v);
    }
  } catch (const std::bad_alloc&) {
    ClearAll(elements);
    return E_OUTOFMEMORY;
  }
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(elements.size()));
  if (!array) {
    ClearAll(elements);
    return E_OUTOFMEMORY;
  }
  HRESULT hr = VariantClear(archive);
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    ClearAll(elements);
    return hr;
  }
  // The new array's elements are VT_EMPTY and own nothing: the read ones move in.
  if (!elements.empty()) std::memcpy(array->pvData, elements.data(), elements.size() * sizeof(VARIANT));
  archive->vt = VT_ARRAY | VT_VARIANT;
  archive->parray = array;
  return S_OK;
}

}  // namespace platform
