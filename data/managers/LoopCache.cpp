/*
 * Keeps one map of owned loops behind one mutex, both created on first use. The public methods
 * take the mutex and copy data in or out, and removed loops are destroyed after it is released.
 */
#include "data/managers/LoopCache.h"

std::mutex& CLoopCache::Mutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<DWORD, std::unique_ptr<CLoopItem>>& CLoopCache::Map() {
  static std::map<DWORD, std::unique_ptr<CLoopItem>> map;
  return map;
}

// The caller must hold the mutex, and the pointer is good only until it is released.
CLoopItem* CLoopCache::FindLocked(DWORD localId) {
  auto& map = Map();
  auto it = map.find(localId);
  return it == map.end() ? nullptr : it->second.get();
}

bool CLoopCache::CopyTo(DWORD localId, CLoopItem& dest) {
  std::lock_guard<std::mutex> lock(Mutex());
  const CLoopItem* item = FindLocked(localId);
  if (!item) return false;
  dest.CopyFrom(*item);
  return true;
}

bool CLoopCache::GetLoopId(DWORD localId, DWORD& loopId) {
  std::lock_guard<std::mutex> lock(Mutex());
  const CLoopItem* item = FindLocked(localId);
  if (!item) return false;
  loopId = item->GetLoopId();
  return true;
}

bool CLoopCache::Contains(DWORD localId) {
  std::lock_guard<std::mutex> lock(Mutex());
  return FindLocked(localId) != nullptr;
}

bool CLoopCache::Insert(DWORD localId, const CLoopItem& item) {
  // Copied before locking to keep the lock short.
  auto copy = std::make_unique<CLoopItem>();
  copy->CopyFrom(item);
  std::lock_guard<std::mutex> lock(Mutex());
  // A new slot starts out null but is filled before the mutex is released, so other threads never
  // see it empty.
  auto& slot = Map()[localId];
  if (slot) return false;
  slot = std::move(copy);
  return true;
}

bool CLoopCache::Erase(DWORD localId) {
  // Declared before the lock, so it is destroyed after the unlock.
  std::unique_ptr<CLoopItem> gone;
  std::lock_guard<std::mutex> lock(Mutex());
  auto& map = Map();
  auto it = map.find(localId);
  if (it == map.end()) return false;
  gone = std::move(it->second);
  map.erase(it);
  return true;
}

void CLoopCache::Clear() {
  std::map<DWORD, std::unique_ptr<CLoopItem>> gone;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    gone.swap(Map());
  }
}

size_t CLoopCache::Size() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Map().size();
}
