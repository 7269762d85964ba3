#pragma once
// The worker that tells the user that a replication request failed for good
// and undoes what the request had done locally when that cannot stand. Each
// failure operation takes what its request bound, then the failure text and
// whether the service (true) or the client (false) failed, words an English
// message ("on the server" / "in the client") and posts it as the "Error"
// event ("MesgStr"). It keeps only a pointer to the replication manager, set
// before the first request runs.
//
// A failure text that names the service's "ERR_RQ_DELETED_LOOP" means the
// loop is gone on the service: an update, invitation or comment failing so
// removes the loop from the client ("RemoveLoopFromPlayer" instead of
// "Error"), and a removal failing so has reached its goal (nothing shown).
// Failed creations are undone locally. It derives from the table managers
// for these clean-ups.
#include <memory>
#include <string>
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"

#include "platform/types.h"

class CCommentItem;
class CFrameItem;
class CLoopItem;
class CReplicaManager;

class CFailureHandler : public CFrameManagerBase,
                        public CLoopManagerBase,
                        public CCommentManagerBase {
 public:
  CFailureHandler() = default;
  virtual ~CFailureHandler() = default;

  void SetReplicaManager(CReplicaManager* manager) { manager_ = manager; }
  CReplicaManager* GetReplicaManager() const { return manager_; }

  // Posts "Error" with "MesgStr" = the text.
  void ReportError(const std::string& text);

  void RemoveLoopFailed(DWORD loopId, const std::string& reason, bool remote);
  void SubscribeLoopFailed(const std::string& ticket, const std::string& reason, bool remote);
  void UpdateFrameFailed(std::shared_ptr<CFrameItem> frame, const std::string& reason, bool remote);
  void SetThumbnailImageFailed(DWORD loopId, DWORD frameId, const std::string& reason, bool remote);
  void SetFrameImageFailed(DWORD loopId, DWORD frameId, const std::string& reason, bool remote);
  void RemoveFrameFailed(DWORD loopId, DWORD frameId, const std::string& reason, bool remote);
  void RemoveCommentFailed(DWORD loopId, DWORD commentId, const std::string& reason, bool remote);
  // The view count's failure operation: nothing.
  void IgnoreFailure(DWORD loopId, DWORD frameId, const std::string& reason, bool remote);

  void UpdateLoopFailed(std::shared_ptr<CLoopItem> loop, const std::string& reason, bool remote);
  void SendInvitationFailed(DWORD localLoopId, const std::string& reason, bool remote);
  void CreateCommentFailed(std::shared_ptr<CCommentItem> comment,
                           const std::string& reason,
                           bool remote);
  void CreateLoopFailed(std::shared_ptr<CLoopItem> loop, const std::string& reason, bool remote);
  void CreateFrameFailed(std::shared_ptr<CFrameItem> frame, const std::string& reason, bool remote);

 private:
  // When the message names a loop deleted on the service: removes the loop
  // from the client, posts "RemoveLoopFromPlayer" and answers true.
  bool ApplyDeletedLoopRule(const std::string& message, DWORD localLoopId);

  CReplicaManager* manager_ = nullptr;
};
