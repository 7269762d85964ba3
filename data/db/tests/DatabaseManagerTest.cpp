/*
 * Tests the database manager against real SQLite files in a private directory, mostly by preparing
 * a file, calling Open and looking at what is left on disk. The fixture supplies the path and a
 * new manager for each test, while RawDb reads and writes the same file through a separate
 * connection that knows nothing of the manager. Tests of the working connection call Open, then
 * OpenConnection, and then take the lock through ScopedConnection or GetConnection. RawDb objects
 * are mostly kept in inner scopes, because an open handle can hold locks or keep the log file
 * alive.
 */
#include "data/db/DatabaseManager.h"
#include "testsupport/SqlRows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "data/ServiceException.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/Statement.h"
#include "foundation/log/tests/LogCapture.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

// Plain sqlite3 access for building fixtures and looking at the result.
class RawDb {
 public:
  // SQLite creates a missing file here but writes nothing to it until the first change, so a RawDb
  // on a new path starts as an empty database.
  explicit RawDb(const fs::path& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK); }
  ~RawDb() { sqlite3_close(db_); }
  void Run(const std::string& sql) { qvtest::RunSql(db_, sql); }
  // The rows of a query, each row's columns joined by '|'.
  std::vector<std::string> Rows(const std::string& sql) { return qvtest::SqlRows(db_, sql); }
  std::string One(const std::string& sql) { return qvtest::SqlOne(db_, sql); }
  // Joins the column names in table order, separated by commas, so one string comparison checks
  // both the set of columns and their order. A table that does not exist gives an empty string.
  std::string Columns(const std::string& table) {
    std::string names;
    for (const std::string& row : Rows("SELECT name FROM pragma_table_info('" + table + "')")) {
      names += (names.empty() ? "" : ",") + row;
    }
    return names;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Frame tables as earlier versions of the program made them.
const char* kFrameTableVersion1 =
    "CREATE TABLE QV_TAB_FRAME (LOCAL_ID\t\tINTEGER PRIMARY KEY,FRAME_ID\t\tINTEGER,"
    "LOOP_ID\t\tINTEGER,CAPTION\t\tTEXT,ORDER_NUM\t\tINTEGER,ROTATION\t\tINTEGER,URL\t\t\tTEXT,"
    "CREATION_DATE\t\tINTEGER,EXPIRATION_DATE\tINTEGER,SAVEABLE\t\tINTEGER,MY_FRAME\t\tINTEGER,"
    "AUTHOR_NAME\tTEXT,THUMB_IMAGE_URL\tTEXT,ZOOM_IMAGE_URL\t\tTEXT,ZOOM_AD_URL\t\tTEXT,"
    "VIEW_COUNT\t\tINTEGER)";
// Written out again instead of taken from the schema constants, so that an accidental change to
// those constants fails a test. It serves both as the expected text of a new table and as a
// fixture.
const char* kLoopTable =
    "CREATE TABLE QV_TAB_LOOP (LOCAL_ID\t\tINTEGER PRIMARY KEY,LOOP_ID\t\tINTEGER,"
    "OWNER_NAME\t\tTEXT,CAPTION\t\tTEXT,DESCRIPTION\tTEXT,KEYWORDS\t\tTEXT,PUBLIC\t\t\tINTEGER,"
    "COLLABORATIVE\tINTEGER,SHAREABLE\t\tINTEGER,COMMENTABLE\tINTEGER,TYPE\t\t\tTEXT,"
    "MAX_FRAMES\t\tINTEGER,CREATION_DATE\tINTEGER,MODIFIED_DATE\tINTEGER,LOOP_TYPE\t\tINTEGER,"
    "NOW_PLAYING\tINTEGER,USER_CATEGORY\tTEXT)";

// The two columns added by the upgrades come last, where ALTER TABLE puts them.
const char* kFrameColumnsV3 =
    "LOCAL_ID,FRAME_ID,LOOP_ID,CAPTION,ORDER_NUM,ROTATION,URL,CREATION_DATE,EXPIRATION_DATE,"
    "SAVEABLE,MY_FRAME,AUTHOR_NAME,THUMB_IMAGE_URL,ZOOM_IMAGE_URL,ZOOM_AD_URL,VIEW_COUNT,"
    "THUMB_IMAGE_WIDTH,UPDATED_FRAME_DATE";

// Whether another thread can take the database lock (it is not left held).
bool LockIsFree(CDatabaseManager& manager) {
  // Shared with the detached thread, which may still be waiting for the lock after this function
  // has given up and returned; a local flag would be gone by then.
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([&manager, done] {
    try {
      manager.GetConnection();
    } catch (const SQLException&) {
    }
    // Reached on both paths, because GetConnection keeps the lock even when it throws.
    manager.ReleaseConnection();
    *done = true;
  }).detach();
  return qvtest::WaitFor([&] { return done->load(); });
}

// Gives each test an empty database directory and a manager without earlier state. Tests create
// the file themselves or let Open do it.
class DatabaseManagerTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    db_path = world.DataHome() / "Quorvale/DB/Main.db";
    fs::create_directories(db_path.parent_path());
    manager = CDatabaseManager::Instance();
    // Small limits, so that the tests that run into a held lock fail quickly instead of waiting
    // out a longer policy.
    manager->SetBusyPolicy({3, std::chrono::milliseconds(1)});
  }
  // The manager is a process-wide singleton; dropping it keeps connections, the busy policy and
  // the last open error from reaching the next test.
  void TearDown() override { CDatabaseManager::DestroyInstance(); }

  bool Open() { return manager->Open(db_path.c_str()); }

  fs::path db_path;
  CDatabaseManager* manager = nullptr;
};

// SQLite keeps the text of a CREATE statement in sqlite_master, tabs and spacing included, so
// comparing the whole map finds a changed text as well as a missing or an extra table.
TEST_F(DatabaseManagerTest, NewDatabaseGetsEveryTableWithItsExactStatement) {
  ASSERT_TRUE(Open());
  RawDb db(db_path);
  std::map<std::string, std::string> expected = {
      {"QV_TAB_VERSION", "CREATE TABLE QV_TAB_VERSION (TABLE_NAME\t\tTEXT,VERSION\t\tINTEGER)"},
      {"QV_TAB_LOOP", kLoopTable},
      {"QV_TAB_FRAME",
       "CREATE TABLE QV_TAB_FRAME (LOCAL_ID\t\tINTEGER PRIMARY KEY,FRAME_ID\t\tINTEGER,"
       "LOOP_ID\t\tINTEGER,CAPTION\t\tTEXT,ORDER_NUM\t\tINTEGER,ROTATION\t\tINTEGER,"
       "URL\t\t\tTEXT,CREATION_DATE\t\tINTEGER,EXPIRATION_DATE\tINTEGER,SAVEABLE\t\tINTEGER,"
       "MY_FRAME\t\tINTEGER,AUTHOR_NAME\tTEXT,THUMB_IMAGE_URL\tTEXT,ZOOM_IMAGE_URL\t\tTEXT,"
       "ZOOM_AD_URL\t\tTEXT,VIEW_COUNT\t\tINTEGER,THUMB_IMAGE_WIDTH\tINTEGER,"
       "UPDATED_FRAME_DATE     INTEGER)"},
      {"QV_TAB_CONTACT",
       "CREATE TABLE QV_TAB_CONTACT (LOCAL_ID\t\tINTEGER PRIMARY KEY,NAME\t\t\tTEXT,"
       "EMAIL\t\t\tTEXT)"},
      {"QV_TAB_COMMENTS",
       "CREATE TABLE QV_TAB_COMMENTS (LOCAL_ID\t\tINTEGER PRIMARY KEY,COMMENT_ID     INTEGER,"
       "LOOP_ID        INTEGER,FRAME_ID       INTEGER,AUTHOR_NAME\tTEXT,COMMENT_TEXT\tTEXT,"
       "CREATION_DATE\tINTEGER)"},
      {"QV_TAB_AD_FRAME",
       "CREATE TABLE QV_TAB_AD_FRAME (LOCAL_ID\t\tINTEGER PRIMARY KEY,AD_TYPE\t\tTEXT,"
       "CAPTION\t\tTEXT,CLICK_URL\t\tTEXT,AD_IMAGE_PATH\tTEXT)"},
      {"QV_TAB_REQUEST_STASH",
       "CREATE TABLE QV_TAB_REQUEST_STASH (LOCAL_ID\t\tINTEGER PRIMARY KEY,"
       "REQUEST_ID     TEXT,VALUE_1\t\tINTEGER,VALUE_2\t\tINTEGER,TEXT_PARAM\t\tTEXT)"},
  };
  std::map<std::string, std::string> actual;
  for (const std::string& row : db.Rows("SELECT name || char(1) || sql FROM sqlite_master "
                                        "WHERE type = 'table'")) {
    // The query joins name and text with the character 1, which occurs in neither, so the first
    // one found is the border between them.
    size_t split = row.find('\1');
    actual[row.substr(0, split)] = row.substr(split + 1);
  }
  EXPECT_EQ(actual, expected);
  // Seven tables exist but only six have a version row: the version table does not list itself.
  EXPECT_EQ(
      db.Rows("SELECT TABLE_NAME, VERSION FROM QV_TAB_VERSION ORDER BY TABLE_NAME"),
      (std::vector<std::string>{"QV_TAB_AD_FRAME|1", "QV_TAB_COMMENTS|1", "QV_TAB_CONTACT|1",
                                "QV_TAB_FRAME|3", "QV_TAB_LOOP|1", "QV_TAB_REQUEST_STASH|1"}));
}

// The synchronous setting belongs to a connection and is not stored in the file, so it has to be
// asked for through the working connection; a RawDb would report its own.
TEST_F(DatabaseManagerTest, WorkingConnectionUsesWalWithNormalSync) {
  ASSERT_TRUE(Open());
  manager->OpenConnection();
  ScopedConnection connection(*manager);
  auto sync = connection->createStatement()->executeQuery("PRAGMA synchronous");
  ASSERT_TRUE(sync->next());
  EXPECT_EQ(sync->getInt(1), 1) << "NORMAL";
  auto journal = connection->createStatement()->executeQuery("PRAGMA journal_mode");
  ASSERT_TRUE(journal->next());
  EXPECT_EQ(journal->getString(1), "wal");
}

// Each case builds an older database, opens it twice and checks that the rows survive and the
// layout is current. The last case has the version 2 column but no version row, so it counts as
// version 1; an upgrade that trusted the number alone would add THUMB_IMAGE_WIDTH a second time
// and fail.
TEST_F(DatabaseManagerTest, OldFrameTablesAreUpgradedKeepingTheirRows) {
  struct Case {
    const char* name;
    bool add_thumb_width;     // version 2 has THUMB_IMAGE_WIDTH
    const char* version_row;  // null: no row, which counts as version 1
  };
  const Case cases[] = {
      {"version 1", false, "1"},
      {"version 2", true, "2"},
      {"version 1 without a version row", false, nullptr},
      {"version 1 whose upgrade was cut short", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a new file; the tables of the previous one would make the CREATE
    // statements below fail.
    fs::remove(db_path);
    {
      RawDb db(db_path);
      db.Run("CREATE TABLE QV_TAB_VERSION (TABLE_NAME\t\tTEXT,VERSION\t\tINTEGER)");
      db.Run(kLoopTable);
      db.Run(kFrameTableVersion1);
      if (c.add_thumb_width) db.Run("ALTER TABLE QV_TAB_FRAME ADD THUMB_IMAGE_WIDTH INTEGER");
      if (c.version_row) {
        db.Run(std::string("INSERT INTO QV_TAB_VERSION VALUES ('QV_TAB_FRAME', ") + c.version_row +
               ")");
      }
      db.Run(
          "INSERT INTO QV_TAB_LOOP (LOCAL_ID, LOOP_ID, CAPTION, LOOP_TYPE) "
          "VALUES (4, 900, 'Holiday', 1)");
      db.Run(
          "INSERT INTO QV_TAB_FRAME (LOCAL_ID, FRAME_ID, LOOP_ID, CAPTION, ORDER_NUM) "
          "VALUES (1, 501, 4, 'Beach', 1), (2, 502, 4, 'Dunes', 2), (3, 503, 4, 'Gone', 3)");
      // Free pages, which the VACUUM after an upgrade gives back.
      db.Run("CREATE TABLE SCRATCH (X)");
      // With pages of 4096 bytes the blob fills about 25 of them, and dropping the table moves
      // them to the free list. The assertion after it makes sure there is something for VACUUM to
      // give back, as the later check for 0 would otherwise prove nothing.
      db.Run("INSERT INTO SCRATCH VALUES (zeroblob(100000))");
      db.Run("DROP TABLE SCRATCH");
      ASSERT_NE(db.One("PRAGMA freelist_count"), "0");
    }
    ASSERT_TRUE(Open());
    {
      RawDb db(db_path);
      EXPECT_EQ(db.Columns("QV_TAB_FRAME"), kFrameColumnsV3);
      // The added columns are NULL in old rows, and the captions and ids must come through both
      // the ALTER statements and the VACUUM.
      EXPECT_EQ(db.Rows("SELECT LOCAL_ID, FRAME_ID, CAPTION, THUMB_IMAGE_WIDTH, UPDATED_FRAME_DATE "
                        "FROM QV_TAB_FRAME ORDER BY ORDER_NUM"),
                (std::vector<std::string>{"1|501|Beach|NULL|NULL", "2|502|Dunes|NULL|NULL",
                                          "3|503|Gone|NULL|NULL"}));
      EXPECT_EQ(db.One("SELECT LOOP_ID || CAPTION FROM QV_TAB_LOOP WHERE LOCAL_ID = 4"),
                "900Holiday");
      EXPECT_EQ(db.One("SELECT VERSION FROM QV_TAB_VERSION WHERE TABLE_NAME = 'QV_TAB_FRAME'"),
                "3");
      // Exactly one row, whether the upgrade had to update an existing version row or insert the
      // first one. A second row would make the version read back depend on which row is found
      // first.
      EXPECT_EQ(db.One("SELECT COUNT(*) FROM QV_TAB_VERSION WHERE TABLE_NAME = 'QV_TAB_FRAME'"),
                "1");
      EXPECT_EQ(db.One("PRAGMA freelist_count"), "0") << "no VACUUM after the upgrade";
    }
    // The next start finds the table current and changes nothing.
    ASSERT_TRUE(Open());
    RawDb db(db_path);
    EXPECT_EQ(db.Columns("QV_TAB_FRAME"), kFrameColumnsV3);
  }
}

// A new row is put in between the two calls, so the second Open has to empty the table again;
// clearing it only once would leave 'cy' behind.
TEST_F(DatabaseManagerTest, LegacySubscriberTableIsEmptiedAtEveryStart) {
  {
    RawDb db(db_path);
    db.Run("CREATE TABLE QV_TAB_SUBSCRIBER (LOCAL_ID INTEGER PRIMARY KEY, NAME TEXT)");
    db.Run("INSERT INTO QV_TAB_SUBSCRIBER (NAME) VALUES ('ann'), ('bob')");
  }
  ASSERT_TRUE(Open());
  {
    RawDb db(db_path);
    EXPECT_EQ(db.One("SELECT COUNT(*) FROM QV_TAB_SUBSCRIBER"), "0");
    db.Run("INSERT INTO QV_TAB_SUBSCRIBER (NAME) VALUES ('cy')");
  }
  ASSERT_TRUE(Open());
  RawDb db(db_path);
  EXPECT_EQ(db.One("SELECT COUNT(*) FROM QV_TAB_SUBSCRIBER"), "0");
}

TEST_F(DatabaseManagerTest, TablesNamedInAnotherCaseCountAsPresent) {
  {
    RawDb db(db_path);
    // "CREATE TABLE " is 13 characters long and QV_TAB_LOOP 11, so exactly the table name is
    // replaced. SQLite ignores case in table names: a case-sensitive search would miss this table,
    // and creating it again would then fail.
    db.Run(std::string(kLoopTable).replace(13, 11, "qv_tab_loop"));
    db.Run("INSERT INTO qv_tab_loop (CAPTION) VALUES ('kept')");
  }
  ASSERT_TRUE(Open()) << manager->GetOpenError().getMessage();
  RawDb db(db_path);
  // LIKE ignores ASCII case, so a second table under either spelling would be counted too.
  EXPECT_EQ(db.One("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'qv_tab_loop'"), "1");
  EXPECT_EQ(db.One("SELECT CAPTION FROM QV_TAB_LOOP"), "kept");
}

TEST_F(DatabaseManagerTest, MissingTableIsAddedWithoutTouchingTheOthers) {
  ASSERT_TRUE(Open());
  {
    RawDb db(db_path);
    db.Run("INSERT INTO QV_TAB_CONTACT (NAME, EMAIL) VALUES ('Ann', 'ann@example.org')");
    // Only this table is missing at the second Open, so the contact row shows that the existing
    // tables are not made anew.
    db.Run("DROP TABLE QV_TAB_AD_FRAME");
  }
  ASSERT_TRUE(Open());
  RawDb db(db_path);
  EXPECT_EQ(db.One("SELECT NAME || EMAIL FROM QV_TAB_CONTACT"), "Annann@example.org");
  EXPECT_EQ(db.One("SELECT COUNT(*) FROM sqlite_master WHERE name = 'QV_TAB_AD_FRAME'"), "1");
}

// The three cases are refused at different depths: SQLite cannot read the first file at all, the
// second is a valid database with an unknown table, and the third even uses one of our table
// names, so only its columns give it away. All of them must report SQLITE_NOTADB.
TEST_F(DatabaseManagerTest, FilesThatAreNotOursAreRefusedAndLeftUntouched) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* message_start;
  };
  const Case cases[] = {
      {"text file", [](const fs::path& p) { qvtest::WriteFile(p, std::string(4096, 'z')); },
       "The file is not a database"},
      {"another program's database",
       [](const fs::path& p) {
         RawDb db(p);
         db.Run("CREATE TABLE people (name TEXT)");
         db.Run("INSERT INTO people VALUES ('ann')");
       },
       "The database holds the tables of another program"},
      {"our table name with other columns",
       [](const fs::path& p) {
         RawDb db(p);
         db.Run("CREATE TABLE QV_TAB_FRAME (PHOTO BLOB)");
       },
       "The table QV_TAB_FRAME has columns of another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(db_path);
    c.make(db_path);
    // Taken after make has closed its RawDb, so the bytes are final. The comparison at the end of
    // the loop then catches any write by Open, even one to the file header.
    std::string before = qvtest::ReadFile(db_path);

    EXPECT_FALSE(Open());
    SQLException error = manager->GetOpenError();
    EXPECT_EQ(error.getErrorCode(), SQLITE_NOTADB);
    // rfind with position 0 matches only at the start of the message, so whatever follows the
    // expected text is left open.
    EXPECT_EQ(error.getMessage().rfind(c.message_start, 0), 0u) << error.getMessage();
    try {
      manager->OpenConnection();
      ADD_FAILURE() << "the working connection opened anyway";
    } catch (const SQLException& e) {
      // OpenConnection reports the reason stored by the failed Open, not an error of its own.
      EXPECT_EQ(e.getMessage(), error.getMessage());
    }
    EXPECT_EQ(qvtest::ReadFile(db_path), before);
    // A log file would mean that the foreign database had been switched to WAL before it was
    // refused.
    EXPECT_FALSE(fs::exists(db_path.string() + "-wal"));
  }
}

TEST_F(DatabaseManagerTest, EmptyPathIsRefusedWithoutTouchingTheDisk) {
  EXPECT_FALSE(manager->Open(""));
  EXPECT_FALSE(manager->Open(nullptr));
  EXPECT_EQ(manager->GetOpenError().getErrorCode(), 14);
  EXPECT_THROW(manager->OpenConnection(), SQLException);
  // SQLite creates files on opening, so an empty directory shows that the path was rejected before
  // SQLite was given a file name of any kind here.
  EXPECT_TRUE(fs::is_empty(db_path.parent_path()));
}

TEST_F(DatabaseManagerTest, BusyDatabaseFailsTheOpenAfterTheBound) {
  {
    RawDb db(db_path);
    db.Run("CREATE TABLE QV_TAB_VERSION (TABLE_NAME\t\tTEXT,VERSION\t\tINTEGER)");
  }
  RawDb holder(db_path);
  // The file still uses a rollback journal, where an exclusive lock shuts out readers too, so Open
  // cannot even read the schema. Code 5 is SQLITE_BUSY.
  holder.Run("BEGIN EXCLUSIVE");
  EXPECT_FALSE(Open());
  EXPECT_EQ(manager->GetOpenError().getErrorCode(), 5);
  holder.Run("ROLLBACK");
  // A failed Open does not stick: once the lock is gone, the same manager opens the same file.
  EXPECT_TRUE(Open());
}

TEST_F(DatabaseManagerTest, BusyWriteThroughTheWorkingConnectionIsReported) {
  ASSERT_TRUE(Open());
  manager->OpenConnection();
  RawDb holder(db_path);
  // Takes the only write lock of the database and keeps it to the end of the test, so the insert
  // through the working connection runs out of retries.
  holder.Run("BEGIN IMMEDIATE");
  holder.Run("INSERT INTO QV_TAB_CONTACT (NAME) VALUES ('theirs')");
  try {
    ScopedConnection connection(*manager);
    auto insert = connection->prepareStatement("INSERT INTO QV_TAB_CONTACT (NAME) VALUES (?)");
    insert->setString(1, "ours");
    insert->execute();
    ADD_FAILURE() << "the write went through a held lock";
  } catch (const SQLException& e) {
    EXPECT_EQ(e.getErrorCode(), 5);
  }
  // Readers are not blocked by the writer in WAL mode.
  ScopedConnection connection(*manager);
  auto rows = connection->createStatement()->executeQuery("SELECT COUNT(*) FROM QV_TAB_CONTACT");
  ASSERT_TRUE(rows->next());
  // The holder's row is not committed and ours was refused, so the reader sees neither.
  EXPECT_EQ(rows->getInt(1), 0);
}

// No Open has been called, so there is no connection to hand out. The inner try checks how the
// exception is translated for the service: the code stays 2 and the message becomes a general one.
TEST_F(DatabaseManagerTest, NoConnectionIsCode2AndTheLockIsReleased) {
  try {
    ScopedConnection connection(*manager);
    ADD_FAILURE() << "a connection without OpenConnection";
  } catch (const SQLException& e) {
    try {
      ThrowServiceException(e);
    } catch (const CServiceException& service) {
      EXPECT_EQ(service.GetCode(), 2);
      EXPECT_EQ(service.GetMessage(), "An internal logic error in the database");
    }
  }
  // Asked from another thread, because the lock is re-entrant and this thread could take it again
  // even if it had been left held.
  EXPECT_TRUE(LockIsFree(*manager));
}

TEST_F(DatabaseManagerTest, LockIsReentrantAndSerialisesThreads) {
  ASSERT_TRUE(Open());
  manager->OpenConnection();
  // The first of two holds by this thread; the call for `again` raises the depth to 2. One release
  // therefore leaves the depth at 1 and the other thread waiting, and only the second release lets
  // it in.
  auto first = manager->GetConnection();
  manager->OpenConnection();  // a second call on this thread keeps the first connection
  auto again = manager->GetConnection();
  EXPECT_EQ(first, again);

  std::atomic<bool> got{false};
  std::thread other([&] {
    // This thread never called OpenConnection, so it relies on the connection opened by the main
    // thread. An exception here would leave the thread function and end the process.
    ScopedConnection connection(*manager);
    got = true;
  });
  manager->ReleaseConnection();
  EXPECT_FALSE(got.load()) << "the lock is still held once";
  manager->ReleaseConnection();
  other.join();
  EXPECT_TRUE(got.load());
}

TEST_F(DatabaseManagerTest, CloseDropsTheConnection) {
  ASSERT_TRUE(Open());
  manager->OpenConnection();
  manager->Close();
  EXPECT_THROW(ScopedConnection connection(*manager), SQLException);
}

TEST_F(DatabaseManagerTest, StashedRequestSurvivesACrashOfTheProgram) {
  // Forked before any database is open, since an SQLite connection must not be carried across a
  // fork. The child opens its own, and its exit code 2 tells a failed Open from a success.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CDatabaseManager* m = CDatabaseManager::Instance();
    if (!m->Open(db_path.c_str())) _exit(2);
    m->OpenConnection();
    auto connection = m->GetConnection();
    auto insert = connection->prepareStatement(
        "INSERT INTO QV_TAB_REQUEST_STASH (REQUEST_ID, VALUE_1, VALUE_2, TEXT_PARAM) "
        "VALUES (?,?,?,?)");
    insert->setString(1, "CreateFrame");
    insert->setUnsignedLong(2, 4);
    insert->setUnsignedLong(3, 17);
    insert->setString(4, "");
    insert->execute();
    _exit(0);  // no close, no checkpoint: as if the process died
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The child's row was committed to the log and may not be in the database file yet; opening the
  // database again has to recover it from there.
  ASSERT_TRUE(Open());
  RawDb db(db_path);
  EXPECT_EQ(db.One("SELECT REQUEST_ID || VALUE_1 || '/' || VALUE_2 FROM QV_TAB_REQUEST_STASH"),
            "CreateFrame4/17");
}

TEST_F(DatabaseManagerTest, TheLogIsCopiedBackInTheBackgroundAndRemovedAtClose) {
  ASSERT_TRUE(Open());
  manager->OpenConnection();
  // 5 << 20 is 5242880 bytes, or 1280 pages of 4096 bytes. One insert thus passes the 1000 pages
  // at which a background copy is asked for, while both together, about 2560, stay below the 8000
  // at which the committing thread copies the log itself.
  const std::string big(5 << 20, 'x');  // more pages than a log holds before its copy
  for (int i = 0; i < 2; ++i) {
    ScopedConnection connection(*manager);
    auto insert = connection->prepareStatement(
        "INSERT INTO QV_TAB_REQUEST_STASH (REQUEST_ID, VALUE_1, VALUE_2, TEXT_PARAM) "
        "VALUES ('UpdateLoop',?,0,?)");
    insert->setUnsignedLong(1, static_cast<ULONG>(i + 1));
    insert->setString(2, big);
    insert->execute();
  }
  // The copy runs on another thread after the commit has returned, so its completion has to be
  // waited for.
  ASSERT_TRUE(qvtest::WaitFor([&] { return manager->CompletedBackgroundCheckpoints() > 0; }));
  {
    RawDb db(db_path);
    // The full lengths of both texts show that a separate connection reads complete rows, whether
    // their pages come from the log or from the database file.
    EXPECT_EQ(db.One("SELECT group_concat(VALUE_1 || ':' || length(TEXT_PARAM)) FROM "
                     "QV_TAB_REQUEST_STASH"),
              "1:5242880,2:5242880");
  }
  // SQLite removes the log when the last connection to the database closes, which is why the RawDb
  // above had to be gone by now.
  manager->Close();
  EXPECT_FALSE(fs::exists(db_path.string() + "-wal")) << "the working connection closes last";
  ASSERT_TRUE(Open());
  RawDb db(db_path);
  EXPECT_EQ(db.One("SELECT count(*) FROM QV_TAB_REQUEST_STASH"), "2");
}

// The whole sequence is compared, so an added, missing or reordered message fails the test. The
// Subscriber table has only its "Checking" line, because it is never created when absent.
TEST_F(DatabaseManagerTest, OpenAndCheckAreLogged) {
  qvtest::LogCapture capture(world.Temp() / "log/server.log");
  ASSERT_TRUE(Open());
  // Capturing stops before the texts are read, so the list ends with the messages of this Open.
  std::vector<std::string> texts = qvtest::LogCapture::Texts(capture.StopAndRead());
  std::vector<std::string> expected_in_order = {"Opening the database...",
                                                "Checking database metadata...",
                                                "Checking for version table...",
                                                "Version table doesn't exist",
                                                "Creating Version table...",
                                                "Version table created",
                                                "Checking for Loop table...",
                                                "Loop table doesn't exist",
                                                "Creating Loop table...",
                                                "Loop table created",
                                                "Checking for Frame table...",
                                                "Frame table doesn't exist",
                                                "Creating Frame table...",
                                                "Frame table created",
                                                "Checking for Subscriber table...",
                                                "Checking for Contact table...",
                                                "Contact table doesn't exist",
                                                "Creating Contact table...",
                                                "Contact table created",
                                                "Checking for Comment table...",
                                                "Comment table doesn't exist",
                                                "Creating Comment table...",
                                                "Comment table created",
                                                "Checking for AdFrame table...",
                                                "AdFrame table doesn't exist",
                                                "Creating AdFrame table...",
                                                "AdTable table created",
                                                "Checking for Request Stash table...",
                                                "Request Stash table doesn't exist",
                                                "Creating Request Stash table...",
                                                "Request Stash table created",
                                                "Database metadata check is done...",
                                                "Database ready..."};
  EXPECT_EQ(texts, expected_in_order);
}

}  // namespace
