#pragma once
// BSTR: a length-prefixed UTF-16 string. The 32-bit byte length sits just
// before the characters and two zero bytes follow them, so a BSTR is also a
// NUL-terminated UTF-16 string; it may hold NULs of its own. A null BSTR is a
// valid empty value. 8-bit text is UTF-8 on this platform, so UTF-8 stands
// where the system converts from or to its ANSI code page.
#include <string>
#include <string_view>

#include "platform/types.h"

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Null when text is null or memory runs out.
BSTR SysAllocString(LPCOLESTR text);
// length characters copied from text (zeros when text is null); null when
// memory runs out.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
// length bytes copied from bytes (zeros when bytes is null); null when memory
// runs out.
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

namespace platform {

// A new BSTR of text up to its first NUL; null when memory runs out.
BSTR AllocBstrFromUtf8(std::string_view text);
// The text of a BSTR up to its first NUL; empty for a null BSTR.
std::string BstrToUtf8(BSTR text);

// Owns one BSTR (or null). Copies are byte-exact; an allocation that fails
// raises CAtlException with E_OUTOFMEMORY, as the item model expects.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::string_view utf8);
  Bstr(const Bstr& other);
  Bstr(Bstr&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
  Bstr& operator=(const Bstr& other);
  Bstr& operator=(Bstr&& other) noexcept;
  ~Bstr() { SysFreeString(text_); }

  // An allocated string of no characters (not null).
  static Bstr Empty();
  // Byte-exact copy of source; null stays null.
  static Bstr CopyOf(BSTR source);
  // Copy of source up to its first NUL; null stays null.
  static Bstr CopyToFirstNul(BSTR source);

  BSTR get() const { return text_; }
  bool IsNull() const { return text_ == nullptr; }
  UINT Length() const { return SysStringLen(text_); }
  std::string ToUtf8() const { return BstrToUtf8(text_); }
  void Attach(BSTR text);
  [[nodiscard]] BSTR Detach();

  // Same bytes, or both null.
  friend bool operator==(const Bstr& a, const Bstr& b);

 private:
  BSTR text_ = nullptr;
};

}  // namespace platform
