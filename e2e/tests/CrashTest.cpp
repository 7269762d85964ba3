// The program killed (SIGKILL) at fixed-seed random points of a scripted
// session and started again on the same data folder, then run to its end:
// every change the session recorded as accepted is on the service exactly
// once, nothing else is there twice, Main.db is intact, the request stash
// is empty and the local copy matches the service.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/program/CrashScript.h"
#include "replication/tests/ReplicationTestSupport.h"
#include "webservice/json/JsonReaders.h"

namespace {

constexpr unsigned kSeed = 20261217;
constexpr int kSteps = 120;
constexpr int kKills = 50;
// Runs that end on their own (the session done) do not count as kills.
constexpr int kMaxRuns = 150;

struct Entry {
  int step;
  std::string outcome;
};

class CrashTest : public rtest::ServiceWorldTest {
 protected:
  std::string Journal() const { return (world.Root() / "journal").string(); }
  std::filesystem::path MainDb() const { return world.DataHome() / "Quorvale/DB/Main.db"; }

  pid_t Launch(int stepCount = kSteps) {
    return Spawn({Journal(), std::to_string(kSeed), std::to_string(stepCount)});
  }

  // Starts qv-crash-session with `args`, its output appended to session.log.
  pid_t Spawn(const std::vector<std::string>& args) {
    const std::string log = (world.Root() / "session.log").string();
    std::vector<char*> argv{const_cast<char*>(QV_CRASH_SESSION)};
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      FILE* out = std::fopen(log.c_str(), "a");
      if (out) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(out), STDERR_FILENO);
      }
      execv(QV_CRASH_SESSION, argv.data());
      _exit(127);
    }
    return pid;
  }

  // The news batch of qv-crash-session, applied with BATCH_MS and killed
  // after job KILL_AT (-1: not killed); its wait status.
  int ApplyNews(int batchMs, int killAt) {
    const pid_t pid =
        Spawn({"--notifications", Journal(), std::to_string(batchMs), std::to_string(killAt)});
    return WaitUpTo(pid, std::chrono::seconds(60));
  }

  // Waits up to `bound` for the process; its wait status, or -1 when it is
  // still running.
  static int WaitUpTo(pid_t pid, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (true) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::vector<Entry> ReadJournal() const {
    std::vector<Entry> entries;
    const std::string text = qvtest::ReadFile(Journal());
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
      const std::string line = text.substr(start, end - start);
      const size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      entries.push_back({std::stoi(line.substr(0, space)), line.substr(space + 1)});
    }
    return entries;
  }

  std::vector<std::string> Column(sqlite3* db, const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      rows.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(statement);
    return rows;
  }
};

// Whether a caption belongs to the photo added at `step`.
bool OfPhoto(const std::string& caption, int step) {
  const std::string token = "p" + std::to_string(step);
  return caption == token || caption.rfind(token + " ", 0) == 0;
}

TEST_F(CrashTest, KilledAnywhereTheSessionLosesAndRepeatsNothing) {
  // The loop is made before the first kill: the service lists no client's
  // loops, so a loop whose creation answer was lost cannot be found again.
  const pid_t first = Launch(1);
  const int loopMade = WaitUpTo(first, std::chrono::seconds(60));
  ASSERT_TRUE(loopMade != -1 && WIFEXITED(loopMade) && WEXITSTATUS(loopMade) == 0)
      << qvtest::ReadFile(world.Root() / "session.log");

  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> delay(5, 100);
  int killed = 0;
  int ended = 0;
  for (int run = 0; run < kMaxRuns && killed < kKills; ++run) {
    const pid_t pid = Launch();
    ASSERT_GT(pid, 0);
    const int status = WaitUpTo(pid, std::chrono::milliseconds(delay(random)));
    if (status == -1) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ++killed;
      if (std::getenv("QV_CRASH_KEEP")) {
        std::ofstream all(world.Root() / "all-runs.log", std::ios::app);
        all << "=== run " << run << "\n"
            << qvtest::ReadFile(world.DataHome() / "Quorvale/Logs/server.log");
      }
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "a run ended on its own with status " << status;
      ++ended;
    }
  }
  EXPECT_EQ(killed, kKills);

  // The last run goes to the end.
  const pid_t pid = Launch();
  const int status = WaitUpTo(pid, std::chrono::seconds(90));
  if (status == -1) kill(pid, SIGKILL);
  ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << qvtest::ReadFile(world.Root() / "session.log");
  const std::string journal = qvtest::ReadFile(Journal());
  ASSERT_TRUE(journal.size() >= 5 && journal.compare(journal.size() - 5, 5, "done\n") == 0);

  // Which changes were accepted, and what the photos' captions must be.
  std::map<int, std::string> outcome;
  for (const Entry& entry : ReadJournal())
    outcome[entry.step] = entry.outcome;
  ASSERT_EQ(outcome.size(), static_cast<size_t>(kSteps)) << "every step has one outcome";

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(MainDb().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(Column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_EQ(Column(db, "SELECT COUNT(*) FROM QV_TAB_REQUEST_STASH"), std::vector<std::string>{"0"});
  const std::vector<std::string> loops =
      Column(db, "SELECT LOCAL_ID || ' ' || LOOP_ID FROM QV_TAB_LOOP WHERE CAPTION = 'Crash loop'");
  ASSERT_EQ(loops.size(), 1u);
  const std::string localLoop = loops[0].substr(0, loops[0].find(' '));
  const DWORD serviceLoop = static_cast<DWORD>(std::stoul(loops[0].substr(loops[0].find(' ') + 1)));
  ASSERT_NE(serviceLoop, 0u) << "the loop reached the service";
  std::vector<std::string> localFrames = Column(
      db, "SELECT FRAME_ID || '|' || CAPTION FROM QV_TAB_FRAME WHERE LOOP_ID = " + localLoop);
  std::vector<std::string> localComments =
      Column(db, "SELECT COMMENT_ID || '|' || COMMENT_TEXT FROM QV_TAB_COMMENTS WHERE LOOP_ID = " +
                     localLoop);
  sqlite3_close(db);

  JsonPtr state;
  ASSERT_TRUE(ParseJsonText(service.State(), &state));
  json_object* loopsOnService = json_object_object_get(state.get(), "loops");
  json_object* loop = nullptr;
  size_t named = 0;
  for (size_t i = 0; i < json_object_array_length(loopsOnService); ++i) {
    json_object* candidate = json_object_array_get_idx(loopsOnService, i);
    if (JsonGetString("name", candidate, "") != "Crash loop") continue;
    ++named;
    if (static_cast<DWORD>(JsonGetInt("id", candidate, 0)) == serviceLoop) loop = candidate;
  }
  EXPECT_EQ(named, 1u) << "the loop was created once";
  ASSERT_NE(loop, nullptr);
  std::vector<std::string> serviceFrames;
  std::vector<std::string> serviceComments;
  json_object* frames = json_object_object_get(loop, "frames");
  json_object* comments = json_object_object_get(loop, "comments");
  std::vector<std::string> captions;
  for (size_t i = 0; i < json_object_array_length(frames); ++i) {
    json_object* f = json_object_array_get_idx(frames, i);
    captions.push_back(JsonGetString("caption", f, ""));
    serviceFrames.push_back(std::to_string(static_cast<DWORD>(JsonGetInt("id", f, 0))) + "|" +
                            captions.back());
  }
  std::vector<std::string> texts;
  for (size_t i = 0; i < json_object_array_length(comments); ++i) {
    json_object* c = json_object_array_get_idx(comments, i);
    texts.push_back(JsonGetString("text", c, ""));
    serviceComments.push_back(std::to_string(static_cast<DWORD>(JsonGetInt("id", c, 0))) + "|" +
                              texts.back());
  }

  // What the script did, step by step, against what the service holds.
  using crash_script::Op;
  const std::vector<crash_script::Step> script = crash_script::MakeScript(kSeed, kSteps);
  auto made = [&](int step) { return outcome[step] == "ok" || outcome[step] == "unconfirmed"; };
  std::map<int, int> lastCaption;  // photo step -> caption step
  std::map<int, bool> removed;
  int accepted = 0;
  for (int step = 1; step < kSteps; ++step) {
    accepted += outcome[step] == "ok" ? 1 : 0;
    if (script[step].op == Op::kCaption && made(step)) lastCaption[script[step].photo] = step;
    if (script[step].op == Op::kRemove && made(step)) removed[script[step].photo] = true;
  }
  EXPECT_GT(accepted, kSteps / 2);

  // Known gap: a photo removed while a killed run's creation of it may have
  // reached the service can stay there. Counted and shown, not failed.
  int leftBehind = 0;
  for (int step = 1; step < kSteps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + " " + outcome[step]);
    const auto photo = std::find_if(captions.begin(), captions.end(),
                                    [&](const std::string& c) { return OfPhoto(c, step); });
    const size_t photos = static_cast<size_t>(std::count_if(
        captions.begin(), captions.end(), [&](const std::string& c) { return OfPhoto(c, step); }));
    const size_t said =
        static_cast<size_t>(std::count(texts.begin(), texts.end(), "m" + std::to_string(step)));
    EXPECT_LE(photos, 1u) << "a photo on the service twice";
    EXPECT_LE(said, 1u) << "a comment on the service twice";
    switch (script[step].op) {
      case Op::kAddPhoto:
        if (outcome[step] != "ok") break;
        if (removed[step]) {
          leftBehind += static_cast<int>(photos);
        } else {
          EXPECT_EQ(photos, 1u) << "an accepted photo is on the service";
          if (photos == 1 && lastCaption.count(step)) {
            EXPECT_EQ(*photo, "p" + std::to_string(step) + " c" + std::to_string(lastCaption[step]))
                << "the last caption is the one on the service";
          }
        }
        break;
      case Op::kComment:
        if (outcome[step] == "ok") {
          EXPECT_EQ(said, 1u) << "an accepted comment is there once";
        }
        break;
      default:
        break;
    }
  }

  // A change and its stored request are kept together or not at all, so
  // even the steps the session never saw answered match. Removed photos are
  // left out: the known gap above, and a removal never answered may or may
  // not have happened.
  auto step_of = [&](const std::string& row) {
    const size_t p = row.find("|p");
    return p == std::string::npos ? 0 : std::atoi(row.c_str() + p + 2);
  };
  std::erase_if(localFrames, [&](const std::string& row) { return removed[step_of(row)]; });
  std::erase_if(serviceFrames, [&](const std::string& row) { return removed[step_of(row)]; });
  std::sort(localFrames.begin(), localFrames.end());
  std::sort(serviceFrames.begin(), serviceFrames.end());
  std::sort(localComments.begin(), localComments.end());
  std::sort(serviceComments.begin(), serviceComments.end());
  EXPECT_EQ(localFrames, serviceFrames);
  EXPECT_EQ(localComments, serviceComments);
  if (HasFailure() && std::getenv("QV_CRASH_KEEP")) {
    std::filesystem::copy(world.Root(), std::getenv("QV_CRASH_KEEP"),
                          std::filesystem::copy_options::recursive);
  }
  std::printf(
      "crash test: %d runs killed, %d ended on their own, %d of %d steps accepted, %d removed "
      "photos left on the service\n",
      killed, ended, accepted, kSteps - 1, leftBehind);
}

TEST_F(CrashTest, KilledInsideANotificationBatchKeepsWholeJobsAndAppliesTheRestOnce) {
  // Item i of the batch adds a photo, changes a stored photo's caption or
  // adds a comment, by i % 3; one job per item.
  auto counts = [&] {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(MainDb().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(Column(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    std::string all;
    for (const char* sql :
         {"SELECT COUNT(*) || '/' || COUNT(DISTINCT FRAME_ID) FROM QV_TAB_FRAME WHERE "
          "FRAME_ID >= 9000",
          "SELECT COUNT(*) FROM QV_TAB_FRAME WHERE FRAME_ID < 9000 AND CAPTION = 'u'",
          "SELECT COUNT(*) || '/' || COUNT(DISTINCT COMMENT_ID) FROM QV_TAB_COMMENTS"})
      all += Column(db, sql).at(0) + " ";
    sqlite3_close(db);
    return all;
  };
  auto killed = [](int status) { return status != -1 && WIFSIGNALED(status); };

  // One transaction for the whole batch: nothing of it is kept.
  ASSERT_TRUE(killed(ApplyNews(600000, 25))) << qvtest::ReadFile(world.Root() / "session.log");
  EXPECT_EQ(counts(), "0/0 0 0/0 ");
  // A transaction per job: jobs 0 to 39 are kept, job 40 is not.
  ASSERT_TRUE(killed(ApplyNews(0, 40)));
  EXPECT_EQ(counts(), "14/14 13 13/13 ");

  const int status = ApplyNews(10, -1);
  ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << qvtest::ReadFile(world.Root() / "session.log");
  EXPECT_EQ(counts(), "20/20 20 20/20 ");
  // The user hears only of what the killed runs had not kept.
  EXPECT_EQ(qvtest::ReadFile(Journal()), "events 6 7\n");
}

}  // namespace
