/*
 * Checks how waits on a stop condition end, and how thread_ex runs, joins and lets go of its
 * thread. A Waiter blocks on a thread of its own without a time limit; the test first calls
 * AwaitWaiting, then notifies or stops, and reads the outcome from result. That order matters
 * because a notification sent before the wait begins is lost.
 */
#include "foundation/log/StopCondition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/log/thread_ex.h"
#include "testsupport/PrivateWorld.h"

namespace {

// A thread that waits once on a shared condition and records the result.
struct Waiter {
  std::mutex& mutex;
  CStopCondition& condition;
  CStopEvent& stop;
  std::atomic<bool> waiting{false};
  // Stays -1 until WaitOrStop returns; its results are 0, 1 and 258, so -1 means still waiting.
  std::atomic<int> result{-1};
  std::thread thread;

  Waiter(std::mutex& m, CStopCondition& c, CStopEvent& s) : mutex(m), condition(c), stop(s) {
    thread = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex);
      waiting = true;
      result = condition.WaitOrStop(lock, stop, CStopCondition::kInfinite);
      EXPECT_TRUE(lock.owns_lock());
    });
  }
  // The join returns once the wait has ended, so a test must notify or stop the waiter before it
  // leaves scope.
  ~Waiter() { thread.join(); }

  // Once this returns the waiter is inside WaitOrStop: it set the flag under
  // the mutex and only WaitOrStop releases it.
  void AwaitWaiting() {
    ASSERT_TRUE(qvtest::WaitFor([&] { return waiting.load(); }));
    std::lock_guard<std::mutex> sync(mutex);
  }
};

TEST(StopConditionTest, AlreadySetStopEventEndsTheWaitAtOnce) {
  std::mutex mutex;
  CStopCondition condition;
  CStopEvent stop;
  stop.Set();
  std::unique_lock<std::mutex> lock(mutex);
  // The event is looked at before the first sleep, so even an endless wait returns 1 at once.
  EXPECT_EQ(condition.WaitOrStop(lock, stop, CStopCondition::kInfinite), 1);
  EXPECT_TRUE(lock.owns_lock());
}

TEST(StopConditionTest, TimeOutWithoutNotificationOrStop) {
  std::mutex mutex;
  CStopCondition condition;
  CStopEvent stop;
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_EQ(condition.WaitOrStop(lock, stop, 5), 258);
}

TEST(StopConditionTest, NotificationAndStopFromOtherThreadsEndTheWait) {
  std::mutex mutex;
  CStopCondition condition;
  CStopEvent stop;
  {
    Waiter waiter(mutex, condition, stop);
    waiter.AwaitWaiting();
    {
      std::lock_guard<std::mutex> guard(mutex);
      condition.notify_one();
    }
    ASSERT_TRUE(qvtest::WaitFor([&] { return waiter.result != -1; }));
    EXPECT_EQ(waiter.result, 0);
  }
  {
    // Uses the same condition again: the earlier notification was taken by the first waiter, so
    // this one must see the stop and not a leftover grant.
    Waiter waiter(mutex, condition, stop);
    waiter.AwaitWaiting();
    stop.Set();
    ASSERT_TRUE(qvtest::WaitFor([&] { return waiter.result != -1; }));
    EXPECT_EQ(waiter.result, 1);
  }
}

TEST(StopConditionTest, NotifyOneWakesOneWaiterAndStopTheRest) {
  std::mutex mutex;
  CStopCondition condition;
  CStopEvent stop;
  Waiter first(mutex, condition, stop);
  Waiter second(mutex, condition, stop);
  first.AwaitWaiting();
  second.AwaitWaiting();
  // Both waiters are already counted, so the notification cannot be lost although the mutex is not
  // held here.
  condition.notify_one();
  ASSERT_TRUE(qvtest::WaitFor([&] { return first.result == 0 || second.result == 0; }));
  EXPECT_TRUE(first.result == -1 || second.result == -1) << "notify_one woke both";
  stop.Set();
  ASSERT_TRUE(qvtest::WaitFor([&] { return first.result != -1 && second.result != -1; }));
  // One waiter got 0 for the notification and the other 1 for the stop, in whichever order.
  EXPECT_EQ(first.result + second.result, 1);
}

TEST(ThreadExTest, RunsTheBodyOnItsOwnThreadAndJoins) {
  std::atomic<DWORD> ran_on{0};
  auto thread = std::make_shared<thread_ex>([&] { ran_on = CurrentThreadId(); });
  thread->Join();
  EXPECT_EQ(ran_on.load(), thread->GetThreadId());
  EXPECT_NE(ran_on.load(), CurrentThreadId());
  thread->Join();  // a second join is harmless
}

TEST(ThreadExTest, ReleasingTheHolderLeavesTheThreadRunning) {
  // The flags are shared with the thread by value, because it is detached and may outlive this
  // function's variables.
  auto go = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto thread = std::make_shared<thread_ex>([go, finished] {
    while (!*go)
      std::this_thread::yield();
    *finished = true;
  });
  // Destroys the holder while the body still spins on go. That finished is set later proves the
  // thread ran on.
  thread.reset();
  *go = true;
  EXPECT_TRUE(qvtest::WaitFor([&] { return finished->load(); }));
}

struct Counter {
  int calls = 0;
  void Bump() { ++calls; }
};

TEST(ThreadExTest, MemberAdapterCallsTheMemberOnItsObject) {
  Counter counter;
  thread_ex thread(mem_func_thread_adapter<Counter>(&Counter::Bump, &counter));
  thread.Join();
  EXPECT_EQ(counter.calls, 1);
}

}  // namespace
