// Notification jobs applied without a pace: consecutive row jobs share one
// write transaction, each in a savepoint of its own, and their events go
// out after the commit, in order. Items are made here as the service's
// notification list would bring them, for a loop the user joined.
#include <json-c/json.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/model/CFrameArray.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "replication/tests/SecondMember.h"
#include "replication/tests/WorkersTestSupport.h"
#include "webservice/ResourcePath.h"
#include "webservice/json/CNotificationItem.h"

namespace {

constexpr DWORD kLoop = 777;
constexpr DWORD kLocalLoop = 1;
constexpr DWORD kStoredFrame = 11;

class NotificationBatchTest : public rtest::WorkersWorldTest {
 protected:
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    rtest::PollOnlyWhenAsked();
    configured.notificationPaceMs = 0;
    // Long enough that a test's batch is never cut by time.
    configured.notificationBatchMs = 600000;
  }
  void Start() {
    StartDataService();
    StartReplication();
    AddLoop(kLocalLoop, kLoop, "Joined", 2);
    AddFrame(kLocalLoop, 1, kStoredFrame, "stored");
  }
  void TearDown() override {
    SetNotificationListener(nullptr);
    rtest::WorkersWorldTest::TearDown();
  }

  static CReplicaManager::Notification Item(int kind, DWORD id, json_object* data) {
    auto item = std::make_shared<CNotificationItem>(kind, kLoop, id, true, data);
    json_object_put(data);
    return item;
  }
  static json_object* FrameData(DWORD frameId, const std::string& caption) {
    json_object* data = json_object_new_object();
    json_object_object_add(data, "id", json_object_new_int64(frameId));
    json_object_object_add(data, "order", json_object_new_int64(frameId));
    json_object_object_add(data, "caption", json_object_new_string(caption.c_str()));
    json_object_object_add(data, "author", json_object_new_string("Second member"));
    return data;
  }
  static CReplicaManager::Notification Added(DWORD frameId, const std::string& caption) {
    return Item(kResourceFramesAdded, frameId, FrameData(frameId, caption));
  }
  static CReplicaManager::Notification Updated(DWORD frameId, const std::string& caption) {
    return Item(kResourceFramesUpdated, frameId, FrameData(frameId, caption));
  }
  static CReplicaManager::Notification Comment(DWORD commentId, DWORD frameId) {
    json_object* data = json_object_new_object();
    json_object_object_add(data, "id", json_object_new_int64(commentId));
    json_object_object_add(data, "frame", json_object_new_int64(frameId));
    json_object_object_add(data, "text", json_object_new_string("nice"));
    return Item(kResourceCommentsAdded, commentId, data);
  }

  void Apply(const CReplicaManager::NotificationList& items) {
    Manager()->RunNotificationJobs(Manager()->BuildNotificationJobs(items));
  }
  // What another connection sees committed.
  std::string Committed() {
    std::string all;
    for (const std::string& row :
         Rows("SELECT FRAME_ID || '|' || CAPTION FROM QV_TAB_FRAME ORDER BY FRAME_ID"))
      all += row + ";";
    return all + One("SELECT COUNT(*) FROM QV_TAB_COMMENTS") + " comments";
  }
  static DWORD NewData() {
    RegKey saver(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver\\").c_str(),
                 KEY_ALL_ACCESS, true);
    return saver.ReadDword("NewData", 0);
  }
  static void ShowOnScreenSaver(DWORD localLoop) {
    RegKey saver(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver\\").c_str(),
                 KEY_ALL_ACCESS, true);
    saver.WriteDword("SetScreensaver", 1);
    saver.WriteDword("LoopLocalId", localLoop);
    saver.WriteDword("NewData", 0);
  }

  // Each event with the frame it names and what was committed when it came.
  struct Heard {
    std::string name;
    DWORD frame;
    std::string committed;
  };
  void Listen() {
    SetNotificationListener([this](const CString& name, CPropertyBag* bag) {
      const auto* frame = bag ? static_cast<DWORD*>(bag->GetValue("FrameId")) : nullptr;
      heard.push_back({name.str(), frame ? *frame : 0, Committed()});
    });
  }
  std::vector<std::string> HeardNames() const {
    std::vector<std::string> names;
    for (const Heard& event : heard)
      names.push_back(event.name);
    return names;
  }

  std::vector<Heard> heard;
};

TEST_F(NotificationBatchTest, EventsFollowTheCommitInOrderAndTheScreenSaverHearsLast) {
  Start();
  ShowOnScreenSaver(kLocalLoop);
  std::vector<std::string> insideBatch;
  std::vector<DWORD> newDataInside;
  Manager()->SetBatchedJobHook([&](size_t) {
    insideBatch.push_back(Committed());
    newDataInside.push_back(NewData());
  });
  Listen();

  Apply({Added(21, "first"), Updated(kStoredFrame, "changed"), Comment(31, kStoredFrame),
         Added(22, "second")});

  const std::string all = "11|changed;21|first;22|second;1 comments";
  EXPECT_EQ(Committed(), all);
  // Inside the batch nothing is visible to others yet; the screen saver is
  // told only after the commit.
  EXPECT_EQ(insideBatch, std::vector<std::string>(4, "11|stored;0 comments"));
  EXPECT_EQ(newDataInside, std::vector<DWORD>(4, 0));
  EXPECT_EQ(NewData(), 1u);
  EXPECT_EQ(HeardNames(),
            (std::vector<std::string>{"FrameAdded", "FrameUpdated", "CommentAdded", "FrameAdded"}));
  for (const Heard& event : heard)
    EXPECT_EQ(event.committed, all) << event.name << " came before the commit";
}

TEST_F(NotificationBatchTest, ABatchTakesNoMoreJobsOnceItsTimeHasRun) {
  configured.notificationBatchMs = 0;
  Start();
  std::vector<std::string> insideBatch;
  Manager()->SetBatchedJobHook([&](size_t) { insideBatch.push_back(Committed()); });

  Apply({Added(21, "a"), Added(22, "b"), Added(23, "c")});

  // Each job got its own commit, so a waiting window had the lock between.
  EXPECT_EQ(insideBatch, (std::vector<std::string>{"11|stored;0 comments",
                                                   "11|stored;21|a;0 comments",
                                                   "11|stored;21|a;22|b;0 comments"}));
  EXPECT_EQ(Committed(), "11|stored;21|a;22|b;23|c;0 comments");
}

TEST_F(NotificationBatchTest, WithoutAPaceNothingWaitsBetweenNotifications) {
  Start();
  waits.Clear();
  Apply({Added(21, "a"), Updated(kStoredFrame, "b"), Comment(31, kStoredFrame), Added(22, "c")});
  EXPECT_EQ(Committed(), "11|b;21|a;22|c;1 comments");
  const std::vector<DWORD> waited = waits.Waits();
  EXPECT_EQ(std::count(waited.begin(), waited.end(), 0u), 0) << "a pause of nothing is no pause";
}

TEST_F(NotificationBatchTest, AFailingJobTakesOnlyWhatItsTransactionHeld) {
  // A refusal of one statement rolls back that job alone; one that ends the
  // whole transaction (as a full disk does) takes the batch's earlier jobs
  // with it, and their events, but the jobs after it are still applied.
  struct Case {
    const char* raise;
    std::vector<DWORD> stored;  // of the three photos, counted from 1
  };
  Start();
  DWORD base = 100;
  for (const Case& test : {Case{"ABORT", {1, 3}}, Case{"ROLLBACK", {3}}}) {
    SCOPED_TRACE(test.raise);
    // The loop's frames are cached, as after the user looked at them.
    CFrameManagerBase().GetAllFramesForLoop(kLocalLoop, std::make_shared<CFrameArray>());
    Run(std::string("CREATE TRIGGER refuse AFTER INSERT ON QV_TAB_FRAME WHEN NEW.CAPTION = "
                    "'refused' BEGIN SELECT RAISE(") +
        test.raise + ", 'refused'); END");
    heard.clear();
    Listen();

    Apply({Added(base + 1, "a"), Added(base + 2, "refused"), Added(base + 3, "c")});
    SetNotificationListener(nullptr);
    Run("DROP TRIGGER refuse");

    std::vector<DWORD> stored;
    for (const std::string& id :
         Rows("SELECT FRAME_ID FROM QV_TAB_FRAME WHERE FRAME_ID > " + std::to_string(base)))
      stored.push_back(static_cast<DWORD>(std::stoul(id)) - base);
    EXPECT_EQ(stored, test.stored);
    std::vector<DWORD> announced;
    for (const Heard& event : heard) {
      EXPECT_EQ(event.name, "FrameAdded");
      announced.push_back(FrameItem(kLocalLoop, event.frame).GetFrameId() - base);
    }
    EXPECT_EQ(announced, test.stored) << "one event for each stored photo, none for the others";
    base += 100;
  }
}

}  // namespace
