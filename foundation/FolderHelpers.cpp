#include "foundation/FolderHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/AppFolders.h"
#include "foundation/log/Logger.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Deletes everything inside the open folder `fd` (which it closes) and, with
// `removeFolder`, the folder itself as `name` in `parentFd`.
bool DeleteTreeAt(int fd, int parentFd, const char* name, bool removeFolder) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  bool ok = true;
  bool empty = true;
  while (ok) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      // A failed read leaves the folder in an unknown state: not a success.
      if (errno != 0) ok = false;
      break;
    }
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      const int child =
          openat(dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      ok = child >= 0 && DeleteTreeAt(child, dirfd(dir), entry->d_name, true);
    } else {
      ok = unlinkat(dirfd(dir), entry->d_name, 0) == 0;
    }
  }
  if (!ok) empty = false;
  if (ok && removeFolder) {
    rewinddir(dir);
    for (const dirent* entry; empty && (entry = readdir(dir)) != nullptr;) {
      empty = strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0;
    }
  }
  closedir(dir);
  if (ok && removeFolder && empty) return unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
  return ok;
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

  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FALSE;
  if (!removeFolder) return DeleteTreeAt(fd, -1, nullptr, false);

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
    DeleteTreeAt(fd, -1, nullptr, false);
    return FALSE;
  }
  const int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) {
    close(fd);
    return FALSE;
  }
  const bool ok = DeleteTreeAt(fd, parentFd, name.c_str(), true);
  close(parentFd);
  return ok;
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
