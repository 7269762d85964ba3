/*
 * Checks that applying the screen saver settings updates two places together: the application's
 * registry values and the XScreenSaver daemon's own preferences file. Each test plants a sample
 * file or leaves it out, applies settings with a loop id, an idle time in minutes and a style, and
 * then inspects both. A loop id of zero means off. Lines that belong to the user or to other
 * savers must survive each change.
 */
#include "foundation/ScreenSaverSetup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "testsupport/PrivateWorld.h"

namespace {

// A daemon configuration as the daemon writes it: another saver chosen.
constexpr const char kConfig[] =
    "# XScreenSaver Preferences File\n"
    "timeout:\t0:10:00\n"
    "lock:\t\tFalse\n"
    "mode:\t\tone\n"
    "selected:\t1\n"
    "programs:\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
    "  - GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
    "\t\t\t\tdeco -root\t\t\t\t    \\n\n"
    "\n"
    "pointerHysteresis:\t10\n";

class ScreenSaverSetupTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override { ResetRegistrySettingsCacheForTesting(); }

  std::string Config() const { return qvtest::ReadFile(GetScreenSaverConfigPath()); }
  void WriteConfig(const std::string& text) const {
    qvtest::WriteFile(GetScreenSaverConfigPath(), text);
  }
  static int Setting(const char* name, int fallback) {
    RegKey key(HKEY_CURRENT_USER,
               (std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver").c_str());
    return key.ReadInt(name, fallback);
  }
  static std::string Line(const std::string& config, const std::string& name) {
    // Searching for a newline before the name keeps a match from starting in the middle of a line.
    // It also means that a setting on the very first line of the file is not found. The result
    // leaves out both line ends.
    size_t at = config.find("\n" + name + ":");
    if (at == std::string::npos) return "<none>";
    size_t end = config.find('\n', at + 1);
    return config.substr(at + 1, end - at - 1);
  }
  const std::string ours = "'" + GetScreenSaverProgram() + "' -s";
};

TEST_F(ScreenSaverSetupTest, TurningOnChoosesOurSaverAndItsIdleTime) {
  WriteConfig(kConfig);
  ApplyScreenSaverSettings(7, 15, 2);

  EXPECT_EQ(Setting("SetScreensaver", -1), 1);
  EXPECT_EQ(Setting("StartAfter", -1), 15);
  EXPECT_EQ(Setting("Style", -1), 2);
  EXPECT_EQ(Setting("LoopLocalId", -1), 7);
  EXPECT_EQ(GetScreenSaverLoopId(), 7u);

  const std::string config = Config();
  // Minutes are written as hours, minutes and seconds: 15 becomes 0:15:00, and the 90 used further
  // down becomes 1:30:00.
  EXPECT_EQ(Line(config, "timeout"), "timeout:\t0:15:00");
  EXPECT_EQ(Line(config, "mode"), "mode:\tone");
  EXPECT_EQ(Line(config, "selected"), "selected:\t3");  // after the three that were there
  EXPECT_NE(config.find("\"Quorvale\"  " + ours), std::string::npos);
  EXPECT_NE(config.find("superquadrics -root"), std::string::npos);
  EXPECT_EQ(Line(config, "lock"), "lock:\t\tFalse");
  EXPECT_EQ(Line(config, "pointerHysteresis"), "pointerHysteresis:\t10");

  // Again, with a longer time: the same entry, not a second one.
  ApplyScreenSaverSettings(7, 90, 2);
  const std::string again = Config();
  // The first and the last match being at the same place means that the entry was not added twice.
  EXPECT_EQ(again.find(ours), again.rfind(ours));
  EXPECT_EQ(Line(again, "selected"), "selected:\t3");
  EXPECT_EQ(Line(again, "timeout"), "timeout:\t1:30:00");
}

TEST_F(ScreenSaverSetupTest, TurningOffKeepsTimeStyleAndAnotherProgramsSaver) {
  {
    RegKey key(HKEY_CURRENT_USER,
               (std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver").c_str(), KEY_ALL_ACCESS,
               true);
    key.WriteInt("StartAfter", 25);
    key.WriteInt("Style", 3);
  }
  WriteConfig(kConfig);
  // The zero minutes and the style 9 passed here must be ignored when turning off: the stored 25
  // and 3 stay, and so does the daemon's timeout.
  ApplyScreenSaverSettings(0, 0, 9);

  EXPECT_EQ(Setting("SetScreensaver", -1), 0);
  EXPECT_EQ(Setting("StartAfter", -1), 25);
  EXPECT_EQ(Setting("Style", -1), 3);
  EXPECT_EQ(Setting("LoopLocalId", -1), 0);
  const std::string config = Config();
  EXPECT_EQ(Line(config, "mode"), "mode:\toff");
  // Selections count from zero, so 1 is superquadrics. It is another program's saver, so only the
  // mode changes and its entry is left as it was.
  EXPECT_EQ(Line(config, "selected"), "selected:\t1");
  EXPECT_EQ(Line(config, "timeout"), "timeout:\t0:10:00");
  EXPECT_NE(config.find("  - GL: \t\t\t\tsuperquadrics -root"), std::string::npos);
}

TEST_F(ScreenSaverSetupTest, TurningOffDisablesOurEntryWhenItIsTheChosenOne) {
  WriteConfig(kConfig);
  ApplyScreenSaverSettings(7, 15, 0);
  ApplyScreenSaverSettings(0, 0, 0);
  const std::string config = Config();
  EXPECT_EQ(Line(config, "mode"), "mode:\toff");
  // The leading dash marks an entry as disabled. Ours stays in the list, which lets the next call
  // enable it in place and keep index 3.
  EXPECT_NE(config.find("-  \"Quorvale\"  " + ours), std::string::npos);
  // On again: the same entry comes back enabled.
  ApplyScreenSaverSettings(8, 5, 0);
  const std::string again = Config();
  EXPECT_EQ(again.find("-  \"Quorvale\""), std::string::npos);
  EXPECT_EQ(again.find(ours), again.rfind(ours));
  EXPECT_EQ(Line(again, "selected"), "selected:\t3");
}

TEST_F(ScreenSaverSetupTest, WithoutTheDaemonsFileOnlyTheSettingsChange) {
  ApplyScreenSaverSettings(4, 20, 1);
  EXPECT_EQ(Setting("LoopLocalId", -1), 4);
  // A missing daemon file is not created; the registry still takes the new values.
  EXPECT_FALSE(std::filesystem::exists(GetScreenSaverConfigPath()));
}

TEST_F(ScreenSaverSetupTest, AProgramPathIsQuotedForTheDaemonsShell) {
  EXPECT_EQ(ours.front(), '\'');
  // A file without a programs list gets one, with our entry as its first, so the selected index is
  // 0.
  WriteConfig("mode:\t\toff\n");  // no programs yet
  ApplyScreenSaverSettings(2, 1, 0);
  const std::string config = Config();
  EXPECT_EQ(Line(config, "selected"), "selected:\t0");
  EXPECT_EQ(Line(config, "timeout"), "timeout:\t0:01:00");
  EXPECT_NE(config.find("programs:\t\\\n\t\t\"Quorvale\"  " + ours + "\t\\n\\\n"),
            std::string::npos);
}

}  // namespace
