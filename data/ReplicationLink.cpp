/*
 * Holds the process-wide meeting point between the data layer and the service above it: one
 * mutex-guarded slot per installed implementation, filled by the Set functions and copied out
 * before use, so no call into an implementation runs under the lock. Events take a longer path
 * through PostNotificationBag, which may park them in the thread's innermost
 * CDeferredNotifications, or else behind an open write transaction, and otherwise calls the
 * listener and then the notification center.
 */
#include "data/ReplicationLink.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "data/ServiceException.h"
#include "data/db/WriteTransaction.h"
#include "foundation/NotificationCenter.h"
#include "foundation/log/Logger.h"
#include "platform/Win32Errors.h"

namespace {

struct Link {
  std::mutex mutex;
  std::shared_ptr<IReplicationQueue> queue;
  std::shared_ptr<IRemoteRequestProcessor> processor;
  std::shared_ptr<ILocalReplicator> local;
  std::shared_ptr<const NotificationListener> listener;
  std::shared_ptr<const UrlFileDownloader> downloader;
};

Link& TheLink() {
  static Link link;
  return link;
}

std::atomic<bool> g_offline{false};

// How deep this thread is inside calls of the notification listener.
thread_local int t_listener_depth = 0;

template <class T>
std::shared_ptr<T> Read(std::shared_ptr<T> Link::*slot) {
  Link& link = TheLink();
  std::lock_guard<std::mutex> lock(link.mutex);
  return link.*slot;
}

template <class T>
void Write(std::shared_ptr<T> Link::*slot, std::shared_ptr<T> value) {
  std::shared_ptr<T> previous;
  Link& link = TheLink();
  {
    std::lock_guard<std::mutex> lock(link.mutex);
    previous = std::move(link.*slot);
    link.*slot = std::move(value);
  }
  // The previous one goes outside the lock: its destructor may take locks.
}

[[noreturn]] void ThrowUnavailable(const char* what) {
  GetLogger()->Error("%s: the data service has not started replication (or runs offline).", what);
  throw CServiceException(ServiceError::kOfflineQueueFull, ServiceText::kOfflineQueueFull);
}

}  // namespace

void SetReplicationQueue(std::shared_ptr<IReplicationQueue> queue) {
  Write(&Link::queue, std::move(queue));
}

void SetRemoteRequestProcessor(std::shared_ptr<IRemoteRequestProcessor> processor) {
  Write(&Link::processor, std::move(processor));
}

void SetLocalReplicator(std::shared_ptr<ILocalReplicator> replicator) {
  Write(&Link::local, std::move(replicator));
}

// Does not go through Write because the old pointer is needed here for the wait. An empty function
// is stored as null, so the null test in PostNotificationBag is enough.
void SetNotificationListener(NotificationListener listener) {
  std::shared_ptr<const NotificationListener> value;
  if (listener) value = std::make_shared<const NotificationListener>(std::move(listener));
  std::shared_ptr<const NotificationListener> previous;
  {
    Link& link = TheLink();
    std::lock_guard<std::mutex> lock(link.mutex);
    previous = std::move(link.listener);
    link.listener = std::move(value);
  }
  // Whoever removes a listener may free what it uses as soon as this
  // returns, so calls still running on other threads are waited for. A
  // listener replacing itself from inside a call cannot wait for itself.
  if (previous && t_listener_depth == 0) {
    // The slot no longer holds the old listener, so the count falls as calls finish: with two
    // calls running it is 3, and 1 means that only `previous` is left.
    while (previous.use_count() > 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void SetDataServiceOffline(bool offline) {
  g_offline = offline;
}

bool IsDataServiceOffline() {
  return g_offline;
}

bool CanAcceptRequest() {
  std::shared_ptr<IReplicationQueue> queue = Read(&Link::queue);
  return queue && queue->CanAcceptRequest();
}

bool HasPendingRequestsForLoop(DWORD localLoopId) {
  std::shared_ptr<IReplicationQueue> queue = Read(&Link::queue);
  return queue && queue->HasPendingRequestsForLoop(localLoopId);
}

std::shared_ptr<IReplicationQueue> GetReplicationQueue() {
  std::shared_ptr<IReplicationQueue> queue = Read(&Link::queue);
  if (!queue) ThrowUnavailable("GetReplicationQueue");
  return queue;
}

void ProcessRemoteRequest(const RemoteOperation& operation, const char* operationName) {
  std::shared_ptr<IRemoteRequestProcessor> processor = Read(&Link::processor);
  if (!processor) ThrowUnavailable("ProcessRemoteRequest");
  processor->ProcessRemoteRequest(operation, operationName);
}

void SetUrlFileDownloader(UrlFileDownloader downloader) {
  std::shared_ptr<const UrlFileDownloader> value;
  if (downloader) value = std::make_shared<const UrlFileDownloader>(std::move(downloader));
  Write(&Link::downloader, std::move(value));
}

bool DownloadWithUrlFileDownloader(const char* url, const char* path) {
  std::shared_ptr<const UrlFileDownloader> downloader = Read(&Link::downloader);
  if (!downloader) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  return (*downloader)(url, path);
}

std::shared_ptr<ILocalReplicator> GetLocalReplicator() {
  std::shared_ptr<ILocalReplicator> local = Read(&Link::local);
  if (!local) ThrowUnavailable("GetLocalReplicator");
  return local;
}

namespace {

thread_local CDeferredNotifications* t_deferred = nullptr;

}  // namespace

// Scopes form a per-thread stack linked through outer_, so they must end in reverse order on the
// thread that created them.
CDeferredNotifications::CDeferredNotifications() : outer_(t_deferred) {
  t_deferred = this;
}

CDeferredNotifications::~CDeferredNotifications() {
  Drop();
  t_deferred = outer_;
}

// With an outer scope, each post lands in its list and takes a reference of its own there, so the
// Release below gives back only this scope's reference. Afterwards this scope is current again and
// can collect more.
void CDeferredNotifications::PostAll() {
  std::vector<Kept> kept = std::move(kept_);
  kept_.clear();
  // Published as if this scope had already ended.
  t_deferred = outer_;
  for (Kept& event : kept) {
    PostNotificationBag(event.name, event.bag);
    event.bag->Release();
  }
  t_deferred = this;
}

void CDeferredNotifications::Drop() {
  for (Kept& event : kept_) {
    if (event.bag) event.bag->Release();
  }
  kept_.clear();
}

bool PostNotificationBag(const CString& eventName, CPropertyBag* bag) {
  if (t_deferred && bag) {
    t_deferred->kept_.push_back({eventName, bag});
    bag->AddRef();
    return true;
  }
  if (CWriteTransaction::IsOpen()) {
    // Goes out at the commit, in its place among the requests queued by the
    // same change, or not at all.
    if (bag) bag->AddRef();
    // The callback may be copied, so the shared pointer makes sure the added reference is released
    // once, whether the callback runs or is discarded. A deleter runs for a null pointer too,
    // hence the test inside.
    std::shared_ptr<CPropertyBag> held(bag, [](CPropertyBag* kept) {
      if (kept) kept->Release();
    });
    CWriteTransaction::RunAfterCommit(
        [eventName, held] { PostNotificationBag(eventName, held.get()); });
    return true;
  }
  std::shared_ptr<const NotificationListener> listener = Read(&Link::listener);
  if (listener) {
    // SetNotificationListener reads this depth to avoid waiting for its own thread; the count must
    // drop on a throw too, or later removals from this thread would skip the wait.
    ++t_listener_depth;
    try {
      (*listener)(eventName, bag);
    } catch (...) {
      --t_listener_depth;
      throw;
    }
    --t_listener_depth;
    // Given up before the post, so that a thread removing the listener does not wait for the
    // notification center's work as well.
    listener.reset();
  }
  return NotificationCenter::Instance()->Post(eventName, bag);
}
