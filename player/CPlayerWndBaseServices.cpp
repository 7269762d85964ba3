// What other windows ask of the base: the records behind a place in the
// strip, a frame's large image, the tray tooltip and the secure-saver
// prefetch.
#include <memory>

#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/MessageBox.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/inet/ConnectedState.h"
#include "platform/text/Utf8.h"
#include "platform/window/Input.h"
#include "player/CPlayerWndBase.h"
#include "player/CPlayerWndBaseInternal.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/messages/CMessageList.h"
#include "shell/core/update/UpdateCheck.h"

namespace {

using player_wnd_base::Held;

}  // namespace

// The record outlives the copy: the entry's data and the copy share it.
CLoopItem* CPlayerWndBase::FindLoop(int loopIndex) {
  if (!m_pDisplayCtrl) return nullptr;
  DisplayLoop entry;
  if (m_pDisplayCtrl->GetLoopAt(loopIndex, &entry) != 1) return nullptr;
  // A borrowed pointer: it is valid while the strip or another owner holds the record, and null if
  // the entry holds no CLoopItem.
  return Held<CLoopItem>(entry.data);
}

// Same lookup for a frame. An entry with frameId -1 counts as no frame, so null is returned even
// though the place is occupied.
CFrameItem* CPlayerWndBase::FindFrame(int loopIndex, int frameIndex) {
  if (!m_pDisplayCtrl) return nullptr;
  DisplayFrame entry;
  if (m_pDisplayCtrl->GetFrameAt(loopIndex, frameIndex, &entry) != 1 || entry.frameId == -1)
    return nullptr;
  return Held<CFrameItem>(entry.data);
}

// Fetches the large image while the caller waits. Null means there is no such frame. A frame
// returned with an empty path means the fetch gave no image, so callers must check both.
CFrameItem* CPlayerWndBase::GetFrameZoomImage(int loopIndex, int frameIndex, CString& path) {
  // The cursor is put back by hand before each return; a new early return has to do the same.
  HCURSOR old = ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
  CFrameItem* frame = FindFrame(loopIndex, frameIndex);
  if (!frame) {
    path.Empty();
    ::SetCursor(old);
    return nullptr;
  }
  CString fetched;
  bool ok;
  const CString url = frame->GetZoomImageUrl();
  // A frame with its own zoom address is fetched from there, any other through the service by its
  // ids.
  if (!url.IsEmpty()) {
    ok = m_pDataServer->GetURLFrameImage(frame->GetLoopId(), frame->GetLocalId(), url.GetString(),
                                         fetched);
  } else {
    DWORD views = 0;
    ok = m_pDataServer->GetFrameImage(frame->GetLoopId(), frame->GetLocalId(), false, fetched,
                                      views);
  }
  if (!ok) {
    ShowError();
    // Drops whatever the failed call left, so the caller never gets a path from a failed fetch.
    fetched.Empty();
  }
  path = fetched;
  ::SetCursor(old);
  return frame;
}

// Builds the text from values at hand and leaves the slow version check to the worker. The version
// line appears only in a tooltip built after that check has found one.
CString CPlayerWndBase::BuildTrayTooltip() {
  CString text = "Quorvale Player";
  const int unread = CMessageList::Instance()->GetNumNewMessages();
  CString line;
  if (unread > 0) {
    line.Format("\nMessage: %d new messages", unread);
  } else {
    line = "\nMessage: No new messages";
  }
  text += line;
  DWORD flags = 0;
  text += "\nStatus: ";
  text += InternetGetConnectedState(&flags, 0) ? "Connected" : "Not Connected";

  bool ask = false;
  CString version;
  {
    std::lock_guard lock(m_versionLock);
    // Tested and set under one lock, so two callers cannot both queue the check. Without a worker
    // the flag stays false and a later call can still ask. This method never resets it, so a
    // failed check is not repeated from here.
    ask = !m_versionAsked && m_pSecondWorker;
    if (ask) m_versionAsked = true;
    version = m_newVersion;
  }
  if (!version.IsEmpty()) text += "\nVersion: " + version;
  if (ask) {
    // The check downloads; the tooltip is built again once it answered.
    HWND window = m_hWndBase;
    m_pSecondWorker->PostPrefetchJob(
        MakeJob<CPlayerContainerWnd_Thread>("CheckTrayVersionJob", [this, window](auto*) {
          CString remote, address;
          // A failed check or an empty answer stores nothing and causes no rebuild.
          if (!CheckForUpdate(remote, address) || remote.IsEmpty()) return;
          {
            std::lock_guard lock(m_versionLock);
            m_newVersion = remote;
          }
          // Posted, not sent, so the worker does not wait for the window, and done after
          // m_versionLock is released.
          if (window && IsWindow(window)) PostMessage(window, kMsgNewMessage, 0, 0);
        }));
  }
  // What the tray shows at most; never half a character.
  const std::string full = text.str();
  // The limit counts bytes. If a three-byte character takes up bytes 126 to 128, the text ends
  // after byte 125.
  return CString(full.substr(0, platform::Utf8PrefixLength(full, 127)).c_str());
}

// Prefetches the screen saver's loop only when Windows is set to lock on resume. An absent value
// reads as "0" and a key that cannot be opened ends the job, so nothing is fetched in either case.
void PrefetchSecureSaverLoopJob(CPlayerContainerWnd_Thread* worker) {
  RegKey desktop;
  if (!desktop.Open(HKEY_CURRENT_USER, "Control Panel\\Desktop", KEY_ALL_ACCESS, false)) return;
  if (desktop.ReadString("ScreenSaverIsSecure", "0") == "1") {
    // Falls back to the shared server when there is no worker or the worker has none of its own.
    CDataServer* server =
        worker && worker->DataServer() ? worker->DataServer() : CDataServer::Instance();
    server->PrefetchLoopImages(GetScreenSaverLoopId());
  }
  desktop.Close();
}
