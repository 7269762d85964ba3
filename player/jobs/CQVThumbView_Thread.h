#pragma once
// The thumbnail view's worker: as the loop organizer's, with the named
// mutex "TVTHREAD".
#include <memory>

#include "player/jobs/WorkerThread.h"

class CQVThumbView_Thread final : public CJobWorker<CQVThumbView_Thread> {
 public:
  using Job = std::shared_ptr<JobRecord<CQVThumbView_Thread>>;
  static constexpr const char* kMutexName = "TVTHREAD";

  CQVThumbView_Thread() : CJobWorker<CQVThumbView_Thread>(kMutexName) {}
  ~CQVThumbView_Thread() { JoinOnDestroy(); }

  void Start() { (void)Launch(this); }
  void PostJob(Job job) { Queue(std::move(job), QueueAt::kBack); }
  void Clear() { ClearQueue(); }
  void Stop() { StopAndClose(); }
};
