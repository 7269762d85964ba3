#pragma once
// The process-wide loop cache: loops by LOCAL_ID, each a CLoopItem that the
// cache owns, with the frames the loop carries. The user-interface,
// replication and notification threads share it; every access runs under
// the cache's own lock, which is a leaf: nothing else is locked while it is
// held, so it may be taken while the database lock is held (that is how the
// table managers keep the cache in step with the rows they change).
//
// Callers never get the cached object itself: they receive copies (CopyTo)
// or run a short change on it under the lock (Change). Entries leave only
// through Erase (a loop removed) and Clear (the data service shuts down).
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>

#include "data/model/CLoopItem.h"
#include "platform/types.h"

class CLoopCache {
 public:
  // CopyFrom of the cached loop into `dest` (the loop fields only, never the
  // cached frames); false when the loop is not cached.
  static bool CopyTo(DWORD localId, CLoopItem& dest);
  // The cached loop's LOOP_ID; false when the loop is not cached.
  static bool GetLoopId(DWORD localId, DWORD& loopId);
  static bool Contains(DWORD localId);
  // Caches a copy of `item` (loop fields only) under `localId` unless a loop
  // is cached there already; true when it was added.
  static bool Insert(DWORD localId, const CLoopItem& item);
  // Runs `change` on the cached loop under the lock; false (and `change` not
  // run) when the loop is not cached. `change` must not block or take other
  // locks.
  template <class F>
  static bool Change(DWORD localId, F&& change) {
    std::lock_guard<std::mutex> lock(Mutex());
    CLoopItem* item = FindLocked(localId);
    if (!item) return false;
    change(*item);
    return true;
  }
  // Runs `change` on every cached loop under the lock.
  template <class F>
  static void ChangeAll(F&& change) {
    std::lock_guard<std::mutex> lock(Mutex());
    for (auto& entry : Map())
      change(*entry.second);
  }
  static bool Erase(DWORD localId);
  // Deletes every cached loop.
  static void Clear();
  static size_t Size();

 private:
  static std::mutex& Mutex();
  static std::map<DWORD, std::unique_ptr<CLoopItem>>& Map();
  static CLoopItem* FindLocked(DWORD localId);
};
