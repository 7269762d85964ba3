#pragma once
// The name of the operating system this program runs on, for the log and
// for the client parameters sent with web addresses: from the os-release
// file (PRETTY_NAME, else NAME and VERSION; ID and VERSION_ID for the short
// name), else from uname. The short name holds only letters, digits, '.',
// '_' and '-', so it can stand in a URL as it is.
#include <string>

namespace platform {

struct OsName {
  std::string full;        // "Debian GNU/Linux 12 (bookworm)"
  std::string short_name;  // "debian12"
};

// Reads /etc/os-release, else /usr/lib/os-release, else uname. Both names
// are empty only when every source fails.
OsName GetOsName();

// The names an os-release text gives (at most 64 KiB are read); empty names
// when it gives none.
OsName ParseOsRelease(const std::string& text);

}  // namespace platform
