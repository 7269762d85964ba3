/*
 * Converts GUIDs to and from their braced text and looks up a class's ProgID in the registry.
 * GuidFromString checks length and punctuation first, then lets ReadHex take the digits at fixed
 * offsets. ProgIdFromClsid builds its key path with GuidToString and answers empty when the lookup
 * fails.
 */
#include "platform/com/Guid.h"

#include <cstdio>
#include <cstring>

#include "platform/registry/Registry.h"

bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

namespace platform {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads digits hex digits at text[at]; false when one is not hex.
bool ReadHex(std::string_view text, size_t at, int digits, uint64_t* value) {
  // Does no bounds check: the caller must ensure that at + digits stays within text.
  uint64_t result = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(text[at + i]);
    if (v < 0) return false;
    // Each digit shifts in four bits: "1F" gives 1, then 0x1F.
    result = (result << 4) | static_cast<uint64_t>(v);
  }
  *value = result;
  return true;
}

}  // namespace

std::string GuidToString(const GUID& g) {
  // The text is 38 characters plus the terminator.
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool GuidFromString(std::string_view text, GUID* out) {
  // {01234567-0123-0123-0123-0123456789AB}
  if (!out || text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-') {
    return false;
  }
  // Filled locally, so a bad digit near the end leaves the caller's GUID as it was.
  GUID g{};
  uint64_t v;
  if (!ReadHex(text, 1, 8, &v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!ReadHex(text, 10, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  // Data4 covers the last two groups: two bytes at 20 and 22, then six from 25, past the dash at
  // 24.
  static constexpr size_t kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePositions[i], 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  *out = g;
  return true;
}

std::string ProgIdFromClsid(const CLSID& clsid) {
  // Registration writes HKEY_CLASSES_ROOT\CLSID\{...}\ProgID with the name as
  // the key's default value.
  std::string path = "CLSID\\" + GuidToString(clsid) + "\\ProgID";
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return std::string();
  }
  char value[256] = {};
  DWORD type = 0;
  DWORD size = sizeof(value) - 1;
  LSTATUS status =
      RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  // Closed before the status is examined, so both returns below leave no open key.
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return std::string();
  // A stored string's size may include its NUL; strnlen drops it and also copes with a value that
  // has none.
  return std::string(value, strnlen(value, size));
}

}  // namespace platform
