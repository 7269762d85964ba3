#pragma once
// The worker that keeps queued requests across a restart: each request
// writes one row of QV_TAB_REQUEST_STASH in Main.db (its kind and up to two
// numbers and one text) through its stash operation, as the replication
// manager queues it, and the row goes when the request has run. A row that
// cannot be written is logged and the request lost; nothing is raised. At
// the next start LoadRequests reads every row back, rebuilds its request
// with the item read afresh from the database (rows whose item or cached
// image is gone are dropped, and so are creations whose item already has
// its service id: they reached the service before the program ended),
// queues it and removes the rows it read, all in one transaction. Requests
// rebuilt from service ids carry keys that cannot equal a key of local ids
// (RequestKey::*OnService).
#include <set>
#include <string>
#include <vector>
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"

#include "platform/types.h"
#include "replication/requests/RequestKinds.h"

class CReplicaManager;

class CRequestStash : public CFrameManagerBase,
                      public CLoopManagerBase,
                      public CCommentManagerBase {
 public:
  CRequestStash() = default;
  virtual ~CRequestStash() = default;

  // Writes one row; the database lock is held for the insert only.
  void StoreRequest(const char* kind, DWORD value1, DWORD value2, const char* text);
  // The LOCAL_ID of the row the calling thread's last StoreRequest wrote
  // since the last call; 0 when it wrote none.
  static ULONG TakeStoredRow();
  // Deletes the row (nothing for 0); a failure is logged.
  void RemoveStoredRow(ULONG row);
  // Deletes the rows (0 entries skipped) in one statement, so one commit
  // (a long list in a few); a failure is logged and leaves those rows.
  void RemoveStoredRows(const std::vector<ULONG>& rows);

  // Rebuilds every stored row but those in `keep` (the rows of requests
  // the manager already holds) into `manager`'s queue, in the order stored,
  // then deletes the rows it read (the queued requests have stored rows of
  // their own by then). Holds the database lock throughout. A table that
  // cannot be read raises CServiceException and keeps its rows.
  void LoadRequests(CReplicaManager& manager, const std::set<ULONG>& keep = {});
  // Rebuilds and queues one row's request; an unknown kind is ignored and a
  // row whose item cannot be read is logged and skipped. `mayHaveRun`: the
  // row is one of the first two, whose requests may have run before the
  // program ended (the one running, and the one before it whose row was
  // still being removed), so a creation first looks for its item on the
  // service.
  void RebuildRequest(CReplicaManager& manager,
                      const std::string& kind,
                      DWORD value1,
                      DWORD value2,
                      const std::string& text,
                      bool mayHaveRun = false);

  bool FrameRowExists(DWORD loopId, DWORD localFrameId);

  // Writes the row a request is kept as.
  void Store(const StashRow& row);
};
