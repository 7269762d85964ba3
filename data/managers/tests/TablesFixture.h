/*
 * Builds the world each manager test runs in and takes it down again. The constructor opens the
 * database through the manager, then a second raw handle on the same file, then the image caches,
 * which it registers for the code under test. Tests arrange rows with the Add methods and check
 * them with Rows and One, which bypass the manager and its loop cache. ServiceErrorOf turns an
 * expected exception into a pair that can be compared.
 */
#pragma once
// A private world with a real Main.db opened through the database manager,
// both image caches open in the data folder, and plain sqlite3 access to the
// same file for arranging rows and looking at the outcome.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/LoopCache.h"
#include "data/managers/tests/EventCapture.h"
#include "foundation/RegKey.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/SqlRows.h"

namespace qvtest {

class TablesTest : public PrivateWorldTest {
 protected:
  TablesTest() {
    RegKey root(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player", KEY_ALL_ACCESS, true);
    // SQLite creates a database file but not its folder, so the folder has to exist before Open.
    std::filesystem::create_directories(Data() / "DB");
    manager = CDatabaseManager::Instance();
    manager->SetBusyPolicy({20, std::chrono::milliseconds(1)});
    EXPECT_TRUE(manager->Open((Data() / "DB/Main.db").c_str()));
    manager->OpenConnection();
    EXPECT_EQ(sqlite3_open((Data() / "DB/Main.db").c_str(), &raw), SQLITE_OK);
    // The manager has its own connection to this file, so a raw statement can meet a lock; it then
    // waits up to five seconds before giving up.
    sqlite3_busy_timeout(raw, 5000);
    thumbs = std::make_shared<CImageCache>();
    zooms = std::make_shared<CImageCache>();
    thumbs->Open((Data() / "ThumbCache").c_str(), 0);
    zooms->Open((Data() / "ZoomCache").c_str(), 0);
    SetImageCaches(thumbs, zooms);
  }
  ~TablesTest() override {
    // The loop cache is static and outlives the test. Left filled, it would answer for the next
    // test's loops with the same ids.
    CLoopCache::Clear();
    // Unregistered before they are closed, so that nobody can reach a closed cache through the
    // shared pointers.
    SetImageCaches(nullptr, nullptr);
    thumbs->Close();
    zooms->Close();
    sqlite3_close(raw);
    CDatabaseManager::DestroyInstance();
  }

  std::filesystem::path Data() const { return world.DataHome() / "Quorvale"; }

  void Run(const std::string& sql) { qvtest::RunSql(raw, sql); }
  // The rows of a query, each row's columns joined by '|'.
  std::vector<std::string> Rows(const std::string& sql) { return qvtest::SqlRows(raw, sql); }
  std::string One(const std::string& sql) { return qvtest::SqlOne(raw, sql); }

  // Defaults let a test name just the fields it cares about. Designated initializers must follow
  // the declaration order, so shareable comes last.
  struct Loop {
    unsigned localId;
    unsigned loopId = 0;
    std::string caption = "loop";
    long created = 100;
    long modified = 100;
    int loopType = 1;
    int nowPlaying = 0;
    std::string category = "";
    int maxFrames = 200;
    int shareable = 0;
  };
  // Values are given by position and must match the table's column order. Caption and category are
  // pasted into the SQL, so they must not contain a single quote.
  void AddLoop(const Loop& l) {
    Run("INSERT INTO QV_TAB_LOOP VALUES(" + std::to_string(l.localId) + "," +
        std::to_string(l.loopId) + ",'owner','" + l.caption + "','about " + l.caption +
        "','tag',1,0," + std::to_string(l.shareable) + ",1,'photo'," + std::to_string(l.maxFrames) +
        "," + std::to_string(l.created) + "," + std::to_string(l.modified) + "," +
        std::to_string(l.loopType) + "," + std::to_string(l.nowPlaying) + ",'" + l.category + "')");
  }
  // The loop comes first here, although the row starts with the frame's own id: AddFrame(12, 3,
  // 703, 1) is frame 3 of loop 12, known to the service as 703, in position 1.
  void AddFrame(unsigned loopId,
                unsigned localId,
                unsigned frameId,
                unsigned order,
                const std::string& caption = "photo",
                long viewCount = 0) {
    Run("INSERT INTO QV_TAB_FRAME VALUES(" + std::to_string(localId) + "," +
        std::to_string(frameId) + "," + std::to_string(loopId) + ",'" + caption + "'," +
        std::to_string(order) +
        ",90,'http://example.test/#go',1000,2000,1,0,'ann',"
        "'thumb-url','zoom-url','ad-url'," +
        std::to_string(viewCount) + ",144,3000)");
  }
  // Unlike AddFrame, this takes its own local id first. Loop and frame are given by their local
  // ids.
  void AddComment(unsigned localId,
                  unsigned commentId,
                  unsigned loopId,
                  unsigned frameId,
                  long created,
                  const std::string& text = "nice") {
    Run("INSERT INTO QV_TAB_COMMENTS VALUES(" + std::to_string(localId) + "," +
        std::to_string(commentId) + "," + std::to_string(loopId) + "," + std::to_string(frameId) +
        ",'bob','" + text + "'," + std::to_string(created) + ")");
  }
  // A small file to put into an image cache.
  std::string Source(const std::string& name, const std::string& bytes = "image bytes") {
    const auto path = world.Temp() / name;
    WriteFile(path, bytes);
    return path.string();
  }

  CDatabaseManager* manager = nullptr;
  sqlite3* raw = nullptr;
  std::shared_ptr<CImageCache> thumbs;
  std::shared_ptr<CImageCache> zooms;
};

// The code and text of the CServiceException that `action` throws; code -1
// when it throws none.
inline std::pair<int, std::string> ServiceErrorOf(const std::function<void()>& action) {
  // Other exception types pass through and fail the test, so they cannot be mistaken for the -1
  // that means no exception.
  try {
    action();
  } catch (const CServiceException& e) {
    return {e.GetCode(), e.GetMessage()};
  }
  return {-1, ""};
}

}  // namespace qvtest
