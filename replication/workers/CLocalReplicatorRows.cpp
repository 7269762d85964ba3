// CLocalReplicator: the loop and frame rows as the service answered them,
// frame removal, view counts and the screen saver's images.
#include <unistd.h>

#include <ctime>
#include <exception>
#include <sstream>
#include <string>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/LoopCache.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/ThumbnailCache.h"
#include "foundation/log/Logger.h"
#include "replication/workers/CLocalReplicator.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/workers/ReplicationTexts.h"
#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpException.h"

namespace {

// Marks the loops in which UpdateFrameRow lets local photos and ordering win over the service.
constexpr SHORT kOwnLoopType = 1;

template <class Item>
std::string Dump(const Item& item) {
  // Renders an item through its own Print, for the "%s" of the failure log lines.
  std::ostringstream out;
  item.Print(out);
  return out.str();
}

// The columns UpdateLoopRow writes, from the service's loop onto a copy.
void CopyServiceLoopFields(const CLoopItem& from, CLoopItem& to) {
  // Keep this list in step with the UPDATE in UpdateLoopRow: a column written there but not copied
  // here leaves the cached loop with the old value. The local id, playing flag and category are
  // left out on purpose, as they belong to the client.
  to.SetLoopId(from.GetLoopId());
  to.SetOwnerName(from.GetOwnerName());
  to.SetCaption(from.GetCaption());
  to.SetDescription(from.GetDescription());
  to.SetKeywords(from.GetKeywords());
  to.SetPublic(from.IsPublic());
  to.SetCollaborative(from.IsCollaborative());
  to.SetShareable(from.IsShareable());
  to.SetCommentable(from.IsCommentable());
  to.SetType(from.GetType());
  to.SetMaxFrames(from.GetMaxFrames());
  to.SetCreationDate(from.GetCreationDate());
  to.SetModifiedDate(from.GetModifiedDate());
  to.SetLoopType(from.GetLoopType());
}

// The columns UpdateFrameRow writes.
void CopyServiceFrameFields(const CFrameItem& from, CFrameItem& to) {
  // Must match the frame UPDATE in the same way. Caption and rotation are copied here as well, but
  // UpdateFrameRow may put the cached values back before the cached frame is replaced.
  to.SetFrameId(from.GetFrameId());
  to.SetCaption(from.GetCaption());
  to.SetOrderNum(from.GetOrderNum());
  to.SetRotation(from.GetRotation());
  to.SetUrl(from.GetUrl());
  to.SetCreationDate(from.GetCreationDate());
  to.SetExpirationDate(from.GetExpirationDate());
  to.SetSaveable(from.IsSaveable());
  to.SetMyFrame(from.IsMyFrame());
  to.SetAuthorName(from.GetAuthorName());
  to.SetThumbImageUrl(from.GetThumbImageUrl());
  to.SetZoomImageUrl(from.GetZoomImageUrl());
  to.SetZoomAdUrl(from.GetZoomAdUrl());
}

// Deletes a downloaded file when it goes.
class TemporaryFile {
 public:
  // Takes a copy of the path, so build the guard after the download has filled the string. Built
  // earlier, it would hold an empty path and delete nothing.
  explicit TemporaryFile(const CString& path) : path_(path.str()) {}
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  // A copy would unlink the same path a second time, perhaps while the first owner still needs the
  // file.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

 private:
  std::string path_;
};

std::shared_ptr<CImageCache> RequireCache(std::shared_ptr<CImageCache> cache) {
  // Turns a cache that is not open into a service exception, so callers can use the result without
  // a null check of their own.
  if (!cache) throw CServiceException(ServiceError::kCacheNotOpen, ServiceText::kRestartNeeded);
  return cache;
}

}  // namespace

// Finds the local row, writes the service's values with a fresh modification time, mirrors them
// into the cached loop, then posts the events. The passed item is changed on the way: it may gain
// its local id, and its modified date is replaced.
void CLocalReplicator::UpdateLoopRow(std::shared_ptr<CLoopItem> loop, bool ownershipChanged) {
  if (!loop) return;
  if (loop->GetLocalId() == 0) {
    try {
      DWORD localId = 0;
      GetLocalIdForLoopId(loop->GetLoopId(), localId);
      loop->SetLocalId(localId);
    } catch (const CServiceException& e) {
      // A store that cannot be read does not show that the loop is absent, so this failure goes to
      // the caller instead of ending as a skipped update.
      if (IsLocalStorageFailure(e.GetCode())) throw;
      // Bound as 0: no row changes.
    }
  }
  const DWORD localId = loop->GetLocalId();
  // The row changed now; the cached copy takes the same stamp.
  loop->SetModifiedDate(static_cast<LONG>(std::time(nullptr)));
  int changed = 0;
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "UPDATE QV_TAB_LOOP SET LOOP_ID = ?, OWNER_NAME = ?, CAPTION = ?, DESCRIPTION = ?, "
        "KEYWORDS = ?, PUBLIC = ?, COLLABORATIVE = ?, SHAREABLE = ?, COMMENTABLE = ?, TYPE = ?, "
        "MAX_FRAMES = ?, CREATION_DATE = ?, MODIFIED_DATE = ?, LOOP_TYPE = ? WHERE LOCAL_ID = ?");
    statement->setUnsignedLong(1, loop->GetLoopId());
    statement->setString(2, loop->GetOwnerName().str());
    statement->setString(3, loop->GetCaption().str());
    statement->setString(4, loop->GetDescription().str());
    statement->setString(5, loop->GetKeywords().str());
    statement->setBoolean(6, loop->IsPublic());
    statement->setBoolean(7, loop->IsCollaborative());
    statement->setBoolean(8, loop->IsShareable());
    statement->setBoolean(9, loop->IsCommentable());
    statement->setString(10, loop->GetType().str());
    statement->setLong(11, loop->GetMaxFrames());
    statement->setUnsignedLong(12, static_cast<ULONG>(loop->GetCreationDate()));
    statement->setUnsignedLong(13, static_cast<ULONG>(loop->GetModifiedDate()));
    statement->setShort(14, loop->GetLoopType());
    statement->setUnsignedLong(15, localId);
    changed = statement->execute();
    // The cache follows the row: when no row matched, the cached loop is left alone too.
    if (changed > 0) {
      // Only what the row took: the cached playing flag and category stay,
      // whatever the item still holds of them.
      CLoopCache::Change(localId, [&](CLoopItem& cached) { CopyServiceLoopFields(*loop, cached); });
    }
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to update local Loop Item, SQLException occurred, Object %s",
                       Dump(*loop).c_str());
    // Callers handle service exceptions, so the database error is logged with the item and passed
    // on in that form.
    ThrowServiceException(e);
  } catch (const CServiceException&) {
    // Handlers are tried in order. This one comes before the general one, which turns what it
    // catches into "no row changed".
    throw;
  } catch (const std::exception&) {
    changed = 0;
  }
  if (changed <= 0) {
    GetLogger()->Error("Failed to update local Loop Item, Object %s", Dump(*loop).c_str());
    GetLogger()->Error("%s", "Loop doesn't exist");
    return;
  }

  // The playing flag is read back from the client's own data, since the service's item is no
  // authority on it.
  auto stored = std::make_shared<CLoopItem>();
  GetLoopById(localId, stored);
  const int playing = stored->IsNowPlaying() ? 1 : 0;
  PostNotification(QVEvent::LoopUpdated, QVBagKey::LoopId, localId, QVBagKey::IsPlaying, playing,
                   "end");
  // Follows "LoopUpdated", so a listener to both hears of the new values before the change of
  // owner.
  if (ownershipChanged) {
    PostNotification(QVEvent::LoopOwnershipUpdated, QVBagKey::LoopId, localId, QVBagKey::IsPlaying,
                     playing, "end");
  }
}

// Compares the service's frame with the stored one, decides whether it may overwrite, then writes
// the row, the cached copy and the event in that order. The frame must already carry local ids, in
// its loop id as well as its own, because both reads and the WHERE clause use them.
void CLocalReplicator::UpdateFrameRow(std::shared_ptr<CFrameItem> frame, bool prefetch) {
  if (!frame) return;
  const DWORD loopId = frame->GetLoopId();
  const DWORD frameId = frame->GetLocalId();
  auto loop = std::make_shared<CLoopItem>();
  GetLoopById(loopId, loop);
  auto stored = std::make_shared<CFrameItem>();
  GetFrameById(loopId, frameId, stored);
  // A frame the service already acknowledged keeps its row when nothing
  // changed, and in the user's own loop the user's photos and the order the
  // user set win over an older echo from the service.
  if (stored->GetFrameId() != 0 &&
      (stored->IsEqual(*frame) ||
       (loop->GetLoopType() == kOwnLoopType &&
        (stored->IsMyFrame() || stored->GetOrderNum() != frame->GetOrderNum())))) {
    // Example: in a loop of type 1, another member's photo is stored with order 3 and the service
    // sends order 2, so the function stops here and the user's 3 stays. In a loop of type 2 the
    // same answer goes on and writes 2. A stored FRAME_ID of 0 does not stop here, as the row
    // still has to receive its service id. Stopping also skips the event and the prefetch.
    return;
  }
  // The answer to a creation echoes the caption and rotation as they were
  // sent; an edit the user made since is newer (its update is queued behind
  // the creation) and stays. The user can make it at any moment, also
  // between the read above and the write below, so the row and the cached
  // copy keep what they hold when they are written (the row still without
  // FRAME_ID), not what was read here.
  if (stored->GetFrameId() == 0 && stored->GetLocalId() != 0) {
    frame->SetCaption(stored->GetCaption());
    frame->SetRotation(stored->GetRotation());
  }

  int changed = 0;
  try {
    ScopedConnection connection;
    // In standard SQL the right-hand sides of an UPDATE see the row as it was before the
    // statement, so both CASE tests look at the old FRAME_ID although it is assigned first.
    // Example: a row with FRAME_ID 0 and caption "Beach" that receives 812 and "Sea" ends with 812
    // and "Beach". The next answer finds 812 there and its caption is taken.
    auto statement = connection->prepareStatement(
        "UPDATE QV_TAB_FRAME SET FRAME_ID = ?, "
        "CAPTION = CASE WHEN FRAME_ID = 0 THEN CAPTION ELSE ? END, ORDER_NUM = ?, "
        "ROTATION = CASE WHEN FRAME_ID = 0 THEN ROTATION ELSE ? END, URL = ?, "
        "CREATION_DATE = ?, EXPIRATION_DATE = ?, SAVEABLE = ?, MY_FRAME = ?, AUTHOR_NAME = ?, "
        "THUMB_IMAGE_URL = ?, ZOOM_IMAGE_URL = ?, ZOOM_AD_URL = ? WHERE LOOP_ID = ? AND "
        "LOCAL_ID = ?");
    statement->setUnsignedLong(1, frame->GetFrameId());
    // Starts at placeholder 2 and has to fill the twelve from CAPTION to ZOOM_AD_URL, 2 to 13, in
    // the order of the statement. The two keys follow as 14 and 15, so a new column shifts both.
    BindFrameFields(*statement, 2, *frame);
    statement->setUnsignedLong(14, loopId);
    statement->setUnsignedLong(15, frameId);
    changed = statement->execute();
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to update local Frame Item, SQLException occurred, Object %s",
                       Dump(*frame).c_str());
    ThrowServiceException(e);
  } catch (const CServiceException& e) {
    // An unavailable loop counts as "no row changed" and ends in the log below. Other service
    // failures go to the caller.
    if (e.GetCode() != ServiceError::kLoopNotAvailable) throw;
    changed = 0;
  } catch (const std::exception&) {
    changed = 0;
  }
  if (changed <= 0) {
    GetLogger()->Error("Failed to update local Frame Item, Object %s", Dump(*frame).c_str());
    return;
  }

  // The cached copy takes what the row took, and keeps the rest of the row.
  CopyServiceFrameFields(*frame, *stored);
  CLoopCache::Change(loopId, [&](CLoopItem& cached) {
    // Makes the same choice as the CASE in the statement, but against the cached frame at the
    // moment of the change. While that frame still has service id 0, its caption and rotation may
    // be a newer edit than the values read at the top. Once it has been replaced it carries the
    // service id, and later answers win.
    if (const CFrameItem* now = cached.FindCachedFrame(frameId); now && now->GetFrameId() == 0) {
      stored->SetCaption(now->GetCaption());
      stored->SetRotation(now->GetRotation());
    }
    cached.UpdateCachedFrame(*stored);
  });
  // Posted after row and cache agree, so a window that reads the frame on this event finds the new
  // values.
  PostNotification(QVEvent::FrameUpdated, QVBagKey::LoopId, loopId, QVBagKey::FrameId, frameId,
                   QVBagKey::IsPlaying, loop->IsNowPlaying() ? 1 : 0, "end");
  // Works from the merged copy, not from the service's item. It can throw, and by then the update
  // is stored and announced.
  if (prefetch) PrefetchForScreenSaver(loopId, *stored, *loop);
}

void CLocalReplicator::RemoveFrameEx(DWORD localLoopId, DWORD localFrameId) {
  try {
    auto frame = std::make_shared<CFrameItem>();
    // The frame's contents are not used afterwards. The read serves as a check: if it throws,
    // nothing is removed and no event is posted.
    GetFrameById(localLoopId, localFrameId, frame);
    auto loop = std::make_shared<CLoopItem>();
    // The playing flag is taken before the removal, for the event that follows it.
    GetLoopById(localLoopId, loop);
    RemoveFrame(localLoopId, localFrameId, false);
    PostNotification(QVEvent::FrameRemoved, QVBagKey::LoopId, localLoopId, QVBagKey::FrameId,
                     localFrameId, QVBagKey::IsPlaying, loop->IsNowPlaying() ? 1 : 0, "end");
  } catch (const CServiceException& e) {
    GetLogger()->Error("%s", "Exception occurred in CLocalReplicator::RemoveFrameEx, Details:");
    e.Log();
    // The photo is still stored: the removal must come again.
    if (IsLocalStorageFailure(e.GetCode())) throw;
  }
}

void CLocalReplicator::IncrementViewCount(DWORD localLoopId,
                                          DWORD localFrameId,
                                          std::shared_ptr<DWORD> counter) {
  if (!counter) return;
  try {
    // Despite the method's name nothing is added up: with 7 stored and 9 in the counter, 9 is
    // handed on.
    SetViewCount(localLoopId, localFrameId, static_cast<LONG>(*counter));
  } catch (const CServiceException& e) {
    GetLogger()->Error("%s",
                       "Exception occurred in CLocalReplicator::IncrementViewCount, Details:");
    e.Log();
    if (IsLocalStorageFailure(e.GetCode())) throw;
  }
}

namespace {

// Points at the snapshot of the innermost live scope on this thread, or is null when the settings
// must be read from the registry. Being per thread, it needs no lock, and one thread's snapshot
// does not affect another.
thread_local const CLocalReplicator::ScreenSaverPrefetch* t_prefetch = nullptr;

}  // namespace

// The order matters: outer_ is declared first and saves the previous pointer, then read_ is filled
// while t_prefetch still has its old value. A nested scope therefore copies the outer snapshot
// instead of reading the registry again. The pointer moves to read_ once that is complete.
CLocalReplicator::ScopedScreenSaverPrefetch::ScopedScreenSaverPrefetch()
    : outer_(t_prefetch), read_(GetScreenSaverPrefetch()) {
  t_prefetch = &read_;
}

CLocalReplicator::ScopedScreenSaverPrefetch::~ScopedScreenSaverPrefetch() {
  // Scopes must end in reverse order and on the thread that made them; otherwise the pointer could
  // be left on a snapshot that is gone.
  t_prefetch = outer_;
}

// Answers from the thread's snapshot if there is one, else from two registry keys. The first
// decides whether the screen saver is secure at all, the second which loop it shows.
CLocalReplicator::ScreenSaverPrefetch CLocalReplicator::GetScreenSaverPrefetch() {
  if (t_prefetch) return *t_prefetch;
  ScreenSaverPrefetch prefetch;
  RegKey desktop;
  if (desktop.Open(HKEY_CURRENT_USER, "Control Panel\\Desktop", KEY_READ)) {
    // A missing value reads as "0" and so as not secure, which means no prefetch. A key that
    // cannot be opened skips this test and counts as secure.
    if (desktop.ReadString("ScreenSaverIsSecure", "0") == "0") return prefetch;
  }
  RegKey saver;
  const std::string saverKey = std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver\\";
  if (!saver.Open(HKEY_CURRENT_USER, saverKey.c_str(), KEY_READ)) {
    // Without the key the chosen loop is unknown, so the answer covers them all.
    prefetch.all = true;
  } else if (saver.ReadDword("SetScreensaver", 0) != 0) {
    // With LoopLocalId 12, Covers(12) is true and Covers(13) is false. A missing value gives 0,
    // which covers no loop.
    prefetch.loop = saver.ReadDword("LoopLocalId", 0);
  }
  return prefetch;
}

void CLocalReplicator::PrefetchForScreenSaver(DWORD localLoopId,
                                              const CFrameItem& frame,
                                              const CLoopItem& loop) {
  // Tested before any download, so a photo of a loop the screen saver does not show costs no
  // request to the service.
  if (!GetScreenSaverPrefetch().Covers(localLoopId)) return;
  const DWORD frameId = frame.GetLocalId();
  // The caches are keyed by local ids, and 0 means the frame has none yet.
  if (frameId == 0) return;

  try {
    if (!frame.GetZoomImageUrl().IsEmpty()) {
      CString path;
      GetURLFrameImage(localLoopId, frameId, frame.GetZoomImageUrl().GetString(), path);
    } else {
      CString downloaded;
      std::string contentType;
      DWORD views = 0;
      // The lambda fills the locals by reference and they are read right after the call, so the
      // request has to be finished when it returns. The view count that comes along is discarded.
      ProcessRemoteRequest(
          [&](IRemoteReplicator& remote) {
            remote.GetFrameImageEx(localLoopId, frameId, downloaded, contentType, views);
          },
          "PrefetchForScreenSaver");
      // Lives to the end of this block, so the file is still there for Put and is deleted even if
      // the cache is missing or Put throws.
      TemporaryFile download(downloaded);
      if (!downloaded.IsEmpty())
        RequireCache(GetZoomImageCache())->Put(localLoopId, frameId, downloaded.GetString());
    }

    if (!loop.IsNowPlaying()) {
      CString downloaded;
      ProcessRemoteRequest(
          [&](IRemoteReplicator& remote) {
            remote.GetThumbnailImageEx(localLoopId, frameId, downloaded);
          },
          "PrefetchForScreenSaver");
      TemporaryFile download(downloaded);
      if (!downloaded.IsEmpty()) {
        // The cache is obtained before the low-resolution file is deleted, so a cache that is not
        // open leaves the old file in place. Then the new thumbnail is stored, and the small
        // version is made from the cached file, not from the download, which goes at the end of
        // the block.
        const std::shared_ptr<CImageCache> thumbnails = RequireCache(GetThumbnailImageCache());
        CThumbnailCache::DeleteLowResFile(static_cast<int>(localLoopId), static_cast<int>(frameId));
        thumbnails->Put(localLoopId, frameId, downloaded.GetString());
        CString cached;
        thumbnails->GetPath(localLoopId, frameId, cached);
        CThumbnailCache::CreateLowResFile(static_cast<int>(localLoopId), static_cast<int>(frameId),
                                          cached.GetString());
      }
    }
  } catch (const CServiceException& e) {
    e.Log();
    throw;
  }
}

// Translates the service's loop id, checks that the photo is new, inserts it, posts the event and
// then prefetches its images. The item is changed on the way from service ids to local ones.
void CLocalReplicator::CreateFrameEx(std::shared_ptr<CFrameItem> frame, bool loopExists) {
  if (!frame) return;
  DWORD localLoopId = 0;
  try {
    GetLocalIdForLoopId(frame->GetLoopId(), localLoopId);
  } catch (const CServiceException& e) {
    e.Log();
    // A missing loop is a normal reason to skip the photo; an unreadable store is not, and the job
    // must see it.
    if (IsLocalStorageFailure(e.GetCode())) throw;
    GetLogger()->Error("Loop doesn't exist");
    return;
  }
  try {
    // A batch that is applied again (after a crash) must not add the photo
    // twice nor tell the user twice.
    DWORD known = 0;
    try {
      known = FindLocalIdForFrameId(localLoopId, frame->GetFrameId()).value_or(0);
    } catch (const CServiceException& e) {
      // Reading a storage failure as "not stored" could insert the photo a second time. Other
      // failures do count as unknown, and the insertion goes on.
      if (IsLocalStorageFailure(e.GetCode())) throw;
      known = 0;
    }
    if (known != 0) {
      GetLogger()->Info("The photo %u of loop %u is already stored", frame->GetFrameId(),
                        localLoopId);
      return;
    }
    // The item holds the service's loop id up to here, and the insertion needs the local one. The
    // local id is cleared so that a leftover value cannot pass for this photo's.
    frame->SetLoopId(localLoopId);
    frame->SetLocalId(0);
    auto loop = std::make_shared<CLoopItem>();
    // Read ahead of the insertion, so a loop that cannot be loaded throws before a row is added.
    GetLoopById(localLoopId, loop);
    // 0 means no row was added, so there is no photo to announce.
    if (CreateFrame(frame) == 0) return;
    PostNotification(QVEvent::FrameAdded, QVBagKey::LoopId, localLoopId, QVBagKey::FrameId,
                     frame->GetLocalId(), QVBagKey::IsPlaying, loop->IsNowPlaying() ? 1 : 0,
                     QVBagKey::LoopExist, loopExists, "end");
    // Comes last because a failed download throws. The photo is then already stored and announced,
    // and a repeat of the job stops at the check for a known photo.
    PrefetchForScreenSaver(localLoopId, *frame, *loop);
  } catch (const CServiceException& e) {
    GetLogger()->Error("%s", "Exception occurred in CLocalReplicator::CreateFrameEx, Details:");
    e.Log();
    throw;
  }
}

namespace {

// The failures of an image refresh as the request template expects them.
template <class Operation>
void RunImageRefresh(const char* name, Operation operation) {
  // Runs the operation and lets its service, HTTP and session failures leave as one type,
  // CServiceException. The name is used for the HTTP log line.
  try {
    operation();
  } catch (const CServiceException& e) {
    e.Log();
    throw;
  } catch (const CHttpException& e) {
    GetLogger()->Error("HttpException occurred in %s: %s", name, PrintedForm(e).c_str());
    // The HTTP code and the system's message survive inside the text, while the exception's own
    // code becomes the general transport failure.
    throw CServiceException(ServiceError::kTransportFailure,
                            FillResource(ServiceText::kCannotCommunicate,
                                         {std::to_string(e.GetCode()), e.GetOSErrorMessage()}));
  } catch (const CSessionException& e) {
    // The session's status is kept as the code, so a caller can still tell the cases apart.
    throw CServiceException(e.GetStatus(), e.GetMessage());
  }
}

}  // namespace

void CLocalReplicator::UpdateFrameImageEx(DWORD localLoopId, DWORD localFrameId) {
  // Has its own try block, so a cached file that cannot be removed is logged and the event is
  // still posted. With no zoom cache open there is nothing to remove.
  try {
    if (std::shared_ptr<CImageCache> zoom = GetZoomImageCache())
      zoom->Remove(localLoopId, localFrameId);
  } catch (const CServiceException& e) {
    e.Log();
  }
  RunImageRefresh("UpdateFrameImageEx", [&] {
    auto frame = std::make_shared<CFrameItem>();
    // This read and the next let a missing frame or loop raise before the event goes out; from the
    // results, just the playing flag is used.
    GetFrameById(localLoopId, localFrameId, frame);
    auto loop = std::make_shared<CLoopItem>();
    GetLoopById(localLoopId, loop);
    PostNotification(QVEvent::FrameImageUpdated, QVBagKey::LoopId, localLoopId, QVBagKey::FrameId,
                     localFrameId, QVBagKey::IsPlaying, loop->IsNowPlaying() ? 1 : 0, "end");
  });
}

// Downloads first and touches the caches afterwards, so a failed request leaves the old thumbnail
// in use. An empty download leaves it too, though the event is still posted.
void CLocalReplicator::UpdateFrameThumbnailEx(DWORD localLoopId, DWORD localFrameId) {
  RunImageRefresh("UpdateFrameThumbnailEx", [&] {
    std::shared_ptr<CSessionPolicy> policy = GetSessionPolicy();
    if (!policy)
      throw CServiceException(ServiceError::kOfflineQueueFull, ServiceText::kOfflineQueueFull);
    CString downloaded;
    {
      // The inner block ends the service object before the file and cache work starts, while the
      // path outlives it in the outer variable.
      CRemoteReplicator remote(policy);
      remote.OpenService(false);
      remote.GetThumbnailImageEx(localLoopId, localFrameId, downloaded);
      remote.CloseService();
    }
    TemporaryFile download(downloaded);
    if (!downloaded.IsEmpty()) {
      // The small version was made from the old picture and would no longer match the thumbnail
      // stored next.
      CThumbnailCache::DeleteLowResFile(static_cast<int>(localLoopId),
                                        static_cast<int>(localFrameId));
      RequireCache(GetThumbnailImageCache())
          ->Put(localLoopId, localFrameId, downloaded.GetString());
    }
    auto frame = std::make_shared<CFrameItem>();
    GetFrameById(localLoopId, localFrameId, frame);
    auto loop = std::make_shared<CLoopItem>();
    GetLoopById(localLoopId, loop);
    PostNotification(QVEvent::FrameThumbnailUpdated, QVBagKey::LoopId, localLoopId,
                     QVBagKey::FrameId, localFrameId, QVBagKey::IsPlaying,
                     loop->IsNowPlaying() ? 1 : 0, "end");
    // Runs inside RunImageRefresh, so its failures leave in the same form. The new thumbnail is
    // cached and announced by then.
    PrefetchForScreenSaver(localLoopId, *frame, *loop);
  });
}
