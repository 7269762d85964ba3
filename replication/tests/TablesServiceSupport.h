/*
 * Sets up tests that compare two sides of the same data: local rows, read over a plain sqlite3
 * connection, and the service's JSON state, parsed into StoredLoop values. The free functions put
 * loops, frames and comments on the service through a session agent, while the fixture's row
 * helpers write straight into the local tables. SetUp installs the caches, session policy, request
 * processor, replicator and queue as shared objects; TearDown withdraws the caches, processor,
 * replicator and queue before the database goes away.
 */
#pragma once
// What the tests of the table managers against the service share: a real
// Main.db and both image caches in the world's data folder, the service
// stand-in with a registered client whose session policy the data layer
// uses (service calls at once through ProcessRemoteRequest, the local
// replicator installed), a replication queue that is not running (so that
// its queued requests can be looked at), pictures, and readers of the
// stand-in's stored state.
#include <json-c/json.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/LoopCache.h"
#include "data/managers/tests/EventCapture.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/ThumbnailCache.h"
#include "platform/imaging/Image.h"
#include "replication/workers/CLocalReplicator.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/workers/CRemoteRequestProcessor.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/tests/ReplicationTestSupport.h"
#include "testsupport/SqlRows.h"
#include "webservice/json/JsonReaders.h"

namespace rtest {

// A JPEG of the given size, as bytes.
inline std::string JpegBytes(uint32_t width = 64, uint32_t height = 48, uint8_t shade = 90) {
  // Each byte's value comes from its column and row, wrapping at 256, so the picture is not one
  // flat colour. With shade 90, row 0 starts 90, 97, 104 and row 1 starts 93; byte 24 of row 0
  // would be 258 and is stored as 2.
  platform::Image image;
  EXPECT_TRUE(image.Create(width, height, 24));
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = image.GetRow(y);
    for (size_t i = 0; i < image.RowBytes(); ++i)
      row[i] = static_cast<uint8_t>(shade + i * 7 + y * 3);
  }
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(image.Encode(platform::kImageJpeg, &bytes));
  return std::string(bytes.begin(), bytes.end());
}

// One frame of a loop as the stand-in stores it.
struct StoredFrame {
  DWORD id = 0;
  std::string caption;
  // ReadStoredLoop passes -1 as the fallback for both sizes and the views, so -1 means that the
  // state had no such value, while 0 is a real count.
  long long imageBytes = 0;
  long long thumbBytes = 0;
  long long views = 0;
};

// One loop as the stand-in stores it.
struct StoredLoop {
  // A loop marked deleted can still be listed in the state, so found and deleted may both be true.
  bool found = false;
  bool deleted = false;
  std::string caption;
  std::vector<StoredFrame> frames;
  std::vector<std::string> comments;
};

// Text that does not parse and an id that is not listed both give the default StoredLoop, with
// found false.
inline StoredLoop ReadStoredLoop(const std::string& stateJson, DWORD loopId) {
  StoredLoop stored;
  JsonPtr state;
  if (!ParseJsonText(stateJson, &state)) return stored;
  json_object* loops = json_object_object_get(state.get(), "loops");
  for (size_t i = 0; loops && i < json_object_array_length(loops); ++i) {
    json_object* loop = json_object_array_get_idx(loops, i);
    if (static_cast<DWORD>(JsonGetInt("id", loop, 0)) != loopId) continue;
    stored.found = true;
    stored.deleted = JsonGetBool("deleted", loop, false);
    stored.caption = JsonGetString("name", loop, "");
    json_object* frames = json_object_object_get(loop, "frames");
    for (size_t f = 0; frames && f < json_object_array_length(frames); ++f) {
      json_object* frame = json_object_array_get_idx(frames, f);
      stored.frames.push_back(
          {static_cast<DWORD>(JsonGetInt("id", frame, 0)), JsonGetString("caption", frame, ""),
           JsonGetInt("imageBytes", frame, -1), JsonGetInt("thumbBytes", frame, -1),
           JsonGetInt("views", frame, -1)});
    }
    json_object* comments = json_object_object_get(loop, "comments");
    for (size_t c = 0; comments && c < json_object_array_length(comments); ++c)
      stored.comments.push_back(JsonGetString("text", json_object_array_get_idx(comments, c), ""));
  }
  return stored;
}

// An agent of `client` with its service open.
inline std::unique_ptr<CSessionAgent> Agent(std::shared_ptr<CSessionPolicy> client) {
  // EXPECT rather than ASSERT, because an ASSERT can only stand in a function returning void;
  // after a failed check the agent is still built.
  EXPECT_EQ(client->EnsureSession(), CSessionPolicy::kSessionValid);
  auto agent = std::make_unique<CSessionAgent>(client);
  agent->OpenService(false);
  return agent;
}
// A loop of `client` on the service; its id.
inline DWORD ServiceLoop(CSessionAgent& agent, const std::string& caption) {
  CLoopItem loop;
  loop.SetCaption(caption);
  loop.SetCollaborative(true);
  loop.SetCommentable(true);
  agent.CreateLoop(loop);
  return loop.GetLoopId();
}
// A frame on the service; its service id.
inline DWORD ServiceFrame(CSessionAgent& agent,
                          DWORD loopId,
                          const std::string& caption,
                          const std::string& jpeg) {
  CFrameItem frame;
  frame.SetLoopId(loopId);
  frame.SetCaption(caption);
  // The picture goes as pointer and length because JPEG data contains zero bytes.
  agent.CreateFrame(frame, jpeg.data(), static_cast<DWORD>(jpeg.size()));
  return frame.GetFrameId();
}
inline DWORD ServiceComment(CSessionAgent& agent,
                            DWORD loopId,
                            DWORD frameId,
                            const std::string& text) {
  CCommentItem comment;
  comment.SetLoopId(loopId);
  comment.SetFrameId(frameId);
  comment.SetCommentText(text);
  agent.CreateComment(comment);
  return comment.GetCommentId();
}

class TablesServiceTest : public ServiceWorldTest {
 protected:
  void SetUp() override {
    ServiceWorldTest::SetUp();
    RegKey general(HKEY_CURRENT_USER,
                   (std::string(GetRegistryRoot()) + "\\Settings\\General").c_str(), KEY_ALL_ACCESS,
                   true);
    // SQLite creates a missing file but not a missing folder, so DB has to exist before Main.db is
    // opened.
    std::filesystem::create_directories(Data() / "DB");
    CDatabaseManager* database = CDatabaseManager::Instance();
    ASSERT_TRUE(database->Open((Data() / "DB/Main.db").c_str()));
    database->OpenConnection();
    // A second connection to the same file, opened after the manager's, lets tests arrange and
    // read rows without the code under test.
    ASSERT_EQ(sqlite3_open((Data() / "DB/Main.db").c_str(), &raw), SQLITE_OK);
    // Waits up to five seconds for a lock held by another connection instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    thumbs = std::make_shared<CImageCache>();
    zooms = std::make_shared<CImageCache>();
    thumbs->Open((Data() / "ThumbCache").c_str(), 0);
    zooms->Open((Data() / "ZoomCache").c_str(), 0);
    SetImageCaches(thumbs, zooms);

    policy = NewClient();
    ASSERT_EQ(policy->EnsureSession(), CSessionPolicy::kSessionValid);
    SetSessionPolicy(policy);
    SetRemoteRequestProcessor(std::make_shared<CRemoteRequestProcessor>(waits.Timings()));
    SetLocalReplicator(std::make_shared<CLocalReplicator>());
    queue = std::make_shared<CReplicaManager>(waits.Timings());
    SetReplicationQueue(queue);
    // The waits are recorded, not slept: a wait of 200 ms adds 200 to fileWaits. The function
    // holds this fixture's address, so TearDown has to remove it.
    CRemoteReplicator::SetLoadFileWait([this](DWORD ms) { fileWaits.push_back(ms); });
  }
  void TearDown() override {
    CRemoteReplicator::SetLoadFileWait(nullptr);
    SetReplicationQueue(nullptr);
    SetRemoteRequestProcessor(nullptr);
    SetLocalReplicator(nullptr);
    // The shared caches are withdrawn before they close, so code that looks them up does not get a
    // closed one.
    SetImageCaches(nullptr, nullptr);
    thumbs->Close();
    zooms->Close();
    CLoopCache::Clear();
    sqlite3_close(raw);
    CDatabaseManager::DestroyInstance();
    ServiceWorldTest::TearDown();
  }

  std::filesystem::path Data() const { return world.DataHome() / "Quorvale"; }

  void Run(const std::string& sql) { qvtest::RunSql(raw, sql); }
  std::vector<std::string> Rows(const std::string& sql) { return qvtest::SqlRows(raw, sql); }
  std::string One(const std::string& sql) { return qvtest::SqlOne(raw, sql); }

  // A local loop row.
  void AddLocalLoop(DWORD localId,
                    DWORD serverId,
                    int loopType = 1,
                    const std::string& caption = "local",
                    long modified = 100) {
    // The values have no column list, so their number and order must match the table.
    // AddLocalLoop(5, 0) starts the row with 5, 0, 'me', 'local' and ends it with 200, 1, 100, 1,
    // 0, 'Mine', where 100 is modified and the 1 after it the loop type.
    Run("INSERT INTO QV_TAB_LOOP VALUES(" + std::to_string(localId) + "," +
        std::to_string(serverId) + ",'me','" + caption + "','','',0,1,1,1,'standard',200,1," +
        std::to_string(modified) + "," + std::to_string(loopType) + ",0,'Mine')");
  }
  // The parameters come in another order than the row: AddLocalFrame(7, 3, 0, "a") writes 3, 0, 7,
  // 'a', that is local id, frame id, loop id.
  void AddLocalFrame(DWORD loopId, DWORD localId, DWORD frameId, const std::string& caption) {
    Run("INSERT INTO QV_TAB_FRAME VALUES(" + std::to_string(localId) + "," +
        std::to_string(frameId) + "," + std::to_string(loopId) + ",'" + caption +
        "',1,0,'',1,0,1,1,'me','','','',0,144,1)");
  }

  // A file holding `bytes` in the temporary folder.
  std::string File(const std::string& name, const std::string& bytes) {
    const auto path = world.Temp() / name;
    qvtest::WriteFile(path, bytes);
    return path.string();
  }

  std::string LoopPath(DWORD loopId, const std::string& rest = "") const {
    return CSessionAgent::loop_path(policy->GetClientId(), loopId) + rest;
  }
  StoredLoop Stored(DWORD loopId) const { return ReadStoredLoop(service.State(), loopId); }

  // Gives the request processor and the queue their timings; declared ahead of queue, so it is
  // destroyed after it.
  RecordedWaits waits;
  std::vector<DWORD> fileWaits;
  std::shared_ptr<CSessionPolicy> policy;
  std::shared_ptr<CReplicaManager> queue;
  std::shared_ptr<CImageCache> thumbs;
  std::shared_ptr<CImageCache> zooms;
  sqlite3* raw = nullptr;
};

}  // namespace rtest
