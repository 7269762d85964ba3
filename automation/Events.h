#pragma once
// The events of the two data classes as C++ sink interfaces, and the
// connection point that holds a list of sinks under cookies. Both the
// player's objects and the client proxies use them; nothing here speaks to
// the bus.
//
// A client implements a sink, hands it to its proxy's Advise and keeps the
// cookie for Unadvise:
//
//   struct Watch : automation::IQVFrameManagerEvents {
//     void OnFrameAdded(ULONG loop, ULONG frame, LONG playing) override { ... }
//     void OnFrameRemoved(ULONG, ULONG, LONG) override {}
//     void OnFrameUpdated(ULONG, ULONG, LONG) override {}
//     void OnFrameThumbnailUpdated(ULONG, ULONG, LONG) override {}
//   };
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/types.h"

namespace automation {

// The loop events: a loop the player shows as the screen-saver loop was
// removed on the service (bNowPlaying its now-playing flag, VT_I4).
class IQVLoopManagerEvents {
 public:
  virtual ~IQVLoopManagerEvents() = default;
  virtual void OnRemoteLoopRemoved(ULONG nLoopId, LONG bNowPlaying) = 0;
};

// The frame events, for frames of the screen-saver loop: a frame added
// (bNowPlaying 1), removed, changed, or with a new thumbnail.
class IQVFrameManagerEvents {
 public:
  virtual ~IQVFrameManagerEvents() = default;
  virtual void OnFrameAdded(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying) = 0;
  virtual void OnFrameRemoved(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying) = 0;
  virtual void OnFrameUpdated(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying) = 0;
  virtual void OnFrameThumbnailUpdated(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying) = 0;
};

// Sinks under cookies (from 1, never reused by this point). Each sink is
// held until it is unadvised or the point ends. Raise calls the sinks in
// the order they were advised, each holding its reference for the call, so
// a sink may unadvise itself (or advise another, who then waits for the
// next event) while it is called. Safe to use from several threads; no lock
// is held while a sink runs.
template <class Sink>
class ConnectionPoint {
 public:
  // E_POINTER for no sink or no cookie to fill; *cookie is set on S_OK.
  HRESULT Advise(std::shared_ptr<Sink> sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *cookie = ++last_cookie_;
    sinks_.emplace_back(*cookie, std::move(sink));
    return S_OK;
  }
  // CONNECT_E_NOCONNECTION for a cookie that holds no sink.
  HRESULT Unadvise(DWORD cookie) {
    std::shared_ptr<Sink> leaving;  // let go outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
      if (it->first == cookie) {
        leaving = std::move(it->second);
        sinks_.erase(it);
        return S_OK;
      }
    }
    return CONNECT_E_NOCONNECTION;
  }
  template <class Fn>
  void Raise(Fn&& call) {
    std::vector<std::shared_ptr<Sink>> now;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now.reserve(sinks_.size());
      for (const auto& entry : sinks_)
        now.push_back(entry.second);
    }
    for (const std::shared_ptr<Sink>& sink : now)
      call(*sink);
  }
  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sinks_.size();
  }
  void Clear() {
    std::vector<std::pair<DWORD, std::shared_ptr<Sink>>> leaving;
    std::lock_guard<std::mutex> lock(mutex_);
    leaving.swap(sinks_);
  }

 private:
  mutable std::mutex mutex_;
  DWORD last_cookie_ = 0;
  std::vector<std::pair<DWORD, std::shared_ptr<Sink>>> sinks_;
};

}  // namespace automation
