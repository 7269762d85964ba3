/*
 * Saves queued requests as table rows and turns those rows back into queued requests. The
 * operations named after request kinds each write one row through StoreRequest; LoadRequests reads
 * the rows in LOCAL_ID order and passes each to RebuildRequest, which selects on the same kind
 * string. A kind's spelling and the order of its two numbers must therefore agree on both sides.
 * Creations and updates store local ids, because their item is read again from the database;
 * removals store service ids, which need no local item row. The id of a newly written row reaches
 * TakeStoredRow through a thread-local variable.
 */
#include "replication/CRequestStash.h"

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/db/DatabaseManager.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "data/sql/Statement.h"
#include "foundation/log/Logger.h"
#include "replication/CFailureHandler.h"
#include "replication/CReplicaManager.h"
#include "replication/RequestKeys.h"
#include "replication/RequestKinds.h"

namespace {
// One value per thread, so two threads storing requests at the same time cannot pick up each
// other's row id. 0 stands for no row.
thread_local ULONG stored_row = 0;
constexpr char kImageGoneText[] = "The image file of the photo is missing.";
}  // namespace

// Hands out the id once: it is reset to 0 here, so a second call gives 0 until this thread stores
// another row. It must run on the thread that ran the stash operation.
ULONG CRequestStash::TakeStoredRow() {
  const ULONG row = stored_row;
  stored_row = 0;
  return row;
}

// Row 0, which TakeStoredRow gives when nothing was stored, is accepted and does nothing. A failed
// delete is only logged; the row then stays in the table for a later LoadRequests.
void CRequestStash::RemoveStoredRow(ULONG row) {
  if (row == 0) return;
  try {
    ScopedConnection connection;
    std::shared_ptr<PreparedStatement> statement =
        connection->prepareStatement("DELETE FROM QV_TAB_REQUEST_STASH WHERE LOCAL_ID = ?");
    statement->setUnsignedLong(1, row);
    statement->execute();
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to remove stored request %lu, SQLException details:",
                       static_cast<unsigned long>(row));
    e.log();
  }
}

// Lets no exception out, so a caller learns of success only through TakeStoredRow. Example: kind
// "CreateFrame" with 3 and 17 and a null text becomes the row ("CreateFrame", 3, 17, "").
void CRequestStash::StoreRequest(const char* kind, DWORD value1, DWORD value2, const char* text) {
  int inserted = 0;
  try {
    ScopedConnection connection;
    std::shared_ptr<PreparedStatement> statement = connection->prepareStatement(
        "INSERT INTO QV_TAB_REQUEST_STASH(REQUEST_ID, VALUE_1, VALUE_2, TEXT_PARAM) VALUES "
        "(?,?,?,?)");
    statement->setString(1, kind ? kind : "");
    statement->setUnsignedLong(2, value1);
    statement->setUnsignedLong(3, value2);
    statement->setString(4, text ? text : "");
    inserted = statement->execute();
    // Read while the connection is still held, since another insert made through it would change
    // the answer.
    if (inserted != 0) stored_row = connection->getLastInsertRowId();
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to persist request, SQLException details:");
    e.log();
  } catch (...) {
  }
  // Reached with 0 after any exception from the insert, also one that is not an SQLException, so
  // this line names each lost request with its values.
  if (inserted == 0) {
    GetLogger()->Error("Failed to persist request[%s, %u, %u]", kind ? kind : "", value1, value2);
  }
}

// Only the id is kept: RebuildRequest reads the loop again, so changes made to its row in the
// meantime are included.
void CRequestStash::CreateLoop(DWORD localLoopId) {
  StoreRequest("CreateLoop", localLoopId, 0, nullptr);
}

void CRequestStash::UpdateLoop(DWORD localLoopId) {
  StoreRequest("UpdateLoop", localLoopId, 0, nullptr);
}

void CRequestStash::RemoveLoop(DWORD serverLoopId) {
  StoreRequest("RemoveLoop", serverLoopId, 0, nullptr);
}

void CRequestStash::RemoveLoopSubscription(DWORD serverLoopId) {
  StoreRequest("RemoveLoopSubscription", serverLoopId, 0, nullptr);
}

// The one kind that uses the text column; both numbers stay 0.
void CRequestStash::SubscribeLoop(const std::string& ticket) {
  StoreRequest("SubscribeLoop", 0, 0, ticket.c_str());
}

void CRequestStash::CreateFrame(DWORD localLoopId, DWORD localFrameId) {
  StoreRequest("CreateFrame", localLoopId, localFrameId, nullptr);
}

void CRequestStash::UpdateFrame(DWORD localLoopId, DWORD localFrameId) {
  StoreRequest("UpdateFrame", localLoopId, localFrameId, nullptr);
}

void CRequestStash::RemoveFrame(DWORD serverLoopId, DWORD serverFrameId) {
  StoreRequest("RemoveFrame", serverLoopId, serverFrameId, nullptr);
}

// The path of the image is not stored. RebuildRequest asks the thumbnail cache for it again with
// these two ids.
void CRequestStash::SetThumbnailImage(DWORD localLoopId, DWORD localFrameId) {
  StoreRequest("SetThumbnailImage", localLoopId, localFrameId, nullptr);
}

void CRequestStash::SetFrameImage(DWORD localLoopId, DWORD localFrameId) {
  StoreRequest("SetFrameImage", localLoopId, localFrameId, nullptr);
}

// RebuildRequest finds the comment by the second number alone, so the order of the two ids matters
// here.
void CRequestStash::CreateComment(DWORD localLoopId, DWORD localCommentId) {
  StoreRequest("CreateComment", localLoopId, localCommentId, nullptr);
}

void CRequestStash::RemoveComment(DWORD serverLoopId, DWORD serverCommentId) {
  StoreRequest("RemoveComment", serverLoopId, serverCommentId, nullptr);
}

namespace {

// The cached file of the frame in `cache`; false when the cache does not
// hold it (or there is no cache).
bool CachedPath(const std::shared_ptr<CImageCache>& cache,
                DWORD loopId,
                DWORD frameId,
                std::string& path) {
  if (!cache || !cache->Contains(loopId, frameId)) return false;
  CString cached;
  cache->GetPath(loopId, frameId, cached);
  path = cached.str();
  return true;
}

}  // namespace

// Uses the exception of GetFrameById as the answer: any CServiceException counts as no row.
bool CRequestStash::FrameRowExists(DWORD loopId, DWORD localFrameId) {
  try {
    auto frame = std::make_shared<CFrameItem>();
    GetFrameById(loopId, localFrameId, frame);
    return true;
  } catch (const CServiceException&) {
    return false;
  }
}

// Rows listed in `keep` are neither rebuilt nor deleted. An SQLException rolls the table back and
// leaves as a CServiceException; other exceptions pass on unchanged after the rollback.
void CRequestStash::LoadRequests(CReplicaManager& manager, const std::set<ULONG>& keep) {
  try {
    ScopedConnection connection;
    GetLogger()->Info("Loading all queued requests...");
    // Rows read and rows of the requests queued from them change together:
    // a program ended half-way finds the old rows again.
    connection->createStatement()->executeUpdate("BEGIN IMMEDIATE");
    try {
      std::vector<ULONG> loaded;
      {
        std::shared_ptr<ResultSet> rows = connection->createStatement()->executeQuery(
            "SELECT * FROM QV_TAB_REQUEST_STASH ORDER BY LOCAL_ID");
        // The rows are copied out and the result set closed before any request is rebuilt, because
        // rebuilding runs queries of its own on the database.
        std::vector<std::tuple<ULONG, std::string, DWORD, DWORD, std::string>> read;
        while (rows->next()) {
          if (keep.count(rows->getUnsignedLong(1)) != 0) continue;
          read.emplace_back(rows->getUnsignedLong(1), rows->getString(2), rows->getUnsignedLong(3),
                            rows->getUnsignedLong(4), rows->getString(5));
        }
        rows.reset();
        for (const auto& [row, kind, value1, value2, text] : read) {
          // Noted before the rebuild for two reasons. A row whose rebuild fails is still deleted,
          // and the size used below already counts this row: the first two rows see 1 and 2 and
          // may have run, the third sees 3 and cannot. Rows in `keep` are not counted.
          loaded.push_back(row);
          try {
            // Requests run in stored order, and a request starts while the
            // row of the one before may still be on its way out: only the
            // first two can have run.
            RebuildRequest(manager, kind, value1, value2, text, loaded.size() <= 2);
          } catch (const SQLException&) {
            // A database error ends the whole load and keeps all rows, while any other error costs
            // only the one request.
            throw;
          } catch (...) {
            GetLogger()->Error("A stored request [%s] could not be rebuilt; it is dropped.",
                               kind.c_str());
          }
        }
      }
      GetLogger()->Info("Deleting the loaded requests from storage...");
      // Deletes by id instead of emptying the table, so that rows in `keep` and rows added since
      // the read survive.
      for (ULONG row : loaded) {
        std::shared_ptr<PreparedStatement> remove =
            connection->prepareStatement("DELETE FROM QV_TAB_REQUEST_STASH WHERE LOCAL_ID = ?");
        remove->setUnsignedLong(1, row);
        remove->execute();
      }
      connection->createStatement()->executeUpdate("COMMIT");
    } catch (...) {
      // A failing rollback is swallowed so that the first error is the one passed on.
      try {
        connection->createStatement()->executeUpdate("ROLLBACK");
      } catch (const SQLException&) {
      }
      throw;
    }
  } catch (const SQLException& e) {
    e.log();
    throw CServiceException(e.getErrorCode(), e.getMessage());
  }
}

// A CServiceException, such as one for an item that no longer exists, ends in the log, and the row
// is dropped all the same since LoadRequests has already noted it. `mayHaveRun` matters only for
// creating frames and comments.
void CRequestStash::RebuildRequest(CReplicaManager& manager,
                                   const std::string& kind,
                                   DWORD value1,
                                   DWORD value2,
                                   const std::string& text,
                                   bool mayHaveRun) {
  try {
    if (kind == "CreateLoop" || kind == "UpdateLoop") {
      auto loop = std::make_shared<CLoopItem>();
      GetLoopById(value1, loop);
      // A service id shows that the creation was already answered; queuing it again would create
      // the loop twice. An update goes on in either case.
      if (kind == "CreateLoop" && loop->GetLoopId() != 0) return;
      manager.QueueRequest(kind == "CreateLoop" ? RequestKinds::CreateLoop(*loop)
                                                : RequestKinds::UpdateLoop(*loop));
    } else if (kind == "RemoveLoop") {
      manager.QueueRequest(RequestKinds::RemoveLoopOnService(value1));
    } else if (kind == "RemoveLoopSubscription") {
      manager.QueueRequest(RequestKinds::RemoveLoopSubscriptionOnService(value1));
    } else if (kind == "SubscribeLoop") {
      if (text.empty()) {
        GetLogger()->Error("Empty ticket found from Request Stash...");
        return;
      }
      manager.QueueRequest(RequestKinds::SubscribeLoop(text));
    } else if (kind == "CreateFrame") {
      // Without `mayHaveRun` a missing frame needs no such care: GetFrameById below raises, and
      // the request is logged and dropped.
      if (mayHaveRun && !FrameRowExists(value1, value2)) {
        // Removed before its creation's answer came: what the service made
        // of it must go as well (found as an own photo no row knows).
        CFrameItem gone;
        gone.SetLoopId(value1);
        gone.SetLocalId(value2);
        manager.QueueRequest(RequestKinds::CreateFrame(gone, std::string(), true, true));
        return;
      }
      auto frame = std::make_shared<CFrameItem>();
      GetFrameById(value1, value2, frame);
      if (frame->GetFrameId() != 0) return;
      std::string path;
      if (!CachedPath(GetThumbnailImageCache(), value1, value2, path)) {
        // The photo can never reach the service: the user hears it, as of
        // any failed creation.
        GetLogger()->Error("The stored creation of frame %u of loop %u has lost its thumbnail",
                           value2, value1);
        CFailureHandler failure;
        failure.CreateFrameFailed(frame, kImageGoneText, false);
        return;
      }
      manager.QueueRequest(RequestKinds::CreateFrame(*frame, path, true, mayHaveRun));
    } else if (kind == "UpdateFrame") {
      auto frame = std::make_shared<CFrameItem>();
      GetFrameById(value1, value2, frame);
      manager.QueueRequest(RequestKinds::UpdateFrame(*frame));
    } else if (kind == "RemoveFrame") {
      // The loop usually still exists locally: its pending work must keep
      // showing this removal.
      DWORD localLoopId = 0;
      // A service id of 0 is not looked up. After a failed lookup the local id is set back to 0,
      // so the key is always built from a defined value.
      if (value1 != 0) {
        try {
          GetLocalIdForLoopId(value1, localLoopId);
        } catch (const CServiceException&) {
          localLoopId = 0;
        }
      }
      manager.QueueRequest(RequestKinds::RemoveFrame(
          RequestKey::RemoveFrameOnService(localLoopId, value1, value2), value1, value2));
    } else if (kind == "SetThumbnailImage" || kind == "SetFrameImage") {
      const bool thumbnail = kind == "SetThumbnailImage";
      std::string path;
      // The frame image is taken from the zoom cache, the same cache RequestKinds::FrameImage pins
      // it in.
      if (!CachedPath(thumbnail ? GetThumbnailImageCache() : GetZoomImageCache(), value1, value2,
                      path)) {
        // With the frame gone too there is nobody to tell, so the upload is dropped silently;
        // otherwise the loss is reported as a local failure.
        if (!FrameRowExists(value1, value2)) return;
        GetLogger()->Error("The stored upload of an image of frame %u of loop %u lost its file",
                           value2, value1);
        CFailureHandler failure;
        if (thumbnail) {
          failure.SetThumbnailImageFailed(value1, value2, kImageGoneText, false);
        } else {
          failure.SetFrameImageFailed(value1, value2, kImageGoneText, false);
        }
        return;
      }
      manager.QueueRequest(RequestKinds::FrameImage(
          thumbnail ? EFrameImageRequest::kThumbnailImage : EFrameImageRequest::kFrameImage, value1,
          value2, path));
    } else if (kind == "CreateComment") {
      auto comment = std::make_shared<CCommentItem>();
      GetCommentById(value2, comment);
      if (comment->GetCommentId() != 0) return;
      manager.QueueRequest(RequestKinds::CreateComment(*comment, mayHaveRun));
    } else if (kind == "RemoveComment") {
      manager.QueueRequest(
          RequestKinds::RemoveComment(RequestKey::RemoveCommentOnService(value2), value1, value2));
    }
  } catch (const CServiceException& e) {
    e.Log();
  }
}
