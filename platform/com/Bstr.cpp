#include "platform/com/Bstr.h"

#include <cstring>

#include "platform/com/ComMemory.h"
#include "platform/com/HResult.h"

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
// Keeps every byte count representable in the prefix with room for the
// terminator.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

uint32_t* Header(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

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

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (!text) return nullptr;
  size_t length = Utf16Length(text);
  if (length > kMaxBytes / 2) return nullptr;
  return AllocBytes(text, static_cast<UINT>(length * 2));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  if (length > kMaxBytes / 2) return nullptr;
  return AllocBytes(text, length * 2);
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) {
  return AllocBytes(bytes, length);
}

void SysFreeString(BSTR text) {
  if (text) platform::ComFree(Header(text));
}

UINT SysStringByteLen(BSTR text) {
  return text ? *Header(text) : 0;
}

UINT SysStringLen(BSTR text) {
  return SysStringByteLen(text) / 2;
}

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    // Valid range of the second byte rules out overlong forms, surrogates
    // and values past U+10FFFF; later bytes are plain continuation bytes.
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      need = 1, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      need = 2, c = lead & 0x0F;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      need = 3, c = lead & 0x07;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
    }
    int k = 1;
    for (; k <= need; ++k) {
      if (i + k >= n) break;
      const unsigned char b = p[i + k];
      if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
      c = (c << 6) | (b & 0x3F);
    }
    if (need == 0 || k <= need) {
      // The lead and the good bytes after it become one replacement.
      out += u'\uFFFD';
      i += need == 0 ? 1 : k;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (c >> 10));
      out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += need + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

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

Bstr::Bstr(std::string_view utf8) : text_(AllocBstrFromUtf8(utf8)) {
  if (!text_) AtlThrow(E_OUTOFMEMORY);
}

Bstr::Bstr(const Bstr& other) : text_(nullptr) {
  *this = CopyOf(other.text_);
}

Bstr& Bstr::operator=(const Bstr& other) {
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

void Bstr::Attach(BSTR text) {
  if (text != text_) SysFreeString(text_);
  text_ = text;
}

BSTR Bstr::Detach() {
  BSTR text = text_;
  text_ = nullptr;
  return text;
}

bool operator==(const Bstr& a, const Bstr& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
  UINT bytes = SysStringByteLen(a.text_);
  return bytes == SysStringByteLen(b.text_) && std::memcmp(a.text_, b.text_, bytes) == 0;
}

}  // namespace platform
