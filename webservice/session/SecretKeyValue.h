#pragma once
// The registry value "SecretKey" of the settings root: the signing key's
// base64 text, stored protected for the user and read under the rule that
// binds every reader and writer of the value.
//
// Stored form: REG_BINARY holding a protected blob (platform/protect, purpose
// "SecretKey"). Read: a value that starts like such a blob is opened; any
// other value (REG_SZ, or bytes without the blob's magic) is the plain text
// an older installation stored, and is read as it is, without its trailing
// NULs. The text is never written in the clear and never logged.
#include <string>

class RegKey;

// The purpose the blob is bound to.
constexpr char kSecretKeyValueName[] = "SecretKey";

// The key text; empty when the value is missing, unreadable, or a protected
// blob that does not open (that case is logged, without any content).
std::string ReadSecretKeyValue(RegKey& key);

// Stores the text protected. False (logged) when it cannot be protected or
// written; the stored value then stays as it was.
bool WriteSecretKeyValue(RegKey& key, const std::string& text);

// Whether the stored value is in the protected form; false when it is
// missing or plain.
bool IsSecretKeyValueProtected(RegKey& key);
