/*
 * Encrypts and opens small texts with AES-256-GCM under a per-user key kept in a file. Both
 * directions get the key through LoadUserKey, which opens and checks the file on every call; only
 * protecting may create it. The blob is laid out as header, nonce, cipher text and tag, and
 * opening walks the same offsets. Output parameters are changed only once every cipher step has
 * succeeded, and failures leave a code in the thread's last error.
 */
#include "platform/protect/DataProtection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Win32Errors.h"
#include "platform/files/SafeFileWriter.h"
#include "platform/folders/KnownFolders.h"

namespace platform {

namespace {

namespace files = platform::files;

constexpr uint8_t kMagic[4] = {0x00, 'Q', 'V', 'P'};
constexpr uint8_t kVersion = 1;
constexpr size_t kKeySize = 32;

// Wipes the key when it goes out of scope.
struct UserKey {
  uint8_t bytes[kKeySize] = {};
  // OPENSSL_cleanse is used because a plain memset just before the object dies may be optimised
  // away.
  ~UserKey() { OPENSSL_cleanse(bytes, sizeof(bytes)); }
};

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Loops because read may return fewer bytes than asked. An interrupted call is retried; end of
// file before `size` bytes counts as failure.
bool ReadWhole(int fd, uint8_t* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, out + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads the key from an open key file after checking what the file is.
bool ReadKeyFile(int fd, UserKey* key) {
  struct stat info {};
  // The checks use the open descriptor, not the path, so they describe the very file the key is
  // then read from, even if the path is replaced meanwhile.
  if (fstat(fd, &info) != 0) {
    SetLastError(ERROR_CANTREAD);
    return false;
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      info.st_size != static_cast<off_t>(kKeySize)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // A key that others could read is tightened rather than refused: the
  // values it protects would otherwise be lost.
  if ((info.st_mode & 077) != 0 && fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!ReadWhole(fd, key->bytes, kKeySize)) {
    SetLastError(ERROR_CANTREAD);
    return false;
  }
  return true;
}

// Makes a new key file and links it into place, so a reader never sees a
// partly written key and two processes never both win.
bool CreateKeyFile(const std::filesystem::path& path) {
  platform::MakePrivateFolder(path.parent_path());
  // The new key is not handed back to the caller. LoadUserKey reads it from the file again, so a
  // process that lost the race uses the winner's key and not its own.
  UserKey fresh;
  if (RAND_bytes(fresh.bytes, kKeySize) != 1) {
    SetLastError(ERROR_CANTWRITE);
    return false;
  }
  const files::FileResult written = files::WriteFile(
      path.string(), std::string_view(reinterpret_cast<const char*>(fresh.bytes), kKeySize),
      files::FileAccess::kPrivate, files::ExistingFile::kKeep);
  // EEXIST means another process put its key there first, which serves just as well.
  if (written || written.error() == EEXIST) return true;
  SetLastError(ERROR_CANTWRITE);
  return false;
}

bool LoadUserKey(bool create, UserKey* key) {
  const std::filesystem::path path = ProtectionKeyPath();
  // The first pass may find no file and create one; the second opens whatever is then in place.
  // Falling out of the loop means the file was gone again after it was made.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // With O_NOFOLLOW a symbolic link as the last path element fails with ELOOP, reported below as
    // access denied.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      const files::UniqueFd closer(fd);
      return ReadKeyFile(fd, key);
    }
    if (errno != ENOENT) {
      SetLastError(errno == ELOOP ? ERROR_ACCESS_DENIED : ERROR_CANTREAD);
      return false;
    }
    // Opening a blob must not make a key: a fresh one could not open anything that already exists.
    if (!create) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    if (!CreateKeyFile(path)) return false;
  }
  SetLastError(ERROR_CANTREAD);
  return false;
}

}  // namespace

std::filesystem::path ProtectionKeyPath() {
  return ConfigHome() / "quorvale" / "protect.key";
}

bool LooksProtected(const void* data, size_t size) {
  // The size test comes first because the version byte at index 4 is read below.
  if (!data || size < kProtectedHeaderSize) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  return memcmp(bytes, kMagic, sizeof(kMagic)) == 0 && bytes[4] == kVersion;
}

bool ProtectData(const std::string& plain, const std::string& purpose, std::vector<uint8_t>* blob) {
  // The size limit also keeps the text length within the int that the EVP calls take.
  if (!blob || plain.size() > kMaxProtectedTextSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  UserKey key;
  if (!LoadUserKey(true, &key)) return false;

  // A text of 28 bytes gives 5 + 12 + 28 + 16 = 61 bytes; an empty text gives 33.
  std::vector<uint8_t> out(kProtectedHeaderSize + kProtectedNonceSize + plain.size() +
                           kProtectedTagSize);
  memcpy(out.data(), kMagic, sizeof(kMagic));
  out[4] = kVersion;
  uint8_t* nonce = out.data() + kProtectedHeaderSize;
  uint8_t* cipher_text = nonce + kProtectedNonceSize;
  uint8_t* tag = cipher_text + plain.size();
  // GCM breaks down if a nonce is repeated under one key, so each blob draws a new one and fails
  // if it cannot.
  if (RAND_bytes(nonce, kProtectedNonceSize) != 1) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }

  CipherPtr context(EVP_CIPHER_CTX_new());
  int length = 0;
  // Each step runs only if the ones before it succeeded. The cipher is chosen first without key or
  // nonce, because the nonce length has to be set before the nonce is given.
  bool ok = context &&
            EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                                 static_cast<int>(kProtectedNonceSize), nullptr) == 1;
  ok = ok && EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes, nonce) == 1;
  // A null output buffer marks the purpose as authenticated data that is not encrypted. It has to
  // go in before the text.
  ok = ok && (purpose.empty() || EVP_EncryptUpdate(context.get(), nullptr, &length,
                                                   reinterpret_cast<const uint8_t*>(purpose.data()),
                                                   static_cast<int>(purpose.size())) == 1);
  ok = ok && (plain.empty() || EVP_EncryptUpdate(context.get(), cipher_text, &length,
                                                 reinterpret_cast<const uint8_t*>(plain.data()),
                                                 static_cast<int>(plain.size())) == 1);
  // GCM adds no padding, so this writes no bytes, but it completes the tag that the next call
  // fetches.
  ok = ok && EVP_EncryptFinal_ex(context.get(), cipher_text + plain.size(), &length) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG,
                                 static_cast<int>(kProtectedTagSize), tag) == 1;
  if (!ok) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  blob->swap(out);
  return true;
}

bool UnprotectData(const void* blob, size_t size, const std::string& purpose, std::string* plain) {
  if (!plain) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const size_t overhead = kProtectedHeaderSize + kProtectedNonceSize + kProtectedTagSize;
  // The test against `overhead` must precede the subtraction, which would otherwise wrap around
  // for a short blob.
  if (!LooksProtected(blob, size) || size < overhead || size - overhead > kMaxProtectedTextSize) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  UserKey key;
  if (!LoadUserKey(false, &key)) return false;

  const auto* bytes = static_cast<const uint8_t*>(blob);
  const uint8_t* nonce = bytes + kProtectedHeaderSize;
  const uint8_t* cipher_text = nonce + kProtectedNonceSize;
  const size_t text_size = size - overhead;
  uint8_t tag[kProtectedTagSize];
  // Copied because the control call that sets the tag takes a non-const pointer.
  memcpy(tag, cipher_text + text_size, sizeof(tag));

  // The extra byte keeps the buffer non-empty for an empty text, so the pointers given to OpenSSL
  // stay valid.
  std::vector<uint8_t> out(text_size + 1);
  CipherPtr context(EVP_CIPHER_CTX_new());
  int length = 0;
  bool ok = context &&
            EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN,
                                 static_cast<int>(kProtectedNonceSize), nullptr) == 1;
  ok = ok && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes, nonce) == 1;
  ok = ok && (purpose.empty() || EVP_DecryptUpdate(context.get(), nullptr, &length,
                                                   reinterpret_cast<const uint8_t*>(purpose.data()),
                                                   static_cast<int>(purpose.size())) == 1);
  ok = ok && (text_size == 0 || EVP_DecryptUpdate(context.get(), out.data(), &length, cipher_text,
                                                  static_cast<int>(text_size)) == 1);
  ok = ok && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG,
                                 static_cast<int>(kProtectedTagSize), tag) == 1;
  // The tag is checked here: nothing of a blob that does not verify is used.
  ok = ok && EVP_DecryptFinal_ex(context.get(), out.data() + text_size, &length) == 1;
  // By now `out` may hold decrypted but unverified bytes, so it is wiped and `*plain` keeps its
  // old value. A wrong key, a wrong purpose and a changed blob all end here with the same error.
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  plain->assign(reinterpret_cast<const char*>(out.data()), text_size);
  OPENSSL_cleanse(out.data(), out.size());
  return true;
}

}  // namespace platform
