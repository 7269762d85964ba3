// Frame widths, frame pictures and ads: what the second worker measures and
// fetches, and how its answers (codes 1001 and 1003) and the ad fetcher's
// (0x41E) change frame entries in place. No message box here.
#include <filesystem>
#include <memory>

#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/ImageFiles.h"
#include "foundation/log/Logger.h"
#include "player/CPlayerWndBase.h"
#include "player/CPlayerWndBaseInternal.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "replication/dataserver/CDataServer.h"
#include "webservice/CAdImageFetcher.h"

namespace {

using player_wnd_base::Held;

using Worker = CPlayerContainerWnd_Thread;

// The error_code overload keeps a failed query, such as a missing drive, from throwing: it counts
// as no file. A directory is no file either.
bool FileExists(const CString& path) {
  std::error_code error;
  return !path.IsEmpty() && std::filesystem::is_regular_file(path.GetString(), error);
}

// What a thumbnail fetch gave: 1 a path, -1 the service is busy or refused
// for now (400, 503), 0 anything else.
int FetchThumbnail(CDataServer* server, DWORD loopId, DWORD frameId, CString* path) {
  // Fetched into a local, so the caller's path changes only when the result is 1.
  CString fetched;
  if (server->GetThumbnailImage(loopId, frameId, fetched)) {
    // A successful call with no path is a final "no picture" (0), not a busy service (-1), so the
    // caller does not mark it for another try.
    if (fetched.IsEmpty()) return 0;
    *path = fetched;
    return 1;
  }
  const int code = server->GetLastError().code;
  return code == 400 || code == 503 ? -1 : 0;
}

// SendMessage returns only after the owner has handled the notification, so the record may live on
// the worker's stack. The handlers cast the NMHDR pointer back to FrameImageNotify, so hdr must
// stay the first member.
void SendToOwner(Worker* worker, int code, FrameImageNotify& record) {
  record.hdr.hwndFrom = nullptr;
  record.hdr.idFrom = kJobNotifyId;
  record.hdr.code = static_cast<UINT>(code);
  // The answer is dropped if the owner window is gone by the time the job ends.
  HWND owner = worker->Owner();
  if (owner && IsWindow(owner))
    SendMessage(owner, WM_NOTIFY, kJobNotifyId, reinterpret_cast<LPARAM>(&record));
}

}  // namespace

// Width at which the picture fits the frame area. It shrinks a tall picture but never enlarges a
// small one, and gives 0 for an empty path or an unreadable header. With an area 144 high, a 360 x
// 288 picture gives 144 / 288 * 360 = 180, while a 100 x 80 one stays at 100.
int CPlayerWndBase::ScaledWidth(const CString& path, int* rawHeight) {
  int w = 0, h = 0;
  // Read on the UI thread for every frame of every reload.
  if (path.IsEmpty() || !GetImageFileSizeRemembered(path.GetString(), &w, &h) || h <= 0) return 0;
  // Set only on success; after a return of 0 the caller's value is as it was.
  if (rawHeight) *rawHeight = h;
  const int height = FrameAreaHeight();
  // The division has to be done in double: height is below h here, so an integer quotient would be
  // 0.
  if (height < h) return static_cast<int>(static_cast<double>(height) / h * w);
  return w;
}

// Posts a MeasureFrameImageJob whose answer comes back to OnFrameImageMeasured. The ids are copied
// into the job because the frame may be gone when the worker gets to it, and the frame index is
// passed as -1 so that the answer finds the frame by id.
void CPlayerWndBase::QueueMeasure(const CFrameItem& frame, int loopIndex, bool measure) {
  if (!m_pSecondWorker) return;
  m_pSecondWorker->PostFrameLayoutJob(MakeJob<Worker>(
      "MeasureFrameImageJob", [loopId = frame.GetLoopId(), frameId = frame.GetLocalId(), loopIndex,
                               measure](Worker* worker) {
        MeasureFrameImageJob(worker, loopId, frameId, loopIndex, -1, measure);
      }));
}

// Picks the width for a new entry. A frame with its own thumbnail path is sized from the file
// header at once. Otherwise the caller gets a placeholder while the worker measures, or, without
// background measuring, waits here for the thumbnail.
int CPlayerWndBase::GetFrameDisplayWidth(const CFrameItem& frame, int loopIndex, bool background) {
  const bool queue = m_backgroundMeasuring && background;
  const CString own = frame.GetThumbImagePath();
  if (!own.IsEmpty()) {
    const int width = ScaledWidth(own);
    // The width is already known, so the job is asked for the thumbnail's path only, not for its
    // size.
    if (queue) QueueMeasure(frame, loopIndex, false);
    return width;
  }
  if (queue) {
    QueueMeasure(frame, loopIndex, true);
    // Stands in until the worker's answer gives the real width through LoadFrameImage.
    return kMeasuringWidth;
  }
  // This fetch runs on the calling thread. A failure gives width 0, as an unreadable picture does.
  CString path;
  if (!m_pDataServer->GetThumbnailImage(frame.GetLoopId(), frame.GetLocalId(), path)) return 0;
  return ScaledWidth(path);
}

// Runs on the worker: gets the thumbnail's path, reads its size if asked to, and reports with code
// 1001. If the fetch fails, nothing is sent and the entry stays as it was inserted.
void MeasureFrameImageJob(Worker* worker,
                          DWORD loopId,
                          DWORD frameId,
                          int loopIndex,
                          int frameIndex,
                          bool measure) {
  CDataServer* server = worker->DataServer() ? worker->DataServer() : CDataServer::Instance();
  CString path;
  if (!server->GetThumbnailImage(loopId, frameId, path)) return;
  FrameImageNotify record;
  record.loopId = loopId;
  record.frameId = frameId;
  record.loopIndex = loopIndex;
  record.frameIndex = frameIndex;
  record.path = path;
  if (measure && !path.IsEmpty() &&
      !GetImageFileSize(path.GetString(), &record.width, &record.height)) {
    GetLogger()->Info("The thumbnail of frame %u of loop %u has no readable header", frameId,
                      loopId);
    // Clears both, since a failed read may have set one of them. The handler takes 0 x 0 as "size
    // unknown" and passes on width 0.
    record.width = record.height = 0;
  }
  SendToOwner(worker, kNotifyFrameImageMeasured, record);
}

// Runs on the worker: finds the picture file, decodes it for the given height and reports with
// code 1003. The height is read when the job is posted, so the job does not ask the control for
// it.
void LoadFrameImageJob(Worker* worker,
                       DWORD loopId,
                       DWORD frameId,
                       int loopIndex,
                       int frameIndex,
                       const CString& knownPath,
                       PreparedImages* prepared,
                       int height) {
  CDataServer* server = worker->DataServer() ? worker->DataServer() : CDataServer::Instance();
  FrameImageNotify record;
  record.loopId = loopId;
  record.frameId = frameId;
  record.loopIndex = loopIndex;
  record.frameIndex = frameIndex;
  // A known path is used only while its file still exists; otherwise the thumbnail is fetched
  // again.
  if (FileExists(knownPath)) {
    record.path = knownPath;
  } else {
    const int fetched = FetchThumbnail(server, loopId, frameId, &record.path);
    // Only a busy service counts as failed, which lets the control ask again. A plain lack of a
    // picture leaves path empty and failed false, and the frame is then marked as having none.
    record.failed = fetched == -1;
  }
  // The picture is stored before the notification goes out, so it is in place when the UI thread
  // handles the answer. Path and height together form the key.
  if (prepared && !record.path.IsEmpty()) {
    if (auto image = PrepareFrameImage(record.path.GetString(), height, FrameImageKind::kPhoto))
      prepared->Put(record.path.GetString(), height, std::move(image));
  }
  SendToOwner(worker, kNotifyFrameImageLoaded, record);
}

// Handles the answer of MeasureFrameImageJob. The record belongs to the waiting worker and is
// valid only during this call.
LRESULT CPlayerWndBase::OnFrameImageMeasured(int, NMHDR* header, BOOL&) {
  if (!m_pDisplayCtrl) return 0;
  const auto& record = *reinterpret_cast<const FrameImageNotify*>(header);
  int loopIndex, frameIndex, width = 0;
  {
    std::lock_guard lock(m_stripLock);
    // The loop is looked up by id and record.loopIndex is not used, because loops may have been
    // inserted or removed since the job was posted.
    loopIndex = m_pDisplayCtrl->FindLoop(static_cast<int>(record.loopId), nullptr);
    if (loopIndex < 0) return 0;
    frameIndex = record.frameIndex;
    if (frameIndex == -1)
      frameIndex = m_pDisplayCtrl->FindFrame(loopIndex, static_cast<int>(record.frameId), nullptr);
    if (frameIndex < 0) return 0;
    // Same shrinking as in ScaledWidth: with an area 144 high, 768 x 576 gives 0.25 * 768 = 192.
    // An unknown size leaves width at 0.
    if (record.width != 0 && record.height != 0) {
      width = record.width;
      const int height = FrameAreaHeight();
      if (height < record.height)
        width = static_cast<int>(static_cast<double>(height) / record.height * record.width);
    }
  }
  // Called after the block has released m_stripLock, which guards only the lookup and the
  // arithmetic.
  m_pDisplayCtrl->LoadFrameImage(loopIndex, frameIndex, width);
  return 0;
}

// The control wants a frame's picture. note.frame is a frame id here, as FindFrame expects, while
// the ad handlers below use it as an index.
LRESULT CPlayerWndBase::OnFrameImageRequest(int, NMHDR* header, BOOL&) {
  if (!m_pDisplayCtrl || !m_pSecondWorker) return 0;
  const auto& note = *reinterpret_cast<const DisplayNotify*>(header);
  DisplayFrame entry;
  {
    std::lock_guard lock(m_stripLock);
    if (m_pDisplayCtrl->FindFrame(note.loop, note.frame, &entry) < 0) return 0;
  }
  // The job gets copies of the entry's values, but prepared points into the control, which
  // therefore has to outlive the job.
  m_pSecondWorker->PostFrameImageJob(MakeJob<Worker>(
      "LoadFrameImageJob",
      [loopId = static_cast<DWORD>(entry.loopId), frameId = static_cast<DWORD>(entry.frameId),
       loopIndex = note.loop, path = entry.imagePath, prepared = &m_pDisplayCtrl->Prepared(),
       height = FrameAreaHeight()](Worker* worker) {
        LoadFrameImageJob(worker, loopId, frameId, loopIndex, -1, path, prepared, height);
      }));
  return 0;
}

LRESULT CPlayerWndBase::OnFrameImageLoaded(int, NMHDR* header, BOOL&) {
  if (!m_pDisplayCtrl) return 0;
  const auto& record = *reinterpret_cast<const FrameImageNotify*>(header);
  DisplayFrame entry;
  int frameIndex;
  {
    std::lock_guard lock(m_stripLock);
    DisplayLoop loop;
    // The index is trusted only if the same loop still sits there. After a change in the strip the
    // answer is dropped rather than given to another loop's frame.
    if (m_pDisplayCtrl->GetLoopAt(record.loopIndex, &loop) != 1 ||
        loop.id != static_cast<int>(record.loopId)) {
      return 0;
    }
    frameIndex = record.frameIndex;
    if (frameIndex == -1)
      frameIndex =
          m_pDisplayCtrl->FindFrame(record.loopIndex, static_cast<int>(record.frameId), nullptr);
    if (m_pDisplayCtrl->GetFrameAt(record.loopIndex, frameIndex, &entry) != 1) return 0;
    if (record.path.IsEmpty() && record.failed) {
      // Asked again by the control's next walk.
      if (DisplayFrameEntry* held = m_pDisplayCtrl->GetFrameEntry(record.loopIndex, frameIndex))
        held->requested = false;
      return 0;
    }
  }
  // entry is a copy, so neither change shows until UpdateFrame writes it back. An empty path here
  // means there is no picture, and the flag records that.
  if (!record.path.IsEmpty()) {
    entry.imagePath = record.path;
  } else {
    entry.flags |= kFrameNoImage;
  }
  m_pDisplayCtrl->UpdateFrame(record.loopIndex, frameIndex, entry, true, false);
  return 0;
}

LRESULT CPlayerWndBase::OnAdImageRequest(int, NMHDR* header, BOOL&) {
  if (!m_pDisplayCtrl) return 0;
  const auto& note = *reinterpret_cast<const DisplayNotify*>(header);
  DisplayLoop slot;
  if (m_pDisplayCtrl->GetLoopAt(note.loop, &slot) != 1) return 0;
  // An ad slot has id 0 but carries a copy of the record of the loop it follows, so the ad is
  // requested with that loop's id and keywords.
  const CLoopItem* loop = Held<CLoopItem>(slot.data);
  if (!loop) return 0;
  CAdImageFetcher::Instance()->RequestFrameAdImage(m_hWndBase, static_cast<int>(loop->GetLoopId()),
                                                   note.loop, note.frame, m_cachedAd != 0,
                                                   loop->GetKeywords().GetString());
  return 0;
}

// Only sets a flag on an ad frame that is still searching; the request for an ad is made in
// OnAdFrameAtRightEdge.
LRESULT CPlayerWndBase::OnAdFrameLeft(int, NMHDR* header, BOOL&) {
  if (!m_pDisplayCtrl) return 0;
  const auto& note = *reinterpret_cast<const DisplayNotify*>(header);
  DisplayFrame entry;
  if (m_pDisplayCtrl->GetFrameAt(note.loop, note.frame, &entry) != 1 || entry.frameId == -1 ||
      !(entry.flags & kFrameSearching)) {
    return 0;
  }
  entry.flags |= kFrameAnnounceAtRightEdge;
  m_pDisplayCtrl->UpdateFrame(note.loop, note.frame, entry, false, false);
  return 0;
}

LRESULT CPlayerWndBase::OnAdFrameAtRightEdge(int, NMHDR* header, BOOL&) {
  if (!m_pDisplayCtrl) return 0;
  const auto& note = *reinterpret_cast<const DisplayNotify*>(header);
  const CLoopItem* loop = FindLoop(note.loop);
  DisplayFrame entry;
  // Unlike OnAdImageRequest, this also checks the frame: one that is no longer searching, or has
  // no id, gets no new ad.
  if (!loop || m_pDisplayCtrl->GetFrameAt(note.loop, note.frame, &entry) != 1 ||
      entry.frameId == -1 || !(entry.flags & kFrameSearching)) {
    return 0;
  }
  CAdImageFetcher::Instance()->RequestFrameAdImage(m_hWndBase, static_cast<int>(loop->GetLoopId()),
                                                   note.loop, note.frame, m_cachedAd != 0,
                                                   loop->GetKeywords().GetString());
  return 0;
}

LRESULT CPlayerWndBase::OnAdImageReady(UINT, WPARAM, LPARAM, BOOL&) {
  // The message carries no values; the finished ad is picked up from the fetcher by window handle.
  const CAdImageResult ad = CAdImageFetcher::Instance()->TakeAdImage(m_hWndBase);
  if (!m_pDisplayCtrl) return 0;
  if (ad.imagePath.IsEmpty() && ad.clickUrl.IsEmpty() && ad.caption.IsEmpty()) return 0;
  DisplayFrame entry;
  if (m_pDisplayCtrl->GetFrameAt(ad.loopIndex, ad.frameIndex, &entry) != 1) return 0;
  // The strip may have changed since the request: an ad never lands on a
  // photo.
  if (!(entry.flags & kFrameSearching)) {
    GetLogger()->Info("An ad arrived for a place that holds no ad frame any more; dropped");
    return 0;
  }
  entry.caption = ad.caption;
  // The strip's entry shares this record, so the new address takes effect at once, before
  // UpdateFrame.
  if (CFrameItem* record = Held<CFrameItem>(entry.data)) record->SetUrl(ad.clickUrl);
  if (FileExists(ad.imagePath)) {
    entry.imagePath = ad.imagePath;
  } else {
    // An ad without its picture file still keeps its caption and click address.
    entry.flags |= kFrameNoImage;
  }
  m_pDisplayCtrl->UpdateFrame(ad.loopIndex, ad.frameIndex, entry, true, false);
  return 0;
}
