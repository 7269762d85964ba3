// The request kinds the table managers queue: for each, its key, its own
// copies of the items and texts, and the worker operations it binds.
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "replication/CFailureHandler.h"
#include "replication/CLocalReplicator.h"
#include "replication/CRemoteReplicator.h"
#include "replication/CReplicaManager.h"
#include "replication/CRequestStash.h"
#include "replication/RequestKeys.h"
#include "webservice/json/CInvitation.h"

namespace {

// Takes the four operations by value and moves them on, so their captured items are not copied
// again. Callers must keep the order remote, stash, local, failure.
std::shared_ptr<ReplicationRequest> MakeRequest(RemoteOperation_t remote,
                                                StashOperation_t stash,
                                                LocalOperation_t local,
                                                FailureOperation_t failure) {
  return std::make_shared<ReplicationRequest>(std::move(remote), std::move(stash), std::move(local),
                                              std::move(failure));
}

}  // namespace

// The remote, local and failure operations hold the same copy. What CreateLoopEx sets on it is
// therefore what UpdateLoopRow later writes, and separate copies would lose it.
void CReplicaManager::AddCreateLoopRequest(const CLoopItem& loop) {
  // The operations run after this method has returned, so they may not refer to the caller's loop,
  // which can change or be destroyed by then.
  auto copy = std::make_shared<CLoopItem>(loop);
  const DWORD id = loop.GetLocalId();
  AddRequest(RequestKey::CreateLoop(id).c_str(),
             MakeRequest([copy](CRemoteReplicator& remote) { remote.CreateLoopEx(copy); },
                         [id](CRequestStash& stash) { stash.CreateLoop(id); },
                         [copy](CLocalReplicator& local) { local.UpdateLoopRow(copy, false); },
                         [copy](CFailureHandler& failure, const std::string& text, bool remote) {
                           failure.CreateLoopFailed(copy, text, remote);
                         }));
}

// Sends the loop as it was when the request was added; later changes to the caller's object do not
// reach this copy. After a restart it is different: the stash keeps only the id, and
// RebuildRequest reads the row as it is then. With NoLocal, nothing is written to the loop's row
// after the service call.
void CReplicaManager::AddUpdateLoopRequest(const CLoopItem& loop) {
  auto copy = std::make_shared<CLoopItem>(loop);
  const DWORD id = loop.GetLocalId();
  AddRequest(RequestKey::UpdateLoop(id).c_str(),
             MakeRequest([copy](CRemoteReplicator& remote) { remote.UpdateLoopEx(copy); },
                         [id](CRequestStash& stash) { stash.UpdateLoop(id); }, NoLocal,
                         [copy](CFailureHandler& failure, const std::string& text, bool remote) {
                           failure.UpdateLoopFailed(copy, text, remote);
                         }));
}

// The two ids have separate uses: the local one forms the key, the service one goes into the stash
// row. For local loop 5 with service id 900 the key is made from 5, and the stored row is
// ("RemoveLoop", 900, 0, ""). RebuildRequest then has only 900 and makes the key with
// RemoveLoopOnService.
void CReplicaManager::AddRemoveLoopRequest(DWORD localLoopId, DWORD serverLoopId) {
  // The service has removed the loop already; only a restart needs it again.
  AddRequest(RequestKey::RemoveLoop(localLoopId).c_str(),
             MakeRequest(
                 NoRemote, [serverLoopId](CRequestStash& stash) { stash.RemoveLoop(serverLoopId); },
                 NoLocal, NoFailure));
}

// Shares its key function with AddRemoveLoopRequest, so both ways of removing one loop carry the
// same key. Unlike there, the service still has to be called here. NoFailure means a failure has
// no handler of its own.
void CReplicaManager::AddRemoveSubscriptionRequest(DWORD localLoopId, DWORD serverLoopId) {
  AddRequest(
      RequestKey::RemoveLoop(localLoopId).c_str(),
      MakeRequest(
          [serverLoopId](CRemoteReplicator& remote) {
            remote.RemoveLoopSubscriptionEx(serverLoopId);
          },
          [serverLoopId](CRequestStash& stash) { stash.RemoveLoopSubscription(serverLoopId); },
          NoLocal, NoFailure));
}

void CReplicaManager::AddSendInvitationRequest(DWORD localLoopId,
                                               const std::string& firstName,
                                               const std::string& lastName,
                                               const std::string& senderAddress,
                                               const std::string& message,
                                               const std::vector<std::string>& recipients) {
  // An invitation to nobody is not queued at all, and the caller is not told.
  if (recipients.empty()) return;
  // Built completely before it is queued and then owned by the remote operation alone, so nothing
  // changes it while it waits.
  auto invitation = std::make_shared<CInvitation>();
  invitation->SetSender(firstName, lastName, senderAddress);
  invitation->SetMessage(message);
  for (const std::string& recipient : recipients)
    invitation->AddRecipient(recipient);
  // The key is empty, as an invitation is not looked up by item. NoStash means one still waiting
  // at shutdown leaves no row and is not sent after the restart.
  AddRequest("", MakeRequest(
                     [localLoopId, invitation](CRemoteReplicator& remote) {
                       remote.SendInvitationEx(localLoopId, invitation);
                     },
                     NoStash, NoLocal,
                     [localLoopId](CFailureHandler& failure, const std::string& text, bool remote) {
                       failure.SendInvitationFailed(localLoopId, text, remote);
                     }));
}

// The ticket is the only identity here, since no loop id is given: it makes the key, fills the
// text column of the stash row and tells the failure handler which subscription failed. Each
// lambda holds its own copy of the string.
void CReplicaManager::AddSubscribeLoopRequest(const std::string& ticket) {
  AddRequest(RequestKey::SubscribeLoop(ticket).c_str(),
             MakeRequest([ticket](CRemoteReplicator& remote) { remote.SubscribeLoop(ticket); },
                         [ticket](CRequestStash& stash) { stash.SubscribeLoop(ticket); }, NoLocal,
                         [ticket](CFailureHandler& failure, const std::string& text, bool remote) {
                           failure.SubscribeLoopFailed(ticket, text, remote);
                         }));
}

// Only the path is copied, not the image, so the file must still be there when the remote
// operation runs. The stash row holds no path; RebuildRequest takes it from the thumbnail cache.
void CReplicaManager::AddCreateFrameRequest(const CFrameItem& frame,
                                            const std::string& thumbnailPath) {
  auto copy = std::make_shared<CFrameItem>(frame);
  const DWORD loop = frame.GetLoopId();
  const DWORD id = frame.GetLocalId();
  // As with loops, one shared copy carries what CreateFrameEx sets over to UpdateFrameRow. The
  // `false` passed there is the argument that RequestKinds::CreateFrame calls `prefetch`.
  AddRequest(
      RequestKey::CreateFrame(loop, id).c_str(),
      MakeRequest([copy, thumbnailPath](
                      CRemoteReplicator& remote) { remote.CreateFrameEx(copy, thumbnailPath); },
                  [loop, id](CRequestStash& stash) { stash.CreateFrame(loop, id); },
                  [copy](CLocalReplicator& local) { local.UpdateFrameRow(copy, false); },
                  [copy](CFailureHandler& failure, const std::string& text, bool remote) {
                    failure.CreateFrameFailed(copy, text, remote);
                  }));
}

// The key and the stash row use the local loop and frame ids, while the copy carries the contents
// to send. Loop 3 and frame 17 give the row ("UpdateFrame", 3, 17, "").
void CReplicaManager::AddUpdateFrameRequest(const CFrameItem& frame) {
  auto copy = std::make_shared<CFrameItem>(frame);
  const DWORD loop = frame.GetLoopId();
  const DWORD id = frame.GetLocalId();
  AddRequest(RequestKey::UpdateFrame(loop, id).c_str(),
             MakeRequest([copy](CRemoteReplicator& remote) { remote.UpdateFrameEx(copy); },
                         [loop, id](CRequestStash& stash) { stash.UpdateFrame(loop, id); }, NoLocal,
                         [copy](CFailureHandler& failure, const std::string& text, bool remote) {
                           failure.UpdateFrameFailed(copy, text, remote);
                         }));
}

// Maps three kinds onto two uploads: the thumbnail kind has its own operations, and the other two
// share those of the frame image. Any new kind would fall into the second group unless it gets a
// branch of its own.
void CReplicaManager::AddFrameImageRequest(EFrameImageRequest kind,
                                           DWORD localLoopId,
                                           DWORD localFrameId,
                                           const std::string& imagePath) {
  const DWORD loop = localLoopId;
  const DWORD frame = localFrameId;
  if (kind == EFrameImageRequest::kThumbnailImage) {
    AddRequest(
        RequestKey::SetThumbnailImage(loop, frame).c_str(),
        MakeRequest(
            [loop, frame, imagePath](CRemoteReplicator& remote) {
              remote.SetThumbnailImageEx(loop, frame, imagePath);
            },
            [loop, frame](CRequestStash& stash) { stash.SetThumbnailImage(loop, frame); }, NoLocal,
            [loop, frame](CFailureHandler& failure, const std::string& text, bool remote) {
              failure.SetThumbnailImageFailed(loop, frame, text, remote);
            }));
    // Needed because the code below does not test for the thumbnail kind again and would queue a
    // second upload, as a frame image.
    return;
  }
  // A new zoom image goes up as the frame image, under a key of its own; a
  // restart brings it back as a frame image upload.
  const std::string key = kind == EFrameImageRequest::kZoomImage
                              ? RequestKey::SetZoomImage(loop, frame)
                              : RequestKey::SetFrameImage(loop, frame);
  // For loop 3 and frame 17 a zoom image and a frame image differ only in their key; both are
  // stored as ("SetFrameImage", 3, 17, "").
  AddRequest(key.c_str(),
             MakeRequest(
                 [loop, frame, imagePath](CRemoteReplicator& remote) {
                   remote.SetFrameImageEx(loop, frame, imagePath);
                 },
                 [loop, frame](CRequestStash& stash) { stash.SetFrameImage(loop, frame); }, NoLocal,
                 [loop, frame](CFailureHandler& failure, const std::string& text, bool remote) {
                   failure.SetFrameImageFailed(loop, frame, text, remote);
                 }));
}

void CReplicaManager::AddIncrementViewCountRequest(DWORD localLoopId,
                                                   DWORD localFrameId,
                                                   DWORD viewCount) {
  // Held through a pointer so that the remote and local operations see one number. Captured as a
  // plain DWORD, each lambda would have its own, and a value set by the remote operation would not
  // reach the local one.
  auto counter = std::make_shared<DWORD>(viewCount);
  const DWORD loop = localLoopId;
  const DWORD frame = localFrameId;
  // No key and no stash row: a count still waiting at shutdown is given up, and a failure goes to
  // IgnoreFailure.
  AddRequest("", MakeRequest(
                     [loop, frame, counter](CRemoteReplicator& remote) {
                       remote.IncrementViewCount(loop, frame, counter);
                     },
                     NoStash,
                     [loop, frame, counter](CLocalReplicator& local) {
                       local.IncrementViewCount(loop, frame, counter);
                     },
                     [loop, frame](CFailureHandler& failure, const std::string& text, bool remote) {
                       failure.IgnoreFailure(loop, frame, text, remote);
                     }));
}

// The frame id is part of the key but not of the stash row. RebuildRequest finds the comment by
// its local id and takes the frame from the comment it reads. The shared copy carries what
// CreateCommentEx sets to UpdateCommentEx.
void CReplicaManager::AddCreateCommentRequest(const CCommentItem& comment) {
  auto copy = std::make_shared<CCommentItem>(comment);
  const DWORD loop = comment.GetLoopId();
  const DWORD id = comment.GetLocalId();
  AddRequest(RequestKey::CreateComment(loop, comment.GetFrameId(), id).c_str(),
             MakeRequest([copy](CRemoteReplicator& remote) { remote.CreateCommentEx(copy); },
                         [loop, id](CRequestStash& stash) { stash.CreateComment(loop, id); },
                         [copy](CLocalReplicator& local) { local.UpdateCommentEx(copy); },
                         [copy](CFailureHandler& failure, const std::string& text, bool remote) {
                           failure.CreateCommentFailed(copy, text, remote);
                         }));
}

// The local ids serve only for the key; the service ids go to the service, the stash row and the
// failure handler. So a stored removal can still be sent when the local row no longer exists. Each
// kind other than kRemoveFrame is treated as the removal of a comment.
void CReplicaManager::AddRemoveItemRequest(ERemoveItemRequest kind,
                                           DWORD localLoopId,
                                           DWORD localItemId,
                                           DWORD serverLoopId,
                                           DWORD serverItemId) {
  const DWORD loop = serverLoopId;
  const DWORD item = serverItemId;
  if (kind == ERemoveItemRequest::kRemoveFrame) {
    AddRequest(
        RequestKey::RemoveFrame(localLoopId, localItemId).c_str(),
        MakeRequest([loop, item](CRemoteReplicator& remote) { remote.RemoveFrameEx(loop, item); },
                    [loop, item](CRequestStash& stash) { stash.RemoveFrame(loop, item); }, NoLocal,
                    [loop, item](CFailureHandler& failure, const std::string& text, bool remote) {
                      failure.RemoveFrameFailed(loop, item, text, remote);
                    }));
    // Without this return the frame's ids would also be queued as the removal of a comment.
    return;
  }
  // The key of a comment removal needs the comment's local id alone, so `localLoopId` plays no
  // part in this branch.
  AddRequest(
      RequestKey::RemoveComment(localItemId).c_str(),
      MakeRequest([loop, item](CRemoteReplicator& remote) { remote.RemoveCommentEx(loop, item); },
                  [loop, item](CRequestStash& stash) { stash.RemoveComment(loop, item); }, NoLocal,
                  [loop, item](CFailureHandler& failure, const std::string& text, bool remote) {
                    failure.RemoveCommentFailed(loop, item, text, remote);
                  }));
}
