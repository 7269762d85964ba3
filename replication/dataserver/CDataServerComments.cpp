// The facade's comments, contacts, profile, invitations and abuse reports.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "data/model/CCommentItem.h"
#include "data/model/CCommentItemArray.h"
#include "data/model/CContactArray.h"
#include "data/model/CContactItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/manager/CReplicaManager.h"

namespace {

// Used for failure messages only, so the text is built just when a contact could not be stored,
// changed or deleted.
std::string Dump(const CContactItem& item) {
  std::ostringstream out;
  item.Print(out);
  return out.str();
}

// Reports by throwing, so it belongs inside a RunOperation body, which turns the exception into
// the last error and false.
void RequireQueueRoom() {
  if (!CanAcceptRequest())
    throw CServiceException(ServiceError::kOfflineQueueFull, ServiceText::kOfflineQueueFull);
}

// Appends one comment a row of a "SELECT *" of the comments table.
void ReadComments(ResultSet& rows, CCommentItemArray& comments) {
  // The unique_ptr owns each item until the list has accepted it, and only then is it released. A
  // refused item is freed on return. A full list is no error to the callers: they answer true with
  // the comments read so far.
  while (rows.next()) {
    auto item = std::make_unique<CCommentItem>();
    CCommentManagerBase::ReadCommentRow(rows, *item);
    if (comments.Add(item.get()) < 0) {
      GetLogger()->Error("%s", "Comment list is full, the remaining comments were not read");
      return;
    }
    item.release();
  }
}

// Runs a statement; the number of rows it changed.
template <class Bind>
int RunChange(const char* sql, Bind bind) {
  // Zero means that no row matched, which raises no exception; callers have to test the result
  // themselves. The bind callback runs before the statement and must fill every question mark,
  // counting from 1.
  ScopedConnection connection;
  auto statement = connection->prepareStatement(sql);
  bind(*statement);
  return statement->execute();
}

}  // namespace

// The manager is a temporary made for this one call, as in the operations below; the facade keeps
// no comment state between calls. RunOperation turns a CServiceException from it into the last
// error and false.
bool CDataServer::CreateComment(std::shared_ptr<CCommentItem> comment, bool replicate) {
  return RunOperation([&] { CCommentManagerBase().CreateComment(comment, replicate); });
}

bool CDataServer::UpdateComment(std::shared_ptr<CCommentItem> comment) {
  return RunOperation([&] { CCommentManagerBase().UpdateComment(comment); });
}

bool CDataServer::RemoveComment(DWORD localId, bool replicate) {
  return RunOperation([&] { CCommentManagerBase().RemoveComment(localId, replicate); });
}

bool CDataServer::RemoveCommentsForFrame(DWORD loopId, DWORD frameId) {
  return RunOperation([&] { CCommentManagerBase().RemoveCommentsForFrame(loopId, frameId); });
}

bool CDataServer::RemoveCommentsForLoop(DWORD loopId) {
  return RunOperation([&] { CCommentManagerBase().RemoveCommentsForLoop(loopId); });
}

bool CDataServer::GetCommentCount(DWORD loopId, DWORD frameId, ULONG& count) {
  return RunOperation(
      [&] { CCommentManagerBase().GetCommentCountForFrame(loopId, frameId, count); });
}

bool CDataServer::GetLoopCommentCount(DWORD loopId, ULONG& count) {
  return RunOperation([&] { CCommentManagerBase().GetCommentCountForLoop(loopId, count); });
}

bool CDataServer::GetLocalIdForCommentId(DWORD loopId, DWORD commentId, DWORD& localId) {
  return RunOperation(
      [&] { CCommentManagerBase().GetLocalIdForCommentId(loopId, commentId, localId); });
}

bool CDataServer::GetCommentsForFrame(DWORD loopId,
                                      DWORD frameId,
                                      std::shared_ptr<CCommentItemArray> comments) {
  // A missing list is refused before the database is touched, and no last error is set for it.
  if (!comments) return false;
  return RunSqlOperation([&] {
    // Declared before the statement and the rows, so it is destroyed after them; they must not
    // outlive their connection.
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "SELECT * FROM QV_TAB_COMMENTS WHERE LOOP_ID = ? AND FRAME_ID = ? "
        "ORDER BY CREATION_DATE DESC");
    statement->setUnsignedLong(1, loopId);
    statement->setUnsignedLong(2, frameId);
    auto rows = statement->executeQuery();
    // The list is not cleared first, so entries the caller already had stay in front of the new
    // ones.
    ReadComments(*rows, *comments);
  });
}

bool CDataServer::GetCommentsForLoop(DWORD loopId, std::shared_ptr<CCommentItemArray> comments) {
  if (!comments) return false;
  return RunSqlOperation([&] {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "SELECT * FROM QV_TAB_COMMENTS WHERE LOOP_ID = ? ORDER BY CREATION_DATE DESC");
    statement->setUnsignedLong(1, loopId);
    auto rows = statement->executeQuery();
    ReadComments(*rows, *comments);
  });
}

// The query comes from the comment manager, so the order of the rows is decided there. The list is
// a reference, so there is no null case as in the two reads above.
bool CDataServer::GetComments(DWORD loopId, CCommentItemArray& comments) {
  return RunSqlOperation([&] {
    ScopedConnection connection;
    auto rows = CCommentManagerBase::QueryCommentsForLoopByFrame(connection.Get(), loopId);
    ReadComments(*rows, comments);
  });
}

bool CDataServer::AddContact(CContactItem& contact) {
  // Kept apart from the result of RunSqlOperation because an insert that changes no row throws
  // nothing; both have to be true for success.
  bool inserted = false;
  const bool ran = RunSqlOperation([&] {
    ScopedConnection connection;
    auto statement =
        connection->prepareStatement("INSERT INTO QV_TAB_CONTACT(NAME, EMAIL) VALUES (?,?)");
    statement->setString(1, contact.GetName().str());
    statement->setString(2, contact.GetEmail().str());
    if (statement->execute() > 0) {
      // Read on the connection that did the insert and straight after it, before another insert
      // there could replace the value. On failure the contact keeps the local id it came with.
      contact.SetLocalId(static_cast<DWORD>(connection->getLastInsertRowId()));
      inserted = true;
    }
  });
  // Only the silent case is logged here; an SQLException was already logged by RunSqlOperation.
  if (ran && !inserted)
    GetLogger()->Error("Failed to create local Address Item, Object %s", Dump(contact).c_str());
  return ran && inserted;
}

// The row is found by the contact's local id. When none matches, the log tells of it but the
// answer is still true, unlike AddContact; false is left for a failed statement.
bool CDataServer::UpdateContact(const CContactItem& contact) {
  return RunSqlOperation([&] {
    const int changed =
        RunChange("UPDATE QV_TAB_CONTACT SET NAME = ?, EMAIL = ? WHERE LOCAL_ID = ?",
                  [&](PreparedStatement& statement) {
                    statement.setString(1, contact.GetName().str());
                    statement.setString(2, contact.GetEmail().str());
                    statement.setUnsignedLong(3, contact.GetLocalId());
                  });
    if (changed <= 0)
      GetLogger()->Error("Failed to update local Address Item, Object %s", Dump(contact).c_str());
  });
}

// Removing an id that is already gone is logged and answers true, so a second removal does not
// fail.
bool CDataServer::RemoveContact(DWORD localId) {
  return RunSqlOperation([&] {
    const int changed =
        RunChange("DELETE FROM QV_TAB_CONTACT WHERE LOCAL_ID = ?",
                  [&](PreparedStatement& statement) { statement.setUnsignedLong(1, localId); });
    if (changed <= 0)
      GetLogger()->Error("Failed to delete local Address Item, AddressId: %d",
                         static_cast<int>(localId));
  });
}

bool CDataServer::GetContacts(CContactArray& contacts) {
  return RunSqlOperation([&] {
    ScopedConnection connection;
    auto statement = connection->prepareStatement("SELECT * FROM QV_TAB_CONTACT");
    auto rows = statement->executeQuery();
    // Columns are read by position: 1 is the local id, 2 the name, 3 the e-mail address. With
    // "SELECT *" a changed column order in the table has to be followed here. The query names no
    // order, so callers must not rely on one.
    while (rows->next()) {
      auto item = std::make_unique<CContactItem>();
      item->SetLocalId(static_cast<DWORD>(rows->getLong(1)));
      item->SetName(CString(rows->getString(2)));
      item->SetEmail(CString(rows->getString(3)));
      if (contacts.Add(item.get()) < 0) {
        GetLogger()->Error("%s", "Contact list is full, the remaining contacts were not read");
        // Leaves only the lambda: the operation still answers true, with the contacts that fitted.
        return;
      }
      item.release();
    }
  });
}

// Works in the order memory, registry, queue. A step that throws skips the later ones but does not
// undo the earlier ones.
bool CDataServer::SetUserProfile(std::shared_ptr<CUserProfile> profile) {
  if (!profile) return false;
  return RunOperation([&] {
    {
      // A private copy, so later edits by the caller do not reach the current profile. Swapping
      // the pointer leaves threads that still hold the old profile with an unchanged object. The
      // copying is done before the lock, which covers only the swap and is released before the
      // registry work.
      auto current = std::make_shared<CUserProfile>();
      current->CopyFrom(*profile);
      std::lock_guard<std::mutex> lock(state_mutex_);
      profile_ = current;
    }
    RegKey key;
    const std::string path = std::string(GetRegistryRoot()) + "\\UserProfile";
    if (!key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, true))
      throw CServiceException(ServiceError::kProfileNotWritable, ServiceText::kNoAdminRights);
    key.WriteString("FirstName", profile->GetFirstName().GetString());
    key.WriteString("LastName", profile->GetLastName().GetString());
    key.WriteString("Email", profile->GetEmail().GetString());
    key.WriteString("Country", profile->GetCountry().GetString());
    key.WriteString("ZipCode", profile->GetZipCode().GetString());
    key.WriteString("Age", profile->GetAge().GetString());
    // The cast through WORD keeps a negative value from being sign-extended: -1 is stored as
    // 65535, not as 4294967295.
    key.WriteDword("Gender", static_cast<DWORD>(static_cast<WORD>(profile->GetGender())));
    // No offline check: the profile waits in the queue for the service.
    std::shared_ptr<CReplicaManager> manager = GetReplicaManager();
    // The local shared_ptr keeps the manager alive during the call, even if the facade lets go of
    // it meanwhile. Without a manager the operation still succeeds, since the profile is already
    // saved.
    if (manager) {
      manager->AddSetUserProfileRequest(*profile);
    } else {
      GetLogger()->Warning(
          "The profile was saved but replication has not started; the service "
          "learns it with the next change.");
    }
  });
}

bool CDataServer::SendInvitation(DWORD loopId,
                                 const char* firstName,
                                 const char* lastName,
                                 const char* senderAddress,
                                 const char* message,
                                 const std::vector<CString>& recipients) {
  // Converts the recipients to the string type the loop manager takes. Null text arguments are
  // passed on as empty strings.
  std::vector<std::string> addresses;
  for (const CString& recipient : recipients)
    addresses.push_back(recipient.str());
  return RunOperation([&] {
    CLoopManagerBase().SendInvitation(loopId, firstName ? firstName : "", lastName ? lastName : "",
                                      senderAddress ? senderAddress : "", message ? message : "",
                                      addresses);
  });
}

bool CDataServer::ReportAbuse(DWORD loopId,
                              DWORD localFrameId,
                              bool adult,
                              bool offensive,
                              bool copyright,
                              bool other,
                              const char* message) {
  return RunOperation([&] {
    // Checked first, so a full queue is reported without any database reads.
    RequireQueueRoom();
    auto loop = std::make_shared<CLoopItem>();
    // The caller names the loop and frame by local ids, but the request carries the ids from
    // GetLoopId and GetFrameId, so the records are loaded to translate them. For local frame 0 no
    // frame is read and the request carries 0.
    CLoopManagerBase().GetLoopById(loopId, loop);
    DWORD serverFrameId = 0;
    // Frame 0 reports the whole loop.
    if (localFrameId != 0) {
      auto frame = std::make_shared<CFrameItem>();
      CFrameManagerBase().GetFrameById(loopId, localFrameId, frame);
      serverFrameId = frame->GetFrameId();
    }
    std::shared_ptr<CReplicaManager> manager = GetReplicaManager();
    // Room in the queue does not prove that a manager exists. Without one the report could not be
    // queued, so it fails with the same error as a full queue instead of being dropped silently.
    if (!manager)
      throw CServiceException(ServiceError::kOfflineQueueFull, ServiceText::kOfflineQueueFull);
    manager->AddReportAbuseRequest(loop->GetLoopId(), serverFrameId, adult, offensive, copyright,
                                   other, message ? message : "");
  });
}
