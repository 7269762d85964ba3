// The facade's loop operations: the loop table manager under the
// last-error convention, and the loop lists read through the loop cache.
#include <exception>
#include <memory>

#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/LoopManagerBase.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "data/sql/Connection.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "foundation/log/Logger.h"
#include "replication/dataserver/CDataServer.h"

namespace {

// The error code and the text id are separate arguments of SetLastErrorId that have the same value
// here; changing one does not change the other.
constexpr int kNoProfileEmail = 1005;
constexpr UINT kNoProfileEmailText = 1005;
// Used by GetNowPlayingLoopsByModified alone; the other loop lists are read without a limit.
constexpr DWORD kNowPlayingListLimit = 20;

}  // namespace

// Runs the operation and turns exceptions into false. The handlers are tried from top to bottom,
// so the general std::exception one has to stay last. An exception of a type not listed here still
// reaches the caller.
bool CDataServer::RunSqlOperation(const std::function<void()>& operation) {
  try {
    operation();
    return true;
  } catch (const SQLException& e) {
    GetLogger()->Error("SQLException: %d - %s", e.getErrorCode(), e.getMessage().c_str());
    SetLastError(e.getErrorCode(), CString(e.getMessage()));
  } catch (const CServiceException& e) {
    RecordError(e);
  } catch (const std::exception& e) {
    // Such a failure carries no service or SQL error code, so it is only logged and this handler
    // leaves the last error alone.
    GetLogger()->Error("Unexpected failure of a data operation: %s", e.what());
  }
  return false;
}

bool CDataServer::CreateLoop(std::shared_ptr<CLoopItem> loop, bool replicate) {
  return RunOperation([&] { CLoopManagerBase().CreateLoop(loop, replicate); });
}

bool CDataServer::UpdateLoop(std::shared_ptr<CLoopItem> loop, bool replicate) {
  return RunOperation([&] { CLoopManagerBase().UpdateLoop(loop, replicate); });
}

bool CDataServer::RemoveLoop(DWORD localId, bool replicate) {
  return RunOperation([&] { CLoopManagerBase().DeleteLoop(localId, replicate); });
}

bool CDataServer::SetNowPlaying(DWORD localId, LONG playing) {
  return RunOperation([&] { CLoopManagerBase().SetNowPlaying(localId, playing, true); });
}

bool CDataServer::SetCategory(DWORD localId, const char* category) {
  // A null category is passed on as an empty text.
  return RunOperation([&] { CLoopManagerBase().SetCategory(localId, category ? category : ""); });
}

bool CDataServer::PlayAllLoops() {
  return RunOperation([] { CLoopManagerBase::PlayAllLoops(); });
}

bool CDataServer::HideAllLoops() {
  return RunOperation([] { CLoopManagerBase::HideAllLoops(); });
}

bool CDataServer::GetLoopCount(ULONG& count) {
  return RunOperation([&] { CLoopManagerBase::GetLoopCount(count); });
}

bool CDataServer::GetLoopCountByType(SHORT loopType, ULONG& count) {
  return RunOperation([&] { CLoopManagerBase::GetLoopCountByType(loopType, count); });
}

bool CDataServer::GetLoopCountByCategory(const char* category, ULONG& count) {
  return RunOperation(
      [&] { CLoopManagerBase::GetLoopCountByCategory(category ? category : "", count); });
}

bool CDataServer::GetNowPlayingCount(ULONG& count) {
  return RunOperation([&] { CLoopManagerBase::GetNowPlayingCount(count); });
}

bool CDataServer::CountNowPlayingLoops(ULONG& count) {
  return RunOperation([&] { CLoopManagerBase::CountNowPlayingLoops(count); });
}

bool CDataServer::GetLoopTicket(DWORD localId, CString& ticket) {
  // Seeded with the caller's value and copied back even after a failure, so the ticket keeps its
  // old text when the manager did not change it.
  std::string text = ticket.str();
  const bool done = RunOperation([&] { CLoopManagerBase().GetLoopTicket(localId, text); });
  ticket = text;
  return done;
}

bool CDataServer::GetOwnershipTicket(DWORD localId, CString& ticket) {
  std::string text = ticket.str();
  const bool done = RunOperation([&] { CLoopManagerBase().GetOwnershipTicket(localId, text); });
  ticket = text;
  return done;
}

bool CDataServer::GetLoopWebLink(DWORD localId, CString& text, CString& link) {
  // Both texts take the same way there and back as in GetLoopTicket: after a failure the caller
  // sees whatever the manager had written by then, or the old values.
  std::string page = text.str();
  std::string join = link.str();
  const bool done = RunOperation([&] { CLoopManagerBase().GetWebLink(localId, page, &join); });
  text = page;
  link = join;
  return done;
}

bool CDataServer::GetSubscriberCount(DWORD localId, DWORD& count) {
  // Cleared first, so that a failure before the manager sets it leaves 0 and not the caller's old
  // number.
  count = 0;
  return RunOperation([&] { CLoopManagerBase().GetSubscriberCount(localId, count); });
}

bool CDataServer::GetLoopIdForLocalId(DWORD localId, DWORD& loopId) {
  return RunOperation([&] { CLoopManagerBase().GetLoopIdForLocalId(localId, loopId); });
}

bool CDataServer::GetLocalIdForLoopId(DWORD loopId, DWORD& localId) {
  return RunOperation([&] { CLoopManagerBase::GetLocalIdForLoopId(loopId, localId); });
}

bool CDataServer::SetModifiedDate(DWORD localId) {
  return RunOperation([&] { CLoopManagerBase().SetModifiedDate(localId); });
}

// Needs a profile with an email address. Without one the last error is set here and the manager is
// not called at all. The second log line is written only after success.
bool CDataServer::SubscribeLoop(const char* ticket) {
  std::shared_ptr<CUserProfile> profile = GetProfile();
  if (!profile || profile->GetEmail().IsEmpty()) {
    SetLastErrorId(kNoProfileEmail, kNoProfileEmailText);
    return false;
  }
  GetLogger()->Info("***** Processing SubscribeLoop *****");
  if (!RunOperation([&] { CLoopManagerBase().SubscribeLoop(ticket ? ticket : ""); })) return false;
  GetLogger()->Info("***** Processed SubscribeLoop... *****");
  return true;
}

namespace {

// The shared way of the loop lists below: the caller supplies the query, and the rows go into
// `loops` up to `limit`. Failures become false and the last error in RunSqlOperation.
bool ReadLoopList(
    CDataServer& server,
    const std::function<std::shared_ptr<ResultSet>(const std::shared_ptr<Connection>&)>& query,
    CLoopArray& loops,
    DWORD limit) {
  return server.RunSqlOperation([&] {
    // Declared before the rows and therefore destroyed after them, so the connection is held
    // through both the query and the reading.
    ScopedConnection connection;
    std::shared_ptr<ResultSet> rows = query(connection.Get());
    CLoopManagerBase::ReadLoopRows(*rows, loops, limit);
  });
}

}  // namespace

bool CDataServer::GetAllLoops(CLoopArray& loops) {
  // The largest DWORD stands for no limit, here and in the lists below that pass it.
  return ReadLoopList(*this, &CLoopManagerBase::QueryAllLoops, loops, 0xFFFFFFFF);
}

bool CDataServer::GetLoopsByTypeOrShareable(CLoopArray& loops) {
  return ReadLoopList(*this, &CLoopManagerBase::QueryLoopsByTypeOrShareable, loops, 0xFFFFFFFF);
}

bool CDataServer::GetLoopsByType(SHORT loopType, CLoopArray& loops) {
  return ReadLoopList(
      *this, [loopType](const auto& c) { return CLoopManagerBase::QueryLoopsByType(c, loopType); },
      loops, 0xFFFFFFFF);
}

bool CDataServer::GetLoopsByCategory(const char* category, CLoopArray& loops) {
  // Turns a null category into an empty text. The lambda may capture it by reference because
  // ReadLoopList runs the query before it returns.
  const std::string text = category ? category : "";
  return ReadLoopList(
      *this,
      [&text](const auto& c) { return CLoopManagerBase::QueryLoopsByCategory(c, text.c_str()); },
      loops, 0xFFFFFFFF);
}

bool CDataServer::GetNowPlayingLoops(CLoopArray& loops) {
  return ReadLoopList(*this, &CLoopManagerBase::QueryNowPlayingLoops, loops, 0xFFFFFFFF);
}

bool CDataServer::GetNowPlayingLoopsByModified(CLoopArray& loops) {
  // The limit applies to the rows in the order the query returns them, so a different order there
  // changes which 20 loops are listed.
  return ReadLoopList(*this, &CLoopManagerBase::QueryNowPlayingLoopsByModifiedDate, loops,
                      kNowPlayingListLimit);
}

// Adds to the caller's vector without clearing it. If reading fails midway, the categories read so
// far stay in it and the answer is false.
bool CDataServer::GetCategories(std::vector<CString>& categories) {
  return RunSqlOperation([&] {
    ScopedConnection connection;
    std::shared_ptr<ResultSet> rows = CLoopManagerBase::QueryCategories(connection.Get());
    while (rows->next())
      categories.emplace_back(rows->getString(1));
  });
}
