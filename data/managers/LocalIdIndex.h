#pragma once
// The local ids of the frames and comments of a loop by their service ids,
// for a run of many lookups (a batch of notification jobs). Main.db has no
// index on the service ids, so every lookup on its own reads the whole
// table; this reads a loop's rows once and then only the rows added after
// the highest LOCAL_ID it has seen (a range of the primary key), so that
// what the run itself inserts is found too.
//
// One index is current per thread while it lives (CLocalIdIndex::Current),
// or while a Scope of it does, and the frame and comment managers'
// service-id lookups use it. Changes other connections make to rows it has
// read are not seen until ForgetIfChangedElsewhere; an index used to apply
// jobs is current only inside write transactions of its thread, asks that
// at the start of each, and is forgotten when a job is rolled back or work
// outside the transactions may have removed rows. Failures to read throw
// CServiceException, as the table managers' lookups do.
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/types.h"

class CLocalIdIndex {
 public:
  enum class Start { kCurrent, kIdle };
  explicit CLocalIdIndex(Start start = Start::kCurrent);
  ~CLocalIdIndex();
  CLocalIdIndex(const CLocalIdIndex&) = delete;
  CLocalIdIndex& operator=(const CLocalIdIndex&) = delete;

  // The calling thread's current index; null when it has none.
  static CLocalIdIndex* Current();

  // The local id of the first row of the local loop with that service id;
  // nullopt when none is stored.
  std::optional<DWORD> FindFrame(DWORD localLoopId, DWORD frameId);
  std::optional<DWORD> FindComment(DWORD localLoopId, DWORD commentId);

  // Drops what was read (after a rollback).
  void Forget();
  // Drops what was read when another connection has committed to the file
  // since the last call, and at the first call. Inside a write transaction
  // nothing else can change the file between this and the lookups.
  void ForgetIfChangedElsewhere();

  // Makes an idle index current on the calling thread while it lives.
  class Scope {
   public:
    explicit Scope(CLocalIdIndex& index);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CLocalIdIndex* outer_;
  };

 private:
  struct Rows {
    std::unordered_map<DWORD, DWORD> ids;
    ULONG seen = 0;  // the highest LOCAL_ID read
  };
  std::optional<DWORD> Find(std::map<DWORD, Rows>& tables,
                            const char* sql,
                            DWORD localLoopId,
                            DWORD id);

  std::map<DWORD, Rows> frames_;
  std::map<DWORD, Rows> comments_;
  std::optional<long long> data_version_;
  bool current_;
  CLocalIdIndex* outer_;
};
