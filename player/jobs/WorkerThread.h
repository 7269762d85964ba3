#pragma once
// What every worker of the player windows shares: one thread, a queue of
// jobs taken one at a time, and the wake, exit and done events.
//
// Guarantees:
// - A job that runs is never interrupted; an exit request is seen between
//   jobs. Jobs still queued when the thread ends are never run; they are
//   released with the worker.
// - Every stop joins the thread before it returns (the no-wait stop of the
//   screen saver joins in the destructor), and the destructor of a worker
//   joins a thread that is still there: no worker is freed while its thread
//   uses it.
// - While a stop waits, the calling thread keeps serving its messages, so a
//   job that sends to the owner window is answered. When WM_QUIT comes up
//   during the wait, the wait goes on serving only sent messages until the
//   thread has ended, and WM_QUIT is posted again with its code for the
//   message loop to see.
// - A job that throws is logged with its kind; the worker goes on with the
//   next job.
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/log/Logger.h"
#include "platform/threading/KernelObjects.h"
#include "player/jobs/JobItem.h"

// Where a job joins the queue.
enum class QueueAt { kBack, kFront };

// The thread and the three events of one worker.
class CJobThreadCore {
 public:
  enum class Woken { kWork, kExit };

  CJobThreadCore() = default;
  CJobThreadCore(const CJobThreadCore&) = delete;
  CJobThreadCore& operator=(const CJobThreadCore&) = delete;
  ~CJobThreadCore();

  // Creates the wake, exit and done events, then the thread running
  // `procedure`. A core is launched once; false (logged) when it was
  // launched before or the events or the thread could not be made.
  [[nodiscard]] bool Launch(std::function<void()> procedure);
  bool HasThread() const { return thread_.joinable(); }
  bool Launched() const { return launched_; }

  // Any thread.
  void Wake();
  void RequestExit();

  // The worker thread: whether the exit was asked for (without waiting),
  // and the wait for work or exit when the queue is empty.
  bool ExitRequested();
  Woken WaitForWork();
  void SignalDone();

  // Asks the thread to end and waits for it, dispatching the calling
  // thread's messages, then joins (see the class comment for WM_QUIT).
  void StopAndJoin();
  // Waits for the thread to end serving only sent messages, then joins.
  void JoinServingSent();
  // After the join: closes the events.
  void CloseEvents();

  // Runs one job; what it throws is logged with `kind` and goes no further.
  static void RunJob(const char* kind, const std::function<void()>& job);

 private:
  void Join();

  HANDLE wake_ = nullptr;
  HANDLE exit_ = nullptr;
  HANDLE done_ = nullptr;
  std::thread thread_;
  bool launched_ = false;
};

// The queue lock: always an in-process mutex, and for the workers whose
// lock is named, also the named mutex, taken first. The named mutex is a
// system object of the user's session: any process that opens the name
// shares it.
class JobQueueLock {
 public:
  // `name` null: no named mutex.
  explicit JobQueueLock(const char* name) : name_(name) {}
  JobQueueLock(const JobQueueLock&) = delete;
  JobQueueLock& operator=(const JobQueueLock&) = delete;
  ~JobQueueLock() { Close(); }

  // Creates the named mutex (not owned); logs when it cannot be made, and
  // the in-process mutex then guards the queue alone.
  void Open();
  void Close();
  const char* Name() const { return name_; }

  class Guard {
   public:
    explicit Guard(JobQueueLock& lock);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    JobQueueLock& lock_;
    HANDLE held_ = nullptr;
  };

 private:
  const char* name_;
  std::atomic<HANDLE> named_{nullptr};
  std::mutex local_;
};

// The queue and the worker procedure, for the worker class `Worker` that
// derives from it. `Worker` may declare OnThreadStart(), which runs on the
// thread before the first job.
template <class Worker>
class CJobWorker {
 public:
  using Element = QueuedJob<Worker>;

  CJobWorker(const CJobWorker&) = delete;
  CJobWorker& operator=(const CJobWorker&) = delete;

  size_t QueuedJobs() {
    JobQueueLock::Guard guard(lock_);
    return queue_.size();
  }
  bool HasThread() const { return core_.HasThread(); }

 protected:
  explicit CJobWorker(const char* mutexName) : lock_(mutexName) {}
  // The derived worker joins in its own destructor, before its fields go;
  // this one only catches a worker that forgot.
  ~CJobWorker() { JoinOnDestroy(); }

  void OnThreadStart() {}
  bool WasStarted() const { return core_.Launched(); }

  void Queue(std::shared_ptr<JobRecord<Worker>> job, QueueAt at) {
    if (!job) return;
    {
      JobQueueLock::Guard guard(lock_);
      if (at == QueueAt::kBack) {
        queue_.emplace_back(std::move(job));
      } else {
        queue_.emplace_front(std::move(job));
      }
    }
    core_.Wake();
  }

  void ClearQueue() {
    std::deque<Element> dropped;
    {
      JobQueueLock::Guard guard(lock_);
      dropped.swap(queue_);
    }
  }

  // A worker starts once: a second start is logged and changes nothing.
  [[nodiscard]] bool Launch(Worker* self) {
    if (WasStarted()) {
      GetLogger()->Error("A worker thread was started a second time; ignored");
      return false;
    }
    if (lock_.Name()) lock_.Open();
    if (core_.Launch([this, self] { Procedure(self); })) return true;
    lock_.Close();
    return false;
  }

  // Steps 2 to 5 of a stop: exit, the dispatching wait, the join, the
  // events (and the named mutex) closed.
  void StopAndClose() {
    if (!core_.HasThread()) return;
    core_.StopAndJoin();
    core_.CloseEvents();
    lock_.Close();
  }

  // For the destructors of the workers.
  void JoinOnDestroy() {
    if (!core_.HasThread()) return;
    core_.RequestExit();
    core_.JoinServingSent();
    core_.CloseEvents();
    lock_.Close();
  }

  CJobThreadCore core_;
  std::atomic<bool> takeFromFront_{true};

 private:
  void Procedure(Worker* self) {
    self->OnThreadStart();
    for (;;) {
      bool empty;
      {
        JobQueueLock::Guard guard(lock_);
        empty = queue_.empty();
      }
      if (empty) {
        if (core_.WaitForWork() == CJobThreadCore::Woken::kExit) break;
        continue;
      }
      if (core_.ExitRequested()) break;
      std::optional<Element> job;
      {
        JobQueueLock::Guard guard(lock_);
        // The queue may have been cleared since it was looked at.
        if (queue_.empty()) continue;
        if (takeFromFront_.load(std::memory_order_relaxed)) {
          job.emplace(std::move(queue_.front()));
          queue_.pop_front();
        } else {
          job.emplace(std::move(queue_.back()));
          queue_.pop_back();
        }
      }
      CJobThreadCore::RunJob(job->Kind(), [&] { (*job)(self); });
    }
    core_.SignalDone();
  }

  JobQueueLock lock_;
  std::deque<Element> queue_;
};
