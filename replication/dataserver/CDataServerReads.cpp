// The facade's reads of single records, as the message list and the windows
// use them.
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "replication/dataserver/CDataServer.h"

// The caller's own item is handed to the manager through the shared pointer; the returned bool
// tells only whether the operation went through.
bool CDataServer::GetLoopById(DWORD localId, std::shared_ptr<CLoopItem> loop) {
  return RunOperation([&] { CLoopManagerBase().GetLoopById(localId, loop); });
}

// A frame is named by the loop id and the local frame id together, so both are needed.
bool CDataServer::GetFrameById(DWORD loopId,
                               DWORD localFrameId,
                               std::shared_ptr<CFrameItem> frame) {
  return RunOperation([&] { CFrameManagerBase().GetFrameById(loopId, localFrameId, frame); });
}

bool CDataServer::GetCommentById(DWORD localId, std::shared_ptr<CCommentItem> comment) {
  return RunOperation([&] { CCommentManagerBase().GetCommentById(localId, comment); });
}
