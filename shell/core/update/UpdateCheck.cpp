/*
 * Decides from two registry values and one downloaded word whether an update is due, and
 * separately starts the updater. CheckForUpdate reads the key, downloads the text to a temporary
 * file, has ParseVersionWord split its first word and lets CompareVersions decide.
 * LaunchUpdaterProcess does not depend on an earlier check: it reads the key afresh, notes the
 * installed version and spawns the stored command. The two share no state except the registry key,
 * and each failure on the way ends in false.
 */
#include "shell/core/update/UpdateCheck.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <vector>

#include "foundation/AppFolders.h"
#include "foundation/Links.h"
#include "foundation/RegKey.h"
#include "foundation/log/Logger.h"
#include "platform/desktop/Process.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A whole number as the version compare takes it: optional sign, decimal
// digits, trailing blanks allowed, nothing else; false when it does not fit
// 32 bits.
bool ParsePart(std::string_view part, int* value) {
  while (!part.empty() && IsBlank(part.back())) part.remove_suffix(1);
  // A part that is empty or only blanks has no first character for the sign test below to read.
  if (part.empty()) return false;
  const char* first = part.data();
  const char* last = part.data() + part.size();
  // std::from_chars accepts a minus sign but not a plus, so the plus is stepped over here. It
  // skips no leading blanks either, so " 5" is refused while "5 " passes.
  if (*first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, *value);
  // Requiring the whole part to be consumed refuses "1b", where parsing stops at the b; a number
  // beyond 32 bits comes back as an error instead of wrapping.
  return error == std::errc() && end == last && first != last;
}

// "2..1" gives "2", "" and "1", and an empty text gives one empty part, so the result has at least
// one element. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> SplitKeepingEmpty(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

std::string ReadFirstBytes(const char* path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  // A file shorter than the limit ends the read early, so the byte count gives the real length; a
  // file that did not open gives an empty text.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

}  // namespace

VersionWord ParseVersionWord(std::string_view text) {
  VersionWord word;
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  size_t end = start;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string_view first = text.substr(start, end - start);
  // The limit covers the whole word, address included, and is tested before anything is copied
  // out.
  if (first.empty() || first.size() > kMaxVersionWord) return word;
  if (first.find('<') != std::string_view::npos) return word;
  // Only the first colon separates, so an address may hold colons itself: "2.1:a:b" gives version
  // "2.1" and address "a:b". "2.1:" has an address, which is empty.
  const size_t colon = first.find(':');
  word.version = std::string(first.substr(0, colon));
  if (colon != std::string_view::npos) {
    word.address = std::string(first.substr(colon + 1));
    word.hasAddress = true;
  }
  word.ok = true;
  return word;
}

VersionOrder CompareVersions(std::string_view remote, std::string_view installed) {
  const auto remoteParts = SplitKeepingEmpty(remote);
  const auto installedParts = SplitKeepingEmpty(installed);
  const size_t common = std::min(remoteParts.size(), installedParts.size());
  // The first differing part decides and later ones are not parsed: "2.10" is newer than "2.9"
  // because 10 > 9, and "3.x" is newer than "2.x" without the x being looked at.
  for (size_t i = 0; i < common; ++i) {
    int a = 0;
    int b = 0;
    if (!ParsePart(remoteParts[i], &a) || !ParsePart(installedParts[i], &b)) {
      return VersionOrder::kInvalid;
    }
    if (a > b) return VersionOrder::kNewer;
    if (a < b) return VersionOrder::kNotNewer;
  }
  // All common parts are equal, so "2.1.5" does not count as newer than "2.1".
  return VersionOrder::kNotNewer;
}

bool CheckForUpdate(CString& version, CString& address) {
  RegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS)) return false;
  const CString remote = key.ReadString("RemoteVersion", "");
  const CString installed = key.ReadString("AppVersion", "");
  // Both values are copied out by now, so the key need not stay open during the download.
  key.Close();
  if (remote.IsEmpty()) return false;
  if (strncasecmp(remote.GetString(), "https://", 8) != 0) {
    GetLogger()->Warning("The version address %s is not https; no update check", remote.GetString());
    return false;
  }
  const CString temp = MakeTempFileName(".tmp", "__qvver");
  if (temp.IsEmpty()) return false;
  const bool downloaded = DownloadUrlToFile(remote, temp);
  // A word longer than the limit must still be seen as too long.
  const std::string text = downloaded ? ReadFirstBytes(temp, 64 * 1024) : std::string();
  // Deleted before the result is looked at, so a failed download leaves no file behind either.
  unlink(temp.GetString());
  if (!downloaded) return false;

  const VersionWord word = ParseVersionWord(text);
  if (!word.ok) return false;
  // The outputs are filled before the comparison, so a caller can show the version even when the
  // answer is false.
  version = word.version.c_str();
  if (word.hasAddress) address = word.address.c_str();
  const VersionOrder order = CompareVersions(word.version, installed.str());
  if (order == VersionOrder::kInvalid) {
    GetLogger()->Info("Version %s against %s cannot be compared; no update", word.version.c_str(),
                      installed.GetString());
  }
  return order == VersionOrder::kNewer;
}

bool LaunchUpdaterProcess() {
  RegKey key;
  if (!key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS)) return false;
  const CString command = key.ReadString("AutoUpdateString", "");
  const CString installed = key.ReadString("AppVersion", "");
  // Written before the command is split, so the value is stored even when the updater then fails
  // to start.
  key.WriteString("PrevAppVersion", installed);
  key.Close();

  std::vector<std::string> argv;
  std::string problem;
  if (!platform::desktop::SplitCommandLine(command.str(), &argv, &problem)) {
    GetLogger()->Error("The updater is not started: %s", problem.c_str());
    return false;
  }
  // The word and the process id go as two separate arguments after those of the stored command.
  argv.push_back("parent");
  argv.push_back(std::to_string(getpid()));
  if (platform::desktop::SpawnDetached(argv) < 0) {
    GetLogger()->Error("The updater %s could not be started: %s", argv.front().c_str(),
                       std::strerror(errno));
    return false;
  }
  return true;
}
