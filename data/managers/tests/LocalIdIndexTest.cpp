// The service-id lookups of the frame and comment managers while a
// CLocalIdIndex is current: the same answers as the table gives, also for
// rows added after the index read the loop, and for rows another
// connection changed while the index was kept.
#include "data/managers/LocalIdIndex.h"

#include <gtest/gtest.h>

#include <string>

#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/tests/TablesFixture.h"
#include "data/sql/Connection.h"
#include "data/sql/Statement.h"

namespace {

class LocalIdIndexTest : public qvtest::TablesTest {
 protected:
  // The local id a lookup answers; 0 when it throws (not stored).
  static DWORD Frame(DWORD loop, DWORD frameId) {
    DWORD local = 0;
    try {
      CFrameManagerBase().GetLocalIdForFrameId(loop, frameId, local);
    } catch (const CServiceException& e) {
      EXPECT_EQ(e.GetCode(), ServiceError::kInvalidRemoteFrame);
      return 0;
    }
    return local;
  }
  static DWORD Comment(DWORD loop, DWORD commentId) {
    DWORD local = 0;
    try {
      CCommentManagerBase().GetLocalIdForCommentId(loop, commentId, local);
    } catch (const CServiceException& e) {
      EXPECT_EQ(e.GetCode(), ServiceError::kCommentNotFound);
      return 0;
    }
    return local;
  }
};

TEST_F(LocalIdIndexTest, AnswersAsTheTableDoes) {
  // Two loops; service id 10 twice in loop 1 (the first row wins), unsent
  // rows with service id 0, and ids that only the other loop holds.
  AddFrame(1, 1, 10, 1);
  AddFrame(1, 2, 0, 2);
  AddFrame(2, 3, 30, 1);
  AddFrame(1, 4, 10, 3);
  AddFrame(1, 5, 0, 4);
  AddComment(6, 60, 1, 10, 100);
  AddComment(7, 0, 1, 10, 100);
  AddComment(8, 80, 2, 30, 100);
  struct Case {
    DWORD loop;
    DWORD id;
    DWORD frame;
    DWORD comment;
  };
  const Case cases[] = {{1, 10, 1, 0}, {1, 0, 2, 7},  {1, 30, 0, 0}, {2, 30, 3, 0},
                        {1, 60, 0, 6}, {2, 80, 0, 8}, {1, 80, 0, 0}, {3, 10, 0, 0}};
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "table");
    std::optional<CLocalIdIndex> index;
    if (indexed) index.emplace();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.loop) + "/" + std::to_string(c.id));
      EXPECT_EQ(Frame(c.loop, c.id), c.frame);
      EXPECT_EQ(Comment(c.loop, c.id), c.comment);
    }
  }
}

TEST_F(LocalIdIndexTest, FindsRowsAddedAfterItReadTheLoopAndForgetsOnRequest) {
  AddFrame(1, 1, 10, 1);
  CLocalIdIndex index;
  EXPECT_EQ(Frame(1, 10), 1u);
  EXPECT_EQ(Frame(1, 11), 0u);
  EXPECT_EQ(Comment(1, 70), 0u);
  AddFrame(1, 2, 11, 2);
  AddComment(3, 70, 1, 11, 100);
  EXPECT_EQ(Frame(1, 11), 2u);
  EXPECT_EQ(Comment(1, 70), 3u);
  EXPECT_EQ(CLocalIdIndex::Current(), &index);

  // A rolled-back insert: once forgotten, the row is not found.
  Run("DELETE FROM QV_TAB_FRAME WHERE LOCAL_ID = 2");
  index.Forget();
  EXPECT_EQ(Frame(1, 11), 0u);
  EXPECT_EQ(Frame(1, 10), 1u);
}

TEST_F(LocalIdIndexTest, KeptAcrossTransactionsItReadsAgainWhatAnotherConnectionChanged) {
  AddFrame(1, 1, 10, 1);
  AddFrame(1, 2, 11, 2);
  AddComment(3, 70, 1, 11, 100);
  CLocalIdIndex index(CLocalIdIndex::Start::kIdle);
  EXPECT_EQ(CLocalIdIndex::Current(), nullptr);
  {
    CLocalIdIndex::Scope scope(index);
    EXPECT_EQ(CLocalIdIndex::Current(), &index);
    index.ForgetIfChangedElsewhere();
    EXPECT_EQ(Frame(1, 11), 2u);
    EXPECT_EQ(Comment(1, 70), 3u);
  }
  EXPECT_EQ(CLocalIdIndex::Current(), nullptr);

  // Another connection removes a photo and gives a photo and a comment
  // other service ids.
  Run("DELETE FROM QV_TAB_FRAME WHERE LOCAL_ID = 2");
  Run("UPDATE QV_TAB_FRAME SET FRAME_ID = 12 WHERE LOCAL_ID = 1");
  Run("UPDATE QV_TAB_COMMENTS SET COMMENT_ID = 71 WHERE LOCAL_ID = 3");
  CLocalIdIndex::Scope scope(index);
  index.ForgetIfChangedElsewhere();
  struct Case {
    DWORD id;
    DWORD frame;
    DWORD comment;
  };
  for (const Case& c :
       {Case{10, 0, 0}, Case{11, 0, 0}, Case{12, 1, 0}, Case{70, 0, 0}, Case{71, 0, 3}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Frame(1, c.id), c.frame);
    EXPECT_EQ(Comment(1, c.id), c.comment);
  }

  // Its own connection's changes are not another's: what was read is kept
  // (the jobs that remove rows on it forget the index themselves).
  {
    ScopedConnection connection;
    connection->createStatement()->executeUpdate("DELETE FROM QV_TAB_FRAME WHERE LOCAL_ID = 1");
  }
  index.ForgetIfChangedElsewhere();
  EXPECT_EQ(Frame(1, 12), 1u);
  index.Forget();
  EXPECT_EQ(Frame(1, 12), 0u);
}

}  // namespace
