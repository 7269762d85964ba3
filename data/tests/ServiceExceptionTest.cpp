/*
 * Tests CServiceException and the path on which a database failure becomes one. The first tests
 * check message texts looked up by id, the stored code and message, and the printed form. The log
 * test reads back what Log wrote through a LogCapture. The last test damages a real SQLite file,
 * runs a query in the style of a table operation and expects SQLite's own code and text, with the
 * database lock free again afterwards.
 */
#include "data/ServiceException.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "data/db/DatabaseManager.h"
#include "data/sql/Connection.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "data/sql/Statement.h"
#include "foundation/log/tests/LogCapture.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

TEST(ServiceExceptionTest, StringTableTextsKeepTheirEscapesAndSpacing) {
  // The texts are compared byte for byte, including double spaces, mixed line ends and the
  // unfilled (%d:%s) and (%s) placeholders.
  const std::pair<UINT, const char*> cases[] = {
      {ServiceText::kFrameLimit,
       "The maximum loop size has been reached - no more photos may be added to this loop."},
      {ServiceText::kPhotoDeleted,
       "The photo you requested may have been deleted.  Please try refreshing the loop."},
      {ServiceText::kNoAdminRights,
       "You don't have enough system administrative rights to perform this action. Contact your "
       "system administrator to change administrative rights."},
      {ServiceText::kRestartNeeded,
       "Quorvale has encountered an error and needs to restart.\nRestart Quorvale now."},
      {ServiceText::kCannotCommunicate,
       "Quorvale Player cannot communicate with the Quorvale Server. Make sure you are connected "
       "to the Internet. If error persists, try again later.\r\n(%d:%s)"},
      {ServiceText::kServerProblem,
       "The Quorvale Server has encountered a problem.\n(%s)\n\r\nTry again later."},
      {ServiceText::kNetworkProblem,
       "Quorvale has encountered a network problem\n(%s)\n\nTry again later."},
      {ServiceText::kLoopProtected, "This Loop is protected.  You cannot delete a protected loop."},
      {ServiceText::kOfflineQueueFull,
       "This action cannot be performed offline. Make sure you are connected to the Internet."},
  };
  for (auto [id, text] : cases) {
    // The code plays no part in the lookup, so one value serves for all the ids.
    CServiceException e(1000, id);
    EXPECT_EQ(e.GetMessage(), text) << id;
  }
}

TEST(ServiceExceptionTest, ConstructionKeepsCodeAndMessage) {
  EXPECT_EQ(CServiceException(1001).GetMessage(), "");
  EXPECT_EQ(CServiceException(1003, std::string("Invalid Remote Loop Id: 7")).GetMessage(),
            "Invalid Remote Loop Id: 7");
  EXPECT_EQ(CServiceException(11, "disk").GetCode(), 11);
  // An id without a text gives an empty message instead of a failure.
  EXPECT_EQ(CServiceException(1041, 999999u).GetMessage(), "") << "no such string";
  CServiceException copy =
      CServiceException(ServiceError::kCommentNotFound, ServiceText::kInvalidCommentId);
  EXPECT_EQ(copy.GetCode(), 1041);
  EXPECT_EQ(copy.GetMessage(), "Invalid Comment Id");
}

TEST(ServiceExceptionTest, PrintWritesThreeLines) {
  std::ostringstream out;
  CServiceException(1041, ServiceText::kInvalidCommentId).Print(out);
  EXPECT_EQ(out.str(), "ServiceException:\n\tError Code: 1041\n\tError Msg : Invalid Comment Id\n");
}

class ServiceExceptionLogTest : public qvtest::PrivateWorldTest {};

TEST_F(ServiceExceptionLogTest, LogIsOnePlainErrorLineCutTo1024Characters) {
  qvtest::LogCapture capture(world.Temp() / "log/server.log");
  CServiceException(ServiceError::kFrameLimit, ServiceText::kFrameLimit).Log();
  // The message holds printf conversions and must reach the log unchanged, which it would not if
  // it were used as a format string.
  CServiceException(1131, "server said %s%n").Log();
  std::string long_text(2000, 'm');
  CServiceException whole(1132, long_text);
  whole.Log();
  auto entries = capture.StopAndRead();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].level, "ERROR  ");
  EXPECT_EQ(entries[0].text,
            "ServiceException: 1006 - The maximum loop size has been reached - no more photos "
            "may be added to this loop.");
  EXPECT_EQ(entries[1].text, "ServiceException: 1131 - server said %s%n");
  // The limit covers the whole line with its "ServiceException: 1132 - " prefix, and it applies to
  // the log only: the exception keeps all 2000 characters.
  EXPECT_EQ(entries[2].text.size(), 1023u);
  EXPECT_EQ(whole.GetMessage().size(), 2000u);
}

class DatabaseFailureTest : public qvtest::PrivateWorldTest {
 protected:
  void TearDown() override { CDatabaseManager::DestroyInstance(); }
};

// Whether another thread can take the database lock (it is not left held).
bool LockIsFree(CDatabaseManager& manager) {
  // Shared ownership keeps the flag alive for the detached thread, which may still be blocked when
  // this function has given up and returned.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The attempt needs a second thread, as the question is whether another thread gets the lock. It
  // is detached because joining it would hang the test when the lock is still held.
  std::thread([&manager, done] {
    try {
      manager.GetConnection();
    } catch (const SQLException&) {
    }
    manager.ReleaseConnection();
    *done = true;
  }).detach();
  return qvtest::WaitFor([&] { return done->load(); });
}

// A table operation as the table managers write it: the lock is released
// before the failure is logged and rethrown.
LONG CountLoops() {
  try {
    // Declared inside the try block, so unwinding destroys it before the catch body runs and the
    // lock is not held during logging.
    ScopedConnection connection;
    auto rows = connection->createStatement()->executeQuery("SELECT COUNT(*) FROM QV_TAB_LOOP");
    rows->next();
    return rows->getLong(1);
  } catch (const SQLException& e) {
    // Leaves by throwing, so no return value is needed after it.
    ThrowServiceException(e);
  }
}

TEST_F(DatabaseFailureTest, DatabaseFailureReachesTheCallerWithTheSqliteCodeAndText) {
  fs::path path = world.DataHome() / "Quorvale/DB/Main.db";
  fs::create_directories(path.parent_path());
  CDatabaseManager* manager = CDatabaseManager::Instance();
  // Must come before the raw insert below, which relies on the QV_TAB_LOOP table being in the
  // file.
  ASSERT_TRUE(manager->Open(path.c_str()));

  // Enough rows for the loop table to span pages, then a broken root page.
  int root_page = 0;
  {
    // The block closes this connection before the file is patched from outside SQLite.
    Connection raw;
    raw.open(path.string());
    raw.createStatement()->executeUpdate(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO QV_TAB_LOOP (CAPTION, DESCRIPTION) SELECT 'loop ' || i, "
        "'a description long enough to fill pages' FROM n");
    auto rows = raw.createStatement()->executeQuery(
        "SELECT rootpage FROM sqlite_master WHERE name = 'QV_TAB_LOOP'");
    ASSERT_TRUE(rows->next());
    root_page = rows->getInt(1);
  }
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    // SQLite numbers pages from 1, so with 4096-byte pages a root page of 5 would start at offset
    // 16384. The eight bytes replace the start of the page header, and 1 is not a valid b-tree
    // page type.
    file.seekp(static_cast<std::streamoff>(root_page - 1) * 4096);
    file.write("\x01\x01\x01\x01\x01\x01\x01\x01", 8);
  }

  manager->OpenConnection();
  try {
    CountLoops();
    ADD_FAILURE() << "a malformed table was counted";
  } catch (const CServiceException& e) {
    // 11 is SQLITE_CORRUPT, passed on as the exception's code.
    EXPECT_EQ(e.GetCode(), 11);
    EXPECT_EQ(e.GetMessage(), "The database disk image is malformed");
  }
  EXPECT_TRUE(LockIsFree(*manager)) << "the lock was not released on the way out";
}

}  // namespace
