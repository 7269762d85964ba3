/*
 * Wraps one registry key handle and reads and writes typed values through it. Open or Connect sets
 * the handle, and Close or the destructor gives it up. The general calls check that the key is
 * open and record their status in lastError. The typed readers and writers go through ReadExact
 * and WriteAndFlush, or call the registry directly, and report failure only by their result or the
 * caller's default. Numbers and fonts are stored as fixed little-endian bytes, whatever the byte
 * order of the machine.
 */
#include "foundation/RegKey.h"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace {

// Longest name the enumerations read, and the string buffer of QueryString,
// both with their NUL.
constexpr DWORD kNameBuffer = 260;
constexpr DWORD kStringBuffer = 259;
constexpr size_t kMaxMachineName = 51;
// Five 4-byte numbers, eight single bytes and a 32-byte face name: 20 + 8 + 32 = 60.
constexpr DWORD kLogFontSize = 60;

// Lowest byte first: 0x12345678 is stored as 78 56 34 12.
void PutLE32(BYTE* out, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<BYTE>(value >> (8 * i));
}

uint32_t GetLE32(const BYTE* in) {
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

}  // namespace

RegKey::RegKey() = default;

RegKey::RegKey(HKEY root,
               const char* subKey,
               REGSAM access,
               bool create,
               DWORD options,
               const SECURITY_ATTRIBUTES* securityAttributes,
               DWORD* disposition) {
  Open(root, subKey, access, create, options, securityAttributes, disposition);
}

RegKey::~RegKey() {
  Close();
}

// Tries to open the key first and creates it only if that fails and create is set, so lastError
// then holds the status of the creation. The disposition is written only on success. A key that
// was open before is closed even when the new one cannot be opened.
bool RegKey::Open(HKEY root,
                  const char* subKey,
                  REGSAM access,
                  bool create,
                  DWORD options,
                  const SECURITY_ATTRIBUTES* securityAttributes,
                  DWORD* disposition) {
  if (isOpen) Close();
  HKEY opened = nullptr;
  lastError = RegOpenKeyEx(root, subKey, 0, access, &opened);
  if (lastError == ERROR_SUCCESS) {
    hkey = opened;
    isOpen = TRUE;
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
  } else if (create) {
    DWORD created = 0;
    lastError = RegCreateKeyEx(root, subKey, 0, nullptr, options, access, securityAttributes,
                               &opened, &created);
    if (lastError == ERROR_SUCCESS) {
      hkey = opened;
      isOpen = TRUE;
      if (disposition) *disposition = created;
    }
  }
  return isOpen != 0;
}

// Returns its status directly and leaves lastError alone, so an earlier error can still be read
// after closing. Closing twice is harmless.
LONG RegKey::Close() {
  if (!isOpen) return ERROR_SUCCESS;
  LONG status = RegCloseKey(hkey);
  hkey = nullptr;
  isOpen = FALSE;
  return status;
}

// On entry size is the room in data, on return the size of the value. On a closed key the call
// fails without touching lastError.
bool RegKey::QueryValue(const char* name, void* data, DWORD* size, DWORD* type) {
  if (!isOpen) return false;
  lastError = RegQueryValueEx(hkey, name, nullptr, type, static_cast<BYTE*>(data), size);
  return lastError == ERROR_SUCCESS;
}

bool RegKey::QueryDefaultValue(void* data, DWORD* size) {
  return QueryValue(nullptr, data, size, nullptr);
}

bool RegKey::SetValue(const char* name, const void* data, DWORD size, DWORD type) {
  if (!isOpen) return false;
  lastError = RegSetValueEx(hkey, name, 0, type, static_cast<const BYTE*>(data), size);
  return lastError == ERROR_SUCCESS;
}

bool RegKey::WriteString(const char* name, const char* text) {
  if (!text) text = "";
  // The size includes the NUL, so a null or empty text is stored as one byte.
  return SetValue(name, text, static_cast<DWORD>(strlen(text) + 1), REG_SZ);
}

bool RegKey::SetStringValue(const char* name, const char* text) {
  return WriteString(name, text);
}

bool RegKey::SetDefaultValue(const char* text) {
  return WriteString(nullptr, text);
}

bool RegKey::DeleteValue(const char* name) {
  if (!isOpen) return false;
  lastError = RegDeleteValue(hkey, name);
  return lastError == ERROR_SUCCESS;
}

bool RegKey::EnumKey(DWORD index, char* nameBuffer, DWORD* nameLength) {
  if (!isOpen) return false;
  lastError = RegEnumKeyEx(hkey, index, nameBuffer, nameLength, nullptr, nullptr, nullptr, nullptr);
  return lastError == ERROR_SUCCESS;
}

bool RegKey::EnumValue(DWORD index,
                       char* nameBuffer,
                       DWORD* nameLength,
                       DWORD* type,
                       BYTE* data,
                       DWORD* size) {
  if (!isOpen) return false;
  lastError = RegEnumValue(hkey, index, nameBuffer, nameLength, nullptr, type, data, size);
  return lastError == ERROR_SUCCESS;
}

bool RegKey::QueryInfo(char* keyClass,
                       DWORD* classLength,
                       DWORD* subKeys,
                       DWORD* maxSubKeyLength,
                       DWORD* maxClassLength,
                       DWORD* values,
                       DWORD* maxValueNameLength,
                       DWORD* maxValueLength,
                       DWORD* securityDescriptorSize,
                       FILETIME* lastWriteTime) {
  if (!isOpen) return false;
  lastError = RegQueryInfoKey(hkey, keyClass, classLength, nullptr, subKeys, maxSubKeyLength,
                              maxClassLength, values, maxValueNameLength, maxValueLength,
                              securityDescriptorSize, lastWriteTime);
  return lastError == ERROR_SUCCESS;
}

// Returns -1 when the query fails, which keeps a failure apart from a key with no subkeys.
int RegKey::GetSubKeyCount() {
  DWORD count = 0;
  if (!QueryInfo(nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr)) {
    return -1;
  }
  return static_cast<int>(count);
}

int RegKey::GetValueCount() {
  DWORD count = 0;
  if (!QueryInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                 nullptr)) {
    return -1;
  }
  return static_cast<int>(count);
}

int RegKey::GetValueSize(const char* name) {
  DWORD size = 0;
  // With no data buffer the registry reports only the size.
  if (!QueryValue(name, nullptr, &size, nullptr)) return -1;
  return static_cast<int>(size);
}

bool RegKey::Flush() {
  if (!isOpen) return false;
  lastError = RegFlushKey(hkey);
  return lastError == ERROR_SUCCESS;
}

// Reads at most 259 bytes; a longer value makes the query fail and leaves out unchanged. The type
// is not checked.
bool RegKey::QueryString(const char* name, CString& out) {
  char buffer[kStringBuffer];
  DWORD size = sizeof buffer;
  if (!QueryValue(name, buffer, &size, nullptr)) return false;
  // A value stored without its NUL ends where its bytes end.
  out = CString(std::string(buffer, strnlen(buffer, size)));
  return true;
}

CString RegKey::ReadString(const char* name, const char* defaultValue) {
  CString text;
  if (QueryString(name, text)) return text;
  return CString(defaultValue);
}

// The old key is closed first, so a failed connection leaves this object closed. A machine name of
// 51 characters is still accepted, one of 52 is refused before any connection is tried.
bool RegKey::Connect(const char* machine, HKEY root) {
  Close();
  if (machine && strlen(machine) > kMaxMachineName) {
    lastError = ERROR_INVALID_PARAMETER;
    return false;
  }
  HKEY connected = nullptr;
  lastError = RegConnectRegistry(machine, root, &connected);
  if (lastError != ERROR_SUCCESS) return false;
  hkey = connected;
  isOpen = TRUE;
  return true;
}

bool RegKey::ConnectMachine(const char* machine) {
  return Connect(machine, HKEY_LOCAL_MACHINE);
}

bool RegKey::ConnectUsers(const char* machine) {
  return Connect(machine, HKEY_USERS);
}

// Deletes depth first, because a key that still has subkeys cannot be deleted. Without recursive
// such a key makes the call fail. A failure partway leaves the subkeys deleted so far deleted and
// this key open.
bool RegKey::DeleteTree(bool recursive) {
  if (!isOpen) return false;
  if (recursive) {
    while (true) {
      int subKeys = GetSubKeyCount();
      if (subKeys < 0) return false;
      if (subKeys == 0) break;
      char name[kNameBuffer];
      DWORD length = sizeof name;
      // Index 0 each time: the previous subkey is gone, so the rest have moved down. Counting
      // upwards would skip some.
      if (!EnumKey(0, name, &length)) return false;
      RegKey child;
      if (!child.Open(hkey, name, KEY_ALL_ACCESS) || !child.DeleteTree(true)) {
        // Taken over before the child object goes away, so the outermost caller sees the error of
        // the level that failed.
        lastError = child.LastError();
        return false;
      }
    }
  }
  // An empty subkey name means the key behind the handle itself; the handle is then of no more use
  // and is closed.
  lastError = RegDeleteKey(hkey, "");
  if (lastError != ERROR_SUCCESS) return false;
  Close();
  return true;
}

// Copies values to a key under HKEY_CURRENT_USER, then deletes the copied ones here. Deleting
// waits until the loop is over, because it would shift the indexes being enumerated and because a
// failed write must leave the source complete. Values of other types, or too long for the buffers,
// stay where they are. The result is false when nothing was moved.
bool RegKey::MoveValuesTo(const char* subKey) {
  int count = GetValueCount();
  if (count <= 0) return false;
  std::vector<std::string> moved;
  for (int index = 0; index < count; ++index) {
    char name[kNameBuffer];
    DWORD length = sizeof name;
    DWORD type = REG_NONE;
    // Asks only for name and type; the data is read below in the way the type needs.
    if (!EnumValue(static_cast<DWORD>(index), name, &length, &type, nullptr, nullptr)) continue;
    RegKey destination(HKEY_CURRENT_USER, subKey, KEY_ALL_ACCESS);
    if (!destination.IsOpen()) continue;
    bool copied = false;
    bool written = true;
    if (type == REG_DWORD) {
      BYTE bytes[4];
      if (ReadExact(name, bytes, sizeof bytes)) {
        copied = true;
        written = destination.WriteDword(name, GetLE32(bytes));
      }
    } else if (type == REG_SZ) {
      CString text;
      if (QueryString(name, text)) {
        copied = true;
        written = destination.WriteString(name, text);
      }
    } else if (type == REG_BINARY) {
      // Zero-filled because a shorter value is written out as 8 bytes: 4 stored bytes arrive
      // followed by four zeros. A value longer than 8 bytes fails the query and is not moved.
      BYTE bytes[8] = {};
      DWORD size = sizeof bytes;
      if (QueryValue(name, bytes, &size, nullptr)) {
        copied = true;
        written = destination.WriteBinary8(name, bytes);
      }
    }
    if (!written) {
      // WriteDword and WriteBinary8 do not record a status in the destination, so its lastError
      // may still say success; a general write error stands in for it.
      lastError =
          destination.LastError() != ERROR_SUCCESS ? destination.LastError() : ERROR_CANTWRITE;
      return false;
    }
    if (copied) moved.push_back(name);
  }
  if (moved.empty()) return false;
  bool allDeleted = true;
  // DeleteValue comes first in the condition so that it runs for every name, even after one
  // deletion has failed.
  for (const std::string& name : moved)
    allDeleted = DeleteValue(name.c_str()) && allDeleted;
  return allDeleted;
}

// Succeeds only if the value has exactly the wanted size: for 4 bytes, a 2-byte value fails on the
// comparison and an 8-byte one in the query. The type is not checked and lastError is not changed.
// The buffer may have been written to even when the result is false.
bool RegKey::ReadExact(const char* name, BYTE* buffer, DWORD size) {
  DWORD got = size;
  return RegQueryValueEx(hkey, name, nullptr, nullptr, buffer, &got) == ERROR_SUCCESS &&
         got == size;
}

// Flushes after each write, even a failed one, and reports only the write. Many small writes
// therefore cost a flush each.
bool RegKey::WriteAndFlush(const char* name, DWORD type, const BYTE* data, DWORD size) {
  bool written = RegSetValueEx(hkey, name, 0, type, data, size) == ERROR_SUCCESS;
  RegFlushKey(hkey);
  return written;
}

DWORD RegKey::ReadDword(const char* name, DWORD defaultValue) {
  BYTE bytes[4];
  return ReadExact(name, bytes, sizeof bytes) ? GetLE32(bytes) : defaultValue;
}

int RegKey::ReadInt(const char* name, int defaultValue) {
  // The casts keep the bits, so a default or stored value of -1 passes through as 0xFFFFFFFF and
  // comes back as -1.
  return static_cast<int>(ReadDword(name, static_cast<DWORD>(defaultValue)));
}

UINT RegKey::ReadUint(const char* name, UINT defaultValue) {
  return ReadDword(name, defaultValue);
}

bool RegKey::WriteDword(const char* name, DWORD value) {
  BYTE bytes[4];
  PutLE32(bytes, value);
  return WriteAndFlush(name, REG_DWORD, bytes, sizeof bytes);
}

bool RegKey::WriteInt(const char* name, int value) {
  return WriteDword(name, static_cast<DWORD>(value));
}

bool RegKey::WriteUint(const char* name, UINT value) {
  return WriteDword(name, value);
}

// Joins two 32-bit halves, low half first, and reinterprets the bits without any conversion. For
// 1.0 the halves are 0 and 0x3FF00000. A value that is not exactly 8 bytes gives the default.
double RegKey::ReadDouble(const char* name, double defaultValue) {
  BYTE bytes[8];
  if (!ReadExact(name, bytes, sizeof bytes)) return defaultValue;
  uint64_t bits = uint64_t{GetLE32(bytes)} | uint64_t{GetLE32(bytes + 4)} << 32;
  return std::bit_cast<double>(bits);
}

bool RegKey::WriteDouble(const char* name, double value) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  BYTE bytes[8];
  PutLE32(bytes, static_cast<uint32_t>(bits));
  PutLE32(bytes + 4, static_cast<uint32_t>(bits >> 32));
  return WriteAndFlush(name, REG_BINARY, bytes, sizeof bytes);
}

DWORD RegKey::ReadBinary32(const char* name, DWORD defaultValue) {
  BYTE bytes[4];
  return ReadExact(name, bytes, sizeof bytes) ? GetLE32(bytes) : defaultValue;
}

bool RegKey::WriteBinary32(const char* name, DWORD value) {
  BYTE bytes[4];
  PutLE32(bytes, value);
  return WriteAndFlush(name, REG_BINARY, bytes, sizeof bytes);
}

bool RegKey::ReadBinary8(const char* name, BYTE* buffer) {
  // The buffer must have room for 8 bytes; a null one fails without reading.
  return buffer && ReadExact(name, buffer, 8);
}

bool RegKey::WriteBinary8(const char* name, const BYTE* buffer) {
  return buffer && WriteAndFlush(name, REG_BINARY, buffer, 8);
}

bool RegKey::ReadBinary16(const char* name, BYTE* buffer) {
  return buffer && ReadExact(name, buffer, 16);
}

bool RegKey::WriteBinary16(const char* name, const BYTE* buffer) {
  return buffer && WriteAndFlush(name, REG_BINARY, buffer, 16);
}

// Asks for the size, allocates that much and reads. The caller's pointer is emptied first and set
// only after a complete read, so a result of 0 always comes with a null pointer, also for an empty
// value.
DWORD RegKey::ReadBinary(const char* name, std::unique_ptr<BYTE[]>* out) {
  if (!out) return 0;
  out->reset();
  DWORD size = 0;
  if (RegQueryValueEx(hkey, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || !size) {
    return 0;
  }
  auto data = std::make_unique<BYTE[]>(size);
  DWORD got = size;
  // The value may have changed size in between; then it counts as unread.
  if (RegQueryValueEx(hkey, name, nullptr, nullptr, data.get(), &got) != ERROR_SUCCESS ||
      got != size) {
    return 0;
  }
  *out = std::move(data);
  return size;
}

bool RegKey::WriteBinary(const char* name, const void* data, DWORD size) {
  return WriteAndFlush(name, REG_BINARY, static_cast<const BYTE*>(data), size);
}

// Unpacks the record field by field: numbers at bytes 0 to 19, flags at 20 to 27, face name at 28
// to 59. The font is written only after the whole record has been read, so a failed read leaves it
// unchanged. The order of both pointer lists must match WriteFont.
bool RegKey::ReadFont(const char* name, LOGFONT* font) {
  BYTE bytes[kLogFontSize];
  if (!font || !ReadExact(name, bytes, sizeof bytes)) return false;
  LONG* numbers[] = {&font->lfHeight, &font->lfWidth, &font->lfEscapement, &font->lfOrientation,
                     &font->lfWeight};
  for (int i = 0; i < 5; ++i)
    *numbers[i] = static_cast<LONG>(GetLE32(bytes + 4 * i));
  BYTE* flags[] = {&font->lfItalic,  &font->lfUnderline,     &font->lfStrikeOut,
                   &font->lfCharSet, &font->lfOutPrecision,  &font->lfClipPrecision,
                   &font->lfQuality, &font->lfPitchAndFamily};
  for (int i = 0; i < 8; ++i)
    *flags[i] = bytes[20 + i];
  memcpy(font->lfFaceName, bytes + 28, LF_FACESIZE);
  // A stored face name without its NUL must not run past the record.
  font->lfFaceName[LF_FACESIZE - 1] = '\0';
  return true;
}

// The new font handle belongs to the caller, who must delete it. The caller's handle is left alone
// if the record cannot be read, but becomes null if the font cannot be created.
bool RegKey::ReadFont(const char* name, HFONT* font) {
  LOGFONT logfont;
  if (!font || !ReadFont(name, &logfont)) return false;
  *font = CreateFontIndirect(&logfont);
  return *font != nullptr;
}

// Writes the same 60-byte layout that ReadFont expects, so any change to offsets or field order
// must be made in both, and would make fonts already stored unreadable or wrong.
bool RegKey::WriteFont(const char* name, const LOGFONT& font) {
  BYTE bytes[kLogFontSize] = {};
  const LONG numbers[] = {font.lfHeight, font.lfWidth, font.lfEscapement, font.lfOrientation,
                          font.lfWeight};
  for (int i = 0; i < 5; ++i)
    PutLE32(bytes + 4 * i, static_cast<uint32_t>(numbers[i]));
  const BYTE flags[] = {font.lfItalic,  font.lfUnderline,     font.lfStrikeOut,
                        font.lfCharSet, font.lfOutPrecision,  font.lfClipPrecision,
                        font.lfQuality, font.lfPitchAndFamily};
  for (int i = 0; i < 8; ++i)
    bytes[20 + i] = flags[i];
  memcpy(bytes + 28, font.lfFaceName, LF_FACESIZE);
  return WriteAndFlush(name, REG_BINARY, bytes, sizeof bytes);
}
