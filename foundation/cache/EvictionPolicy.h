#pragma once
// CEvictionPolicy names the object to evict from a size-limited cache. It
// watches the cache, keeps the objects grouped by group id (the loop), the
// groups in the order they entered (newest first, and a group keeps its place
// while it has objects) and each group's objects most recently stored or read
// first. The victim is the oldest object of the oldest group that the keep
// test (when set) does not hold back.
//
// The order survives a restart in EvictionPolicy.dat: unsigned 32-bit
// little-endian fields, no header: the number of groups, then per group (front
// first) its object count and its (group id, object id) pairs (front first).
// Loading keeps whatever complete pairs come before a cut or damage and never
// reads past the file; saving replaces the file whole and flushed
// (platform/files). Not thread-safe: the image cache serialises every call.
#include <functional>
#include <list>
#include <string>
#include <unordered_map>

#include "foundation/cache/CacheInterfaces.h"

class CEvictionPolicy : public CEvictionPolicyBase,
                        public CCacheObserver,
                        public CCacheAccessObserver {
 public:
  // Always true; a missing file leaves the policy empty.
  bool Load(const char* path);
  // Always true (a file that cannot be written is logged); forgets everything.
  bool Save(const char* path);

  bool ChooseVictim(DWORD& group, DWORD& object) override;
  // Objects the test answers true for are never named as victims.
  void SetKeep(std::function<bool(DWORD group, DWORD object)> keep) { keep_ = std::move(keep); }
  bool GetVictims(std::vector<ObjectKey>& victims, size_t count) override;

  void OnStored(DWORD group, DWORD object, const char* sourcePath) override;
  void OnStoreFailed(DWORD, DWORD, const char*) override {}
  void OnRemoved(DWORD group, DWORD object) override;
  void OnGroupRemoved(DWORD group) override;
  void OnCleared() override;
  void OnHit(DWORD group, DWORD object) override;
  void OnMiss(DWORD, DWORD) override {}

  size_t GroupCount() const { return groups.size(); }
  bool Holds(DWORD group, DWORD object) const;

  // Most files hold a few thousand pairs; a larger one is read up to here.
  static constexpr size_t kMaxLoadedPairs = size_t{1} << 22;

 private:
  struct Group {
    DWORD id;
    std::list<ObjectKey> objects;
    std::unordered_map<DWORD, std::list<ObjectKey>::iterator> index;
  };

  void Add(DWORD group, DWORD object);
  void RemovePair(DWORD group, DWORD object);
  void RemoveGroupRecord(DWORD group);

  std::list<Group> groups;
  std::unordered_map<DWORD, std::list<Group>::iterator> groupIndex;
  std::function<bool(DWORD, DWORD)> keep_;
};
