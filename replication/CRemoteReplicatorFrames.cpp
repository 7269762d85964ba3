// The operations of the remote replicator that carry a frame, an image file,
// a view count or a comment to the service.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "data/ServiceException.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/NotificationNames.h"
#include "foundation/log/Logger.h"
#include "foundation/log/StopCondition.h"
#include "platform/inet/BodyLimits.h"
#include "replication/CRemoteReplicator.h"

namespace {

// 1003 with the text for an own loop or a joined one.
[[noreturn]] void ThrowLoopNotOnService(const CLoopItem& loop) {
  // Only loop type 1 selects the text for an own loop; every other value gets the one for a joined
  // loop.
  throw CServiceException(ServiceError::kInvalidLoop, loop.GetLoopType() == 1
                                                          ? ServiceText::kOwnLoopCorrupted
                                                          : ServiceText::kJoinedLoopCorrupted);
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  // Takes over the descriptor: the caller must not close it as well.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same number twice, and by then the number could belong to another open
  // file.
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

// Reads the whole file into memory. Failure to open, to pass the size check and to read have
// separate error codes but share one text. An empty file gives an empty vector, not an error.
std::vector<BYTE> CRemoteReplicator::LoadFile(const std::string& path) {
  int fd = -1;
  // With three attempts, for example, the file is tried three times with a wait after the first
  // and second failure and none after the last. With zero attempts the descriptor stays -1 and the
  // open error is thrown.
  for (int attempt = 1; attempt <= timings_.fileOpenAttempts; ++attempt) {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) break;
    // Saved at once, because the logging call may itself change errno.
    const int error = errno;
    GetLogger()->Error("CRemoteReplicator::LoadFile: Failed to CreateFile: Error Code: %d, Msg: %s",
                       error, std::strerror(error));
    if (attempt < timings_.fileOpenAttempts) {
      // This event is local and nothing signals it, so a stop of the replication does not shorten
      // the wait.
      CStopEvent never_stopped;
      timings_.Wait(never_stopped, timings_.fileOpenRetryWaitMs);
    }
  }
  if (fd < 0) throw CServiceException(ServiceError::kUploadOpenFailed, ServiceText::kDiskFull);
  FileDescriptor file(fd);

  struct stat info {};
  int error = 0;
  // These checks come before the buffer is allocated. A directory can be opened for reading too,
  // so the file type is tested as well; a file of exactly the maximum size is still accepted.
  if (fstat(file.get(), &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
  } else if (static_cast<uint64_t>(info.st_size) > platform::kMaxImageBodySize) {
    error = EFBIG;
  }
  if (error != 0) {
    GetLogger()->Error(
        "CRemoteReplicator::LoadFile: Failed to GetFileSize: Error Code: %d, Msg: %s", error,
        std::strerror(error));
    throw CServiceException(ServiceError::kUploadSizeFailed, ServiceText::kDiskFull);
  }
  // The length is fixed here: bytes appended to the file later are not read.
  std::vector<BYTE> bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  // One read may return less than was asked for. A file of 100000 bytes may come as 65536 and then
  // 34464, and done marks where the next part goes. A read interrupted by a signal is simply
  // repeated.
  while (done < bytes.size()) {
    const ssize_t got = read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A file cut short while read is as unreadable as a failed read.
      const int error = got < 0 ? errno : EIO;
      GetLogger()->Error("CRemoteReplicator::LoadFile: Failed to ReadFile: Error Code: %d, Msg: %s",
                         error, std::strerror(error));
      throw CServiceException(ServiceError::kUploadReadFailed, ServiceText::kDiskFull);
    }
    done += static_cast<size_t>(got);
  }
  return bytes;
}

// Reports one view to the service and puts the total it answers into the counter, the value that
// CLocalReplicator::IncrementViewCount takes. If the loop or frame has no service id yet, the
// method logs that and returns with the counter untouched.
void CRemoteReplicator::IncrementViewCount(DWORD localLoopId,
                                           DWORD localFrameId,
                                           std::shared_ptr<DWORD> counter) {
  try {
    DWORD serverLoopId = 0;
    GetLoopIdForLocalId(localLoopId, serverLoopId);
    DWORD serverFrameId = 0;
    GetFrameIdForLocalId(localLoopId, localFrameId, serverFrameId);
    if (serverLoopId == 0) {
      GetLogger()->Error("Invalid Remote loop id for loop id: %u", localLoopId);
      return;
    }
    if (serverFrameId == 0) {
      GetLogger()->Error("Invalid Remote frame id for Local frame id: %u", localFrameId);
      return;
    }
    *counter = CSessionAgent::IncrementViewCount(serverLoopId, serverFrameId);
    // The event carries the local ids, the ones the client's windows work with, and follows the
    // service's answer because it needs the new total.
    PostNotification(QVEvent::FrameViewed, QVBagKey::LoopId, localLoopId, QVBagKey::FrameId,
                     localFrameId, QVBagKey::FrameViewedCount, *counter, "end");
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::IncrementViewCount for LoopId %u, FrameId %u failed",
                       localLoopId, localFrameId);
    throw;
  }
}

// Sends a new photo with its image. A normal return does not prove that the photo arrived: a loop
// missing from the client ends the call quietly, and a failed file read or upload is only logged.
// A loop without a service id does throw.
void CRemoteReplicator::CreateFrameEx(std::shared_ptr<CFrameItem> frame,
                                      const std::string& imagePath) {
  const DWORD localLoopId = frame->GetLoopId();
  try {
    auto loop = std::make_shared<CLoopItem>();
    try {
      GetLoopById(localLoopId, loop);
    } catch (const CServiceException& e) {
      // The loop went from the client before its photo could go up.
      if (e.GetCode() == ServiceError::kLoopNotAvailable) return;
      throw;
    }
    if (loop->GetLoopId() == 0) {
      GetLogger()->Error(
          "CRemoteReplicator::CreateFrameEx: Invalid Remote LoopId, Local Loop Id: %u",
          localLoopId);
      ThrowLoopNotOnService(*loop);
    }
    // The service knows the loop only by its own id, so the shared item carries that id during the
    // call. Every way out below must put the local id back, or the caller would go on with a
    // service id in place of a local one.
    frame->SetLoopId(loop->GetLoopId());
    try {
      const std::vector<BYTE> image = LoadFile(imagePath);
      CSessionAgent::CreateFrame(*frame, image.data(), static_cast<DWORD>(image.size()));
    } catch (const CServiceException& e) {
      frame->SetLoopId(localLoopId);
      GetLogger()->Error("CRemoteReplicator::CreateFrameEx: the photo was not sent");
      e.Log();
      // The failure ends here and does not reach the outer handler, so the caller gets no
      // exception.
      return;
    } catch (...) {
      // Other exceptions also restore the id, then leave the method without the outer log line,
      // since that handler takes only CServiceException.
      frame->SetLoopId(localLoopId);
      throw;
    }
    frame->SetLoopId(localLoopId);
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::CreateFrameEx for LoopId %u, FrameId %u failed",
                       localLoopId, frame->GetLocalId());
    throw;
  }
}

// Sends changed frame values. Missing service ids are logged and end the call normally, but a
// failed send reaches the caller, unlike in CreateFrameEx.
void CRemoteReplicator::UpdateFrameEx(std::shared_ptr<CFrameItem> frame) {
  const DWORD localLoopId = frame->GetLoopId();
  try {
    DWORD serverLoopId = 0;
    GetLoopIdForLocalId(localLoopId, serverLoopId);
    if (serverLoopId == 0) {
      GetLogger()->Error("CRemoteReplicator::UpdateFrameEx: Invalid remote loop id=0");
      return;
    }
    // The item may be older than its row, which can have received a service id since. Only the id,
    // both dates and the ownership flag are taken from the row; the other values of the item are
    // what gets sent. The copied values stay in the caller's item.
    if (frame->GetFrameId() == 0) {
      auto stored = std::make_shared<CFrameItem>();
      GetFrameById(localLoopId, frame->GetLocalId(), stored);
      frame->SetFrameId(stored->GetFrameId());
      frame->SetCreationDate(stored->GetCreationDate());
      frame->SetExpirationDate(stored->GetExpirationDate());
      frame->SetMyFrame(stored->IsMyFrame());
      // The row has no service id either, so the service has no frame to update.
      if (frame->GetFrameId() == 0) {
        GetLogger()->Error("CRemoteReplicator::UpdateFrameEx: Invalid remote frame id=0");
        return;
      }
    }
    frame->SetLoopId(serverLoopId);
    try {
      CSessionAgent::UpdateFrame(*frame);
    } catch (...) {
      frame->SetLoopId(localLoopId);
      throw;
    }
    frame->SetLoopId(localLoopId);
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::UpdateFrameEx for LoopId %u, FrameId %u failed",
                       localLoopId, frame->GetLocalId());
    throw;
  }
}

// The strict one of the two image methods: a missing loop, a missing service id, an unreadable
// file and a failed upload all reach the caller as exceptions.
void CRemoteReplicator::SetThumbnailImageEx(DWORD localLoopId,
                                            DWORD localFrameId,
                                            const std::string& imagePath) {
  try {
    auto loop = std::make_shared<CLoopItem>();
    GetLoopById(localLoopId, loop);
    if (loop->GetLoopId() == 0) {
      GetLogger()->Error(
          "CRemoteReplicator::SetThumbnailImageEx - Invalid Remote LoopId (LoopId: %u, FrameId: "
          "%u)",
          localLoopId, localFrameId);
      ThrowLoopNotOnService(*loop);
    }
    DWORD serverFrameId = 0;
    GetFrameIdForLocalId(localLoopId, localFrameId, serverFrameId);
    if (serverFrameId == 0) {
      GetLogger()->Error(
          "CRemoteReplicator::SetThumbnailImageEx - Invalid Remote FrameId (LoopId: %u, FrameId: "
          "%u)",
          localLoopId, localFrameId);
      throw CServiceException(ServiceError::kInvalidRemoteFrame, ServiceText::kRefreshLoop);
    }
    // The file is read only when both service ids are known, so a request that cannot be sent
    // costs no disk access and no waits for a retry.
    const std::vector<BYTE> image = LoadFile(imagePath);
    PutThumbnailImage(loop->GetLoopId(), serverFrameId, image.data(),
                      static_cast<DWORD>(image.size()));
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::SetThumbnailImageEx for LoopId: %u, FrameId: %u failed",
                       localLoopId, localFrameId);
    throw;
  }
}

// Unlike SetThumbnailImageEx, this returns normally when the loop or photo is no longer on the
// client, and when the file cannot be read or sent. A loop without a service id is still an error.
void CRemoteReplicator::SetFrameImageEx(DWORD localLoopId,
                                        DWORD localFrameId,
                                        const std::string& imagePath) {
  try {
    auto loop = std::make_shared<CLoopItem>();
    try {
      GetLoopById(localLoopId, loop);
    } catch (const CServiceException& e) {
      if (e.GetCode() == ServiceError::kLoopNotAvailable) return;
      throw;
    }
    if (loop->GetLoopId() == 0) {
      GetLogger()->Error(
          "CRemoteReplicator::SetFrameImageEx - Invalid Remote LoopId (LoopId: %u, FrameId: %u)",
          localLoopId, localFrameId);
      ThrowLoopNotOnService(*loop);
    }
    DWORD serverFrameId = 0;
    try {
      GetFrameIdForLocalId(localLoopId, localFrameId, serverFrameId);
    } catch (const CServiceException& e) {
      // The photo went from the client before its image could go up.
      if (e.GetCode() == ServiceError::kFrameNotFound) return;
      throw;
    }
    // A photo without a service id has nowhere to put its image; the call ends without a log line.
    if (serverFrameId == 0) return;
    try {
      const std::vector<BYTE> image = LoadFile(imagePath);
      PutFrameImage(loop->GetLoopId(), serverFrameId, image.data(),
                    static_cast<DWORD>(image.size()));
    } catch (const CServiceException& e) {
      // Caught inside the outer try, so a failed read or upload is logged once and not thrown
      // again.
      GetLogger()->Error("CRemoteReplicator::SetFrameImageEx: the image was not sent");
      e.Log();
    }
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::SetFrameImageEx for LoopId %u, FrameId %u failed",
                       localLoopId, localFrameId);
    throw;
  }
}

// Sends a comment with its loop and frame ids exchanged for service ids during the call. A loop
// gone from the client ends the call quietly; other service failures are logged and passed on.
void CRemoteReplicator::CreateCommentEx(std::shared_ptr<CCommentItem> comment) {
  const DWORD localLoopId = comment->GetLoopId();
  const DWORD localFrameId = comment->GetFrameId();
  try {
    auto loop = std::make_shared<CLoopItem>();
    try {
      GetLoopById(localLoopId, loop);
    } catch (const CServiceException& e) {
      if (e.GetCode() == ServiceError::kLoopNotAvailable) return;
      throw;
    }
    if (loop->GetLoopId() == 0) {
      GetLogger()->Error(
          "CRemoteReplicator::CreateCommentEx: Invalid Remote LoopId, Local Loop Id: %u",
          localLoopId);
      ThrowLoopNotOnService(*loop);
    }
    // A comment on the whole loop has no photo to look up.
    DWORD serverFrameId = 0;
    if (localFrameId != 0) {
      GetFrameIdForLocalId(localLoopId, localFrameId, serverFrameId);
      // This must stop the call: sent with frame id 0, a comment on one photo would look like a
      // comment on the whole loop.
      if (serverFrameId == 0) {
        GetLogger()->Error(
            "CRemoteReplicator::CreateCommentEx: Invalid Remote FrameId, Local Frame Id: %u, "
            "Remote Frame Id: %u",
            localFrameId, serverFrameId);
        throw CServiceException(ServiceError::kInvalidRemoteFrame, ServiceText::kRefreshLoop);
      }
    }
    // Both ids are replaced only after every lookup has succeeded, so an earlier failure leaves
    // the item unchanged. After the send they are restored on success and on failure alike.
    comment->SetLoopId(loop->GetLoopId());
    comment->SetFrameId(serverFrameId);
    try {
      CSessionAgent::CreateComment(*comment);
    } catch (...) {
      comment->SetLoopId(localLoopId);
      comment->SetFrameId(localFrameId);
      throw;
    }
    comment->SetLoopId(localLoopId);
    comment->SetFrameId(localFrameId);
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::CreateCommentEx for LoopId %u, CommentId %u failed",
                       localLoopId, comment->GetLocalId());
    throw;
  }
}
