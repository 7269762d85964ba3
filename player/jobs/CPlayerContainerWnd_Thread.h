#pragma once
// The worker of a player window (two per window): runs the window's slow
// jobs (photo imports, frame images and their widths, the secure-saver
// prefetch) on a thread of its own; the jobs report to the owner window
// with sent messages. Jobs are taken oldest first, or newest first after
// SetTakeFromFront(false). A worker is started once; StopWorkerThread
// stops it, and the window makes a new worker to start again.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/window/Window.h"
#include "player/jobs/WorkerThread.h"

class CDataServer;

class CPlayerContainerWnd_Thread final : public CJobWorker<CPlayerContainerWnd_Thread> {
 public:
  using Job = std::shared_ptr<JobRecord<CPlayerContainerWnd_Thread>>;

  explicit CPlayerContainerWnd_Thread(HWND owner);
  // Stops and joins a thread still running; queued jobs are released unrun.
  ~CPlayerContainerWnd_Thread();

  // Keeps the data service, then starts the thread. The running flag is set
  // before the thread exists, so a stop right after Start always finds and
  // joins it. A second Start is logged and changes nothing.
  void Start();

  // All alike: the job goes to the back of the queue (or the front) and the
  // thread is woken. Any thread may queue; a job
  // queued after the stop stays unrun until the worker goes.
  void PostImportJob(Job job, QueueAt at = QueueAt::kBack) { Queue(std::move(job), at); }
  void PostFrameImageJob(Job job, QueueAt at = QueueAt::kBack) { Queue(std::move(job), at); }
  void PostFrameLayoutJob(Job job, QueueAt at = QueueAt::kBack) { Queue(std::move(job), at); }
  void PostPrefetchJob(Job job, QueueAt at = QueueAt::kBack) { Queue(std::move(job), at); }

  void SetTakeFromFront(bool front) { takeFromFront_.store(front); }
  // The loop the user is rearranging (-1: none); the import job waits while
  // its loop is the busy one. Read by the jobs without the queue lock.
  void SetBusyLoop(int32_t loopId) { busyLoop_.store(loopId, std::memory_order_relaxed); }
  int32_t BusyLoop() const { return busyLoop_.load(std::memory_order_relaxed); }

  CDataServer* DataServer() const { return dataServer_; }
  HWND Owner() const { return owner_; }
  bool IsRunning() const { return running_.load(); }

 private:
  friend void StopWorkerThread(CPlayerContainerWnd_Thread* worker);

  CDataServer* dataServer_ = nullptr;
  std::atomic<bool> running_{false};
  std::atomic<int32_t> busyLoop_{-1};
  HWND owner_;
};

// Asks the worker (may be null) to end and waits for its thread while the
// calling thread's messages keep flowing; does nothing for a worker that is
// not running. Called on the thread of the owner window.
void StopWorkerThread(CPlayerContainerWnd_Thread* worker);
