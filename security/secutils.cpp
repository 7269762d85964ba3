/*
 * Converts between bytes and base64 text for the signing module. The encoder fills one shared
 * buffer and returns a pointer into it, so its caller holds SecSigningLock until the text is
 * copied. The decoder writes to the caller's memory, uses a table built at compile time and needs
 * no lock.
 */
#include "security/secutils.h"

#include <array>
#include <cstring>

#include "security/secos.h"

namespace secutils_internal {
Base64Buffer _buffer64 = {};
}  // namespace secutils_internal

using secutils_internal::_buffer64;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoder table over every byte value: 0-63 for the alphabet, kEnd for the
// terminator, kPad for "=", kSkip for everything else.
constexpr int kSkip = -1;
constexpr int kPad = -2;
constexpr int kEnd = -3;

// Every entry starts as kSkip, then the alphabet, "=" and NUL overwrite theirs.
constexpr std::array<int, 256> MakeDecodeTable() {
  std::array<int, 256> table{};
  for (int& entry : table)
    entry = kSkip;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  table['='] = kPad;
  table[0] = kEnd;
  return table;
}

constexpr std::array<int, 256> kDecode = MakeDecodeTable();

}  // namespace

std::mutex& SecSigningLock() {
  // Created on first use, so it is ready for callers that run during static initialisation.
  static std::mutex lock;
  return lock;
}

const char* base64Encode(const void* bytes, size_t* length) {
  if (!length || (!bytes && *length > 0)) return nullptr;
  if (_buffer64.locked) {
    secAssert("!_buffer64.locked", "secutils.cpp", 51);
    return nullptr;
  }
  const size_t in_length = *length;
  const size_t out_length = (in_length + 2) / 3 * 4;
  // 93 bytes need 124 characters plus NUL and fit in 127; 94 bytes need 129.
  if (out_length + 1 > sizeof(_buffer64.text)) return nullptr;
  _buffer64.locked = true;
  const auto* in = static_cast<const uint8_t*>(bytes);
  char* out = _buffer64.text;
  size_t i = 0;
  for (; i + 3 <= in_length; i += 3) {
    const uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = kAlphabet[(group >> 6) & 0x3F];
    *out++ = kAlphabet[group & 0x3F];
  }
  if (in_length - i == 1) {
    // A lone byte fills two characters: "f" (0x66) gives the values 25 and 32, hence "Zg==".
    const uint32_t group = in[i] << 16;
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = '=';
    *out++ = '=';
  } else if (in_length - i == 2) {
    const uint32_t group = (in[i] << 16) | (in[i + 1] << 8);
    *out++ = kAlphabet[(group >> 18) & 0x3F];
    *out++ = kAlphabet[(group >> 12) & 0x3F];
    *out++ = kAlphabet[(group >> 6) & 0x3F];
    *out++ = '=';
  }
  *out = '\0';
  *length = out_length;
  // The flag covers only the encoding itself; afterwards the signing lock alone keeps the text
  // from being overwritten.
  _buffer64.locked = false;
  return _buffer64.text;
}

size_t base64Decode(const char* text, uint8_t* out, size_t capacity, bool* error) {
  bool failed = false;
  size_t written = 0;
  // Counts bytes past the capacity too, so callers can detect text that is too long.
  auto put = [&](uint8_t byte) {
    if (written < capacity && out) out[written] = byte;
    ++written;
  };
  if (!text) {
    if (error) *error = true;
    return 0;
  }
  uint32_t group[4] = {};
  int position = 0;
  for (const char* p = text;; ++p) {
    const int value = kDecode[static_cast<unsigned char>(*p)];
    if (value == kSkip) continue;
    if (value == kEnd) {
      // Leftover characters of an unfinished group set the error and produce no bytes.
      if (position != 0) failed = true;
      break;
    }
    if (value == kPad) {
      if (position == 0 || position == 1) {
        failed = true;
      } else if (position == 2) {
        // Reading p[1] stays inside the string because *p is "=", not the terminator. The byte is
        // delivered even when the partner is missing.
        if (p[1] != '=') failed = true;
        put(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
      } else {
        put(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
        put(static_cast<uint8_t>((group[1] << 4) | (group[2] >> 2)));
      }
      // The first "=" ends decoding; whatever follows is not decoded.
      break;
    }
    group[position++] = static_cast<uint32_t>(value);
    if (position == 4) {
      // Four 6-bit values become three bytes; the casts drop the bits that belong to the byte
      // before.
      put(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
      put(static_cast<uint8_t>((group[1] << 4) | (group[2] >> 2)));
      put(static_cast<uint8_t>((group[2] << 6) | group[3]));
      position = 0;
    }
  }
  if (error) *error = failed;
  return written;
}
