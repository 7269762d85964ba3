/*
 * Works out where the program keeps its data and makes new temporary files.
 * GetLoopOrganizerThumbsFolder builds on GetAppDataFolder, which builds on GetShellFolderPath, so
 * a failure lower down comes up as an empty path. MakeTempFileName stands apart and works in the
 * temporary folder.
 */
#include "foundation/AppFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/folders/KnownFolders.h"
#include "platform/folders/ShellFolders.h"

namespace {

constexpr int32_t kOk = 0;
constexpr int32_t kFail = static_cast<int32_t>(0x80004005);
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057);
constexpr size_t kMaxPath = 260;
// Past this many taken names something else is wrong with the folder.
constexpr int kMaxTempAttempts = 100000;

}  // namespace

int32_t GetShellFolderPath(const void*, int folderId, void*, DWORD, char* buffer) {
  if (!buffer) return kInvalidArg;
  buffer[0] = '\0';
  std::filesystem::path folder;
  if (!platform::ShellFolder(folderId, &folder)) {
    // Asking again without the create flag tells the two failures apart: a number that is known
    // without it means the folder could not be given, an unknown one is a bad argument.
    bool known = platform::ShellFolder(folderId & ~platform::CSIDL_FLAG_CREATE, &folder);
    return known ? kFail : kInvalidArg;
  }
  const std::string text = folder.string();
  // The closing zero needs a place too, so 259 characters is the longest path that fits.
  if (text.size() >= kMaxPath) return kFail;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return kOk;
}

CString GetAppDataFolder() {
  char folder[kMaxPath];
  if (GetShellFolderPath(nullptr, platform::CSIDL_APPDATA, nullptr, 0, folder) != kOk) {
    return CString();
  }
  RegKey root;
  if (!root.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS)) return CString();
  return CString(std::string(folder) + "/Quorvale");
}

CString GetLoopOrganizerThumbsFolder() {
  CString data = GetAppDataFolder();
  if (data.IsEmpty()) return CString();
  CString folder = data + "/LoopOrganizerThumbs";
  struct stat st {};
  if (stat(folder, &st) != 0) mkdir(folder, 0700);
  return folder;
}

CString MakeTempFileName(const char* name, const char* prefix) {
  std::string namePart = name ? name : "";
  std::string prefixPart = prefix ? prefix : "";
  // Both end up inside one file name; a separator would lead elsewhere.
  if (namePart.find('/') != std::string::npos || prefixPart.find('/') != std::string::npos) {
    return CString();
  }
  std::string first = prefixPart + namePart;
  if (first.empty() || first == "." || first == "..") return CString();
  const std::string folder = platform::TempDir().string() + "/";
  // With prefix "qv" and name "a.jpg" the tries are "qva.jpg", "qv-1-a.jpg", "qv-2-a.jpg" and so
  // on.
  for (int counter = 0; counter <= kMaxTempAttempts; ++counter) {
    std::string candidate =
        counter == 0 ? folder + first
                     : folder + prefixPart + "-" + std::to_string(counter) + "-" + namePart;
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      close(fd);
      return CString(candidate);
    }
    // Only a taken name is worth another try; a missing folder would fail for the next name as
    // well.
    if (errno != EEXIST) return CString();
  }
  return CString();
}
