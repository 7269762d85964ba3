/*
 * Queues changes and sends them in order on a replication thread, while a second thread polls for
 * notifications. AddRequest stores a request as a row, then queues it; ProcessReplication runs the
 * head and repeats it, moves it to the end or finishes it. A finished request leaves the queue,
 * and a third thread deletes its row. queue_mutex_ guards the queue, its key index, the rows to
 * delete and the polling state. Close joins the replication thread before the finisher and saves
 * requests without a row once all threads have ended.
 */
#include "replication/manager/CReplicaManager.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <set>

#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/db/WriteTransaction.h"
#include "data/sql/SQLException.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "foundation/log/thread_ex.h"
#include "platform/inet/ConnectedState.h"
#include "replication/workers/CFailureHandler.h"
#include "replication/workers/CLocalReplicator.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/workers/CRequestStash.h"
#include "replication/requests/RequestKeys.h"
#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpException.h"
#include "webservice/session/RestCore.h"
#include "webservice/session/CSessionPolicy.h"

namespace {

// With 5, the fifth generation retry of one request renews the session and refills the budget.
constexpr int kGenerationBudget = 5;
// With 2, a request may be put off twice by CRetryException; the third one moves it to the end of
// the queue.
constexpr int kRetryBudget = 2;
constexpr char kSeparatorLine[] = "====================================================";

bool IsConnected() {
  return InternetGetConnectedState(nullptr, 0) != FALSE;
}

std::string SettingsPath(const char* subkey) {
  return std::string(GetRegistryRoot()) + subkey;
}

// The frame and comment keys of a loop, in the order they are checked.
std::vector<std::string> LoopKeyPrefixes(DWORD loopId) {
  // The closing slash keeps loops apart: the prefix for loop 7 ends in "/7/", so it does not match
  // a key of loop 70.
  const std::string id = std::to_string(loopId) + "/";
  return {"/FrameItem/CreateFrame/" + id,   "/FrameItem/SetThumbnailImage/" + id,
          "/FrameItem/SetFrameImage/" + id, "/FrameItem/UpdateFrame/" + id,
          "/FrameItem/RemoveFrame/" + id,   "/CommentItem/CreateComment/" + id};
}

}  // namespace

CReplicaManager::CReplicaManager(ReplicationTimings timings) : timings_(std::move(timings)) {
  RegKey general;
  if (general.Open(HKEY_CURRENT_USER, SettingsPath("\\Settings\\General").c_str(),
                   KEY_ALL_ACCESS)) {
    // The setting is in seconds and the waits are in milliseconds, so the default of 60 gives
    // 60000. If the key cannot be opened, the member keeps its initial value.
    current_wait_ms_ = general.ReadDword("NotificationInterval", 60) * 1000;
  }
  interval_ms_ = current_wait_ms_;
  local_ = std::make_shared<CLocalReplicator>();
  failure_ = std::make_shared<CFailureHandler>();
  // Writes and deletes the rows kept ahead of sending. Unlike stash_, it is not reset in Close, so
  // rows can still be removed through it afterwards.
  journal_ = std::make_shared<CRequestStash>();
  failure_->SetReplicaManager(this);
  stash_ = std::make_shared<CRequestStash>();
}

CReplicaManager::~CReplicaManager() {
  stop_replication_.Set();
  stop_notifications_.Set();
  // Joined before the finisher stops, because FinishEntry may be waiting for the finisher to empty
  // finishing_ and would otherwise wait forever.
  if (replication_thread_) replication_thread_->Join();
  StopFinisher();
  if (notification_thread_) notification_thread_->Join();
}

// Does nothing without a running finisher, so Close and the destructor can both call it. The rows
// still listed are deleted before the thread ends.
void CReplicaManager::StopFinisher() {
  if (!finisher_thread_) return;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Set under the mutex, so that the finisher cannot miss it between testing its condition and
    // going to sleep.
    stop_finisher_ = true;
  }
  finishing_condition_.notify_all();
  finisher_thread_->Join();
  finisher_thread_.reset();
}

void CReplicaManager::FinisherThreadProc() {
  while (true) {
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      finishing_condition_.wait(lock, [this] { return stop_finisher_ || !finishing_.empty(); });
      // An empty list after the wait can only mean stop. With rows left the loop goes on, even
      // when a stop was asked for.
      if (finishing_.empty()) return;
    }
    RemoveFinishedRows();
    // Woken outside the lock, the replication thread need not wait for it.
    finishing_condition_.notify_all();
  }
}

// Deletes the rows without holding the mutex, so that requests can be queued meanwhile. The rows
// stay in finishing_ until they are deleted, which keeps FinishEntry waiting and GetQueueLength
// above zero.
void CReplicaManager::RemoveFinishedRows() {
  std::vector<ULONG> rows;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    rows.assign(finishing_.begin(), finishing_.end());
  }
  if (rows.empty()) return;
  journal_->RemoveStoredRows(rows);
  std::lock_guard<std::mutex> lock(queue_mutex_);
  // Only the rows copied above are taken off the front; one appended during the deletion would
  // stay for the next round.
  finishing_.erase(finishing_.begin(), finishing_.begin() + static_cast<long>(rows.size()));
}

void CReplicaManager::ReadNotificationETag() {
  RegKey root;
  if (!root.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS)) return;
  std::string etag = root.ReadString("NotificationETag", "").str();
  bool readable = true;
  for (char c : etag) {
    // The cast matters where char is signed: the byte 0xC3 would be -61 there and pass for a
    // control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) readable = false;
  }
  try {
    // An empty tag is not parsed, as it simply means that there is no earlier state to go on from.
    if (readable && !etag.empty()) parse_etag_value(etag);
  } catch (const CSessionException&) {
    readable = false;
  }
  if (!readable) {
    GetLogger()->Warning("The stored NotificationETag cannot be read; notifications start over.");
    etag.clear();
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  etag_ = etag;
}

void CReplicaManager::Start(std::shared_ptr<CSessionPolicy> policy) {
  ReadNotificationETag();
  policy_ = std::move(policy);
  if (!local_) local_ = std::make_shared<CLocalReplicator>();
  remote_ = std::make_shared<CRemoteReplicator>(policy_);
  remote_->SetReplicaManager(this);
  if (!failure_) failure_ = std::make_shared<CFailureHandler>();
  failure_->SetReplicaManager(this);
  if (!stash_) stash_ = std::make_shared<CRequestStash>();
  // Requests stashed at the last close go first, before anything new can
  // be queued by the thread's own work.
  std::set<ULONG> queuedRows;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Requests added before Start may own rows already. Their numbers go to LoadRequests so that
    // it can tell them from rows left by an earlier run; 0 means no row.
    for (const Entry& entry : queue_)
      if (entry.stash_row != 0) queuedRows.insert(entry.stash_row);
  }
  try {
    stash_->LoadRequests(*this, queuedRows);
  } catch (const CServiceException& e) {
    GetLogger()->Error("The stored requests could not be loaded; they stay for the next start.");
    e.Log();
  }
  // Started before the replication thread, whose FinishEntry relies on the finisher to empty
  // finishing_.
  if (!finisher_thread_) {
    finisher_thread_ = std::make_shared<thread_ex>([this] { FinisherThreadProc(); });
  }
  replication_thread_ = std::make_shared<thread_ex>([this] { ReplicationThreadProc(); });
  GetLogger()->Info("Started Replication threads ");
}

void CReplicaManager::StartNotifications(std::shared_ptr<CSessionPolicy> policy) {
  if (notification_thread_) return;
  // Has to come before the std::move in the next line, which leaves `policy` empty.
  if (!policy_) policy_ = policy;
  notification_remote_ = std::make_shared<CRemoteReplicator>(std::move(policy));
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Set before the thread starts, so that IsPolling answers true from the start and not only
    // once the first poll runs.
    polling_ = true;
  }
  notification_thread_ = std::make_shared<thread_ex>([this] { NotificationThreadProc(); });
  GetLogger()->Info("Started Notification threads ");
}

// Ends the threads, saves what is not stored yet, then drops the workers and writes the session
// state. A second call returns at once.
void CReplicaManager::Close() {
  if (closed_) return;
  closed_ = true;
  GetLogger()->Info("Closing Replication Manager...");
  stop_replication_.Set();
  if (replication_thread_) {
    replication_thread_->Join();
    replication_thread_.reset();
  }
  // The rows of requests that ran are gone before anything is stashed.
  StopFinisher();
  if (notification_thread_) {
    stop_notifications_.Set();
    notification_thread_->Join();
    notification_thread_.reset();
  }
  GetLogger()->Info("ReplicationManager closed...");

  // Both threads have ended: nobody else touches the queue now.
  std::vector<Entry> entries;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    entries.assign(queue_.begin(), queue_.end());
  }
  for (const Entry& entry : entries) {
    // A row number other than 0 means that the request is already in the database; saving it again
    // would make it run twice after the next start.
    if (entry.stash_row != 0) continue;
    GetLogger()->Debug("Saving Request [%s]...", entry.key.c_str());
    try {
      // The last argument, true, makes the request save itself instead of being sent. The workers
      // are passed along, so they may be reset only after this loop.
      entry.function(remote_, local_, failure_, journal_, true);
    } catch (...) {
      GetLogger()->Error("Unknown exception occurred while saving the request...");
    }
  }

  local_.reset();
  remote_.reset();
  failure_.reset();
  stash_.reset();
  notification_remote_.reset();
  SaveSessionState();
}

void CReplicaManager::SaveSessionState() {
  if (!policy_) return;
  policy_->SyncSerialNumber();
  const std::string serial = policy_->GetSerialNumber();
  RegKey root;
  if (!root.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true)) return;
  root.WriteString("NotificationETag", GetNotificationETag().c_str());
  // An empty text would wipe the stored number that the next start needs.
  if (!serial.empty()) root.WriteString("SequenceNum", serial.c_str());
}

void CReplicaManager::AddRequest(const std::string& key, ReplicationFunction function) {
  GetLogger()->Debug("Adding Replication Request to queue: [%s]", key.c_str());
  // The row is written before the request is queued, so that a program
  // killed from now on still has it; the database lock, held from the
  // write to the queuing, keeps the stored order the queue order.
  std::unique_ptr<ScopedConnection> database;
  try {
    database = std::make_unique<ScopedConnection>();
  } catch (const SQLException&) {
    // No database (yet): the request is stashed at Close.
  }
  // Runs before the function is moved into the lambda below. A result of 0 marks the request as
  // not stored, and Close then saves it.
  const ULONG row = database ? StoreAhead(function) : 0;
  // Inside a change's transaction the request is queued once the change and
  // its row are committed: a rolled-back change sends nothing.
  CWriteTransaction::RunAfterCommit([this, key, row, function = std::move(function)]() mutable {
    Enqueue(key, std::move(function), row);
  });
}

// A new request replaces a queued one with the same key and goes to the end. Requests with an
// empty key are neither replaced nor indexed.
void CReplicaManager::Enqueue(const std::string& key, ReplicationFunction function, ULONG row) {
  std::vector<ULONG> replaced;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!key.empty()) {
      auto indexed = index_.find(key);
      // The head is spared because the replication thread may be running it at this moment.
      if (indexed != index_.end() && indexed->second != queue_.begin()) {
        GetLogger()->Debug("Removing old request [%s]...", key.c_str());
        replaced.push_back(indexed->second->stash_row);
        queue_.erase(indexed->second);
        index_.erase(indexed);
      }
    }
    queue_.push_back(Entry{next_entry_id_++, key, std::move(function), row});
    if (!key.empty() && index_.find(key) == index_.end()) index_[key] = std::prev(queue_.end());
    queue_condition_.notify_all();
  }
  // Done after the mutex is released, so that the queue is not blocked by the database. The new
  // request's row, if there is one, was written before the old one goes.
  RemoveStoredRows(replaced);
}

ULONG CReplicaManager::StoreAhead(const ReplicationFunction& function) {
  // The result is dropped on purpose: a row number left by an earlier save must not be taken for
  // this request's if the save below fails.
  CRequestStash::TakeStoredRow();
  try {
    // No workers are needed, because with true as the last argument the request only writes itself
    // to the journal.
    function(nullptr, nullptr, nullptr, journal_, true);
  } catch (...) {
    GetLogger()->Error("Unknown exception occurred while saving the request...");
  }
  return CRequestStash::TakeStoredRow();
}

void CReplicaManager::RemoveStoredRows(const std::vector<ULONG>& rows) {
  journal_->RemoveStoredRows(rows);
}

// Below the limit requests are accepted even offline; from the limit on, only while there is a
// connection. The network is asked after the mutex is released.
bool CReplicaManager::CanAcceptRequest() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (queue_.size() < kOfflineQueueLimit) return true;
  }
  return IsConnected();
}

// The caller must hold queue_mutex_. The index is sorted, so lower_bound gives the first key not
// below the text; if that one does not start with the text, no key does.
bool CReplicaManager::HasQueuedKeyLocked(const std::string& text, bool exact) {
  if (exact) return index_.find(text) != index_.end();
  auto it = index_.lower_bound(text);
  return it != index_.end() && it->first.compare(0, text.size(), text) == 0;
}

bool CReplicaManager::HasPendingRequestsForLoop(DWORD localLoopId) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (HasQueuedKeyLocked(RequestKey::UpdateLoop(localLoopId), true)) return true;
  if (HasQueuedKeyLocked(RequestKey::RemoveLoop(localLoopId), true)) return true;
  for (const std::string& prefix : LoopKeyPrefixes(localLoopId)) {
    if (HasQueuedKeyLocked(prefix, false)) return true;
  }
  return false;
}

// The caller must hold queue_mutex_. The index keeps iterators into the queue, so a queue entry
// must not be erased while the index still points to it.
void CReplicaManager::EraseLocked(Queue::iterator entry) {
  if (!entry->key.empty()) {
    auto indexed = index_.find(entry->key);
    // The index may point to another entry with the same key, so the link goes only if it belongs
    // to the entry being erased.
    if (indexed != index_.end() && indexed->second == entry) index_.erase(indexed);
  }
  queue_.erase(entry);
}

// The caller must hold queue_mutex_ and delete the collected rows after releasing it. The head is
// not spared here, so a request can lose its entry while it runs; FinishEntry allows for that.
void CReplicaManager::DropQueuedRequestsLocked(const std::string& text,
                                               bool exact,
                                               std::vector<ULONG>& rows) {
  if (exact) {
    auto indexed = index_.find(text);
    if (indexed != index_.end()) {
      rows.push_back(indexed->second->stash_row);
      EraseLocked(indexed->second);
    }
    return;
  }
  auto it = index_.lower_bound(text);
  while (it != index_.end() && it->first.compare(0, text.size(), text) == 0) {
    // The queue position is saved before the index entry goes. EraseLocked would not do here,
    // since it would erase the index entry that `it` stands on.
    Queue::iterator entry = it->second;
    it = index_.erase(it);
    rows.push_back(entry->stash_row);
    queue_.erase(entry);
  }
}

void CReplicaManager::DropQueuedRequestsForLoop(DWORD localLoopId) {
  std::vector<ULONG> rows;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    DropQueuedRequestsLocked(RequestKey::UpdateLoop(localLoopId), true, rows);
    DropQueuedRequestsLocked(RequestKey::RemoveLoop(localLoopId), true, rows);
    for (const std::string& prefix : LoopKeyPrefixes(localLoopId)) {
      DropQueuedRequestsLocked(prefix, false, rows);
    }
  }
  RemoveStoredRows(rows);
}

void CReplicaManager::DropQueuedRequestsForFrame(DWORD localLoopId, DWORD localFrameId) {
  std::vector<ULONG> rows;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    DropQueuedRequestsLocked(RequestKey::UpdateFrame(localLoopId, localFrameId), true, rows);
    DropQueuedRequestsLocked(RequestKey::RemoveFrame(localLoopId, localFrameId), true, rows);
    // Ends in a slash after the frame id, so comments on frame 3 are dropped but not those on
    // frame 30.
    DropQueuedRequestsLocked("/CommentItem/CreateComment/" + std::to_string(localLoopId) + "/" +
                                 std::to_string(localFrameId) + "/",
                             false, rows);
  }
  RemoveStoredRows(rows);
}

// If a poll is running, nobody is waiting to be woken; the flag stays set and makes the
// notification thread skip its next wait.
void CReplicaManager::PollNow(const CString& reason) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  poll_reason_ = reason;
  poll_now_ = true;
  notification_condition_.notify_all();
}

bool CReplicaManager::IsPolling() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return polling_ || poll_now_;
}

// Holds for one wait only: NotificationThreadProc goes back to interval_ms_ once that wait is
// over. A wait already running keeps its length.
void CReplicaManager::SetCurrentNotificationWait(DWORD milliseconds) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  current_wait_ms_ = milliseconds;
}

DWORD CReplicaManager::GetCurrentNotificationWait() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return current_wait_ms_;
}

DWORD CReplicaManager::GetNotificationInterval() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return interval_ms_;
}

std::string CReplicaManager::GetNotificationETag() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return etag_;
}

std::vector<std::string> CReplicaManager::GetQueuedKeys() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  std::vector<std::string> keys;
  for (const Entry& entry : queue_)
    keys.push_back(entry.key);
  return keys;
}

size_t CReplicaManager::GetQueueLength() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  // Rows still to be deleted count too, so 0 means that the finished requests have left the
  // database as well.
  return queue_.size() + finishing_.size();
}

void CReplicaManager::FinishEntry(uint64_t id) {
  std::unique_lock<std::mutex> lock(queue_mutex_);
  // The commit costs the queue nothing on the finisher, while the next
  // request is on the wire: by the time that one ends this row is gone.
  // Until then the entry stays queued, so that the queue never looks empty
  // while a row is still to go.
  finishing_condition_.wait(lock, [this] { return finishing_.empty(); });
  // Searched by id and only after the wait, which releases the mutex: meanwhile the entry may have
  // been dropped, and then there is nothing left to finish.
  auto it = std::find_if(queue_.begin(), queue_.end(),
                         [id](const Entry& entry) { return entry.id == id; });
  if (it == queue_.end()) return;
  const ULONG row = it->stash_row;
  EraseLocked(it);
  if (row == 0) return;
  finishing_.push_back(row);
  lock.unlock();
  finishing_condition_.notify_all();
}

// Used by both threads, each with its own stop event. It returns when the session is valid,
// refused or a stop is asked for; otherwise it waits and tries again.
int CReplicaManager::CheckConnectionState(CStopEvent& stop) {
  int failuresWithoutAnswer = 0;
  while (true) {
    GetLogger()->Info("Creating Session...");
    const int result = policy_->EnsureSession();
    if (result == CSessionPolicy::kSessionValid) return kConnectionReady;
    if (result == CSessionPolicy::kSessionRefused) {
      timings_.Wait(stop, timings_.sessionRefusedPauseMs);
      GetLogger()->Fatal("CReplicaManager::CheckConnectionState - Failed to create session.");
      PostNotification(QVEvent::Error, QVBagKey::MesgStr, "Unable to communicate with server.",
                       "end");
      return kConnectionFatal;
    }
    // No answer, or the service asks to come back later (any other value
    // is treated like no answer, never retried at once).
    const DWORD wait =
        result == CSessionPolicy::kSessionBusy
            ? timings_.sessionBusyWaitMs
            : timings_.TransportWait(timings_.sessionRetryWaitMs, ++failuresWithoutAnswer);
    // Waits at least once before the next attempt, and repeats the same wait for as long as the
    // machine is offline.
    while (true) {
      if (timings_.Wait(stop, wait)) return kConnectionStopped;
      if (IsConnected()) break;
      GetLogger()->Debug("Not connected to the internet, waiting %u ms...", wait);
    }
    GetLogger()->Info("Creating Session (Retry)...");
  }
}

void CReplicaManager::ReplicationThreadProc() {
  const int state = CheckConnectionState(stop_replication_);
  if (state != kConnectionReady) return;
  while (true) {
    uint64_t id = 0;
    std::string key;
    ReplicationFunction function;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      GetLogger()->Debug("Checking Replication Queue....");
      while (queue_.empty()) {
        GetLogger()->Debug("Replication Queue is empty, waiting for request... (%d ms)", 0);
        if (queue_condition_.WaitOrStop(lock, stop_replication_, CStopCondition::kInfinite) ==
            CStopCondition::kStopped) {
          return;
        }
      }
      // The wait above notices a stop only while the queue is empty; this check covers a queue
      // with entries. They stay queued for Close.
      if (stop_replication_.IsSet()) return;
      id = queue_.front().id;
      key = queue_.front().key;
      // Copied so that the request can run without the mutex. Its entry stays at the head
      // meanwhile, which keeps Enqueue from replacing it.
      function = queue_.front().function;
    }
    if (ProcessReplication(id, key, function)) return;
  }
}

// Answers true if a stop was asked for. While offline it repeats the whole wait, so with 30000 ms
// a returning connection may be noticed up to 30 seconds later.
bool CReplicaManager::WaitForRetry(DWORD milliseconds) {
  if (timings_.Wait(stop_replication_, milliseconds)) return true;
  while (!IsConnected()) {
    GetLogger()->Debug("Not connected to the internet...");
    if (timings_.Wait(stop_replication_, milliseconds)) return true;
  }
  return false;
}

void CReplicaManager::RotateServer() {
  const std::string server = policy_->NextServer();
  // An empty name means that there is no server to change to, and the endpoint stays as it is.
  if (server.empty()) return;
  CHttpServiceConfig endpoint = policy_->CopyEndpoint();
  endpoint.host = server;
  policy_->SetEndpoint(endpoint);
}

// Runs one request until it is finished, moved to the end or interrupted. True means that a stop
// was asked for and the thread must end; the request then stays queued with its row, if it has
// one.
bool CReplicaManager::ProcessReplication(uint64_t id,
                                         const std::string& key,
                                         const ReplicationFunction& function) {
  // One line a request at info level; the rest of its trail is debug.
  GetLogger()->Debug("%s", kSeparatorLine);
  GetLogger()->Info("Processing Replication request [%s]...", key.c_str());
  generation_budget_ = kGenerationBudget;
  int retryBudget = kRetryBudget;
  int transportFailures = 0;
  const bool secure = key == RequestKey::kUserProfile;

  while (true) {
    DWORD wait = timings_.retryWaitMs;
    bool rotate = true;
    bool transportFailure = false;
    bool exhausted = false;
    EReplicationStatus status = eReplicationUnknownError;
    try {
      try {
        // A burst of requests shares one connection: the service stays open
        // from one done request to the next while more are queued.
        if (!service_open_ || open_secure_ != secure) {
          remote_->OpenService(secure);
          service_open_ = true;
          open_secure_ = secure;
        }
      } catch (const CHttpException&) {
        // No connection could be opened: a transport failure like any other.
        GetLogger()->Error("Failed to open the service connection for [%s]", key.c_str());
        throw;
      }
      status = function(remote_, local_, failure_, stash_, false);
      // Taken before a local retry is turned into a plain one below, so a database failure does
      // not raise the count of transport failures.
      transportFailure = status == eReplicationRetry;
      if (status == eReplicationRetryLocal) {
        // The database of this machine failed (full disk, busy): the request
        // stays at the head and runs again, on the same server.
        GetLogger()->Info("Request [%s] waits for the local database", key.c_str());
        status = eReplicationRetry;
        rotate = false;
      }
    } catch (const CRetryException& e) {
      if (retryBudget != 0) {
        --retryBudget;
        GetLogger()->Info("Retry exception occurred, retry after %d secs", e.GetRetrySeconds());
        const DWORD seconds = e.GetRetrySeconds() > 0 ? static_cast<DWORD>(e.GetRetrySeconds()) : 0;
        // A delay of 30 seconds becomes 30000 ms; zero or a negative delay falls back to the usual
        // retry wait.
        wait = seconds != 0 ? seconds * 1000 : timings_.retryWaitMs;
        status = eReplicationRetry;
      } else {
        exhausted = true;
      }
    } catch (const CGenRetryException&) {
      --generation_budget_;
      rotate = false;
      GetLogger()->Info("Generation Retry exception occurred");
      wait = timings_.generationRetryWaitMs;
      status = eReplicationRetry;
      // Each of these exceptions takes one from the budget. Going from 5 to 4, 3, 2 and 1 repeats
      // the request; reaching 0 renews the session first.
      if (generation_budget_ <= 0) {
        status = eReplicationRenewSession;
        generation_budget_ = kGenerationBudget;
      }
    } catch (const CHttpException&) {
      status = eReplicationRetry;
      transportFailure = true;
    } catch (const std::exception& e) {
      GetLogger()->Error("Replication request [%s] ended with an unexpected error: %s", key.c_str(),
                         e.what());
      status = eReplicationUnknownError;
    } catch (...) {
      GetLogger()->Error("Replication request [%s] ended with an unknown exception", key.c_str());
      status = eReplicationUnknownError;
    }
    bool moreQueued = false;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      // The running request is normally still in the queue, so only a size above 1 means that
      // another one is waiting for the connection.
      moreQueued = queue_.size() > 1;
    }
    // Anything but a plain answer may have left the connection unusable,
    // and a retry may go to another server: those start afresh.
    const bool answered = status == eReplicationDone || status == eReplicationFailed;
    if (!answered || exhausted || !moreQueued) {
      remote_->CloseService();
      service_open_ = false;
    }

    // Checked before the status, which still has its initial value here and would otherwise finish
    // the request as if it were done.
    if (exhausted) {
      GetLogger()->Info("Moving request to the end of the queue [%s]...", key.c_str());
      // Its stored row moves to the end as well, written before the old
      // one goes.
      std::unique_ptr<ScopedConnection> database;
      try {
        database = std::make_unique<ScopedConnection>();
      } catch (const SQLException&) {
      }
      const ULONG row = database ? StoreAhead(function) : 0;
      ULONG oldRow = 0;
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
          if (it->id != id) continue;
          oldRow = it->stash_row;
          EraseLocked(it);
          queue_.push_back(Entry{next_entry_id_++, key, function, row});
          break;
        }
      }
      journal_->RemoveStoredRow(oldRow);
      GetLogger()->Debug("Replication request is processed...");
      return false;
    }

    if (status == eReplicationRetry) {
      if (transportFailure) wait = timings_.TransportWait(wait, ++transportFailures);
      if (WaitForRetry(wait)) {
        GetLogger()->Debug("Replication request is processed...");
        return true;
      }
      // Reached only after the wait, with the connection closed above, so the next round opens one
      // to the new server.
      if (rotate) RotateServer();
      continue;
    }
    if (status == eReplicationRenewSession) {
      int renewals = 0;
      // Repeats until the session is valid or a stop is asked for; then the same request runs
      // again.
      while (policy_->RenewSession() != CSessionPolicy::kSessionValid) {
        // A service that stays away is asked less and less often.
        const DWORD pause = timings_.TransportWait(timings_.sessionRetryWaitMs, ++renewals);
        if (timings_.Wait(stop_replication_, pause)) {
          GetLogger()->Debug("Replication request is processed...");
          return true;
        }
        GetLogger()->Info("Creating Session (Retry)...");
      }
      continue;
    }
    // Any other status ends here, failures and unknown errors included, so a request that cannot
    // succeed does not hold up those behind it.
    FinishEntry(id);
    GetLogger()->Debug("Replication request is processed...");
    return false;
  }
}

void CReplicaManager::NotificationThreadProc() {
  // Below normal: polls must never slow the user's own work.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
  // However the thread ends, it polls no more.
  struct Ended {
    CReplicaManager* manager;
    ~Ended() {
      // The returns inside the loop's locked block release that lock before this destructor runs,
      // so taking the same mutex here cannot deadlock.
      std::lock_guard<std::mutex> lock(manager->queue_mutex_);
      manager->polling_ = false;
    }
  } ended{this};
  bool inOrder = false;
  while (true) {
    // The session is checked before the first poll and again after each poll that did not end in
    // order.
    if (!inOrder) {
      const int state = CheckConnectionState(stop_notifications_);
      if (state != kConnectionReady) return;
    }
    CString reason;
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      // A poll asked for during the last one starts at once, without a wait.
      if (!poll_now_) {
        polling_ = false;
        const int woke =
            notification_condition_.WaitOrStop(lock, stop_notifications_, current_wait_ms_);
        if (woke == CStopCondition::kStopped) return;
      }
      if (stop_notifications_.IsSet()) return;
      // Set under the same lock that clears poll_now_, so IsPolling does not turn false between
      // the request and the poll.
      polling_ = true;
      poll_now_ = false;
      if (interval_ms_ != current_wait_ms_) current_wait_ms_ = interval_ms_;
      reason = poll_reason_;
    }
    inOrder = ProcessNotification(reason);
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // A reason given while this poll ran stays for the next one.
    if (!poll_reason_.IsEmpty() && poll_reason_ == reason) poll_reason_.Empty();
  }
}
