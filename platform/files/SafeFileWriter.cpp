/*
 * Publishes new file content by building it under a temporary name in the target's own folder and
 * then giving it the target's name in one step. The path-based calls open the parent folder and
 * hand its descriptor to ReplaceFileAt, where the in-memory and copying variants end up too,
 * differing in the fill callback they supply. ReplaceFileAt then fills, flushes, closes, renames
 * or links, cleans up and flushes the folder, in that order. Errors travel as errno values until
 * they become a FileResult.
 */
#include "platform/files/SafeFileWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

namespace platform::files {

namespace {

constexpr std::string_view kTempMarker = ".part-";
constexpr size_t kTempLetters = 6;

std::atomic<SyncFunction> g_sync{nullptr};

int Sync(int fd) {
  // Loaded once, so that the null check and the call use the same pointer even if the hook changes
  // in between.
  const SyncFunction sync = g_sync.load();
  return sync ? sync(fd) : fsync(fd);
}

bool IsTempLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string TempName(std::string_view name) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // Each thread has its own generator, since std::mt19937 must not be shared without a lock.
  // Uniqueness does not rest on it: O_EXCL in CreateTempBeside detects a clash and another name is
  // drawn.
  thread_local std::mt19937 random{std::random_device{}()};
  // The bounds are inclusive and sizeof counts the closing NUL: 36 letters make 37 bytes, so the
  // last index is 37 - 2 = 35.
  std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
  std::string temp(name);
  temp += kTempMarker;
  for (size_t i = 0; i < kTempLetters; ++i)
    temp += kLetters[pick(random)];
  return temp;
}

// Puts the finished temporary in place of `name` without replacing what
// is there.
int LinkInPlace(int folder, const std::string& temp, const std::string& name) {
  // linkat fails with EEXIST when the name is taken, and that error is returned without trying the
  // rename. On success the file has two names until ReplaceFileAt unlinks the temporary one.
  if (linkat(folder, temp.c_str(), folder, name.c_str(), 0) == 0) return 0;
  const int error = errno;
  // Some file systems have no hard links; an exclusive rename does the same.
  if (error != EPERM && error != ENOTSUP && error != EOPNOTSUPP && error != EMLINK) return error;
  if (renameat2(folder, temp.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  return errno;
}

// A folder that cannot be flushed at all (EINVAL) holds nothing to lose.
int SyncFolder(int folder) {
  if (Sync(folder) == 0 || errno == EINVAL) return 0;
  return errno ? errno : EIO;
}

}  // namespace

std::string FileResult::Message() const {
  return ok() ? std::string() : std::string(std::strerror(error_));
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      // A zero return sets no errno, so one is supplied for the caller to report.
      errno = EIO;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CopyAll(int from, int to, uint64_t* copied) {
  static constexpr size_t kChunk = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = read(from, buffer.get(), kChunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(to, buffer.get(), static_cast<size_t>(got))) return false;
    total += static_cast<uint64_t>(got);
  }
  if (copied) *copied = total;
  return true;
}

bool IsTemporaryName(std::string_view name) {
  // The last marker counts, since the target's own name may contain one too. In "6.part-Ab12Cd" it
  // is found at 1, so the letters start at 1 + 6 = 7; a marker at 0 would leave no target name.
  const size_t at = name.rfind(kTempMarker);
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view letters = name.substr(at + kTempMarker.size());
  if (letters.size() != kTempLetters) return false;
  for (char c : letters) {
    if (!IsTempLetter(c)) return false;
  }
  return true;
}

FileResult CreateTempBeside(int folder, std::string_view name, FileAccess access, TempFile& temp) {
  // A slash would let openat reach outside `folder`.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return FileResult::Failure(EINVAL);
  const mode_t mode = access == FileAccess::kPrivate ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TempName(name);
    const int fd = openat(folder, candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      temp.fd = UniqueFd(fd);
      temp.name = std::move(candidate);
      return {};
    }
    if (errno != EEXIST) return FileResult::Failure(errno);
  }
  return FileResult::Failure(EEXIST);
}

FileResult ReplaceFileAt(int folder,
                         std::string_view name,
                         const FillFile& fill,
                         FileAccess access,
                         ExistingFile existing,
                         Flush flush) {
  const bool flushed = flush == Flush::kFileAndFolder;
  TempFile temp;
  if (FileResult created = CreateTempBeside(folder, name, access, temp); !created) return created;
  int error = 0;
  // Cleared so that a fill that returns false without setting errno is reported as EIO and not as
  // an earlier call's error.
  errno = 0;
  if (!fill(temp.fd.Get()))
    error = errno ? errno : EIO;
  else if (flushed && Sync(temp.fd.Get()) != 0)
    error = errno ? errno : EIO;
  // Closed on the failure path too, but without replacing an earlier error. It comes before the
  // rename because a delayed write error reported here must still leave the old file in place.
  if (!temp.fd.Close() && error == 0) error = errno ? errno : EIO;

  const std::string target(name);
  if (error == 0) {
    if (existing == ExistingFile::kReplace) {
      if (renameat(folder, temp.name.c_str(), folder, target.c_str()) != 0) error = errno;
    } else {
      error = LinkInPlace(folder, temp.name, target);
    }
  }
  // A renamed temporary is gone already; a linked or failed one goes here.
  if (error != 0 || existing == ExistingFile::kKeep) unlinkat(folder, temp.name.c_str(), 0);
  if (error != 0) return FileResult::Failure(error);
  if (!flushed) return {};
  // Runs after the unlink as well, so this one flush covers both the new name and the temporary's
  // removal.
  if (const int synced = SyncFolder(folder); synced != 0) return FileResult::Failure(synced);
  return {};
}

FileResult WriteFileAt(int folder,
                       std::string_view name,
                       std::string_view bytes,
                       FileAccess access,
                       ExistingFile existing,
                       Flush flush) {
  return ReplaceFileAt(
      folder, name, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); }, access,
      existing, flush);
}

FileResult ReplaceFile(const std::string& path,
                       const FillFile& fill,
                       FileAccess access,
                       ExistingFile existing,
                       Flush flush) {
  const std::filesystem::path target(path);
  const std::string name = target.filename().string();
  if (name.empty()) return FileResult::Failure(EISDIR);
  const std::filesystem::path parent = target.parent_path();
  // A bare name such as "saved.xml" has an empty parent, which means the current folder. Links in
  // the parent path are followed; O_NOFOLLOW is not given here.
  UniqueFd folder(open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return FileResult::Failure(errno);
  return ReplaceFileAt(folder.Get(), name, fill, access, existing, flush);
}

FileResult WriteFile(const std::string& path,
                     std::string_view bytes,
                     FileAccess access,
                     ExistingFile existing,
                     Flush flush) {
  return ReplaceFile(
      path, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); }, access, existing,
      flush);
}

FileResult CopyFileTo(int source,
                      int folder,
                      std::string_view name,
                      FileAccess access,
                      ExistingFile existing,
                      uint64_t* copied) {
  uint64_t bytes = 0;
  FileResult result = ReplaceFileAt(
      folder, name, [&](int fd) { return CopyAll(source, fd, &bytes); }, access, existing);
  // The count is handed over only once the whole replacement succeeded, so a failed folder flush
  // leaves `copied` untouched although the new file is in place.
  if (result && copied) *copied = bytes;
  return result;
}

void SetSyncForTesting(SyncFunction sync) {
  g_sync.store(sync);
}

}  // namespace platform::files
