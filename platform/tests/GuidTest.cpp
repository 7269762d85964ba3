/*
 * Checks the text form of GUIDs in both directions, the refusal of malformed text, and the lookup
 * of a ProgID by class.
 */
#include "platform/com/Guid.h"

#include <gtest/gtest.h>

#include "testsupport/PrivateWorld.h"
#include "testsupport/Registration.h"

namespace {

class GuidTest : public qvtest::PrivateWorldTest {};

// The bytes within the value differ enough that swapped fields or a wrong byte order show in the
// text. The last eight bytes are split two and six around the final dash.
constexpr GUID kSample = {0x0123ABCD,
                          0x4567,
                          0x89EF,
                          {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};

TEST_F(GuidTest, TextFormIsBracedUpperCaseHexBothWays) {
  EXPECT_EQ(platform::GuidToString(kSample), "{0123ABCD-4567-89EF-0123-456789ABCDEF}");
  EXPECT_EQ(platform::GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
  GUID parsed{};
  // Parsing accepts lower-case digits, although the output is upper case.
  ASSERT_TRUE(platform::GuidFromString("{0123abcd-4567-89ef-0123-456789abcdef}", &parsed));
  EXPECT_TRUE(parsed == kSample);
}

TEST_F(GuidTest, MalformedTextIsRefusedAndLeavesTheOutputAlone) {
  for (const char* text : {
           "",
           "0123ABCD-4567-89EF-0123-456789ABCDEF",     // no braces
           "{0123ABCD-4567-89EF-0123-456789ABCDE}",    // short
           "{0123ABCD-4567-89EF-0123-456789ABCDEF0}",  // long
           "{0123ABCD-4567-89EF-01234-56789ABCDEF}",   // dash moved
           "{0123ABCG-4567-89EF-0123-456789ABCDEF}",   // not hex
           "{0123ABCD-4567-89EF-0123-456789ABCD F}",
       }) {
    SCOPED_TRACE(text);
    // Filled beforehand so that a failed parse which zeroes the output is noticed.
    GUID out = kSample;
    EXPECT_FALSE(platform::GuidFromString(text, &out));
    EXPECT_TRUE(out == kSample);
  }
}

TEST_F(GuidTest, ProgIdComesFromTheClassRegistration) {
  // The lookup is empty before registration, so the later name can only come from the entry made
  // here.
  EXPECT_EQ(platform::ProgIdFromClsid(kSample), "");
  qvtest::RegisterProgId(kSample, "QvPlayer.Player");
  EXPECT_EQ(platform::ProgIdFromClsid(kSample), "QvPlayer.Player");
  EXPECT_EQ(platform::ProgIdFromClsid(GUID_NULL), "");
}

}  // namespace
