#pragma once
// What the data layer calls of the data service and replication layer above
// it, without depending on that layer: the replication queue, the service
// calls that run at once (ProcessRemoteRequest), the local replication
// operations, event posting, and the offline flag. The data service installs
// the implementations when it starts and removes them when it shuts down;
// the table managers reach them through the free functions below.
//
// Without an installed implementation (an offline start, a lower layer under
// test, after shutdown) nothing pretends to work: the queue refuses
// (CanAcceptRequest answers false, GetReplicationQueue and
// ProcessRemoteRequest throw CServiceException 1110 with text 296) and
// GetLocalReplicator throws the same. Installing and reading are safe from
// any thread; a caller keeps what it got alive (shared pointers) while a
// shutdown removes it.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/PropertyBag.h"
#include "platform/CString.h"
#include "platform/types.h"

class CCommentItem;
class CCommentItemArray;
class CFrameArray;
class CFrameItem;
class CLoopItem;

// The three frame image uploads; the zoom image goes up as the frame image
// under a key of its own.
enum class EFrameImageRequest { kFrameImage, kZoomImage, kThumbnailImage };

// The removals by service ids that share one request form.
enum class ERemoveItemRequest { kRemoveFrame, kRemoveComment };

// The replication queue as the table managers use it. Every Add function
// queues one request under the key of its kind, built from the ids given
// (local ids unless the name says service id), with its own copies of the
// items and texts; an older queued request with the same key is replaced
// unless it is being processed. Adding never fails; callers ask
// CanAcceptRequest first where their change needs the check.
class IReplicationQueue {
 public:
  virtual ~IReplicationQueue() = default;

  // True while fewer than 250 requests are queued; beyond that, whether the
  // machine is connected.
  virtual bool CanAcceptRequest() = 0;
  // Whether an update or removal of the loop, or a frame or comment request
  // of it, is queued.
  virtual bool HasPendingRequestsForLoop(DWORD localLoopId) = 0;

  virtual void AddCreateLoopRequest(const CLoopItem& loop) = 0;
  virtual void AddUpdateLoopRequest(const CLoopItem& loop) = 0;
  // An own loop, already deleted on the service; kept only so that a
  // restart repeats the deletion.
  virtual void AddRemoveLoopRequest(DWORD localLoopId, DWORD serverLoopId) = 0;
  // A joined loop the user leaves.
  virtual void AddRemoveSubscriptionRequest(DWORD localLoopId, DWORD serverLoopId) = 0;
  // Nothing is queued for an empty recipient list.
  virtual void AddSendInvitationRequest(DWORD localLoopId,
                                        const std::string& firstName,
                                        const std::string& lastName,
                                        const std::string& senderAddress,
                                        const std::string& message,
                                        const std::vector<std::string>& recipients) = 0;
  virtual void AddSubscribeLoopRequest(const std::string& ticket) = 0;
  // The frame's LOOP_ID holds its local loop id; the path is its file in
  // the thumbnail cache.
  virtual void AddCreateFrameRequest(const CFrameItem& frame, const std::string& thumbnailPath) = 0;
  virtual void AddUpdateFrameRequest(const CFrameItem& frame) = 0;
  // The path is the frame's file in the zoom cache (frame and zoom image)
  // or in the thumbnail cache.
  virtual void AddFrameImageRequest(EFrameImageRequest kind,
                                    DWORD localLoopId,
                                    DWORD localFrameId,
                                    const std::string& imagePath) = 0;
  // `viewCount` is the frame's VIEW_COUNT now; the request replaces it
  // with the service's count.
  virtual void AddIncrementViewCountRequest(DWORD localLoopId,
                                            DWORD localFrameId,
                                            DWORD viewCount) = 0;
  // The comment's LOOP_ID and frame id are local ids.
  virtual void AddCreateCommentRequest(const CCommentItem& comment) = 0;
  // `localItemId` is the frame's or the comment's local id; the service ids
  // were read before the local rows went.
  virtual void AddRemoveItemRequest(ERemoveItemRequest kind,
                                    DWORD localLoopId,
                                    DWORD localItemId,
                                    DWORD serverLoopId,
                                    DWORD serverItemId) = 0;
};

// The service calls the table managers make at once, through
// ProcessRemoteRequest. Each throws the session and HTTP exceptions of the
// service client or CServiceException; ProcessRemoteRequest maps the former.
class IRemoteReplicator {
 public:
  virtual ~IRemoteReplicator() = default;

  virtual void GetLoopTicketEx(DWORD localLoopId, std::string& ticket) = 0;
  virtual void GetOwnershipTicketEx(DWORD localLoopId, std::string& ticket) = 0;
  // `link` may be null.
  virtual void GetWebLinkEx(DWORD localLoopId, std::string& text, std::string* link) = 0;
  virtual void GetSubscriberCountEx(DWORD localLoopId, DWORD& count) = 0;
  virtual void RemoveLoopEx(DWORD serverLoopId) = 0;
  // Download into a new temporary file whose path is set.
  virtual void GetThumbnailImageEx(DWORD localLoopId, DWORD localFrameId, CString& path) = 0;
  virtual void GetFrameImageEx(DWORD localLoopId,
                               DWORD localFrameId,
                               CString& path,
                               std::string& contentType,
                               DWORD& viewCount) = 0;
  // The service's records, carrying service ids.
  virtual void GetLoopInfo(DWORD serverLoopId, CLoopItem& loop) = 0;
  virtual void GetFrames(DWORD serverLoopId, CFrameArray& frames) = 0;
  virtual void GetComments(DWORD serverLoopId, CCommentItemArray& comments) = 0;
};

// The local replication operations the table managers call; they write what
// the service answered without queuing anything.
class ILocalReplicator {
 public:
  virtual ~ILocalReplicator() = default;

  virtual void UpdateLoopRow(std::shared_ptr<CLoopItem> loop, bool ownershipChanged) = 0;
  virtual void UpdateFrameRow(std::shared_ptr<CFrameItem> frame, bool prefetch) = 0;
  virtual void RemoveFrameEx(DWORD localLoopId, DWORD localFrameId) = 0;
};

using RemoteOperation = std::function<void(IRemoteReplicator&)>;

// Runs one service call with session care (tries, renewal, mapping of the
// service's answers to CServiceException). `operationName` names the call
// in the log line of a failed exchange.
class IRemoteRequestProcessor {
 public:
  virtual ~IRemoteRequestProcessor() = default;
  virtual void ProcessRemoteRequest(const RemoteOperation& operation,
                                    const char* operationName) = 0;
};

// Told of every event posted through PostNotification, before the windows
// are: the message list.
using NotificationListener = std::function<void(const CString& eventName, CPropertyBag* bag)>;

// Fetches a URL into a file: true on success (an empty answer leaves the
// file as it was), false with the reason in the thread's last error. The
// data service installs the web-service client's downloader, which follows
// a redirect page once.
using UrlFileDownloader = std::function<bool(const char* url, const char* path)>;

// Installation, by the data service. A null pointer removes.
void SetReplicationQueue(std::shared_ptr<IReplicationQueue> queue);
void SetRemoteRequestProcessor(std::shared_ptr<IRemoteRequestProcessor> processor);
void SetLocalReplicator(std::shared_ptr<ILocalReplicator> replicator);
void SetNotificationListener(NotificationListener listener);
void SetUrlFileDownloader(UrlFileDownloader downloader);
// The process-wide offline flag of the data service (no image downloads).
void SetDataServiceOffline(bool offline);
bool IsDataServiceOffline();

// Use, by the layers below the data service.
bool CanAcceptRequest();
bool HasPendingRequestsForLoop(DWORD localLoopId);
std::shared_ptr<IReplicationQueue> GetReplicationQueue();
// A caller that does not name itself is logged under the ticket request.
void ProcessRemoteRequest(const RemoteOperation& operation,
                          const char* operationName = "GetLoopTicket");
std::shared_ptr<ILocalReplicator> GetLocalReplicator();
// Without an installed downloader nothing is fetched: false, with
// ERROR_NOT_SUPPORTED as the last error.
bool DownloadWithUrlFileDownloader(const char* url, const char* path);

// Hands a bag to the listener and then posts it through the notification
// center; the caller keeps its own reference. Returns the post's result.
// While the calling thread holds a CDeferredNotifications, the bag is kept
// back instead (and true returned); otherwise, while it has a write
// transaction open, the post waits for the commit (CWriteTransaction).
bool PostNotificationBag(const CString& eventName, CPropertyBag* bag);

// Keeps back the events the creating thread posts while it lives, so that a
// change made in one database transaction is announced only once it is
// committed, and never while the database lock is held. PostAll publishes
// them in the order they were posted; whatever is still kept back when the
// object ends is dropped (the change was rolled back). Scopes nest: an
// inner one hands what it publishes to the outer one.
class CDeferredNotifications {
 public:
  CDeferredNotifications();
  ~CDeferredNotifications();
  CDeferredNotifications(const CDeferredNotifications&) = delete;
  CDeferredNotifications& operator=(const CDeferredNotifications&) = delete;

  void PostAll();
  size_t GetCount() const { return kept_.size(); }

 private:
  friend bool PostNotificationBag(const CString& eventName, CPropertyBag* bag);
  struct Kept {
    CString name;
    CPropertyBag* bag;
  };
  void Drop();

  CDeferredNotifications* outer_;
  std::vector<Kept> kept_;
};

namespace replication_link_detail {

// A key given twice keeps its first value; the second copy is dropped.
template <class T>
void AddBagValue(CPropertyBag& bag, const char* key, const T& value) {
  if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    auto copy = std::make_unique<DWORD>(static_cast<DWORD>(value));
    if (bag.SetValue(copy.get(), key)) copy.release();
  } else {
    auto copy = std::make_unique<CString>(value);
    if (bag.SetValue(copy.get(), key)) copy.release();
  }
}

inline void FillBag(CPropertyBag&) {}
// A last argument alone can only be the closing "end" (or follow it).
template <class T>
void FillBag(CPropertyBag&, const T&) {}

template <class V, class... Rest>
void FillBag(CPropertyBag& bag, const char* key, const V& value, const Rest&... rest) {
  if (std::strcmp(key, "end") == 0) return;
  AddBagValue(bag, key, value);
  FillBag(bag, rest...);
}

}  // namespace replication_link_detail

// The one way the data layers publish a change: the event name, then key and
// value pairs, up to a key "end" (the closing "end" may be left out). Every
// value is copied into a bag that owns it: numbers and flags as DWORD (1 or
// 0), texts as CString.
//   PostNotification(QVEvent::FrameRemoved, QVBagKey::LoopId, loop,
//                    QVBagKey::FrameId, frame, QVBagKey::IsPlaying, playing, "end");
template <class... KeysAndValues>
bool PostNotification(const char* eventName, const KeysAndValues&... keysAndValues) {
  CPropertyBagPtr bag(1);
  replication_link_detail::FillBag(*bag.Get(), keysAndValues...);
  return PostNotificationBag(eventName, bag.Get());
}
