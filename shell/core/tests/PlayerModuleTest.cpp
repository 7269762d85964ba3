// What the rest of the program reads of the application object.
#include <gtest/gtest.h>

#include "data/model/CUserProfile.h"
#include "shell/core/module/CPlayerModule.h"

namespace {

TEST(PlayerModuleTest, TheDisplayNameIsTheFirstNameAndTheInitialOfTheLast) {
  // The last two rows hold letters that take two bytes in UTF-8, so the initial has to be a whole
  // character: "Ödön" gives "Ö.", while its first byte alone would be broken text.
  const struct {
    const char *first, *last, *shown;
  } cases[] = {
      {"Ann", "Example", "Ann E."},
      {"Ann", "", "Ann"},
      {"", "Example", ""},
      {"", "", ""},
      {"Émile", "Zola", "Émile Z."},
      {"Ann", "Ödön", "Ann Ö."},
  };
  CPlayerModule module;
  for (const auto& c : cases) {
    module.GetUserProfile()->SetFirstName(c.first);
    module.GetUserProfile()->SetLastName(c.last);
    // Seeded so that the two rows expecting an empty name fail if the call leaves its argument
    // untouched.
    CString name("stale");
    module.GetUserDisplayName(name);
    EXPECT_EQ(name.str(), c.shown) << c.first << " " << c.last;
  }
}

TEST(PlayerModuleTest, OneProfileIsSharedAndTheModuleIsFoundWhileItLives) {
  EXPECT_EQ(CPlayerModule::Instance(), nullptr);
  {
    CPlayerModule module;
    EXPECT_EQ(CPlayerModule::Instance(), &module);
    // Both returned pointers live until the comparison ends, so a getter that built a new profile
    // for each call would show two addresses.
    EXPECT_EQ(module.GetUserProfile().get(), module.GetUserProfile().get());
    EXPECT_EQ(module.m_hMainWnd, nullptr);
    EXPECT_EQ(module.m_mainWnd, nullptr);
    module.m_initialTicket = "T-1";
    EXPECT_EQ(module.GetInitialTicket().str(), "T-1");
    module.ClearInitialTicket();
    EXPECT_TRUE(module.GetInitialTicket().IsEmpty());
  }
  EXPECT_EQ(CPlayerModule::Instance(), nullptr);
}

}  // namespace
