/*
 * Sits between callers and the store, turning each store result into observer calls; a failed
 * clear or removal is reported to nobody. Put drives the longest path: filter, removal of the old
 * copy, wait for the source, then evictions until the store accepts it. The policy learns of
 * changes only as a registered observer, and the constructor does not register it, so the owner
 * must. Observers must not add or remove observers from a callback, as the loops walk the vectors
 * directly.
 */
#include "foundation/cache/ObjectCache.h"

#include <algorithm>

CObjectCache::CObjectCache(CObjectStore* objectStore,
                           CCacheFilter* cacheFilter,
                           CEvictionPolicyBase* evictionPolicy,
                           CCacheTimings timings)
    : store(objectStore),
      filter(cacheFilter),
      policy(evictionPolicy),
      timings_(std::move(timings)) {}

bool CObjectCache::Clear() {
  if (!store->Clear()) return false;
  for (CCacheObserver* o : cacheObservers)
    o->OnCleared();
  return true;
}

bool CObjectCache::RemoveGroup(DWORD group) {
  if (!store->RemoveGroup(group)) return false;
  for (CCacheObserver* o : cacheObservers)
    o->OnGroupRemoved(group);
  return true;
}

bool CObjectCache::Remove(DWORD group, DWORD object) {
  if (!store->Remove(group, object)) return false;
  for (CCacheObserver* o : cacheObservers)
    o->OnRemoved(group, object);
  return true;
}

void CObjectCache::Touch(DWORD group, DWORD object) {
  store->Touch(group, object);
}

bool CObjectCache::ContainsGroup(DWORD group) {
  return store->ContainsGroup(group);
}

bool CObjectCache::Contains(DWORD group, DWORD object) {
  return store->Contains(group, object);
}

// Counts as a read: a hit can move the object forward in the eviction order, whereas Contains
// tells nobody.
bool CObjectCache::GetPath(DWORD group, DWORD object, std::string& path) {
  if (store->GetPath(group, object, path)) {
    for (CCacheAccessObserver* o : accessObservers)
      o->OnHit(group, object);
    return true;
  }
  for (CCacheAccessObserver* o : accessObservers)
    o->OnMiss(group, object);
  return false;
}

// Observers hear of the object only once it is stored, so the policy does not rank one that failed
// here.
int CObjectCache::StoreAndReport(DWORD group, DWORD object, const char* sourcePath) {
  if (!store->Store(group, object, sourcePath)) return 0;
  for (CCacheObserver* o : cacheObservers)
    o->OnStored(group, object, sourcePath);
  return 1;
}

int CObjectCache::Put(DWORD group, DWORD object, const char* sourcePath) {
  if (filter && !filter->Accept(group, object, sourcePath)) return 0;
  // The old copy goes before the source is known to exist, so a source that does not appear leaves
  // the object absent.
  if (Contains(group, object)) Remove(group, object);
  if (!WaitForSourceFile(sourcePath, timings_)) {
    for (CCacheObserver* o : cacheObservers)
      o->OnStoreFailed(group, object, sourcePath);
    return 0;
  }
  if (store->CanStore(group, object, sourcePath)) return StoreAndReport(group, object, sourcePath);

  bool fits = false;
  // With a limit of 100, 90 in use and 30 to add, evicting 15 gives 105 and the loop goes on;
  // evicting 10 more gives 95, which fits.
  while (!fits && EvictOne())
    fits = store->CanStore(group, object, sourcePath);
  if (fits) return StoreAndReport(group, object, sourcePath);
  for (CCacheObserver* o : cacheObservers)
    o->OnStoreFailed(group, object, sourcePath);
  return -1;
}

// True means the policy moved on, not that space was freed, so Put asks the store again after each
// call.
bool CObjectCache::EvictOne() {
  if (!policy) return false;
  DWORD group = 0, object = 0;
  if (!policy->ChooseVictim(group, object)) return false;
  if (store->Contains(group, object)) {
    // Remove has already told the observers, so returning here avoids a second OnRemoved.
    if (Remove(group, object)) return true;
    // The file stays (it could not be deleted); the policy must still move
    // on, or the same victim would be named for ever.
  }
  for (CCacheObserver* o : cacheObservers)
    o->OnRemoved(group, object);
  return true;
}

void CObjectCache::AddCacheObserver(CCacheObserver* observer) {
  if (observer) cacheObservers.push_back(observer);
}

// Drops one registration; an observer added twice is called twice and needs two removals.
// Observers are raw pointers, so remove them before they are destroyed.
void CObjectCache::RemoveCacheObserver(CCacheObserver* observer) {
  auto it = std::find(cacheObservers.begin(), cacheObservers.end(), observer);
  if (it != cacheObservers.end()) cacheObservers.erase(it);
}

void CObjectCache::AddAccessObserver(CCacheAccessObserver* observer) {
  if (observer) accessObservers.push_back(observer);
}

void CObjectCache::RemoveAccessObserver(CCacheAccessObserver* observer) {
  auto it = std::find(accessObservers.begin(), accessObservers.end(), observer);
  if (it != accessObservers.end()) accessObservers.erase(it);
}
