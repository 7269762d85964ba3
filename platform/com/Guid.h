#pragma once
// Class identifiers: the GUID record, its registry text form
// ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex) both ways, and
// the ProgID registered for a class. The ProgID comes from a resolver that
// the registry layer installs; until then every lookup answers empty.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using CLSID = GUID;
using IID = GUID;
using REFGUID = const GUID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
inline constexpr CLSID CLSID_NULL{};

bool operator==(const GUID& a, const GUID& b);

namespace platform {

std::string GuidToString(const GUID& guid);
// Accepts the braced form only, hex digits in either case; false (and *out
// untouched) for anything else.
bool GuidFromString(std::string_view text, GUID* out);

// The ProgID registered for clsid under HKEY_CLASSES_ROOT\CLSID, or empty.
std::string ProgIdFromClsid(const CLSID& clsid);

}  // namespace platform
