#pragma once
// The worker that applies replication results to the client: it stores what
// the service answered (new service ids, view counts) and applies the
// service's notifications to the local loops, frames, comments and caches,
// posting the events by which the windows learn of them. Nothing it changes
// is queued for replication again. It holds no state, so the replication and
// notification threads share one.
//
// It derives from the table managers for the local rows. Operations whose
// table operations are not built yet throw std::logic_error naming
// themselves.
#include <memory>
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"

#include "data/ReplicationLink.h"
#include "platform/types.h"

class CCommentItem;
class CFrameItem;
class CLoopItem;

class CLocalReplicator : public CFrameManagerBase,
                         public CLoopManagerBase,
                         public CCommentManagerBase,
                         public ILocalReplicator {
 public:
  CLocalReplicator() = default;
  ~CLocalReplicator() override = default;

  void UpdateLoopRow(std::shared_ptr<CLoopItem> loop, bool ownershipChanged) override;
  void UpdateFrameRow(std::shared_ptr<CFrameItem> frame, bool prefetch) override;
  void RemoveFrameEx(DWORD localLoopId, DWORD localFrameId) override;
  void IncrementViewCount(DWORD localLoopId, DWORD localFrameId, std::shared_ptr<DWORD> counter);
  void UpdateCommentEx(std::shared_ptr<CCommentItem> comment);

  // Tells the screen saver that its loop changed: "NewData" = 1 under
  // "Settings\ScreenSaver\" (the key is made when missing).
  void SignalScreenSaverNewData();
};
