#pragma once
// The small interfaces that keep the disk cache layers apart: a store that
// keeps objects, a cache over it, the policy that names eviction victims, an
// optional filter, and the observers that hear what the cache did. An object
// is named by a group id and an object id (the image caches use the local
// loop id and the frame id).
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"

class CObjectStore {
 public:
  virtual ~CObjectStore() = default;
  virtual bool CanStore(const DWORD& group, const DWORD& object, const char* sourcePath) = 0;
  virtual bool Clear() = 0;
  virtual bool RemoveGroup(const DWORD& group) = 0;
  virtual bool Remove(const DWORD& group, const DWORD& object) = 0;
  virtual void Touch(const DWORD& group, const DWORD& object) = 0;
  virtual bool ContainsGroup(const DWORD& group) = 0;
  virtual bool Contains(const DWORD& group, const DWORD& object) = 0;
  virtual bool GetPath(const DWORD& group, const DWORD& object, std::string& path) = 0;
  virtual bool Store(const DWORD& group, const DWORD& object, const char* sourcePath) = 0;
};

class CCacheFilter {
 public:
  virtual ~CCacheFilter() = default;
  virtual bool Accept(DWORD group, DWORD object, const char* sourcePath) = 0;
};

class CCacheObserver {
 public:
  virtual ~CCacheObserver() = default;
  virtual void OnStored(DWORD group, DWORD object, const char* sourcePath) = 0;
  virtual void OnStoreFailed(DWORD group, DWORD object, const char* sourcePath) = 0;
  virtual void OnRemoved(DWORD group, DWORD object) = 0;
  virtual void OnGroupRemoved(DWORD group) = 0;
  virtual void OnCleared() = 0;
};

class CCacheAccessObserver {
 public:
  virtual ~CCacheAccessObserver() = default;
  virtual void OnHit(DWORD group, DWORD object) = 0;
  virtual void OnMiss(DWORD group, DWORD object) = 0;
};

using ObjectKey = std::pair<DWORD, DWORD>;  // group id, object id

class CEvictionPolicyBase {
 public:
  virtual ~CEvictionPolicyBase() = default;
  virtual bool ChooseVictim(DWORD& group, DWORD& object) = 0;
  virtual bool GetVictims(std::vector<ObjectKey>& victims, size_t count) = 0;
};

class CObjectCacheBase {
 public:
  virtual ~CObjectCacheBase() = default;
  virtual bool Clear() = 0;
  virtual bool RemoveGroup(DWORD group) = 0;
  virtual bool Remove(DWORD group, DWORD object) = 0;
  virtual void Touch(DWORD group, DWORD object) = 0;
  virtual bool ContainsGroup(DWORD group) = 0;
  virtual bool Contains(DWORD group, DWORD object) = 0;
  virtual bool GetPath(DWORD group, DWORD object, std::string& path) = 0;
  // 1 stored, 0 failed, -1 full with nothing left to evict.
  virtual int Put(DWORD group, DWORD object, const char* sourcePath) = 0;
  virtual void AddCacheObserver(CCacheObserver* observer) = 0;
  virtual void RemoveCacheObserver(CCacheObserver* observer) = 0;
  virtual void AddAccessObserver(CCacheAccessObserver* observer) = 0;
  virtual void RemoveAccessObserver(CCacheAccessObserver* observer) = 0;
};

// The waits of the store and the cache: a source file that is still being
// written is looked for `sourceChecks` times, `sourcePause` apart; a deletion
// is tried `removeAttempts` times, `removePause` apart. Tests pass their own
// sleep (or zero pauses) instead of waiting.
struct CCacheTimings {
  int sourceChecks = 4;
  std::chrono::milliseconds sourcePause{250};
  int removeAttempts = 3;
  std::chrono::milliseconds removePause{500};
  std::function<void(std::chrono::milliseconds)> sleep;

  void Pause(std::chrono::milliseconds duration) const;
};

// Whether `path` names an existing file, looking again after each pause.
bool WaitForSourceFile(const char* path, const CCacheTimings& timings);
