#include "foundation/cache/FileObjectStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "foundation/log/Logger.h"

namespace {

// Names of copies in progress; anything of that name is a leftover of an
// interrupted copy or save.
constexpr const char kPartMarker[] = ".part-";

bool IsPartialCopyName(const std::string& name) {
  size_t at = name.rfind(kPartMarker);
  return at != std::string::npos && name.size() - at == sizeof kPartMarker - 1 + 6;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

void LogErrno(const char* what, const std::string& path, int error) {
  GetLogger()->Error("%s %s: %s", what, path.c_str(), std::strerror(error));
}

uint64_t ScanAt(int parentFd, const char* name, bool removePartials) {
  struct stat st {};
  if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (S_ISREG(st.st_mode)) {
    if (removePartials && IsPartialCopyName(name) && unlinkat(parentFd, name, 0) == 0) return 0;
    return static_cast<uint64_t>(st.st_size);
  }
  if (!S_ISDIR(st.st_mode)) return 0;
  int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return 0;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  uint64_t bytes = 0;
  for (const std::string& child : names)
    bytes += ScanAt(dirfd(dir), child.c_str(), removePartials);
  closedir(dir);
  return bytes;
}

uint64_t DeleteAt(int parentFd, const char* name) {
  struct stat st {};
  if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) {
    // A read-only file is made writable first, as the cache's own files may
    // have been marked so; links are removed themselves, never their targets.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
      fchmodat(parentFd, name, (st.st_mode & 07777) | S_IWUSR, 0);
    if (unlinkat(parentFd, name, 0) != 0) return 0;
    return S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  }
  int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return 0;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  uint64_t bytes = 0;
  for (const std::string& child : names)
    bytes += DeleteAt(dirfd(dir), child.c_str());
  closedir(dir);
  unlinkat(parentFd, name, AT_REMOVEDIR);
  return bytes;
}

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

int OpenFolderAt(int parentFd, const char* name) {
  return openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string temp;
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temp = name + kPartMarker;
    for (int i = 0; i < 6; ++i)
      temp += kLetters[static_cast<unsigned>(random()) % (sizeof kLetters - 1)];
    out =
        openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) return errno;
  }
  if (out < 0) return EEXIST;
  int error = 0;
  uint64_t bytes = 0;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    ssize_t n = read(in.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n && !error;) {
      ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        error = w < 0 ? errno : EIO;
      else
        done += w;
    }
    if (error) break;
    bytes += static_cast<uint64_t>(n);
  }
  if (close(out) != 0 && !error) error = errno;
  if (!error && linkat(folderFd, temp.c_str(), folderFd, name.c_str(), 0) != 0) {
    error = errno;
    // Some file systems have no hard links; the caller holds the cache lock,
    // so a checked rename is as good there.
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK) {
      struct stat st {};
      if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        error = EEXIST;
      else
        error = renameat(folderFd, temp.c_str(), folderFd, name.c_str()) == 0 ? 0 : errno;
    }
  }
  unlinkat(folderFd, temp.c_str(), 0);
  if (!error) *copied = bytes;
  return error;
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
  if (folder.empty()) return 0;
  return ScanAt(AT_FDCWD, folder.c_str(), true);
}

uint64_t DeleteTree(const std::string& path) {
  if (path.empty()) return 0;
  return DeleteAt(AT_FDCWD, path.c_str());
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
  if (target.size() + sizeof kPartMarker + 6 >= PATH_MAX) {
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
  std::error_code error;
  namespace fs = std::filesystem;
  for (const fs::directory_entry& group : fs::directory_iterator(root, error)) {
    DWORD groupId = 0;
    if (!group.is_directory(error) || group.is_symlink(error) ||
        !ParseId(group.path().filename().string(), groupId)) {
      continue;
    }
    std::error_code inner;
    for (const fs::directory_entry& object : fs::directory_iterator(group.path(), inner)) {
      DWORD objectId = 0;
      if (object.is_regular_file(inner) && !object.is_symlink(inner) &&
          ParseId(object.path().filename().string(), objectId)) {
        objects.emplace_back(groupId, objectId);
      }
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
