#pragma once
// One piece of a manager's database work, run under the rules every manager
// follows: the work gets a connection and holds the database lock while it
// runs; a database failure (SQLException) leaves as CServiceException with
// the database's code and text; a CServiceException passes unchanged (or as
// the rules say); anything else that escapes is a failure of the program's
// own, not of the data: it is logged with the rules' text, when there is
// one, and reported by a false or empty result, so that the caller goes on
// with its fallback. The texts are the rules' data, so each operation keeps
// the words it has always logged.
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

#include "data/ServiceException.h"
#include "data/sql/SQLException.h"
#include "platform/types.h"

class Connection;
class PreparedStatement;
class ResultSet;

namespace manager_sql {

// A log line of the program's own, filled in only when it is written: a
// format and the ids it names, formatted as RemoteIds.h describes.
struct LogText {
  enum class Ids {
    kNone,       // the format as it stands
    kLoop,       // FormatWithRemoteLoopId(format, localLoopId)
    kLoopFrame,  // FormatWithRemoteIds(format, localLoopId, localFrameId, loopId, frameId)
  };

  LogText() = default;
  // A text that names nothing.
  LogText(const char* text) : format(text) {}  // NOLINT: a text is a log text
  static LogText Loop(const char* format, DWORD localLoopId);
  static LogText LoopFrame(const char* format,
                           DWORD localLoopId,
                           DWORD localFrameId,
                           DWORD loopId = 0,
                           DWORD frameId = 0);

  void Log() const;

  const char* format = nullptr;  // null: nothing is written
  Ids ids = Ids::kNone;
  DWORD localLoopId = 0;
  DWORD localFrameId = 0;
  DWORD loopId = 0;
  DWORD frameId = 0;
};

// What a database failure does: leave as CServiceException, or (for work
// whose failure only costs a record of it) write the rules' text and the
// database's report, and fail like any other failure.
enum class DatabaseFailure { kRaise, kLogAndFail };

// What a CServiceException raised by the work does: pass on, pass on once
// logged, or count as a failure of the program's own.
enum class ServiceFailure { kPass, kLogAndPass, kFail };

struct Rules {
  LogText failureText;  // written when the work fails without raising
  DatabaseFailure databaseFailure = DatabaseFailure::kRaise;
  ServiceFailure serviceFailure = ServiceFailure::kPass;
};

// The rules with `text` for a failure other than the database's.
Rules Otherwise(LogText text);
// The same, and a CServiceException is logged before it passes on.
Rules LoggingServiceFailure(LogText text = {});
// A database failure writes `text` and the database's report and fails
// like any other failure, which writes `text` too.
Rules LoggingDatabaseFailure(LogText text);
// Whatever the work raises but a database failure writes `text` and fails.
Rules FailingOnAnythingElse(LogText text);

// Runs `work` under the rules; false when something other than the
// database failed.
[[nodiscard]] bool Run(const std::function<void(Connection&)>& work, const Rules& rules = {});

// Prepares `sql`, lets `bind` set its parameters and `use` run it.
[[nodiscard]] bool RunPrepared(const char* sql,
                               const std::function<void(PreparedStatement&)>& bind,
                               const std::function<void(PreparedStatement&)>& use,
                               const Rules& rules = {});

// Runs an INSERT, UPDATE or DELETE; the number of rows it changed, or
// nullopt when something other than the database failed. `after` runs
// with the count while the lock is still held.
[[nodiscard]] std::optional<int> Execute(
    const char* sql,
    const std::function<void(PreparedStatement&)>& bind,
    const Rules& rules = {},
    const std::function<void(int changed, Connection& connection)>& after = {});

enum class Row { kRead, kMissing, kFailed };

// Reads the first row of a query, when there is one, into `read`; kFailed
// when something other than the database failed.
[[nodiscard]] Row ReadFirst(const char* sql,
                            const std::function<void(PreparedStatement&)>& bind,
                            const std::function<void(ResultSet&)>& read,
                            const Rules& rules = {});

// "One id by other ids": column 1 of the first row of `sql`, with `keys`
// bound in order as unsigned numbers; nullopt when no row matched or
// something other than the database failed.
[[nodiscard]] std::optional<DWORD> QueryId(const char* sql,
                                           std::initializer_list<DWORD> keys,
                                           const Rules& rules = {});

// Column 1 of the first row of a count query; nullopt when something other
// than the database failed, 0 when there is no row.
[[nodiscard]] std::optional<ULONG> QueryCount(const char* sql,
                                              const std::function<void(PreparedStatement&)>& bind,
                                              const Rules& rules = {});

// Runs `work`, letting a database failure leave as CServiceException and
// nothing else caught: for work that brings its own connection or runs a
// whole transaction.
template <class Work>
decltype(auto) AsServiceFailure(Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  }
}

// Runs `work` with a connection under AsServiceFailure's rules.
void WithConnection(const std::function<void(const std::shared_ptr<Connection>&)>& work);

// Binds unsigned numbers to the parameters from the first on.
void BindIds(PreparedStatement& statement, std::initializer_list<DWORD> ids);

}  // namespace manager_sql
