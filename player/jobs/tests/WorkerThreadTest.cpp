/*
 * Checks the workers with real threads and windows: the order jobs run in, argument copies,
 * failure logging, named mutexes, and stops that race with a start, a running job or a quit
 * message. Jobs report into Runs or atomics, and the test thread waits for these with WaitFor
 * before it asserts. Gate holds a job in place so that a queue can be filled behind it, and
 * Watchdog ends the process when a repeated race deadlocks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/log/Logger.h"
#include "platform/Win32Errors.h"
#include "platform/window/Messages.h"
#include "platform/window/Window.h"
#include "player/jobs/CLoopOrganizer_Thread.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "player/jobs/CQVThumbView_Thread.h"
#include "player/jobs/CScreenSaverWnd_Thread.h"
#include "replication/dataserver/CDataServer.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Worker = CPlayerContainerWnd_Thread;

class WorkerThreadTest : public qvtest::WindowTest {};

// A gate a job waits at; bounded, so a broken worker fails the test instead
// of hanging it.
class Gate {
 public:
  // Once per gate: setting the promise a second time throws.
  void Open() { promise_.set_value(); }
  // False after ten seconds without Open. Holding ignores the result, so its job ends either way
  // and the worker can still be joined.
  bool Wait() { return future_.wait_for(10s) == std::future_status::ready; }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

// Ends the process when a looped race test outlives its bound, so that a
// deadlock fails at once instead of at the suite's time-out.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds bound)
      : thread_([this, bound] {
          std::unique_lock<std::mutex> lock(mu_);
          if (!cv_.wait_for(lock, bound, [this] { return done_; })) {
            std::fprintf(stderr, "watchdog: the test did not end within %lld s\n",
                         static_cast<long long>(bound.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  // Declared last: the thread starts in the constructor and uses the three fields above at once.
  std::thread thread_;
};

// The jobs' runs, in order.
class Runs {
 public:
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    names_.push_back(name);
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> lock(mu_);
    return names_;
  }
  size_t Size() { return Names().size(); }

 private:
  std::mutex mu_;
  std::vector<std::string> names_;
};

template <class W>
std::shared_ptr<JobRecord<W>> Named(Runs* runs, std::string name) {
  return MakeJob<W>("TestJob", [runs, name](W*) { runs->Add(name); });
}

// A job that tells it has started and then waits at the gate.
template <class W>
std::shared_ptr<JobRecord<W>> Holding(std::atomic<bool>* started, Gate* gate) {
  return MakeJob<W>("HoldingJob", [started, gate](W*) {
    started->store(true);
    gate->Wait();
  });
}

struct OrderCase {
  const char* name;
  bool takeFromFront;
  std::vector<std::pair<std::string, QueueAt>> queued;
  std::vector<std::string> expected;
};

TEST_F(WorkerThreadTest, JobsRunInTheOrderTheFlagsSay) {
  constexpr QueueAt kBack = QueueAt::kBack;
  constexpr QueueAt kFront = QueueAt::kFront;
  const OrderCase cases[] = {
      {"oldest first", true, {{"a", kBack}, {"b", kBack}, {"c", kBack}}, {"a", "b", "c"}},
      {"newest first", false, {{"a", kBack}, {"b", kBack}, {"c", kBack}}, {"c", "b", "a"}},
      {"queued at the front", true, {{"a", kBack}, {"b", kBack}, {"c", kFront}}, {"c", "a", "b"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    Worker worker(nullptr);
    worker.SetTakeFromFront(test.takeFromFront);
    worker.Start();
    std::atomic<bool> started{false};
    Gate gate;
    // The holding job keeps the worker busy until all three jobs are queued; without it, "a" could
    // run before "c" had been queued.
    worker.PostImportJob(Holding<Worker>(&started, &gate));
    ASSERT_TRUE(qvtest::WaitFor([&] { return started.load(); }));
    Runs runs;
    // Queuing c at the front of a, b gives c, a, b, which is taken from the front as it stands.
    // Three jobs at the back give a, b, c, and taking from the back turns that into c, b, a.
    for (const auto& [name, at] : test.queued)
      worker.PostFrameImageJob(Named<Worker>(&runs, name), at);
    gate.Open();
    ASSERT_TRUE(qvtest::WaitFor([&] { return runs.Size() == test.expected.size(); }));
    StopWorkerThread(&worker);
    EXPECT_EQ(runs.Names(), test.expected);
  }
}

TEST_F(WorkerThreadTest, BoundJobsCopyTheirArgumentsAndAreFreedAfterTheirRun) {
  Worker worker(nullptr);
  int32_t loop = 42;
  // BindJob puts 42 into the record here, so the change to 7 below must not reach the worker.
  auto job = BindJob("SetBusyLoop", &Worker::SetBusyLoop, loop);
  std::weak_ptr<JobRecord<Worker>> watch = job;
  loop = 7;
  // Moved, so that the queue holds the only reference and watch can expire once the job has run.
  worker.PostFrameLayoutJob(std::move(job));
  EXPECT_EQ(worker.BusyLoop(), -1);
  worker.Start();
  ASSERT_TRUE(qvtest::WaitFor([&] { return worker.BusyLoop() == 42; }));
  // Waited for, not asserted at once: the worker sets the value inside the job and drops its
  // reference a little later.
  ASSERT_TRUE(qvtest::WaitFor([&] { return watch.expired(); }));
  StopWorkerThread(&worker);
  EXPECT_EQ(worker.DataServer(), CDataServer::Instance());
  CDataServer::DestroyInstance();
}

TEST_F(WorkerThreadTest, StopRightAfterStartAlwaysJoinsAndStoppingAgainDoesNothing) {
  Watchdog watchdog(60s);
  StopWorkerThread(nullptr);
  for (int round = 0; round < 100; ++round) {
    auto worker = std::make_unique<Worker>(nullptr);
    Runs runs;
    worker->Start();
    worker->PostPrefetchJob(Named<Worker>(&runs, "x"));
    worker->Start();
    ASSERT_TRUE(worker->IsRunning());
    StopWorkerThread(worker.get());
    ASSERT_FALSE(worker->HasThread());
    ASSERT_FALSE(worker->IsRunning());
    StopWorkerThread(worker.get());
    // The job ran or stays queued; never both, never twice.
    ASSERT_EQ(runs.Size() + worker->QueuedJobs(), 1u);
  }
  CDataServer::DestroyInstance();
}

// The owner window answers the jobs' notifications on the test thread.
struct Owner {
  qvtest::MessageLog log;
  HWND hwnd = nullptr;
  std::atomic<int> notifies{0};
  std::vector<UINT> codes;  // test thread only

  Owner() {
    // Sent messages run on the thread that owns the window, so the handler fills codes without a
    // lock.
    log.handler = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (message != WM_NOTIFY) return std::nullopt;
      codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
      ++notifies;
      return 1;
    };
    hwnd = qvtest::MakeRecordingWindow(&log);
  }
  ~Owner() { DestroyWindow(hwnd); }
};

// Blocks the calling job until the owner's thread has answered, which is why the header can live
// on this stack. The handler reads only code, so the other fields stay unset.
LRESULT Notify(HWND owner, UINT code) {
  NMHDR header;
  header.code = code;
  return SendMessage(owner, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
}

// The job's send blocks the worker while the stop blocks the test thread, so each would wait for
// the other if the stop served no messages.
TEST_F(WorkerThreadTest, StopServesASynchronousNotifyFromTheRunningJobWithoutDeadlock) {
  Watchdog watchdog(60s);
  for (int round = 0; round < 100; ++round) {
    Owner owner;
    auto worker = std::make_unique<Worker>(owner.hwnd);
    worker->Start();
    std::atomic<bool> started{false};
    std::atomic<LRESULT> answer{0};
    worker->PostFrameImageJob(MakeJob<Worker>("LoadFrameImageJob", [&](Worker* self) {
      started.store(true);
      answer.store(Notify(self->Owner(), 1001));
    }));
    Runs runs;
    // Two jobs wait behind the running one; watch follows the first of them to see when the queue
    // lets it go.
    auto later = Named<Worker>(&runs, "later");
    std::weak_ptr<JobRecord<Worker>> watch = later;
    worker->PostFrameImageJob(std::move(later));
    worker->PostFrameImageJob(Named<Worker>(&runs, "later"));
    ASSERT_TRUE(qvtest::WaitFor([&] { return started.load(); }));
    PostMessage(owner.hwnd, WM_USER + 3, 0, 0);

    // The job waits for our answer, which only the stop's wait gives; what
    // is posted meanwhile is dispatched too.
    StopWorkerThread(worker.get());
    ASSERT_EQ(owner.log.Count(WM_USER + 3), 1u);
    ASSERT_FALSE(worker->HasThread());
    ASSERT_EQ(owner.codes, std::vector<UINT>{1001});
    ASSERT_EQ(answer.load(), 1);
    // The exit was asked for during the job: nothing more ran, and what
    // was queued goes with the worker, unrun.
    ASSERT_EQ(runs.Size(), 0u);
    ASSERT_EQ(worker->QueuedJobs(), 2u);
    ASSERT_FALSE(watch.expired());
    worker.reset();
    ASSERT_TRUE(watch.expired());
    ASSERT_EQ(runs.Size(), 0u);
  }
  CDataServer::DestroyInstance();
}

TEST_F(WorkerThreadTest, QuitDuringAStopWaitsForTheThreadAndIsPostedAgain) {
  Watchdog watchdog(60s);
  for (int round = 0; round < 100; ++round) {
    Owner owner;
    auto worker = std::make_unique<Worker>(owner.hwnd);
    worker->Start();
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    worker->PostImportJob(MakeJob<Worker>("ImportPhotosJob", [&](Worker* self) {
      started.store(true);
      Notify(self->Owner(), 1001);
      // When this arrives after the stop has taken the quit, the send-only wait leaves it in the
      // queue, and the loop below finds it before the quit.
      PostMessage(self->Owner(), WM_USER + 6, 0, 0);
      // Needs a second answer, so the thread cannot end before the stop has served sends past the
      // first one.
      Notify(self->Owner(), 1003);
      finished.store(true);
    }));
    ASSERT_TRUE(qvtest::WaitFor([&] { return started.load(); }));
    // Posted before the stop begins, so the stop's message loop takes it out and goes over to
    // waiting with sent messages only.
    PostQuitMessage(9);

    StopWorkerThread(worker.get());
    // Returned only after the join, with both sends answered.
    ASSERT_FALSE(worker->HasThread());
    ASSERT_TRUE(finished.load());
    ASSERT_EQ(owner.codes, (std::vector<UINT>{1001, 1003}));
    // The quit is there again, with its code, behind anything still posted.
    MSG msg;
    int quits = 0;
    UINT last = 0;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      last = msg.message;
      if (msg.message == WM_QUIT) {
        ++quits;
        ASSERT_EQ(msg.wParam, 9u);
      }
    }
    ASSERT_EQ(quits, 1);
    ASSERT_EQ(last, WM_QUIT);
    worker.reset();
  }
  CDataServer::DestroyInstance();
}

// Keeps the lines logged while it is installed.
class RecordingLogger : public CLogger {
 public:
// Each level takes variable arguments, which can only be passed on as a va_list, so the macro
// writes the same body for all five.
#define QV_RECORDING_LEVEL(Level)                \
  void Level(const char* format, ...) override { \
    va_list args;                                \
    va_start(args, format);                      \
    Record(format, args);                        \
    va_end(args);                                \
  }
  QV_RECORDING_LEVEL(Debug)
  QV_RECORDING_LEVEL(Info)
  QV_RECORDING_LEVEL(Warning)
  QV_RECORDING_LEVEL(Error)
  QV_RECORDING_LEVEL(Fatal)
#undef QV_RECORDING_LEVEL
  void SetLevel(int) override {}
  bool Start() override {
    return true;
  }
  bool Stop() override {
    return true;
  }
  uint64_t BytesWritten() const override {
    return 0;
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }

 private:
  // Called on whichever thread logs, hence the lock. A line longer than 511 characters is cut to
  // fit the buffer.
  void Record(const char* format, va_list args) {
    char line[512];
    vsnprintf(line, sizeof line, format, args);
    std::lock_guard<std::mutex> lock(mu_);
    lines_.emplace_back(line);
  }

  std::mutex mu_;
  std::vector<std::string> lines_;
};

TEST_F(WorkerThreadTest, AThrowingJobIsLoggedWithItsKindAndTheNextJobRuns) {
  auto logger = std::make_shared<RecordingLogger>();
  SetLogger(logger);
  Worker worker(nullptr);
  Runs runs;
  // The first job throws a std::exception, whose text is logged; the second throws an int, which
  // takes the other catch and has only its kind to log.
  worker.PostImportJob(
      MakeJob<Worker>("ImportPhotosJob", [](Worker*) { throw std::runtime_error("disk full"); }));
  worker.PostImportJob(MakeJob<Worker>("MeasureFrameImageJob", [](Worker*) { throw 5; }));
  worker.PostImportJob(Named<Worker>(&runs, "next"));
  worker.Start();
  // "next" was queued last, so its run shows that both failures are behind the worker.
  ASSERT_TRUE(qvtest::WaitFor([&] { return runs.Size() == 1; }));
  StopWorkerThread(&worker);
  SetLogger(nullptr);
  auto lines = logger->Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("ImportPhotosJob"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("disk full"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("MeasureFrameImageJob"), std::string::npos) << lines[1];
  CDataServer::DestroyInstance();
}

// Takes a worker type through its named mutex from start to stop. The name must be free
// beforehand, and runs ends as first, second, after. An ASSERT that fails here only leaves this
// function, so the caller still compares the names.
template <class W>
void ExerciseNamedMutex(const char* name, Runs* runs) {
  ASSERT_EQ(OpenMutex(SYNCHRONIZE, FALSE, name), nullptr);
  W worker;
  worker.Start();
  worker.Start();
  // Made at the start, not owned: another holder of the name can take it.
  HANDLE other = OpenMutex(SYNCHRONIZE, FALSE, name);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
  // While the name is held, another thread can neither queue nor take a
  // job; the holding thread itself may queue (the mutex is recursive).
  std::atomic<bool> queued{false};
  // The queue lock takes the named mutex before the in-process one, so this thread waits without
  // holding the latter. Were it the other way round, queuing "first" below would deadlock.
  std::thread holder_side([&] {
    worker.PostJob(Named<W>(runs, "second"));
    queued.store(true);
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(queued.load()) << "queuing must wait for the named mutex";
  worker.PostJob(Named<W>(runs, "first"));
  ReleaseMutex(other);
  holder_side.join();
  ASSERT_TRUE(qvtest::WaitFor([&] { return runs->Size() == 2; }));
  // Clear drops what is queued; the worker then runs only what comes after.
  ASSERT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
  // The named mutex is held from before this line to the release, so that the worker cannot take
  // "cleared" before Clear drops it.
  worker.PostJob(Named<W>(runs, "cleared"));
  worker.Clear();
  worker.PostJob(Named<W>(runs, "after"));
  ReleaseMutex(other);
  ASSERT_TRUE(qvtest::WaitFor([&] { return runs->Size() == 3; }));
  // An open handle keeps the named mutex in being, so this one must go before the check that the
  // name is free.
  CloseHandle(other);
  worker.Stop();
  EXPECT_FALSE(worker.HasThread());
  // Stopping closes the mutex: the name is free again.
  EXPECT_EQ(OpenMutex(SYNCHRONIZE, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), 2u);
  worker.Stop();
}

TEST_F(WorkerThreadTest, TheOrganizerAndThumbViewWorkersHoldTheirNamedMutexes) {
  {
    SCOPED_TRACE(CLoopOrganizer_Thread::kMutexName);
    Runs runs;
    ExerciseNamedMutex<CLoopOrganizer_Thread>("LOTHREAD", &runs);
    EXPECT_EQ(runs.Names(), (std::vector<std::string>{"first", "second", "after"}));
  }
  {
    SCOPED_TRACE(CQVThumbView_Thread::kMutexName);
    Runs runs;
    ExerciseNamedMutex<CQVThumbView_Thread>("TVTHREAD", &runs);
    EXPECT_EQ(runs.Names(), (std::vector<std::string>{"first", "second", "after"}));
  }
}

TEST_F(WorkerThreadTest, ScreenSaverWorkerRunsItsStartHookFirstAndJoinsAfterANoWaitStop) {
  Watchdog watchdog(60s);
  for (int round = 0; round < 100; ++round) {
    Runs runs;
    // Plain variables written on the worker's thread; they are read after reset has joined it, so
    // no lock is needed.
    std::thread::id hookThread;
    std::thread::id jobThread;
    auto worker = std::make_unique<CScreenSaverWnd_Thread>([&](CScreenSaverWnd_Thread*) {
      hookThread = std::this_thread::get_id();
      runs.Add("hook");
    });
    // Queued before the start, so the job would come first if the hook did not run ahead of the
    // queue.
    worker->PostJob(MakeJob<CScreenSaverWnd_Thread>("GetFrameJob", [&](CScreenSaverWnd_Thread*) {
      jobThread = std::this_thread::get_id();
      runs.Add("job");
    }));
    worker->Start();
    ASSERT_TRUE(qvtest::WaitFor([&] { return runs.Size() == 2; }));
    worker->Stop(CScreenSaverWnd_Thread::StopWait::kNoWait);
    // The thread may still be ending; the destructor waits for it.
    worker.reset();
    ASSERT_EQ(runs.Names(), (std::vector<std::string>{"hook", "job"}));
    ASSERT_EQ(hookThread, jobThread);
    ASSERT_NE(jobThread, std::this_thread::get_id());
  }
}

}  // namespace
