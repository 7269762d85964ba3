#pragma once
// The registry: hierarchical keys holding typed values, with the Win32
// functions and status codes the system's code calls.
//
// Each hive is one SQLite file: HKEY_CURRENT_USER in
// $XDG_CONFIG_HOME/quorvale/user-registry.db, HKEY_LOCAL_MACHINE in
// $QV_MACHINE_DIR/machine-registry.db. HKEY_CLASSES_ROOT is the key
// HKEY_CURRENT_USER\Software\Classes, which always exists and cannot be
// deleted. HKEY_USERS holds one key, named after the user's numeric id, that
// is HKEY_CURRENT_USER; nothing else can be stored there.
//
// Guarantees: key and value names compare without regard to case; a trailing
// backslash names the same key; every change is committed to its file before
// the call returns (unless a platform::RegistryBatch gathers it), so another
// process sees it at once and RegFlushKey has nothing left to do; several
// threads and processes may read and write one hive at once (a busy hive is
// waited for, up to a bound). A damaged hive file is reported (ERROR_BADDB)
// and never rewritten. Subkeys enumerate in name order, values in the order
// they were first set. Key classes and security descriptors are not kept.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Win32Errors.h"
#include "platform/types.h"

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;
using LSTATUS = LONG;
struct SECURITY_ATTRIBUTES;

// Time stamp in 100-nanosecond ticks since 1601-01-01 UTC.
struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003});

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest key name element and value name, in bytes without the NUL.
constexpr DWORD kMaxRegistryKeyName = 255;
constexpr DWORD kMaxRegistryValueName = 16383;

// Opens an existing key. `subKey` null or empty opens `key` itself again.
LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);

// Opens a key, creating it and every missing key above it. `disposition`
// (optional) receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. The
// class and the security attributes are accepted and not kept; volatile keys
// are kept like any other.
LSTATUS RegCreateKeyEx(HKEY key,
                       const char* subKey,
                       DWORD reserved,
                       const char* keyClass,
                       DWORD options,
                       REGSAM access,
                       const SECURITY_ATTRIBUTES* security,
                       HKEY* result,
                       DWORD* disposition);

// Closes a handle; closing a predefined root does nothing.
LSTATUS RegCloseKey(HKEY key);

// Everything is committed when it is written; this only checks the handle.
LSTATUS RegFlushKey(HKEY key);

// Reads a value (null or empty name: the key's unnamed value). With `data`
// null only the type and size are reported; a buffer that is too small gives
// ERROR_MORE_DATA with the needed size in `*size` and the buffer untouched.
LSTATUS RegQueryValueEx(HKEY key,
                        const char* name,
                        DWORD* reserved,
                        DWORD* type,
                        BYTE* data,
                        DWORD* size);

// Stores `size` bytes as the value, replacing any value of that name.
LSTATUS RegSetValueEx(HKEY key,
                      const char* name,
                      DWORD reserved,
                      DWORD type,
                      const BYTE* data,
                      DWORD size);

LSTATUS RegDeleteValue(HKEY key, const char* name);

// Deletes `subKey` of `key` (empty: `key` itself) with its values. A key that
// still has subkeys is refused with ERROR_ACCESS_DENIED, as is a root.
// Handles still open on a deleted key answer ERROR_KEY_DELETED.
LSTATUS RegDeleteKey(HKEY key, const char* subKey);

// `*nameLength` is the buffer size in bytes on entry and the name's length
// without its NUL on success.
LSTATUS RegEnumKeyEx(HKEY key,
                     DWORD index,
                     char* name,
                     DWORD* nameLength,
                     DWORD* reserved,
                     char* keyClass,
                     DWORD* classLength,
                     FILETIME* lastWriteTime);

LSTATUS RegEnumValue(HKEY key,
                     DWORD index,
                     char* name,
                     DWORD* nameLength,
                     DWORD* reserved,
                     DWORD* type,
                     BYTE* data,
                     DWORD* size);

// Counts and longest names (bytes without NUL) and data (bytes) of the key.
LSTATUS RegQueryInfoKey(HKEY key,
                        char* keyClass,
                        DWORD* classLength,
                        DWORD* reserved,
                        DWORD* subKeys,
                        DWORD* maxSubKeyLength,
                        DWORD* maxClassLength,
                        DWORD* values,
                        DWORD* maxValueNameLength,
                        DWORD* maxValueLength,
                        DWORD* securityDescriptorSize,
                        FILETIME* lastWriteTime);

// Only this machine's registry can be reached: a null or empty machine name
// gives HKEY_LOCAL_MACHINE or HKEY_USERS, any other name ERROR_BAD_NETPATH.
LSTATUS RegConnectRegistry(const char* machineName, HKEY key, HKEY* result);

// How many writes any process has committed to the hive of `root`
// (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, as the environment names it now);
// the number only grows. Reading it costs no query, so a reader may keep a
// value it read until the number moves. Null for any other key, or when the
// hive cannot be opened.
std::shared_ptr<const std::atomic<uint64_t>> RegChangeCounter(HKEY root);

namespace platform {

// Gathers the registry changes this thread makes while it lives into one
// transaction per hive, so many writes cost one commit (one sync to disk)
// per hive instead of one each. Each call stays whole on its own: one that
// fails leaves nothing of itself and the batch goes on. Nobody else sees the
// changes before Commit(); a batch ended without it leaves none of them. The
// hives it wrote stay locked until it ends, so it is for short runs of
// writes. One batch per process at a time (another thread's waits); a batch
// made inside one of the same thread is part of the outer one. Not atomic
// across hives: when a later hive's commit fails, an earlier one's stands.
// Batches of other processes that write the same two hives should take them
// in the same order, or one of them waits out the busy bound and fails.
class RegistryBatch {
 public:
  RegistryBatch();
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;

  // Commits every hive written; the first failure's status, the hives after
  // it then left unwritten. The batch is over either way.
  [[nodiscard]] LSTATUS Commit();

 private:
  bool outer_ = false;
};

}  // namespace platform
