#pragma once
// The local ids of the frames and comments of a loop by their service ids,
// for a run of many lookups (a batch of notification jobs). Main.db has no
// index on the service ids, so every lookup on its own reads the whole
// table; this reads a loop's rows once and then only the rows added after
// the highest LOCAL_ID it has seen (a range of the primary key), so that
// what the run itself inserts is found too.
//
// One index is current per thread while it lives (CLocalIdIndex::Current),
// and the frame and comment managers' service-id lookups use it.
// Changes other threads make to rows it has read are not seen: an index
// used to apply jobs lives inside one write transaction of its thread, and
// is forgotten when a job is rolled back. Failures to read throw
// CServiceException, as the table managers' lookups do.
#include <map>
#include <optional>
#include <unordered_map>

#include "platform/types.h"

class CLocalIdIndex {
 public:
  CLocalIdIndex();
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
  CLocalIdIndex* outer_;
};
