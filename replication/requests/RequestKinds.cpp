/*
 * Builds the jobs that the replication queue runs: a key plus a remote, stash, local and failure
 * operation, bundled by Make. The operations own copies of what they need, so a job does not
 * depend on the caller's objects, and where the remote and local operations share a copy, the
 * second sees what the first changed in it. The stash operation saves a StashRow with the kind,
 * two numbers and a text. FromStash goes the other way: it finds the kind in kStashEntries and
 * lets that entry's function rebuild the request, or return an empty KeyedRequest when there is
 * nothing to send.
 */
#include "replication/requests/RequestKinds.h"

#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "foundation/log/Logger.h"
#include "replication/workers/CFailureHandler.h"
#include "replication/workers/CLocalReplicator.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/workers/CRequestStash.h"
#include "replication/requests/RequestKeys.h"
#include "webservice/json/CInvitation.h"

namespace RequestKinds {

namespace {

KeyedRequest Make(std::string key,
                  RemoteOperation_t remote,
                  StashOperation_t stash,
                  LocalOperation_t local,
                  FailureOperation_t failure) {
  return KeyedRequest{std::move(key),
                      std::make_shared<ReplicationRequest>(std::move(remote), std::move(stash),
                                                           std::move(local), std::move(failure))};
}

// The stash operation that stores a row of `kind`.
StashOperation_t Stash(StashKind kind, DWORD value1, DWORD value2 = 0, std::string text = {}) {
  // The row is put together now and held by value, so it can be stored long after the arguments
  // are gone.
  return [row = StashRow{kind, value1, value2, std::move(text)}](CRequestStash& stash) {
    stash.Store(row);
  };
}

}  // namespace

// The stash row holds just the local id, because LoopFromStash reads the loop's data again when it
// rebuilds the request. The same copy goes to CreateLoopEx and then to UpdateLoopRow, so both must
// keep capturing the shared pointer and not separate copies of the loop.
KeyedRequest CreateLoop(const CLoopItem& loop) {
  auto copy = std::make_shared<CLoopItem>(loop);
  const DWORD id = loop.GetLocalId();
  return Make(
      RequestKey::CreateLoop(id), [copy](CRemoteReplicator& remote) { remote.CreateLoopEx(copy); },
      Stash(StashKind::kCreateLoop, id),
      [copy](CLocalReplicator& local) { local.UpdateLoopRow(copy, false); },
      [copy](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.CreateLoopFailed(copy, text, remote);
      });
}

KeyedRequest UpdateLoop(const CLoopItem& loop) {
  auto copy = std::make_shared<CLoopItem>(loop);
  const DWORD id = loop.GetLocalId();
  return Make(
      RequestKey::UpdateLoop(id), [copy](CRemoteReplicator& remote) { remote.UpdateLoopEx(copy); },
      Stash(StashKind::kUpdateLoop, id), NoLocal,
      [copy](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.UpdateLoopFailed(copy, text, remote);
      });
}

// Key and row name the loop differently: the key has the local id, the row the service's id, which
// is all RemoveLoopFromStash needs.
KeyedRequest RemoveLoop(DWORD localLoopId, DWORD serverLoopId) {
  return Make(RequestKey::RemoveLoop(localLoopId), NoRemote,
              Stash(StashKind::kRemoveLoop, serverLoopId), NoLocal, NoFailure);
}

// Uses the same key as RemoveLoop, so of the two requests for one loop the newer replaces the
// older. The stash kinds differ, which lets the rebuilt request call the right remote method.
KeyedRequest RemoveLoopSubscription(DWORD localLoopId, DWORD serverLoopId) {
  return Make(
      RequestKey::RemoveLoop(localLoopId),
      [serverLoopId](CRemoteReplicator& remote) { remote.RemoveLoopSubscriptionEx(serverLoopId); },
      Stash(StashKind::kRemoveLoopSubscription, serverLoopId), NoLocal, NoFailure);
}

// Needs no local id, so it can be built from a stash row alone. It writes the same kind of row
// again, so a request that is stashed a second time loses nothing.
KeyedRequest RemoveLoopOnService(DWORD serverLoopId) {
  return Make(
      RequestKey::RemoveLoopOnService(serverLoopId),
      [serverLoopId](CRemoteReplicator& remote) { remote.RemoveLoopEx(serverLoopId); },
      Stash(StashKind::kRemoveLoop, serverLoopId), NoLocal,
      [serverLoopId](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.RemoveLoopFailed(serverLoopId, text, remote);
      });
}

// Shares its key with RemoveLoopOnService and also its failure operation; the remote call and the
// stash kind are what differ.
KeyedRequest RemoveLoopSubscriptionOnService(DWORD serverLoopId) {
  return Make(
      RequestKey::RemoveLoopOnService(serverLoopId),
      [serverLoopId](CRemoteReplicator& remote) { remote.RemoveLoopSubscriptionEx(serverLoopId); },
      Stash(StashKind::kRemoveLoopSubscription, serverLoopId), NoLocal,
      [serverLoopId](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.RemoveLoopFailed(serverLoopId, text, remote);
      });
}

// The one kind that uses the text of a stash row; its two numbers stay 0. The row must hold the
// full ticket, since the fingerprint in the key cannot be turned back into it.
KeyedRequest SubscribeLoop(const std::string& ticket) {
  return Make(
      RequestKey::SubscribeLoop(ticket),
      [ticket](CRemoteReplicator& remote) { remote.SubscribeLoop(ticket); },
      Stash(StashKind::kSubscribeLoop, 0, 0, ticket), NoLocal,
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
  // Without recipients there is nothing to send, and the caller gets an empty KeyedRequest, just
  // as from a stash row that needs no request.
  if (recipients.empty()) return KeyedRequest{};
  auto invitation = std::make_shared<CInvitation>();
  invitation->SetSender(firstName, lastName, senderAddress);
  invitation->SetMessage(message);
  for (const std::string& recipient : recipients)
    invitation->AddRecipient(recipient);
  // Has an empty key and no stash operation, so an invitation that was not sent is not written to
  // the stash.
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

KeyedRequest CreateFrame(const CFrameItem& frame,
                         const std::string& thumbnailPath,
                         CreateFrameOptions options) {
  // Copied out of `options` so that the closures below capture plain flags.
  const bool prefetch = options.prefetch;
  const bool mayHaveRun = options.mayHaveRun;
  auto copy = std::make_shared<CFrameItem>(frame);
  const DWORD loop = frame.GetLoopId();
  const DWORD id = frame.GetLocalId();
  // The thumbnail it sends stays in its cache until the request ends.
  CImagePin pin = PinImage(GetThumbnailImageCache(), loop, id);
  // The remote operation captures `pin` without using it: the capture is what keeps the pin alive
  // as long as the job. Removed from the list, the pin would end when this function returns,
  // before the upload has run.
  return Make(
      RequestKey::CreateFrame(loop, id),
      [copy, thumbnailPath, mayHaveRun, pin](CRemoteReplicator& remote) {
        // With mayHaveRun set, an earlier run may have created the frame without its answer being
        // stored. A true result from AdoptCreatedFrame ends the operation as a success, so the
        // frame is not created twice, and the local operation then stores `copy` as after a normal
        // creation. For a fresh request the flag is false and the lookup is skipped.
        if (mayHaveRun && remote.AdoptCreatedFrame(copy)) return;
        remote.CreateFrameEx(copy, thumbnailPath);
      },
      Stash(StashKind::kCreateFrame, loop, id),
      [copy, prefetch](CLocalReplicator& local) { local.UpdateFrameRow(copy, prefetch); },
      [copy](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.CreateFrameFailed(copy, text, remote);
      });
}

// There is no local operation, as the change came from the local frame; a failure hands the copy
// to the failure handler.
KeyedRequest UpdateFrame(const CFrameItem& frame) {
  auto copy = std::make_shared<CFrameItem>(frame);
  const DWORD loop = frame.GetLoopId();
  const DWORD id = frame.GetLocalId();
  return Make(
      RequestKey::UpdateFrame(loop, id),
      [copy](CRemoteReplicator& remote) { remote.UpdateFrameEx(copy); },
      Stash(StashKind::kUpdateFrame, loop, id), NoLocal,
      [copy](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.UpdateFrameFailed(copy, text, remote);
      });
}

KeyedRequest FrameImage(EFrameImageRequest kind,
                        DWORD localLoopId,
                        DWORD localFrameId,
                        const std::string& imagePath) {
  const DWORD loop = localLoopId;
  const DWORD frame = localFrameId;
  // The image it sends stays in its cache until the request ends.
  CImagePin pin = PinImage(
      kind == EFrameImageRequest::kThumbnailImage ? GetThumbnailImageCache() : GetZoomImageCache(),
      loop, frame);
  // Thumbnails have a key, remote call, stash kind and failure method of their own, while frame
  // and zoom images share everything below except the key.
  if (kind == EFrameImageRequest::kThumbnailImage) {
    return Make(
        RequestKey::SetThumbnailImage(loop, frame),
        [loop, frame, imagePath, pin](CRemoteReplicator& remote) {
          remote.SetThumbnailImageEx(loop, frame, imagePath);
        },
        Stash(StashKind::kSetThumbnailImage, loop, frame), NoLocal,
        [loop, frame](CFailureHandler& failure, const std::string& text, bool remote) {
          failure.SetThumbnailImageFailed(loop, frame, text, remote);
        });
  }
  // A new zoom image goes up as the frame image, under a key of its own; a
  // restart brings it back as a frame image upload.
  std::string key = kind == EFrameImageRequest::kZoomImage ? RequestKey::SetZoomImage(loop, frame)
                                                           : RequestKey::SetFrameImage(loop, frame);
  // As the keys differ, a frame image and a zoom image of one frame can wait side by side without
  // one replacing the other. Both store a kSetFrameImage row. The pin is captured for its
  // lifetime, as in CreateFrame.
  return Make(
      std::move(key),
      [loop, frame, imagePath, pin](CRemoteReplicator& remote) {
        remote.SetFrameImageEx(loop, frame, imagePath);
      },
      Stash(StashKind::kSetFrameImage, loop, frame), NoLocal,
      [loop, frame](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.SetFrameImageFailed(loop, frame, text, remote);
      });
}

KeyedRequest IncrementViewCount(DWORD localLoopId, DWORD localFrameId, DWORD viewCount) {
  // Shared between the two operations: what the remote one leaves in the counter is what the local
  // one gets. Capturing the number by value would give each its own copy.
  auto counter = std::make_shared<DWORD>(viewCount);
  const DWORD loop = localLoopId;
  const DWORD frame = localFrameId;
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
        // A failed count goes to IgnoreFailure, unlike the other kinds, which have a failure
        // method named after them or none.
        failure.IgnoreFailure(loop, frame, text, remote);
      });
}

// The key includes the frame id but the stash row does not: CreateCommentFromStash reads the
// comment again by its local id and takes the frame from there.
KeyedRequest CreateComment(const CCommentItem& comment, bool mayHaveRun) {
  auto copy = std::make_shared<CCommentItem>(comment);
  const DWORD loop = comment.GetLoopId();
  const DWORD id = comment.GetLocalId();
  return Make(
      RequestKey::CreateComment(loop, comment.GetFrameId(), id),
      [copy, mayHaveRun](CRemoteReplicator& remote) {
        // Works as in CreateFrame: a comment that an earlier run already created is adopted and
        // not sent a second time.
        if (mayHaveRun && remote.AdoptCreatedComment(copy)) return;
        remote.CreateCommentEx(copy);
      },
      Stash(StashKind::kCreateComment, loop, id),
      [copy](CLocalReplicator& local) { local.UpdateCommentEx(copy); },
      [copy](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.CreateCommentFailed(copy, text, remote);
      });
}

// The caller supplies the key, because a removal may be queued under local ids or, when rebuilt
// from the stash, under service ids. The remote call, the stash row and the failure method use the
// service's ids in either case.
KeyedRequest RemoveFrame(const std::string& key, DWORD serverLoopId, DWORD serverFrameId) {
  const DWORD loop = serverLoopId;
  const DWORD item = serverFrameId;
  return Make(
      key, [loop, item](CRemoteReplicator& remote) { remote.RemoveFrameEx(loop, item); },
      Stash(StashKind::kRemoveFrame, loop, item), NoLocal,
      [loop, item](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.RemoveFrameFailed(loop, item, text, remote);
      });
}

// The key comes from the caller for the same reason as in RemoveFrame; both numbers are service
// ids.
KeyedRequest RemoveComment(const std::string& key, DWORD serverLoopId, DWORD serverCommentId) {
  const DWORD loop = serverLoopId;
  const DWORD item = serverCommentId;
  return Make(
      key, [loop, item](CRemoteReplicator& remote) { remote.RemoveCommentEx(loop, item); },
      Stash(StashKind::kRemoveComment, loop, item), NoLocal,
      [loop, item](CFailureHandler& failure, const std::string& text, bool remote) {
        failure.RemoveCommentFailed(loop, item, text, remote);
      });
}

// The key is fixed, so a newer profile replaces one still waiting in the queue. Nothing is
// stashed.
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
  return Make(
      RequestKey::kReportAbuse,
      [=](CRemoteReplicator& remote) {
        remote.ReportAbuseEx(serverLoopId, serverFrameId, adult, offensive, copyright, other,
                             message);
      },
      NoStash, NoLocal, NoFailure);
}

namespace {

constexpr char kImageGoneText[] = "The image file of the photo is missing.";

// The cached file of the frame in `cache`; false when the cache does not
// hold it (or there is no cache).
bool CachedPath(const std::shared_ptr<CImageCache>& cache,
                DWORD loopId,
                DWORD frameId,
                std::string& path) {
  // On false `path` is left as it was, so callers must look at the result before using it.
  if (!cache || !cache->Contains(loopId, frameId)) return false;
  CString cached;
  cache->GetPath(loopId, frameId, cached);
  path = cached.str();
  return true;
}

// Serves both loop kinds. The unnamed flag is there because the rebuild functions share the
// signature that StashEntry expects.
KeyedRequest LoopFromStash(CRequestStash& stash, const StashRow& row, bool) {
  auto loop = std::make_shared<CLoopItem>();
  stash.GetLoopById(row.value1, loop);
  // An update is rebuilt from the loop as it is stored now, so later local changes go along with
  // it.
  if (row.kind == StashKind::kUpdateLoop) return UpdateLoop(*loop);
  // A loop that has a service id was already created there; sending the creation again would make
  // a second one.
  if (loop->GetLoopId() != 0) return {};
  return CreateLoop(*loop);
}

KeyedRequest RemoveLoopFromStash(CRequestStash&, const StashRow& row, bool) {
  return RemoveLoopOnService(row.value1);
}

KeyedRequest RemoveLoopSubscriptionFromStash(CRequestStash&, const StashRow& row, bool) {
  return RemoveLoopSubscriptionOnService(row.value1);
}

KeyedRequest SubscribeLoopFromStash(CRequestStash&, const StashRow& row, bool) {
  if (row.text.empty()) {
    GetLogger()->Error("Empty ticket found from Request Stash...");
    return {};
  }
  return SubscribeLoop(row.text);
}

KeyedRequest CreateFrameFromStash(CRequestStash& stash, const StashRow& row, bool mayHaveRun) {
  const DWORD loopId = row.value1;
  const DWORD frameId = row.value2;
  // This check has to come before GetFrameById, which needs a row to read. It applies just to
  // creations that may have run.
  if (mayHaveRun && !stash.FrameRowExists(loopId, frameId)) {
    // Removed before its creation's answer came: what the service made of
    // it must go as well (found as an own photo no row knows).
    CFrameItem gone;
    // The two local ids are all that is known of the frame, hence the empty thumbnail path. The
    // mayHaveRun flag makes the remote operation begin with AdoptCreatedFrame.
    gone.SetLoopId(loopId);
    gone.SetLocalId(frameId);
    return CreateFrame(gone, std::string(), {.prefetch = true, .mayHaveRun = true});
  }
  auto frame = std::make_shared<CFrameItem>();
  stash.GetFrameById(loopId, frameId, frame);
  // A service id in the row shows that the creation was completed and its result stored, so the
  // stash row is dropped without a message.
  if (frame->GetFrameId() != 0) return {};
  std::string path;
  if (!CachedPath(GetThumbnailImageCache(), loopId, frameId, path)) {
    // The photo can never reach the service: the user hears it, as of any
    // failed creation.
    GetLogger()->Error("The stored creation of frame %u of loop %u has lost its thumbnail", frameId,
                       loopId);
    // No request exists yet whose failure operation could report this, so the handler is called
    // directly. The false says that the client failed, not the service.
    CFailureHandler failure;
    failure.CreateFrameFailed(frame, kImageGoneText, false);
    return {};
  }
  return CreateFrame(*frame, path, {.prefetch = true, .mayHaveRun = mayHaveRun});
}

// Reads the frame again, so the request carries its present data and not that of the time it was
// stashed.
KeyedRequest UpdateFrameFromStash(CRequestStash& stash, const StashRow& row, bool) {
  auto frame = std::make_shared<CFrameItem>();
  stash.GetFrameById(row.value1, row.value2, frame);
  return UpdateFrame(*frame);
}

KeyedRequest RemoveFrameFromStash(CRequestStash&, const StashRow& row, bool) {
  // The loop usually still exists locally: its pending work must keep
  // showing this removal.
  DWORD localLoopId = 0;
  // value1 is the service's loop id and value2 the service's frame id. Example: 700 and 90 with
  // local loop 12 give a key under "/FrameItem/RemoveFrame/12/"; if the lookup is skipped or
  // fails, the key begins "/FrameItem/RemoveFrame/server/700/" instead. The removal is rebuilt
  // either way.
  if (row.value1 != 0) {
    try {
      CRequestStash::GetLocalIdForLoopId(row.value1, localLoopId);
    } catch (const CServiceException&) {
      // Set back to 0 in case the lookup changed the variable before it threw; a wrong id would
      // file the removal under another loop.
      localLoopId = 0;
    }
  }
  return RemoveFrame(RequestKey::RemoveFrameOnService(localLoopId, row.value1, row.value2),
                     row.value1, row.value2);
}

KeyedRequest FrameImageFromStash(CRequestStash& stash, const StashRow& row, bool) {
  // Just two kinds lead here, so whatever is not a thumbnail is a frame image, whose file is
  // looked up in the zoom image cache.
  const bool thumbnail = row.kind == StashKind::kSetThumbnailImage;
  const DWORD loopId = row.value1;
  const DWORD frameId = row.value2;
  std::string path;
  if (!CachedPath(thumbnail ? GetThumbnailImageCache() : GetZoomImageCache(), loopId, frameId,
                  path)) {
    // If the frame is gone too, the upload has lost its purpose and is dropped silently. If the
    // frame still exists, the user is told that its image could not be sent.
    if (!stash.FrameRowExists(loopId, frameId)) return {};
    GetLogger()->Error("The stored upload of an image of frame %u of loop %u lost its file",
                       frameId, loopId);
    CFailureHandler failure;
    if (thumbnail) {
      failure.SetThumbnailImageFailed(loopId, frameId, kImageGoneText, false);
    } else {
      failure.SetFrameImageFailed(loopId, frameId, kImageGoneText, false);
    }
    return {};
  }
  // A former zoom upload comes back as kFrameImage and so takes the SetFrameImage key, because the
  // row does not record which of the two it was.
  return FrameImage(
      thumbnail ? EFrameImageRequest::kThumbnailImage : EFrameImageRequest::kFrameImage, loopId,
      frameId, path);
}

KeyedRequest CreateCommentFromStash(CRequestStash& stash, const StashRow& row, bool mayHaveRun) {
  auto comment = std::make_shared<CCommentItem>();
  // value2 is the comment's local id and is enough to find it; the loop in value1 is not needed.
  stash.GetCommentById(row.value2, comment);
  // As with loops and frames, a service id means that the comment was already created.
  if (comment->GetCommentId() != 0) return {};
  return CreateComment(*comment, mayHaveRun);
}

// value2, the service's comment id, makes the key by itself; value1, the service's loop id, is
// needed for the remote call.
KeyedRequest RemoveCommentFromStash(CRequestStash&, const StashRow& row, bool) {
  return RemoveComment(RequestKey::RemoveCommentOnService(row.value2), row.value1, row.value2);
}

// Ties a stash kind to its text name, used by StashName and StashKindNamed, and to the function
// that rebuilds its request. Different kinds may share a function, which then looks at row.kind.
struct StashEntry {
  StashKind kind;
  const char* name;
  KeyedRequest (*rebuild)(CRequestStash& stash, const StashRow& row, bool mayHaveRun);
};

// In the order of StashKind.
constexpr StashEntry kStashEntries[] = {
    {StashKind::kCreateLoop, "CreateLoop", LoopFromStash},
    {StashKind::kUpdateLoop, "UpdateLoop", LoopFromStash},
    {StashKind::kRemoveLoop, "RemoveLoop", RemoveLoopFromStash},
    {StashKind::kRemoveLoopSubscription, "RemoveLoopSubscription", RemoveLoopSubscriptionFromStash},
    {StashKind::kSubscribeLoop, "SubscribeLoop", SubscribeLoopFromStash},
    {StashKind::kCreateFrame, "CreateFrame", CreateFrameFromStash},
    {StashKind::kUpdateFrame, "UpdateFrame", UpdateFrameFromStash},
    {StashKind::kRemoveFrame, "RemoveFrame", RemoveFrameFromStash},
    {StashKind::kSetThumbnailImage, "SetThumbnailImage", FrameImageFromStash},
    {StashKind::kSetFrameImage, "SetFrameImage", FrameImageFromStash},
    {StashKind::kCreateComment, "CreateComment", CreateCommentFromStash},
    {StashKind::kRemoveComment, "RemoveComment", RemoveCommentFromStash},
};

// EntryOf uses the kind as an index, so position and value must agree. Evaluated at compile time:
// were the rows of kRemoveLoop and kRemoveLoopSubscription swapped, the build would stop here and
// not rebuild the wrong request at run time. A new kind needs a row at the position of its enum
// value.
constexpr bool EntriesInKindOrder() {
  for (size_t i = 0; i < std::size(kStashEntries); ++i) {
    if (static_cast<size_t>(kStashEntries[i].kind) != i) return false;
  }
  return true;
}
static_assert(EntriesInKindOrder(), "the stash table is indexed by StashKind");

// Does no range check: `kind` must be a value that has a row in the table. Text from outside
// should come through StashKindNamed, which yields such values or none.
const StashEntry& EntryOf(StashKind kind) {
  return kStashEntries[static_cast<size_t>(kind)];
}

}  // namespace

const char* StashName(StashKind kind) {
  return EntryOf(kind).name;
}

// The inverse of StashName. Names are compared exactly, including letter case, and an unknown one
// gives nullopt, which the caller has to handle.
std::optional<StashKind> StashKindNamed(std::string_view name) {
  for (const StashEntry& entry : kStashEntries) {
    if (name == entry.name) return entry.kind;
  }
  return std::nullopt;
}

// An empty result is not an error: the work is already done, has lost its purpose, or its failure
// has been logged or reported by the rebuild function. `mayHaveRun` matters just to the creations
// of frames and comments; exceptions from reading the stored items pass through, except in the
// loop id lookup of RemoveFrameFromStash.
KeyedRequest FromStash(CRequestStash& stash, const StashRow& row, bool mayHaveRun) {
  return EntryOf(row.kind).rebuild(stash, row, mayHaveRun);
}

}  // namespace RequestKinds
