#pragma once
// Per-user protection of small secrets kept on disk (the signing key of the
// web service): what the system's per-user data protection does, carried by
// AES-256-GCM (OpenSSL EVP) under a random key of the user.
//
// The user's key is 32 random bytes in $XDG_CONFIG_HOME/quorvale/protect.key,
// made at first use (exclusively, so two processes starting at once agree on
// one key), mode 0600, owned by the user; a key file of another size, of
// another owner, or that is not a regular file is refused, never replaced.
// Neither the key nor the protected text is ever logged or kept in memory
// longer than a call; buffers that held them are wiped.
//
// A protected blob is:
//   bytes 0-3   the magic "\0QVP" (a NUL never occurs inside a stored text,
//               so a plain base64 value of an older installation is never
//               taken for a blob);
//   byte 4      the format version, 1;
//   bytes 5-16  a random 96-bit nonce, new for every blob;
//   then        the encrypted bytes (as many as the plain text has);
//   last 16     the GCM tag.
// The purpose text is authenticated with the blob (not stored in it), so a
// blob made for one purpose does not open for another. A blob that was
// changed, cut short, or made under another user's key does not open.
//
// Failures answer false and leave an error in the thread's last error:
// ERROR_INVALID_DATA (not a blob, or it does not open), ERROR_ACCESS_DENIED
// (the key file is unusable), ERROR_CANTREAD/ERROR_CANTWRITE (the key file
// cannot be read or made), ERROR_NOT_ENOUGH_MEMORY (the cipher failed).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

constexpr size_t kProtectedHeaderSize = 5;
constexpr size_t kProtectedNonceSize = 12;
constexpr size_t kProtectedTagSize = 16;
// The largest text that is protected; secrets here are a few dozen bytes.
constexpr size_t kMaxProtectedTextSize = 64 * 1024;

// Encrypts `plain` for this user; `*blob` gets the whole blob.
bool ProtectData(const std::string& plain, const std::string& purpose, std::vector<uint8_t>* blob);

// Opens a blob made by ProtectData with the same purpose.
bool UnprotectData(const void* blob, size_t size, const std::string& purpose, std::string* plain);

// Whether the bytes start like a blob of this format (magic and version);
// says nothing about whether it opens.
bool LooksProtected(const void* data, size_t size);

// Where the user's key lives.
std::filesystem::path ProtectionKeyPath();

}  // namespace platform
