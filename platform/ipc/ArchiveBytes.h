#pragma once
// The item archive as it travels over the bus: the stream form
// (platform/com/VariantStream.h) of every element of the flat archive array,
// one after another, with no count or header. A record gives its fields; an
// array gives its count element, then its records' fields.
//
// Both directions are bounded alike, so a sender never builds bytes its peer
// refuses: at most kMaxArchiveBytes bytes and kMaxArchiveElements elements,
// and only the element types an archive holds (VT_EMPTY, VT_NULL, the integer
// types, VT_BOOL, VT_BSTR, VT_ERROR). VT_NULL travels as its tag and a null
// text. No GLib here: the bytes are plain, the bus layer carries them as `ay`.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/com/Variant.h"

namespace platform {

inline constexpr size_t kMaxArchiveBytes = 8u * 1024 * 1024;
inline constexpr size_t kMaxArchiveElements = size_t{1} << 20;

// The wire form of archive, which must be VT_ARRAY | VT_VARIANT. E_INVALIDARG
// for anything else, an element of another type, or a result over the
// limits; *bytes is replaced only on success.
HRESULT ArchiveToBytes(const VARIANT& archive, std::vector<uint8_t>* bytes);

// Reads the wire form back into a new VT_ARRAY | VT_VARIANT (no bytes give
// an array of no elements). Bytes over the limits, an element of another
// type, or an element cut short give
// E_INVALIDARG, and *archive is left exactly as it was; on success its old
// content is cleared first.
HRESULT BytesToArchive(std::span<const uint8_t> bytes, VARIANT* archive);

}  // namespace platform
