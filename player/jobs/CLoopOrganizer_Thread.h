#pragma once
// The loop organizer's worker: oldest job first, always queued at the back.
// Its queue is also guarded by the named mutex "LOTHREAD", made when it
// starts and shared with any process of the session that opens the name.
#include <memory>

#include "player/jobs/WorkerThread.h"

class CLoopOrganizer_Thread final : public CJobWorker<CLoopOrganizer_Thread> {
 public:
  using Job = std::shared_ptr<JobRecord<CLoopOrganizer_Thread>>;
  static constexpr const char* kMutexName = "LOTHREAD";

  CLoopOrganizer_Thread() : CJobWorker<CLoopOrganizer_Thread>(kMutexName) {}
  ~CLoopOrganizer_Thread() { JoinOnDestroy(); }

  void Start() { (void)Launch(this); }
  void PostJob(Job job) { Queue(std::move(job), QueueAt::kBack); }
  // Drops every queued job unrun.
  void Clear() { ClearQueue(); }
  // Ends the thread, waiting for it with the messages flowing, and closes
  // the events and the mutex. Does nothing when there is no thread.
  void Stop() { StopAndClose(); }
};
