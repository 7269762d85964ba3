/*
 * Opens, creates and lists folders relative to an open descriptor, so a path is not resolved again
 * from the root at each step. A symbolic link is refused when opening by name and described as
 * itself when listing.
 */
#include "platform/files/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform::files {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

UniqueFd OpenFolderAt(int parent, const char* name, CreateFolder create, mode_t mode) {
  int fd = openat(parent, name, kFolderFlags);
  if (fd < 0 && errno == ENOENT && create == CreateFolder::kYes) {
    // EEXIST means that someone else created the name after the first open, so it is opened all
    // the same.
    if (mkdirat(parent, name, mode) == 0 || errno == EEXIST)
      fd = openat(parent, name, kFolderFlags);
  }
  return UniqueFd(fd);
}

bool ListFolder(int folder, std::vector<FolderEntry>& entries) {
  // A new open of the folder, so that reading it moves no shared position.
  UniqueFd own(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own.Valid()) return false;
  DIR* raw = fdopendir(own.Get());
  if (!raw) return false;
  const std::unique_ptr<DIR, DirCloser> dir(raw);
  (void)own.Release();
  for (;;) {
    // readdir returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) return errno == 0;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    FolderEntry found{entry->d_name, {}};
    if (fstatat(dirfd(dir.get()), entry->d_name, &found.info, AT_SYMLINK_NOFOLLOW) != 0) {
      // The entry was removed after readdir returned it, so it is left out. Other errors end the
      // listing with the entries found so far still in the vector.
      if (errno == ENOENT) continue;
      return false;
    }
    entries.push_back(std::move(found));
  }
}

}  // namespace platform::files
