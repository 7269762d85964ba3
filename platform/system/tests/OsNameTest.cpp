/*
 * Checks the parser on fixed os-release texts, then the lookup on the running machine, where only
 * the form of the names can be tested and not their content.
 */
#include "platform/system/OsName.h"

#include <gtest/gtest.h>

namespace {

TEST(OsNameTest, OsReleaseGivesTheFullAndAUrlSafeShortName) {
  struct Case {
    const char* text;
    const char* full;
    const char* short_name;
  };
  // The third text covers escapes and filtering: its ID "a b&c=d" loses the space, '&' and '=' to
  // become "abcd", and the bare version follows. In the last text one line has no '=' and the
  // other an empty key, so both are skipped.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
       "VERSION_ID=\"12\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)", "debian12"},
      {"NAME='Other OS'\nVERSION=\"3 (x)\"\nID=other-os\n", "Other OS 3 (x)", "other-os"},
      {"# comment\nPRETTY_NAME=\"Quoted \\\"Name\\\"\"\nID=\"a b&c=d\"\nVERSION_ID=1.2\n",
       "Quoted \"Name\"", "abcd1.2"},
      {"garbage without equals\n=novalue\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const platform::OsName name = platform::ParseOsRelease(c.text);
    EXPECT_EQ(name.full, c.full);
    EXPECT_EQ(name.short_name, c.short_name);
  }
}

TEST(OsNameTest, ThisMachineHasANameUsableInAnAddress) {
  const platform::OsName name = platform::GetOsName();
  EXPECT_FALSE(name.full.empty());
  EXPECT_FALSE(name.short_name.empty());
  EXPECT_EQ(name.short_name.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"),
            std::string::npos);
}

}  // namespace
