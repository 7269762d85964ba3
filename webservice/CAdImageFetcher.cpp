#include "webservice/CAdImageFetcher.h"

#include <cstdlib>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "foundation/log/Logger.h"
#include "platform/threading/KernelObjects.h"
#include "webservice/AdImageSource.h"

namespace {

std::mutex g_instance_mutex;
CAdImageFetcher* g_instance = nullptr;

}  // namespace

CAdImageFetcher* CAdImageFetcher::Instance() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (!g_instance) g_instance = new CAdImageFetcher();
  return g_instance;
}

void CAdImageFetcher::DestroyInstance() {
  CAdImageFetcher* fetcher = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    fetcher = std::exchange(g_instance, nullptr);
  }
  if (!fetcher) return;
  {
    std::lock_guard<std::mutex> registration(fetcher->registration_lock_);
    if (fetcher->users_ > 0) {
      fetcher->users_ = 0;
      fetcher->StopWorker();
    }
  }
  delete fetcher;
}

CAdImageFetcher::CAdImageFetcher()
    : wake_event_(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      stop_event_(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

CAdImageFetcher::~CAdImageFetcher() {
  if (thread_.joinable()) thread_.join();
  if (wake_event_) CloseHandle(wake_event_);
  if (stop_event_) CloseHandle(stop_event_);
}

void CAdImageFetcher::RegisterWindow(HWND hwnd, const char* kind) {
  if (!hwnd) return;
  std::lock_guard<std::mutex> registration(registration_lock_);
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    added = windows_.insert_or_assign(hwnd, kind ? kind : "").second;
  }
  if (added) AddRef();
}

void CAdImageFetcher::UnregisterWindow(HWND hwnd) {
  std::lock_guard<std::mutex> registration(registration_lock_);
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto window = windows_.find(hwnd);
    if (window != windows_.end()) {
      results_.erase(window->second);
      windows_.erase(window);
      removed = true;
    }
  }
  // Only a registered window holds a user: another one would stop the
  // worker under the windows still registered.
  if (removed) Release();
}

void CAdImageFetcher::AddRef() {
  if (++users_ != 1) return;
  running_ = true;
  // A stop that the last worker never waited for must not end the new one.
  ResetEvent(stop_event_);
  try {
    thread_ = std::thread(&CAdImageFetcher::ThreadMain, this);
  } catch (const std::system_error& e) {
    GetLogger()->Error("Failed to start the ad image thread: %s", e.what());
  }
}

void CAdImageFetcher::Release() {
  if (users_ == 0 || --users_ != 0) return;
  StopWorker();
}

void CAdImageFetcher::StopWorker() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    running_ = false;
    queue_.clear();
  }
  SetEvent(stop_event_);
  // The worker may be inside a fetch; it ends when the fetch returns, which
  // the HTTP time-outs bound.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(lock_);
  windows_.clear();
  results_.clear();
}

bool CAdImageFetcher::IsWorkerRunning() const {
  std::lock_guard<std::mutex> registration(registration_lock_);
  return thread_.joinable();
}

void CAdImageFetcher::RequestAdImage(HWND hwnd, int loopId, int number, const char* keyword) {
  Request request;
  request.hwnd = hwnd;
  request.loopId = loopId;
  request.loopIndex = number;
  request.keyword = keyword ? keyword : "";
  Enqueue(std::move(request), true);
}

void CAdImageFetcher::RequestFrameAdImage(HWND hwnd,
                                          int loopId,
                                          int loopIndex,
                                          int frameIndex,
                                          bool useCache,
                                          const char* keyword) {
  Request request;
  request.hwnd = hwnd;
  request.loopId = loopId;
  request.loopIndex = loopIndex;
  request.frameIndex = frameIndex;
  request.useCache = useCache;
  request.keyword = keyword ? keyword : "";
  Enqueue(std::move(request), false);
}

void CAdImageFetcher::Enqueue(Request request, bool unlessHeadIsSameWindow) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Nobody would serve it: the worker drops requests of unknown windows,
    // and none runs while no window is registered.
    if (windows_.find(request.hwnd) == windows_.end()) return;
    if (unlessHeadIsSameWindow && !queue_.empty() && queue_.front().hwnd == request.hwnd) return;
    request.serial = ++next_serial_;
    queue_.push_back(std::move(request));
  }
  SetEvent(wake_event_);
}

CAdImageResult CAdImageFetcher::TakeAdImage(HWND hwnd) {
  std::lock_guard<std::mutex> lock(lock_);
  auto window = windows_.find(hwnd);
  if (window == windows_.end()) return {};
  auto result = results_.find(window->second);
  if (result == results_.end()) return {};
  CAdImageResult ad = std::move(result->second);
  results_.erase(result);
  return ad;
}

void CAdImageFetcher::ThreadMain() {
  if (!running_) return;
  const HANDLE events[] = {wake_event_, stop_event_};
  for (;;) {
    // The stop event or a failed wait ends the thread. The wake event resets
    // itself when the wait returns, so a request queued while the queue is
    // being served wakes the next wait instead of being lost.
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    while (ServeHead()) {
    }
    if (!running_) return;
  }
}

bool CAdImageFetcher::ServeHead() {
  Request request;
  std::string kind;
  {
    std::lock_guard<std::mutex> lock(lock_);
    for (;;) {
      if (!running_ || queue_.empty()) return false;
      auto window = windows_.find(queue_.front().hwnd);
      if (window != windows_.end()) {
        kind = window->second;
        break;
      }
      queue_.pop_front();
    }
    // The request stays at the head while it is served, so that a repeated
    // request of its window is not queued behind it.
    request = queue_.front();
  }

  CAdImageResult ad;
  ad.loopIndex = request.loopIndex;
  ad.frameIndex = request.frameIndex;
  const bool fetched = Fetch(request, kind, ad);

  bool tell = false;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // A stop empties the queue meanwhile; only this request may go.
    if (!queue_.empty() && queue_.front().serial == request.serial) queue_.pop_front();
    // A window that unregistered (or changed its kind) during the fetch gets
    // nothing, and nothing is kept for it.
    auto window = windows_.find(request.hwnd);
    if (fetched && running_ && window != windows_.end() && window->second == kind) {
      results_.try_emplace(kind, std::move(ad));
      tell = true;
    }
  }
  if (tell && !PostMessage(request.hwnd, kAdImageReady, 0, 0)) {
    GetLogger()->Warning("Ad image of kind [%s] ready, but its window is gone", kind.c_str());
  }
  return true;
}

bool CAdImageFetcher::Fetch(const Request& request, const std::string& kind, CAdImageResult& ad) {
  std::shared_ptr<IAdImageSource> source = GetAdImageSource();
  if (!source) return false;
  try {
    if (request.useCache) {
      return source->GetCachedAdImage(kind.c_str(), ad.caption, ad.clickUrl, ad.imagePath);
    }
    return source->GetAdImage(kind.c_str(), kAdSize, request.loopId, std::rand(),
                              request.keyword.c_str(), ad.caption, ad.clickUrl, ad.imagePath);
  } catch (const std::exception& e) {
    GetLogger()->Error("Ad image of kind [%s] failed: %s", kind.c_str(), e.what());
    return false;
  }
}
