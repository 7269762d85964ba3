#include "platform/ipc/ArchiveBytes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"

namespace platform {
namespace {

// Bytes of an element's binary value; 0 for the types that travel as text
// (VT_BSTR, and VT_EMPTY/VT_NULL with their ignored text); -1 for a type no
// archive holds. The sizes are those of the VARIANT stream form.
int ValueSize(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_BSTR:
      return 0;
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
      return 8;
    default:
      return -1;
  }
}

// The value through the member of its size, as the stream form takes it.
uint64_t Bits(const VARIANT& v, int size) {
  switch (size) {
    case 1:
      return v.bVal;
    case 2:
      return v.uiVal;
    case 4:
      return v.ulVal;
    default:
      return v.ullVal;
  }
}

void SetBits(VARIANT* v, int size, uint64_t bits) {
  switch (size) {
    case 1:
      v->bVal = static_cast<uint8_t>(bits);
      break;
    case 2:
      v->uiVal = static_cast<uint16_t>(bits);
      break;
    case 4:
      v->ulVal = static_cast<uint32_t>(bits);
      break;
    default:
      v->ullVal = bits;
      break;
  }
}

// The stream form's limit on a text's byte count.
constexpr uint32_t kMaxTextBytes = 0x7FFFFFF0u;

// The stream form written straight into the buffer: the same bytes
// WriteVariantToStream gives, without a text copy or a call per field.
class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  void Put(uint64_t bits, int size) {
    const size_t at = out_.size();
    out_.resize(at + size);
    for (int i = 0; i < size; ++i)
      out_[at + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  void PutText(const void* bytes, uint32_t count) {
    Put(count, 4);
    const auto* p = static_cast<const uint8_t*>(bytes);
    out_.insert(out_.end(), p, p + count);
  }

  void Element(const VARIANT& v) {
    Put(v.vt, 2);
    const int size = ValueSize(v.vt);
    if (size > 0) {
      Put(Bits(v, size), size);
    } else if (v.vt == VT_BSTR && v.bstrVal) {
      // The terminator follows the characters in memory, so it goes with them.
      PutText(v.bstrVal, SysStringByteLen(v.bstrVal) + sizeof(OLECHAR));
    } else if (v.vt == VT_EMPTY) {
      static constexpr uint8_t kNoChars[2] = {0, 0};
      PutText(kNoChars, sizeof kNoChars);
    } else {
      Put(0, 4);  // a null text; VT_NULL has no other form
    }
  }

 private:
  std::vector<uint8_t>& out_;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  bool AtEnd() const { return at_ == bytes_.size(); }

  // One element into out (VT_EMPTY on entry); false for anything cut short
  // or of a type the archive would not hold.
  bool Element(VARIANT* out) {
    uint64_t tag = 0;
    if (!Get(2, &tag)) return false;
    const VARTYPE vt = static_cast<VARTYPE>(tag);
    const int size = ValueSize(vt);
    if (size < 0) return false;
    if (size > 0) {
      uint64_t bits = 0;
      if (!Get(size, &bits)) return false;
      SetBits(out, size, bits);
      out->vt = vt;
      return true;
    }
    uint64_t count = 0;
    if (!Get(4, &count)) return false;
    if (vt == VT_NULL) {
      if (count != 0) return false;
      out->vt = VT_NULL;
      return true;
    }
    if (count != 0 && (count < sizeof(OLECHAR) || count > kMaxTextBytes || count > Left()))
      return false;
    const uint8_t* text = bytes_.data() + at_;
    at_ += count;
    if (vt == VT_EMPTY) return true;
    BSTR value = nullptr;
    if (count != 0) {
      value = SysAllocStringByteLen(reinterpret_cast<const char*>(text),
                                    static_cast<UINT>(count - sizeof(OLECHAR)));
      if (!value) throw std::bad_alloc();
    }
    out->bstrVal = value;
    out->vt = VT_BSTR;
    return true;
  }

 private:
  size_t Left() const { return bytes_.size() - at_; }
  bool Get(int size, uint64_t* bits) {
    if (Left() < static_cast<size_t>(size)) return false;
    uint64_t value = 0;
    for (int i = 0; i < size; ++i)
      value |= static_cast<uint64_t>(bytes_[at_ + i]) << (8 * i);
    at_ += size;
    *bits = value;
    return true;
  }

  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

void ClearAll(std::vector<VARIANT>& elements) {
  for (VARIANT& v : elements)
    VariantClear(&v);
  elements.clear();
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
  // Sized first, so a refused archive costs no copying and the buffer grows once.
  size_t size = 0;
  for (ULONG i = 0; i < count; ++i) {
    const VARIANT& v = elements[i];
    const int value = ValueSize(v.vt);
    if (value < 0) return E_INVALIDARG;
    size += 2 + (value > 0 ? value : 4);
    if (v.vt == VT_BSTR && v.bstrVal) size += SysStringByteLen(v.bstrVal) + sizeof(OLECHAR);
    if (v.vt == VT_EMPTY) size += sizeof(OLECHAR);
    if (size > kMaxArchiveBytes) return E_INVALIDARG;
  }
  std::vector<uint8_t> out;
  try {
    out.reserve(size);
    Writer writer(out);
    for (ULONG i = 0; i < count; ++i)
      writer.Element(elements[i]);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  bytes->swap(out);
  return S_OK;
}

HRESULT BytesToArchive(std::span<const uint8_t> bytes, VARIANT* archive) {
  if (!archive) return E_POINTER;
  if (bytes.size() > kMaxArchiveBytes) return E_INVALIDARG;
  std::vector<VARIANT> elements;
  Reader in(bytes);
  try {
    while (!in.AtEnd()) {
      if (elements.size() == kMaxArchiveElements) {
        ClearAll(elements);
        return E_INVALIDARG;
      }
      VARIANT v;
      VariantInit(&v);
      if (!in.Element(&v)) {
        VariantClear(&v);
        ClearAll(elements);
        return E_INVALIDARG;
      }
      try {
        elements.push_back(v);
      } catch (const std::bad_alloc&) {
        VariantClear(&v);
        throw;
      }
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
  if (!elements.empty())
    std::memcpy(array->pvData, elements.data(), elements.size() * sizeof(VARIANT));
  archive->vt = VT_ARRAY | VT_VARIANT;
  archive->parray = array;
  return S_OK;
}

}  // namespace platform
