#pragma once
// Base64 (RFC 4648 alphabet, "=" padding) as the signing module uses it.
//
// The encoder writes into one module-wide buffer of 127 bytes guarded by a
// busy flag. That buffer is shared by every caller in the process, so it is
// used only while the signing lock is held (SecSigningLock): the signing
// operations of secclient take it around encoding and copying the text out.
// A caller of base64Encode outside those operations must hold it too, and
// must copy the text before letting go.
#include <cstddef>
#include <cstdint>
#include <mutex>

// The one lock of the signing module: it serialises every change and use of
// a signing context and every use of the encoder's buffer.
std::mutex& SecSigningLock();

// Encodes `length` bytes; `*length` becomes the text's length. Returns the
// text in the module buffer, or null when the buffer is busy or the text and
// its terminator would not fit in 127 bytes (at most 93 input bytes).
const char* base64Encode(const void* bytes, size_t* length);

// Decodes `text` up to its terminating NUL; characters outside the alphabet
// other than "=" are passed over. Returns the number of bytes the text
// decodes to, of which only the first `capacity` are written to `out`.
// `*error` is set for a malformed ending: "=" at position 0 or 1 of a group,
// a third "=" missing its partner, or the text ending inside a group.
size_t base64Decode(const char* text, uint8_t* out, size_t capacity, bool* error);

namespace secutils_internal {
struct Base64Buffer {
  char text[127];
  bool locked;
};
// The encoder's buffer; exposed so that a test can hold its flag.
extern Base64Buffer _buffer64;
}  // namespace secutils_internal
