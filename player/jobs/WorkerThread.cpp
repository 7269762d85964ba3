/*
 * Starts, wakes and ends one worker thread through three auto-reset events, and guards its queue
 * with one or two mutexes. Queuing a job sets wake, a stop sets exit, and the thread sets done as
 * its last step, so that the stopping thread can wait for it together with its own messages. The
 * events must outlive the thread, so they are closed after the join.
 */
#include "player/jobs/WorkerThread.h"

#include <exception>
#include <system_error>

#include "foundation/log/Logger.h"
#include "platform/Win32Errors.h"
#include "platform/window/Window.h"

CJobThreadCore::~CJobThreadCore() {
  if (thread_.joinable()) {
    RequestExit();
    JoinServingSent();
  }
  CloseEvents();
}

bool CJobThreadCore::Launch(std::function<void()> procedure) {
  if (launched_) {
    GetLogger()->Error("A worker thread was started a second time; ignored");
    return false;
  }
  // Set before anything can fail, so a failed launch cannot be tried again on this core.
  launched_ = true;
  wake_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  exit_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  done_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!wake_ || !exit_ || !done_) {
    GetLogger()->Error("A worker's events could not be made (error %u); the worker does not run",
                       static_cast<unsigned>(GetLastError()));
    CloseEvents();
    return false;
  }
  try {
    thread_ = std::thread(std::move(procedure));
  } catch (const std::system_error& error) {
    GetLogger()->Error("A worker thread could not be started: %s", error.what());
    CloseEvents();
    return false;
  }
  return true;
}

void CJobThreadCore::Wake() {
  // Before the launch there is no event to set; a job queued then is still found, because the
  // thread looks at the queue before it waits.
  if (wake_) SetEvent(wake_);
}

void CJobThreadCore::RequestExit() {
  if (exit_) SetEvent(exit_);
}

bool CJobThreadCore::ExitRequested() {
  // The event resets itself, so this wait uses the request up: a caller that gets true must end,
  // as a second call would answer false.
  return WaitForSingleObject(exit_, 0) == WAIT_OBJECT_0;
}

CJobThreadCore::Woken CJobThreadCore::WaitForWork() {
  HANDLE handles[] = {wake_, exit_};
  // With both events set the lower index wins, so work is reported first and the exit stays set
  // for the next check.
  DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  // A failed wait would fail again at once: end rather than spin.
  return result == WAIT_OBJECT_0 ? Woken::kWork : Woken::kExit;
}

void CJobThreadCore::SignalDone() {
  SetEvent(done_);
}

void CJobThreadCore::StopAndJoin() {
  if (!thread_.joinable()) return;
  RequestExit();
  bool quit = false;
  WPARAM quitCode = 0;
  for (;;) {
    MSG msg;
    // Emptied before each wait, because the wait wakes for new input and not for messages an
    // earlier peek has already seen.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = true;
        quitCode = msg.wParam;
        break;
      }
      DispatchMessage(&msg);
    }
    if (quit) break;
    DWORD result = MsgWaitForMultipleObjects(1, &done_, FALSE, INFINITE, QS_ALLINPUT);
    if (result == WAIT_OBJECT_0 + 1) continue;
    if (result != WAIT_OBJECT_0) {
      GetLogger()->Error("Waiting for a worker thread failed (error %u); joining it",
                         static_cast<unsigned>(GetLastError()));
    }
    // Done is set while the thread still has its last steps to go, so only the join shows that it
    // has ended.
    Join();
    return;
  }
  // The message loop is to end: nothing posted runs any more, but jobs that
  // send to our windows are still answered until the thread is gone.
  JoinServingSent();
  PostQuitMessage(static_cast<int>(quitCode));
}

void CJobThreadCore::JoinServingSent() {
  if (!thread_.joinable()) return;
  for (;;) {
    DWORD result = MsgWaitForMultipleObjects(1, &done_, FALSE, INFINITE, QS_SENDMESSAGE);
    if (result == WAIT_OBJECT_0 + 1) continue;
    if (result != WAIT_OBJECT_0) {
      GetLogger()->Error("Waiting for a worker thread failed (error %u); joining it",
                         static_cast<unsigned>(GetLastError()));
    }
    break;
  }
  Join();
}

void CJobThreadCore::Join() {
  if (thread_.joinable()) thread_.join();
}

void CJobThreadCore::CloseEvents() {
  for (HANDLE* event : {&wake_, &exit_, &done_}) {
    if (*event) CloseHandle(*event);
    *event = nullptr;
  }
}

void CJobThreadCore::RunJob(const char* kind, const std::function<void()>& job) {
  // An exception leaving the thread's procedure would end the process.
  try {
    job();
  } catch (const std::exception& error) {
    GetLogger()->Error("Job %s failed: %s; going on with the next job", kind, error.what());
  } catch (...) {
    GetLogger()->Error("Job %s failed with an unknown exception; going on with the next job", kind);
  }
}

void JobQueueLock::Open() {
  if (!name_ || named_.load()) return;
  HANDLE mutex = CreateMutex(nullptr, FALSE, name_);
  if (!mutex) {
    GetLogger()->Error("The queue mutex \"%s\" could not be made (error %u)", name_,
                       static_cast<unsigned>(GetLastError()));
    return;
  }
  named_.store(mutex);
}

void JobQueueLock::Close() {
  if (HANDLE mutex = named_.exchange(nullptr)) CloseHandle(mutex);
}

JobQueueLock::Guard::Guard(JobQueueLock& lock) : lock_(lock) {
  // The mutex taken is remembered in held_, so a guard made before Open does not release one it
  // never took. local_ is not recursive, so one thread must not nest guards.
  if (HANDLE named = lock.named_.load()) {
    DWORD result = WaitForSingleObject(named, INFINITE);
    // An owner that ended while holding it hands it over as abandoned.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) held_ = named;
  }
  lock_.local_.lock();
}

JobQueueLock::Guard::~Guard() {
  lock_.local_.unlock();
  if (held_) ReleaseMutex(held_);
}
