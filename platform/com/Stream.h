#pragma once
// IStream, the byte stream of the COM layer, and the in-memory stream that
// carries the item archive's stream form. Streams are reference counted:
// Release of the last reference deletes the object.
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/types.h"

struct LARGE_INTEGER {
  LONGLONG QuadPart;
};
struct ULARGE_INTEGER {
  ULONGLONG QuadPart;
};

constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;

struct IUnknown {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

struct IStream : IUnknown {
  // Copies up to size bytes: S_OK when all of them came, S_FALSE when the
  // end of the stream came first (*read says how many). Readers that need
  // every byte treat S_FALSE as a failure.
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
};

namespace platform {

// Holds one reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Adopts a reference the caller already holds.
  explicit ComPtr(T* object) : object_(object) {}
  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() {
    if (object_) object_->Release();
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// A new empty memory stream with one reference for the caller.
HRESULT CreateMemoryStream(IStream** out);

// A growable byte buffer with a position. Writes past the end extend it
// (filling any gap with zeros); the size is limited to 2 GiB.
class MemoryStream final : public IStream {
 public:
  static ComPtr<MemoryStream> Create();
  // A stream over a copy of bytes, positioned at the start.
  static ComPtr<MemoryStream> Create(std::vector<uint8_t> bytes);

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
  HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override;
  HRESULT SetSize(ULARGE_INTEGER size) override;

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  uint64_t Position() const { return position_; }

 private:
  friend HRESULT CreateMemoryStream(IStream** out);
  explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  ~MemoryStream() override = default;

  std::atomic<ULONG> references_{1};
  std::vector<uint8_t> bytes_;
  uint64_t position_ = 0;
};

}  // namespace platform
