/*
 * Checks when a write transaction's rows become durable and when work queued on it runs. Rows go
 * in through the manager's connection, while a second, plain SQLite connection acts as witness,
 * because it can't see rows that are still uncommitted. Each entry in the list of finished work
 * pairs a name with the rows the witness saw at that moment, so one comparison proves both order
 * and timing.
 */
#include "data/db/WriteTransaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/Statement.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/SqlRows.h"

namespace {

namespace fs = std::filesystem;

class WriteTransactionTest : public qvtest::PrivateWorldTest {
 protected:
  // The folder is made first because SQLite creates a missing database file but not its parent
  // directories.
  void SetUp() override {
    db_path = world.DataHome() / "Quorvale/DB/Main.db";
    fs::create_directories(db_path.parent_path());
    CDatabaseManager* manager = CDatabaseManager::Instance();
    ASSERT_TRUE(manager->Open(db_path.c_str()));
    manager->OpenConnection();
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &observer), SQLITE_OK);
  }
  void TearDown() override {
    // TearDown also runs when an assertion ended SetUp early; closing a null handle does nothing,
    // so the observer needs no check.
    sqlite3_close(observer);
    CDatabaseManager::DestroyInstance();
  }

  static void AddContact(const std::string& name) {
    ScopedConnection connection;
    auto insert = connection->prepareStatement("INSERT INTO QV_TAB_CONTACT(NAME) VALUES(?)");
    insert->setString(1, name);
    insert->execute();
  }
  // What another connection sees: only committed rows.
  std::string Committed() {
    // group_concat over no rows gives NULL, which COALESCE turns into an empty string. The inner
    // ORDER BY lists the names in insertion order.
    return qvtest::SqlOne(observer,
                          "SELECT COALESCE(group_concat(NAME, ','), '') FROM "
                          "(SELECT NAME FROM QV_TAB_CONTACT ORDER BY LOCAL_ID)");
  }
  // Work that records its name and the rows committed when it runs.
  void Later(const std::string& name) {
    // Committed() is called when the work runs, not when it is queued.
    CWriteTransaction::RunAfterCommit([this, name] { ran.push_back(name + ":" + Committed()); });
  }

  fs::path db_path;
  sqlite3* observer = nullptr;
  std::vector<std::string> ran;
};

TEST_F(WriteTransactionTest, WorkWaitsForTheCommitAndRunsInOrderOnceTheRowsAreDurable) {
  Later("before");
  EXPECT_EQ(ran, std::vector<std::string>{"before:"}) << "no transaction: at once";
  ran.clear();
  {
    CWriteTransaction transaction;
    EXPECT_TRUE(CWriteTransaction::IsOpen());
    AddContact("ann");
    Later("first");
    AddContact("bob");
    Later("second");
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(Committed(), "");
    transaction.Commit();
    EXPECT_FALSE(CWriteTransaction::IsOpen());
  }
  // "first" was queued before bob was added, yet it reports both names, since it ran after the
  // commit.
  EXPECT_EQ(ran, (std::vector<std::string>{"first:ann,bob", "second:ann,bob"}));
}

TEST_F(WriteTransactionTest, AnUncommittedTransactionLeavesNoRowAndDropsItsWork) {
  try {
    CWriteTransaction transaction;
    AddContact("ann");
    Later("never");
    // Leaves the scope without Commit(), so the rollback happens during unwinding.
    throw std::runtime_error("failed half-way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(CWriteTransaction::IsOpen());
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(Committed(), "");
  AddContact("cy");
  EXPECT_EQ(Committed(), "cy") << "the connection is usable afterwards";
}

TEST_F(WriteTransactionTest, NestedTransactionsAreSavepointsOfTheOutermost) {
  {
    CWriteTransaction outer;
    AddContact("ann");
    Later("a");
    {
      CWriteTransaction inner;
      AddContact("bob");
      Later("b");
      inner.Commit();
    }
    EXPECT_TRUE(ran.empty()) << "an inner commit makes nothing durable";
    EXPECT_EQ(Committed(), "");
    {
      // Ends without Commit(): dan and the queued work go, while ann and bob stay in the outer
      // transaction.
      CWriteTransaction dropped;
      AddContact("dan");
      Later("dropped");
    }
    Later("c");
    outer.Commit();
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"a:ann,bob", "b:ann,bob", "c:ann,bob"}));

  ran.clear();
  {
    CWriteTransaction outer;
    {
      CWriteTransaction inner;
      AddContact("eve");
      Later("inner");
      inner.Commit();
    }
  }
  EXPECT_TRUE(ran.empty()) << "the outer rollback takes the inner work with it";
  EXPECT_EQ(Committed(), "ann,bob");
}

TEST_F(WriteTransactionTest, ATransactionBegunElsewhereIsJoined) {
  {
    ScopedConnection connection;
    // Begun in plain SQL, so the joined Commit() must not end it; the ROLLBACK below still removes
    // ann.
    connection->createStatement()->executeUpdate("BEGIN IMMEDIATE");
    {
      CWriteTransaction joined;
      AddContact("ann");
      joined.Commit();
    }
    connection->createStatement()->executeUpdate("ROLLBACK");
  }
  EXPECT_EQ(Committed(), "");
}

}  // namespace
