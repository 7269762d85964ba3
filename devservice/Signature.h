#pragma once
// The service's side of request signing, written over OpenSSL on its own so
// that a fault in the client's signing code shows against it: the digest of
// a request is the first 20 base64 characters of HMAC-SHA1 keyed with the
// client's 20-byte key over the serial number (4 bytes, little-endian)
// followed by the signed path.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devservice {

using SigningKey = std::array<unsigned char, 20>;

std::string Base64Encode(const unsigned char* data, size_t size);
// Decodes padded base64; nullopt for any other text.
std::optional<std::string> Base64Decode(std::string_view text);

// The X-QV-DIGEST value for one signature.
std::string ComputeDigest(const SigningKey& key, uint32_t serial, std::string_view uri);

// Constant-time comparison of two header values.
bool SameDigest(std::string_view a, std::string_view b);

// The serial that follows one signature: 0xFFFFFFFE is followed by 0, so
// the counter never yields 0xFFFFFFFF by itself.
uint32_t NextSerial(uint32_t serial);

// Lower-case hexadecimal without leading zeros, as X-QV-SN carries it.
std::string SerialText(uint32_t serial);

SigningKey NewSigningKey();
// Random 32 lower-case hexadecimal characters (tickets, web ids).
std::string NewToken();

}  // namespace devservice
