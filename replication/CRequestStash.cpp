#include "replication/CRequestStash.h"

#include "data/db/DatabaseManager.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/SQLException.h"
#include "foundation/log/Logger.h"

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
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to persist request, SQLException details:");
    e.log();
  } catch (...) {
  }
  if (inserted == 0) {
    GetLogger()->Error("Failed to persist request[%s, %u, %u]", kind ? kind : "", value1, value2);
  }
}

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

void CRequestStash::SetThumbnailImage(DWORD localLoopId, DWORD localFrameId) {
  StoreRequest("SetThumbnailImage", localLoopId, localFrameId, nullptr);
}

void CRequestStash::SetFrameImage(DWORD localLoopId, DWORD localFrameId) {
  StoreRequest("SetFrameImage", localLoopId, localFrameId, nullptr);
}

void CRequestStash::CreateComment(DWORD localLoopId, DWORD localCommentId) {
  StoreRequest("CreateComment", localLoopId, localCommentId, nullptr);
}

void CRequestStash::RemoveComment(DWORD serverLoopId, DWORD serverCommentId) {
  StoreRequest("RemoveComment", serverLoopId, serverCommentId, nullptr);
}
