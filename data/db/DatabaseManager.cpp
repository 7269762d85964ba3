/*
 * Prepares one SQLite file and then lends a connection to it under a lock. Open uses a temporary
 * connection to recognise the file, ask for write-ahead logging and create or upgrade the tables;
 * its outcome stays in opened_ and open_error_. OpenConnection, which needs a successful Open,
 * then adds a working connection under the calling thread's id. GetConnection takes lock_ and
 * leaves it held until ReleaseConnection, and ScopedConnection pairs the two. In write-ahead mode
 * a hook on the connection passes the copying of the log to a checkpointer kept by the manager.
 */
#include "data/db/DatabaseManager.h"

#include <sqlite3.h>
#include <strings.h>

#include <vector>

#include "data/db/Schema.h"
#include "data/db/WalCheckpointer.h"
#include "data/sql/Connection.h"
#include "data/sql/DatabaseMetaData.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/Statement.h"
#include "foundation/log/Logger.h"
#include "platform/CString.h"

namespace {

std::mutex g_instance_mutex;
CDatabaseManager* g_instance = nullptr;

// What CheckSchema and CreateTable need for one table: its name, its SQL and the log line of each
// step. A new table gets its version row from here, so a fresh frame table is not upgraded at the
// next Open.
struct TableInfo {
  const char* name;
  const char* create;
  const char* checking;  // "Checking for ... table..."
  const char* missing;   // "... table doesn't exist"
  const char* creating;
  const char* created;
  const char* failed;
  ULONG version;  // 0: no version row (the version table itself)
};

const TableInfo kVersionTableInfo = {schema::kVersionTable,
                                     schema::kCreateVersionTable,
                                     "Checking for version table...",
                                     "Version table doesn't exist",
                                     "Creating Version table...",
                                     "Version table created",
                                     "Error creating Version Table [QV_TAB_VERSION]",
                                     0};
const TableInfo kLoopTableInfo = {schema::kLoopTable,
                                  schema::kCreateLoopTable,
                                  "Checking for Loop table...",
                                  "Loop table doesn't exist",
                                  "Creating Loop table...",
                                  "Loop table created",
                                  "Error creating Loop Table [QV_TAB_LOOP]",
                                  schema::kOtherTablesVersion};
const TableInfo kFrameTableInfo = {schema::kFrameTable,
                                   schema::kCreateFrameTable,
                                   "Checking for Frame table...",
                                   "Frame table doesn't exist",
                                   "Creating Frame table...",
                                   "Frame table created",
                                   "Error creating Frame Table [QV_TAB_FRAME]",
                                   schema::kFrameTableVersion};
const TableInfo kContactTableInfo = {schema::kContactTable,
                                     schema::kCreateContactTable,
                                     "Checking for Contact table...",
                                     "Contact table doesn't exist",
                                     "Creating Contact table...",
                                     "Contact table created",
                                     "Error creating Contact Table [QV_TAB_CONTACT]",
                                     schema::kOtherTablesVersion};
const TableInfo kCommentsTableInfo = {schema::kCommentsTable,
                                      schema::kCreateCommentsTable,
                                      "Checking for Comment table...",
                                      "Comment table doesn't exist",
                                      "Creating Comment table...",
                                      "Comment table created",
                                      "Error creating Comment Table [QV_TAB_COMMENTS]",
                                      schema::kOtherTablesVersion};
const TableInfo kAdFrameTableInfo = {schema::kAdFrameTable,
                                     schema::kCreateAdFrameTable,
                                     "Checking for AdFrame table...",
                                     "AdFrame table doesn't exist",
                                     "Creating AdFrame table...",
                                     "AdTable table created",
                                     "Error creating AdFrame Table [QV_TAB_AD_FRAME]",
                                     schema::kOtherTablesVersion};
const TableInfo kRequestStashTableInfo = {
    schema::kRequestStashTable,
    schema::kCreateRequestStashTable,
    "Checking for Request Stash table...",
    "Request Stash table doesn't exist",
    "Creating Request Stash table...",
    "Request Stash table created",
    "Error creating Request Stash Table [QV_TAB_REQUEST_STASH]",
    schema::kOtherTablesVersion};

// The leading columns each table must have, in order; what the "SELECT *"
// readers rely on. Columns after them are allowed (the frame table's later
// columns are checked by the upgrade).
struct ExpectedColumns {
  const char* table;
  std::vector<const char*> columns;
};

// The subscriber table has an empty column list: its name marks a file as ours, but its columns
// are not checked.
const std::vector<ExpectedColumns>& KnownTables() {
  static const std::vector<ExpectedColumns> tables = {
      {schema::kVersionTable, {"TABLE_NAME", "VERSION"}},
      {schema::kLoopTable,
       {"LOCAL_ID", "LOOP_ID", "OWNER_NAME", "CAPTION", "DESCRIPTION", "KEYWORDS", "PUBLIC",
        "COLLABORATIVE", "SHAREABLE", "COMMENTABLE", "TYPE", "MAX_FRAMES", "CREATION_DATE",
        "MODIFIED_DATE", "LOOP_TYPE", "NOW_PLAYING", "USER_CATEGORY"}},
      {schema::kFrameTable,
       {"LOCAL_ID", "FRAME_ID", "LOOP_ID", "CAPTION", "ORDER_NUM", "ROTATION", "URL",
        "CREATION_DATE", "EXPIRATION_DATE", "SAVEABLE", "MY_FRAME", "AUTHOR_NAME",
        "THUMB_IMAGE_URL", "ZOOM_IMAGE_URL", "ZOOM_AD_URL", "VIEW_COUNT"}},
      {schema::kContactTable, {"LOCAL_ID", "NAME", "EMAIL"}},
      {schema::kCommentsTable,
       {"LOCAL_ID", "COMMENT_ID", "LOOP_ID", "FRAME_ID", "AUTHOR_NAME", "COMMENT_TEXT",
        "CREATION_DATE"}},
      {schema::kAdFrameTable, {"LOCAL_ID", "AD_TYPE", "CAPTION", "CLICK_URL", "AD_IMAGE_PATH"}},
      {schema::kRequestStashTable, {"LOCAL_ID", "REQUEST_ID", "VALUE_1", "VALUE_2", "TEXT_PARAM"}},
      {schema::kSubscriberTable, {}},
  };
  return tables;
}

bool TableExists(Connection& connection, const char* table) {
  return connection.getMetaData()->hasObject(table, "table");
}

std::vector<std::string> ColumnsOf(Connection& connection, const char* table) {
  // `table` is one of our own constant names, never text from the file.
  auto rows =
      connection.createStatement()->executeQuery(std::string("PRAGMA table_info(") + table + ")");
  std::vector<std::string> columns;
  while (rows->next())
    columns.push_back(rows->getString(2));
  return columns;
}

bool HasColumn(const std::vector<std::string>& columns, const char* name) {
  for (const std::string& column : columns) {
    if (strcasecmp(column.c_str(), name) == 0) return true;
  }
  return false;
}

// The version row is written only after the table exists. SetTableVersion swallows its SQL errors,
// so a failed row does not undo the creation; a failed creation is logged and rethrown, which
// makes Open fail.
void CreateTable(CDatabaseManager& manager, Connection& connection, const TableInfo& table) {
  try {
    GetLogger()->Info("%s", table.creating);
    connection.createStatement()->executeUpdate(table.create);
    GetLogger()->Info("%s", table.created);
    if (table.version != 0) manager.SetTableVersion(connection, table.name, table.version);
  } catch (const SQLException& e) {
    GetLogger()->Error("%s", table.failed);
    e.log();
    throw;
  }
}

// Switches the file to write-ahead logging, which the file keeps; false when
// SQLite stays in another journal mode (a file system without shared memory).
bool UseWriteAheadLog(Connection& connection) {
  auto rows = connection.createStatement()->executeQuery("PRAGMA journal_mode=WAL;");
  return rows->next() && strcasecmp(rows->getString(1).c_str(), "wal") == 0;
}

}  // namespace

CDatabaseManager* CDatabaseManager::Instance() {
  std::lock_guard<std::mutex> guard(g_instance_mutex);
  if (!g_instance) g_instance = new CDatabaseManager();
  return g_instance;
}

CDatabaseManager::~CDatabaseManager() = default;

// Callers use the pointer from Instance without holding g_instance_mutex, so this must come after
// the last use. A later Instance call makes a new manager that has to be opened again.
void CDatabaseManager::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instance_mutex);
  delete g_instance;
  g_instance = nullptr;
}

void CDatabaseManager::SetBusyPolicy(const SQLBusyPolicy& busy) {
  std::lock_guard<CFairLock> guard(lock_);
  busy_ = busy;
}

SQLException CDatabaseManager::GetOpenError() const {
  return open_error_;
}

// Swallows the failure so that closing neither replaces the error that Open is about to keep nor
// turns a successful Open into a failed one.
void CDatabaseManager::CloseLogged(Connection& connection) {
  try {
    connection.close();
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to close the database, Exception is");
    e.log();
  }
}

bool CDatabaseManager::Open(const char* path) {
  std::lock_guard<CFairLock> guard(lock_);
  // Cleared first, so that a failed Open after an earlier successful one makes OpenConnection
  // throw the new error.
  opened_ = false;
  if (!path || !*path) {
    open_error_ = SQLException(14);
    return false;
  }
  path_ = path;
  auto connection = std::make_shared<Connection>();
  connection->setBusyPolicy(busy_);
  try {
    GetLogger()->Info("Opening the database...");
    try {
      connection->open(path_);
    } catch (const SQLException& e) {
      // Only this code gets a text that names the file; other failures pass on with their own code
      // and text.
      if (e.getErrorCode() != SQLITE_NOTADB) throw;
      throw SQLException(SQLITE_NOTADB, "The file is not a database: " + path_);
    }
    // This check only reads and must come first: switching the journal mode and creating tables
    // both change the file, and another program's database has to stay untouched.
    RefuseForeignDatabase(*connection);
    if (!UseWriteAheadLog(*connection)) {
      GetLogger()->Warning("The database stays in its own journal mode, not WAL");
    }
    CheckSchema(*connection);
  } catch (const SQLException& e) {
    GetLogger()->Fatal("Failed to open the database at \"%s\"", path_.c_str());
    e.log();
    CloseLogged(*connection);
    open_error_ = e;
    return false;
  }
  CloseLogged(*connection);
  GetLogger()->Info("Database ready...");
  opened_ = true;
  open_error_ = SQLException(0, std::string());
  return true;
}

// Makes two tests. A file that has tables but none with a known name is refused, while an empty
// file passes as a new database and one known name is enough to pass. Then each known table that
// exists must begin with its expected columns, so a foreign table that merely shares a name is
// refused too.
void CDatabaseManager::RefuseForeignDatabase(Connection& connection) {
  auto meta = connection.getMetaData();
  bool has_tables = false;
  bool has_ours = false;
  for (int i = 1; i <= meta->getCount(); ++i) {
    if (strcasecmp(meta->getType(i).c_str(), "table") != 0) continue;
    // SQLite keeps its own tables, such as sqlite_sequence, under this prefix. Counted as tables,
    // they could make a file without any user tables look foreign.
    if (strncasecmp(meta->getName(i).c_str(), "sqlite_", 7) == 0) continue;
    has_tables = true;
    for (const ExpectedColumns& known : KnownTables()) {
      if (strcasecmp(meta->getName(i).c_str(), known.table) == 0) has_ours = true;
    }
  }
  if (has_tables && !has_ours) {
    throw SQLException(SQLITE_NOTADB, "The database holds the tables of another program: " + path_);
  }
  for (const ExpectedColumns& known : KnownTables()) {
    if (known.columns.empty() || !TableExists(connection, known.table)) continue;
    std::vector<std::string> columns = ColumnsOf(connection, known.table);
    // The size test keeps columns[i] within range. For the version table, TABLE_NAME, VERSION,
    // EXTRA passes because only the first two are compared; VERSION, TABLE_NAME fails at index 0.
    bool matches = columns.size() >= known.columns.size();
    for (size_t i = 0; matches && i < known.columns.size(); ++i) {
      matches = strcasecmp(columns[i].c_str(), known.columns[i]) == 0;
    }
    if (!matches) {
      throw SQLException(SQLITE_NOTADB, std::string("The table ") + known.table +
                                            " has columns of another program: " + path_);
    }
  }
}

void CDatabaseManager::CheckSchema(Connection& connection) {
  auto log = GetLogger();
  try {
    log->Info("Checking database metadata...");

    auto check = [&](const TableInfo& table) {
      log->Info("%s", table.checking);
      if (!TableExists(connection, table.name)) {
        log->Info("%s", table.missing);
        CreateTable(*this, connection, table);
      }
    };
    // The version table comes first because creating each of the others stores a row in it.
    check(kVersionTableInfo);
    check(kLoopTableInfo);

    bool frame_altered = false;
    log->Info("%s", kFrameTableInfo.checking);
    if (TableExists(connection, schema::kFrameTable)) {
      frame_altered = UpgradeFrameTable(connection);
    } else {
      log->Info("%s", kFrameTableInfo.missing);
      CreateTable(*this, connection, kFrameTableInfo);
    }

    log->Info("Checking for Subscriber table...");
    // This table is emptied at each Open if the file has it, and is not created when absent.
    if (TableExists(connection, schema::kSubscriberTable)) {
      log->Info("Remove all subscribers");
      try {
        connection.createStatement()->executeUpdate("DELETE FROM QV_TAB_SUBSCRIBER");
      } catch (const SQLException& e) {
        log->Error("Error Removing all subscribers [QV_TAB_SUBSCRIBER]");
        e.log();
        throw;
      }
    }

    check(kContactTableInfo);
    check(kCommentsTableInfo);
    check(kAdFrameTableInfo);
    check(kRequestStashTableInfo);
    log->Info("Database metadata check is done...");

    // VACUUM rewrites the whole file, so it runs only after an upgrade of the frame table and once
    // all tables are in place.
    if (frame_altered) connection.createStatement()->executeUpdate("VACUUM");
  } catch (const SQLException&) {
    log->Fatal("Database metadata check failed, closing the database...");
    throw;
  }
}

// Brings an existing frame table up to kFrameTableVersion. THUMB_IMAGE_WIDTH is added only at
// version 1 or below; a higher version is taken to have it. The answer is true whenever the
// version was behind, even if both columns were already there, and it makes CheckSchema run
// VACUUM.
bool CDatabaseManager::UpgradeFrameTable(Connection& connection) {
  try {
    ULONG version = GetTableVersion(connection, schema::kFrameTable);
    if (version >= schema::kFrameTableVersion) return false;
    // A column that is already there (an upgrade cut short before its
    // version row was stored) is not added again: SQLite would refuse it
    // and the database could never be opened again.
    std::vector<std::string> columns = ColumnsOf(connection, schema::kFrameTable);
    auto statement = connection.createStatement();
    if (version <= 1 && !HasColumn(columns, "THUMB_IMAGE_WIDTH")) {
      statement->executeUpdate(schema::kAddThumbImageWidth);
    }
    if (!HasColumn(columns, "UPDATED_FRAME_DATE")) {
      statement->executeUpdate(schema::kAddUpdatedFrameDate);
    }
    // Stored last, so an upgrade that stops earlier is taken up again at the next Open.
    SetTableVersion(connection, schema::kFrameTable, schema::kFrameTableVersion);
    return true;
  } catch (const SQLException& e) {
    GetLogger()->Error("Error altering Frame Table [QV_TAB_FRAME]");
    e.log();
    throw;
  }
}

// A missing row and a failed read both count as version 1, the oldest. For the frame table this
// can only lead to another upgrade pass, whose column checks keep it from adding a column twice.
ULONG CDatabaseManager::GetTableVersion(Connection& connection, const char* table) {
  try {
    auto statement =
        connection.prepareStatement("SELECT VERSION FROM QV_TAB_VERSION WHERE TABLE_NAME = ?");
    statement->setString(1, table);
    auto rows = statement->executeQuery();
    if (rows->next()) return static_cast<ULONG>(rows->getLong(1));
  } catch (const SQLException&) {
    GetLogger()->Warning("GetTableVersion failed...");
  }
  return 1;
}

// Looks for the row first and then updates or inserts it. SQL errors are logged and not thrown:
// the caller goes on, and the next Open reads the old version or the default of 1.
void CDatabaseManager::SetTableVersion(Connection& connection, const char* table, ULONG version) {
  try {
    auto select =
        connection.prepareStatement("SELECT VERSION FROM QV_TAB_VERSION WHERE TABLE_NAME = ?");
    select->setString(1, table);
    bool exists = select->executeQuery()->next();
    if (exists) {
      auto update =
          connection.prepareStatement("UPDATE QV_TAB_VERSION SET VERSION = ? WHERE TABLE_NAME = ?");
      update->setUnsignedLong(1, version);
      update->setString(2, table);
      if (update->execute() == 0) GetLogger()->Warning("Failed to update in QV_TAB_VERSION...");
    } else {
      auto insert = connection.prepareStatement(
          "INSERT INTO QV_TAB_VERSION (TABLE_NAME, VERSION) VALUES (?,?)");
      insert->setString(1, table);
      insert->setUnsignedLong(2, version);
      if (insert->execute() == 0) GetLogger()->Warning("Failed to insert in QV_TAB_VERSION...");
    }
  } catch (const SQLException&) {
    GetLogger()->Warning("GetTableVersion failed...");
  }
}

// Journal and synchronous settings that fail are only logged, since the connection works without
// them; a failure to open the file reaches the caller.
void CDatabaseManager::OpenConnection() {
  std::lock_guard<CFairLock> guard(lock_);
  if (!opened_) throw open_error_;
  auto connection = std::make_shared<Connection>();
  connection->setBusyPolicy(busy_);
  connection->open(path_);
  bool logged = false;
  try {
    logged = UseWriteAheadLog(*connection);
    if (!logged) GetLogger()->Warning("The database stays in its own journal mode, not WAL");
  } catch (const SQLException&) {
    GetLogger()->Warning("Setting PRAGMA journal_mode failed...");
  }
  if (logged) CopyLogInBackground(*connection);
  try {
    // SQLite keeps this setting per connection and not in the file, so it is made here and not in
    // Open.
    connection->createStatement()->executeUpdate("PRAGMA synchronous=NORMAL;");
  } catch (const SQLException&) {
    GetLogger()->Debug("Setting PRAGMA synchronous failed...");
  }
  connections_.emplace(std::this_thread::get_id(), std::move(connection));
}

// Needs lock_ held, as it reads connections_ and may create checkpointer_. A thread that already
// has an entry gets no further hook. The checkpointer is made at the first need and serves later
// connections too.
void CDatabaseManager::CopyLogInBackground(Connection& connection) {
  if (connections_.find(std::this_thread::get_id()) != connections_.end()) return;
  if (!checkpointer_) checkpointer_ = std::make_unique<CWalCheckpointer>(path_);
  CWalCheckpointer* checkpointer = checkpointer_.get();
  Connection* working = &connection;
  connection.setWalHook([checkpointer, working](int pages) {
    // SQLite calls the hook after a commit with the log's length in pages. Below kCheckpointPages
    // nothing happens; from there up to kInlineCheckpointPages the background copy is asked, and
    // this thread copies only if Request answers false; from kInlineCheckpointPages on it copies
    // at once without asking.
    if (pages < kCheckpointPages) return;
    // A log the background copy cannot keep short is copied here, as
    // SQLite itself would.
    if (pages >= kInlineCheckpointPages || !checkpointer->Request()) working->checkpointPassive();
  });
}

int CDatabaseManager::CompletedBackgroundCheckpoints() {
  std::lock_guard<CFairLock> guard(lock_);
  return checkpointer_ ? checkpointer_->CompletedCheckpoints() : 0;
}

// Closes only the calling thread's connection; a thread that opened none changes nothing. opened_
// stays true, so OpenConnection can be called again without another Open.
void CDatabaseManager::Close() {
  std::lock_guard<CFairLock> guard(lock_);
  GetLogger()->Info("Closing the database...");
  auto it = connections_.find(std::this_thread::get_id());
  if (it == connections_.end()) return;
  // The working connection closes last, so that it folds the log into the
  // database and removes it, as it always has.
  if (connections_.size() == 1) checkpointer_.reset();
  // The entry is erased only after close succeeds. If close throws, the connection stays listed
  // and a later Close from the same thread tries again.
  try {
    it->second->close();
    connections_.erase(it);
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to close the database, Exception is");
    e.log();
  }
}

// Returns with lock_ held, and leaves it held when it throws as well, so ReleaseConnection has to
// follow in both cases.
std::shared_ptr<Connection> CDatabaseManager::GetConnection() {
  lock_.lock();
  if (connections_.empty()) throw SQLException(SQLITE_INTERNAL);
  // Lends the first entry whichever thread asks, so threads that never called OpenConnection can
  // work too; the held lock keeps them from using it at once.
  return connections_.begin()->second;
}

void CDatabaseManager::ReleaseConnection() {
  lock_.unlock();
}

ScopedConnection::ScopedConnection(CDatabaseManager& manager) : manager_(manager) {
  // A constructor that throws gets no destructor call, so the lock that GetConnection left held
  // has to be given back here.
  try {
    connection_ = manager_.GetConnection();
  } catch (const SQLException&) {
    manager_.ReleaseConnection();
    throw;
  }
  held_ = true;
}

// May be called before the scope ends, for instance ahead of ThrowServiceException; held_ makes a
// second call do nothing, so the lock is not released twice. The reference is dropped while the
// lock is still held, so the connection is not touched after another thread may have it.
void ScopedConnection::Release() {
  if (!held_) return;
  connection_.reset();
  held_ = false;
  manager_.ReleaseConnection();
}
