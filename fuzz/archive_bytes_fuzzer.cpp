// The archive's bytes as a client receives them from the bus. A refused
// input must leave the caller's VARIANT as it was; an accepted one must
// write back to bytes that read again to the same elements and the same
// bytes (a VT_EMPTY's ignored text is the one thing that may change once).
// The reader must agree with the plain stream reader element for element:
// the same inputs taken, the same values read.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Stream.h"
#include "platform/com/VariantStream.h"
#include "platform/ipc/ArchiveBytes.h"

namespace {

ULONG Count(const VARIANT& archive) {
  return archive.parray->rgsabound[0].cElements;
}

const VARIANT* Elements(const VARIANT& archive) {
  return static_cast<const VARIANT*>(archive.parray->pvData);
}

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

std::vector<uint8_t> StreamForm(const VARIANT& value) {
  auto stream = platform::MemoryStream::Create();
  fuzz::Check(platform::WriteVariantToStream(stream.get(), value) == S_OK,
              "a value read is written");
  return stream->Bytes();
}

// What the plain stream reader makes of the bytes, each element in its own
// stream form; nothing when it fails or meets a type no archive holds.
// VT_NULL, which it cannot read, is its tag and a null text.
std::optional<std::vector<std::vector<uint8_t>>> PlainElements(const uint8_t* data, size_t size) {
  auto stream = platform::MemoryStream::Create(std::vector<uint8_t>(data, data + size));
  std::vector<std::vector<uint8_t>> elements;
  while (stream->Position() < size) {
    const uint64_t at = stream->Position();
    if (size - at >= 6 && data[at] == VT_NULL && data[at + 1] == 0) {
      const uint8_t* text = data + at + 2;
      if (text[0] | text[1] | text[2] | text[3]) return std::nullopt;
      elements.push_back({VT_NULL, 0, 0, 0, 0, 0});
      stream->Seek(LARGE_INTEGER{static_cast<LONGLONG>(at + 6)}, STREAM_SEEK_SET, nullptr);
      continue;
    }
    if (size - at >= 2 && !IsArchiveType(static_cast<VARTYPE>(data[at] | (data[at + 1] << 8)))) {
      return std::nullopt;
    }
    VARIANT value;
    VariantInit(&value);
    if (FAILED(platform::ReadVariantFromStream(stream.get(), &value))) return std::nullopt;
    elements.push_back(StreamForm(value));
    VariantClear(&value);
  }
  return elements;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VARIANT archive;
  VariantInit(&archive);
  archive.vt = VT_I4;
  archive.lVal = 0x5EED;
  const HRESULT hr = platform::BytesToArchive(std::span<const uint8_t>(data, size), &archive);
  const auto plain = PlainElements(data, size);
  fuzz::Check(plain.has_value() == SUCCEEDED(hr), "the plain reader takes the same inputs");
  if (FAILED(hr)) {
    fuzz::Check(hr == E_INVALIDARG, "bad bytes give E_INVALIDARG");
    fuzz::Check(archive.vt == VT_I4 && archive.lVal == 0x5EED,
                "bad bytes leave the VARIANT as it was");
    return 0;
  }
  fuzz::Check(archive.vt == (VT_ARRAY | VT_VARIANT), "bytes read give an archive");
  fuzz::Check(Count(archive) <= platform::kMaxArchiveElements, "the element bound holds");
  fuzz::Check(plain->size() == Count(archive), "the plain reader finds as many elements");
  for (ULONG i = 0; i < Count(archive); ++i) {
    const VARIANT& v = Elements(archive)[i];
    if (v.vt == VT_NULL) {
      fuzz::Check((*plain)[i] == std::vector<uint8_t>{VT_NULL, 0, 0, 0, 0, 0},
                  "VT_NULL where the plain reader has it");
    } else {
      fuzz::Check(StreamForm(v) == (*plain)[i], "every element reads as the plain reader reads it");
    }
  }

  std::vector<uint8_t> bytes;
  fuzz::Check(platform::ArchiveToBytes(archive, &bytes) == S_OK, "an archive read is written back");
  VARIANT again;
  VariantInit(&again);
  fuzz::Check(platform::BytesToArchive(bytes, &again) == S_OK, "bytes written are read back");
  fuzz::Check(Count(again) == Count(archive), "the element count is kept");
  for (ULONG i = 0; i < Count(archive); ++i) {
    const VARIANT& a = Elements(archive)[i];
    const VARIANT& b = Elements(again)[i];
    fuzz::Check(a.vt == b.vt, "every element keeps its type");
    if (a.vt == VT_BSTR) {
      fuzz::Check((a.bstrVal == nullptr) == (b.bstrVal == nullptr), "null texts stay null");
    }
  }
  std::vector<uint8_t> twice;
  fuzz::Check(platform::ArchiveToBytes(again, &twice) == S_OK && twice == bytes,
              "bytes written back are stable");
  VariantClear(&again);
  VariantClear(&archive);
  return 0;
}
