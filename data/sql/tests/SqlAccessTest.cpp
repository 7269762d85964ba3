/*
 * Tests the access layer against real SQLite files: what setters store and getters read, the codes
 * and texts of failures, who gives a statement up and when, and the reuse of compiled statements.
 * The fixtures open a database and create a table T before a test runs. Failures are mostly
 * examined through Thrown(), which turns an exception into a value. Ownership is checked from
 * outside, by closing the connection, counting file descriptors or locking the file from a second
 * connection.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "data/sql/Connection.h"
#include "data/sql/DatabaseMetaData.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "data/sql/Statement.h"
#include "foundation/log/tests/LogCapture.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

// Runs `body` and returns the SQLException it throws (code -1 when none).
template <class Body>
SQLException Thrown(Body body) {
  try {
    body();
  } catch (const SQLException& e) {
    return e;
  }
  // -1 matches none of the codes expected below, so a missing exception fails the comparison.
  return SQLException(-1, "nothing thrown");
}

// NUM has integer affinity: SQLite would turn a numeric text or a whole real into an integer
// there. The values the setter test uses, such as 1.5 and a text that is no number, keep their own
// storage class.
class SqlAccessTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    connection.open((world.Temp() / "test.db").string());
    connection.createStatement()->executeUpdate(
        "CREATE TABLE T (ID INTEGER PRIMARY KEY, NUM INTEGER, REALNUM REAL, LABEL TEXT)");
  }

  ULONG Insert(const std::string& label) {
    auto insert = connection.prepareStatement("INSERT INTO T (LABEL) VALUES (?)");
    insert->setString(1, label);
    EXPECT_EQ(insert->execute(), 1);
    // Read straight after the insert, because another insert on this connection would replace the
    // id.
    return connection.getLastInsertRowId();
  }

  // Stores one value through `bind` and reads it back with SQL of its own.
  template <class Bind>
  std::string StoredAs(Bind bind) {
    // Frees ID 1, which the insert below uses for each case.
    connection.createStatement()->executeUpdate("DELETE FROM T");
    auto insert = connection.prepareStatement("INSERT INTO T (ID, NUM) VALUES (1, ?)");
    bind(*insert);
    insert->execute();
    // typeof() reports the storage class from inside SQLite, so a setter is not checked merely by
    // its matching getter. The result for a short of -5 is "integer:-5".
    auto rows = connection.createStatement()->executeQuery(
        "SELECT typeof(NUM) || ':' || NUM FROM T WHERE ID = 1");
    EXPECT_TRUE(rows->next());
    return rows->getString(1);
  }

  Connection connection;
};

TEST_F(SqlAccessTest, SettersStoreTheDocumentedValues) {
  struct Case {
    const char* name;
    std::function<void(PreparedStatement&)> bind;
    const char* stored;
  };
  // The values sit where a conversion could go wrong. 65535 must stay positive, 3000000000 wraps
  // to -1294967296, and 0xFFFFFFFF becomes -1. The smallest int is written as -2147483647 - 1
  // because 2147483648 itself does not fit an int.
  const Case cases[] = {
      {"short", [](PreparedStatement& s) { s.setShort(1, -5); }, "integer:-5"},
      {"unsigned short", [](PreparedStatement& s) { s.setUnsignedShort(1, 65535); },
       "integer:65535"},
      {"int", [](PreparedStatement& s) { s.setInt(1, -2147483647 - 1); }, "integer:-2147483648"},
      {"unsigned long keeps the bits",
       [](PreparedStatement& s) { s.setUnsignedLong(1, 3000000000u); }, "integer:-1294967296"},
      {"unsigned int keeps the bits",
       [](PreparedStatement& s) { s.setUnsignedInt(1, 0xFFFFFFFFu); }, "integer:-1"},
      {"boolean true", [](PreparedStatement& s) { s.setBoolean(1, true); }, "integer:1"},
      {"boolean false", [](PreparedStatement& s) { s.setBoolean(1, false); }, "integer:0"},
      {"float widened", [](PreparedStatement& s) { s.setFloat(1, 1.5f); }, "real:1.5"},
      {"double", [](PreparedStatement& s) { s.setDouble(1, -0.25); }, "real:-0.25"},
      {"text", [](PreparedStatement& s) { s.setString(1, std::string("50% 'quoted'")); },
       "text:50% 'quoted'"},
      {"null text", [](PreparedStatement& s) { s.setString(1, static_cast<const char*>(nullptr)); },
       "null:"},
  };
  for (const Case& c : cases) {
    // "null:" because NULL || text is NULL and getString gives "" for it.
    std::string stored = StoredAs(c.bind);
    EXPECT_EQ(stored, std::string(c.stored) == "null:" ? "" : c.stored) << c.name;
  }
}

TEST_F(SqlAccessTest, GettersReadBackValuesAndNulls) {
  // Row 1 has ordinary values and a number with the top bit set, row 2 a NULL real and text, row 3
  // a NULL integer.
  connection.createStatement()->executeUpdate(
      "INSERT INTO T VALUES (1, -1294967296, 2.5, 'text'), (2, 2, NULL, NULL), (3, NULL, 0, '')");
  auto rows = connection.createStatement()->executeQuery("SELECT * FROM T ORDER BY ID");
  ASSERT_TRUE(rows->next());
  // -1294967296 + 4294967296 = 3000000000, so the signed getter with a cast and the unsigned
  // getter must agree.
  EXPECT_EQ(static_cast<ULONG>(rows->getLong(2)), 3000000000u);
  EXPECT_EQ(rows->getUnsignedLong(2), 3000000000u);
  EXPECT_DOUBLE_EQ(rows->getDouble(3), 2.5);
  EXPECT_FLOAT_EQ(rows->getFloat(3), 2.5f);
  EXPECT_EQ(rows->getString(4), "text");
  ASSERT_TRUE(rows->next());
  EXPECT_FALSE(rows->getBoolean(2)) << "only a stored 1 is true";
  EXPECT_EQ(rows->getString(4), "");
  EXPECT_EQ(rows->getDouble(3), 0.0);
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->getLong(2), 0);
  EXPECT_FALSE(rows->next());
  // Asked twice, because a further step on the finished statement would begin again at row 1.
  EXPECT_FALSE(rows->next());
}

TEST_F(SqlAccessTest, ColumnNumbersStartAtOneAndPastTheLastReadNull) {
  Insert("a");
  auto rows = connection.createStatement()->executeQuery("SELECT LABEL FROM T");
  ASSERT_TRUE(rows->next());
  // Column 0 is a caller's mistake and throws, while columns 2 and 99 of this one-column result
  // read as NULL.
  SQLException e = Thrown([&] { rows->getString(0); });
  EXPECT_EQ(e.getErrorCode(), 0);
  EXPECT_EQ(e.getMessage(), "Invalid column number");
  EXPECT_EQ(rows->getString(2), "");
  EXPECT_EQ(rows->getLong(99), 0);
  EXPECT_FALSE(rows->next());
  // The row was there a moment ago; once next() has answered false, its columns are out of reach.
  EXPECT_EQ(rows->getString(1), "") << "no current row reads as NULL";
}

TEST_F(SqlAccessTest, QueryWithoutRowsAnswersFalseForGood) {
  auto query = connection.prepareStatement("SELECT * FROM T WHERE ID = ?");
  // No row was inserted, so the constructor's first step already reaches the end and the first
  // next() has nothing pending to report.
  query->setUnsignedLong(1, 7);
  auto rows = query->executeQuery();
  EXPECT_FALSE(rows->next());
  EXPECT_FALSE(rows->next());
}

TEST_F(SqlAccessTest, ResultMetaDataNamesColumnsAndDeclaredTypes) {
  // COUNT(*) is an expression without a declared type, so the third column shows the "VARIANT"
  // fallback.
  auto rows = connection.createStatement()->executeQuery("SELECT ID, LABEL, COUNT(*) FROM T");
  auto meta = rows->getMetaData();
  ASSERT_EQ(meta->getColumnCount(), 3);
  EXPECT_EQ(meta->getColumnName(1), "ID");
  EXPECT_EQ(meta->getColumnType(1), "INTEGER");
  EXPECT_EQ(meta->getColumnType(2), "TEXT");
  EXPECT_EQ(meta->getColumnType(3), "VARIANT");
  // 4 and 0 lie just outside 1..3. Unlike the value getters of ResultSet, the metadata getters
  // throw past the last column too.
  EXPECT_EQ(Thrown([&] { meta->getColumnName(4); }).getMessage(), "Invalid column number");
  EXPECT_EQ(Thrown([&] { meta->getColumnType(0); }).getMessage(), "Invalid column number");
}

TEST_F(SqlAccessTest, ExecuteOfARowStatementFailsWithCode100AndFinalizes) {
  Insert("row");
  auto select = connection.prepareStatement("SELECT * FROM T");
  // The table needs a row here: on an empty one the SELECT would step straight to its end and
  // execute() would succeed.
  SQLException e = Thrown([&] { select->execute(); });
  EXPECT_EQ(e.getErrorCode(), 100);
  EXPECT_EQ(e.getMessage(), "Unknown database error");
  // The first failure already took the statement, so the second call stops in Live() before it
  // reaches SQLite.
  EXPECT_EQ(Thrown([&] { select->execute(); }).getErrorCode(), SQLITE_MISUSE);
  EXPECT_NO_THROW(connection.close()) << "a statement was left unfinalized";
}

TEST_F(SqlAccessTest, FailuresCarryTheSqliteCodeAndText) {
  ULONG id = Insert("first");
  auto duplicate = connection.prepareStatement("INSERT INTO T (ID) VALUES (?)");
  // Reusing the id of an existing row breaks the primary key. The insert compiles and binds, and
  // fails when it is stepped.
  duplicate->setUnsignedLong(1, id);
  SQLException e = Thrown([&] { duplicate->execute(); });
  EXPECT_EQ(e.getErrorCode(), 19);
  EXPECT_EQ(e.getMessage(), "Abort due to contraint violation");

  // An unknown table is found when the text is compiled, so prepareStatement() itself throws and
  // there is nothing to execute.
  EXPECT_EQ(Thrown([&] { connection.prepareStatement("SELECT * FROM NOWHERE"); }).getErrorCode(),
            1);
  EXPECT_EQ(Thrown([&] { connection.createStatement()->executeUpdate("NOT SQL"); }).getErrorCode(),
            1);
}

TEST_F(SqlAccessTest, FailedBindLeavesTheStatementUsable) {
  auto insert = connection.prepareStatement("INSERT INTO T (LABEL) VALUES (?)");
  // The text has one parameter, so number 2 is out of range. A refused bind does not take the
  // statement away, unlike a failed execute().
  EXPECT_EQ(Thrown([&] { insert->setString(2, "out of range"); }).getErrorCode(), SQLITE_RANGE);
  insert->setString(1, "fine");
  EXPECT_EQ(insert->execute(), 1);
}

TEST_F(SqlAccessTest, UnexecutedStatementsAndResultsDoNotKeepTheConnectionOpen) {
  Insert("x");
  // The temporary goes at the end of this line without having run, so its destructor has to give
  // the statement up.
  connection.prepareStatement("INSERT INTO T (LABEL) VALUES ('never')");
  {
    auto rows = connection.createStatement()->executeQuery("SELECT * FROM T");
    // Left standing on a row: the result is dropped in the middle of the query, not after its end.
    rows->next();
  }
  EXPECT_NO_THROW(connection.close());
  EXPECT_FALSE(connection.isOpen());
}

// Open descriptors of this process on `file`.
size_t OpenDescriptors(const fs::path& file) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    // The error code overload keeps a descriptor that vanishes during the walk from throwing; such
    // an entry gives an empty path and is not counted.
    std::error_code ec;
    count += fs::read_symlink(entry.path(), ec) == file ? 1 : 0;
  }
  return count;
}

TEST_F(SqlAccessTest, ConnectionOutlivedByItsStatementsClosesSafely) {
  // The links under /proc show resolved paths, so the folder is made canonical first. The file
  // does not exist yet, hence the name is added afterwards.
  const fs::path file = fs::canonical(world.Temp()) / "other.db";
  auto connection2 = std::make_unique<Connection>();
  connection2->open(file.string());
  auto statement = connection2->prepareStatement("SELECT 1");
  ASSERT_EQ(OpenDescriptors(file), 1u);
  // Destroys the connection while the statement lives. SQLite keeps the file open until that
  // statement is finalized, which statement.reset() brings about.
  connection2.reset();
  EXPECT_EQ(OpenDescriptors(file), 1u) << "the close waits for the statement";
  statement.reset();
  EXPECT_EQ(OpenDescriptors(file), 0u) << "and ends with it";
}

TEST_F(SqlAccessTest, UseOfAClosedConnectionIsAnError) {
  connection.close();
  // 21 is the same code that a spent PreparedStatement gives.
  EXPECT_EQ(Thrown([&] { connection.prepareStatement("SELECT 1"); }).getErrorCode(), SQLITE_MISUSE);
  EXPECT_EQ(Thrown([&] { connection.createStatement(); }).getErrorCode(), SQLITE_MISUSE);
}

TEST_F(SqlAccessTest, LastInsertRowIdIsTheNewRowsId) {
  // ID is an INTEGER PRIMARY KEY and thus the row id itself, which starts at 1 in an empty table.
  EXPECT_EQ(Insert("a"), 1u);
  EXPECT_EQ(Insert("b"), 2u);
}

TEST_F(SqlAccessTest, SchemaRecordsAreReadAtOpen) {
  // SetUp opened the file before T existed, so the records read then are empty; opening again
  // picks T up.
  connection.open((world.Temp() / "test.db").string());
  auto meta = connection.getMetaData();
  // An INTEGER PRIMARY KEY needs no index of its own, so the table is the sole record.
  ASSERT_EQ(meta->getCount(), 1);
  EXPECT_EQ(meta->getName(1), "T");
  EXPECT_EQ(meta->getType(1), "table");
  EXPECT_NE(meta->getSql(1).find("CREATE TABLE T"), std::string::npos);
  EXPECT_TRUE(meta->hasObject("t", "TABLE"));
  // The name fits but the type does not, and both have to.
  EXPECT_FALSE(meta->hasObject("T", "index"));
  EXPECT_EQ(Thrown([&] { meta->getName(2); }).getMessage(), "Invalid column number");

  Connection empty;
  empty.open((world.Temp() / "empty.db").string());
  // A new database still has a metadata object, with no records in it.
  EXPECT_EQ(empty.getMetaData()->getCount(), 0);
  EXPECT_FALSE(empty.getMetaData()->hasObject("QV_TAB_LOOP", "table"));
}

TEST_F(SqlAccessTest, OpenOfAnUnreachablePathThrowsTheOpenCode) {
  Connection unreachable;
  SQLException e =
      Thrown([&] { unreachable.open((world.Root() / "missing/folder/Main.db").string()); });
  EXPECT_EQ(e.getErrorCode(), 14);
  EXPECT_EQ(e.getMessage(), "Unable to open the database file");
  EXPECT_FALSE(unreachable.isOpen());
}

TEST_F(SqlAccessTest, NullStatementIsRefused) {
  // Refused before the first step, with the layer's own code 0.
  SQLException e = Thrown([] { ResultSet rows(nullptr); });
  EXPECT_EQ(e.getErrorCode(), 0);
  EXPECT_EQ(e.getMessage(), "NULL statement object");
}

TEST(SQLExceptionTest, MessagesComeFromTheCodeTable) {
  // 1 and 23 are the ends of the table, 0 and 24 their neighbours outside it, and 100 is the
  // SQLITE_ROW that execute() can report.
  const std::pair<int, const char*> cases[] = {
      {1, "SQL error or missing database"},
      {5, "The database file is locked"},
      {11, "The database disk image is malformed"},
      {19, "Abort due to contraint violation"},
      {23, "Authorization denied"},
      {0, "Unknown database error"},
      {24, "Unknown database error"},
      {100, "Unknown database error"},
  };
  for (auto [code, message] : cases) {
    SQLException e(code);
    EXPECT_EQ(e.getErrorCode(), code);
    EXPECT_EQ(e.getMessage(), message) << code;
  }
  EXPECT_EQ(SQLException("own text").getErrorCode(), 0);
}

class SQLExceptionLogTest : public qvtest::PrivateWorldTest {};

TEST_F(SQLExceptionLogTest, LogIsOnePlainErrorLineCutTo1024Characters) {
  qvtest::LogCapture capture(world.Temp() / "log/server.log");
  SQLException(5).log();
  // Conversions in the message must come out as written; used as a format, this text would read
  // arguments that are not there.
  SQLException(0, "100%s %d %n").log();
  std::string long_text(3000, 'x');
  SQLException(7, long_text).log();
  auto entries = capture.StopAndRead();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].level, "ERROR  ");
  EXPECT_EQ(entries[0].text, "SQLException: 5 - The database file is locked");
  EXPECT_EQ(entries[1].text, "SQLException: 0 - 100%s %d %n");
  // The 1024-character buffer keeps one place for the terminator.
  EXPECT_EQ(entries[2].text.size(), 1023u);
  EXPECT_EQ(entries[2].text.rfind("SQLException: 7 - xxx", 0), 0u);
}

}  // namespace

namespace {

// Gives the reuse tests a table without a key; path is kept so that a test can open the same file
// a second time.
class StatementReuseTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    path = (world.Temp() / "reuse.db").string();
    connection.open(path);
    connection.createStatement()->executeUpdate("CREATE TABLE T (A INTEGER, B TEXT)");
  }
  std::string path;
  Connection connection;
};

TEST_F(StatementReuseTest, ReusedStatementStartsWithoutTheOldParameters) {
  const char* insert_sql = "INSERT INTO T (A, B) VALUES (?, ?)";
  auto first = connection.prepareStatement(insert_sql);
  first->setInt(1, 1);
  first->setString(2, "one");
  // execute() recycles the compiled statement at once, so the same text can get it back although
  // `first` is still in scope.
  first->execute();
  auto second = connection.prepareStatement(insert_sql);
  second->setInt(1, 2);  // B left unbound: NULL, not "one"
  second->execute();
  auto rows = connection.createStatement()->executeQuery(
      "SELECT A || ':' || ifnull(B, 'null') FROM T ORDER BY A");
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->getString(1), "1:one");
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->getString(1), "2:null");
}

TEST_F(StatementReuseTest, AbandonedResultHoldsNoLock) {
  connection.createStatement()->executeUpdate("INSERT INTO T VALUES (1, 'a'), (2, 'b')");
  {
    // The PreparedStatement is a temporary and goes at the end of this line; the rows stay
    // readable because executeQuery() handed the statement over.
    auto rows = connection.prepareStatement("SELECT * FROM T")->executeQuery();
    ASSERT_TRUE(rows->next());  // one of two rows read, then dropped
  }
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // This connection has no busy timeout, so a read lock left by the dropped result would fail it
  // immediately. The reset on the way into the cache releases that lock.
  EXPECT_EQ(
      sqlite3_exec(other, "BEGIN EXCLUSIVE; DELETE FROM T; COMMIT;", nullptr, nullptr, nullptr),
      SQLITE_OK)
      << "a dropped result still held the database";
  sqlite3_close(other);
}

TEST_F(StatementReuseTest, ReusedQuerySeesAChangedTable) {
  // The result is dropped at once, which leaves a statement compiled for two columns idle in the
  // cache.
  connection.prepareStatement("SELECT * FROM T")->executeQuery();
  connection.createStatement()->executeUpdate("ALTER TABLE T ADD C INTEGER");
  {
    auto rows = connection.prepareStatement("SELECT * FROM T")->executeQuery();
    // The step recompiles the statement for the altered table and the columns are counted
    // afterwards, giving 3 rather than 2.
    ASSERT_EQ(rows->getMetaData()->getColumnCount(), 3);
    EXPECT_EQ(rows->getMetaData()->getColumnName(3), "C");
  }
  // VACUUM fails while a statement is in progress, so this shows that the idle ones have been
  // reset.
  EXPECT_NO_THROW(connection.createStatement()->executeUpdate("VACUUM"));
  EXPECT_NO_THROW(connection.close());
}

}  // namespace
