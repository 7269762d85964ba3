#include "tools/reg/RegTool.h"

#include <strings.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>

#include "platform/registry/Registry.h"

namespace qvtools {
namespace {

constexpr char kRegUsage[] =
    "usage: qv-reg add   --hive HKCU|HKLM --key KEY --value NAME --type REG_SZ|REG_DWORD "
    "--data DATA\n"
    "       qv-reg query --hive HKCU|HKLM --key KEY --value NAME\n";

std::optional<HKEY> ParseHive(const std::string& name) {
  if (!strcasecmp(name.c_str(), "HKCU") || !strcasecmp(name.c_str(), "HKEY_CURRENT_USER"))
    return HKEY_CURRENT_USER;
  if (!strcasecmp(name.c_str(), "HKLM") || !strcasecmp(name.c_str(), "HKEY_LOCAL_MACHINE"))
    return HKEY_LOCAL_MACHINE;
  return std::nullopt;
}

std::optional<DWORD> ParseType(const std::string& name) {
  if (!strcasecmp(name.c_str(), "REG_SZ")) return REG_SZ;
  if (!strcasecmp(name.c_str(), "REG_DWORD")) return REG_DWORD;
  return std::nullopt;
}

// Decimal or 0x-prefixed hexadecimal, no sign, at most 32 bits.
std::optional<DWORD> ParseDword(const std::string& text) {
  size_t at = 0;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    at = 2;
  }
  if (at == text.size()) return std::nullopt;
  uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<DWORD>(value);
}

int RegUsage(std::ostream& err, const std::string& problem) {
  err << "qv-reg: " << problem << "\n" << kRegUsage;
  return 2;
}

std::string StatusText(LSTATUS status) {
  switch (status) {
    case ERROR_FILE_NOT_FOUND:
      return "not found";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_BADDB:
      return "the hive file is damaged";
    default:
      return "error " + std::to_string(status);
  }
}

int Add(HKEY hive,
        const std::string& key,
        const std::string& value,
        DWORD type,
        const std::string& data,
        std::ostream& err) {
  std::string bytes;
  if (type == REG_DWORD) {
    const std::optional<DWORD> number = ParseDword(data);
    if (!number) return RegUsage(err, "REG_DWORD data \"" + data + "\" is not a 32-bit number");
    bytes.resize(sizeof(DWORD));
    memcpy(bytes.data(), &*number, sizeof(DWORD));
  } else {
    bytes = data;
    bytes.push_back('\0');
  }
  HKEY handle = nullptr;
  LSTATUS status = RegCreateKeyEx(hive, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) {
    err << "qv-reg: cannot open the key \"" << key << "\": " << StatusText(status) << "\n";
    return 1;
  }
  status =
      RegSetValueEx(handle, value.c_str(), 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                    static_cast<DWORD>(bytes.size()));
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) {
    err << "qv-reg: cannot write \"" << value << "\": " << StatusText(status) << "\n";
    return 1;
  }
  return 0;
}

int Query(HKEY hive,
          const std::string& key,
          const std::string& value,
          std::ostream& out,
          std::ostream& err) {
  HKEY handle = nullptr;
  LSTATUS status = RegOpenKeyEx(hive, key.c_str(), 0, KEY_QUERY_VALUE, &handle);
  if (status != ERROR_SUCCESS) {
    err << "qv-reg: the key \"" << key << "\": " << StatusText(status) << "\n";
    return 1;
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  status = RegQueryValueEx(handle, value.c_str(), nullptr, &type, nullptr, &size);
  std::string bytes(size, '\0');
  if (status == ERROR_SUCCESS && size) {
    status = RegQueryValueEx(handle, value.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(bytes.data()), &size);
    bytes.resize(size);
  }
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) {
    err << "qv-reg: \"" << value << "\" in \"" << key << "\": " << StatusText(status) << "\n";
    return 1;
  }
  if (type == REG_DWORD && bytes.size() == sizeof(DWORD)) {
    DWORD number;
    memcpy(&number, bytes.data(), sizeof number);
    out << number << "\n";
    return 0;
  }
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    const size_t end = bytes.find('\0');
    out << bytes.substr(0, end) << "\n";
    return 0;
  }
  err << "qv-reg: \"" << value << "\" holds a value of type " << type
      << ", which qv-reg does not print\n";
  return 1;
}

}  // namespace

int RunRegTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return RegUsage(err, "no command");
  const std::string& command = args[0];
  if (command != "add" && command != "query")
    return RegUsage(err, "unknown command \"" + command + "\"");
  std::map<std::string, std::string> options;
  for (size_t i = 1; i < args.size(); i += 2) {
    const std::string& name = args[i];
    const bool known = name == "--hive" || name == "--key" || name == "--value" ||
                       (command == "add" && (name == "--type" || name == "--data"));
    if (!known) return RegUsage(err, "unknown option \"" + name + "\"");
    if (i + 1 >= args.size()) return RegUsage(err, name + " needs a value");
    if (!options.emplace(name, args[i + 1]).second) return RegUsage(err, name + " is given twice");
  }
  std::vector<std::string> needed{"--hive", "--key", "--value"};
  if (command == "add") needed.insert(needed.end(), {"--type", "--data"});
  for (const std::string& name : needed) {
    if (!options.count(name)) return RegUsage(err, name + " is missing");
  }
  const std::optional<HKEY> hive = ParseHive(options["--hive"]);
  if (!hive) return RegUsage(err, "unknown hive \"" + options["--hive"] + "\"");
  if (options["--key"].empty()) return RegUsage(err, "the key is empty");
  if (command == "query") return Query(*hive, options["--key"], options["--value"], out, err);
  const std::optional<DWORD> type = ParseType(options["--type"]);
  if (!type) return RegUsage(err, "unknown type \"" + options["--type"] + "\"");
  return Add(*hive, options["--key"], options["--value"], *type, options["--data"], err);
}

}  // namespace qvtools
