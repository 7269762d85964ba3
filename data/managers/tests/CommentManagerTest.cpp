/*
 * Checks the comment manager against six rows spread over two loops: counts, newest comment,
 * order, lookup by id, update, creation and removal. Each test starts from the rows the fixture's
 * constructor adds and compares either the item filled in or the table itself, read with plain
 * SQL. Changes are made with the replication argument false, except where the test expects a
 * refusal for want of a queue.
 */
#include "data/managers/CommentManagerBase.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "data/managers/tests/TablesFixture.h"
#include "data/model/CCommentItem.h"
#include "data/sql/ResultSet.h"
#include "foundation/log/tests/LogCapture.h"

namespace {

using qvtest::ServiceErrorOf;

class CommentManagerTest : public qvtest::TablesTest {
 protected:
  CommentManagerTest() {
    // The arguments are local id, service id, loop, frame, date and text. Frame 0 marks a comment
    // on the loop itself, and service id 0 one that has none yet.
    AddComment(1, 901, 12, 3, 100, "old");
    AddComment(2, 902, 12, 3, 300, "newest on 3");
    AddComment(3, 0, 12, 3, 200, "middle");
    AddComment(4, 904, 12, 0, 150, "on the loop");
    AddComment(5, 905, 12, 5, 400, "on 5");
    AddComment(6, 906, 13, 3, 999, "other loop");
  }
  CCommentManagerBase comments;
};

TEST_F(CommentManagerTest, CountsCoverTheLoopAndEachFrame) {
  ULONG count = 0;
  comments.GetCommentCountForLoop(12, count);
  // Rows 1 to 5; row 6 belongs to loop 13.
  EXPECT_EQ(count, 5u) << "loop comments and frame comments together";
  comments.GetCommentCountForFrame(12, 3, count);
  EXPECT_EQ(count, 3u);
  // The variable still holds 3, so reading 0 proves that a frame without comments writes the
  // count.
  comments.GetCommentCountForFrame(12, 9, count);
  EXPECT_EQ(count, 0u);
}

TEST_F(CommentManagerTest, LatestCommentIsTheNewestOrLeavesTheItem) {
  auto item = std::make_shared<CCommentItem>();
  comments.GetLatestCommentForFrame(12, 3, item);
  EXPECT_EQ(item->GetCommentText(), "newest on 3");
  EXPECT_EQ(item->GetLocalId(), 2u);
  // Frame comments compete too: row 5 at 400 beats row 2 at 300, while row 6 at 999 is in another
  // loop.
  comments.GetLatestCommentForLoop(12, item);
  EXPECT_EQ(item->GetCommentText(), "on 5");

  auto untouched = std::make_shared<CCommentItem>();
  untouched->SetCommentText("mine");
  comments.GetLatestCommentForFrame(12, 9, untouched);
  EXPECT_EQ(untouched->GetCommentText(), "mine");
}

TEST_F(CommentManagerTest, QueryByFrameGroupsFramesNewestFirst) {
  ScopedConnection connection;
  auto rows = CCommentManagerBase::QueryCommentsForLoopByFrame(connection.Get(), 12);
  std::vector<DWORD> ids;
  while (rows->next())
    ids.push_back(static_cast<DWORD>(rows->getLong(1)));
  // Frame 0 comes first with row 4, then frame 3 by falling date (300, 200, 100) as rows 2, 3 and
  // 1, then frame 5 with row 5.
  EXPECT_EQ(ids, (std::vector<DWORD>{4, 2, 3, 1, 5}));
}

TEST_F(CommentManagerTest, ReadsByIdAndMapsServiceIds) {
  auto item = std::make_shared<CCommentItem>();
  // A value the stored row does not supply, so the check for 0 below can tell a reset item from
  // one merely overwritten.
  item->SetFlags(7);
  comments.GetCommentById(4, item);
  EXPECT_EQ(item->GetLocalId(), 4u);
  EXPECT_EQ(item->GetCommentId(), 904u);
  EXPECT_EQ(item->GetLoopId(), 12u);
  EXPECT_EQ(item->GetFrameId(), 0u);
  EXPECT_EQ(item->GetAuthorName(), "bob");
  EXPECT_EQ(item->GetCommentText(), "on the loop");
  EXPECT_EQ(item->GetCreationDate(), 150);
  EXPECT_EQ(item->GetFlags(), 0) << "the item was reset first";

  DWORD localId = 0;
  EXPECT_TRUE(comments.GetLocalIdForCommentId(12, 905, localId));
  EXPECT_EQ(localId, 5u);

  // Id 77 has no row. Service id 905 does exist, but in loop 12, so asking for it in loop 13 must
  // fail as well.
  for (auto action : std::vector<std::function<void()>>{
           [&] { comments.GetCommentById(77, item); },
           [&] { comments.GetLocalIdForCommentId(13, 905, localId); }}) {
    auto [code, text] = ServiceErrorOf(action);
    EXPECT_EQ(code, 1041);
    EXPECT_EQ(text, "Invalid Comment Id");
  }
}

TEST_F(CommentManagerTest, UpdateWritesEveryFieldAndLogsAMissingRow) {
  qvtest::LogCapture log(world.Root() / "log/server.log");
  auto item = std::make_shared<CCommentItem>();
  comments.GetCommentById(3, item);
  item->SetCommentId(903);
  // The quotes must reach the row unchanged instead of ending the SQL text.
  item->SetCommentText("it's 'edited'");
  item->SetCreationDate(250);
  comments.UpdateComment(item);
  EXPECT_EQ(One("SELECT * FROM QV_TAB_COMMENTS WHERE LOCAL_ID = 3"),
            "3|903|12|3|bob|it's 'edited'|250");

  // No row has local id 88. The update is expected to return normally and leave just a log line.
  item->SetLocalId(88);
  comments.UpdateComment(item);
  auto texts = qvtest::LogCapture::Texts(log.StopAndRead());
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("Failed to update local Comment Item, Object ") != std::string::npos;
  }));
}

TEST_F(CommentManagerTest, LocalCreateAndRemoveQueueAndPostNothing) {
  qvtest::EventCapture events;
  auto item = std::make_shared<CCommentItem>();
  item->SetLoopId(12);
  item->SetFrameId(3);
  item->SetAuthorName("me");
  item->SetCommentText("from the service");
  item->SetCommentId(950);
  item->SetCreationDate(500);
  comments.CreateComment(item, false);
  // The next local id after the fixture's six rows, written back into the item.
  EXPECT_EQ(item->GetLocalId(), 7u);
  EXPECT_EQ(One("SELECT * FROM QV_TAB_COMMENTS WHERE LOCAL_ID = 7"),
            "7|950|12|3|me|from the service|500");
  comments.RemoveComment(7, false);
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS WHERE LOCAL_ID = 7"), "0");
  EXPECT_TRUE(events.Take().empty());

  // The row is already gone, so a second removal is an error, unlike the repeated removal for a
  // whole loop further down.
  auto [code, text] = ServiceErrorOf([&] { comments.RemoveComment(7, false); });
  EXPECT_EQ(code, 1041);
}

TEST_F(CommentManagerTest, ReplicatedChangesNeedAQueue) {
  // No data service runs here, so nothing can be queued: refused up front.
  auto item = std::make_shared<CCommentItem>();
  item->SetLoopId(12);
  EXPECT_EQ(ServiceErrorOf([&] { comments.CreateComment(item, true); }).first, 1110);
  EXPECT_EQ(ServiceErrorOf([&] { comments.RemoveComment(4, true); }).first, 1110);
  // Neither the insert nor the removal was carried out before the refusal.
  EXPECT_EQ(One("SELECT COUNT(*) FROM QV_TAB_COMMENTS"), "6");
}

TEST_F(CommentManagerTest, RemovalsTouchOnlyTheirFrameOrLoop) {
  comments.RemoveCommentsForFrame(12, 3);
  // Row 4 on the loop itself and row 5 on frame 5 survive, as does row 6, which has frame number 3
  // but in loop 13.
  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_COMMENTS ORDER BY LOCAL_ID"),
            (std::vector<std::string>{"4", "5", "6"}));
  comments.RemoveCommentsForLoop(12);
  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_COMMENTS"), (std::vector<std::string>{"6"}));
  // Clearing a loop that has no comments left is not an error.
  comments.RemoveCommentsForLoop(12);
  EXPECT_EQ(Rows("SELECT LOCAL_ID FROM QV_TAB_COMMENTS"), (std::vector<std::string>{"6"}));
}

}  // namespace
