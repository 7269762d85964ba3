#pragma once
// CFrameManagerBase: the frame table QV_TAB_FRAME of Main.db and the two
// image caches that hold each frame's thumbnail and zoom image under (local
// loop id, local frame id). It holds no data; any instance serves, and the
// replication workers derive from it.
//
// A frame is addressed by (local loop id, local frame id); every statement
// tests both, as fixed texts with bound parameters, under the database lock,
// which is given back before an image cache is used, an event posted or a
// request queued. Frames of a loop whose frames are cached in the loop cache
// are served from memory where the operation says so, and every change of a
// row is copied there. Items read from the table never carry the view count
// (GetViewCount and SetViewCount alone touch it); their thumbnail path is set
// when the thumbnail image cache holds the frame.
//
// A change made with `replicate` is first checked against the replication
// queue (CServiceException 1110 before anything changes when the queue
// cannot take a request), then made locally, announced by an event and
// queued for the service. Without it only the local copy changes: that is
// how the replication workers apply what the service reported. A change is
// not atomic as a whole: a failure part-way leaves the steps before it done.
#include <memory>
#include <optional>
#include <string>

#include "platform/CString.h"
#include "platform/types.h"

class CFrameArray;
class CFrameItem;
class Connection;
class PreparedStatement;
class ResultSet;

class CFrameManagerBase {
 public:
  CFrameManagerBase() = default;
  virtual ~CFrameManagerBase();

  // The loop's rows in ORDER_NUM order, on the caller's connection (whose
  // lock the caller holds).
  static std::shared_ptr<ResultSet> QueryFramesOfLoop(const std::shared_ptr<Connection>& connection,
                                                      DWORD loopId);
  // The number of frames of the loop; an unexpected failure leaves `count`.
  void GetFrameCount(DWORD loopId, ULONG& count);
  // FRAME_ID of the frame (0 while the service does not have it); 1011
  // (text 275) when there is no such frame.
  void GetFrameIdForLocalId(DWORD loopId, DWORD localFrameId, DWORD& frameId);
  // LOCAL_ID of the loop's frame with that FRAME_ID; 1014 (text 290) when
  // there is none.
  void GetLocalIdForFrameId(DWORD loopId, DWORD frameId, DWORD& localFrameId);
  // The same, nullopt when there is none (no exception for the common
  // answer of a photo that is new here).
  std::optional<DWORD> FindLocalIdForFrameId(DWORD loopId, DWORD frameId);
  // VIEW_COUNT; an unknown frame leaves `count` as it was (and logs).
  void GetViewCount(DWORD loopId, DWORD localFrameId, LONG& count);
  void SetViewCount(DWORD loopId, DWORD localFrameId, LONG count);
  // One frame: from the loop cache when the loop's frames are cached there,
  // else from its row. 1011 (text 468) when there is no such frame.
  void GetFrameById(DWORD loopId, DWORD localFrameId, const std::shared_ptr<CFrameItem>& item);
  // Appends at most `maxCount` frames (0xFFFFFFFF: all) in ORDER_NUM order,
  // read from the table.
  void GetFramesForLoop(DWORD loopId, DWORD maxCount, const std::shared_ptr<CFrameArray>& frames);
  void GetAllFramesForLoop(DWORD loopId, const std::shared_ptr<CFrameArray>& frames);
  // The loop's images leave both image caches, its rows the table and its
  // frames the loop cache.
  void RemoveAllFrames(DWORD loopId);
  // Stamps UPDATED_FRAME_DATE (and the cached frame's date) with now.
  void SetFrameUpdated(DWORD loopId, DWORD localFrameId);

  // Inserts the frame (its LOOP_ID the local loop id) with view count 0
  // and now as its updated date, and sets its LOCAL_ID. A frame whose
  // FRAME_ID the loop already holds is not inserted again: it takes that
  // row's LOCAL_ID. 1 when the frame is in the table afterwards, 0 when the
  // insert failed; 1001 when there is no such loop.
  int CreateFrame(const std::shared_ptr<CFrameItem>& item);
  // A new photo for the loop of the item's LOOP_ID: checks the loop's frame
  // limit, inserts the row, copies the two image files into the thumbnail
  // and zoom image caches (the files stay the caller's) and, with
  // `replicate`, queues the frame's creation, then the upload of its image,
  // and posts "FrameCreated". True when the frame was added. At the limit
  // the first refusal of an import throws 1006 (text 484) and clears
  // "ShowExceedMaxFrameErrMesg"; later ones answer false without a message.
  // A photo whose row or images cannot be stored throws and leaves no row.
  [[nodiscard]] bool AddFrameToLoop(const std::shared_ptr<CFrameItem>& item,
                                    const char* thumbnailPath,
                                    const char* zoomPath,
                                    bool replicate);
  // Writes the item's fields (all but FRAME_ID, the view count and the
  // updated date) into the row of its LOOP_ID and LOCAL_ID and touches the
  // loop's modified date; 1011 (text 468) when there is no such frame. With
  // `replicate` posts "FrameUpdated" and queues the update.
  void UpdateFrame(const std::shared_ptr<CFrameItem>& item, bool replicate);
  // Deletes the frame's images, its comments and its row; 1011 (text 468)
  // when there is no such frame (after its images and comments went). With
  // `replicate` posts "FrameRemoved" and queues the removal on the service
  // under the service ids read before the row went.
  void RemoveFrame(DWORD loopId, DWORD localFrameId, bool replicate);
  // Removes the photos that cannot be shown nor sent: never on the service,
  // no stored request for them, and no thumbnail in the cache (what a
  // program ended while a photo's images were copied left behind). Each is
  // logged; the number removed.
  int RemoveFramesWithoutImages();
  // The stored view count into `count`, and one view queued for the service
  // (which answers the new count). Without a replication queue (offline) the
  // view is not counted.
  void IncViewCount(DWORD loopId, DWORD localFrameId, LONG& count);

  // The cached thumbnail's path, downloaded into the cache first when
  // missing (unless offline: `path` is then left as it was); its "_lr" copy
  // is made when missing.
  void GetThumbnailImage(DWORD loopId, DWORD localFrameId, CString& path);
  // The cached zoom image's path and the frame's view count: the stored one
  // for a cached image (with `countView` a view is then queued for the
  // service), the service's for a downloaded one (stored as well; no view is
  // queued), 0 offline. `work` is scratch text for the download.
  void GetFrameImage(DWORD loopId,
                     DWORD localFrameId,
                     bool countView,
                     CString& path,
                     std::string& work,
                     DWORD& viewCount);
  // Downloads the zoom image into the zoom cache and stores the view count
  // the service sent; `path` is the cached file, or empty when the service
  // gave none. Nothing happens offline. When the service reports the loop
  // deleted by its starter (1133) the loop is removed locally first.
  void FetchFrameImage(DWORD loopId,
                       DWORD localFrameId,
                       CString& path,
                       std::string& work,
                       DWORD& viewCount);
  // The zoom image from the cache, else (not offline) from `url`, or from
  // the file `path` names on entry (which is moved into the cache). Fails
  // only for an unknown frame or a failing cache; a download that gives no
  // picture leaves `path` empty.
  void GetURLFrameImage(DWORD loopId, DWORD localFrameId, const char* url, CString& path);
  // A new thumbnail or zoom image from the file (which stays the caller's):
  // stored in its cache, announced ("FrameThumbnailUpdated",
  // "FrameImageUpdated") and queued for upload. Throws 1110 before any
  // change when there is no replication queue.
  void SetThumbnailImage(DWORD loopId, DWORD localFrameId, const char* imagePath);
  void SetZoomImage(DWORD loopId, DWORD localFrameId, const char* imagePath);

  // Fills `item` from the current "SELECT *" row and sets its thumbnail
  // path from the thumbnail image cache.
  static void ReadFrameRow(const ResultSet& row, CFrameItem& item);
  // Sets the item's thumbnail path when the thumbnail image cache holds the
  // frame (its LOOP_ID and LOCAL_ID). Throws 1121 when there is no open
  // thumbnail cache.
  static void SetThumbnailPath(CFrameItem& item);
  // Binds the twelve frame columns every frame write shares, CAPTION to
  // ZOOM_AD_URL in table order, from position `first` on.
  static void BindFrameFields(PreparedStatement& statement, int first, const CFrameItem& item);

 private:
  // Queues one view of the frame with its stored count; without a
  // replication queue the view is logged as not counted.
  static void QueueViewCount(DWORD loopId, DWORD localFrameId, DWORD count);
  // Stores a new image file in one cache, announces it and queues its
  // upload.
  void SetImage(DWORD loopId, DWORD localFrameId, const char* imagePath, bool thumbnail);
};
