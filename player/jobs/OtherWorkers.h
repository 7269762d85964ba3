#pragma once
// The other workers built on the same queue. The loop organizer's and the
// thumbnail view's guard their queues with the named mutexes "LOTHREAD" and
// "TVTHREAD" as well (shared with any process of the session that opens the
// name), made when they start; all three take the oldest job first and
// queue at the back.
#include <functional>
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

// The screen saver's worker. `onThreadStart` runs on the thread before the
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
