#pragma once
// The worker that keeps queued requests across a restart: at shutdown each
// request still queued writes one row of QV_TAB_REQUEST_STASH in Main.db
// (its kind and up to two numbers and one text) through its stash
// operation. A row that cannot be written is logged and the request lost;
// nothing is raised. At the next start LoadRequests reads every row back,
// rebuilds its request with the item read afresh from the database (rows
// whose item or cached image is gone are dropped), queues it and empties
// the table. Requests rebuilt from service ids carry keys that cannot equal
// a key of local ids (RequestKey::*OnService).
#include <string>
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"

#include "platform/types.h"

class CReplicaManager;

class CRequestStash : public CFrameManagerBase,
                      public CLoopManagerBase,
                      public CCommentManagerBase {
 public:
  CRequestStash() = default;
  virtual ~CRequestStash() = default;

  // Writes one row; the database lock is held for the insert only.
  void StoreRequest(const char* kind, DWORD value1, DWORD value2, const char* text);

  // Rebuilds every stored row into `manager`'s queue, in the order stored,
  // then deletes every row. Holds the database lock throughout. A table
  // that cannot be read raises CServiceException and keeps its rows.
  void LoadRequests(CReplicaManager& manager);
  // Rebuilds and queues one row's request; an unknown kind is ignored and a
  // row whose item cannot be read is logged and skipped.
  void RebuildRequest(CReplicaManager& manager,
                      const std::string& kind,
                      DWORD value1,
                      DWORD value2,
                      const std::string& text);

  // The stash operations of the request kinds.
  void CreateLoop(DWORD localLoopId);
  void UpdateLoop(DWORD localLoopId);
  void RemoveLoop(DWORD serverLoopId);
  void RemoveLoopSubscription(DWORD serverLoopId);
  void SubscribeLoop(const std::string& ticket);
  void CreateFrame(DWORD localLoopId, DWORD localFrameId);
  void UpdateFrame(DWORD localLoopId, DWORD localFrameId);
  void RemoveFrame(DWORD serverLoopId, DWORD serverFrameId);
  void SetThumbnailImage(DWORD localLoopId, DWORD localFrameId);
  void SetFrameImage(DWORD localLoopId, DWORD localFrameId);
  void CreateComment(DWORD localLoopId, DWORD localCommentId);
  void RemoveComment(DWORD serverLoopId, DWORD serverCommentId);
};
