/*
 * Builds each BSTR as one block: a 32-bit byte count, the data, then four zero bytes, with the
 * BSTR pointing at the data. The allocating functions all end in AllocBytes, and Header steps back
 * to the count for reading or freeing, so a pointer from elsewhere must not be passed in. The free
 * functions report failure as null; the Bstr class owns one such pointer and turns a failed
 * allocation into CAtlException.
 */
#include "platform/com/Bstr.h"

#include <cstring>

#include "platform/com/ComMemory.h"
#include "platform/com/HResult.h"
#include "platform/text/Utf8.h"

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
// Keeps every byte count representable in the prefix with room for the
// terminator.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

uint32_t* Header(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

// The count leaves out prefix and terminator: three characters are 6 bytes, stored as 6 in a block
// of 4 + 6 + 4 = 14.
BSTR AllocBytes(const void* source, UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  // Four trailing zero bytes: a UTF-16 terminator even for an odd byte count.
  char* block = static_cast<char*>(platform::ComAllocate(kPrefix + bytes + 4));
  if (!block) return nullptr;
  uint32_t length = bytes;
  std::memcpy(block, &length, kPrefix);
  char* data = block + kPrefix;
  if (source) {
    std::memcpy(data, source, bytes);
  } else {
    std::memset(data, 0, bytes);
  }
  std::memset(data + bytes, 0, 4);
  return reinterpret_cast<BSTR>(data);
}

size_t Utf16Length(LPCOLESTR text) {
  size_t n = 0;
  while (text[n] != 0)
    ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  size_t length = Utf16Length(text);
  if (length > kMaxBytes / 2) return nullptr;
  return AllocBytes(text, static_cast<UINT>(length * 2));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  // Tested before doubling, which could wrap in 32 bits: 0x80000001 characters would become 2
  // bytes.
  if (length > kMaxBytes / 2) return nullptr;
  return AllocBytes(text, length * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
  return AllocBytes(bytes, length);
}

void SysFreeString(BSTR text) {
  // The allocation starts at the prefix, so that address, not text, must be freed.
  if (text) platform::ComFree(Header(text));
}

UINT SysStringByteLen(BSTR text) {
  return text ? *Header(text) : 0;
}

UINT SysStringLen(BSTR text) {
  // An odd byte count rounds down: 5 bytes count as 2 characters.
  return SysStringByteLen(text) / 2;
}

namespace platform {

BSTR AllocBstrFromUtf8(std::string_view text) {
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::u16string wide = Utf8ToUtf16(text);
  if (wide.size() > kMaxBytes / 2) return nullptr;
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(BSTR text) {
  if (!text) return {};
  std::u16string_view view(text, SysStringLen(text));
  size_t nul = view.find(u'\0');
  if (nul != std::u16string_view::npos) view = view.substr(0, nul);
  return Utf16ToUtf8(view);
}

// Empty input still allocates a string of no characters, so null here means failure.
Bstr::Bstr(std::string_view utf8) : text_(AllocBstrFromUtf8(utf8)) {
  if (!text_) AtlThrow(E_OUTOFMEMORY);
}

// text_ must be null first, because the move assignment frees whatever it holds.
Bstr::Bstr(const Bstr& other) : text_(nullptr) {
  *this = CopyOf(other.text_);
}

Bstr& Bstr::operator=(const Bstr& other) {
  // The copy is made before the old text is freed, so a failed allocation leaves this object
  // unchanged.
  if (this != &other) *this = CopyOf(other.text_);
  return *this;
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
  if (this != &other) {
    SysFreeString(text_);
    text_ = other.text_;
    other.text_ = nullptr;
  }
  return *this;
}

Bstr Bstr::Empty() {
  Bstr result;
  result.text_ = SysAllocStringLen(nullptr, 0);
  if (!result.text_) AtlThrow(E_OUTOFMEMORY);
  return result;
}

Bstr Bstr::CopyOf(BSTR source) {
  Bstr result;
  if (source) {
    // Copying by bytes keeps inner NULs and an odd last byte.
    result.text_ =
        SysAllocStringByteLen(reinterpret_cast<const char*>(source), SysStringByteLen(source));
    if (!result.text_) AtlThrow(E_OUTOFMEMORY);
  }
  return result;
}

Bstr Bstr::CopyToFirstNul(BSTR source) {
  Bstr result;
  if (source) {
    std::u16string_view view(source, SysStringLen(source));
    size_t nul = view.find(u'\0');
    UINT length = static_cast<UINT>(nul == std::u16string_view::npos ? view.size() : nul);
    result.text_ = SysAllocStringLen(source, length);
    if (!result.text_) AtlThrow(E_OUTOFMEMORY);
  }
  return result;
}

// Takes ownership of text. Attaching the pointer already held must not free it, hence the test.
void Bstr::Attach(BSTR text) {
  if (text != text_) SysFreeString(text_);
  text_ = text;
}

// The caller now owns the result and must release it with SysFreeString.
BSTR Bstr::Detach() {
  BSTR text = text_;
  text_ = nullptr;
  return text;
}

bool operator==(const Bstr& a, const Bstr& b) {
  // Null and empty differ here, although both have length zero.
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
  UINT bytes = SysStringByteLen(a.text_);
  return bytes == SysStringByteLen(b.text_) && std::memcmp(a.text_, b.text_, bytes) == 0;
}

}  // namespace platform
