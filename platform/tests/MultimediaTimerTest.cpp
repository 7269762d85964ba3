/*
 * Checks one-shot and periodic timers, whose callback reports into a Calls object passed as the
 * user value. To show that something did not happen, the tests start a later one-shot, the
 * sentinel, and look at the first timer's count once the sentinel has fired. Each Calls object
 * lives on the test's stack, so its timer must have finished or been killed before the test
 * returns.
 */
#include "platform/threading/MultimediaTimer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threading/KernelObjects.h"
#include "testsupport/PrivateWorld.h"

namespace {

class MultimediaTimerTest : public qvtest::PrivateWorldTest {};

struct Calls {
  std::mutex mu;
  std::vector<UINT> ids;
  std::vector<DWORD> threads;
  std::atomic<int> count{0};
  // The default 0 never matches, because the number of ids is at least 1 when it is compared.
  UINT kill_after = 0;  // a periodic timer kills itself on this call
};

// Runs on the timer thread, so the vectors are written under the mutex while the atomic count can
// be polled without it.
void RecordCall(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  auto* calls = reinterpret_cast<Calls*>(user);
  bool kill;
  {
    std::lock_guard<std::mutex> lock(calls->mu);
    calls->ids.push_back(id);
    calls->threads.push_back(GetCurrentThreadId());
    kill = calls->ids.size() == calls->kill_after;
  }
  // The kill comes after the lock is dropped, so no timer call is made while mu is held.
  if (kill) timeKillEvent(id);
  // The last touch: a test may end as soon as it sees the count.
  ++calls->count;
}

TEST_F(MultimediaTimerTest, OneShotFiresOnceOnTheTimerThread) {
  Calls calls;
  UINT id = timeSetEvent(5, 5, &RecordCall, reinterpret_cast<DWORD_PTR>(&calls),
                         TIME_ONESHOT | TIME_CALLBACK_FUNCTION);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(qvtest::WaitFor([&] { return calls.count == 1; }));

  // A later one-shot fires after anything the first could still do.
  Calls sentinel;
  timeSetEvent(30, 30, &RecordCall, reinterpret_cast<DWORD_PTR>(&sentinel), TIME_ONESHOT);
  ASSERT_TRUE(qvtest::WaitFor([&] { return sentinel.count == 1; }));
  std::lock_guard<std::mutex> lock(calls.mu);
  EXPECT_EQ(calls.count, 1);
  EXPECT_EQ(calls.ids[0], id);
  // The callback must have run on a thread other than the one that set the timer.
  EXPECT_NE(calls.threads[0], GetCurrentThreadId());
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM) << "a fired one-shot is gone";
}

TEST_F(MultimediaTimerTest, PeriodicTimerRepeatsUntilKilledEvenFromItsOwnCallback) {
  Calls calls;
  calls.kill_after = 3;
  UINT id = timeSetEvent(2, 1, &RecordCall, reinterpret_cast<DWORD_PTR>(&calls), TIME_PERIODIC);
  ASSERT_NE(id, 0u);
  // Accepts more than 3 calls so that an extra tick does not stall the wait; the exact check after
  // the sentinel catches it.
  ASSERT_TRUE(qvtest::WaitFor([&] { return calls.count >= 3; }));
  Calls sentinel;
  // At a period of 2 ms, a timer that survived its kill would have time for about 20 more ticks
  // before this fires.
  timeSetEvent(40, 1, &RecordCall, reinterpret_cast<DWORD_PTR>(&sentinel), TIME_ONESHOT);
  ASSERT_TRUE(qvtest::WaitFor([&] { return sentinel.count == 1; }));
  EXPECT_EQ(calls.count, 3);
}

TEST_F(MultimediaTimerTest, KillStopsAPendingTimer) {
  Calls calls;
  // Due at 20 ms, well before the sentinel's 40 ms, so a kill without effect would show in the
  // count.
  UINT id = timeSetEvent(20, 1, &RecordCall, reinterpret_cast<DWORD_PTR>(&calls), TIME_ONESHOT);
  EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  Calls sentinel;
  timeSetEvent(40, 1, &RecordCall, reinterpret_cast<DWORD_PTR>(&sentinel), TIME_ONESHOT);
  ASSERT_TRUE(qvtest::WaitFor([&] { return sentinel.count == 1; }));
  EXPECT_EQ(calls.count, 0);
  EXPECT_EQ(timeKillEvent(id), MMSYSERR_INVALPARAM);
  EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
}

TEST_F(MultimediaTimerTest, KillingTheTimerTheThreadWaitsForLeavesItSound) {
  // Stopped while the timer thread sleeps until it is due: the thread must
  // not look at the freed entry when it wakes.
  Calls calls;
  for (int round = 0; round < 3; ++round) {
    UINT id = timeSetEvent(10000, 1, &RecordCall, reinterpret_cast<DWORD_PTR>(&calls),
                           TIME_ONESHOT);
    // Gives the timer thread time to start sleeping towards the 10 second deadline before the
    // timer is removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
  }
  Calls sentinel;
  // This fires only if the thread is still running and has given up the 10 second wait.
  timeSetEvent(5, 1, &RecordCall, reinterpret_cast<DWORD_PTR>(&sentinel), TIME_ONESHOT);
  ASSERT_TRUE(qvtest::WaitFor([&] { return sentinel.count == 1; }));
  EXPECT_EQ(calls.count, 0);
}

TEST_F(MultimediaTimerTest, InvalidRequestsAreRefused) {
  Calls calls;
  EXPECT_EQ(timeSetEvent(10, 10, nullptr, 0, TIME_ONESHOT), 0u);
  // A periodic timer with a delay of 0 is refused, as is a missing callback. The id 0 stands for
  // failure.
  EXPECT_EQ(timeSetEvent(0, 10, &RecordCall, reinterpret_cast<DWORD_PTR>(&calls), TIME_PERIODIC),
            0u);
  TIMECAPS caps;
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_LE(caps.wPeriodMin, 1000u);
  EXPECT_GE(caps.wPeriodMax, 1000u);
  // The stated size is too small for the structure, so the query is refused.
  EXPECT_EQ(timeGetDevCaps(&caps, 1), TIMERR_NOCANDO);
}

}  // namespace
