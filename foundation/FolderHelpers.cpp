#include "foundation/FolderHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/AppFolders.h"
#include "foundation/log/Logger.h"
#include "platform/files/FolderWalk.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

using platform::files::FolderEntry;
using platform::files::UniqueFd;

// Deletes everything inside the open `folder` and, with `removeFolder`, the
// folder itself as `name` in `parentFd`.
bool DeleteTreeAt(const UniqueFd& folder, int parentFd, const char* name, bool removeFolder) {
  std::vector<FolderEntry> entries;
  // A failed read leaves the folder in an unknown state: not a success.
  bool ok = platform::files::ListFolder(folder.Get(), entries);
  for (size_t i = 0; ok && i < entries.size(); ++i) {
    const char* child = entries[i].name.c_str();
    if (entries[i].IsFolder()) {
      const UniqueFd inner = platform::files::OpenFolderAt(folder.Get(), child);
      ok = inner.Valid() && DeleteTreeAt(inner, folder.Get(), child, true);
    } else {
      ok = unlinkat(folder.Get(), child, 0) == 0;
    }
  }
  if (!ok || !removeFolder) return ok;
  // Something written meanwhile stays, and so does its folder.
  std::vector<FolderEntry> left;
  if (!platform::files::ListFolder(folder.Get(), left) || !left.empty()) return ok;
  return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

int CreateFolderPath(const char* path) {
  if (!path || !*path) return 0;
  if (Exists(path)) return 1;
  const std::string text(path);
  std::string folder = text.front() == '/' ? "/" : "";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      folder += text.substr(start, end - start);
      folder += '/';
      if (!Exists(folder) && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    }
    start = end + 1;
  }
  return 1;
}

BOOL DeletePathTree(const char* path, BOOL removeFolder) {
  if (!path || !*path) return FALSE;
  struct stat st {};
  if (lstat(path, &st) != 0) return FALSE;
  if (!S_ISDIR(st.st_mode)) return unlink(path) == 0;

  const UniqueFd folder(open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.Valid()) return FALSE;
  if (!removeFolder) return DeleteTreeAt(folder, -1, nullptr, false);

  // The folder is removed by its name in its parent, which is opened first
  // so that the name means the folder that was emptied.
  std::string trimmed(path);
  while (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : trimmed.substr(0, slash));
  const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name == "." || name == ".." || name == "/") {
    // No name to remove it by: empty it and report that it stays.
    (void)DeleteTreeAt(folder, -1, nullptr, false);
    return FALSE;
  }
  const UniqueFd parentFolder(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parentFolder.Valid()) return FALSE;
  return DeleteTreeAt(folder, parentFolder.Get(), name.c_str(), true);
}

CString GetAdCacheFolder() {
  const CString data = GetAppDataFolder();
  if (data.IsEmpty()) {
    GetLogger()->Error("Couldn't create Ad Cache Folder at [%s]", "<no data folder>/AdCache");
    return CString();
  }
  CString folder = data + "/AdCache";
  if (!CreateFolderPath(folder)) {
    GetLogger()->Error("Couldn't create Ad Cache Folder at [%s]", folder.GetString());
  }
  return folder;
}
