/*
 * Checks where warnings of the platform layer end up: in the installed logger, as "<area>: <text>"
 * at warning level, or on stderr when none is installed.
 */
#include <gtest/gtest.h>

#include "foundation/log/tests/LogCapture.h"
#include "platform/Log.h"
#include "platform/gdi/Gdi.h"

namespace {

class PlatformLogTest : public qvtest::PrivateWorldTest {};

TEST_F(PlatformLogTest, PlatformWarningsReachTheInstalledLoggerOnce) {
  qvtest::LogCapture log(world.Root() / "log/server.log");
  // A raster operation the drawing layer does not have is a platform warning.
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, dc, 0, 0, SRCAND));
  DeleteDC(dc);
  platform::LogWarning("x11", "%d%% of %s", 50, "a line");
  // Exactly two entries may come back, so a warning that was logged twice would fail here.
  const auto entries = log.StopAndRead();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, "WARNING");
  EXPECT_EQ(entries[0].text, "gdi: BitBlt raster operation 0x008800c6 is not supported");
  EXPECT_EQ(entries[1].level, "WARNING");
  EXPECT_EQ(entries[1].text, "x11: 50% of a line");
}

TEST_F(PlatformLogTest, WithoutALoggerWarningsGoToStderr) {
  { qvtest::LogCapture log(world.Root() / "log/server.log"); }
  // The block above installed a logger and removed it again, so this also shows that removal
  // brings stderr back. The 400 letters must arrive uncut.
  testing::internal::CaptureStderr();
  platform::LogWarning("window", "a long line %s", std::string(400, 'x').c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "window: a long line " + std::string(400, 'x') + "\n");
}

}  // namespace
