/*
 * Stores a program identifier under a class's registry key and throws when either the key or the
 * value cannot be written.
 */
#include "testsupport/Registration.h"

#include <stdexcept>

#include "platform/registry/Registry.h"

namespace qvtest {

void RegisterProgId(const CLSID& clsid, const std::string& prog_id) {
  std::string path = "CLSID\\" + platform::GuidToString(clsid) + "\\ProgID";
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                     nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot create " + path);
  }
  LSTATUS status =
      RegSetValueEx(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(prog_id.c_str()),
                    static_cast<DWORD>(prog_id.size() + 1));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) throw std::runtime_error("cannot write " + path);
}

}  // namespace qvtest
