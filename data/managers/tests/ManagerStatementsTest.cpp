// The statement rules every manager runs under: database failures leave as
// CServiceException with the database's code, other failures log the
// operation's own text and hand the caller its fallback, service failures
// pass, are logged or count as failures as the rules say.
#include "data/managers/ManagerStatements.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string>

#include "data/managers/tests/TablesFixture.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "foundation/log/tests/LogCapture.h"

namespace {

using manager_sql::LogText;
using manager_sql::Row;

class ManagerStatementsTest : public qvtest::TablesTest {
 protected:
  qvtest::LogCapture log{world.DataHome() / "Quorvale/Logs/server.log"};
};

TEST_F(ManagerStatementsTest, LooksUpOneIdByOthers) {
  AddLoop({.localId = 3, .loopId = 30});
  EXPECT_EQ(manager_sql::QueryId("SELECT LOCAL_ID FROM QV_TAB_LOOP WHERE LOOP_ID = ?", {30}), 3u);
  EXPECT_EQ(manager_sql::QueryId("SELECT LOCAL_ID FROM QV_TAB_LOOP WHERE LOOP_ID = ?", {31}),
            std::nullopt);
  EXPECT_EQ(manager_sql::Execute("UPDATE QV_TAB_LOOP SET CAPTION = 'x' WHERE LOCAL_ID = ?",
                                 [](PreparedStatement& s) { manager_sql::BindIds(s, {3}); }),
            1);
  EXPECT_EQ(One("SELECT CAPTION FROM QV_TAB_LOOP"), "x");
}

TEST_F(ManagerStatementsTest, ADatabaseFailureLeavesAsAServiceFailureWithItsCode) {
  const auto [code, text] = qvtest::ServiceErrorOf(
      [] { (void)manager_sql::QueryId("SELECT NO_SUCH_COLUMN FROM QV_TAB_LOOP", {}); });
  EXPECT_EQ(code, SQLITE_ERROR);
  EXPECT_FALSE(text.empty());

  // Work whose failure costs only a record of it logs and fails instead.
  EXPECT_EQ(manager_sql::Execute("UPDATE NO_SUCH_TABLE SET A = 1", nullptr,
                                 manager_sql::LoggingDatabaseFailure("Could not mark it")),
            std::nullopt);
  EXPECT_TRUE(log.WaitForText("Could not mark it"));
}

TEST_F(ManagerStatementsTest, OtherFailuresLogTheOperationsTextAndHandBackTheFallback) {
  AddLoop({.localId = 3, .loopId = 30});
  const auto failing = [](ResultSet&) { throw std::runtime_error("out of something"); };
  EXPECT_EQ(
      manager_sql::ReadFirst("SELECT * FROM QV_TAB_LOOP", nullptr, failing,
                             manager_sql::Otherwise(LogText::Loop(
                                 "Caught an unhandled exception in Test, For LoopId: %d", 3))),
      Row::kFailed);
  // The text names the loop by its service id, looked up when written.
  EXPECT_TRUE(log.WaitForText("Caught an unhandled exception in Test, For LoopId: 30"));
  EXPECT_EQ(
      manager_sql::ReadFirst("SELECT * FROM QV_TAB_LOOP WHERE LOCAL_ID = 4", nullptr, failing),
      Row::kMissing);
}

TEST_F(ManagerStatementsTest, ServiceFailuresPassOrFailAsTheRulesSay) {
  const auto raising = [](PreparedStatement&) {
    throw CServiceException(ServiceError::kFrameNotFound, "gone");
  };
  const auto run = [&](const manager_sql::Rules& rules) {
    return manager_sql::RunPrepared("SELECT 1", nullptr, raising, rules);
  };
  EXPECT_EQ(qvtest::ServiceErrorOf([&] { (void)run({}); }).first, ServiceError::kFrameNotFound);
  EXPECT_EQ(qvtest::ServiceErrorOf([&] { (void)run(manager_sql::LoggingServiceFailure()); }).first,
            ServiceError::kFrameNotFound);
  EXPECT_FALSE(run(manager_sql::FailingOnAnythingElse("Counted as a failure of its own")));
  EXPECT_TRUE(log.WaitForText("Counted as a failure of its own"));
}

}  // namespace
