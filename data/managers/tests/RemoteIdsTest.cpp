/*
 * Checks the formatting of messages that contain loop and frame ids. One function fills id
 * conversions from a list of values; the others first look up service ids for local ids in the
 * loop and frame tables, and give an empty text when a lookup finds nothing.
 */
#include "data/managers/RemoteIds.h"

#include <gtest/gtest.h>

#include "data/managers/tests/TablesFixture.h"

namespace {

TEST(FormatIdsTest, OnlyIdConversionsTakeValues) {
  // Values are used from left to right, and a conversion with no value left stays as written.
  // 0xFFFFFFFF prints as -1 under %d because its 32 bits are read as signed.
  struct Case {
    const char* format;
    std::initializer_list<long long> values;
    const char* expected;
  } cases[] = {
      {"LoopId: %d", {12}, "LoopId: 12"},
      {"(%d, %d)", {3, 4}, "(3, 4)"},
      {"%d and %d", {3}, "3 and %d"},
      {"100%% of %d", {5}, "100% of 5"},
      {"%s%n%x %d", {7}, "%s%n%x 7"},
      {"big %d or %u", {0xFFFFFFFFll, 0xFFFFFFFFll}, "big -1 or 4294967295"},
      {"trailing %", {1}, "trailing %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatIds(c.format, c.values), c.expected);
  }
}

class RemoteIdsTest : public qvtest::TablesTest {
 protected:
  RemoteIdsTest() {
    AddLoop({.localId = 12, .loopId = 500});
    AddFrame(12, 3, 703, 1);
    AddFrame(12, 4, 0, 2);
  }
};

TEST_F(RemoteIdsTest, LocalIdsAreReplacedByServiceIds) {
  EXPECT_EQ(FormatWithRemoteIds("L%d F%d", 12, 3, 0, 0), "L500 F703");
  EXPECT_EQ(FormatWithRemoteIds("L%d F%d", 12, 0, 0, 0), "L500 F%d") << "no frame: one value";
  EXPECT_EQ(FormatWithRemoteIds("L%d F%d", 12, 4, 0, 0), "L500 F%d") << "frame not on service";
  // The given 9 and 8 take precedence over the stored 500 and 703.
  EXPECT_EQ(FormatWithRemoteIds("L%d F%d", 12, 3, 9, 8), "L9 F8") << "given ids are kept";
  EXPECT_EQ(FormatWithRemoteLoopId("Loop %d", 12), "Loop 500");
  EXPECT_EQ(FormatWithRemoteLoopId("Loop %d", 0), "Loop 0");
  EXPECT_EQ(FormatResourceWithRemoteIds(290, 12, 0, 0, 77),
            "Invalid remote Frame Id (LoopID = 500, FrameID=77).");
}

// An unknown id empties the whole text, whereas local id 0 above simply prints as 0.
TEST_F(RemoteIdsTest, FailedLookupsGiveAnEmptyText) {
  EXPECT_EQ(FormatWithRemoteIds("L%d", 99, 0, 0, 0), "");
  EXPECT_EQ(FormatWithRemoteIds("L%d F%d", 12, 9, 0, 0), "");
  EXPECT_EQ(FormatWithRemoteLoopId("Loop %d", 99), "");
}

}  // namespace
