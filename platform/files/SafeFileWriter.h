#pragma once
// The one way this program writes a file that must survive: the bytes go to
// an exclusive temporary file beside the target, which is flushed to disk
// (fsync), closed, renamed over the target (or linked in when an existing
// file must be kept), after which the folder itself is flushed so that the
// rename survives a power cut too. A reader sees the old file or the whole
// new one, never a part; a failure before the rename leaves the old file as
// it was and no temporary behind.
//
// It does not lock: two writers of one target both succeed and the last
// rename wins. Nothing is followed through a symbolic link at the target's
// own name. When only the folder flush fails the new file is in place but
// may not survive a power cut; that is reported as a failure (EIO or what
// fsync said), since the caller must not tell the user it is saved.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files/UniqueFd.h"

namespace platform::files {

// What a write came to: success, or the errno value that stopped it.
class [[nodiscard]] FileResult {
 public:
  FileResult() = default;
  static FileResult Failure(int error) { return FileResult(error ? error : EIO); }

  bool ok() const { return error_ == 0; }
  explicit operator bool() const { return ok(); }
  int error() const { return error_; }
  // The system's text for the error; empty on success.
  std::string Message() const;

 private:
  explicit FileResult(int error) : error_(error) {}
  int error_ = 0;
};

// Who may read the new file: only its owner (mode 0600), or whoever the
// process's umask allows (mode 0666 less the umask).
enum class FileAccess { kPrivate, kShared };

// What happens when the target exists already: it is replaced, or it is
// kept and the write fails with EEXIST (the new file is linked in, so two
// processes racing to create it never both win).
enum class ExistingFile { kReplace, kKeep };

// Whether the file and its folder are flushed to disk. Only a file that can
// be made again (a temporary, a snapshot) is written without: it still
// appears whole or not at all, but a power cut may take it.
enum class Flush { kFileAndFolder, kNone };

// Writes all of `size` bytes, retrying short writes and interrupted calls;
// false with errno set otherwise.
[[nodiscard]] bool WriteAll(int fd, const void* data, size_t size);

// Copies everything `from` still holds to `to`; false with errno set when a
// read or write fails. `copied`, when given, receives the byte count.
[[nodiscard]] bool CopyAll(int from, int to, uint64_t* copied = nullptr);

// Temporaries are named "<target>.part-" and six letters or digits, so that
// a scan can tell (and clear) the leftovers of a write cut short.
[[nodiscard]] bool IsTemporaryName(std::string_view name);

// An exclusive new file beside `name` in `folder` (O_EXCL, never through a
// link), named as above.
struct TempFile {
  UniqueFd fd;
  std::string name;
};
[[nodiscard]] FileResult CreateTempBeside(int folder,
                                          std::string_view name,
                                          FileAccess access,
                                          TempFile& temp);

// Writes the new content of `name`: `fill` writes it to the descriptor it is
// given and returns false (with errno set) when it cannot.
using FillFile = std::function<bool(int fd)>;
[[nodiscard]] FileResult ReplaceFileAt(int folder,
                                       std::string_view name,
                                       const FillFile& fill,
                                       FileAccess access = FileAccess::kPrivate,
                                       ExistingFile existing = ExistingFile::kReplace,
                                       Flush flush = Flush::kFileAndFolder);

// The same with the content in memory.
[[nodiscard]] FileResult WriteFileAt(int folder,
                                     std::string_view name,
                                     std::string_view bytes,
                                     FileAccess access = FileAccess::kPrivate,
                                     ExistingFile existing = ExistingFile::kReplace,
                                     Flush flush = Flush::kFileAndFolder);

// The same by path; the folder is the path's parent, which must exist.
[[nodiscard]] FileResult ReplaceFile(const std::string& path,
                                     const FillFile& fill,
                                     FileAccess access = FileAccess::kPrivate,
                                     ExistingFile existing = ExistingFile::kReplace,
                                     Flush flush = Flush::kFileAndFolder);
[[nodiscard]] FileResult WriteFile(const std::string& path,
                                   std::string_view bytes,
                                   FileAccess access = FileAccess::kPrivate,
                                   ExistingFile existing = ExistingFile::kReplace,
                                   Flush flush = Flush::kFileAndFolder);

// Copies what the open file `source` holds from its current position to
// `name` in `folder`; `copied`, when given, receives the byte count.
[[nodiscard]] FileResult CopyFileTo(int source,
                                    int folder,
                                    std::string_view name,
                                    FileAccess access = FileAccess::kPrivate,
                                    ExistingFile existing = ExistingFile::kReplace,
                                    uint64_t* copied = nullptr);

// For tests: every flush (of a file or a folder) goes through `sync`, which
// returns what fsync(2) would; null restores fsync.
using SyncFunction = int (*)(int fd);
void SetSyncForTesting(SyncFunction sync);

}  // namespace platform::files
