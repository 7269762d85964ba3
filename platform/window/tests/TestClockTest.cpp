// The test clock is on only while a test holds it: the thread timers of the
// tests after a window test in the same process run on the real clock.
#include "platform/window/TestClock.h"

#include <gtest/gtest.h>

#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// A window test's fixture as GoogleTest runs it, from start to end.
class EarlierWindowTest : public qvtest::WindowTest {
 public:
  void RunWhole() {
    SetUp();
    TearDown();
  }
  void TestBody() override {}
};

int g_fired = 0;
void CountFired(HWND, UINT, UINT_PTR, DWORD) {
  ++g_fired;
}

TEST(TestClockTest, AThreadTimerAfterAWindowTestFiresOnTheRealClock) {
  {
    EarlierWindowTest earlier;
    earlier.RunWhole();
    if (testing::Test::IsSkipped()) return;
    EXPECT_TRUE(platform::UsingTestClock()) << "on while the test lasts";
  }
  EXPECT_FALSE(platform::UsingTestClock());
  g_fired = 0;
  UINT_PTR id = SetTimer(nullptr, 0, 10, &CountFired);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(qvtest::PumpUntil([] { return g_fired > 0; }, std::chrono::seconds(10)));
  KillTimer(nullptr, id);
}

TEST(TestClockTest, ScopesNestAndTheClockGoesOnFromWhereItStopped) {
  DWORD stopped = 0;
  {
    platform::ScopedTestClock outer;
    { platform::ScopedTestClock inner; }
    EXPECT_TRUE(platform::UsingTestClock()) << "the outer scope still holds it";
    platform::AdvanceClock(5);
    stopped = GetTickCount();
  }
  EXPECT_FALSE(platform::UsingTestClock());
  platform::ScopedTestClock again;
  EXPECT_EQ(GetTickCount(), stopped) << "it never goes back";
}

}  // namespace
