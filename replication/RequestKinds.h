#pragma once
// The catalogue of replication request kinds: for each kind, the key it is
// queued under and the request that binds the four worker operations to the
// request's own copies of items, texts and counters. The manager's queuing
// functions and the stash loader both build their requests here, so a kind
// brought back after a restart runs the same operations as when first
// queued (with the differences the stash loader asks for by argument).
//
// Building a request changes nothing and calls no service; the caller
// queues it.
#include <memory>
#include <string>
#include <vector>

#include "data/ReplicationLink.h"
#include "platform/types.h"
#include "replication/ReplicationRequest.h"

class CCommentItem;
class CFrameItem;
class CLoopItem;
class CUserProfile;

struct KeyedRequest {
  std::string key;
  std::shared_ptr<ReplicationRequest> request;
};

namespace RequestKinds {

// Remote CreateLoopEx, local UpdateLoopRow (no ownership event).
KeyedRequest CreateLoop(const CLoopItem& loop);
KeyedRequest UpdateLoop(const CLoopItem& loop);
// An own loop the service has already removed: nothing runs; only a
// restart turns the stashed row into a removal on the service.
KeyedRequest RemoveLoop(DWORD localLoopId, DWORD serverLoopId);
// Leaving a joined loop; no failure operation.
KeyedRequest RemoveLoopSubscription(DWORD localLoopId, DWORD serverLoopId);
// The two removals as the stash loader rebuilds them: both call the service
// and report failures, under a key of the service id that no key of a
// local id can equal.
KeyedRequest RemoveLoopOnService(DWORD serverLoopId);
KeyedRequest RemoveLoopSubscriptionOnService(DWORD serverLoopId);
KeyedRequest SubscribeLoop(const std::string& ticket);
// Nothing for an empty recipient list (the request is null).
KeyedRequest SendInvitation(DWORD localLoopId,
                            const std::string& firstName,
                            const std::string& lastName,
                            const std::string& senderAddress,
                            const std::string& message,
                            const std::vector<std::string>& recipients);

// `prefetch`: the local operation also fetches the frame for a secure
// screen saver (the stash loader's form). `mayHaveRun`: the request was
// running when the program ended, so the service may hold the item
// already; an own item there that no local row knows is taken instead of
// creating another.
KeyedRequest CreateFrame(const CFrameItem& frame,
                         const std::string& thumbnailPath,
                         bool prefetch,
                         bool mayHaveRun = false);
KeyedRequest UpdateFrame(const CFrameItem& frame);
KeyedRequest FrameImage(EFrameImageRequest kind,
                        DWORD localLoopId,
                        DWORD localFrameId,
                        const std::string& imagePath);
KeyedRequest IncrementViewCount(DWORD localLoopId, DWORD localFrameId, DWORD viewCount);
// Keyed by the comment's loop, frame (0: the whole loop) and local id.
KeyedRequest CreateComment(const CCommentItem& comment, bool mayHaveRun = false);
// Removals by service ids under the key given (local ids when queued, the
// service-id forms of RequestKey when rebuilt).
KeyedRequest RemoveFrame(const std::string& key, DWORD serverLoopId, DWORD serverFrameId);
KeyedRequest RemoveComment(const std::string& key, DWORD serverLoopId, DWORD serverCommentId);

KeyedRequest SetUserProfile(const CUserProfile& profile);
KeyedRequest ReportAbuse(DWORD serverLoopId,
                         DWORD serverFrameId,
                         bool adult,
                         bool offensive,
                         bool copyright,
                         bool other,
                         const std::string& message);

}  // namespace RequestKinds
