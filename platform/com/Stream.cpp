/*
 * Implements a reference-counted stream over a byte vector. Reads, writes and seeks share one
 * position, which may lie past the end of the data: reads there return nothing and writes fill the
 * gap. Seek and Write keep the position within kMaxSize.
 */
#include "platform/com/Stream.h"

#include <cstring>
#include <new>

namespace platform {
namespace {

constexpr uint64_t kMaxSize = 0x80000000ull;

}  // namespace

ComPtr<MemoryStream> MemoryStream::Create() {
  return Create({});
}

ComPtr<MemoryStream> MemoryStream::Create(std::vector<uint8_t> bytes) {
  return ComPtr<MemoryStream>(new MemoryStream(std::move(bytes)));
}

ULONG MemoryStream::AddRef() {
  return ++references_;
}

ULONG MemoryStream::Release() {
  // The decremented value is kept in a local because the object may be gone by the time it is
  // returned.
  ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT MemoryStream::Read(void* buffer, ULONG size, ULONG* read) {
  if (read) *read = 0;
  if (!buffer && size > 0) return STG_E_INVALIDPOINTER;
  // With 10 bytes and position 8, a read of 4 copies 2, moves to 10 and returns S_FALSE.
  uint64_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  ULONG count = available < size ? static_cast<ULONG>(available) : size;
  if (count > 0) std::memcpy(buffer, bytes_.data() + position_, count);
  position_ += count;
  if (read) *read = count;
  return count == size ? S_OK : S_FALSE;
}

HRESULT MemoryStream::Write(const void* buffer, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!buffer && size > 0) return STG_E_INVALIDPOINTER;
  uint64_t end = position_ + size;
  if (end > kMaxSize) return STG_E_MEDIUMFULL;
  try {
    // Resizing comes before the copy because it may move the buffer. If it fails, the data and
    // position are unchanged.
    if (end > bytes_.size()) bytes_.resize(end);
  } catch (const std::bad_alloc&) {
    return STG_E_MEDIUMFULL;
  }
  if (size > 0) std::memcpy(bytes_.data() + position_, buffer, size);
  position_ = end;
  if (written) *written = size;
  return S_OK;
}

HRESULT MemoryStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) {
  long long base;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = static_cast<long long>(position_);
      break;
    case STREAM_SEEK_END:
      base = static_cast<long long>(bytes_.size());
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  // Both terms are below 2^63 in magnitude only when move is sane; check
  // before adding so that the sum cannot overflow.
  if (move.QuadPart < -base || move.QuadPart > static_cast<long long>(kMaxSize) - base) {
    return STG_E_INVALIDFUNCTION;
  }
  position_ = static_cast<uint64_t>(base + move.QuadPart);
  if (new_position) new_position->QuadPart = position_;
  return S_OK;
}

// The position stays where it was, so shrinking can leave it beyond the new end.
HRESULT MemoryStream::SetSize(ULARGE_INTEGER size) {
  if (size.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
  try {
    bytes_.resize(size.QuadPart);
  } catch (const std::bad_alloc&) {
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

HRESULT CreateMemoryStream(IStream** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) MemoryStream({});
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace platform
