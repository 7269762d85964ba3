#pragma once
// The stream form of a VARIANT: its VARTYPE as a 16-bit little-endian
// number, then its value. Numbers are written in binary (1, 2, 4 or 8 bytes,
// little-endian); every other value is converted to a BSTR and written as a
// 32-bit byte count (the string's bytes plus 2 for its terminator, 0 for a
// null string) followed by those bytes, and converted back to its recorded
// type when read. Objects are not supported.
//
// Reading trusts nothing: every byte count is bounded by what the stream
// still holds, and a stream that ends early gives STG_E_READFAULT.
#include "platform/com/Stream.h"
#include "platform/com/Variant.h"

namespace platform {

HRESULT WriteVariantToStream(IStream* stream, const VARIANT& value);
// value is cleared first and is VT_EMPTY after a failure.
HRESULT ReadVariantFromStream(IStream* stream, VARIANT* value);

HRESULT WriteBstrToStream(IStream* stream, BSTR text);
// *text receives a new BSTR (or null); null after a failure.
HRESULT ReadBstrFromStream(IStream* stream, BSTR* text);

}  // namespace platform
