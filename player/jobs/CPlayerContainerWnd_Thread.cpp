/*
 * Starts and stops a player window's worker; the running flag is raised before the launch and
 * lowered after a failed launch or a completed stop.
 */
#include "player/jobs/CPlayerContainerWnd_Thread.h"

#include "replication/dataserver/CDataServer.h"

CPlayerContainerWnd_Thread::CPlayerContainerWnd_Thread(HWND owner)
    : CJobWorker<CPlayerContainerWnd_Thread>(nullptr), owner_(owner) {}

CPlayerContainerWnd_Thread::~CPlayerContainerWnd_Thread() {
  // Joined here, while the members that jobs read still exist.
  JoinOnDestroy();
}

void CPlayerContainerWnd_Thread::Start() {
  if (WasStarted()) {
    (void)Launch(this);  // logs the second start
    return;
  }
  dataServer_ = CDataServer::Instance();
  running_.store(true);
  if (!Launch(this)) running_.store(false);
}

void StopWorkerThread(CPlayerContainerWnd_Thread* worker) {
  if (!worker || !worker->running_.load()) return;
  worker->StopAndClose();
  worker->running_.store(false);
}
