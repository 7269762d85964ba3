/*
 * Takes a connection, hands it to a callback and turns whatever the callback throws into a result
 * or another exception, as the given rules say. That happens in Run: RunPrepared adds preparing
 * and binding, ReadFirst and QueryCount build on it, and QueryId builds on ReadFirst. Execute goes
 * straight to Run because its follow-up callback needs the connection as well as the count. Values
 * come out through locals captured by reference, which count for something just when Run returned
 * true. WithConnection stays outside these rules and converts database failures alone.
 */
#include "data/managers/ManagerStatements.h"

#include <exception>

#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/RemoteIds.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "foundation/log/Logger.h"

namespace manager_sql {

void LogText::Log() const {
  if (!format) return;
  CString text;
  switch (ids) {
    case Ids::kNone:
      text = format;
      break;
    case Ids::kLoop:
      text = FormatWithRemoteLoopId(format, localLoopId);
      break;
    case Ids::kLoopFrame:
      text = FormatWithRemoteIds(format, localLoopId, localFrameId, loopId, frameId);
      break;
  }
  // The text is passed as an argument of "%s", so a percent sign left in it is not read as a
  // conversion. When an id lookup failed the text is empty, and Error is still called with it.
  GetLogger()->Error("%s", text.GetString());
}

LogText LogText::Loop(const char* format, DWORD localLoopId) {
  LogText text(format);
  text.ids = Ids::kLoop;
  text.localLoopId = localLoopId;
  return text;
}

LogText LogText::LoopFrame(const char* format,
                           DWORD localLoopId,
                           DWORD localFrameId,
                           DWORD loopId,
                           DWORD frameId) {
  LogText text(format);
  text.ids = Ids::kLoopFrame;
  text.localLoopId = localLoopId;
  text.localFrameId = localFrameId;
  text.loopId = loopId;
  text.frameId = frameId;
  return text;
}

Rules Otherwise(LogText text) {
  Rules rules;
  rules.failureText = text;
  return rules;
}

Rules LoggingServiceFailure(LogText text) {
  Rules rules = Otherwise(text);
  rules.serviceFailure = ServiceFailure::kLogAndPass;
  return rules;
}

Rules LoggingDatabaseFailure(LogText text) {
  Rules rules = Otherwise(text);
  rules.databaseFailure = DatabaseFailure::kLogAndFail;
  return rules;
}

Rules FailingOnAnythingElse(LogText text) {
  Rules rules = Otherwise(text);
  rules.serviceFailure = ServiceFailure::kFail;
  return rules;
}

bool Run(const std::function<void(Connection&)>& work, const Rules& rules) {
  try {
    // Declared inside the try block, so it is destroyed before a handler starts. Writing the
    // failure text, which may look up ids, therefore runs after this connection object is gone.
    ScopedConnection connection;
    work(*connection);
    return true;
  } catch (const SQLException& e) {
    // An exception thrown here leaves Run at once: the handlers below belong to the same try block
    // and do not see it, so serviceFailure has no say over a database failure.
    if (rules.databaseFailure == DatabaseFailure::kRaise) ThrowServiceException(e);
    rules.failureText.Log();
    e.log();
    return false;
  } catch (const CServiceException& e) {
    if (rules.serviceFailure == ServiceFailure::kFail) {
      rules.failureText.Log();
      return false;
    }
    if (rules.serviceFailure == ServiceFailure::kLogAndPass) e.Log();
    throw;
  } catch (const std::exception&) {
    // Gives false whatever the rules say; they supply just the text.
    rules.failureText.Log();
    return false;
  } catch (...) {
    // Something that is not a std::exception passes on under kPass and kLogAndPass, and becomes
    // false under kFail alone.
    if (rules.serviceFailure != ServiceFailure::kFail) throw;
    rules.failureText.Log();
    return false;
  }
}

bool RunPrepared(const char* sql,
                 const std::function<void(PreparedStatement&)>& bind,
                 const std::function<void(PreparedStatement&)>& use,
                 const Rules& rules) {
  return Run(
      [&](Connection& connection) {
        auto statement = connection.prepareStatement(sql);
        // An empty bind is allowed for statements without parameters. An empty use is not checked:
        // calling it throws std::bad_function_call, which Run reports as false.
        if (bind) bind(*statement);
        use(*statement);
      },
      rules);
}

std::optional<int> Execute(const char* sql,
                           const std::function<void(PreparedStatement&)>& bind,
                           const Rules& rules,
                           const std::function<void(int changed, Connection& connection)>& after) {
  int changed = 0;
  const bool ran = Run(
      [&](Connection& connection) {
        auto statement = connection.prepareStatement(sql);
        if (bind) bind(*statement);
        changed = statement->execute();
        // Runs after the statement has executed. If it throws something that Run turns into false,
        // the caller gets nullopt and the count is lost, although the statement has run.
        if (after) after(changed, connection);
      },
      rules);
  if (!ran) return std::nullopt;
  return changed;
}

Row ReadFirst(const char* sql,
              const std::function<void(PreparedStatement&)>& bind,
              const std::function<void(ResultSet&)>& read,
              const Rules& rules) {
  bool found = false;
  const bool ran = RunPrepared(
      sql, bind,
      [&](PreparedStatement& statement) {
        auto rows = statement.executeQuery();
        // Leaving early is a success to Run, so ran is true and found stays false, which gives
        // kMissing instead of kFailed.
        if (!rows->next()) return;
        read(*rows);
        found = true;
      },
      rules);
  if (!ran) return Row::kFailed;
  return found ? Row::kRead : Row::kMissing;
}

std::optional<DWORD> QueryId(const char* sql,
                             std::initializer_list<DWORD> keys,
                             const Rules& rules) {
  DWORD id = 0;
  const Row read = ReadFirst(
      sql, [&](PreparedStatement& statement) { BindIds(statement, keys); },
      [&](ResultSet& row) { id = static_cast<DWORD>(row.getLong(1)); }, rules);
  if (read != Row::kRead) return std::nullopt;
  return id;
}

std::optional<ULONG> QueryCount(const char* sql,
                                const std::function<void(PreparedStatement&)>& bind,
                                const Rules& rules) {
  ULONG count = 0;
  const bool ran = RunPrepared(
      sql, bind,
      [&](PreparedStatement& statement) {
        auto rows = statement.executeQuery();
        // Without a row the count stays 0, and the caller gets 0, not nullopt.
        if (rows->next()) count = static_cast<ULONG>(rows->getLong(1));
      },
      rules);
  if (!ran) return std::nullopt;
  return count;
}

void WithConnection(const std::function<void(const std::shared_ptr<Connection>&)>& work) {
  AsServiceFailure([&] {
    ScopedConnection connection;
    work(connection.Get());
  });
}

void BindIds(PreparedStatement& statement, std::initializer_list<DWORD> ids) {
  // Parameters are numbered from 1, so {12, 3} binds 12 to the first and 3 to the second.
  int index = 1;
  for (DWORD id : ids)
    statement.setUnsignedLong(index++, id);
}

}  // namespace manager_sql
