#pragma once
// Whether a newer release exists, and the hand-off to the updater.
//
// The installer stores under the machine's uninstall key (HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\QuorvalePlayer") the
// address of a one-word version text ("RemoteVersion"), the installed
// version ("AppVersion") and the updater's command ("AutoUpdateString").
//
// Differences from the program this follows:
// - The version text is fetched over https only; any other address is
//   refused and logged, and counts as no update.
// - A version whose compared parts are not all decimal 32-bit numbers (an
//   empty part, "2.1b", an overflow), or a first word over 256 bytes, means
//   no update.
// - The updater's command is split strictly (platform/desktop/Process: no
//   shell, a damaged command starts nothing and is logged) and started in
//   its own session; a failure is logged.
#include <string>
#include <string_view>

#include "platform/CString.h"

constexpr const char* kUninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvalePlayer";
// The longest first word of a version text that is read.
constexpr size_t kMaxVersionWord = 256;

struct VersionWord {
  bool ok = false;
  std::string version;
  std::string address;
  bool hasAddress = false;
};

// The first word of a version text split into its version and address; not
// ok for a text without a word, a word over kMaxVersionWord bytes or a word
// with '<' (a server's error page).
VersionWord ParseVersionWord(std::string_view text);

enum class VersionOrder { kNewer, kNotNewer, kInvalid };
// Compares dot-separated versions part by part from the left, as numbers;
// parts past the shorter version never count.
VersionOrder CompareVersions(std::string_view remote, std::string_view installed);

// True when the release at "RemoteVersion" is newer than "AppVersion". Once
// a version word was read the outputs hold its version and (when it has
// one) address part, whatever the answer; otherwise they are left alone. No
// temporary file stays behind.
bool CheckForUpdate(CString& version, CString& address);

// Writes "PrevAppVersion" and starts "AutoUpdateString" followed by "parent"
// and this process's id. Whether the updater was started.
bool LaunchUpdaterProcess();
