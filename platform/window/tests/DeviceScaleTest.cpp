// The device scale from the environment and the X resources.
#include <gtest/gtest.h>

#include "platform/window/DeviceScale.h"

namespace {

// Feeds ChooseDeviceScale an override, a GDK value and a DPI string, where the first setting
// present decides alone, even when it is malformed. Results are 1 or 2, and a rejected value gives
// 1 plus a complaint text. XftDpiOf supplies the third kind of string by picking one line out of
// an X resource text.
TEST(DeviceScaleTest, SettingsChooseInTheirOrderAndBadOnesGiveOneWithAComplaint) {
  struct Case {
    const char *qv, *gdk, *dpi;
    int scale;
    bool complaint;
  };
  // The DPI rows fix the switch to 2 between 167.9 and 168. Blanks around the number are accepted,
  // but trailing text is not.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 1, false},
      {"", "", "", 1, false},
      {"2", nullptr, nullptr, 2, false},
      {"1", "2", "192", 1, false},  // QV_SCALE overrides both
      {nullptr, "2", "96", 2, false},
      {nullptr, "1", "192", 1, false},
      {nullptr, nullptr, "96", 1, false},
      {nullptr, nullptr, "167.9", 1, false},
      {nullptr, nullptr, "168", 2, false},
      {nullptr, nullptr, "192", 2, false},
      {nullptr, nullptr, " 192 ", 2, false},
      {"3", "2", nullptr, 1, true},  // a bad override does not fall through
      {"1.5", nullptr, nullptr, 1, true},
      {"02", nullptr, nullptr, 1, true},
      {nullptr, "0", "192", 1, true},
      {nullptr, "two", nullptr, 1, true},
      {nullptr, nullptr, "high", 1, true},
      {nullptr, nullptr, "192dpi", 1, true},
      {nullptr, nullptr, "-192", 1, true},
  };
  for (const auto& c : cases) {
    auto choice = platform::ChooseDeviceScale(c.qv, c.gdk, c.dpi);
    // A std::string cannot be built from null, so an unset setting is shown as "-".
    std::string what = std::string(c.qv ? c.qv : "-") + " / " + (c.gdk ? c.gdk : "-") + " / " +
                       (c.dpi ? c.dpi : "-");
    EXPECT_EQ(choice.scale, c.scale) << what;
    EXPECT_EQ(!choice.complaint.empty(), c.complaint) << what << ": " << choice.complaint;
  }
}

TEST(DeviceScaleTest, XftDpiIsReadFromItsOwnResourceLine) {
  EXPECT_EQ(platform::XftDpiOf(nullptr), "");
  EXPECT_EQ(platform::XftDpiOf("Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n"), "192");
  EXPECT_EQ(platform::XftDpiOf("Xft.dpi: 144"), "144");
  // The name must match from line start to colon, so neither a leading "*" nor the longer "dpix"
  // counts.
  EXPECT_EQ(platform::XftDpiOf("*Xft.dpi:\t192\nXft.dpix:\t1\n"), "");
  EXPECT_EQ(platform::XftDpiOf("Xft.dpi:\t\n"), "");
}

}  // namespace
