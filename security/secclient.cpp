/*
 * Signs messages for sessions that callers own. A session goes through secInit, then secSetKey
 * and, where needed, secSetSerial; each successful secMac then uses up one serial until secDestroy
 * ends the session. All sessions share one kept HMAC context, which is keyed again whenever the
 * session key differs from the last one used. The signing lock covers that context, the session
 * fields and the encoder's buffer, so text is copied out before the lock is released.
 */
#include "security/secclient.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "security/secos.h"
#include "security/secutils.h"

namespace {

// A bare name that appears in the reports SigningTest compares word for word.
constexpr char kFile[] = "secclient.cpp";

bool IsValid(const SecSession* sid) {
  return sid && sid->magic == CLIENT_MAGIC_NUMBER;
}

// Values beyond 32 bits saturate: "123456789" gives 0xFFFFFFFF, "12zz" gives 0x12, and text
// without digits gives 0.
uint32_t ParseHexSerial(const char* text) {
  // strtoull does not reset errno, so an old ERANGE would turn good text into 0xFFFFFFFF.
  errno = 0;
  const unsigned long long value = strtoull(text, nullptr, 16);
  if (errno == ERANGE || value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

// The HMAC context of the last key signed with, kept keyed: setting a key
// up (the digest looked up, the pads derived) costs more than the
// signature. Used and changed only under the signing lock.
struct KeyedMac {
  EVP_MAC_CTX* context = nullptr;
  // Copy of the key that `context` was set up with, compared to decide whether the context can be
  // reused.
  uint8_t key[QVS_KEY_SIZE] = {};

  // Freeing null does nothing, so this also works when no context is kept.
  void Drop() {
    EVP_MAC_CTX_free(context);
    context = nullptr;
    OPENSSL_cleanse(key, sizeof(key));
  }
};

KeyedMac& LastKeyedMac() {
  static KeyedMac keyed;
  return keyed;
}

// HMAC-SHA1 of `data` under the session key.
bool HmacSha1(const uint8_t* key,
              const std::vector<uint8_t>& data,
              uint8_t* mac,
              size_t mac_size,
              size_t* mac_length) {
  // Fetched once and kept for the life of the process; a failed fetch is kept too, so later calls
  // fail as well.
  static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  if (!algorithm) return false;
  KeyedMac& keyed = LastKeyedMac();
  bool ready = false;
  if (keyed.context && CRYPTO_memcmp(keyed.key, key, QVS_KEY_SIZE) == 0) {
    // A null key starts over under the key already set.
    ready = EVP_MAC_init(keyed.context, nullptr, 0, nullptr) == 1;
  }
  // Reached for the first signature, for a different key, and when restarting the kept context
  // failed.
  if (!ready) {
    keyed.Drop();
    keyed.context = EVP_MAC_CTX_new(algorithm);
    if (!keyed.context) return false;
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end()};
    // The context is keyed before its key is recorded, so the recorded copy never describes a
    // context whose setup failed.
    if (EVP_MAC_init(keyed.context, key, QVS_KEY_SIZE, params) != 1) {
      keyed.Drop();
      return false;
    }
    memcpy(keyed.key, key, QVS_KEY_SIZE);
  }
  const bool ok = EVP_MAC_update(keyed.context, data.data(), data.size()) == 1 &&
                  EVP_MAC_final(keyed.context, mac, mac_length, mac_size) == 1;
  // A context that failed midway is not reused; the next signature builds a new one.
  if (!ok) keyed.Drop();
  return ok;
}

}  // namespace

SecSession* secInit(SecSession* sid) {
  if (!sid) {
    secAssert("sid", kFile, 80);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(SecSigningLock());
  OPENSSL_cleanse(sid, sizeof(*sid));
  sid->magic = CLIENT_MAGIC_NUMBER;
  return sid;
}

int secDestroy(SecSession* sid) {
  std::lock_guard<std::mutex> lock(SecSigningLock());
  if (!IsValid(sid)) return secAssert("sid && sid->magic == CLIENT_MAGIC_NUMBER", kFile, 92);
  // The kept context holds the key too.
  if (CRYPTO_memcmp(LastKeyedMac().key, sid->key, QVS_KEY_SIZE) == 0) LastKeyedMac().Drop();
  // The fill turns magic into 0x64646464, so IsValid refuses the session from here on.
  memset(sid, 0x64, sizeof(*sid));
  return 0;
}

int secSetKey(SecSession* sid, const char* sec) {
  std::lock_guard<std::mutex> lock(SecSigningLock());
  if (!IsValid(sid) || !sec) {
    return secAssert("sid && sec && sid->magic == CLIENT_MAGIC_NUMBER", kFile, 111);
  }
  uint8_t key[QVS_KEY_SIZE];
  bool error = false;
  // The count includes bytes beyond the capacity: text for 21 bytes returns 21 and is refused, yet
  // only 20 are written. Decoding into a local array keeps the session's key intact on refusal.
  const size_t slen = base64Decode(sec, key, sizeof(key), &error);
  if (slen != QVS_KEY_SIZE) {
    OPENSSL_cleanse(key, sizeof(key));
    return secAssert("slen == QVS_KEY_SIZE", kFile, 114);
  }
  memcpy(sid->key, key, sizeof(key));
  OPENSSL_cleanse(key, sizeof(key));
  return 0;
}

int secGetSerial(SecSession* sid, char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(SecSigningLock());
  if (!IsValid(sid) || !buffer) {
    return secAssert("sid && sid->magic == CLIENT_MAGIC_NUMBER", kFile, 123);
  }
  const int written = snprintf(buffer, size, "%lx", static_cast<unsigned long>(sid->serial));
  // snprintf returns the length it needed, so a result equal to `size` means the terminator did
  // not fit.
  if (written < 0 || static_cast<size_t>(written) >= size) {
    if (size > 0) buffer[0] = '\0';
    return -1;
  }
  return written;
}

int secSetSerial(SecSession* sid, const char* text) {
  std::lock_guard<std::mutex> lock(SecSigningLock());
  if (!IsValid(sid) || !text) {
    return secAssert("sid && sid->magic == CLIENT_MAGIC_NUMBER", kFile, 130);
  }
  // The value is stored even when the result is -1.
  sid->serial = ParseHexSerial(text);
  return sid->serial == 0xFFFFFFFFu ? -1 : 0;
}

int secMac(SecSession* sid, const void* msg, size_t length, char* dst) {
  std::lock_guard<std::mutex> lock(SecSigningLock());
  if (!IsValid(sid) || !msg || !dst) {
    secAssert("sid && msg && dst && sid->magic == CLIENT_MAGIC_NUMBER", kFile, 143);
    return 0;
  }
  memcpy(sid->message, msg, std::min<size_t>(length, QVS_MSG_SIZE));

  std::vector<uint8_t> signed_bytes(4 + length);
  const uint32_t serial = sid->serial;
  // Shifts fix the byte order on any host: serial 0x1A2B3C4D is signed as 4D 3C 2B 1A.
  signed_bytes[0] = static_cast<uint8_t>(serial);
  signed_bytes[1] = static_cast<uint8_t>(serial >> 8);
  signed_bytes[2] = static_cast<uint8_t>(serial >> 16);
  signed_bytes[3] = static_cast<uint8_t>(serial >> 24);
  if (length > 0) memcpy(signed_bytes.data() + 4, msg, length);

  uint8_t mac[EVP_MAX_MD_SIZE];
  size_t maclen = 0;
  const bool ok = HmacSha1(sid->key, signed_bytes, mac, sizeof(mac), &maclen);
  OPENSSL_cleanse(signed_bytes.data(), signed_bytes.size());
  if (!ok || maclen != QVS_MCK_SZ) {
    OPENSSL_cleanse(mac, sizeof(mac));
    secAssert("maclen == QVS_MCK_SZ", kFile, 148);
    return 0;
  }

  size_t text_length = QVS_MCK_SZ;
  const char* text = base64Encode(mac, &text_length);
  OPENSSL_cleanse(mac, sizeof(mac));
  if (!text) return 0;
  // 20 MAC bytes give 28 characters, so 29 bytes are copied with the terminator.
  const size_t copy = std::min<size_t>(text_length + 1, QVS_DIGEST_TEXT_SIZE);
  memcpy(dst, text, copy);
  dst[copy - 1] = '\0';
  // Advances only after success. 0xFFFFFFFE skips to 0, and 0xFFFFFFFF reaches 0 by unsigned
  // wraparound.
  sid->serial = serial == 0xFFFFFFFEu ? 0 : serial + 1;
  return QVS_MCK_SZ;
}
