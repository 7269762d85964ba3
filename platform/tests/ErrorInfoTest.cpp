/*
 * Checks that error info belongs to the thread that set it, survives being read, and goes away
 * when replaced or cleared.
 */
#include "platform/com/ErrorInfo.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(ErrorInfoTest, KeptForTheCallingThreadOnlyUntilReplacedOrCleared) {
  platform::ClearErrorInfo();
  EXPECT_FALSE(platform::GetErrorInfo());
  platform::ErrorInfo info{GUID{1, 2, 3, {4}}, "QVLoopManager", "gone", 1001};
  platform::SetErrorInfo(info);

  // Starts out filled, so finding it empty after the join proves that the other thread's read
  // returned nothing.
  std::optional<platform::ErrorInfo> seen_elsewhere = info;
  std::thread([&] { seen_elsewhere = platform::GetErrorInfo(); }).join();
  EXPECT_FALSE(seen_elsewhere);

  EXPECT_EQ(platform::GetErrorInfo(), info);
  EXPECT_EQ(platform::GetErrorInfo(), info);  // reading leaves it
  platform::SetErrorInfo({GUID{}, "CoFrameManager", "other", 7});
  EXPECT_EQ(platform::GetErrorInfo()->source, "CoFrameManager");
  platform::ClearErrorInfo();
  EXPECT_FALSE(platform::GetErrorInfo());
}

}  // namespace
