#pragma once
// RegKey: one open registry key, owned by the code that declares it (usually
// a local) and not shared between threads.
//
// Raw operations answer false (or -1 for counts and sizes) without touching
// the registry while the key is closed; otherwise they keep the registry's
// status in LastError() and answer whether it succeeded. Typed reads never
// fail: every failure gives the caller's default. Typed writes flush the key
// and answer whether the write succeeded; they leave LastError() alone.
// Numbers and records are stored little-endian, field by field.
#include <memory>

#include "platform/CString.h"
#include "platform/LogFont.h"
#include "platform/registry/Registry.h"
#include "platform/types.h"

struct HFONT__;
using HFONT = HFONT__*;

class RegKey {
 public:
  RegKey();
  RegKey(HKEY root,
         const char* subKey,
         REGSAM access = KEY_ALL_ACCESS,
         bool create = false,
         DWORD options = 0,
         const SECURITY_ATTRIBUTES* securityAttributes = nullptr,
         DWORD* disposition = nullptr);
  virtual ~RegKey();
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // Opens `subKey`, or with `create` makes it when it does not open. An open
  // object is closed first. `disposition` is REG_OPENED_EXISTING_KEY for a
  // key that opened and what the creation reported otherwise.
  bool Open(HKEY root,
            const char* subKey,
            REGSAM access = KEY_ALL_ACCESS,
            bool create = false,
            DWORD options = 0,
            const SECURITY_ATTRIBUTES* securityAttributes = nullptr,
            DWORD* disposition = nullptr);
  // The close status, or 0 when nothing was open.
  LONG Close();
  HKEY GetHandle() const { return isOpen ? hkey : nullptr; }
  bool IsOpen() const { return isOpen != 0; }
  LONG LastError() const { return lastError; }

  // Raw operations.
  bool QueryValue(const char* name, void* data, DWORD* size, DWORD* type);
  bool QueryDefaultValue(void* data, DWORD* size);
  bool SetValue(const char* name, const void* data, DWORD size, DWORD type);
  bool WriteString(const char* name, const char* text);
  bool SetStringValue(const char* name, const char* text);
  bool SetDefaultValue(const char* text);
  bool DeleteValue(const char* name);
  bool EnumKey(DWORD index, char* nameBuffer, DWORD* nameLength);
  bool EnumValue(DWORD index,
                 char* nameBuffer,
                 DWORD* nameLength,
                 DWORD* type,
                 BYTE* data,
                 DWORD* size);
  bool QueryInfo(char* keyClass,
                 DWORD* classLength,
                 DWORD* subKeys,
                 DWORD* maxSubKeyLength,
                 DWORD* maxClassLength,
                 DWORD* values,
                 DWORD* maxValueNameLength,
                 DWORD* maxValueLength,
                 DWORD* securityDescriptorSize,
                 FILETIME* lastWriteTime);
  int GetSubKeyCount();
  int GetValueCount();
  int GetValueSize(const char* name);
  bool Flush();
  // A string of at most 258 characters; a longer one cannot be read.
  bool QueryString(const char* name, CString& out);
  CString ReadString(const char* name, const char* defaultValue);
  // Only this machine can be reached; a machine name of more than 51
  // characters is refused with ERROR_INVALID_PARAMETER.
  bool ConnectMachine(const char* machine);
  bool ConnectUsers(const char* machine);
  // Deletes this key (with `recursive`, its subkeys first) and closes it. A
  // key that still has subkeys is refused and stays open.
  bool DeleteTree(bool recursive);
  // Moves every value that fits (REG_DWORD; REG_SZ of up to 258 characters;
  // REG_BINARY of up to 8 bytes, stored as exactly 8) into the existing key
  // HKEY_CURRENT_USER\subKey. False when nothing moved or a write failed; a
  // failed write leaves the source whole.
  bool MoveValuesTo(const char* subKey);

  // Typed operations. The 4-, 8-, 16- and 60-byte reads need a value of
  // exactly that size.
  DWORD ReadDword(const char* name, DWORD defaultValue);
  int ReadInt(const char* name, int defaultValue);
  UINT ReadUint(const char* name, UINT defaultValue);
  bool WriteDword(const char* name, DWORD value);
  bool WriteInt(const char* name, int value);
  bool WriteUint(const char* name, UINT value);
  double ReadDouble(const char* name, double defaultValue);
  bool WriteDouble(const char* name, double value);
  DWORD ReadBinary32(const char* name, DWORD defaultValue);
  bool WriteBinary32(const char* name, DWORD value);
  bool ReadBinary8(const char* name, BYTE* buffer);
  bool WriteBinary8(const char* name, const BYTE* buffer);
  bool ReadBinary16(const char* name, BYTE* buffer);
  bool WriteBinary16(const char* name, const BYTE* buffer);
  // The whole value; its size, or 0 and no array.
  DWORD ReadBinary(const char* name, std::unique_ptr<BYTE[]>* out);
  bool WriteBinary(const char* name, const void* data, DWORD size);
  // The 60-byte font record; the caller makes the font from it.
  bool ReadFont(const char* name, LOGFONT* font);
  // The same record made into a new font that the caller deletes; false,
  // and no font, when the value cannot be read or the font not made.
  bool ReadFont(const char* name, HFONT* font);
  bool WriteFont(const char* name, const LOGFONT& font);

 protected:
  HKEY hkey = nullptr;
  BOOL isOpen = FALSE;
  LONG lastError = ERROR_SUCCESS;

 private:
  bool Connect(const char* machine, HKEY root);
  // Reads exactly `size` bytes; false for a value of any other size.
  bool ReadExact(const char* name, BYTE* buffer, DWORD size);
  bool WriteAndFlush(const char* name, DWORD type, const BYTE* data, DWORD size);
};
