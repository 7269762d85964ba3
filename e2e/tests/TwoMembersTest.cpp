// Two members of one loop on the service stand-in. This process's data
// service (driven only through its public operations) owns the loop; a
// second member joins it by ticket and changes it through the session
// classes. What one does reaches the other: this member's changes go up
// through the replication thread, the other's come down as notifications,
// and in the end Main.db and the image caches hold what the service holds.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/cache/ImageCaches.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "replication/tests/SecondMember.h"
#include "replication/tests/WorkersTestSupport.h"

namespace {

namespace fs = std::filesystem;

class TwoMembersTest : public rtest::WorkersWorldTest {
 protected:
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    rtest::PollOnlyWhenAsked();
    other = std::make_unique<rtest::SecondMember>(NewClient());
    StartDataService();
    StartReplication();
  }

  CDataServer* Server() { return CDataServer::Instance(); }
  bool Until(const std::function<bool()>& done) {
    return qvtest::WaitFor(done, std::chrono::seconds(20));
  }

  // A new loop of this member's, uploaded and joined by the other one.
  void ShareLoop() {
    auto loop = rtest::NewSharedLoop();
    ASSERT_TRUE(Server()->CreateLoop(loop, true));
    local = loop->GetLocalId();
    ASSERT_TRUE(Until([&] { return Server()->GetLoopIdForLocalId(local, remote) && remote != 0; }));
    CString ticket;
    ASSERT_TRUE(Server()->GetLoopTicket(local, ticket));
    ASSERT_EQ(other->Join(ticket.str()), remote);
  }

  // A photo from real JPEG files; its local id.
  DWORD AddPhoto(const std::string& caption, unsigned seed) {
    const fs::path thumb = world.Temp() / ("thumb" + std::to_string(seed) + ".jpg");
    const fs::path zoom = world.Temp() / ("zoom" + std::to_string(seed) + ".jpg");
    qvtest::WriteFile(thumb, devservice::MakeJpeg(seed, 48, 36));
    qvtest::WriteFile(zoom, devservice::MakeJpeg(seed + 1000, 320, 240));
    auto frame = std::make_shared<CFrameItem>();
    frame->SetLoopId(local);
    frame->SetCaption(caption.c_str());
    EXPECT_EQ(Server()->CreateFrame(frame, thumb.c_str(), zoom.c_str(), true),
              CDataServer::CreateFrameResult::kCreated);
    return frame->GetLocalId();
  }
  std::shared_ptr<CFrameItem> Photo(DWORD localFrame) {
    auto frame = std::make_shared<CFrameItem>();
    EXPECT_TRUE(Server()->GetFrameById(local, localFrame, frame));
    return frame;
  }
  DWORD ServiceFrame(DWORD localFrame) {
    DWORD frameId = 0;
    EXPECT_TRUE(Server()->GetFrameIdForLocalId(local, localFrame, frameId));
    return frameId;
  }
  DWORD LocalFrame(DWORD frameId) {
    DWORD localFrame = 0;
    return Server()->GetLocalIdForFrameId(local, frameId, localFrame) ? localFrame : 0;
  }
  DWORD Comment(DWORD localFrame, const std::string& text) {
    auto comment = std::make_shared<CCommentItem>();
    comment->SetLoopId(local);
    comment->SetFrameId(localFrame);
    comment->SetCommentText(text.c_str());
    comment->SetAuthorName("Owner");
    EXPECT_TRUE(Server()->CreateComment(comment, true));
    return comment->GetLocalId();
  }

  // One poll asked for now; true once its batch was fetched and applied
  // (the ETag moves on only then).
  bool Poll() {
    const std::string before = Manager()->GetNotificationETag();
    Server()->PollNotificationsNow();
    return Until([&] { return Manager()->GetNotificationETag() != before; });
  }

  // The loop's photos (id|caption|order) and comments (id|photo id|text)
  // as Main.db and as the service hold them, sorted by id.
  std::vector<std::string> LocalPhotos() {
    return Rows("SELECT FRAME_ID, CAPTION, ORDER_NUM FROM QV_TAB_FRAME WHERE LOOP_ID = " +
                std::to_string(local) + " ORDER BY FRAME_ID");
  }
  std::vector<std::string> LocalComments() {
    return Rows(
        "SELECT c.COMMENT_ID, IFNULL(f.FRAME_ID, 0), c.COMMENT_TEXT FROM QV_TAB_COMMENTS c "
        "LEFT JOIN QV_TAB_FRAME f ON f.LOOP_ID = c.LOOP_ID AND f.LOCAL_ID = c.FRAME_ID "
        "WHERE c.LOOP_ID = " +
        std::to_string(local) + " ORDER BY c.COMMENT_ID");
  }
  std::vector<std::string> ServicePhotos() {
    return Listed("frames", [](json_object* frame) {
      return std::to_string(rtest::ServiceState::Number(frame, "id")) + "|" +
             rtest::ServiceState::Text(frame, "caption") + "|" +
             std::to_string(rtest::ServiceState::Number(frame, "order"));
    });
  }
  std::vector<std::string> ServiceComments() {
    return Listed("comments", [](json_object* comment) {
      return std::to_string(rtest::ServiceState::Number(comment, "id")) + "|" +
             std::to_string(rtest::ServiceState::Number(comment, "frame")) + "|" +
             rtest::ServiceState::Text(comment, "text");
    });
  }
  std::vector<std::string> Listed(const char* key, std::string (*line)(json_object*)) {
    const rtest::ServiceState state = State();
    json_object* loop = state.Loop(remote);
    json_object* items = nullptr;
    std::vector<std::string> lines;
    if (loop && json_object_object_get_ex(loop, key, &items)) {
      for (size_t i = 0; i < json_object_array_length(items); ++i)
        lines.push_back(line(json_object_array_get_idx(items, i)));
    }
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
      return std::stoul(a) < std::stoul(b);
    });
    return lines;
  }

  // Main.db holds what the service holds, and each photo's images come out
  // of the caches with the service's bytes.
  void ExpectConverged() {
    EXPECT_EQ(LocalPhotos(), ServicePhotos());
    EXPECT_EQ(LocalComments(), ServiceComments());
    const rtest::ServiceState state = State();
    json_object* frames = nullptr;
    ASSERT_TRUE(json_object_object_get_ex(state.Loop(remote), "frames", &frames));
    for (size_t i = 0; i < json_object_array_length(frames); ++i) {
      json_object* frame = json_object_array_get_idx(frames, i);
      const DWORD frameId = static_cast<DWORD>(rtest::ServiceState::Number(frame, "id"));
      SCOPED_TRACE("photo " + std::to_string(frameId));
      const DWORD localFrame = LocalFrame(frameId);
      ASSERT_NE(localFrame, 0u);
      CString thumb;
      ASSERT_TRUE(Server()->GetThumbnailImage(local, localFrame, thumb));
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(thumb.str())),
                rtest::ServiceState::Number(frame, "thumbBytes"));
      CString zoom;
      DWORD views = 0;
      ASSERT_TRUE(Server()->GetFrameImage(local, localFrame, false, zoom, views));
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(zoom.str())),
                rtest::ServiceState::Number(frame, "imageBytes"));
    }
  }

  std::unique_ptr<rtest::SecondMember> other;
  DWORD local = 0;
  DWORD remote = 0;
};

TEST_F(TwoMembersTest, BothMembersChangesMeetInOneLoop) {
  ShareLoop();
  // This member's photos, captioned and reordered, a comment and an
  // invitation, all through the data service.
  const DWORD beach = AddPhoto("beach", 1);
  const DWORD hills = AddPhoto("hills", 2);
  const DWORD town = AddPhoto("town", 3);
  auto first = Photo(beach);
  auto last = Photo(town);
  const DWORD firstOrder = first->GetOrderNum();
  first->SetOrderNum(last->GetOrderNum());
  last->SetOrderNum(firstOrder);
  last->SetCaption("old town");
  ASSERT_TRUE(Server()->UpdateFrame(first, true));
  ASSERT_TRUE(Server()->UpdateFrame(last, true));
  Comment(hills, "my favourite");
  ASSERT_TRUE(Server()->SendInvitation(local, "Ann", "Lee", "ann@example.org", "Come and see",
                                       {CString("bob@example.org")}));
  ASSERT_TRUE(Drained());
  ASSERT_NE(ServiceFrame(town), 0u);
  EXPECT_EQ(Photo(town)->GetCaption().str(), "old town");

  rtest::ServiceState state = State();
  ASSERT_EQ(state.Count("invitations"), 1u);
  EXPECT_EQ(rtest::ServiceState::Number(state.At("invitations", 0), "loop"), remote);
  EXPECT_EQ(rtest::ServiceState::Text(state.At("invitations", 0), "message"), "Come and see");

  // The other member adds, changes, comments and removes.
  const DWORD theirs = other->AddPhoto(remote, "theirs", 7);
  const DWORD gone = other->AddPhoto(remote, "soon gone", 8);
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(Until([&] { return LocalFrame(gone) != 0; }));
  ExpectConverged();

  other->SetCaption(remote, theirs, "theirs, renamed");
  other->ReplaceImage(remote, theirs, 17);
  other->RemovePhoto(remote, gone);
  other->Comment(remote, ServiceFrame(beach), "lovely");
  const DWORD onLoop = other->Comment(remote, 0, "great loop");
  const DWORD retracted = other->Comment(remote, theirs, "never mind");
  other->RemoveComment(remote, retracted);
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(Until([&] { return LocalFrame(gone) == 0; }));
  EXPECT_FALSE(GetThumbnailImageCache()->Contains(local, LocalFrame(gone)));
  ExpectConverged();
  DWORD onLoopLocal = 0;
  ASSERT_TRUE(Server()->GetLocalIdForCommentId(local, onLoop, onLoopLocal));

  // This member removes a photo (its comment goes with it) and the other
  // member's comment on the loop; the other member sees both gone.
  ASSERT_TRUE(Server()->RemoveFrame(local, hills, true));
  ASSERT_TRUE(Server()->RemoveComment(onLoopLocal, true));
  ASSERT_TRUE(Drained());
  state = State();
  EXPECT_EQ(state.Count(state.Loop(remote), "frames"), 3u);
  EXPECT_EQ(rtest::ServiceState::Text(state.Comment(remote, onLoop), "text"), "");
  ExpectConverged();
  EXPECT_EQ(LocalPhotos().size(), 3u);
}

TEST_F(TwoMembersTest, ChangesMadeWhileThisMemberIsStoppedArriveAfterTheRestart) {
  ShareLoop();
  const DWORD beach = AddPhoto("beach", 1);
  const DWORD hills = AddPhoto("hills", 2);
  const DWORD theirs = other->AddPhoto(remote, "theirs", 5);
  ASSERT_TRUE(Drained());
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(Until([&] { return LocalFrame(theirs) != 0; }));
  const DWORD beachId = ServiceFrame(beach);

  // A caption changed just before the stop goes up now or after the start,
  // never twice and never lost.
  auto hillsFrame = Photo(hills);
  hillsFrame->SetCaption("green hills");
  ASSERT_TRUE(Server()->UpdateFrame(hillsFrame, true));
  StopDataService();

  const DWORD later = other->AddPhoto(remote, "later", 6);
  other->SetCaption(remote, theirs, "theirs, renamed");
  other->Comment(remote, beachId, "seen while you were away");
  other->RemovePhoto(remote, theirs);

  StartDataService();
  StartReplication();
  ASSERT_TRUE(Drained());
  ASSERT_TRUE(Poll());
  ASSERT_TRUE(Until([&] { return LocalFrame(later) != 0 && LocalFrame(theirs) == 0; }));
  ExpectConverged();
  EXPECT_EQ(Rows("SELECT CAPTION FROM QV_TAB_FRAME WHERE LOOP_ID = " + std::to_string(local) +
                 " ORDER BY FRAME_ID"),
            (std::vector<std::string>{"beach", "green hills", "later"}));
  size_t captionWrites = 0;
  for (const auto& entry : service.RequestLog()) {
    captionWrites += entry.method == "PUT" && entry.path == CSessionAgent::frame_path(
                                                                client, remote, ServiceFrame(hills))
                         ? 1
                         : 0;
  }
  EXPECT_EQ(captionWrites, 1u);
}

}  // namespace
