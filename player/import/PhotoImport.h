#pragma once
// Adding photos to a loop from the player: one ImportPhotosJob per batch, on
// the player window's first worker, turns each picture file into a new frame
// through the data service, after the loop's frames or after a chosen frame
// (whose followers move on by the number of files in the batch, whatever
// they are). Each photo gets an upload copy within 1024 x 1024, a thumbnail
// 144 pixels high and its IPTC caption (else its file name); the job's
// temporary files are gone when it ends.
//
// Reporting: the job's message boxes and its read of the user's name run on
// the user-interface thread (through a CUiThreadCall window); the main
// window is posted 0x81C6 once, after the first photo that was added. A
// batch that fills the loop shows its limit message (string 484) once and
// logs each later photo as skipped; the next batch says it again.
//
// Differences from the original job, each for a reason:
// - A file that is no picture, cannot be read or has vanished is skipped
//   with one log line (it still counts for the renumbering). A photo whose
//   upload copy cannot be made is not added either: the original used the
//   untouched file instead, which put photos of any size into the caches
//   and the uploads.
// - A full disk while the upload copy or the thumbnail is written fails that
//   photo the way the data layer fails a temporary file it cannot write: the
//   message of string 471, once per batch, and no file left behind; the
//   other photos are still tried.
// - A thumbnail copied unchanged (a JPEG already small enough) gets its
//   width from its header, which the original left at 0.
// - 0x81C6 follows the first photo actually added, not one left out at the
//   limit.
#include <functional>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"
#include "platform/window/Window.h"

class CPlayerContainerWnd_Thread;

// Posted to the main player window after the first photo of an import.
constexpr UINT kMsgFirstPhotoImported = 0x81C6;

// Where an import reports and how it waits, fixed when it is queued.
struct PhotoImportReports {
  // The main player window (null or dead: nothing is posted).
  HWND mainWindow = nullptr;
  // A CUiThreadCall window of the user-interface thread. Null: the boxes
  // and the name read run on the worker itself (only where no window
  // thread exists, as in a benchmark).
  HWND uiThread = nullptr;
  // Sleeps while the loop is busy, 500 ms a look; empty: a real sleep.
  std::function<void(DWORD milliseconds)> sleep;
};

// How long the job sleeps between looks at the busy loop.
constexpr DWORD kBusyLoopPollMs = 500;

// Queues one import of `paths` (in the order to add) at the back of the
// first worker. `insertAfterFrameId` 0 appends; a non-zero
// `deleteSources` deletes each file once handled (temporary files of a
// drop). False, and nothing queued, without a worker (no strip yet).
[[nodiscard]] bool QueuePhotoImport(CPlayerContainerWnd_Thread* firstWorker,
                                    const PhotoImportReports& reports,
                                    DWORD loopId,
                                    const std::vector<CString>& paths,
                                    DWORD insertAfterFrameId,
                                    int deleteSources);

// The job itself, on `worker`'s thread (also callable directly, as the
// benchmark does). It reports only as the header says.
void ImportPhotosJob(CPlayerContainerWnd_Thread* worker,
                     const PhotoImportReports& reports,
                     DWORD loopId,
                     const std::vector<CString>& paths,
                     DWORD insertAfterFrameId,
                     int deleteSources);
