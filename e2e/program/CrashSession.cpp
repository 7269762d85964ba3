// qv-crash-session JOURNAL SEED STEPS
//
// A user session that can be killed at any point and started again on the
// same data folder: the data service starts as the program starts it, then
// the session's steps (made from SEED, the same at every start) run through
// the table managers with replication, paced like a person. After each step
// the outcome goes to JOURNAL, written and synced before the next step:
//   <step> ok          the manager accepted the change
//   <step> unconfirmed the change was found made at a start, not confirmed
//   <step> skipped     the step's photo was never made
//   <step> refused     the manager refused the change
// A step found in the journal is not run again. When every step is done the
// session waits for the replication queue to empty, shuts the data service
// down and writes "done". Exit status 0 only then.
//
// Steps: step 0 creates the loop "Crash loop"; later steps add a photo
// ("p<i>"), caption one ("p<k> c<i>"), comment on the loop ("m<i>") or
// remove a photo.
//
// qv-crash-session --notifications JOURNAL BATCH_MS KILL_AT
//
// Applies one fixed batch of another member's news of a joined loop (new
// photos, changed captions, comments), without a pace and with BATCH_MS as
// the time one write transaction may take jobs. With KILL_AT >= 0 the
// process kills itself right after job KILL_AT was applied inside its
// transaction. Otherwise it writes "events <photos added> <comments added>"
// to JOURNAL, the events this run posted, and exits with 0.
#include <fcntl.h>
#include <json-c/json.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/ServiceException.h"
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "e2e/program/CrashScript.h"
#include "foundation/RegKey.h"
#include "platform/imaging/Image.h"
#include "platform/inet/ConnectedState.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/manager/CReplicaManager.h"
#include "webservice/ResourcePath.h"
#include "webservice/json/CNotificationItem.h"

namespace {

using crash_script::kLoopCaption;
using crash_script::MakeScript;
using crash_script::Op;
using crash_script::PhotoToken;
using crash_script::Step;

class Journal {
 public:
  explicit Journal(const std::string& path) : path_(path) {
    std::ifstream in(path);
    std::string line;
    // A line cut short by a kill has no end and counts for nothing.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      const std::string entry = text.substr(start, end - start);
      const size_t space = entry.find(' ');
      if (space != std::string::npos) done_.insert(std::atoi(entry.substr(0, space).c_str()));
    }
    fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) std::exit(3);
    // A torn last line must not join the next one.
    if (!text.empty() && text.back() != '\n') Write("\n");
  }
  bool Done(int step) const { return done_.count(step) != 0; }
  void Record(int step, const char* outcome) {
    Write(std::to_string(step) + " " + outcome + "\n");
    done_.insert(step);
  }
  void Write(const std::string& text) {
    if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::exit(3);
    if (fsync(fd_) != 0) std::exit(3);
  }

 private:
  std::string path_;
  std::set<int> done_;
  int fd_ = -1;
};

// Reads of the local copy with a connection of its own.
class LocalCopy {
 public:
  explicit LocalCopy(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      std::exit(4);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~LocalCopy() { sqlite3_close(db_); }
  // The first column of the first row; empty when there is none.
  std::string One(const std::string& sql, const std::string& parameter = "") {
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) std::exit(4);
    if (!parameter.empty())
      sqlite3_bind_text(statement, 1, parameter.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
      value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
  }
  DWORD Loop() {
    const std::string id = One("SELECT LOCAL_ID FROM QV_TAB_LOOP WHERE CAPTION = ?", kLoopCaption);
    return id.empty() ? 0 : static_cast<DWORD>(std::stoul(id));
  }
  // The photo's local id and caption; 0 when it is not there.
  DWORD Photo(int step, std::string* caption = nullptr) {
    const std::string token = PhotoToken(step);
    const std::string where = " FROM QV_TAB_FRAME WHERE CAPTION = ?1 OR CAPTION LIKE ?1 || ' %'";
    const std::string id = One("SELECT LOCAL_ID" + where, token);
    if (caption) *caption = One("SELECT CAPTION" + where, token);
    return id.empty() ? 0 : static_cast<DWORD>(std::stoul(id));
  }
  bool HasComment(const std::string& text) {
    return !One("SELECT LOCAL_ID FROM QV_TAB_COMMENTS WHERE COMMENT_TEXT = ?", text).empty();
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string WriteJpeg(const std::string& folder, int step, uint32_t width, uint32_t height) {
  platform::Image image;
  if (!image.Create(width, height, 24)) std::exit(5);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = image.GetRow(y);
    for (size_t i = 0; i < image.RowBytes(); ++i)
      row[i] = static_cast<uint8_t>(step * 37 + i * 5 + y * 3);
  }
  std::vector<uint8_t> bytes;
  if (!image.Encode(platform::kImageJpeg, &bytes)) std::exit(5);
  const std::string path =
      folder + "/photo" + std::to_string(step) + "_" + std::to_string(width) + ".jpg";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Whether the step's change is already in the local copy (made by a run
// that was killed before it could record it).
bool AlreadyMade(LocalCopy& local, int index, const Step& step) {
  switch (step.op) {
    case Op::kCreateLoop:
      return local.Loop() != 0;
    case Op::kAddPhoto:
      return local.Photo(index) != 0;
    case Op::kCaption: {
      std::string caption;
      local.Photo(step.photo, &caption);
      return caption == PhotoToken(step.photo) + " c" + std::to_string(index);
    }
    case Op::kComment:
      return local.HasComment("m" + std::to_string(index));
    case Op::kRemove:
      return local.Photo(step.photo) == 0;
  }
  return false;
}

// Runs one step; the journal's outcome word.
const char* RunStep(LocalCopy& local, const std::string& files, int index, const Step& step) {
  const DWORD loop = local.Loop();
  if (step.op != Op::kCreateLoop && loop == 0) return "skipped";
  try {
    switch (step.op) {
      case Op::kCreateLoop: {
        auto item = std::make_shared<CLoopItem>();
        item->SetCaption(kLoopCaption);
        item->SetOwnerName("me");
        item->SetLoopType(1);
        CLoopManagerBase().CreateLoop(item, true);
        return item->GetLocalId() != 0 ? "ok" : "refused";
      }
      case Op::kAddPhoto: {
        auto frame = std::make_shared<CFrameItem>();
        frame->SetLoopId(loop);
        frame->SetCaption(PhotoToken(index).c_str());
        frame->SetAuthorName("me");
        const std::string thumb = WriteJpeg(files, index, 32, 24);
        const std::string zoom = WriteJpeg(files, index, 160, 120);
        return CFrameManagerBase().AddFrameToLoop(frame, thumb.c_str(), zoom.c_str(), true)
                   ? "ok"
                   : "refused";
      }
      case Op::kCaption: {
        const DWORD photo = local.Photo(step.photo);
        if (photo == 0) return "skipped";
        auto frame = std::make_shared<CFrameItem>();
        CFrameManagerBase().GetFrameById(loop, photo, frame);
        frame->SetCaption((PhotoToken(step.photo) + " c" + std::to_string(index)).c_str());
        CFrameManagerBase().UpdateFrame(frame, true);
        return "ok";
      }
      case Op::kComment: {
        auto comment = std::make_shared<CCommentItem>();
        comment->SetLoopId(loop);
        comment->SetCommentText(("m" + std::to_string(index)).c_str());
        comment->SetAuthorName("me");
        CCommentManagerBase().CreateComment(comment, true);
        return "ok";
      }
      case Op::kRemove: {
        const DWORD photo = local.Photo(step.photo);
        if (photo == 0) return "skipped";
        CFrameManagerBase().RemoveFrame(loop, photo, true);
        return "ok";
      }
    }
  } catch (const CServiceException& e) {
    std::fprintf(stderr, "step %d refused: %d %s\n", index, e.GetCode(), e.GetMessage().c_str());
  }
  return "refused";
}

// The batch's loop and what it holds before the batch.
constexpr DWORD kNewsLoop = 900;
constexpr DWORD kNewsLocalLoop = 50;
constexpr int kNewsStored = 20;
constexpr int kNewsItems = 60;

json_object* NewsFrame(DWORD frameId, const std::string& caption) {
  json_object* data = json_object_new_object();
  json_object_object_add(data, "id", json_object_new_int64(frameId));
  json_object_object_add(data, "order", json_object_new_int64(frameId));
  json_object_object_add(data, "caption", json_object_new_string(caption.c_str()));
  json_object_object_add(data, "author", json_object_new_string("Second member"));
  return data;
}

// Item i adds photo 9000+i, changes the caption of stored photo 8001+i/3 or
// adds comment 7000+i on it, by i % 3.
CReplicaManager::NotificationList NewsBatch() {
  CReplicaManager::NotificationList items;
  for (int i = 0; i < kNewsItems; ++i) {
    const DWORD stored = 8001 + static_cast<DWORD>(i / 3);
    int kind = kResourceFramesAdded;
    DWORD id = 9000 + static_cast<DWORD>(i);
    json_object* data = nullptr;
    if (i % 3 == 0) {
      data = NewsFrame(id, "n" + std::to_string(i));
    } else if (i % 3 == 1) {
      kind = kResourceFramesUpdated;
      id = stored;
      data = NewsFrame(id, "u");
    } else {
      kind = kResourceCommentsAdded;
      id = 7000 + static_cast<DWORD>(i);
      data = json_object_new_object();
      json_object_object_add(data, "id", json_object_new_int64(id));
      json_object_object_add(data, "frame", json_object_new_int64(stored));
      json_object_object_add(data, "text", json_object_new_string("nice"));
    }
    items.push_back(std::make_shared<CNotificationItem>(kind, kNewsLoop, id, true, data));
    json_object_put(data);
  }
  return items;
}

int ApplyNews(const std::string& journalPath, DWORD batchMs, long killAt) {
  platform::ForceConnectedStateForTesting(true);
  // An ordinary desktop: no secure screen saver to fetch each new photo for.
  RegKey desktop(HKEY_CURRENT_USER, "Control Panel\\Desktop", KEY_ALL_ACCESS, true);
  desktop.WriteString("ScreenSaverIsSecure", "0");
  ReplicationTimings timings;
  timings.notificationPaceMs = 0;
  timings.notificationBatchMs = batchMs;
  CDataServer* server = CDataServer::Instance();
  server->SetReplicationTimings(timings);
  if (!server->Initialize(false)) return 6;
  server->StartReplication();

  // The joined loop and its stored photos, made once.
  sqlite3* db = nullptr;
  const std::string path = server->GetDataFolder().str() + "/DB/Main.db";
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 4;
  sqlite3_busy_timeout(db, 5000);
  std::string sql = "BEGIN;INSERT OR IGNORE INTO QV_TAB_LOOP VALUES(" +
                    std::to_string(kNewsLocalLoop) + "," + std::to_string(kNewsLoop) +
                    ",'owner','News','','',0,1,1,1,'standard',1000,1,100,2,1,'');";
  for (int i = 1; i <= kNewsStored; ++i) {
    const std::string id = std::to_string(8000 + i);
    sql += "INSERT OR IGNORE INTO QV_TAB_FRAME VALUES(" + std::to_string(i) + "," + id + "," +
           std::to_string(kNewsLocalLoop) + ",'s'," + id + ",0,'',1,0,1,0,'Second member','','',"
           "'',0,144,1);";
  }
  sql += "COMMIT;";
  const int made = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  if (made != SQLITE_OK) return 4;

  int photos = 0;
  int comments = 0;
  SetNotificationListener([&](const CString& name, CPropertyBag*) {
    photos += name.str() == "FrameAdded" ? 1 : 0;
    comments += name.str() == "CommentAdded" ? 1 : 0;
  });
  std::shared_ptr<CReplicaManager> manager = server->GetReplicaManager();
  if (!manager) return 7;
  manager->SetBatchedJobHook([killAt](size_t index) {
    if (killAt >= 0 && index == static_cast<size_t>(killAt)) kill(getpid(), SIGKILL);
  });
  manager->RunNotificationJobs(manager->BuildNotificationJobs(NewsBatch()));
  SetNotificationListener(nullptr);
  manager.reset();
  CDataServer::DestroyInstance();
  Journal journal(journalPath);
  journal.Write("events " + std::to_string(photos) + " " + std::to_string(comments) + "\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--notifications") {
    return ApplyNews(argv[2], static_cast<DWORD>(std::stoul(argv[3])), std::stol(argv[4]));
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: qv-crash-session JOURNAL SEED STEPS\n"
                 "       qv-crash-session --notifications JOURNAL BATCH_MS KILL_AT\n");
    return 2;
  }
  const std::vector<Step> script =
      MakeScript(static_cast<unsigned>(std::stoul(argv[2])), std::atoi(argv[3]));
  Journal journal(argv[1]);
  platform::ForceConnectedStateForTesting(true);

  // Short waits: a killed run's successor must not sit out long retries.
  ReplicationTimings timings;
  timings.retryWaitMs = 20;
  timings.retryWaitMaxMs = 200;
  timings.generationRetryWaitMs = 20;
  timings.sessionRetryWaitMs = 20;
  timings.sessionBusyWaitMs = 100;
  timings.sessionRefusedPauseMs = 50;
  CDataServer* server = CDataServer::Instance();
  server->SetReplicationTimings(timings);
  if (!server->Initialize(false)) return 6;
  server->StartReplication();

  const std::string data = server->GetDataFolder().str();
  const std::string files = data + "/session-files";
  std::system(("mkdir -p '" + files + "'").c_str());
  {
    LocalCopy local(data + "/DB/Main.db");
    for (size_t i = 0; i < script.size(); ++i) {
      const int index = static_cast<int>(i);
      if (journal.Done(index)) continue;
      if (AlreadyMade(local, index, script[i])) {
        journal.Record(index, "unconfirmed");
        continue;
      }
      journal.Record(index, RunStep(local, files, index, script[i]));
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  }

  std::shared_ptr<CReplicaManager> manager = server->GetReplicaManager();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (manager && manager->GetQueueLength() != 0) {
    if (std::chrono::steady_clock::now() > give_up) return 7;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  manager.reset();
  CDataServer::DestroyInstance();
  journal.Write("done\n");
  return 0;
}
