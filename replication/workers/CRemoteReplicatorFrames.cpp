// CRemoteReplicator: the frame, image and view-count operations, with the
// file reading and writing of the image transfers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/TempImageFile.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "foundation/NotificationNames.h"
#include "foundation/log/Logger.h"
#include "platform/files/UniqueFd.h"
#include "platform/inet/BodyLimits.h"
#include "replication/workers/CRemoteReplicator.h"

namespace {

// Five opens have four pauses between them, so a file that cannot be opened costs 4 x 500 = 2000
// ms of waiting before LoadFile gives up.
constexpr int kLoadAttempts = 5;
constexpr DWORD kLoadRetryWaitMs = 500;

std::mutex g_wait_mutex;
// Replaces the sleep between opens; while it is empty the thread really sleeps. g_wait_mutex
// guards it.
std::function<void(DWORD)> g_load_wait;

void WaitBeforeNextOpen() {
  // The function is copied under the lock and called outside it, so a wait does not block
  // SetLoadFileWait, and the function may even call that itself.
  std::function<void(DWORD)> wait;
  {
    std::lock_guard<std::mutex> lock(g_wait_mutex);
    wait = g_load_wait;
  }
  if (wait) {
    wait(kLoadRetryWaitMs);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(kLoadRetryWaitMs));
  }
}

// The file errors share one text; only the code tells a failed open, size check, read or write
// apart.
[[noreturn]] void ThrowFileError(int code) {
  throw CServiceException(code, ServiceText::kDiskFull);
}

// Takes the error as a value, so errno is read at the call, before logging can change it.
void LogFileError(const char* what, int error) {
  GetLogger()->Error("%s: Error Code: %d, Msg: %s", what, error, std::strerror(error));
}

[[noreturn]] void ThrowCorruptedLoop(const CLoopItem& loop) {
  throw CServiceException(ServiceError::kInvalidLoop, loop.GetLoopType() == CLoopItem::kOwnLoop
                                                          ? ServiceText::kOwnLoopCorrupted
                                                          : ServiceText::kJoinedLoopCorrupted);
}

// The log lines in this file print ids with %d, so the unsigned id is converted to match. An id
// above 2147483647 would show as a negative number.
int AsInt(DWORD id) {
  return static_cast<int>(id);
}

// A downloaded image into a new temporary file; its path.
CString SaveDownload(const char* operation, const std::vector<BYTE>& bytes) {
  const std::string path = MakeTempImageFile("QV");
  if (path.empty()) {
    // Saved first because the logging calls may overwrite errno.
    const int error = errno;
    GetLogger()->Error("CRemoteReplicator::%s: Failed to GetTempPath: Error Code: %d, Msg: %s",
                       operation, error, std::strerror(error));
    ThrowFileError(ServiceError::kNoTempFolder);
  }
  try {
    CRemoteReplicator::SaveFile(path, bytes);
  } catch (const CServiceException&) {
    // The path has not been handed to the caller yet, so a partly written file has to be deleted
    // here or it would stay behind.
    unlink(path.c_str());
    throw;
  }
  return CString(path);
}

}  // namespace

void CRemoteReplicator::SetLoadFileWait(std::function<void(DWORD)> wait) {
  std::lock_guard<std::mutex> lock(g_wait_mutex);
  g_load_wait = std::move(wait);
}

std::vector<BYTE> CRemoteReplicator::LoadFile(const std::string& path) {
  int fd = -1;
  // A failed open is tried again whatever its cause, so a file that does not exist also goes
  // through all the attempts. The first one starts without a pause.
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
    if (attempt > 0) WaitBeforeNextOpen();
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) break;
    LogFileError("CRemoteReplicator::LoadFile: Failed to CreateFile", errno);
  }
  if (fd < 0) ThrowFileError(ServiceError::kUploadOpenFailed);
  // UniqueFd takes the descriptor over here, and no path below closes it by hand, the throwing
  // ones included.
  platform::files::UniqueFd file(fd);

  struct stat info {};
  // Asks the open descriptor and not the path, so the type and size belong to the very file that
  // is read, even if the path is replaced meanwhile.
  if (fstat(file.Get(), &info) != 0) {
    LogFileError("CRemoteReplicator::LoadFile: Failed to GetFileSize", errno);
    ThrowFileError(ServiceError::kUploadSizeFailed);
  }
  // Only a plain file of a size the service can take is sent.
  if (!S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > platform::kMaxImageBodySize) {
    GetLogger()->Error(
        "CRemoteReplicator::LoadFile: Failed to GetFileSize: not a file of at most %zu "
        "bytes: %s",
        platform::kMaxImageBodySize, path.c_str());
    ThrowFileError(ServiceError::kUploadSizeFailed);
  }

  // The size is fixed here. Bytes appended to the file later are not read, and a file that shrinks
  // ends in kUploadReadFailed. An empty file gives an empty vector without any read.
  std::vector<BYTE> bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    // A read may return less than asked: a 1000 byte file may come as 600 and then 400, with done
    // going from 0 to 600 to 1000.
    const ssize_t got = read(file.Get(), bytes.data() + done, bytes.size() - done);
    // A signal interrupted the call before any byte was read, so it is repeated at the same
    // offset.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A read of 0 is an early end of the file and does not set errno, so EIO is logged in its
      // place.
      LogFileError("CRemoteReplicator::LoadFile: Failed to ReadFile", got < 0 ? errno : EIO);
      ThrowFileError(ServiceError::kUploadReadFailed);
    }
    done += static_cast<size_t>(got);
  }
  return bytes;
}

void CRemoteReplicator::SaveFile(const std::string& path, const std::vector<BYTE>& bytes) {
  // O_TRUNC empties a file that is already there, and O_NOFOLLOW makes the open fail when the last
  // part of the path is a symbolic link. The mode, read and write for the owner alone, applies
  // only when the file is created here.
  platform::files::UniqueFd file(
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
  if (file.Get() < 0) {
    LogFileError("CRemoteReplicator::SaveFile: Failed to CreateFile", errno);
    ThrowFileError(ServiceError::kDownloadCreateFailed);
  }
  size_t done = 0;
  while (done < bytes.size()) {
    // As with reading, one call may write only part of the bytes, so the loop goes on from done.
    // Empty input skips the loop and leaves an empty file.
    const ssize_t wrote = write(file.Get(), bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      LogFileError("CRemoteReplicator::SaveFile: Failed to WriteFile", wrote < 0 ? errno : EIO);
      ThrowFileError(ServiceError::kDownloadWriteFailed);
    }
    done += static_cast<size_t>(wrote);
  }
}

// Runs the id lookup only for its exception: kFrameNotFound means that the row is gone. A row
// whose service id is still 0 counts as stored, so true says nothing about the service. Other
// failures are raised and not taken for a missing row.
bool CRemoteReplicator::FrameIsStored(DWORD localLoopId, DWORD localFrameId) {
  try {
    DWORD serverFrameId = 0;
    GetFrameIdForLocalId(localLoopId, localFrameId, serverFrameId);
    return true;
  } catch (const CServiceException& e) {
    if (e.GetCode() == ServiceError::kFrameNotFound) return false;
    throw;
  }
}

// The order matters: the loop and its service id, the local row, the file, the upload, then the
// row again. The user can remove the photo while the upload runs, so the check before it is not
// enough, and RemoveIfGoneLocally repeats it afterwards.
void CRemoteReplicator::CreateFrameEx(std::shared_ptr<CFrameItem> frame,
                                      const std::string& imagePath) {
  if (!frame) return;
  const DWORD localLoopId = frame->GetLoopId();
  try {
    auto loop = std::make_shared<CLoopItem>();
    try {
      GetLoopById(localLoopId, loop);
    } catch (const CServiceException& e) {
      // A loop that is gone locally ends the request without an error; there is no photo left to
      // send.
      if (e.GetCode() == ServiceError::kLoopNotAvailable) return;
      throw;
    }
    if (loop->GetLoopId() == 0) {
      GetLogger()->Error(
          "CRemoteReplicator::CreateFrameEx: Invalid Remote LoopId, Local Loop Id: %d",
          AsInt(localLoopId));
      ThrowCorruptedLoop(*loop);
    }
    // A photo removed before its creation ran has nothing to send.
    if (!FrameIsStored(localLoopId, frame->GetLocalId())) return;

    // A thumbnail that cannot be read ends the request: the user's photo
    // stays, only without its copy on the service. Failing it would have the
    // failure handler remove the photo.
    std::vector<BYTE> image;
    try {
      image = LoadFile(imagePath);
    } catch (const CServiceException& e) {
      e.Log();
      GetLogger()->Error(
          "CRemoteReplicator::CreateFrameEx: the thumbnail of LoopId %d, FrameId %d cannot be "
          "read; the photo stays local",
          AsInt(localLoopId), AsInt(frame->GetLocalId()));
      return;
    }
    frame->SetLoopId(loop->GetLoopId());
    try {
      CSessionAgent::CreateFrame(*frame, image.data(), static_cast<DWORD>(image.size()));
    } catch (...) {
      // The local loop id goes back for exceptions of any type, since the item outlives this call
      // and its row is found by that id.
      frame->SetLoopId(localLoopId);
      throw;
    }
    // Must come before RemoveIfGoneLocally, which looks the row up by the loop id in the item.
    // With the service's id still in place it would search the wrong loop and could delete the new
    // photo from the service.
    frame->SetLoopId(localLoopId);
    RemoveIfGoneLocally(*frame, loop->GetLoopId());
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::CreateFrameEx for LoopId %d, FrameId %d failed",
                       AsInt(localLoopId), AsInt(frame->GetLocalId()));
    throw;
  }
}

namespace {

// Whether a queued request removes that photo: a photo the user removed
// is no creation's answer.
bool RemovalIsQueued(DWORD serverLoopId, DWORD serverFrameId) {
  try {
    ScopedConnection connection;
    // Both values are the service's ids, not the local ones. COUNT(*) gives one row even when
    // nothing matches, so the number decides and not the presence of a row.
    auto statement = connection->prepareStatement(
        "SELECT COUNT(*) FROM QV_TAB_REQUEST_STASH WHERE REQUEST_ID = 'RemoveFrame' AND "
        "VALUE_1 = ? AND VALUE_2 = ?");
    statement->setUnsignedLong(1, serverLoopId);
    statement->setUnsignedLong(2, serverFrameId);
    auto rows = statement->executeQuery();
    return rows->next() && rows->getLong(1) > 0;
  } catch (const SQLException&) {
    // Answering false on a database failure could tie the local photo to one that a queued request
    // then deletes.
    return true;  // unknown: not taken
  }
}

}  // namespace

void CRemoteReplicator::RemoveIfGoneLocally(const CFrameItem& frame, DWORD serverLoopId) {
  // The item must hold its local loop id here; the service's id comes as a separate argument. A
  // frame id of 0 means there is nothing on the service to remove, and it is tested first, which
  // saves the lookup.
  if (frame.GetFrameId() == 0 || FrameIsStored(frame.GetLoopId(), frame.GetLocalId())) return;
  // The photo was removed while its creation ran: the removal queued then
  // knew no service id, so the service would keep it for good.
  GetLogger()->Info("Frame %u of loop %u was removed while it was created; removing frame %u",
                    frame.GetLocalId(), frame.GetLoopId(), frame.GetFrameId());
  CSessionAgent::RemoveFrame(serverLoopId, frame.GetFrameId());
}

// Picks from the service's photos an own one that no local row knows and no queued removal names.
// The item alone is filled; writing the row is left to the caller. Failures of the loop lookup and
// of the client are raised.
bool CRemoteReplicator::AdoptCreatedFrame(std::shared_ptr<CFrameItem> frame) {
  if (!frame) return false;
  const DWORD localLoopId = frame->GetLoopId();
  DWORD serverLoopId = 0;
  GetLoopIdForLocalId(localLoopId, serverLoopId);
  if (serverLoopId == 0) return false;
  CFrameArray served;
  CSessionAgent::GetFrames(serverLoopId, served);
  // Only this request can have left a photo behind, so an own photo no row
  // knows is its answer; the caption may have changed since it was sent.
  const CFrameItem* found = nullptr;
  for (int i = 0; i < served.GetCount(); ++i) {
    const CFrameItem* candidate = served.GetAt(i);
    if (!candidate || !candidate->IsMyFrame()) continue;
    DWORD known = 0;
    try {
      GetLocalIdForFrameId(localLoopId, candidate->GetFrameId(), known);
    } catch (const CServiceException&) {
      // A lookup that throws is read as no local row having this id.
      known = 0;
    }
    // The queue is asked only for photos that no local row knows, which saves a query for each
    // known one.
    if (known != 0 || RemovalIsQueued(serverLoopId, candidate->GetFrameId())) continue;
    // The first candidate is kept until one with the same caption replaces it. For a photo titled
    // Dog and candidates 70 Beach, 71 Dog and 72 Cat, found goes from 70 to 71 and stays there.
    // With no equal caption it would stay 70, and with several equal ones the last is taken.
    if (!found || candidate->GetCaption() == frame->GetCaption()) found = candidate;
  }
  if (found) {
    GetLogger()->Info("Frame %u of loop %u was created before the program ended: it is frame %u",
                      frame->GetLocalId(), localLoopId, found->GetFrameId());
    // Must be set before the next call, which reads the id from the item and returns at once when
    // it is 0.
    frame->SetFrameId(found->GetFrameId());
    // If the row has gone, the photo is removed from the service here, and the result is still
    // true.
    RemoveIfGoneLocally(*frame, serverLoopId);
    // The caption is not copied: the item's own may be newer than the one that was sent.
    frame->SetOrderNum(found->GetOrderNum());
    frame->SetUrl(found->GetUrl());
    frame->SetMyFrame(true);
    frame->SetRotation(found->GetRotation());
    frame->SetCreationDate(found->GetCreationDate());
    return true;
  }
  return false;
}

void CRemoteReplicator::UpdateFrameEx(std::shared_ptr<CFrameItem> frame) {
  if (!frame) return;
  const DWORD localLoopId = frame->GetLoopId();
  try {
    DWORD serverLoopId = 0;
    GetLoopIdForLocalId(localLoopId, serverLoopId);
    if (serverLoopId == 0) {
      GetLogger()->Error("%s", "CRemoteReplicator::UpdateFrameEx: Invalid remote loop id=0");
      return;
    }
    // The item may have been made before the photo's creation stored its answer, so the row is
    // asked. Only these four values are taken from it; the item's other fields, which are to be
    // sent, stay as the caller set them.
    if (frame->GetFrameId() == 0) {
      auto stored = std::make_shared<CFrameItem>();
      GetFrameById(localLoopId, frame->GetLocalId(), stored);
      frame->SetFrameId(stored->GetFrameId());
      frame->SetCreationDate(stored->GetCreationDate());
      frame->SetExpirationDate(stored->GetExpirationDate());
      frame->SetMyFrame(stored->IsMyFrame());
      if (frame->GetFrameId() == 0) {
        GetLogger()->Error("%s", "CRemoteReplicator::UpdateFrameEx: Invalid remote frame id=0");
        return;
      }
    }
    // The service's loop id is in the item only for the call, and both ways out put the local one
    // back.
    frame->SetLoopId(serverLoopId);
    try {
      CSessionAgent::UpdateFrame(*frame);
    } catch (...) {
      frame->SetLoopId(localLoopId);
      throw;
    }
    frame->SetLoopId(localLoopId);
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::UpdateFrameEx for LoopId %d, FrameId %d failed",
                       AsInt(localLoopId), AsInt(frame->GetLocalId()));
    throw;
  }
}

void CRemoteReplicator::SetThumbnailImageEx(DWORD localLoopId,
                                            DWORD localFrameId,
                                            const std::string& imagePath) {
  SendImage(localLoopId, localFrameId, imagePath, true);
}

void CRemoteReplicator::SetFrameImageEx(DWORD localLoopId,
                                        DWORD localFrameId,
                                        const std::string& imagePath) {
  SendImage(localLoopId, localFrameId, imagePath, false);
}

// Shared by the thumbnail and the full image, which differ in what a vanished photo means. For a
// full image, a loop or frame that is gone locally ends the request without an error; for a
// thumbnail the same lookups raise. A loop or frame that exists but has no service id fails for
// both.
void CRemoteReplicator::SendImage(DWORD localLoopId,
                                  DWORD localFrameId,
                                  const std::string& imagePath,
                                  bool thumbnail) {
  const char* name = thumbnail ? "SetThumbnailImageEx" : "SetFrameImageEx";
  try {
    auto loop = std::make_shared<CLoopItem>();
    try {
      GetLoopById(localLoopId, loop);
    } catch (const CServiceException& e) {
      if (!thumbnail && e.GetCode() == ServiceError::kLoopNotAvailable) return;
      throw;
    }
    if (loop->GetLoopId() == 0) {
      GetLogger()->Error("CRemoteReplicator::%s - Invalid Remote LoopId (LoopId: %d, FrameId: %d)",
                         name, AsInt(localLoopId), AsInt(localFrameId));
      ThrowCorruptedLoop(*loop);
    }
    DWORD serverFrameId = 0;
    try {
      // A missing row throws, while a row without a service id leaves 0. The two cases are kept
      // apart: the first can end without an error, the second is always a failure.
      GetFrameIdForLocalId(localLoopId, localFrameId, serverFrameId);
    } catch (const CServiceException& e) {
      if (!thumbnail && e.GetCode() == ServiceError::kFrameNotFound) return;
      throw;
    }
    if (serverFrameId == 0) {
      // The photo's creation has not stored its answer: the image would
      // never reach the service, which the user must hear.
      GetLogger()->Error("CRemoteReplicator::%s - Invalid Remote FrameId (LoopId: %d, FrameId: %d)",
                         name, AsInt(localLoopId), AsInt(localFrameId));
      throw CServiceException(ServiceError::kInvalidRemoteFrame, ServiceText::kRefreshLoop);
    }
    // An image that cannot be read does not reach the service: a failure,
    // unless the photo went meanwhile.
    std::vector<BYTE> image;
    try {
      image = LoadFile(imagePath);
    } catch (const CServiceException&) {
      if (!thumbnail && !FrameIsStored(localLoopId, localFrameId)) return;
      // FrameIsStored deals with its own exception inside, so this still raises the failure of
      // LoadFile.
      throw;
    }
    if (thumbnail) {
      // An empty file arrives here with size 0, and data() may then be null.
      PutThumbnailImage(loop->GetLoopId(), serverFrameId, image.data(),
                        static_cast<DWORD>(image.size()));
    } else {
      PutFrameImage(loop->GetLoopId(), serverFrameId, image.data(),
                    static_cast<DWORD>(image.size()));
    }
  } catch (const CServiceException&) {
    if (thumbnail) {
      GetLogger()->Error(
          "CRemoteReplicator::SetThumbnailImageEx for LoopId: %d, FrameId: %d failed",
          AsInt(localLoopId), AsInt(localFrameId));
    } else {
      GetLogger()->Error("CRemoteReplicator::SetFrameImageEx for LoopId %d, FrameId %d failed",
                         AsInt(localLoopId), AsInt(localFrameId));
    }
    throw;
  }
}

void CRemoteReplicator::IncrementViewCount(DWORD localLoopId,
                                           DWORD localFrameId,
                                           std::shared_ptr<DWORD> counter) {
  try {
    DWORD serverLoopId = 0;
    DWORD serverFrameId = 0;
    // Both lookups run before either id is tested, so one that throws is raised even when the
    // other id is 0. An id of 0 is only logged.
    GetLoopIdForLocalId(localLoopId, serverLoopId);
    GetFrameIdForLocalId(localLoopId, localFrameId, serverFrameId);
    if (serverLoopId == 0) {
      GetLogger()->Error("Invalid Remote loop id for loop id: %d", AsInt(localLoopId));
      return;
    }
    if (serverFrameId == 0) {
      GetLogger()->Error("Invalid Remote frame id for Local frame id: %d", AsInt(localFrameId));
      return;
    }
    const DWORD count = CSessionAgent::IncrementViewCount(serverLoopId, serverFrameId);
    // The counter is optional and is written only after the service has answered; the notification
    // carries the count in either case.
    if (counter) *counter = count;
    // Sends the local ids, not the service's. The key and value pairs are closed by "end".
    PostNotification(QVEvent::FrameViewed, QVBagKey::LoopId, localLoopId, QVBagKey::FrameId,
                     localFrameId, QVBagKey::FrameViewedCount, count, "end");
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::IncrementViewCount for LoopId %d, FrameId %d failed",
                       AsInt(localLoopId), AsInt(localFrameId));
    throw;
  }
}

// Unlike SendImage, this has no case that ends without an error: a missing loop or frame raises
// what the lookup throws, since a download must either give a file or fail. serverLoopId is
// already set when the frame check throws, so callers must not use the out values after an
// exception.
void CRemoteReplicator::ImageIds(const char* operation,
                                 DWORD localLoopId,
                                 DWORD localFrameId,
                                 DWORD& serverLoopId,
                                 DWORD& serverFrameId) {
  auto loop = std::make_shared<CLoopItem>();
  GetLoopById(localLoopId, loop);
  if (loop->GetLoopId() == 0) {
    GetLogger()->Error("CRemoteReplicator::%s - Invalid Remote LoopId (LoopId: %d, FrameId: %d)",
                       operation, AsInt(localLoopId), AsInt(localFrameId));
    ThrowCorruptedLoop(*loop);
  }
  serverLoopId = loop->GetLoopId();
  GetFrameIdForLocalId(localLoopId, localFrameId, serverFrameId);
  if (serverFrameId == 0) {
    GetLogger()->Error("CRemoteReplicator::%s - Invalid Remote FrameId (LoopId: %d, FrameId: %d)",
                       operation, AsInt(localLoopId), AsInt(localFrameId));
    throw CServiceException(ServiceError::kInvalidRemoteFrame, ServiceText::kRefreshLoop);
  }
}

void CRemoteReplicator::GetThumbnailImageEx(DWORD localLoopId, DWORD localFrameId, CString& path) {
  try {
    DWORD serverLoopId = 0;
    DWORD serverFrameId = 0;
    ImageIds("GetThumbnailImageEx", localLoopId, localFrameId, serverLoopId, serverFrameId);
    std::vector<BYTE> bytes;
    CSessionAgent::GetThumbnailImage(serverLoopId, serverFrameId, bytes);
    // The path is assigned only once the whole image is in its file, so a failed download leaves
    // the caller's path unchanged.
    path = SaveDownload("GetThumbnailImageEx", bytes);
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::GetThumbnailImageEx for LoopId %d, FrameId %d failed",
                       AsInt(localLoopId), AsInt(localFrameId));
    throw;
  }
}

void CRemoteReplicator::GetFrameImageEx(DWORD localLoopId,
                                        DWORD localFrameId,
                                        CString& path,
                                        std::string& contentType,
                                        DWORD& viewCount) {
  try {
    DWORD serverLoopId = 0;
    DWORD serverFrameId = 0;
    ImageIds("GetFrameImageEx", localLoopId, localFrameId, serverLoopId, serverFrameId);
    std::vector<BYTE> bytes;
    std::string type;
    // Starts from the caller's count, so the old number survives if the client does not set a new
    // one.
    DWORD views = viewCount;
    CSessionAgent::GetFrameImage(serverLoopId, serverFrameId, bytes, &type, &views);
    // The results are handed over only after the file has been saved. A failed fetch or save
    // therefore leaves path, contentType and viewCount as they were.
    path = SaveDownload("GetFrameImageEx", bytes);
    contentType = type;
    viewCount = views;
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::GetFrameImageEx for LoopId %d, FrameId %d failed",
                       AsInt(localLoopId), AsInt(localFrameId));
    throw;
  }
}
