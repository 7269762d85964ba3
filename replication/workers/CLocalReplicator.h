#pragma once
// The worker that applies replication results to the client: it stores what
// the service answered (new service ids, view counts) and applies the
// service's notifications to the local loops, frames, comments and caches,
// posting the events by which the windows learn of them. Nothing it changes
// is queued for replication again. It holds no state, so the replication and
// notification threads share one.
//
// Most operations log a CServiceException and go on (the request or
// notification job then counts as done); the row updates, the loop and
// frame insertions and the image refreshes pass it on, so the request
// template reports a local failure. It derives from the table managers for
// the local rows.
#include <memory>
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"

#include "data/ReplicationLink.h"
#include "platform/types.h"

class CCommentItem;
class CFrameItem;
class CLoopItem;
class CSubscriber;

class CLocalReplicator : public CFrameManagerBase,
                         public CLoopManagerBase,
                         public CCommentManagerBase,
                         public ILocalReplicator {
 public:
  CLocalReplicator() = default;
  ~CLocalReplicator() override = default;

  // Writes the service's values of the loop (LOOP_ID, owner, texts, flags,
  // type, frame limit, dates, loop type) into the row of its LOCAL_ID (found
  // by LOOP_ID when the item has none) and into its cached copy, which keeps
  // its own playing flag and category; posts "LoopUpdated" (and with
  // `ownershipChanged` "LoopOwnershipUpdated"). A loop that is gone is
  // logged, not raised.
  void UpdateLoopRow(std::shared_ptr<CLoopItem> loop, bool ownershipChanged) override;
  // Writes the service's values of the frame (FRAME_ID and its fields) into
  // the row of its local LOOP_ID and LOCAL_ID and the cached copy, and posts
  // "FrameUpdated"; with `prefetch`, fetches its images for a secure screen
  // saver showing the loop. The loop and the frame must exist.
  void UpdateFrameRow(std::shared_ptr<CFrameItem> frame, bool prefetch) override;
  // Removes the frame locally without queuing anything and posts
  // "FrameRemoved"; a failure is logged, not raised.
  void RemoveFrameEx(DWORD localLoopId, DWORD localFrameId) override;
  // Stores the service's count as the frame's VIEW_COUNT; a failure is
  // logged, not raised.
  void IncrementViewCount(DWORD localLoopId, DWORD localFrameId, std::shared_ptr<DWORD> counter);
  // Loads the frame's zoom image (and, for a loop that is not playing, its
  // thumbnail) into the caches while a secure screen saver shows this loop,
  // which cannot reach the service itself.
  void PrefetchForScreenSaver(DWORD localLoopId, const CFrameItem& frame, const CLoopItem& loop);
  // The loops whose new and changed photos PrefetchForScreenSaver downloads,
  // as the settings say now (settings that cannot be read count as set).
  struct ScreenSaverPrefetch {
    bool all = false;
    DWORD loop = 0;  // 0: none, unless all
    bool Covers(DWORD localLoopId) const { return all || (loop != 0 && loop == localLoopId); }
  };
  static ScreenSaverPrefetch GetScreenSaverPrefetch();
  // While one lives, GetScreenSaverPrefetch on its thread answers what the
  // settings said when it was made: a run of jobs reads them once instead
  // of once per photo.
  class ScopedScreenSaverPrefetch {
   public:
    ScopedScreenSaverPrefetch();
    ~ScopedScreenSaverPrefetch();
    ScopedScreenSaverPrefetch(const ScopedScreenSaverPrefetch&) = delete;
    ScopedScreenSaverPrefetch& operator=(const ScopedScreenSaverPrefetch&) = delete;

   private:
    const ScreenSaverPrefetch* outer_;
    ScreenSaverPrefetch read_;
  };
  // A loop the user joined, from the service: inserted as joined and
  // playing; "LoopSubscribed".
  void CreateLoopEx(std::shared_ptr<CLoopItem> loop);
  // The loop was deleted on the service: removed here; "RemoteLoopRemoved".
  void RemoveLoopEx(DWORD localLoopId);
  // A comment from the service (service ids): inserted under the local
  // ids; "CommentAdded". A comment on a frame the client lacks is dropped.
  void CreateCommentEx(std::shared_ptr<CCommentItem> comment, bool loopExists);
  // Writes the comment back with the service's comment id.
  void UpdateCommentEx(std::shared_ptr<CCommentItem> comment);
  void RemoveCommentEx(DWORD localLoopId, DWORD localFrameId, DWORD localCommentId);
  // A member joined: nothing is stored; "SubscriberAdded" under the local
  // loop id.
  void CreateSubscriberEx(std::shared_ptr<CSubscriber> subscriber);

  // A frame another member added (service ids): inserted under the local
  // loop; "FrameAdded". A loop the client lacks is logged and skipped, and a
  // frame already stored is not added again (no second event).
  void CreateFrameEx(std::shared_ptr<CFrameItem> frame, bool loopExists);
  // The frame's full image changed on the service: the cached one goes (it
  // is fetched again when next shown); "FrameImageUpdated".
  void UpdateFrameImageEx(DWORD localLoopId, DWORD localFrameId);
  // The frame's thumbnail changed on the service: fetched at once into the
  // thumbnail cache; "FrameThumbnailUpdated".
  void UpdateFrameThumbnailEx(DWORD localLoopId, DWORD localFrameId);

  // Tells the screen saver that its loop changed: "NewData" = 1 under
  // "Settings\ScreenSaver\" (the key is made when missing).
  void SignalScreenSaverNewData();
};
