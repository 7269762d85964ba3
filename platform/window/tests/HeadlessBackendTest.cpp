// What the headless backend records in place of a display: sounds.
#include <gtest/gtest.h>

#include <thread>

#include "platform/Win32Errors.h"
#include "platform/window/HeadlessBackend.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::headless::TakeBeeps;

// Makes sounds on two threads and reads them back through one shared record, which TakeBeeps
// returns and empties.
class HeadlessBackendTest : public qvtest::WindowTest {};

TEST_F(HeadlessBackendTest, BeepsAreRecordedInOrderFromAnyThread) {
  // Drops whatever an earlier test left, so the count below starts at zero.
  TakeBeeps();
  EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
  // Joining at once fixes this beep's place as second.
  std::thread([] { EXPECT_TRUE(Beep(440, 120)); }).join();
  EXPECT_FALSE(Beep(20, 100)) << "below the audible range Win32 accepts";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(MessageBeep(0xFFFFFFFF));
  auto beeps = TakeBeeps();
  // Four calls leave three entries, because the refused Beep(20, 100) is not recorded.
  ASSERT_EQ(beeps.size(), 3u);
  EXPECT_EQ(beeps[0].type, MB_ICONEXCLAMATION);
  EXPECT_EQ(beeps[1].frequency, 440u);
  EXPECT_EQ(beeps[1].duration, 120u);
  EXPECT_EQ(beeps[2].type, 0xFFFFFFFFu);
  EXPECT_TRUE(TakeBeeps().empty()) << "taking empties the record";
}

}  // namespace
