#include "data/db/FairLock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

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

}  // namespace
