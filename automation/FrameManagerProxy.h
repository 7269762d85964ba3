#pragma once
// The frames (photos) of the player's loops and their image files, read
// from another program. A FrameManagerProxy is one instance of the player's
// frame manager, made and released as LoopManagerProxy's is
// (automation/LoopManagerProxy.h), with the same results: S_OK with the
// out-parameters filled, S_FALSE with the out-parameters untouched and
// platform::GetErrorInfo() set (class kFrameManagerClsid, source
// "CoFrameManager", the data service's code as helpContext: 1011 for an
// unknown frame), or a failure status with the out-parameters untouched.
// Include this header and link qv_automation.
//
//   automation::FrameManagerProxy frames;
//   VARIANT archive;
//   VariantInit(&archive);
//   if (frames.GetAllFramesForLoop(loopId, &archive) == S_OK) {
//     CFrameArray all;                          // data/model/CFrameArray.h
//     all.ReloadFromArray(&archive);
//     std::string thumbnail;
//     if (all.GetCount() > 0)
//       frames.GetThumbnailImage(loopId, all[0]->GetLocalId(), &thumbnail);
//   }
//   VariantClear(&archive);
//
// Paths are UTF-8 file names on this machine, in the player's caches; an
// empty path with S_OK means the player could not get the image (offline
// and not cached, a failed download). The player fetches a missing image
// into its cache before it answers, so these calls may take as long as a
// download.
//
// Events: as LoopManagerProxy's (the sink runs on the thread that called
// Advise while it serves its GLib context; see automation::EventContext).
// The player raises its own on the first frame manager instance any client
// made, for frames of its screen-saver loop only: OnFrameAdded (with
// bNowPlaying 1) when a frame was added there, here or by another member,
// OnFrameRemoved, OnFrameUpdated and OnFrameThumbnailUpdated with the
// loop's now-playing flag.
//
// One proxy is meant for one thread.
#include <memory>
#include <string>

#include "automation/ActivationPolicy.h"
#include "automation/Events.h"
#include "platform/com/Variant.h"
#include "platform/types.h"

namespace platform::ipc {
class BusConnection;
}

namespace automation {

class InstanceProxy;

class FrameManagerProxy {
 public:
  FrameManagerProxy();  // on the session bus
  explicit FrameManagerProxy(std::shared_ptr<platform::ipc::BusConnection> bus,
                             ActivationPolicy policy = {});
  ~FrameManagerProxy();
  FrameManagerProxy(const FrameManagerProxy&) = delete;
  FrameManagerProxy& operator=(const FrameManagerProxy&) = delete;

  HRESULT Create();

  // The loop's frames in display order, each with its thumbnail's path, as
  // a CFrameArray archive (count 0 for a loop without frames).
  HRESULT GetAllFramesForLoop(ULONG nLoopId, VARIANT* pvarFrameArray);
  // One frame, as a CFrameItem archive.
  HRESULT GetFrameById(ULONG nLoopId, ULONG nFrameId, VARIANT* pvarFrame);
  // The cached thumbnail's path.
  HRESULT GetThumbnailImage(ULONG nLoopId, ULONG nFrameId, std::string* pszFilePath);
  // The cached full image's path; when it is not cached, the player
  // downloads it from szRedirectImageURL, which must be an https address on
  // the player's site or the frame's own zoom or zoom-ad address (any other
  // gives S_OK and an empty path, and nothing is fetched). The value passed
  // in *pszFilePath is not used.
  HRESULT GetURLFrameImage(ULONG nLoopId,
                           ULONG nFrameId,
                           const char* szRedirectImageURL,
                           std::string* pszFilePath);
  // The full image's path and the frame's view count. Only bIncViewCount
  // exactly 1 counts a view (VARIANT_TRUE, -1, does not).
  HRESULT GetFrameImage(ULONG nLoopId,
                        ULONG nFrameId,
                        LONG bIncViewCount,
                        std::string* pszFilePath,
                        ULONG* pViewCount);
  // Raise the event of the same name on this instance's sinks.
  HRESULT OnFrameAdded(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying);
  HRESULT OnFrameRemoved(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying);
  HRESULT OnFrameUpdated(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying);
  HRESULT OnFrameThumbnailUpdated(ULONG nLoopId, ULONG nFrameId, LONG bNowPlaying);

  HRESULT Advise(std::shared_ptr<IQVFrameManagerEvents> sink, DWORD* pdwCookie);
  HRESULT Unadvise(DWORD dwCookie);

  const std::string& InstancePath() const;

 private:
  std::unique_ptr<InstanceProxy> instance_;
  std::shared_ptr<ConnectionPoint<IQVFrameManagerEvents>> sinks_;
};

}  // namespace automation
