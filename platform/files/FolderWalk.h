#pragma once
// Walking folders at descriptors without following symbolic links: a
// folder is opened inside its parent by name (O_NOFOLLOW), and each entry
// is described as itself, so a link is seen as a link and never as what it
// points to. Nothing here changes the process's current folder.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/files/UniqueFd.h"

namespace platform::files {

enum class CreateFolder { kNo, kYes };

// `name` inside `parent` as a folder; invalid (errno ELOOP or ENOTDIR) when
// a link or a file stands there. With CreateFolder::kYes a missing folder is
// made with `mode` first.
[[nodiscard]] UniqueFd OpenFolderAt(int parent,
                                    const char* name,
                                    CreateFolder create = CreateFolder::kNo,
                                    mode_t mode = 0700);

struct FolderEntry {
  std::string name;
  struct stat info;  // as lstat(2) gives it

  bool IsFolder() const { return S_ISDIR(info.st_mode); }
  bool IsPlainFile() const { return S_ISREG(info.st_mode); }
};

// The entries of the open folder `folder` other than "." and "..", in the
// order the system lists them. An entry that vanishes while it is read is
// left out. False (errno set) when the folder could not be read whole;
// what was read is in `entries` either way. `folder` stays open and its
// position is untouched.
[[nodiscard]] bool ListFolder(int folder, std::vector<FolderEntry>& entries);

}  // namespace platform::files
