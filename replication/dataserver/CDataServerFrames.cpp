// The facade's frame and image operations: the frame table manager under
// the last-error convention, and the frame lists served from the loop cache
// once a loop's frames were read in full.
#include <memory>
#include <vector>

#include "data/db/DatabaseManager.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopCache.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/ResultSet.h"
#include "foundation/ImageFiles.h"
#include "foundation/log/Logger.h"
#include "replication/dataserver/CDataServer.h"

namespace {

// Appends copies; false when the array is full (the rest is not added).
bool AppendFrames(const std::vector<CFrameItem>& source, CFrameArray& frames) {
  // Add takes a bare pointer, so each frame gets a heap copy of its own, and the caller's vector
  // is left as it was.
  for (const CFrameItem& frame : source) {
    auto copy = std::make_unique<CFrameItem>(frame);
    // A negative answer means that the array refused the copy. The unique_ptr still owns it then
    // and frees it on return; frames added earlier stay in the array.
    if (frames.Add(copy.get()) < 0) {
      GetLogger()->Error("%s", "Frame list is full, the remaining frames were not read");
      return false;
    }
    // From here the array holds the pointer, so the unique_ptr must let go of it or the copy would
    // be freed twice.
    copy.release();
  }
  return true;
}

// The loop's frames from the loop cache when they are complete there: at
// most `maxCount` (-1 all), by order. False when the loop's frames are not
// cached in full.
bool CopyCachedFrames(DWORD loopId, int maxCount, std::vector<CFrameItem>& copies) {
  // Stays false unless the callback runs and finds the loop marked as cached, so a callback that
  // does not run also sends the caller to the table.
  bool complete = false;
  CLoopCache::Change(loopId, [&](CLoopItem& loop) {
    if (!loop.GetFramesCached()) return;
    complete = true;
    loop.GetCachedFrames(copies, true, maxCount);
  });
  return complete;
}

// Reads at most `maxCount` rows into `frames` and, for a cached loop, into
// its cached frames (under the database lock, so the cache never holds a
// row the table lost meanwhile); `markComplete` then records whether any
// row was read. Answers the number of rows read.
DWORD ReadFrameRows(DWORD loopId, DWORD maxCount, CFrameArray& frames, bool markComplete) {
  ScopedConnection connection;
  std::shared_ptr<ResultSet> rows = CFrameManagerBase::QueryFramesOfLoop(connection.Get(), loopId);
  DWORD read = 0;
  // The limit is tested first, so no further row is fetched once it is reached, and a `maxCount`
  // of 0 reads nothing.
  while (read < maxCount && rows->next()) {
    auto item = std::make_unique<CFrameItem>();
    CFrameManagerBase::ReadFrameRow(*rows, *item);
    ++read;
    // The cache gets a second copy, because the cache and the caller's array each keep a pointer
    // of their own. If AddCachedFrame answers false, the unique_ptr frees that copy.
    CLoopCache::Change(loopId, [&](CLoopItem& loop) {
      auto copy = std::make_unique<CFrameItem>(*item);
      if (loop.AddCachedFrame(copy.get())) copy.release();
    });
    if (frames.Add(item.get()) < 0) {
      GetLogger()->Error("%s", "Frame list is full, the remaining frames were not read");
      break;
    }
    item.release();
  }
  if (markComplete) {
    // A loop without rows is marked 0, not 1, so the next GetAllFramesForLoop asks the table again
    // instead of taking an empty cache as the full list.
    CLoopCache::Change(loopId, [&](CLoopItem& loop) { loop.SetFramesCached(read > 0 ? 1 : 0); });
  }
  return read;
}

}  // namespace

// RunOperation decides between kFailed and the rest; only when it succeeded does the manager's own
// answer choose kCreated or kSkipped.
CDataServer::CreateFrameResult CDataServer::CreateFrame(std::shared_ptr<CFrameItem> frame,
                                                        const char* thumbnailPath,
                                                        const char* zoomPath,
                                                        bool replicate) {
  // A photo refused quietly at the frame limit is no error for the import,
  // which goes on with the next one, but it is not in the loop either.
  bool added = false;
  if (!RunOperation([&] {
        added = CFrameManagerBase().AddFrameToLoop(frame, thumbnailPath, zoomPath, replicate);
      })) {
    return CreateFrameResult::kFailed;
  }
  return added ? CreateFrameResult::kCreated : CreateFrameResult::kSkipped;
}

// Succeeds only if the operation ran without failure and the manager answered a nonzero value. The
// operation stands left of the &&, so `created` is set before it is tested.
bool CDataServer::CreateLocalFrame(std::shared_ptr<CFrameItem> frame) {
  int created = 0;
  return RunOperation([&] { created = CFrameManagerBase().CreateFrame(frame); }) && created != 0;
}

bool CDataServer::UpdateFrame(std::shared_ptr<CFrameItem> frame, bool replicate) {
  return RunOperation([&] { CFrameManagerBase().UpdateFrame(frame, replicate); });
}

bool CDataServer::RemoveFrame(DWORD loopId, DWORD localFrameId, bool replicate) {
  return RunOperation([&] { CFrameManagerBase().RemoveFrame(loopId, localFrameId, replicate); });
}

bool CDataServer::RemoveAllFrames(DWORD loopId) {
  return RunOperation([&] { CFrameManagerBase().RemoveAllFrames(loopId); });
}

// The cached copy is tried first. Otherwise the table is read and the loop marked as cached, so
// that later calls need no query. The frames are added to what `frames` already holds, since
// nothing here empties it.
bool CDataServer::GetAllFramesForLoop(DWORD loopId, CFrameArray& frames) {
  return RunSqlOperation([&] {
    std::vector<CFrameItem> copies;
    if (CopyCachedFrames(loopId, -1, copies)) {
      AppendFrames(copies, frames);
      return;
    }
    // The largest DWORD serves as no limit. Only such an unlimited read may pass true and mark the
    // loop's cached frames as complete.
    ReadFrameRows(loopId, 0xFFFFFFFF, frames, true);
  });
}

// Unlike GetAllFramesForLoop, this answers false when the table has no row for the loop. A loop
// whose cached list is complete counts as found even if no frame was copied.
bool CDataServer::GetFramesForLoop(DWORD loopId, DWORD maxCount, CFrameArray& frames) {
  bool found = false;
  const bool ran = RunSqlOperation([&] {
    std::vector<CFrameItem> copies;
    // The cache takes an int in which -1 means all. A count of 50 stays 50, while 0x80000000 does
    // not fit an int and becomes -1 instead of some other negative number.
    const int limit = maxCount > 0x7FFFFFFF ? -1 : static_cast<int>(maxCount);
    if (CopyCachedFrames(loopId, limit, copies)) {
      if (copies.empty()) GetLogger()->Info("GetFramesForLoop found loop but list is empty");
      AppendFrames(copies, frames);
      found = true;
      return;
    }
    // This read may stop at `maxCount`, so it must not mark the loop as complete: after reading 10
    // of 30 frames, GetAllFramesForLoop would later serve only those 10.
    found = ReadFrameRows(loopId, maxCount, frames, false) > 0;
  });
  return ran && found;
}

// Asks for the image of each frame in turn and drops the paths. One failed image does not stop the
// others; false means only that the frame list could not be read.
bool CDataServer::PrefetchLoopImages(DWORD loopId) {
  CFrameArray frames;
  if (!GetAllFramesForLoop(loopId, frames)) return false;
  for (int i = 0; i < frames.GetCount(); ++i) {
    const CFrameItem* frame = frames.GetAt(i);
    if (!frame) continue;
    CString path;
    // A frame with a zoom image URL is fetched through that URL, any other through its ids. The
    // false passed to GetFrameImage keeps this from counting as a view.
    if (!frame->GetZoomImageUrl().IsEmpty()) {
      GetURLFrameImage(loopId, frame->GetLocalId(), frame->GetZoomImageUrl().GetString(), path);
    } else {
      DWORD views = 0;
      GetFrameImage(loopId, frame->GetLocalId(), false, path, views);
    }
  }
  return true;
}

bool CDataServer::GetThumbnailImage(DWORD loopId, DWORD localFrameId, CString& path) {
  return RunOperation([&] { CFrameManagerBase().GetThumbnailImage(loopId, localFrameId, path); });
}

bool CDataServer::GetFrameImage(DWORD loopId,
                                DWORD localFrameId,
                                bool incrementViewCount,
                                CString& path,
                                DWORD& viewCount) {
  return RunOperation([&] {
    // Needed only for the manager's parameter list; its content ends with the call and does not
    // reach the caller.
    std::string work;
    CFrameManagerBase().GetFrameImage(loopId, localFrameId, incrementViewCount, path, work,
                                      viewCount);
  });
}

bool CDataServer::GetURLFrameImage(DWORD loopId,
                                   DWORD localFrameId,
                                   const char* url,
                                   CString& path) {
  // A null url is passed on as an empty text.
  return RunOperation(
      [&] { CFrameManagerBase().GetURLFrameImage(loopId, localFrameId, url ? url : "", path); });
}

bool CDataServer::SetThumbnailImage(DWORD loopId, DWORD localFrameId, const char* imagePath) {
  return RunOperation(
      [&] { CFrameManagerBase().SetThumbnailImage(loopId, localFrameId, imagePath); });
}

namespace {

// The image operations the rotation helper needs, through the facade.
class FacadeFrameImages : public CFrameImageService {
 public:
  // Keeps only a reference, so the server must outlive this object. RotateFrameThumbnail creates
  // it on the stack for a single call.
  explicit FacadeFrameImages(CDataServer& server) : server_(server) {}
  bool GetURLFrameImage(DWORD loopId, DWORD frameId, const char* url, CString* path) override {
    return server_.GetURLFrameImage(loopId, frameId, url, *path);
  }
  bool GetFrameImage(DWORD loopId, DWORD frameId, CString* path) override {
    // The helper's interface has no view count, so the number is dropped, and false leaves the
    // count as it is.
    DWORD views = 0;
    return server_.GetFrameImage(loopId, frameId, false, *path, views);
  }
  bool SetThumbnailImage(DWORD loopId, DWORD frameId, const char* path) override {
    return server_.SetThumbnailImage(loopId, frameId, path);
  }

 private:
  CDataServer& server_;
};

}  // namespace

bool CDataServer::RotateFrameThumbnail(const CFrameItem* frame, SHORT angle, int* width) {
  if (!frame) return false;
  // Holds just the two ids and the zoom URL, which is all that the helper gets to know of the
  // frame.
  const FrameImageRef ref{frame->GetLoopId(), frame->GetLocalId(), frame->GetZoomImageUrl()};
  FacadeFrameImages images(*this);
  // The leading :: is needed because the member of the same name hides the free function here.
  // Both pointers lead to locals, so they are valid only during this call.
  return ::RotateFrameThumbnail(&ref, angle, width, &images);
}

bool CDataServer::SetZoomImage(DWORD loopId, DWORD localFrameId, const char* imagePath) {
  return RunOperation([&] { CFrameManagerBase().SetZoomImage(loopId, localFrameId, imagePath); });
}

bool CDataServer::IncrementViewCount(DWORD loopId, DWORD localFrameId, LONG& count) {
  return RunOperation([&] { CFrameManagerBase().IncViewCount(loopId, localFrameId, count); });
}

bool CDataServer::GetViewCount(DWORD loopId, DWORD localFrameId, LONG& count) {
  return RunOperation([&] { CFrameManagerBase().GetViewCount(loopId, localFrameId, count); });
}

bool CDataServer::SetViewCount(DWORD loopId, DWORD localFrameId, LONG count) {
  return RunOperation([&] { CFrameManagerBase().SetViewCount(loopId, localFrameId, count); });
}

bool CDataServer::GetFrameCount(DWORD loopId, ULONG& count) {
  return RunOperation([&] { CFrameManagerBase().GetFrameCount(loopId, count); });
}

// Maps the local id to the frame id within one loop; GetLocalIdForFrameId below goes the other
// way. Swapping the two DWORD arguments would still compile.
bool CDataServer::GetFrameIdForLocalId(DWORD loopId, DWORD localFrameId, DWORD& frameId) {
  return RunOperation(
      [&] { CFrameManagerBase().GetFrameIdForLocalId(loopId, localFrameId, frameId); });
}

bool CDataServer::GetLocalIdForFrameId(DWORD loopId, DWORD frameId, DWORD& localFrameId) {
  return RunOperation(
      [&] { CFrameManagerBase().GetLocalIdForFrameId(loopId, frameId, localFrameId); });
}
