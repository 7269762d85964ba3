#include "foundation/cache/FileObjectStore.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/log/Logger.h"
#include "platform/files/FolderWalk.h"
#include "platform/files/SafeFileWriter.h"

namespace {

using platform::files::FolderEntry;
using platform::files::UniqueFd;
using Descriptor = UniqueFd;

// Room a temporary beside an object's name needs: ".part-" and six letters.
constexpr size_t kTemporarySuffix = 12;

bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

void LogErrno(const char* what, const std::string& path, int error) {
  GetLogger()->Error("%s %s: %s", what, path.c_str(), std::strerror(error));
}

// The entries of the folder `name` of `parent`; empty when it cannot be
// opened as a folder without following a link.
std::vector<FolderEntry> FolderEntriesAt(int parent, const char* name, UniqueFd& folder) {
  std::vector<FolderEntry> entries;
  folder = platform::files::OpenFolderAt(parent, name);
  if (folder.Valid()) (void)platform::files::ListFolder(folder.Get(), entries);
  return entries;
}

// The bytes of plain files under `entry` of `parent`; leftovers of an
// interrupted copy or save are deleted on the way, when asked.
uint64_t ScanEntry(int parent, const FolderEntry& entry, bool removePartials) {
  const char* name = entry.name.c_str();
  if (entry.IsPlainFile()) {
    if (removePartials && platform::files::IsTemporaryName(entry.name) &&
        unlinkat(parent, name, 0) == 0) {
      return 0;
    }
    return static_cast<uint64_t>(entry.info.st_size);
  }
  if (!entry.IsFolder()) return 0;
  UniqueFd folder;
  uint64_t bytes = 0;
  for (const FolderEntry& child : FolderEntriesAt(parent, name, folder))
    bytes += ScanEntry(folder.Get(), child, removePartials);
  return bytes;
}

// Deletes `entry` of `parent` with everything under it; the bytes of the
// plain files deleted.
uint64_t DeleteEntry(int parent, const FolderEntry& entry) {
  const char* name = entry.name.c_str();
  const struct stat& st = entry.info;
  if (!entry.IsFolder()) {
    // A read-only file is made writable first, as the cache's own files may
    // have been marked so; links are removed themselves, never their targets.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
      fchmodat(parent, name, (st.st_mode & 07777) | S_IWUSR, 0);
    if (unlinkat(parent, name, 0) != 0) return 0;
    return S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  }
  UniqueFd folder;
  const std::vector<FolderEntry> children = FolderEntriesAt(parent, name, folder);
  if (!folder.Valid()) return 0;
  uint64_t bytes = 0;
  for (const FolderEntry& child : children)
    bytes += DeleteEntry(folder.Get(), child);
  unlinkat(parent, name, AT_REMOVEDIR);
  return bytes;
}

// `path` as an entry of the current folder, as it is (never through a link).
bool PathEntry(const std::string& path, FolderEntry& entry) {
  entry.name = path;
  return !path.empty() && lstat(path.c_str(), &entry.info) == 0;
}

int OpenFolderAt(int parentFd, const char* name) {
  return platform::files::OpenFolderAt(parentFd, name).Release();
}

// Copies `source` to a new file in the folder `folderFd` and links it in
// under `name`. Returns 0, EEXIST when that name already exists, or the
// error that stopped it; no partial file stays behind either way.
int CopyWithoutReplacing(const char* source,
                         int folderFd,
                         const std::string& name,
                         uint64_t* copied) {
  Descriptor in(open(source, O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return errno;
  return platform::files::CopyFileTo(in.Get(), folderFd, name,
                                     platform::files::FileAccess::kPrivate,
                                     platform::files::ExistingFile::kKeep, copied)
      .error();
}

}  // namespace

void CCacheTimings::Pause(std::chrono::milliseconds duration) const {
  if (duration.count() <= 0) return;
  if (sleep)
    sleep(duration);
  else
    std::this_thread::sleep_for(duration);
}

bool WaitForSourceFile(const char* path, const CCacheTimings& timings) {
  if (!path || !*path) return false;
  const int checks = timings.sourceChecks > 0 ? timings.sourceChecks : 1;
  for (int i = 0; i < checks; ++i) {
    if (i > 0) timings.Pause(timings.sourcePause);
    struct stat st {};
    if (stat(path, &st) == 0) return true;
  }
  return false;
}

uint64_t ScanFolderBytes(const std::string& folder) {
  FolderEntry entry;
  return PathEntry(folder, entry) ? ScanEntry(AT_FDCWD, entry, true) : 0;
}

uint64_t DeleteTree(const std::string& path) {
  FolderEntry entry;
  return PathEntry(path, entry) ? DeleteEntry(AT_FDCWD, entry) : 0;
}

CFileObjectStore::CFileObjectStore(const char* rootFolder, DWORD byteLimit, CCacheTimings timings)
    : root(rootFolder ? rootFolder : ""), limit(byteLimit), timings_(std::move(timings)) {
  total = ScanFolderBytes(root);
}

// The group's folder, opened without following a link at the root or the
// group; -1 when it is missing, or is a link (logged: never used).
int CFileObjectStore::OpenGroup(DWORD group, bool create) const {
  if (root.empty()) return -1;
  if (create) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
  }
  Descriptor rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!rootFd.Valid()) {
    if (errno == ELOOP || errno == ENOTDIR) LogErrno("Refusing the cache folder", root, errno);
    return -1;
  }
  const std::string name = std::to_string(group);
  if (create && mkdirat(rootFd.Get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
    LogErrno("Cannot create cache folder", GroupPath(group), errno);
    return -1;
  }
  const int fd = OpenFolderAt(rootFd.Get(), name.c_str());
  if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) {
    LogErrno("Refusing the cache folder", GroupPath(group), errno);
  }
  return fd;
}

bool CFileObjectStore::StatObject(DWORD group, DWORD object, struct stat* st) const {
  Descriptor folder(OpenGroup(group, false));
  return folder.Valid() &&
         fstatat(folder.Get(), std::to_string(object).c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string CFileObjectStore::GroupPath(DWORD group) const {
  std::string path = root;
  if (path.empty() || path.back() != '/') path += '/';
  return path + std::to_string(group);
}

std::string CFileObjectStore::ObjectPath(DWORD group, DWORD object) const {
  return GroupPath(group) + "/" + std::to_string(object);
}

void CFileObjectStore::Subtract(uint64_t bytes) {
  total = bytes > total ? 0 : total - bytes;
}

bool CFileObjectStore::CanStore(const DWORD&, const DWORD&, const char* sourcePath) {
  if (!WaitForSourceFile(sourcePath, timings_)) return false;
  if (limit == 0) return true;
  struct stat st {};
  if (stat(sourcePath, &st) != 0) return false;
  return total + static_cast<uint64_t>(st.st_size) <= limit;
}

bool CFileObjectStore::Store(const DWORD& group, const DWORD& object, const char* sourcePath) {
  struct stat st {};
  if (!sourcePath || stat(sourcePath, &st) != 0) return false;
  const std::string target = ObjectPath(group, object);
  if (target.size() + kTemporarySuffix >= PATH_MAX) {
    GetLogger()->Error("Cache path too long: %s", target.c_str());
    return false;
  }
  Descriptor folderFd(OpenGroup(group, true));
  if (!folderFd.Valid()) {
    GetLogger()->Error("Cannot store %s: its folder cannot be used", target.c_str());
    return false;
  }
  const std::string name = std::to_string(object);

  bool stored = false;
  for (int attemptsLeft = 2; attemptsLeft >= 0 && !stored; --attemptsLeft) {
    uint64_t copied = 0;
    int error = CopyWithoutReplacing(sourcePath, folderFd.Get(), name, &copied);
    if (error == 0) {
      total += copied;
    } else if (error != EEXIST) {
      LogErrno("Cannot store", target, error);
      return false;
    }
    stored = fstatat(folderFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!stored) {
      GetLogger()->Error("STORE OBJECT FAILED: %d - new file not found: %s", attemptsLeft,
                         target.c_str());
    }
  }
  return stored;
}

bool CFileObjectStore::Remove(const DWORD& group, const DWORD& object) {
  const std::string path = ObjectPath(group, object);
  Descriptor folder(OpenGroup(group, false));
  if (!folder.Valid()) return false;
  const std::string name = std::to_string(object);
  struct stat st {};
  if (fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  const int attempts = timings_.removeAttempts > 0 ? timings_.removeAttempts : 1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) timings_.Pause(timings_.removePause);
    if (fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      LogErrno("Cannot remove", path, errno);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      GetLogger()->Error("Cannot remove %s: a folder stands in its place", path.c_str());
      return false;
    }
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
      fchmodat(folder.Get(), name.c_str(), (st.st_mode & 07777) | S_IWUSR, 0);
    if (unlinkat(folder.Get(), name.c_str(), 0) != 0) {
      LogErrno("Cannot remove", path, errno);
      continue;
    }
    if (S_ISREG(st.st_mode)) Subtract(static_cast<uint64_t>(st.st_size));
    // Only an empty group folder goes; rmdir refuses anything else, and a
    // link in its place was refused above.
    rmdir(GroupPath(group).c_str());
    return true;
  }
  return false;
}

bool CFileObjectStore::RemoveGroup(const DWORD& group) {
  const std::string folder = GroupPath(group);
  if (!PathExists(folder)) return false;
  Subtract(DeleteTree(folder));
  return true;
}

bool CFileObjectStore::Clear() {
  if (root.empty()) return false;
  DeleteTree(root);
  // Whatever could not be deleted still counts.
  total = ScanFolderBytes(root);
  return true;
}

namespace {

// A decimal id as the store names it; anything else is not one of its objects.
bool ParseId(const std::string& name, DWORD& id) {
  if (name.empty() || name.size() > 10 || name.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long value = std::stoull(name);
  if (value > 0xFFFFFFFFull || std::to_string(value) != name) return false;
  id = static_cast<DWORD>(value);
  return true;
}

}  // namespace

std::vector<ObjectKey> CFileObjectStore::List() const {
  std::vector<ObjectKey> objects;
  if (root.empty()) return objects;
  const Descriptor rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<FolderEntry> groups;
  if (!rootFd.Valid() || !platform::files::ListFolder(rootFd.Get(), groups)) return objects;
  for (const FolderEntry& group : groups) {
    DWORD groupId = 0;
    if (!group.IsFolder() || !ParseId(group.name, groupId)) continue;
    UniqueFd folder;
    for (const FolderEntry& object : FolderEntriesAt(rootFd.Get(), group.name.c_str(), folder)) {
      DWORD objectId = 0;
      if (object.IsPlainFile() && ParseId(object.name, objectId))
        objects.emplace_back(groupId, objectId);
    }
  }
  return objects;
}

bool CFileObjectStore::ContainsGroup(const DWORD& group) {
  return Descriptor(OpenGroup(group, false)).Valid();
}

bool CFileObjectStore::Contains(const DWORD& group, const DWORD& object) {
  struct stat st {};
  return StatObject(group, object, &st);
}

bool CFileObjectStore::GetPath(const DWORD& group, const DWORD& object, std::string& path) {
  // Only a file of the cache's own: never a link to one elsewhere.
  struct stat st {};
  if (!StatObject(group, object, &st) || !S_ISREG(st.st_mode)) return false;
  path = ObjectPath(group, object);
  return true;
}
