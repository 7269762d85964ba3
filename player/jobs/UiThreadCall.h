#pragma once
// Runs a worker's call on a window's thread (the user-interface thread): a
// hidden window of that thread is sent the call, so the call runs there
// while the worker waits for it. Message boxes a job shows and state only
// that thread changes (the user's profile) are reached this way.
//
// The window's thread must serve sent messages: its message loop does, and
// so does every wait of the platform, StopWorkerThread's included, so a
// worker waiting here never deadlocks its stop. A call for a window that is
// gone, or goes before it is served, is not run and Run says so.
#include <functional>

#include "platform/window/Window.h"

class CUiThreadCall {
 public:
  // Makes the hidden window on the calling thread.
  CUiThreadCall();
  // On the same thread.
  ~CUiThreadCall();
  CUiThreadCall(const CUiThreadCall&) = delete;
  CUiThreadCall& operator=(const CUiThreadCall&) = delete;

  HWND Window() const { return window_; }

  // Any thread: runs `call` on the thread of `window` (a CUiThreadCall's)
  // and returns once it ran. False, without running it, for a null or dead
  // window.
  [[nodiscard]] static bool Run(HWND window, const std::function<void()>& call);

 private:
  HWND window_ = nullptr;
};
