// Adding photos from the main window: files dropped on the display, file
// names pasted from the clipboard and files picked in the picture dialog all
// end in one rights check and one queued import.
#include <memory>
#include <string>

#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/share/LoopSharing.h"
#include "foundation/MessageBox.h"
#include "foundation/log/Logger.h"
#include "platform/window/Input.h"
#include "player/CPlayerWnd.h"
#include "player/ClipboardFiles.h"
#include "player/import/PhotoImport.h"
#include "player/jobs/UiThreadCall.h"
#include "ui/dialog/PictureFileDialog.h"

namespace {

constexpr UINT kNotAuthorizedString = 158;

// What the rights check needs of a loop, copied, since a modal box or dialog
// lets the strip change under it.
struct LoopFacts {
  DWORD localId = 0;
  SHORT type = CLoopItem::kOwnLoop;
  bool collaborative = false;
};

// Only a joined loop that is not collaborative refuses photos; the other types pass.
bool AddsRefused(const LoopFacts& loop) {
  return loop.type == CLoopItem::kJoinedLoop && !loop.collaborative;
}

LoopFacts FactsOf(const CLoopItem& loop) {
  return {loop.GetLocalId(), loop.GetLoopType(), loop.IsCollaborative()};
}

// The import's boxes go through `calls`, a window of this thread made on
// the first import.
void QueueImport(HWND mainWindow,
                 CPlayerContainerWnd_Thread* worker,
                 std::shared_ptr<CUiThreadCall>& calls,
                 DWORD loopId,
                 const std::vector<CString>& files,
                 DWORD insertAfterFrameId,
                 bool deleteSources) {
  // `calls` refers to the window's own member, so what is made here also serves later imports.
  if (!calls) calls = std::make_shared<CUiThreadCall>();
  PhotoImportReports reports;
  reports.mainWindow = mainWindow;
  reports.uiThread = calls->Window();
  // Without a worker the photos are dropped with a log entry only; no box tells the user.
  if (!QueuePhotoImport(worker, reports, loopId, files, insertAfterFrameId, deleteSources ? 1 : 0))
    GetLogger()->Warning(
        "Adding photos: the player has no worker; %zu photos not added to loop %lu", files.size(),
        static_cast<unsigned long>(loopId));
}

}  // namespace

// Puts files into the loop at the given place, or under the cursor if either index is -1.
// Temporary files are marked for deletion by the import.
void CPlayerWnd::AddDroppedFiles(const std::vector<CString>& files,
                                 bool temporary,
                                 int loop,
                                 int frame) {
  if (files.empty()) return;
  CPlayerDisplayCtrl* display = DisplayCtrl();
  if (!display) return;
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(display->m_hWnd, &at);
  // One missing index replaces both, so a given loop with frame -1 is looked up again under the
  // cursor.
  if (loop == -1 || frame == -1) {
    const RibbonHit hit = display->HitTest(at);
    if (!hit.found()) return;
    loop = hit.loop;
    frame = hit.frame;
  }
  SetDropPoint(at.x);
  DisplayLoop entry;
  if (display->GetLoopAt(loop, &entry) != 1 || (entry.flags & kLoopAdSlot)) return;
  const CLoopItem* record = FindLoop(loop);
  if (!record) return;
  // Taken before the first box or registration check can open; `record` is not used after this.
  const LoopFacts facts = FactsOf(*record);

  if (AddsRefused(facts)) {
    PausePlayback(true, true);
    (void)ShowMessageBoxRes(kNotAuthorizedString, MB_ICONERROR, "", m_hWnd);
    PausePlayback(false, true);
    return;
  }
  // Playback is held only for the registration check and goes on before its answer is looked at,
  // so each return below leaves it running.
  PausePlayback(true, true);
  const bool registered = CheckUserRegistered();
  PausePlayback(false, true);
  if (!registered) return;

  DWORD after = 0;
  // Only an own loop takes a position. For other types, or a frame without a positive id, `after`
  // stays 0 and names no frame.
  if (facts.type == CLoopItem::kOwnLoop && frame >= 0) {
    DisplayFrame target;
    if (display->GetFrameAt(loop, frame, &target) != 1) return;
    if (target.frameId > 0) after = static_cast<DWORD>(target.frameId);
  }
  QueueImport(m_hWnd, FirstWorker(), m_importCalls, facts.localId, files, after, temporary);
}

void CPlayerWnd::PasteClipboardPhotos(int loop, int frame) {
  const std::vector<CString> files = GetClipboardFiles(m_hWnd);
  if (files.empty()) return;
  // Pasted files are the user's own, so they are not marked temporary.
  AddDroppedFiles(files, false, loop, frame);
}

void CPlayerWnd::AddPhotosToLoop(int loop) {
  CPlayerDisplayCtrl* display = DisplayCtrl();
  // -2 stands for the loop under the mouse; GetHover writes it over the parameter.
  if (loop == -2 && display) {
    int hoverFrame = -1;
    display->GetHover(&loop, &hoverFrame);
  }
  const CLoopItem* record = FindLoop(loop);
  if (!record) return;
  const LoopFacts facts = FactsOf(*record);

  // Held across the box, the check and the file dialog. Every branch below runs on to the one
  // resume at the end, so no return may be added between.
  PausePlayback(true, true, true);
  if (AddsRefused(facts)) {
    (void)ShowMessageBoxRes(kNotAuthorizedString, MB_ICONERROR, "", m_hWnd);
  } else if (CheckUserRegistered()) {
    ui::CPictureFileDialog dialog(true, m_hWnd);
    if (dialog.DoModal(GetActiveWindow()) == IDOK) {
      std::vector<std::string> chosen;
      dialog.GetSelectedFiles(&chosen);
      std::vector<CString> files(chosen.begin(), chosen.end());
      // Cancelling or choosing nothing queues nothing. Otherwise the 0 names no frame to insert
      // after, and false keeps the chosen files on disk.
      if (!files.empty())
        QueueImport(m_hWnd, FirstWorker(), m_importCalls, facts.localId, files, 0, false);
    }
  }
  PausePlayback(false, true);
}

LRESULT CPlayerWnd::OnPasteCmd(WORD, WORD, HWND, BOOL&) {
  CPlayerDisplayCtrl* display = DisplayCtrl();
  if (!display) return 0;
  int loop = -1;
  int frame = -1;
  display->GetHover(&loop, &frame);
  // Pasting needs both a loop and a frame under the mouse, so AddDroppedFiles never falls back to
  // its own cursor lookup from here.
  if (loop >= 0 && frame >= 0) PasteClipboardPhotos(loop, frame);
  return 0;
}

LRESULT CPlayerWnd::OnAddPhotosNotify(int, NMHDR* header, BOOL&) {
  AddPhotosToLoop(reinterpret_cast<DisplayNotify*>(header)->loop);
  return 0;
}
