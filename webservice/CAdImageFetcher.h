#pragma once
// CAdImageFetcher fetches ad images for windows on a worker thread of its
// own, so that no window waits for the ad server. A window registers with an
// ad kind, asks for an ad without blocking, is told by the message
// kAdImageReady (0x41E, both parameters 0) when an ad of its kind is ready,
// and takes it with TakeAdImage. The ads come from the installed ad source
// (the data service, see AdImageSource.h); a failed fetch is silent.
//
// Guarantees:
// - The worker thread exists only while at least one window is registered:
//   the first registration starts it, and the unregistration of the last
//   window stops it and waits until it has ended (including a fetch in
//   progress), so no thread outlives the registrations. Registrations and
//   unregistrations may come from any thread at once.
// - A window that registers twice counts once; unregistering a window that
//   is not registered changes nothing.
// - Requests are served in order; a request whose window is no longer
//   registered when it is served, or when its fetch returns, is dropped:
//   nothing is stored for it and no message is posted.
// - Each kind has one result slot, shared by the windows of that kind; an
//   ad arriving while the slot is full is dropped (its window is still
//   told).
// - No lock is held across a fetch or while posting the message.
//
// Locks: the registration lock (held while the worker starts and is joined)
// before the data lock (queue, window map, result map). The worker takes
// only the data lock.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/CString.h"
#include "platform/types.h"
#include "platform/window/Window.h"

// A fetched ad as a window takes it. The two numbers are those the window
// gave with its request (a player window's loop and frame index), handed
// back unread.
struct CAdImageResult {
  CString imagePath;
  CString clickUrl;
  CString caption;
  int loopIndex = 0;
  int frameIndex = 0;
};

class CAdImageFetcher {
 public:
  static constexpr UINT kAdImageReady = 0x41E;
  // The size of every ad asked of the ad server.
  static constexpr int kAdSize = 144;

  // The process-wide fetcher, made on first use.
  static CAdImageFetcher* Instance();
  // Stops the worker and deletes the fetcher (at program exit, after the
  // windows have unregistered).
  static void DestroyInstance();

  // A new window counts as one more user; an already registered one only
  // gets the new kind. A null window is ignored.
  void RegisterWindow(HWND hwnd, const char* kind);
  // Forgets the window and the stored ad of its kind, and drops its user.
  void UnregisterWindow(HWND hwnd);

  // Asks for a new ad from the server. Not queued when the request being
  // served (the head of the queue) is the window's own, nor for a window
  // that is not registered.
  void RequestAdImage(HWND hwnd, int loopId, int number, const char* keyword);
  // Always queued for a registered window; with useCache the ad comes from
  // the ad cache only.
  void RequestFrameAdImage(HWND hwnd,
                           int loopId,
                           int loopIndex,
                           int frameIndex,
                           bool useCache,
                           const char* keyword);

  // The stored ad of the window's kind, removed from the store; empty when
  // the window is not registered or nothing is stored for its kind.
  CAdImageResult TakeAdImage(HWND hwnd);

  // Whether the worker thread exists; waits while a registration starts or
  // stops it.
  bool IsWorkerRunning() const;

 private:
  struct Request {
    uint64_t serial = 0;
    HWND hwnd = nullptr;
    int loopId = 0;
    int loopIndex = 0;
    int frameIndex = 0;
    bool useCache = false;
    std::string keyword;
  };

  CAdImageFetcher();
  ~CAdImageFetcher();
  CAdImageFetcher(const CAdImageFetcher&) = delete;
  CAdImageFetcher& operator=(const CAdImageFetcher&) = delete;

  // Both under the registration lock.
  void AddRef();
  void Release();
  void StopWorker();

  void Enqueue(Request request, bool unlessHeadIsSameWindow);
  void ThreadMain();
  // Serves the request at the head of the queue; false when there is none
  // to serve.
  bool ServeHead();
  static bool Fetch(const Request& request, const std::string& kind, CAdImageResult& ad);

  mutable std::mutex registration_lock_;
  LONG users_ = 0;      // guarded by registration_lock_
  std::thread thread_;  // guarded by registration_lock_

  mutable std::mutex lock_;
  std::map<HWND, std::string> windows_;
  std::map<std::string, CAdImageResult> results_;
  std::deque<Request> queue_;
  uint64_t next_serial_ = 0;

  std::atomic<bool> running_{true};
  HANDLE wake_event_ = nullptr;  // auto-reset
  HANDLE stop_event_ = nullptr;  // auto-reset
};
