/*
 * Turns os-release text into a display name and a short name fit for a URL, with uname as the
 * fallback. GetOsName opens the files in order, passes each text to ParseOsRelease and takes the
 * first result that has a display name. Values are unquoted and stripped of control bytes while
 * parsed; the short name is filtered again after its parts are joined.
 */
#include "platform/system/OsName.h"

#include <sys/utsname.h>

#include <fstream>
#include <map>
#include <sstream>

namespace platform {

namespace {

constexpr size_t kMaxOsReleaseSize = 64 * 1024;

// A value as the os-release format writes it: bare, or in single or double
// quotes with backslash escapes inside double quotes.
std::string Unquote(const std::string& raw) {
  if (raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'') {
    return raw.substr(1, raw.size() - 2);
  }
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    std::string value;
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
      // A backslash right before the closing quote stays as a character; without the bound the
      // loop would step onto that quote and add it.
      if (raw[i] == '\\' && i + 2 < raw.size()) ++i;
      value += raw[i];
    }
    return value;
  }
  return raw;
}

std::string UrlSafe(const std::string& text) {
  std::string safe;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_' || c == '-') {
      safe += c;
    }
  }
  return safe;
}

std::string Printable(const std::string& text) {
  std::string clean;
  for (char c : text) {
    // The cast keeps UTF-8 bytes from 0x80 up, which would be negative, and so dropped, where char
    // is signed.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  }
  return clean;
}

bool ReadOsReleaseFile(const char* path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->resize(kMaxOsReleaseSize);
  in.read(text->data(), static_cast<std::streamsize>(kMaxOsReleaseSize));
  // A file shorter than the buffer sets the fail bit, so the byte count decides the size, not the
  // stream state.
  text->resize(static_cast<size_t>(in.gcount()));
  return true;
}

}  // namespace

OsName ParseOsRelease(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text.substr(0, kMaxOsReleaseSize));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    // Only the first '=' splits, so a value may hold more of them; a repeated key takes its last
    // value.
    values[line.substr(0, equals)] = Printable(Unquote(line.substr(equals + 1)));
  }
  OsName name;
  if (!values["PRETTY_NAME"].empty()) {
    name.full = values["PRETTY_NAME"];
  } else if (!values["NAME"].empty()) {
    name.full = values["NAME"];
    if (!values["VERSION"].empty()) name.full += " " + values["VERSION"];
  }
  std::string id = values["ID"].empty() ? values["NAME"] : values["ID"];
  // Without an ID, NAME "My OS" and VERSION_ID "3" give "MyOS3".
  name.short_name = UrlSafe(id + values["VERSION_ID"]);
  return name;
}

OsName GetOsName() {
  std::string text;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (!ReadOsReleaseFile(path, &text)) continue;
    OsName name = ParseOsRelease(text);
    // A file that gives only an ID is passed over for the next source.
    if (!name.full.empty()) {
      if (name.short_name.empty()) name.short_name = "Linux";
      return name;
    }
  }
  utsname system{};
  if (uname(&system) != 0) return OsName{};
  OsName name;
  name.full = Printable(std::string(system.sysname) + " " + system.release);
  name.short_name = UrlSafe(system.sysname);
  return name;
}

}  // namespace platform
