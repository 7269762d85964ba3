/*
 * Builds the requests that the queue runs: each function returns a key together with four
 * operations, for the service, the stash, the local database and a failure. The functions call
 * none of these operations; they bind ids, texts and copies of items into lambdas that run later.
 * An item that both the service call and the local update need is shared through one pointer, so
 * results pass from the first to the second. The stash operation decides what survives a restart,
 * when CRequestStash::RebuildRequest calls these functions again; kinds with NoStash are lost
 * then.
 */
#include "replication/RequestKinds.h"

#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "replication/CFailureHandler.h"
#include "replication/CLocalReplicator.h"
#include "replication/CRemoteReplicator.h"
#include "replication/CRequestStash.h"
#include "replication/RequestKeys.h"
#include "webservice/json/CInvitation.h"

namespace RequestKinds {

namespace {

// Pairs the key with the request. The key and the operations are taken by value and moved on, so
// captured copies, including image pins, end up in the request itself.
KeyedRequest Make(std::string key,
                  RemoteOperation_t remote,
                  StashOperation_t stash,
                  LocalOperation_t local,
                  FailureOperation_t failure) {
  return KeyedRequest{std::move(key),
                      std::make_shared<ReplicationRequest>(std::move(remote), std::move(stash),
                                                           std::move(local), std::move(failure))};
}

}  // namespace

// UpdateLoopRow gets the very object that CreateLoopEx worked on, so anything the service call
// sets on it reaches the row. The stash operation needs only the local id.
KeyedRequest CreateLoop(const CLoopItem& loop) {
  auto copy = std::make_shared<CLoopItem>(loop);
  const DWORD id = loop.GetLocalId();
  return Make(
      RequestKey::CreateLoop(id), [copy](CRemoteReplicator& remote) { remote.CreateLoopEx(copy); },
      [id](CRequestStash& stash) { stash.CreateLoop(id); },
      [copy](CLocalReplicator& local) { local.UpdateLoopRow(copy, false); },
      [copy](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.CreateLoopFailed(copy, text, remote);
      });
}

// Sends the loop as copied here, but a restart sends the loop as its row is then, because only the
// id is stored. Nothing is written locally afterwards.
KeyedRequest UpdateLoop(const CLoopItem& loop) {
  auto copy = std::make_shared<CLoopItem>(loop);
  const DWORD id = loop.GetLocalId();
  return Make(
      RequestKey::UpdateLoop(id), [copy](CRemoteReplicator& remote) { remote.UpdateLoopEx(copy); },
      [id](CRequestStash& stash) { stash.UpdateLoop(id); }, NoLocal,
      [copy](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.UpdateLoopFailed(copy, text, remote);
      });
}

// Has no remote operation: while the program runs this request does nothing on the service, and
// its use is the stash row it leaves at shutdown. From that row RebuildRequest makes a
// RemoveLoopOnService, which does call the service.
KeyedRequest RemoveLoop(DWORD localLoopId, DWORD serverLoopId) {
  return Make(
      RequestKey::RemoveLoop(localLoopId), NoRemote,
      [serverLoopId](CRequestStash& stash) { stash.RemoveLoop(serverLoopId); }, NoLocal, NoFailure);
}

// Uses the same key as RemoveLoop for the same local loop, so the two cannot be told apart by key.
KeyedRequest RemoveLoopSubscription(DWORD localLoopId, DWORD serverLoopId) {
  return Make(
      RequestKey::RemoveLoop(localLoopId),
      [serverLoopId](CRemoteReplicator& remote) { remote.RemoveLoopSubscriptionEx(serverLoopId); },
      [serverLoopId](CRequestStash& stash) { stash.RemoveLoopSubscription(serverLoopId); }, NoLocal,
      NoFailure);
}

// The form used after a restart, when only the service id is known. Its stash operation writes the
// same kind of row again, so a removal that is still waiting at the next shutdown is not lost.
// Unlike RemoveLoop, it reports a failure.
KeyedRequest RemoveLoopOnService(DWORD serverLoopId) {
  return Make(
      RequestKey::RemoveLoopOnService(serverLoopId),
      [serverLoopId](CRemoteReplicator& remote) { remote.RemoveLoopEx(serverLoopId); },
      [serverLoopId](CRequestStash& stash) { stash.RemoveLoop(serverLoopId); }, NoLocal,
      [serverLoopId](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.RemoveLoopFailed(serverLoopId, text, remote);
      });
}

// Shares both the key and the failure handler with RemoveLoopOnService; only the service call and
// the stored kind differ. The kind must stay separate, or a restart would turn an ended
// subscription into the removal of the loop.
KeyedRequest RemoveLoopSubscriptionOnService(DWORD serverLoopId) {
  return Make(
      RequestKey::RemoveLoopOnService(serverLoopId),
      [serverLoopId](CRemoteReplicator& remote) { remote.RemoveLoopSubscriptionEx(serverLoopId); },
      [serverLoopId](CRequestStash& stash) { stash.RemoveLoopSubscription(serverLoopId); }, NoLocal,
      [serverLoopId](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.RemoveLoopFailed(serverLoopId, text, remote);
      });
}

// The ticket stands in for an id in the key, the stash row and the failure report. An empty ticket
// is not refused here; RebuildRequest checks for it before calling.
KeyedRequest SubscribeLoop(const std::string& ticket) {
  return Make(
      RequestKey::SubscribeLoop(ticket),
      [ticket](CRemoteReplicator& remote) { remote.SubscribeLoop(ticket); },
      [ticket](CRequestStash& stash) { stash.SubscribeLoop(ticket); }, NoLocal,
      [ticket](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.SubscribeLoopFailed(ticket, text, remote);
      });
}

KeyedRequest SendInvitation(DWORD localLoopId,
                            const std::string& firstName,
                            const std::string& lastName,
                            const std::string& senderAddress,
                            const std::string& message,
                            const std::vector<std::string>& recipients) {
  // Without recipients the result has an empty key and no request in it, so a caller can tell that
  // there is nothing to queue.
  if (recipients.empty()) return KeyedRequest{};
  auto invitation = std::make_shared<CInvitation>();
  invitation->SetSender(firstName, lastName, senderAddress);
  invitation->SetMessage(message);
  for (const std::string& recipient : recipients)
    invitation->AddRecipient(recipient);
  // The key is empty and nothing is stashed, so a waiting invitation does not survive a restart.
  // The failure handler gets the loop id, not the invitation.
  return Make(
      "",
      [localLoopId, invitation](CRemoteReplicator& remote) {
        remote.SendInvitationEx(localLoopId, invitation);
      },
      NoStash, NoLocal,
      [localLoopId](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.SendInvitationFailed(localLoopId, text, remote);
      });
}

// `mayHaveRun` is for creations read back from the stash that may have reached the service before
// the program ended. `prefetch` is only passed on to UpdateFrameRow. The thumbnail path may be
// empty, as for a frame whose row is gone.
KeyedRequest CreateFrame(const CFrameItem& frame,
                         const std::string& thumbnailPath,
                         bool prefetch,
                         bool mayHaveRun) {
  auto copy = std::make_shared<CFrameItem>(frame);
  const DWORD loop = frame.GetLoopId();
  const DWORD id = frame.GetLocalId();
  // The thumbnail it sends stays in its cache until the request ends.
  CImagePin pin = PinImage(GetThumbnailImageCache(), loop, id);
  // The pin is captured by the remote operation although its body does not use it: the capture
  // keeps it alive as long as that lambda. Taken out of the list, it would end when this function
  // returns, before the upload has run.
  return Make(
      RequestKey::CreateFrame(loop, id),
      [copy, thumbnailPath, mayHaveRun, pin](CRemoteReplicator& remote) {
        // Adoption comes first, so that a frame the service already has is not created twice; if
        // it succeeds, nothing is sent. With `mayHaveRun` false the question is skipped and the
        // frame is created at once.
        if (mayHaveRun && remote.AdoptCreatedFrame(copy)) return;
        remote.CreateFrameEx(copy, thumbnailPath);
      },
      [loop, id](CRequestStash& stash) { stash.CreateFrame(loop, id); },
      [copy, prefetch](CLocalReplicator& local) { local.UpdateFrameRow(copy, prefetch); },
      [copy](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.CreateFrameFailed(copy, text, remote);
      });
}

// The ids are captured apart from the copy because the stash operation needs only them. For loop 3
// and frame 17 it stores 3 and 17, and the changed contents must be in the database to survive a
// restart.
KeyedRequest UpdateFrame(const CFrameItem& frame) {
  auto copy = std::make_shared<CFrameItem>(frame);
  const DWORD loop = frame.GetLoopId();
  const DWORD id = frame.GetLocalId();
  return Make(
      RequestKey::UpdateFrame(loop, id),
      [copy](CRemoteReplicator& remote) { remote.UpdateFrameEx(copy); },
      [loop, id](CRequestStash& stash) { stash.UpdateFrame(loop, id); }, NoLocal,
      [copy](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.UpdateFrameFailed(copy, text, remote);
      });
}

// The pin's cache follows the kind: thumbnails are held in the thumbnail cache, frame and zoom
// images both in the zoom cache. RebuildRequest looks in the same caches for the path, so the two
// choices must stay alike.
KeyedRequest FrameImage(EFrameImageRequest kind,
                        DWORD localLoopId,
                        DWORD localFrameId,
                        const std::string& imagePath) {
  const DWORD loop = localLoopId;
  const DWORD frame = localFrameId;
  // The image it sends stays in its cache until the request ends.
  CImagePin pin = PinImage(kind == EFrameImageRequest::kThumbnailImage ? GetThumbnailImageCache()
                                                                       : GetZoomImageCache(),
                           loop, frame);
  // The thumbnail differs in key, service call, stored kind and failure handler, so it is built
  // completely here. As in CreateFrame, the captured pin must stay in the list even though the
  // body does not use it.
  if (kind == EFrameImageRequest::kThumbnailImage) {
    return Make(
        RequestKey::SetThumbnailImage(loop, frame),
        [loop, frame, imagePath, pin](CRemoteReplicator& remote) {
          remote.SetThumbnailImageEx(loop, frame, imagePath);
        },
        [loop, frame](CRequestStash& stash) { stash.SetThumbnailImage(loop, frame); }, NoLocal,
        [loop, frame](CFailureHandler& failure, const std::string& text, bool remote) {
          failure.SetThumbnailImageFailed(loop, frame, text, remote);
        });
  }
  // A new zoom image goes up as the frame image, under a key of its own; a
  // restart brings it back as a frame image upload.
  std::string key = kind == EFrameImageRequest::kZoomImage ? RequestKey::SetZoomImage(loop, frame)
                                                           : RequestKey::SetFrameImage(loop, frame);
  // The key is the only thing that differs between a zoom and a frame image here. Both call
  // SetFrameImageEx and both are stored as SetFrameImage.
  return Make(
      std::move(key),
      [loop, frame, imagePath, pin](CRemoteReplicator& remote) {
        remote.SetFrameImageEx(loop, frame, imagePath);
      },
      [loop, frame](CRequestStash& stash) { stash.SetFrameImage(loop, frame); }, NoLocal,
      [loop, frame](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.SetFrameImageFailed(loop, frame, text, remote);
      });
}

KeyedRequest IncrementViewCount(DWORD localLoopId, DWORD localFrameId, DWORD viewCount) {
  // One number shared by two operations: the service call can change it, and the local update then
  // sees the changed value. Capturing the DWORD itself would give each lambda a separate copy.
  auto counter = std::make_shared<DWORD>(viewCount);
  const DWORD loop = localLoopId;
  const DWORD frame = localFrameId;
  // Has no key and no stash row, so each call makes an independent request that ends with the
  // program.
  return Make(
      "",
      [loop, frame, counter](CRemoteReplicator& remote) {
        remote.IncrementViewCount(loop, frame, counter);
      },
      NoStash,
      [loop, frame, counter](CLocalReplicator& local) {
        local.IncrementViewCount(loop, frame, counter);
      },
      [loop, frame](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.IgnoreFailure(loop, frame, text, remote);
      });
}

// The copy is shared by adoption, creation and the local update, so the row is updated from the
// same object whichever of the two service calls was used.
KeyedRequest CreateComment(const CCommentItem& comment, bool mayHaveRun) {
  auto copy = std::make_shared<CCommentItem>(comment);
  const DWORD loop = comment.GetLoopId();
  const DWORD id = comment.GetLocalId();
  return Make(
      RequestKey::CreateComment(loop, comment.GetFrameId(), id),
      [copy, mayHaveRun](CRemoteReplicator& remote) {
        // As for frames, a comment that may already be on the service is looked for first and
        // created only if it is not adopted.
        if (mayHaveRun && remote.AdoptCreatedComment(copy)) return;
        remote.CreateCommentEx(copy);
      },
      [loop, id](CRequestStash& stash) { stash.CreateComment(loop, id); },
      [copy](CLocalReplicator& local) { local.UpdateCommentEx(copy); },
      [copy](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.CreateCommentFailed(copy, text, remote);
      });
}

// The caller supplies the key because it depends on what is known: RebuildRequest passes one made
// by RemoveFrameOnService. The operations use service ids in either case.
KeyedRequest RemoveFrame(const std::string& key, DWORD serverLoopId, DWORD serverFrameId) {
  const DWORD loop = serverLoopId;
  const DWORD item = serverFrameId;
  return Make(
      key, [loop, item](CRemoteReplicator& remote) { remote.RemoveFrameEx(loop, item); },
      [loop, item](CRequestStash& stash) { stash.RemoveFrame(loop, item); }, NoLocal,
      [loop, item](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.RemoveFrameFailed(loop, item, text, remote);
      });
}

// Takes its key from the caller like RemoveFrame. The stash row keeps the loop id first and the
// comment id second, the order in which RebuildRequest reads them back.
KeyedRequest RemoveComment(const std::string& key, DWORD serverLoopId, DWORD serverCommentId) {
  const DWORD loop = serverLoopId;
  const DWORD item = serverCommentId;
  return Make(
      key, [loop, item](CRemoteReplicator& remote) { remote.RemoveCommentEx(loop, item); },
      [loop, item](CRequestStash& stash) { stash.RemoveComment(loop, item); }, NoLocal,
      [loop, item](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.RemoveCommentFailed(loop, item, text, remote);
      });
}

// The key is a constant, so all profile requests carry the same one. The profile is neither
// stashed nor followed by a local update, and a failure has no handler.
KeyedRequest SetUserProfile(const CUserProfile& profile) {
  auto copy = std::make_shared<CUserProfile>(profile);
  return Make(
      RequestKey::kUserProfile,
      [copy](CRemoteReplicator& remote) { remote.SetUserProfileEx(copy); }, NoStash, NoLocal,
      NoFailure);
}

KeyedRequest ReportAbuse(DWORD serverLoopId,
                         DWORD serverFrameId,
                         bool adult,
                         bool offensive,
                         bool copyright,
                         bool other,
                         const std::string& message) {
  // [=] copies the flags, the ids and also the text behind the `message` reference, so the report
  // does not depend on the caller's string. All reports share one constant key and none is kept
  // across a restart.
  return Make(
      RequestKey::kReportAbuse,
      [=](CRemoteReplicator& remote) {
        remote.ReportAbuseEx(serverLoopId, serverFrameId, adult, offensive, copyright, other,
                             message);
      },
      NoStash, NoLocal, NoFailure);
}

}  // namespace RequestKinds
