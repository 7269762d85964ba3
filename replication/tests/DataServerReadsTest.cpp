// The facade's reads of single records and their last error.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "replication/tests/MessageListTestSupport.h"

namespace {

// Starts each test with loop 7 holding frame 70, which holds comment 700, and nothing else added.
// Ids 8, 71 and 701 therefore stand for records that do not exist.
class DataServerReadsTest : public mtest::MessageListWorld {
 protected:
  void SetUp() override {
    mtest::MessageListWorld::SetUp();
    Start();
    AddLoop(7, "Seven", 2);
    AddFrame(7, 70, "ann");
    AddComment(700, 7, 70, "bob");
  }
  CDataServer* Server() { return CDataServer::Instance(); }
};

TEST_F(DataServerReadsTest, ReadsFillTheItemOrFailWithTheRecordsError) {
  auto loop = std::make_shared<CLoopItem>();
  auto frame = std::make_shared<CFrameItem>();
  auto comment = std::make_shared<CCommentItem>();
  struct Case {
    const char* name;
    std::function<bool()> read;
    bool found;
    int code;
  };
  // Frame 70 exists, but under loop 7, so asking for it under loop 8 must fail with 1011, the same
  // code as for a frame that is not there at all.
  const std::vector<Case> cases = {
      {"loop", [&] { return Server()->GetLoopById(7, loop); }, true, 0},
      {"missing loop", [&] { return Server()->GetLoopById(8, loop); }, false, 1001},
      {"frame", [&] { return Server()->GetFrameById(7, 70, frame); }, true, 0},
      {"frame of another loop", [&] { return Server()->GetFrameById(8, 70, frame); }, false, 1011},
      {"missing frame", [&] { return Server()->GetFrameById(7, 71, frame); }, false, 1011},
      {"comment", [&] { return Server()->GetCommentById(700, comment); }, true, 0},
      {"missing comment", [&] { return Server()->GetCommentById(701, comment); }, false, 1041},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the 1001 left by the missing loop would still be there when the next row
    // expects 0.
    Server()->ClearLastError();
    EXPECT_EQ(c.read(), c.found);
    EXPECT_EQ(Server()->GetLastError().code, c.code);
    if (!c.found) {
      EXPECT_FALSE(Server()->GetLastError().text.IsEmpty());
    }
  }
  // Each miss read into the same object after the hit, so these checks also show that a failed
  // read leaves the values of the last good one in place.
  EXPECT_EQ(loop->GetCaption().str(), "Seven");
  EXPECT_EQ(loop->GetLoopType(), 2);
  EXPECT_EQ(frame->GetLocalId(), 70u);
  EXPECT_EQ(frame->GetAuthorName().str(), "ann");
  EXPECT_EQ(comment->GetFrameId(), 70u);
  EXPECT_EQ(comment->GetAuthorName().str(), "bob");
}

}  // namespace
