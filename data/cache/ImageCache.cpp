/*
 * Puts one lock, a limit with pinned exceptions and CServiceException codes around an object cache
 * that keeps its files in a folder. Open builds the store, a policy when there is a limit, and the
 * object cache over both; CloseLocked saves the policy and takes them down. Methods ending in
 * Locked, and RequireOpen, expect lock_ to be held already. Closing leaves pins_ as it is, and
 * pins steer eviction, clearing and Put's way past the limit.
 */
#include "data/cache/ImageCache.h"

#include "data/ServiceException.h"
#include "foundation/cache/EvictionPolicy.h"
#include "foundation/cache/FileObjectStore.h"
#include "foundation/cache/ObjectCache.h"

namespace {

[[noreturn]] void Fail(int code) {
  throw CServiceException(code, ServiceText::kRestartNeeded);
}

std::string PolicyFile(const std::string& folder) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  return path + CImageCache::kPolicyFileName;
}

}  // namespace

CImageCache::CImageCache(CCacheTimings timings) : timings_(std::move(timings)) {}

CImageCache::~CImageCache() {
  std::lock_guard<std::mutex> lock(lock_);
  CloseLocked();
}

void CImageCache::Open(const char* cacheFolder, DWORD limit) {
  std::lock_guard<std::mutex> lock(lock_);
  CloseLocked();
  folder = cacheFolder ? cacheFolder : "";
  store = std::make_unique<CFileObjectStore>(folder.c_str(), limit, timings_);
  // Only a limit given here creates a policy. One set later through SetLimit leaves policy null,
  // so Put then empties a full store instead of evicting.
  if (limit != 0) {
    policy = std::make_unique<CEvictionPolicy>();
    policy->Load(PolicyFile(folder).c_str());
  }
  objectCache = std::make_unique<CObjectCache>(store.get(), nullptr, policy.get(), timings_);
  if (policy) {
    // The callback runs while a method already holds lock_, so it asks PinnedLocked; IsPinned
    // would lock the mutex a second time.
    policy->SetKeep([this](DWORD group, DWORD object) { return PinnedLocked(group, object); });
    objectCache->AddAccessObserver(policy.get());
    objectCache->AddCacheObserver(policy.get());
  }
}

void CImageCache::Close() {
  std::lock_guard<std::mutex> lock(lock_);
  CloseLocked();
}

void CImageCache::CloseLocked() {
  // The object cache was given raw pointers to the policy, so it is unhooked before the policy is
  // destroyed.
  if (policy && objectCache) {
    objectCache->RemoveAccessObserver(policy.get());
    objectCache->RemoveCacheObserver(policy.get());
    policy->Save(PolicyFile(folder).c_str());
  }
  policy.reset();
  store.reset();
  objectCache.reset();
}

bool CImageCache::IsOpen() {
  std::lock_guard<std::mutex> lock(lock_);
  return objectCache != nullptr;
}

void CImageCache::RequireOpen() const {
  if (!objectCache) Fail(ServiceError::kCacheNotOpen);
}

bool CImageCache::Clear() {
  std::lock_guard<std::mutex> lock(lock_);
  return objectCache && ClearLocked();
}

bool CImageCache::ClearLocked() {
  if (pins_.empty()) return objectCache->Clear();
  bool cleared = true;
  // Remove stands before "&& cleared", so one failure makes the answer false but the remaining
  // unpinned images are still removed.
  for (const ObjectKey& key : store->List()) {
    if (!PinnedLocked(key.first, key.second))
      cleared = objectCache->Remove(key.first, key.second) && cleared;
  }
  return cleared;
}

bool CImageCache::PinnedLocked(DWORD loopId, DWORD frameId) const {
  return pins_.count(ObjectKey(loopId, frameId)) != 0;
}

void CImageCache::Pin(DWORD loopId, DWORD frameId) {
  std::lock_guard<std::mutex> lock(lock_);
  ++pins_[ObjectKey(loopId, frameId)];
}

void CImageCache::Unpin(DWORD loopId, DWORD frameId) {
  std::lock_guard<std::mutex> lock(lock_);
  auto pin = pins_.find(ObjectKey(loopId, frameId));
  if (pin == pins_.end()) return;
  if (--pin->second > 0) return;
  // PinnedLocked tests for the key and not the count, so the entry must go before CatchUpLocked
  // can evict this image.
  pins_.erase(pin);
  CatchUpLocked();
}

bool CImageCache::IsPinned(DWORD loopId, DWORD frameId) {
  std::lock_guard<std::mutex> lock(lock_);
  return PinnedLocked(loopId, frameId);
}

void CImageCache::CatchUpLocked() {
  if (!store || !objectCache || store->GetLimit() == 0) return;
  // With a limit of 1,048,576 and four images of 307,200 bytes (1,228,800), one eviction leaves
  // 921,600 and ends the loop. It also ends when EvictOne finds nothing to evict.
  while (store->GetTotal() > store->GetLimit() && objectCache->EvictOne()) {
  }
}

CImagePin PinImage(const std::shared_ptr<CImageCache>& cache, DWORD loopId, DWORD frameId) {
  if (!cache) return nullptr;
  cache->Pin(loopId, frameId);
  std::weak_ptr<CImageCache> weak = cache;
  // The deleter gives the pin back and holds the cache weakly, so a handle may outlive the cache.
  // The stored pointer only makes the handle non-null.
  return CImagePin(cache.get(), [weak, loopId, frameId](const void*) {
    if (std::shared_ptr<CImageCache> held = weak.lock()) held->Unpin(loopId, frameId);
  });
}

void CImageCache::SetLimit(DWORD limit) {
  std::lock_guard<std::mutex> lock(lock_);
  if (store) store->SetLimit(limit);
}

DWORD CImageCache::GetSize() {
  std::lock_guard<std::mutex> lock(lock_);
  // A total of 5 GB plus 100 bytes reads as 1,073,741,924.
  return store ? static_cast<DWORD>(store->GetTotal() & 0xFFFFFFFFu) : 0;
}

void CImageCache::GetPath(DWORD loopId, DWORD frameId, CString& path) {
  std::lock_guard<std::mutex> lock(lock_);
  RequireOpen();
  if (!objectCache->Contains(loopId, frameId)) Fail(ServiceError::kNotInCache);
  std::string found;
  if (!objectCache->GetPath(loopId, frameId, found)) Fail(ServiceError::kCacheLookupFailed);
  path = found;
}

void CImageCache::Put(DWORD loopId, DWORD frameId, const char* sourcePath) {
  std::lock_guard<std::mutex> lock(lock_);
  RequireOpen();
  int result = objectCache->Put(loopId, frameId, sourcePath);
  if (result == 1) return;
  // Only -1, a full store, clears the cache; any other failure is simply tried once more.
  if (result == -1) ClearLocked();
  result = objectCache->Put(loopId, frameId, sourcePath);
  if (result == -1 && !pins_.empty()) {
    // Images still to be sent fill the cache: it goes beyond its limit until
    // they are sent.
    const uint64_t limit = store->GetLimit();
    // The limit is lifted and restored under the same lock, so no other caller finds the cache
    // without one.
    store->SetLimit(0);
    result = objectCache->Put(loopId, frameId, sourcePath);
    store->SetLimit(limit);
  }
  if (result != 1) Fail(ServiceError::kCacheStoreFailed);
}

bool CImageCache::Remove(DWORD loopId, DWORD frameId) {
  std::lock_guard<std::mutex> lock(lock_);
  RequireOpen();
  if (!objectCache->Remove(loopId, frameId)) Fail(ServiceError::kCacheRemoveFailed);
  return true;
}

bool CImageCache::RemoveGroup(DWORD loopId) {
  std::lock_guard<std::mutex> lock(lock_);
  RequireOpen();
  if (!objectCache->RemoveGroup(loopId)) Fail(ServiceError::kCacheRemoveLoopFailed);
  return true;
}

bool CImageCache::Contains(DWORD loopId, DWORD frameId) {
  std::lock_guard<std::mutex> lock(lock_);
  RequireOpen();
  return objectCache->Contains(loopId, frameId);
}
