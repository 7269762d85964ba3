/*
 * Signs requests with a short text digest made from a key, a serial and a URI, and supplies the
 * random keys and tokens. The functions share no state, so the caller must keep the serial and
 * advance it. Base64 text is strictly checked on the way in, and failures of the crypto library
 * throw.
 */
#include "devservice/Signature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace devservice {

std::string Base64Encode(const unsigned char* data, size_t size) {
  // Every started group of 3 bytes takes 4 characters, so 20 bytes give 28.
  std::string text(4 * ((size + 2) / 3), '\0');
  int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
  text.resize(static_cast<size_t>(written));
  return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  for (char c : text) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') {
      return std::nullopt;
    }
  }
  std::string bytes(text.size() / 4 * 3, '\0');
  int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (written < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t padding = 0;
  // "YQ==" decodes to 3 bytes, and dropping 2 for the padding leaves 1.
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  bytes.resize(static_cast<size_t>(written) - padding);
  return bytes;
}

std::string ComputeDigest(const SigningKey& key, uint32_t serial, std::string_view uri) {
  std::string message;
  message.reserve(4 + uri.size());
  // Least significant byte first on any host: 0x01020304 is hashed as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) {
    message.push_back(static_cast<char>((serial >> shift) & 0xFF));
  }
  message.append(uri);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int macLength = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac,
            &macLength) ||
      macLength != 20) {
    throw std::runtime_error("HMAC-SHA1 failed");
  }
  // The 28 characters are cut to 20, which carry the first 15 bytes of the MAC.
  return Base64Encode(mac, macLength).substr(0, 20);
}

bool SameDigest(std::string_view a, std::string_view b) {
  // Sizes must match first, since CRYPTO_memcmp reads a.size() bytes from both; its time doesn't
  // depend on where they differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Never returns 0xFFFFFFFF: both 0xFFFFFFFE and 0xFFFFFFFF lead to 0.
uint32_t NextSerial(uint32_t serial) {
  return serial == 0xFFFFFFFEu ? 0u : serial + 1u;
}

std::string SerialText(uint32_t serial) {
  char text[16];
  snprintf(text, sizeof text, "%x", serial);
  return text;
}

SigningKey NewSigningKey() {
  SigningKey key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    throw std::runtime_error("no random bytes for a signing key");
  }
  return key;
}

// Gives 32 lower-case hex digits, high half of each byte first.
std::string NewToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 15]);
  }
  return token;
}

}  // namespace devservice
