/*
 * Checks what the access layer does while another connection holds the database: bounded retries
 * ending in SQLException 5, or success once the lock is gone. LockHolder uses the SQLite API
 * directly, so its locking does not depend on the busy policy under test. The captured log counts
 * the retries in the first test and gives the signal to release the lock in the second.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "data/sql/Statement.h"
#include "foundation/log/tests/LogCapture.h"
#include "testsupport/PrivateWorld.h"

namespace {

// A second connection to the same file that takes a lock and keeps it.
// Its own COMMIT waits for readers: the retrying writer briefly holds a
// shared lock on every attempt.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), 0);
    sqlite3_busy_timeout(db_, 5000);
  }
  // Closing rolls back a transaction left open; the first test frees the database this way.
  ~LockHolder() { sqlite3_close(db_); }
  void Run(const char* sql) {
    // A failed ASSERT_EQ leaves Run() but not the test that called it.
    ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), 0) << sql;
  }

 private:
  sqlite3* db_ = nullptr;
};

class BusyTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    path = (world.Temp() / "busy.db").string();
    connection.open(path);
    connection.createStatement()->executeUpdate("CREATE TABLE T (ID INTEGER PRIMARY KEY, V TEXT)");
    // This row is the witness in both tests that the lock conflicts destroyed nothing.
    connection.createStatement()->executeUpdate("INSERT INTO T (V) VALUES ('kept')");
  }

  std::string path;
  Connection connection;
};

TEST_F(BusyTest, LockedDatabaseIsRetriedWithinTheBoundThenReported) {
  struct Case {
    const char* name;
    std::function<void(Connection&)> operation;
    const char* busy_line;  // null: retried without a line
    const char* failure_line;
  };
  const Case cases[] = {
      {"prepared insert",
       [](Connection& c) { c.prepareStatement("INSERT INTO T (V) VALUES ('new')")->execute(); },
       "PreparedStatement::execute SQLITE_BUSY....Waiting for 1ms...",
       "PreparedStatement::execute error, retcode: 5"},
      {"prepared query",
       [](Connection& c) { c.prepareStatement("SELECT * FROM T")->executeQuery(); },
       "ResultSet::ResultSet: SQLITE_BUSY....Waiting for 1ms...",
       "ResultSet::ResultSet, retcode: 5"},
      {"direct update", [](Connection& c) { c.createStatement()->executeUpdate("DELETE FROM T"); },
       nullptr, nullptr},
  };
  // Three retries make four attempts: three waiting lines, then the failure.
  connection.setBusyPolicy({3, std::chrono::milliseconds(1)});
  for (const Case& c : cases) {
    qvtest::LogCapture capture(world.Temp() / (std::string(c.name) + ".log"));
    {
      LockHolder holder(path);
      // An exclusive transaction shuts out readers as well, which the prepared query needs in
      // order to fail. The holder goes at the end of this block, so the next case starts with an
      // unlocked database.
      holder.Run("BEGIN EXCLUSIVE");
      try {
        c.operation(connection);
        ADD_FAILURE() << c.name << ": no error while the database was locked";
      } catch (const SQLException& e) {
        EXPECT_EQ(e.getErrorCode(), 5) << c.name;
        EXPECT_EQ(e.getMessage(), "The database file is locked") << c.name;
      }
    }
    std::vector<std::string> texts = qvtest::LogCapture::Texts(capture.StopAndRead());
    if (c.busy_line) {
      EXPECT_EQ(std::count(texts.begin(), texts.end(), c.busy_line), 3) << c.name;
      EXPECT_EQ(texts.back(), c.failure_line) << c.name;
    } else {
      EXPECT_TRUE(texts.empty()) << c.name;
    }
  }
  // Nothing was lost: the held lock only delayed, and the row is still there.
  auto rows = connection.createStatement()->executeQuery("SELECT V FROM T");
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->getString(1), "kept");
}

TEST_F(BusyTest, WriterWaitsUntilTheOtherConnectionLetsGo) {
  qvtest::LogCapture capture(world.Temp() / "log/server.log");
  // 5000 waits of 2 ms allow about ten seconds, far longer than the release should take.
  connection.setBusyPolicy({5000, std::chrono::milliseconds(2)});
  LockHolder holder(path);
  // IMMEDIATE takes the write lock at once, so the insert below finds the database busy.
  holder.Run("BEGIN IMMEDIATE");
  holder.Run("INSERT INTO T (V) VALUES ('theirs')");
  std::thread releaser([&] {
    // The log line proves that the writer has been turned away at least once before the commit,
    // which a fixed sleep could not.
    EXPECT_TRUE(capture.WaitForText("PreparedStatement::execute SQLITE_BUSY"));
    holder.Run("COMMIT");
  });
  auto insert = connection.prepareStatement("INSERT INTO T (V) VALUES (?)");
  insert->setString(1, "ours");
  int changed = insert->execute();
  // Joined before the assertions, since ASSERT_TRUE may leave the test and destroying a joinable
  // thread ends the program.
  releaser.join();
  EXPECT_EQ(changed, 1);
  auto rows = connection.createStatement()->executeQuery("SELECT COUNT(*) FROM T");
  ASSERT_TRUE(rows->next());
  // The rows are 'kept', 'theirs' and 'ours'.
  EXPECT_EQ(rows->getInt(1), 3);
}

}  // namespace
