#include "foundation/PluginBag.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PluginBagTest, ValuesStayTheCallersOwn) {
  std::string page = "help.html";
  int code = 8;
  bool registered = true;
  CPluginBag* kept = nullptr;
  {
    CPluginBagPtr bag;
    EXPECT_EQ(bag->SetValue(&page, "URLData"), 1);
    EXPECT_EQ(bag->SetValue(&code, "Code"), 1);
    EXPECT_EQ(bag->SetValue(&registered, "Register"), 1);
    bool other = false;
    EXPECT_EQ(bag->SetValue(&other, "Register"), 0) << "a key is set once";

    EXPECT_EQ(bag->GetValue("URLData"), &page);
    EXPECT_EQ(*static_cast<int*>(bag->GetValue("Code")), 8);
    EXPECT_EQ(bag->GetValue("Register"), &registered);
    EXPECT_EQ(bag->GetValue("Title"), nullptr);

    // A callee that keeps the bag past the holder.
    kept = bag.Get();
    EXPECT_EQ(kept->AddRef(), 2);
  }
  EXPECT_EQ(kept->GetValue("URLData"), &page);
  // The last release frees the bag and none of the values (the sanitizer
  // build would catch a free of these locals).
  EXPECT_EQ(kept->Release(), 0);
  EXPECT_EQ(page, "help.html");
  EXPECT_EQ(code, 8);
}

}  // namespace
