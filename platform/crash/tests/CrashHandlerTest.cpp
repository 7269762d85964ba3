/*
 * Checks the crash handler against real signals. The two crash tests install it and raise the
 * signal inside EXPECT_EXIT, which runs in a child process, and the parent then looks at what the
 * child left in the Logs folder. The uninstall test works in the test process itself, so it has to
 * put the signal actions back before it ends.
 */
#include "platform/crash/CrashHandler.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

class CrashHandlerTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    reports = world.Root() / "Logs";
    fs::create_directories(reports);
  }

  std::vector<fs::path> Reports() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(reports))
      found.push_back(entry.path());
    return found;
  }

  fs::path reports;
};

// Stands for a callback that declines the report.
bool Refuse(void*) {
  return false;
}

TEST_F(CrashHandlerTest, AFatalSignalLeavesAReportAndStillEndsTheProcess) {
  const std::string folder = reports.string();
  EXPECT_EXIT(
      {
        InstallCrashHandler("https://reports.invalid/", nullptr, nullptr, folder.c_str());
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");

  const std::vector<fs::path> found = Reports();
  // One file, although the child raises the signal twice: once in the test and once more in the
  // handler.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].filename().string().rfind(platform::kCrashReportPrefix, 0), 0u);
  const std::string report = qvtest::ReadFile(found[0]);
  // 11 is the number of SIGSEGV on Linux.
  EXPECT_NE(report.find("Signal: 11 (SIGSEGV)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Address: 0x"), std::string::npos);
  EXPECT_NE(report.find(" UTC\n"), std::string::npos);
  const size_t backtrace = report.find("Backtrace:\n");
  ASSERT_NE(backtrace, std::string::npos);
  // "Backtrace:\n" is 11 characters long, so this asks for at least two more characters after the
  // heading.
  EXPECT_GT(report.size(), backtrace + 12) << "at least one frame";
  EXPECT_EQ(fs::status(found[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(CrashHandlerTest, ACallbackCanSkipTheReport) {
  const std::string folder = reports.string();
  EXPECT_EXIT(
      {
        InstallCrashHandler("", &Refuse, nullptr, folder.c_str());
        raise(SIGABRT);
      },
      ::testing::KilledBySignal(SIGABRT), "");
  // The refusal only skips the file; the child still has to die of SIGABRT above.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(CrashHandlerTest, UninstallingRestoresThePreviousHandlers) {
  struct sigaction before {};
  sigaction(SIGSEGV, nullptr, &before);
  void* handle = InstallCrashHandler("https://reports.invalid/", nullptr, nullptr, "");
  ASSERT_NE(handle, nullptr);
  // The second call passes another address, and the next check shows that the first one stays.
  EXPECT_EQ(InstallCrashHandler("other", nullptr, nullptr, ""), handle) << "one per process";
  EXPECT_EQ(platform::GetCrashReportUrl(), "https://reports.invalid/") << "kept, never sent";
  struct sigaction during {};
  sigaction(SIGSEGV, nullptr, &during);
  EXPECT_NE(during.sa_sigaction, before.sa_sigaction);

  EXPECT_EQ(UninstallCrashHandler(handle), 0);
  struct sigaction after {};
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
  // The handle was valid a moment ago; uninstalling twice has to fail and not restore the old
  // actions again.
  EXPECT_EQ(UninstallCrashHandler(handle), -1) << "not installed any more";
  EXPECT_EQ(platform::GetCrashReportUrl(), "");
}

}  // namespace
