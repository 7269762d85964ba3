#pragma once
// A change of local rows that the user made and the queued request that
// carries it to the service, written as one transaction: a program ended at
// any point keeps both or neither, so a change is never kept without its
// request nor sent without being kept. The events posted and the requests
// queued meanwhile go out at the commit, in the order they were made and
// before the database lock is given back, so that the windows hear of a
// change before the replication thread can act on its request. A rollback
// drops them and takes the loop out of the loop cache, whose copy may hold
// what was rolled back (every loop when the id is 0, as for a loop not
// created yet).
//
// An inactive change does nothing: rows written to apply what the service
// already holds carry no request and are written as they come.
#include <optional>

#include "data/db/WriteTransaction.h"
#include "platform/types.h"

class CLocalChange {
 public:
  // Throws CServiceException when the database cannot be written.
  CLocalChange(bool active, DWORD localLoopId);
  ~CLocalChange();
  CLocalChange(const CLocalChange&) = delete;
  CLocalChange& operator=(const CLocalChange&) = delete;

  // Throws CServiceException when the commit fails; nothing is kept then.
  void Commit();

 private:
  DWORD loop_;
  // Empty when inactive or committed.
  std::optional<CWriteTransaction> transaction_;
};
