// CFrameManagerBase: the two images of a frame in the thumbnail and zoom
// image caches, fetched from the service or a URL when missing and
// replaced (and queued for upload) on request.
#include <unistd.h>

#include <string>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "data/managers/TempImageFile.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/NotificationNames.h"
#include "foundation/ThumbnailCache.h"
#include "foundation/log/Logger.h"
#include "platform/imaging/Image.h"
#include "platform/Win32Errors.h"
#include "platform/inet/InternetErrors.h"

namespace {

// Turns a cache that is not open into a CServiceException, so the code after the call can use the
// pointer without a null check.
std::shared_ptr<CImageCache> RequireCache(std::shared_ptr<CImageCache> cache) {
  if (!cache) throw CServiceException(ServiceError::kCacheNotOpen, ServiceText::kRestartNeeded);
  return cache;
}

// Deletes the downloaded file it holds when it goes, on every path.
class DownloadedFile {
 public:
  DownloadedFile() = default;
  // The result of unlink is not looked at, so a file that has already left this path, for instance
  // because the cache moved it, causes no trouble here.
  ~DownloadedFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  DownloadedFile(const DownloadedFile&) = delete;
  DownloadedFile& operator=(const DownloadedFile&) = delete;

  // Replaces the held path without deleting the file held before, so a second call must name the
  // same file or come when nothing is held.
  void Hold(const std::string& path) { path_ = path; }
  // The file stays for whoever got its path.
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// Only creation reads `source`; the callers that delete pass an empty string for it.
void LowResFile(bool create, DWORD loopId, DWORD frameId, const CString& source) {
  if (create) {
    CThumbnailCache::CreateLowResFile(static_cast<int>(loopId), static_cast<int>(frameId),
                                      source.GetString());
  } else {
    CThumbnailCache::DeleteLowResFile(static_cast<int>(loopId), static_cast<int>(frameId));
  }
}

}  // namespace

// Leaves `path` as the caller set it when the picture is not cached and the data service is
// offline, or when the service returns no file name. Failures of the service are logged and thrown
// on.
void CFrameManagerBase::GetThumbnailImage(DWORD loopId, DWORD localFrameId, CString& path) {
  const std::shared_ptr<CImageCache> thumbnails = RequireCache(GetThumbnailImageCache());
  if (!thumbnails->Contains(loopId, localFrameId)) {
    if (IsDataServiceOffline()) return;
    try {
      DownloadedFile download;
      CString downloaded;
      ProcessRemoteRequest(
          [&](IRemoteReplicator& remote) {
            remote.GetThumbnailImageEx(loopId, localFrameId, downloaded);
          },
          "GetThumbnailImage");
      // Held before anything else can throw, so a failing Put still gets the downloaded file
      // deleted. An empty name holds nothing, because the destructor skips it.
      download.Hold(downloaded.str());
      if (downloaded.IsEmpty()) return;
      // The low-res file of an earlier picture goes before the new picture is stored. The new one
      // is made from the cached path and not from the download, which is deleted when this block
      // is left.
      LowResFile(false, loopId, localFrameId, "");
      thumbnails->Put(loopId, localFrameId, downloaded.GetString());
      thumbnails->GetPath(loopId, localFrameId, path);
      LowResFile(true, loopId, localFrameId, path);
      return;
    } catch (const CServiceException& e) {
      e.Log();
      throw;
    }
  }
  thumbnails->GetPath(loopId, localFrameId, path);
  LowResFile(true, loopId, localFrameId, path);
}

// A cache hit answers from local data alone and leaves `work` untouched; only a download can fill
// it. `viewCount` starts at 0 and stays so when the picture is missing and the service is offline.
void CFrameManagerBase::GetFrameImage(DWORD loopId,
                                      DWORD localFrameId,
                                      bool countView,
                                      CString& path,
                                      std::string& work,
                                      DWORD& viewCount) {
  viewCount = 0;
  const std::shared_ptr<CImageCache> zooms = RequireCache(GetZoomImageCache());
  if (!zooms->Contains(loopId, localFrameId)) {
    // The download brings the service's count; no view is queued for it.
    FetchFrameImage(loopId, localFrameId, path, work, viewCount);
    return;
  }
  auto frame = std::make_shared<CFrameItem>();
  GetFrameById(loopId, localFrameId, frame);
  zooms->GetPath(loopId, localFrameId, path);
  LONG stored = 0;
  GetViewCount(loopId, localFrameId, stored);
  viewCount = static_cast<DWORD>(stored);
  if (countView) QueueViewCount(loopId, localFrameId, viewCount);
}

// Expects the caller to have set `viewCount`, since offline or without a picture it goes back
// unchanged.
void CFrameManagerBase::FetchFrameImage(DWORD loopId,
                                        DWORD localFrameId,
                                        CString& path,
                                        std::string& work,
                                        DWORD& viewCount) {
  if (IsDataServiceOffline()) return;
  try {
    const std::shared_ptr<CImageCache> zooms = RequireCache(GetZoomImageCache());
    DownloadedFile download;
    CString downloaded;
    // The request writes to a copy, so the count reaches the caller only together with a picture.
    // If the service sets 7 but gives no file name, a `viewCount` of 0 stays 0 and nothing is
    // stored.
    DWORD counter = viewCount;
    ProcessRemoteRequest(
        [&](IRemoteReplicator& remote) {
          remote.GetFrameImageEx(loopId, localFrameId, downloaded, work, counter);
        },
        "GetFrameImage");
    download.Hold(downloaded.str());
    if (downloaded.IsEmpty()) {
      GetLogger()->Error("GetFrameImageEx didn't return a valid path to the image: %d %d\n",
                         static_cast<int>(loopId), static_cast<int>(localFrameId));
      path = "";
      return;
    }
    viewCount = counter;
    // A later cache hit makes no request and takes its number from GetViewCount, so the service's
    // count is stored here.
    SetViewCount(loopId, localFrameId, static_cast<LONG>(counter));
    zooms->Put(loopId, localFrameId, downloaded.GetString());
    zooms->GetPath(loopId, localFrameId, path);
  } catch (const CServiceException& e) {
    e.Log();
    // This code means the loop no longer exists on the service, so the local loop is removed as
    // well. The exception still goes on, and the caller learns that there is no picture.
    if (e.GetCode() == ServiceError::kLoopDeletedByStarter) CLoopManagerBase().RemoveLoop(loopId);
    throw;
  }
}

// `path` works both ways: empty on entry asks for a download from `url`, while a file name on
// entry is put into the cache without any download. On a hit it is overwritten with the cached
// path. A failed download is logged and returns with `path` empty instead of throwing.
void CFrameManagerBase::GetURLFrameImage(DWORD loopId,
                                         DWORD localFrameId,
                                         const char* url,
                                         CString& path) {
  const std::shared_ptr<CImageCache> zooms = RequireCache(GetZoomImageCache());
  if (zooms->Contains(loopId, localFrameId)) {
    auto frame = std::make_shared<CFrameItem>();
    GetFrameById(loopId, localFrameId, frame);
    zooms->GetPath(loopId, localFrameId, path);
    return;
  }
  if (IsDataServiceOffline()) return;

  // A std::string must not be built from a null pointer, so a null `url` becomes empty text.
  const std::string address = url ? url : "";
  DownloadedFile download;
  std::string reason;
  if (path.IsEmpty()) {
    const std::string temp = MakeTempImageFile("zm_");
    if (temp.empty()) {
      reason = "no temporary file";
    } else {
      download.Hold(temp);
      // An image host may answer with a page that redirects to the picture.
      const bool fetched = DownloadWithUrlFileDownloader(address.c_str(), temp.c_str());
      platform::Image image;
      // A finished download is not enough: the file must also load as a picture, so an error page
      // sent by the host never reaches the cache. `path` stays empty until then, which the check
      // below relies on.
      if (fetched && image.Load(temp) && image.IsValid()) {
        path = temp;
      } else if (fetched) {
        reason = "not a picture";
      } else {
        // Load is skipped when the download failed, so it cannot replace the error code read here.
        const DWORD error = GetLastError();
        reason = platform::InternetErrorText(error);
        // A code without a known text is logged as its number, for example "error 5".
        if (reason.empty()) reason = "error " + std::to_string(error);
      }
    }
  }
  if (path.IsEmpty()) {
    const std::string detail = "Download URL Image " + address + " failed - Error: " + reason;
    GetLogger()->Error("GetURLFrameImage: %s", detail.c_str());
    GetLogger()->Error("GetURLFrameImage Download failed - URL Image %s", address.c_str());
    return;
  }

  // A file the caller handed in is moved into the cache like a downloaded
  // one.
  download.Hold(path.str());
  // Failing to cache is logged but not thrown, since the caller can still show the picture from
  // its present place.
  try {
    zooms->Put(loopId, localFrameId, path.GetString());
    // The cached path goes into its own variable first, so `path` keeps naming the source file if
    // Put or GetPath throws.
    CString cached;
    zooms->GetPath(loopId, localFrameId, cached);
    path = cached;
  } catch (const CServiceException& e) {
    // The file stays where it is, and `path` still names it.
    e.Log();
    download.Keep();
  }
}

void CFrameManagerBase::SetThumbnailImage(DWORD loopId, DWORD localFrameId, const char* imagePath) {
  SetImage(loopId, localFrameId, imagePath, true);
}

void CFrameManagerBase::SetZoomImage(DWORD loopId, DWORD localFrameId, const char* imagePath) {
  SetImage(loopId, localFrameId, imagePath, false);
}

// The cache is filled before the event is posted and the upload queued, so when Put throws neither
// the windows nor the service hear of a new image.
void CFrameManagerBase::SetImage(DWORD loopId,
                                 DWORD localFrameId,
                                 const char* imagePath,
                                 bool thumbnail) {
  try {
    // Without a queue the new image could never reach the service: refused
    // before anything changes.
    const std::shared_ptr<IReplicationQueue> queue = GetReplicationQueue();
    CLoopManagerBase loops;
    // SetModifiedDate reports its failures by its return value, which is not used here: the image
    // is replaced even if the date could not be written.
    loops.SetModifiedDate(loopId);
    const std::shared_ptr<CImageCache> cache =
        RequireCache(thumbnail ? GetThumbnailImageCache() : GetZoomImageCache());
    // Only the thumbnail has a low-res file derived from it; the zoom image leaves that file
    // alone.
    if (thumbnail) LowResFile(false, loopId, localFrameId, "");
    cache->Put(loopId, localFrameId, imagePath);
    CString cached;
    // The queued request carries this cached path, not `imagePath`, so the upload does not depend
    // on the caller's file still being there.
    cache->GetPath(loopId, localFrameId, cached);

    auto loop = std::make_shared<CLoopItem>();
    // The loop is read only for its playing flag, which the event carries as 1 or 0.
    loops.GetLoopById(loopId, loop);
    PostNotification(thumbnail ? QVEvent::FrameThumbnailUpdated : QVEvent::FrameImageUpdated,
                     QVBagKey::LoopId, loopId, QVBagKey::FrameId, localFrameId, QVBagKey::IsPlaying,
                     loop->IsNowPlaying() ? 1 : 0, "end");
    queue->AddFrameImageRequest(
        thumbnail ? EFrameImageRequest::kThumbnailImage : EFrameImageRequest::kZoomImage, loopId,
        localFrameId, cached.str());
  } catch (const CServiceException& e) {
    e.Log();
    throw;
  }
}
