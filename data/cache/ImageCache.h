#pragma once
// CImageCache is one disk cache of frame images keyed by (local loop id,
// frame id): it keeps a copy of each file it is given and hands back the
// path of that copy. With a byte limit it evicts by its eviction policy, whose
// order it reads from EvictionPolicy.dat in its folder at Open and writes back
// at Close; when the store is full and nothing can be evicted, Put empties
// the cache (but for pinned images) and stores the new file into it. Without
// a limit it has no policy and never writes that file.
//
// An image pinned for a request that still has to send it is never evicted
// nor cleared (it can still be removed or replaced): while pins hold the
// cache full, a new image is stored beyond the limit, and the last unpin of
// an image evicts until the cache is within its limit again.
//
// Every operation takes the cache's own lock for its whole length, so any
// thread may call it. Failures are CServiceException codes 1121 to 1126 with
// text 464.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/cache/CacheInterfaces.h"
#include "platform/CString.h"
#include "platform/types.h"

class CObjectCache;
class CFileObjectStore;
class CEvictionPolicy;

class CImageCache {
 public:
  static constexpr const char* kPolicyFileName = "EvictionPolicy.dat";

  explicit CImageCache(CCacheTimings timings = {});
  ~CImageCache();
  CImageCache(const CImageCache&) = delete;
  CImageCache& operator=(const CImageCache&) = delete;

  // `limit` in bytes, 0 for none. Opening an open cache closes it first.
  void Open(const char* folder, DWORD limit);
  void Close();
  bool IsOpen();

  // On a cache that is not open: Clear answers false, SetLimit does nothing
  // and GetSize answers 0.
  bool Clear();
  void SetLimit(DWORD limit);
  // The low 32 bits of the bytes held.
  DWORD GetSize();

  void GetPath(DWORD loopId, DWORD frameId, CString& path);
  void Put(DWORD loopId, DWORD frameId, const char* sourcePath);
  bool Remove(DWORD loopId, DWORD frameId);
  bool RemoveGroup(DWORD loopId);
  bool Contains(DWORD loopId, DWORD frameId);

  // Counted: an image stays pinned until every Pin has its Unpin.
  void Pin(DWORD loopId, DWORD frameId);
  void Unpin(DWORD loopId, DWORD frameId);
  bool IsPinned(DWORD loopId, DWORD frameId);

 private:
  void CloseLocked();
  void RequireOpen() const;
  bool PinnedLocked(DWORD loopId, DWORD frameId) const;
  bool ClearLocked();
  // Evicts unpinned images while the cache holds more than its limit.
  void CatchUpLocked();

  std::mutex lock_;
  CCacheTimings timings_;
  std::string folder;
  std::unique_ptr<CObjectCache> objectCache;
  std::unique_ptr<CFileObjectStore> store;
  std::unique_ptr<CEvictionPolicy> policy;
  std::map<ObjectKey, int> pins_;
};

// Holds a pin on one image of a cache for as long as it lives; null when
// there is no cache.
using CImagePin = std::shared_ptr<const void>;
CImagePin PinImage(const std::shared_ptr<CImageCache>& cache, DWORD loopId, DWORD frameId);
