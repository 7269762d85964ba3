/*
 * Keeps one secret text in a registry value, encrypted on the way in and accepted in encrypted or
 * plain form on the way out. Reading and the form check share one raw loader and wipe the bytes it
 * gave them; writing has no plain-text fallback.
 */
#include "webservice/session/SecretKeyValue.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "foundation/RegKey.h"
#include "foundation/log/Logger.h"
#include "platform/protect/DataProtection.h"

namespace {

// Far above any key text or blob; a larger value is not ours.
constexpr DWORD kMaxStoredSize = 4096;

// Asks for the size first, then for the bytes, and trims the buffer to the size the second call
// reports. An empty value counts as read, with no bytes; one over 4096 bytes is refused before the
// buffer is allocated.
bool ReadRaw(RegKey& key, std::vector<uint8_t>* bytes, DWORD* type) {
  DWORD size = 0;
  if (!key.QueryValue(kSecretKeyValueName, nullptr, &size, type)) return false;
  if (size > kMaxStoredSize) return false;
  bytes->assign(size, 0);
  if (size == 0) return true;
  if (!key.QueryValue(kSecretKeyValueName, bytes->data(), &size, type)) return false;
  bytes->resize(size);
  return true;
}

}  // namespace

std::string ReadSecretKeyValue(RegKey& key) {
  std::vector<uint8_t> bytes;
  DWORD type = 0;
  if (!ReadRaw(key, &bytes, &type)) return std::string();
  std::string text;
  if (platform::LooksProtected(bytes.data(), bytes.size())) {
    if (!platform::UnprotectData(bytes.data(), bytes.size(), kSecretKeyValueName, &text)) {
      GetLogger()->Error("The stored secret key could not be unprotected (error %u).",
                         static_cast<unsigned>(GetLastError()));
      text.clear();
    }
  } else {
    // The scan is bounded by the buffer because the stored bytes need not end in a NUL; "abc"
    // followed by two NULs gives a text of length 3.
    text.assign(reinterpret_cast<const char*>(bytes.data()),
                strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // A plain memset could be dropped by the compiler here, as the buffer is about to be freed.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return text;
}

bool WriteSecretKeyValue(RegKey& key, const std::string& text) {
  std::vector<uint8_t> blob;
  if (!platform::ProtectData(text, kSecretKeyValueName, &blob)) {
    GetLogger()->Error("The secret key could not be protected (error %u); it was not stored.",
                       static_cast<unsigned>(GetLastError()));
    return false;
  }
  if (!key.SetValue(kSecretKeyValueName, blob.data(), static_cast<DWORD>(blob.size()),
                    REG_BINARY) ||
      !key.Flush()) {
    GetLogger()->Error("The secret key could not be stored (error %ld).",
                       static_cast<long>(key.LastError()));
    return false;
  }
  return true;
}

bool IsSecretKeyValueProtected(RegKey& key) {
  std::vector<uint8_t> bytes;
  DWORD type = 0;
  if (!ReadRaw(key, &bytes, &type)) return false;
  const bool result = type == REG_BINARY && platform::LooksProtected(bytes.data(), bytes.size());
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return result;
}
