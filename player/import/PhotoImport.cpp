/*
 * Turns a batch of picture files into frames of one loop, working through them in a job on a
 * worker thread. QueuePhotoImport copies its arguments into the job, and ImportPhotosJob then runs
 * one PhotoImport over them. The run settles the first order number and the author name, then
 * takes each picture through an upload copy, a thumbnail and the data server, and removes both
 * temporary files. Trouble with one photo is logged or shown and the next one follows; once photos
 * are being handled, only a loop that is no longer available ends the batch early.
 */
#include "player/import/PhotoImport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "data/ServiceException.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "foundation/AppFolders.h"
#include "foundation/ImageFiles.h"
#include "foundation/MessageBox.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/imaging/Image.h"
#include "platform/resources/Resources.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "player/jobs/UiThreadCall.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/module/CPlayerModule.h"
#include "studio/CIptcCaption.h"

namespace {

constexpr char kShowFrameLimitValue[] = "ShowExceedMaxFrameErrMesg";

// The part after the last separator, extension included.
CString FileNameOf(const CString& path) {
  const std::string& text = path.str();
  const size_t slash = text.rfind('/');
  return CString(slash == std::string::npos ? text : text.substr(slash + 1));
}

// EDQUOT is the user's quota running out while the disk itself may still have room; both mean that
// the copy did not fit.
bool IsDiskFull(int error) {
  return error == ENOSPC || error == EDQUOT;
}

// An empty path means the file was never made. The result of unlink is ignored, so a file that is
// already gone does no harm.
void RemoveFile(const CString& path) {
  if (!path.IsEmpty()) unlink(path);
}

// One object serves one batch: the next order number, the author and the "already told" flags
// carry over from photo to photo. It holds references to the reports and the paths, so it must not
// outlive the caller's arguments.
class PhotoImport {
 public:
  PhotoImport(CPlayerContainerWnd_Thread* worker,
              const PhotoImportReports& reports,
              DWORD loopId,
              const std::vector<CString>& paths,
              DWORD insertAfterFrameId,
              int deleteSources)
      : worker_(worker),
        server_(worker && worker->DataServer() ? worker->DataServer() : CDataServer::Instance()),
        reports_(reports),
        loopId_(loopId),
        paths_(paths),
        insertAfter_(insertAfterFrameId),
        deleteSources_(deleteSources != 0) {}

  void Run() {
    if (!FindStartingOrder()) return;
    ReadAuthorName();
    RegKey general;
    const CString generalKey = CString(GetRegistryRoot()) + "\\Settings\\General";
    // Written once before the first photo, so the value is set again for each batch and not for
    // each file. A failure here is only logged; the import goes on.
    if (general.Open(HKEY_CURRENT_USER, generalKey, KEY_ALL_ACCESS, true)) {
      general.WriteDword(kShowFrameLimitValue, 1);
    } else {
      GetLogger()->Warning("Photo import: the frame limit message cannot be reset for loop %u",
                           loopId_);
    }
    for (size_t i = 0; i < paths_.size(); ++i) {
      if (ImportOne(paths_[i]) == Next::kGoOn) continue;
      // The files not looked at are still the job's to delete: temporary
      // files of a drop must not outlive it.
      if (deleteSources_) {
        // Starts behind the current file, which ImportOne has already passed to Finish. If the
        // second of five paths ends the job, i is 1 and paths 2 to 4 are removed here.
        for (size_t rest = i + 1; rest < paths_.size(); ++rest)
          RemoveFile(paths_[rest]);
      }
      break;
    }
  }

 private:
  enum class Next { kGoOn, kEndJob };
  // What a photo leaves behind until it is handled.
  struct Leftovers {
    CString thumbnail;
    CString upload;
  };

  // The first new frame's order, after making room behind the chosen frame;
  // false when the job must end.
  bool FindStartingOrder() {
    CFrameArray frames;
    if (insertAfter_ == 0) {
      if (!server_->GetAllFramesForLoop(loopId_, frames)) {
        ShowServerError();
        return false;
      }
      const int count = frames.GetCount();
      // Appending relies on the list being sorted by order: a last frame with order 7 gives 8, an
      // empty loop gives 1.
      nextOrder_ =
          count > 0 && frames.GetAt(count - 1) ? frames.GetAt(count - 1)->GetOrderNum() + 1 : 1;
      return true;
    }
    auto chosen = std::make_shared<CFrameItem>();
    if (!server_->GetFrameById(loopId_, insertAfter_, chosen)) {
      // A chosen frame that no longer exists ends the job without a message; other errors are
      // shown.
      if (server_->GetLastError().code != ServiceError::kFrameNotFound) ShowServerError();
      return false;
    }
    nextOrder_ = chosen->GetOrderNum() + 1;
    if (!server_->GetAllFramesForLoop(loopId_, frames)) {
      ShowServerError();
      return false;
    }
    // Every path counts, pictures or not, so the room made is the same
    // whatever the files turn out to be.
    const DWORD shift = static_cast<DWORD>(paths_.size());
    // Walks from the end so that no frame is moved onto an order still in use. With orders 1 to 4,
    // frame 2 chosen and three paths, 4 becomes 7, 3 becomes 6, and the walk stops at 2, leaving 3
    // to 5 for the new frames.
    for (int i = frames.GetCount() - 1; i >= 0; --i) {
      const CFrameItem* frame = frames.GetAt(i);
      if (!frame) continue;
      if (frame->GetOrderNum() == chosen->GetOrderNum()) break;
      auto moved = std::make_shared<CFrameItem>(*frame);
      moved->SetOrderNum(frame->GetOrderNum() + shift);
      // A frame deleted in the meantime needs no move, so that error is passed over. Other errors
      // are shown, and the remaining frames are still moved.
      if (!server_->UpdateFrame(moved, true) &&
          server_->GetLastError().code != ServiceError::kFrameNotFound) {
        ShowServerError();
      }
    }
    return true;
  }

  // The user's name as the profile has it; the profile changes on the
  // user-interface thread only, so it is read there.
  void ReadAuthorName() {
    OnUiThread([this] {
      if (CPlayerModule* module = CPlayerModule::Instance()) module->GetUserDisplayName(author_);
    });
  }

  Next ImportOne(const CString& path) {
    const CString name = FileNameOf(path);
    const int type = ImageTypeFromExtension(path);
    // Judged by the extension alone; whether the contents decode shows later, when the thumbnail
    // is made. The test needs the supported types to lie between these two constants.
    if (type < platform::kImageBmp || type > platform::kImagePng) {
      GetLogger()->Info("Photo import: %s is no picture; skipped", name.GetString());
      return Next::kGoOn;
    }
    Leftovers files;
    struct stat status;
    const char* unreadable = nullptr;
    // The second call runs only if the first succeeded, so errno belongs to the one that failed.
    if (stat(path, &status) != 0 || access(path, R_OK) != 0) {
      unreadable = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
      // A directory named like a picture passes both calls above and is caught here.
      unreadable = "not a file";
    }
    if (unreadable) {
      GetLogger()->Warning("Photo import: %s cannot be read (%s); skipped", name.GetString(),
                           unreadable);
      Finish(path, files);
      return Next::kGoOn;
    }

    // Successful calls need not clear errno, so without this an ENOSPC left from an earlier photo
    // could be reported as a full disk for this one.
    errno = 0;
    if (!PrepareUploadCopy(path, &files.upload)) {
      PictureFailed(name, "its upload copy", errno);
      Finish(path, files);
      return Next::kGoOn;
    }
    int width = 0;
    errno = 0;
    files.thumbnail = MakeTempFileName(name, "THUMB");
    if (files.thumbnail.IsEmpty() || !CreateThumbnailFile(path, files.thumbnail, &width)) {
      PictureFailed(name, "its thumbnail", errno);
      Finish(path, files);
      return Next::kGoOn;
    }
    int height = 0;
    // Measures the finished thumbnail if its maker gave no width; if that fails too, the frame is
    // stored with width 0.
    if (width <= 0 && !GetImageFileSize(files.thumbnail, &width, &height)) width = 0;

    auto frame = std::make_shared<CFrameItem>();
    frame->SetLoopId(loopId_);
    frame->SetCaption(CaptionOf(path, name));
    // The number is used up even if the server then skips or refuses the frame, while files
    // dropped earlier use none. Starting at 3, a readable picture, a text file and another picture
    // give 3 and 4.
    frame->SetOrderNum(nextOrder_++);
    frame->SetCreationDate(static_cast<LONG>(std::time(nullptr)));
    frame->SetSaveable(true);
    frame->SetMyFrame(true);
    frame->SetAuthorName(author_);
    frame->SetThumbImageWidth(static_cast<DWORD>(width));

    WaitWhileBusy();
    switch (server_->CreateFrame(frame, files.thumbnail, files.upload, true)) {
      case CDataServer::CreateFrameResult::kCreated:
        // Posted once a batch, at the first frame created. The window may have closed while the
        // job ran, hence the IsWindow check.
        if (!told_) {
          told_ = true;
          if (reports_.mainWindow && IsWindow(reports_.mainWindow))
            PostMessage(reports_.mainWindow, kMsgFirstPhotoImported, 0, 0);
        }
        break;
      case CDataServer::CreateFrameResult::kSkipped:
        GetLogger()->Info("Photo import: %s skipped, loop %u is full", name.GetString(), loopId_);
        break;
      case CDataServer::CreateFrameResult::kFailed:
        if (server_->GetLastError().code == ServiceError::kLoopNotAvailable) {
          GetLogger()->Info("Photo import: loop %u is gone; the rest of the batch is dropped",
                            loopId_);
          Finish(path, files);
          return Next::kEndJob;
        }
        ShowServerError();
        break;
    }
    Finish(path, files);
    return Next::kGoOn;
  }

  // Falls back to the file name, extension included, when no IPTC caption can be read.
  static CString CaptionOf(const CString& path, const CString& name) {
    CIptcCaption iptc;
    CString text;
    if (iptc.LoadFromJpeg(path) && iptc.GetDataset("Caption", text))
      return CIptcCaption::RewriteAgencyCredit(text);
    return name;
  }

  // A picture whose copy could not be made: a full disk is told to the user
  // (once a batch), anything else is a file that does not decode.
  void PictureFailed(const CString& name, const char* what, int error) {
    if (IsDiskFull(error)) {
      GetLogger()->Error("Photo import: %s not added, no room for %s (%s)", name.GetString(), what,
                         std::strerror(error));
      if (!toldDiskFull_) {
        toldDiskFull_ = true;
        ShowBox(platform::LoadString(ServiceText::kDiskFull));
      }
      return;
    }
    GetLogger()->Warning("Photo import: %s is no readable picture (%s failed); skipped",
                         name.GetString(), what);
  }

  // Called on success and failure alike. Paths not yet filled in are empty and are skipped by
  // RemoveFile, so it can be called at any stage.
  void Finish(const CString& source, const Leftovers& files) {
    RemoveFile(files.thumbnail);
    RemoveFile(files.upload);
    if (deleteSources_) RemoveFile(source);
  }

  // Holds the photo back for as long as the worker reports this very loop as busy, asking again
  // after each pause. Without a worker there is nothing to ask.
  void WaitWhileBusy() {
    if (!worker_) return;
    while (worker_->BusyLoop() == static_cast<int32_t>(loopId_)) {
      if (reports_.sleep) {
        reports_.sleep(kBusyLoopPollMs);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyLoopPollMs));
      }
    }
  }

  // The error is this thread's: its text is taken here, the box shown there.
  void ShowServerError() {
    const CDataServerError error = server_->GetLastError();
    ShowBox(ServerErrorMessageText("", ServerError{error.code, error.text}));
  }

  void ShowBox(const CString& text) {
    OnUiThread([&] { (void)ShowMessageBox(text, MB_ICONEXCLAMATION); });
  }

  // The calls passed in capture locals or this by reference, so Run must not return while one is
  // still pending. Without a user-interface thread the call runs directly on the current thread.
  // If the thread is gone, the call is dropped and the author name, for one, stays empty.
  void OnUiThread(const std::function<void()>& call) {
    if (!reports_.uiThread) {
      call();
      return;
    }
    if (!CUiThreadCall::Run(reports_.uiThread, call))
      GetLogger()->Warning("Photo import: the user-interface thread is gone; a report was lost");
  }

  CPlayerContainerWnd_Thread* worker_;
  CDataServer* server_;
  const PhotoImportReports& reports_;
  const DWORD loopId_;
  const std::vector<CString>& paths_;
  const DWORD insertAfter_;
  const bool deleteSources_;
  DWORD nextOrder_ = 1;
  CString author_;
  bool told_ = false;
  bool toldDiskFull_ = false;
};

}  // namespace

bool QueuePhotoImport(CPlayerContainerWnd_Thread* firstWorker,
                      const PhotoImportReports& reports,
                      DWORD loopId,
                      const std::vector<CString>& paths,
                      DWORD insertAfterFrameId,
                      int deleteSources) {
  // True means only that the job was queued; how the photos fare is not known here.
  if (!firstWorker) return false;
  firstWorker->PostImportJob(MakeJob<CPlayerContainerWnd_Thread>(
      "ImportPhotosJob",
      [reports, loopId, paths, insertAfterFrameId, deleteSources](CPlayerContainerWnd_Thread* w) {
        ImportPhotosJob(w, reports, loopId, paths, insertAfterFrameId, deleteSources);
      }));
  return true;
}

void ImportPhotosJob(CPlayerContainerWnd_Thread* worker,
                     const PhotoImportReports& reports,
                     DWORD loopId,
                     const std::vector<CString>& paths,
                     DWORD insertAfterFrameId,
                     int deleteSources) {
  PhotoImport(worker, reports, loopId, paths, insertAfterFrameId, deleteSources).Run();
}
