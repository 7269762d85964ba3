/*
 * Gives message list tests a fixture whose time, database contents and events are under the test's
 * control. The fixture installs the fake timer in the message list during SetUp, so nothing
 * scheduled through it runs until the test fires it. A test then calls Start, arranges rows
 * through a second connection to Main.db, posts events with the free functions and fires the
 * timer. What the list holds is read back by walking it, and what it announced by draining the
 * event window and reading its counts and keys. The service must be started before rows are added,
 * since Start is what opens that connection.
 */
#pragma once
// A private world with the data service started offline (Main.db, image
// caches, the message list as its notification listener), plain sqlite3
// access to Main.db for arranging loops, photos and comments, a timer the
// test fires itself, and a window that records the events the list posts.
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
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/messages/CMessageList.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/WindowTestSupport.h"

namespace mtest {

// Records every start and kill; fires only when the test says so.
class FakeTimer : public IMessageTimer {
 public:
  // A record outlives its timer: firing or killing empties only the pending map, so a test can
  // still check the delay of a timer that is gone.
  struct Started {
    UINT id;
    UINT delay;
    UINT resolution;
    std::function<void()> callback;
  };

  // Ids count up from 1, so 0 is not handed out for a started timer. The record takes a copy of
  // the callback before the pending map takes it by move; in the other order the record would hold
  // a moved-from function.
  UINT Start(UINT delayMs, UINT resolutionMs, std::function<void()> callback) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const UINT id = ++next_id_;
    started_.push_back({id, delayMs, resolutionMs, callback});
    pending_[id] = std::move(callback);
    return id;
  }
  // The id is recorded even when that timer has already fired or was never started; erasing an
  // absent id does nothing.
  void Kill(UINT timerId) override {
    std::lock_guard<std::mutex> lock(mutex_);
    killed_.push_back(timerId);
    pending_.erase(timerId);
  }

  // Runs the pending callbacks as the timer thread would (no lock held).
  void FirePending() {
    // Taking the whole map out first lets a callback call Start or Kill without deadlocking on the
    // mutex. A timer started by a callback waits for the next FirePending, and a Kill from a
    // callback no longer stops one already taken. Callbacks run in id order, which is start order.
    std::map<UINT, std::function<void()>> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      due.swap(pending_);
    }
    for (auto& [id, callback] : due)
      callback();
  }
  std::vector<Started> Starts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  std::vector<UINT> Kills() {
    std::lock_guard<std::mutex> lock(mutex_);
    return killed_;
  }
  size_t Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
  }

 private:
  std::mutex mutex_;
  UINT next_id_ = 0;
  std::vector<Started> started_;
  std::vector<UINT> killed_;
  std::map<UINT, std::function<void()>> pending_;
};

// A window on its own thread subscribed to "NewMessage" and
// "NewMessageThreshold"; it keeps the "notifyKey" of each threshold event.
class EventWindow {
 public:
  static constexpr UINT kNewMessage = WM_APP + 11;
  static constexpr UINT kThreshold = WM_APP + 12;

  EventWindow() {
    // The handler is set before the window thread exists, so no message can arrive without it. It
    // runs on that thread, hence the lock around the keys.
    log_.handler = [this](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
      if ((message == kNewMessage || message == kThreshold) && wParam) {
        auto* bag = reinterpret_cast<CPropertyBag*>(wParam);
        if (message == kThreshold) {
          auto* key = static_cast<CString*>(bag->GetValue(QVBagKey::notifyKey));
          std::lock_guard<std::mutex> lock(mutex_);
          keys_.push_back(key ? key->str() : "<none>");
        }
        bag->Release();
      }
      return std::nullopt;
    };
    thread_ = std::make_unique<qvtest::WindowThread>(&log_);
    NotificationCenter::Instance()->Subscribe(thread_->window(), kNewMessage, QVEvent::NewMessage);
    NotificationCenter::Instance()->Subscribe(thread_->window(), kThreshold,
                                              QVEvent::NewMessageThreshold);
  }
  ~EventWindow() {
    // Unsubscribing comes first because it needs the window handle, which goes away with the
    // thread.
    NotificationCenter::Instance()->UnsubscribeWindow(thread_->window());
    thread_.reset();
  }

  size_t NewMessages() { return log_.Count(kNewMessage); }
  size_t Thresholds() { return log_.Count(kThreshold); }
  std::vector<std::string> ThresholdKeys() {
    std::lock_guard<std::mutex> lock(mutex_);
    return keys_;
  }
  // A marker event through the same queue: once it is seen, everything
  // posted before it has been seen too.
  void Drain() {
    // Counting from the current total lets Drain be called repeatedly: after one earlier call the
    // count is 1, and this call waits for 2.
    const size_t before = log_.Count(WM_APP + 13);
    PostMessage(thread_->window(), WM_APP + 13, 0, 0);
    EXPECT_TRUE(qvtest::WaitFor([&] { return log_.Count(WM_APP + 13) > before; }));
  }

 private:
  qvtest::MessageLog log_;
  std::mutex mutex_;
  std::vector<std::string> keys_;
  std::unique_ptr<qvtest::WindowThread> thread_;
};

// The events as the replication workers post them.
inline void PostFrameEvent(const char* event, DWORD loopId, DWORD frameId, DWORD loopExists = 1) {
  // The arguments are key and value pairs closed by "end".
  PostNotification(event, QVBagKey::LoopId, loopId, QVBagKey::FrameId, frameId, QVBagKey::IsPlaying,
                   1, QVBagKey::LoopExist, loopExists, "end");
}
inline void PostComment(DWORD loopId, DWORD commentId, DWORD loopExists = 1) {
  // Frame id 0 means the comment names no photo, only the loop.
  PostNotification(QVEvent::CommentAdded, QVBagKey::LoopId, loopId, QVBagKey::FrameId, 0,
                   QVBagKey::CommentId, commentId, QVBagKey::LoopExist, loopExists, "end");
}
inline void PostMember(DWORD loopId, const char* name) {
  PostNotification(QVEvent::SubscriberAdded, QVBagKey::LoopId, loopId, QVBagKey::SubscriberName,
                   CString(name), "end");
}
inline void PostLoopRemoved(DWORD loopId, const char* caption) {
  PostNotification(QVEvent::RemoteLoopRemoved, QVBagKey::LoopId, loopId, QVBagKey::LoopCaption,
                   CString(caption), QVBagKey::LoopOwner, CString("owner"), QVBagKey::IsPlaying, 0,
                   "end");
}

class MessageListWorld : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    RegKey root(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true);
    SetGeneralSettings(1, 1);
    CMessageList::SetTimerForTesting(timer);
  }
  void TearDown() override {
    // The test's own connection is closed before the service shuts down, and the fake timer stays
    // installed until the service is gone, so the shutdown still uses it.
    CloseRaw();
    CDataServer::DestroyInstance();
    CMessageList::SetTimerForTesting(nullptr);
  }

  static void SetGeneralSettings(DWORD notifyUpdates, DWORD minimumCount) {
    RegKey general(HKEY_CURRENT_USER,
                   (std::string(GetRegistryRoot()) + "\\Settings\\General").c_str(), KEY_ALL_ACCESS,
                   true);
    general.WriteDword("NotifyUpdates", notifyUpdates);
    general.WriteDword("MinimumMessageCount", minimumCount);
  }

  // Starts the data service offline and opens Main.db beside it.
  void Start() {
    // The service comes first because sqlite3_open also accepts a file that does not exist yet,
    // and the helpers below need the tables in place.
    ASSERT_TRUE(CDataServer::Instance()->Initialize(true));
    ASSERT_EQ(sqlite3_open(DbFile("Main.db").c_str(), &raw_), SQLITE_OK);
    // The service has Main.db open too, so a statement here waits up to five seconds for a lock
    // instead of failing at once.
    sqlite3_busy_timeout(raw_, 5000);
  }
  // Shuts the data service down (saving the list) and starts it again.
  void Restart() {
    CloseRaw();
    CDataServer::DestroyInstance();
    Start();
  }
  void CloseRaw() {
    if (raw_) sqlite3_close(raw_);
    // Clearing the pointer makes a second call harmless, as when TearDown follows a test that
    // already closed the connection.
    raw_ = nullptr;
  }

  CMessageList* List() { return CMessageList::Instance(); }
  std::filesystem::path DataFolder() const { return world.DataHome() / "Quorvale"; }
  std::filesystem::path DbFile(const std::string& name) const { return DataFolder() / "DB" / name; }

  void Run(const std::string& sql) {
    char* error = nullptr;
    // A failed assertion leaves only this helper, so the calling test runs on, marked as failed.
    ASSERT_EQ(sqlite3_exec(raw_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << sql;
  }
  void AddLoop(unsigned localId, const std::string& caption, int loopType) {
    // The values follow the table's column order with no column list, so a schema change must be
    // matched here. The caption is pasted into a quoted literal and must not contain an
    // apostrophe.
    Run("INSERT INTO QV_TAB_LOOP VALUES(" + std::to_string(localId) + ",0,'owner','" + caption +
        "','about','tag',1,0,0,1,'photo',200,100,100," + std::to_string(loopType) + ",1,'')");
  }
  void AddFrame(unsigned loopId, unsigned localId, const std::string& author, bool mine = false) {
    // The loop comes first in the parameters but third in the row: AddFrame(1, 2, "ann") inserts
    // 2, 0, 1 and so on. AddComment takes its own local id first.
    Run("INSERT INTO QV_TAB_FRAME VALUES(" + std::to_string(localId) + ",0," +
        std::to_string(loopId) + ",'photo',1,0,'',1000,2000,1," + (mine ? "1" : "0") + ",'" +
        author + "','','','',0,0,0)");
  }
  void AddComment(unsigned localId, unsigned loopId, unsigned frameId, const std::string& author) {
    Run("INSERT INTO QV_TAB_COMMENTS VALUES(" + std::to_string(localId) + ",0," +
        std::to_string(loopId) + "," + std::to_string(frameId) + ",'" + author + "','hi',100)");
  }

  // Every message, newest first.
  std::vector<CMessageItem> Walk() {
    // One item is reused for the walk and copied into the result at each step. An empty list gives
    // an empty vector.
    std::vector<CMessageItem> all;
    CMessageItem message;
    for (bool more = List()->GetFirstMessage(message); more;
         more = List()->GetNextMessage(message)) {
      all.push_back(message);
    }
    return all;
  }
  std::shared_ptr<FakeTimer> timer = std::make_shared<FakeTimer>();

 private:
  sqlite3* raw_ = nullptr;
};

}  // namespace mtest
