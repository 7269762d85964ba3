/*
 * Checks how Unix times and FILETIME values become local date texts and calendar fields, with one
 * fixed moment as input throughout. The results depend on two settings that outlive a single call,
 * the TZ variable and the user's time locale. SetUp therefore fixes the zone to UTC, the tests
 * change zone or locale where they need to, and TearDown puts the C locale back and removes TZ.
 */
#include "foundation/LocalTimeText.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "testsupport/PrivateWorld.h"

namespace {

// 2009-02-13 23:31:30 UTC, a Friday.
constexpr int32_t kMoment = 1234567890;

class LocalTimeTextTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override { UseZone("UTC0"); }
  void TearDown() override {
    ASSERT_TRUE(SetUserTimeLocale("C"));
    UseZone(std::nullopt);
  }
  void UseZone(const std::optional<std::string>& zone) {
    world.SetEnv("TZ", zone);
    // Functions such as localtime_r need not look at TZ again by themselves, so each change of the
    // variable is followed by this call.
    tzset();
  }
  // A locale with German date and time forms, made for the test: the
  // machine may have no locale but C generated.
  ::testing::AssertionResult MakeGermanTimeLocale() {
    std::filesystem::path folder = world.Temp() / "locales";
    std::filesystem::create_directories(folder);
    std::filesystem::path source = folder / "qv_time";
    std::ofstream(source) << "LC_TIME\ncopy \"de_DE\"\nEND LC_TIME\n";
    std::string command = "localedef -c -i '" + source.string() + "' -f UTF-8 '" +
                          (folder / "qv_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // The exit status is ignored on purpose of the check below: whether the locale can be set
    // decides success, and a failure there becomes a readable assertion message.
    std::system(command.c_str());
    // glibc searches this folder for locales, so it has to be set before the new name is tried.
    world.SetEnv("LOCPATH", folder.string());
    if (!SetUserTimeLocale("qv_DE.UTF-8"))
      return ::testing::AssertionFailure() << "localedef (package locales) made no usable locale";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(LocalTimeTextTest, FormsOfTheCLocale) {
  ASSERT_TRUE(SetUserTimeLocale("C"));
  CString text;
  ASSERT_TRUE(FormatLocalDateTime(kMoment, text));
  EXPECT_STREQ(text, "02/13/09 23:31:30");
  ASSERT_TRUE(FormatLocalDate(kMoment, text));
  EXPECT_STREQ(text, "02/13/09");
  FILETIME fileTime;
  // FILETIME counts 100-nanosecond ticks from 1601, and 11644473600 seconds lie between that and
  // the Unix epoch. The extra 1234 ticks are about 0.12 milliseconds, which must not change the
  // printed second.
  uint64_t ticks = (uint64_t{kMoment} + 11644473600ull) * 10000000ull + 1234;
  fileTime.dwLowDateTime = static_cast<DWORD>(ticks);
  fileTime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  ASSERT_TRUE(FormatFileTimeLocal(fileTime, text));
  EXPECT_STREQ(text, "02/13/09 23:31:30");
  ASSERT_TRUE(FormatTimeStrftime(kMoment, "%A %H:%M", text));
  EXPECT_STREQ(text, "Friday 23:31");
}

TEST_F(LocalTimeTextTest, FormsOfAnotherLocale) {
  ASSERT_TRUE(MakeGermanTimeLocale());
  CString text;
  ASSERT_TRUE(FormatLocalDateTime(kMoment, text));
  EXPECT_STREQ(text, "13.02.2009 23:31:30");
  ASSERT_TRUE(FormatLocalDate(kMoment, text));
  EXPECT_STREQ(text, "13.02.2009");
  ASSERT_TRUE(FormatTimeStrftime(kMoment, "%A", text));
  EXPECT_STREQ(text, "Freitag");
  EXPECT_FALSE(SetUserTimeLocale("xx_NOWHERE.UTF-8"));
  ASSERT_TRUE(FormatLocalDate(kMoment, text));
  EXPECT_STREQ(text, "13.02.2009") << "an unknown locale changes nothing";
}

TEST_F(LocalTimeTextTest, LocalCalendarTimeFollowsTheZone) {
  SYSTEMTIME time;
  ASSERT_TRUE(UnixTimeToLocalSystemTime(kMoment, time));
  EXPECT_EQ(time.wYear, 2009);
  EXPECT_EQ(time.wMonth, 2);
  EXPECT_EQ(time.wDay, 13);
  EXPECT_EQ(time.wDayOfWeek, 5);
  EXPECT_EQ(time.wHour, 23);
  EXPECT_EQ(time.wMinute, 31);
  EXPECT_EQ(time.wSecond, 30);
  // POSIX zone strings count westward, so "CET-1" is one hour ahead of UTC. 23:31:30 on the 13th
  // becomes 00:31:30 on the 14th, which moves the day as well as the hour.
  UseZone("CET-1");
  ASSERT_TRUE(UnixTimeToLocalSystemTime(kMoment, time));
  EXPECT_EQ(time.wDay, 14);
  EXPECT_EQ(time.wHour, 0);
  ASSERT_TRUE(SetUserTimeLocale("C"));
  CString text;
  ASSERT_TRUE(FormatLocalDateTime(kMoment, text));
  EXPECT_STREQ(text, "02/14/09 00:31:30");
}

TEST_F(LocalTimeTextTest, ATextThatDoesNotFitLeavesTheOutputUntouched) {
  CString text = "before";
  // This pattern expands to 39 characters and is refused, while the one at the end of the test
  // needs 19 and fits.
  EXPECT_FALSE(FormatTimeStrftime(kMoment, "%Y-%m-%d %H:%M:%S and some words more", text));
  EXPECT_STREQ(text, "before");
  EXPECT_FALSE(FormatTimeStrftime(kMoment, nullptr, text));
  EXPECT_STREQ(text, "before");
  ASSERT_TRUE(FormatTimeStrftime(kMoment, "%Y-%m-%d %H:%M:%S", text));
  EXPECT_STREQ(text, "2009-02-13 23:31:30");
}

}  // namespace
