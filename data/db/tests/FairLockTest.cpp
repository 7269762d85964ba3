#include "data/db/FairLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/PrivateWorld.h"

namespace {

TEST(FairLockTest, AWaitingThreadGoesBeforeTheHolderAsksAgain) {
  CFairLock lock;
  std::mutex order_mutex;
  std::string order;
  auto note = [&](char who) {
    std::lock_guard<std::mutex> guard(order_mutex);
    order += who;
  };

  lock.lock();
  lock.lock();  // re-entrant
  std::thread other([&] {
    lock.lock();
    note('B');
    lock.unlock();
  });
  ASSERT_TRUE(qvtest::WaitFor([&] { return lock.waiting() == 1; }));
  lock.unlock();
  EXPECT_EQ(lock.waiting(), 1) << "still held once";
  lock.unlock();
  lock.lock();
  note('A');
  lock.unlock();
  other.join();
  EXPECT_EQ(order, "BA");
}

// Short turns are handed over to threads still watching for them, long ones
// to sleeping threads: either way one holder at a time, re-entry included.
TEST(FairLockTest, OneHolderAtATimeWithShortAndLongTurns) {
  CFairLock lock;
  long counter = 0;
  int inside = 0;
  bool overlapped = false;
  constexpr int kThreads = 4;
  constexpr int kTurns = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTurns; ++i) {
        std::lock_guard<CFairLock> outer(lock);
        std::lock_guard<CFairLock> inner(lock);
        if (++inside != 1) overlapped = true;
        ++counter;
        // Now and then a turn outlasts the watching.
        if ((i + t) % 1000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
        --inside;
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kTurns);
  EXPECT_EQ(lock.waiting(), 0);
}

}  // namespace
