#pragma once
// CObjectCache puts objects into a store, makes room by evicting the victims
// its eviction policy names, and tells its observers what happened, each
// notification after the store operation it reports, observers in the order
// they were added. It owns nothing it is given. Not thread-safe: its owner
// serialises every call (the image cache holds one lock per operation).
#include <vector>

#include "foundation/cache/CacheInterfaces.h"

class CObjectCache : public CObjectCacheBase {
 public:
  // `filter` and `policy` may be null: no filter, nothing can be evicted.
  CObjectCache(CObjectStore* store,
               CCacheFilter* filter,
               CEvictionPolicyBase* policy,
               CCacheTimings timings = {});

  bool Clear() override;
  bool RemoveGroup(DWORD group) override;
  bool Remove(DWORD group, DWORD object) override;
  void Touch(DWORD group, DWORD object) override;
  bool ContainsGroup(DWORD group) override;
  bool Contains(DWORD group, DWORD object) override;
  bool GetPath(DWORD group, DWORD object, std::string& path) override;
  int Put(DWORD group, DWORD object, const char* sourcePath) override;
  void AddCacheObserver(CCacheObserver* observer) override;
  void RemoveCacheObserver(CCacheObserver* observer) override;
  void AddAccessObserver(CCacheAccessObserver* observer) override;
  void RemoveAccessObserver(CCacheAccessObserver* observer) override;

  // Evicts the policy's victim; false when there is nothing left to evict.
  bool EvictOne();

 private:
  int StoreAndReport(DWORD group, DWORD object, const char* sourcePath);

  CObjectStore* store;
  CCacheFilter* filter;
  CEvictionPolicyBase* policy;
  std::vector<CCacheObserver*> cacheObservers;
  std::vector<CCacheAccessObserver*> accessObservers;
  CCacheTimings timings_;
};
