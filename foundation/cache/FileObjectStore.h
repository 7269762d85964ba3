#pragma once
// CFileObjectStore keeps objects as files: object (g, o) is the file
// root/g/o, with g and o in decimal. It counts the bytes of every file under
// the root (counted once at construction, then kept by its own operations)
// and refuses what would take the total past its limit (0: no limit).
//
// Guarantees: a stored object appears under its name complete or not at all
// (copied beside it, then linked into place without replacing an existing
// file); no operation follows a symbolic link at the root, a group folder or
// an object: a linked group folder is refused with a log line, and deletions
// stay under the root.
// File-system errors are logged and answered with false. Not thread-safe: its
// owner serialises every call.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/cache/CacheInterfaces.h"

class CFileObjectStore : public CObjectStore {
 public:
  CFileObjectStore(const char* root, DWORD limit, CCacheTimings timings = {});

  bool CanStore(const DWORD& group, const DWORD& object, const char* sourcePath) override;
  bool Clear() override;
  bool RemoveGroup(const DWORD& group) override;
  bool Remove(const DWORD& group, const DWORD& object) override;
  void Touch(const DWORD&, const DWORD&) override {}
  bool ContainsGroup(const DWORD& group) override;
  bool Contains(const DWORD& group, const DWORD& object) override;
  bool GetPath(const DWORD& group, const DWORD& object, std::string& path) override;
  bool Store(const DWORD& group, const DWORD& object, const char* sourcePath) override;

  // Every object held, read from the folders.
  std::vector<ObjectKey> List() const;

  const std::string& GetRoot() const { return root; }
  uint64_t GetTotal() const { return total; }
  uint64_t GetLimit() const { return limit; }
  void SetLimit(uint64_t bytes) { limit = bytes; }

 private:
  std::string GroupPath(DWORD group) const;
  int OpenGroup(DWORD group, bool create) const;
  bool StatObject(DWORD group, DWORD object, struct stat* st) const;
  std::string ObjectPath(DWORD group, DWORD object) const;
  void Subtract(uint64_t bytes);

  std::string root;
  uint64_t total = 0;
  uint64_t limit = 0;
  CCacheTimings timings_;
};

// Bytes of every regular file under `folder`, not following symbolic links;
// 0 when it does not exist. Leftovers of interrupted copies are removed.
uint64_t ScanFolderBytes(const std::string& folder);

// Deletes `path` (a file, a link or a folder tree) without following symbolic
// links; single failures are skipped. Returns the bytes of the regular files
// it deleted.
uint64_t DeleteTree(const std::string& path);
