#pragma once
// CLoopManagerBase: the operations on the loop table QV_TAB_LOOP of Main.db
// and on the process-wide loop cache (CLoopCache) that mirrors its rows.
// It holds no data; any instance serves, and the replication workers derive
// from it.
//
// Every statement is a fixed text with bound parameters and runs under the
// database lock, which is given back on every path. A database failure
// leaves as a CServiceException with the SQLite code and text. The cache is
// changed only after the row changed, while the database lock is still held,
// so no thread sees a cached value that the table does not hold.
#include <memory>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CLoopArray;
class CLoopItem;
class CStringItemArray;
class Connection;
class ResultSet;

class CLoopManagerBase {
 public:
  CLoopManagerBase() = default;
  virtual ~CLoopManagerBase();

  // One loop into `dest`: from the cache, else from its row (which is then
  // cached). Throws 1001 (text 274) when there is no such loop.
  void GetLoopById(DWORD localId, const std::shared_ptr<CLoopItem>& dest);
  // The loop's LOOP_ID (0 while the service does not have it); 1001 when
  // there is no such loop. Does not fill the cache.
  void GetLoopIdForLocalId(DWORD localId, DWORD& loopId);

  // Counts; a failure other than a database failure counts 0.
  static void GetLoopCount(ULONG& count);
  static void GetLoopCountByType(SHORT loopType, ULONG& count);
  static void GetLoopCountByCategory(const char* category, ULONG& count);
  static void GetNowPlayingCount(ULONG& count);
  static void CountNowPlayingLoops(ULONG& count);
  // The LOCAL_ID of the first loop whose LOOP_ID is `loopId`; 1003 (text
  // 279) when there is none.
  static bool GetLocalIdForLoopId(DWORD loopId, DWORD& localId);

  // Queries on the caller's connection, whose lock the caller holds; the
  // result stands before its first row. "SELECT *" rows come in the column
  // order of the table, which ReadLoopRow relies on.
  static std::shared_ptr<ResultSet> QueryCategories(const std::shared_ptr<Connection>& connection);
  static std::shared_ptr<ResultSet> QueryAllLoops(const std::shared_ptr<Connection>& connection);
  static std::shared_ptr<ResultSet> QueryLoopsByTypeOrShareable(
      const std::shared_ptr<Connection>& connection);
  static std::shared_ptr<ResultSet> QueryLoopsByType(const std::shared_ptr<Connection>& connection,
                                                     SHORT loopType);
  static std::shared_ptr<ResultSet> QueryLoopsByCategory(
      const std::shared_ptr<Connection>& connection,
      const char* category);
  static std::shared_ptr<ResultSet> QueryNowPlayingLoops(
      const std::shared_ptr<Connection>& connection);
  static std::shared_ptr<ResultSet> QueryNowPlayingLoopsByModifiedDate(
      const std::shared_ptr<Connection>& connection);

  // NOW_PLAYING of every loop (and every cached loop) = (value == 1); 1001
  // when no row changed.
  static void SetNowPlayingForAll(LONG value);
  // Every loop plays (or none does); then "LoopPlayAll" is posted with
  // "PlayLoop" 1 (or 0).
  static void PlayAllLoops();
  static void HideAllLoops();

  // Fills `item` from the current "SELECT *" row (MAX_FRAMES -1 reads as
  // 200).
  static void ReadLoopRow(const ResultSet& row, CLoopItem& item);
  // Appends the loops of the remaining rows, at most `limit` of them
  // (0xFFFFFFFF: all): a cached loop as a copy of the cache's item, any
  // other read from its row and cached. For the loop lists of the data
  // service, which hold the database lock around it.
  static void ReadLoopRows(ResultSet& rows, CLoopArray& loops, DWORD limit = 0xFFFFFFFF);

  // Single-column changes of one loop. SetNowPlaying and SetCategory throw
  // 1001 when no row changed; SetModifiedDate (to now) answers false on any
  // failure and never throws. SetNowPlaying stores (playing == 1) and, with
  // `notify`, posts "LoopUpdated" with "LoopId" and "IsPlaying" = playing.
  void SetNowPlaying(DWORD localId, LONG playing, bool notify);
  void SetCategory(DWORD localId, const char* category);
  bool SetModifiedDate(DWORD localId);

  // Removes the loop from the local copy: its frames and their images in
  // both image caches, its comments, its row, its folder of the local loop
  // store and its cache entry; then marks it in "DeletedLoopLocalID". A loop
  // that does not exist is left alone (a warning line, no error).
  void RemoveLoop(DWORD localId);

  // Questions about one loop that the service answers at once (through
  // ProcessRemoteRequest, on the calling thread). A loop the service does
  // not have yet fails with 1003 (text 465); the failures of the call pass
  // on as CServiceException. GetWebLink first removes the loop locally when
  // its starter deleted it (1133). GetSubscriberCount never fails: it
  // answers 0 when the count cannot be had.
  void GetLoopTicket(DWORD localId, std::string& ticket);
  void GetOwnershipTicket(DWORD localId, std::string& ticket);
  void GetWebLink(DWORD localId, std::string& text, std::string* link = nullptr);
  void GetSubscriberCount(DWORD localId, DWORD& count);

  // Inserts the loop (its dates as the caller set them), sets the item's
  // LOCAL_ID, caches a copy and records the id in
  // "NewlyCreatedLoopLocalID". When the loop created last is also the one
  // removed last, the new loop takes the next id, so that nothing still
  // keyed by the removed loop's id can reach the new one. With `replicate`
  // (checked against the queue first: 1110) posts "LoopCreated" and queues
  // the creation on the service. A row that is not inserted is logged and
  // nothing else happens.
  void CreateLoop(const std::shared_ptr<CLoopItem>& item, bool replicate);
  // Writes every column but LOCAL_ID and LOOP_ID into the row of the item's
  // LOCAL_ID (1001 when there is none) and its cached copy, which keeps its
  // LOOP_ID. With `replicate` posts "LoopUpdated" and queues the update.
  void UpdateLoop(const std::shared_ptr<CLoopItem>& item, bool replicate);
  // Removes the loop locally. With `replicate`: a joined loop's membership
  // is ended through a queued request; an own loop is first deleted on the
  // service at once (a refusal is passed on and the loop stays), then a
  // request that only repeats the deletion after a restart is queued; both
  // post "LoopRemoved". Without it only the local copy goes (the service
  // already knows). A loop that does not exist is left alone (a warning).
  void DeleteLoop(DWORD localId, bool replicate);
  // Queues an invitation to the loop for the recipients (nothing for none);
  // 1110 when the queue cannot take it.
  void SendInvitation(DWORD localId,
                      const std::string& firstName,
                      const std::string& lastName,
                      const std::string& senderAddress,
                      const std::string& message,
                      const std::vector<std::string>& recipients);
  // Queues joining the loop of the ticket; the loop arrives when the
  // service has answered. 1110 when the queue cannot take it.
  void SubscribeLoop(const std::string& ticket);

  // Append new records for the rows of the matching query (the array owns
  // them); the loop cache is neither read nor filled.
  void GetLoopsByTypeOrShareable(const std::shared_ptr<CLoopArray>& loops);
  void GetLoopsByType(SHORT loopType, const std::shared_ptr<CLoopArray>& loops);
  void GetLoopsByCategory(const char* category, const std::shared_ptr<CLoopArray>& loops);
  void GetNowPlayingLoops(const std::shared_ptr<CLoopArray>& loops);
  // At most 20, the most recently changed first.
  void GetNowPlayingLoopsByModifiedDate(const std::shared_ptr<CLoopArray>& loops);
  void GetCategories(const std::shared_ptr<CStringItemArray>& categories);
  void GetAllLoops(const std::shared_ptr<CLoopArray>& loops);

  // Brings the loop in step with the service: its values, its frames
  // (matched by FRAME_ID: changed ones rewritten with their cached images
  // dropped, new ones inserted, vanished ones removed) and its comments.
  // Refused with 1004 while requests of the loop are queued or, with
  // `throttle`, within 5 seconds of its last change; 1003 for a loop the
  // service does not have. Everything is fetched before anything is
  // written, and the writes are one database transaction: a failed or
  // partial answer leaves the loop exactly as it was. When the service
  // reports the loop deleted by its starter (1133) it is removed locally.
  void SynchronizeLoop(DWORD localId, bool throttle);
  // The first synchronisation of a loop that was a draft: only the set of
  // frames is brought in step (missing ones added, vanished ones removed),
  // with the same guarantees.
  void SyncDraftLoop(DWORD localId);
};
