#pragma once
// CFrameManagerBase: the reads of the frame table QV_TAB_FRAME of Main.db
// and the small writes that queue nothing. It holds no data; any instance
// serves, and the replication workers derive from it.
//
// A frame is addressed by (local loop id, local frame id); every statement
// tests both, as fixed texts with bound parameters, under the database lock.
// Frames of a loop whose frames are cached in the loop cache are served from
// memory where the operation says so. Items read from the table never carry
// the view count (GetViewCount and SetViewCount alone touch it); their
// thumbnail path is set when the thumbnail image cache holds the frame.
#include <memory>

#include "platform/types.h"

class CFrameArray;
class CFrameItem;
class Connection;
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

  // Fills `item` from the current "SELECT *" row and sets its thumbnail
  // path from the thumbnail image cache.
  static void ReadFrameRow(const ResultSet& row, CFrameItem& item);
  // Sets the item's thumbnail path when the thumbnail image cache holds the
  // frame (its LOOP_ID and LOCAL_ID). Throws 1121 when there is no open
  // thumbnail cache.
  static void SetThumbnailPath(CFrameItem& item);
};
