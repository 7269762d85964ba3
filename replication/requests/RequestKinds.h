#pragma once
// The catalogue of replication request kinds: for each kind, the key it is
// queued under and the request that binds the four worker operations to the
// request's own copies of items, texts and counters. The manager's queuing
// functions and the stash loader both build their requests here, so a kind
// brought back after a restart runs the same operations as when first
// queued (with the differences the stash loader asks for by argument).
//
// Each kind that outlives a restart is kept as a stash row: its name and up
// to two numbers and one text. The catalogue holds the name, the row's form
// and how a row becomes a request again, so storing and rebuilding are
// lookups in one table.
//
// Building a request changes nothing and calls no service; the caller
// queues it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/ReplicationLink.h"
#include "platform/types.h"
#include "replication/requests/ReplicationRequest.h"

class CCommentItem;
class CFrameItem;
class CLoopItem;
class CUserProfile;

struct KeyedRequest {
  std::string key;
  std::shared_ptr<ReplicationRequest> request;
};

class CRequestStash;

// The kinds kept across a restart, with what their rows hold.
enum class StashKind {
  kCreateLoop,              // local loop id
  kUpdateLoop,              // local loop id
  kRemoveLoop,              // service loop id
  kRemoveLoopSubscription,  // service loop id
  kSubscribeLoop,           // text: the ticket
  kCreateFrame,             // local loop id, local frame id
  kUpdateFrame,             // local loop id, local frame id
  kRemoveFrame,             // service loop id, service frame id
  kSetThumbnailImage,       // local loop id, local frame id
  kSetFrameImage,           // local loop id, local frame id
  kCreateComment,           // local loop id, local comment id
  kRemoveComment,           // service loop id, service comment id
};

struct StashRow {
  StashKind kind;
  DWORD value1 = 0;
  DWORD value2 = 0;
  std::string text;
};

namespace RequestKinds {

// The name rows of the kind carry; stored rows of earlier versions hold
// the same names, so none may ever change.
const char* StashName(StashKind kind);
// The kind stored under `name`; nullopt for a name no kind carries.
std::optional<StashKind> StashKindNamed(std::string_view name);

// The request a stored row stands for, its item read afresh through
// `stash`; a null request when there is nothing left to do (the item is
// gone, or reached the service before the program ended). `mayHaveRun`:
// the request may have run before the program ended, so a creation first
// looks for its item on the service. Raises CServiceException when an item
// cannot be read.
KeyedRequest FromStash(CRequestStash& stash, const StashRow& row, bool mayHaveRun);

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

struct CreateFrameOptions {
  // The local operation also fetches the frame for a secure screen saver
  // (the stash loader's form).
  bool prefetch = false;
  // The request was running when the program ended, so the service may hold
  // the item already; an own item there that no local row knows is taken
  // instead of creating another.
  bool mayHaveRun = false;
};
KeyedRequest CreateFrame(const CFrameItem& frame,
                         const std::string& thumbnailPath,
                         CreateFrameOptions options = {});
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
