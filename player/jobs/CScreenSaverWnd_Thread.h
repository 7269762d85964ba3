#pragma once
#include <functional>
#include <memory>

#include "player/jobs/WorkerThread.h"

// The screen saver's worker: oldest job first, queued at the back, an
// in-process lock. `onThreadStart` runs on the thread before the
// first job (the saver makes the objects its jobs use there).
class CScreenSaverWnd_Thread final : public CJobWorker<CScreenSaverWnd_Thread> {
 public:
  using Job = std::shared_ptr<JobRecord<CScreenSaverWnd_Thread>>;
  enum class StopWait { kWait, kNoWait };

  explicit CScreenSaverWnd_Thread(std::function<void(CScreenSaverWnd_Thread*)> onThreadStart = {})
      : CJobWorker<CScreenSaverWnd_Thread>(nullptr), onThreadStart_(std::move(onThreadStart)) {}
  // Joins the thread, also after a no-wait stop.
  ~CScreenSaverWnd_Thread() { JoinOnDestroy(); }

  void Start() { (void)Launch(this); }
  void PostJob(Job job) { Queue(std::move(job), QueueAt::kBack); }
  // kNoWait (the saver's preview inside another window) only asks the
  // thread to end; the worker stays valid until its destructor has joined.
  void Stop(StopWait wait) {
    if (wait == StopWait::kNoWait) {
      core_.RequestExit();
    } else {
      StopAndClose();
    }
  }

 private:
  friend class CJobWorker<CScreenSaverWnd_Thread>;
  void OnThreadStart() {
    if (onThreadStart_) onThreadStart_(this);
  }

  std::function<void(CScreenSaverWnd_Thread*)> onThreadStart_;
};
