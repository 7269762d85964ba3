/*
 * Writes and reads VARIANTs and BSTRs as a sequence of little-endian fields. BinarySize splits the
 * tags into two paths: numbers of a fixed width go out as raw bits, and other tags pass through
 * VariantChangeType and the BSTR functions. The reader must make the same choice from the recorded
 * tag to stay in step with the writer. WriteAll and ReadAll turn short transfers into errors, so
 * the functions above them need only test for failure.
 */
#include "platform/com/VariantStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace platform {
namespace {

// Large strings arrive in chunks of this size, so a byte count that the
// stream does not back is found out before much memory is taken.
constexpr ULONG kChunk = 64 * 1024;
// Upper limit for a byte count read from a stream, checked before the read loop starts.
constexpr ULONG kMaxBstrBytes = 0x7FFFFFF0u;

HRESULT WriteAll(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  HRESULT hr = stream->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadAll(IStream* stream, void* data, ULONG size) {
  ULONG read = 0;
  HRESULT hr = stream->Read(data, size, &read);
  if (FAILED(hr)) return hr;
  // S_FALSE passes the FAILED test, so a short read shows only in the count.
  return read == size ? S_OK : STG_E_READFAULT;
}

template <class T>
HRESULT WriteLittleEndian(IStream* stream, T value) {
  uint8_t bytes[sizeof(T)];
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof(T));
  // The lowest byte goes first: the 16-bit value 0x0102 is sent as 02 01.
  for (size_t i = 0; i < sizeof(T); ++i)
    bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  return WriteAll(stream, bytes, sizeof(T));
}

template <class T>
HRESULT ReadLittleEndian(IStream* stream, T* value) {
  uint8_t bytes[sizeof(T)];
  HRESULT hr = ReadAll(stream, bytes, sizeof(T));
  if (FAILED(hr)) return hr;
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i)
    bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  std::memcpy(value, &bits, sizeof(T));
  return S_OK;
}

// Size of the binary form of vt, or 0 when vt travels as text.
ULONG BinarySize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
    case VT_UI8:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

HRESULT WriteBstrToStream(IStream* stream, BSTR text) {
  if (!stream) return E_POINTER;
  if (!text) return WriteLittleEndian<uint32_t>(stream, 0);
  // The count includes the terminator, which keeps an empty string (2) distinct from a null one
  // (0).
  const ULONG bytes = SysStringByteLen(text) + sizeof(OLECHAR);
  HRESULT hr = WriteLittleEndian<uint32_t>(stream, bytes);
  if (FAILED(hr)) return hr;
  // The terminator follows the characters in memory, so it goes out with them.
  return WriteAll(stream, text, bytes);
}

HRESULT ReadBstrFromStream(IStream* stream, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (!stream) return E_POINTER;
  uint32_t bytes = 0;
  HRESULT hr = ReadLittleEndian(stream, &bytes);
  if (FAILED(hr)) return hr;
  if (bytes == 0) return S_OK;
  if (bytes < sizeof(OLECHAR) || bytes > kMaxBstrBytes) return STG_E_READFAULT;
  std::string buffer;
  try {
    while (buffer.size() < bytes) {
      // A count of 150000 is read as 65536, 65536 and 18928 bytes. If the stream ends early, the
      // loop stops at the chunk that fell short, whatever the count claimed.
      ULONG chunk = std::min<ULONG>(kChunk, bytes - static_cast<ULONG>(buffer.size()));
      size_t at = buffer.size();
      buffer.resize(at + chunk);
      hr = ReadAll(stream, buffer.data() + at, chunk);
      if (FAILED(hr)) return hr;
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *text = SysAllocStringByteLen(buffer.data(), bytes - sizeof(OLECHAR));
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT WriteVariantToStream(IStream* stream, const VARIANT& value) {
  if (!stream) return E_POINTER;
  if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) return DISP_E_BADVARTYPE;
  const ULONG size = BinarySize(value.vt);
  // VT_EMPTY becomes an empty string: tag 0, count 2 and two zero bytes, 8 bytes in all. VT_NULL
  // and arrays also come here, but have no conversion to VT_BSTR and are refused.
  if (size == 0) {
    // Convert before writing anything, so a refused value leaves no tag.
    VARIANT text;
    VariantInit(&text);
    HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    hr = WriteLittleEndian<uint16_t>(stream, value.vt);
    if (SUCCEEDED(hr)) hr = WriteBstrToStream(stream, text.bstrVal);
    VariantClear(&text);
    return hr;
  }
  HRESULT hr = WriteLittleEndian<uint16_t>(stream, value.vt);
  if (FAILED(hr)) return hr;
  // The union member is picked by width, not type, so a VT_R4 leaves as the bits of ulVal and a
  // VT_BOOL as those of uiVal. ReadVariantFromStream restores them through the same members.
  switch (size) {
    case 1:
      return WriteLittleEndian<uint8_t>(stream, value.bVal);
    case 2:
      return WriteLittleEndian<uint16_t>(stream, value.uiVal);
    case 4:
      return WriteLittleEndian<uint32_t>(stream, value.ulVal);
    default:
      return WriteLittleEndian<uint64_t>(stream, value.ullVal);
  }
}

HRESULT ReadVariantFromStream(IStream* stream, VARIANT* value) {
  if (!value) return E_POINTER;
  // Clearing first is what leaves value VT_EMPTY on the later error returns; it also means value
  // must be initialized by the caller.
  HRESULT hr = VariantClear(value);
  if (FAILED(hr)) return hr;
  if (!stream) return E_POINTER;
  uint16_t vt = 0;
  hr = ReadLittleEndian(stream, &vt);
  if (FAILED(hr)) return hr;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) return DISP_E_BADVARTYPE;
  const ULONG size = BinarySize(vt);
  if (size > 0) {
    VARIANT result;
    VariantInit(&result);
    switch (size) {
      case 1:
        hr = ReadLittleEndian(stream, &result.bVal);
        break;
      case 2:
        hr = ReadLittleEndian(stream, &result.uiVal);
        break;
      case 4:
        hr = ReadLittleEndian(stream, &result.ulVal);
        break;
      default:
        hr = ReadLittleEndian(stream, &result.ullVal);
        break;
    }
    if (FAILED(hr)) return hr;
    // The tag is set only once the number has arrived, and value is assigned after that, so a
    // partial read does not show.
    result.vt = vt;
    *value = result;
    return S_OK;
  }
  VARIANT text;
  VariantInit(&text);
  hr = ReadBstrFromStream(stream, &text.bstrVal);
  if (FAILED(hr)) return hr;
  text.vt = VT_BSTR;
  // Only VT_BSTR and VT_EMPTY can be made from the text. Another tag without a binary size fails
  // here, after its string has been consumed from the stream.
  hr = VariantChangeType(value, &text, 0, vt);
  VariantClear(&text);
  return hr;
}

}  // namespace platform
