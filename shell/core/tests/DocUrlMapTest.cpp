// The document map read from real files and the program's own copy, with
// the base from the user's hive.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/RegKey.h"
#include "shell/core/docs/CDocUrlMap.h"
#include "shell/core/update/UpdateCheck.h"
#include "testsupport/PrivateWorld.h"

namespace {

// Supplies the three inputs of the map inside the private world: the version in the machine's
// hive, the base in the user's hive and the map file on disk. A failed ASSERT in SetVersion or
// SetBase ends only that helper, and the test itself runs on.
class DocUrlMapTest : public qvtest::PrivateWorldTest {
 protected:
  void SetVersion(const char* version) {
    RegKey key(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true);
    ASSERT_TRUE(key.WriteString("AppVersion", version));
  }
  void SetBase(const char* base) {
    RegKey key(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\Settings\\", KEY_ALL_ACCESS, true);
    ASSERT_TRUE(key.WriteString("infoserver", base));
  }
  // The path is the same for every call, so a later text replaces the earlier one.
  std::string File(const std::string& text) {
    const auto path = world.Root() / "DB" / "docs.xml";
    qvtest::WriteFile(path, text);
    return path.string();
  }
};

TEST_F(DocUrlMapTest, TheBuiltInCopyIsWrittenWhenNoFileExistsAndNamesEveryDocument) {
  // Only the leading part of the version shows in the addresses: 1.0.6 appears as 1 in
  // /client/win/1/, and 2.5 as 2 in the next test.
  SetVersion("1.0.6");
  SetBase("https://127.0.0.1:9");
  CDocUrlMap map;
  const auto path = world.Root() / "DB" / "docs.xml";
  // The folder is made but not the file, so the load has to fall back on the built-in copy and has
  // a place to write it.
  std::filesystem::create_directories(path.parent_path());
  ASSERT_TRUE(map.LoadFile(path.string()));
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(map.GetUrl("quickhelp").str(), "https://127.0.0.1:9/client/win/1/support/quickhelp/index.html");
  EXPECT_EQ(map.GetUrl("summary").str(), "https://127.0.0.1:9/support/info/summary.html");
  EXPECT_EQ(map.GetUrl("Text && Tattoo Photos").str(),
            "https://127.0.0.1:9/client/win/1/support/quickhelp/texttattoos.html");
  // An entry that is absolute in itself ignores the base set above.
  EXPECT_EQ(map.GetUrl("networkpage").str(), "https://network.quorvale.example/qv_player/");
  EXPECT_EQ(map.GetNetworkPageUrl().str(), "https://network.quorvale.example/qv_player/");
  // The %s stays in the map's answer; filling it is the work of FormatDocUrl.
  EXPECT_EQ(map.GetUrl("bigViewURL").str(),
            "https://www.quorvale.example/cgi-bin/getimg/flip.py?flash=1&ticket=%s");
  EXPECT_EQ(map.GetVar("supportPath").str(), "/client/win/1/support");
  // For these names only the presence of an entry is checked, not its address.
  for (const char* name : {"menus", "invite", "tips", "welcome", "WebServicesSite", "tattoosite",
                           "subscriberpage", "phoneToLoopURL", "createdrafthelp", "QVZephlings"}) {
    EXPECT_FALSE(map.GetUrl(name).IsEmpty()) << name;
  }
  // Names are case-sensitive.
  EXPECT_TRUE(map.GetUrl("Quickhelp").IsEmpty());
}

TEST_F(DocUrlMapTest, EntriesFollowTheSubstitutionRules) {
  SetVersion("2.5");
  SetBase("https://base.test");
  CDocUrlMap map;
  ASSERT_TRUE(map.LoadFile(File(
      "<VARS><VAR name='p' url='/x/(v)'/><var name='q' url='/y'/><var name='e' url='(v)'/>"
      "<other name='z' url='/z'/></VARS>"
      "<qvdoc name='empty' url=''/>"
      "<qvdoc name='twice' url='<p>/a<p>/b'/>"
      "<qvdoc name='two' url='<p>/<q>'/>"
      "<qvdoc name='twoabs' url='https://abs.test<p>/<q>'/>"
      "<qvdoc name='unknown' url='<nope>/c'/>"
      "<qvdoc name='dup' url='/first'/><qvdoc name='dup' url='/second'/>"
      "<QVDOC name='caps' url='/caps'/>"
      "<qvdoc name='abs' url='https://elsewhere.test/page'/>"
      "<qvdoc name='mail' url='ftp://files.test/x'/>"
      "<qvdoc name='notscheme' url='a b://c'/>"
      "<qvdoc name='slashless' url='rel/path'/>")));
  // With version 2.5 the variable p holds /x/2 and q holds /y. In "twice" both <p> marks are
  // filled in one go, while "two" first becomes /x/2/<q> and then /x/2//y, its double slash coming
  // from the one in q. An unknown name stays as written, the first of two equal names wins, and "a
  // b" before :// is no scheme because of the blank, so that entry is taken as relative.
  const struct {
    const char *name, *url;
  } cases[] = {
      {"empty", "https://base.test/"},
      {"twice", "https://base.test/x/2/a/x/2/b"},
      // One name per substitution: an absolute entry, substituted once when
      // read, keeps its second placeholder; a relative one is substituted
      // again as it is made absolute.
      {"twoabs", "https://abs.test/x/2/<q>"},
      {"two", "https://base.test/x/2//y"},
      {"unknown", "https://base.test/<nope>/c"},
      {"dup", "https://base.test/first"},
      {"caps", "https://base.test/caps"},
      {"abs", "https://elsewhere.test/page"},
      {"mail", "ftp://files.test/x"},
      {"notscheme", "https://base.test/a b://c"},
      {"slashless", "https://base.test/rel/path"},
  };
  for (const auto& c : cases) EXPECT_EQ(map.GetUrl(c.name).str(), c.url) << c.name;
  // Inside the variables block only var elements count, so the one named "other" left nothing
  // behind.
  EXPECT_TRUE(map.GetVar("z").IsEmpty());

  // A base with its own trailing '/' is not collapsed; a change of base
  // reaches relative entries at once.
  SetBase("https://other.test/");
  EXPECT_EQ(map.GetUrl("caps").str(), "https://other.test//caps");
}

TEST_F(DocUrlMapTest, AVariableThatIsOnlyTheMissingVersionIsNotStored) {
  CDocUrlMap map;
  SetBase("https://b.test");
  // No version is set in this world, so (v) turns into nothing and the variable would be empty.
  ASSERT_TRUE(map.LoadFile(File("<vars><var name='v' url='(v)'/></vars><qvdoc name='d' url='<v>/x'/>")));
  EXPECT_TRUE(map.GetVar("v").IsEmpty());
  // GetVar gives empty text for a missing variable anyway; the <v> still standing here is what
  // shows that nothing was stored.
  EXPECT_EQ(map.GetUrl("d").str(), "https://b.test/<v>/x");
}

TEST_F(DocUrlMapTest, AFileThatCannotBeUsedIsLeftAloneAndTheBuiltInEntriesServe) {
  SetBase("https://b.test");
  // One text is cut off inside a tag, one nests 40 elements, and one is a valid entry followed by
  // 300 KiB of blanks, so that its size alone rules it out.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"broken", "<qvdoc name='menus' url='/mine'"},
      {"deep", std::string(40 * 3, ' ') + [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "<a>";
         for (int i = 0; i < 40; ++i) s += "</a>";
         return s;
       }()},
      {"large", "<qvdoc name='menus' url='/mine'/>" + std::string(300 * 1024, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = File(c.text);
    CDocUrlMap map;
    ASSERT_TRUE(map.LoadFile(path));
    // The built-in entry answers instead of /mine. The double slash after win is the place of the
    // version, which is not set here.
    EXPECT_EQ(map.GetUrl("menus").str(), "https://b.test/client/win//support/menus.xml");
    // Unlike a missing file, which the load writes, an unusable one must keep its text exactly.
    EXPECT_EQ(qvtest::ReadFile(path), c.text);
  }
}

TEST_F(DocUrlMapTest, AbsoluteUrlsAreMadeFromTheBaseAtEveryCall) {
  CDocUrlMap map;
  // No "infoserver": the built-in base, after a load.
  ASSERT_TRUE(map.LoadFile(File("<vars><var name='h' url='/help'/></vars>")));
  // The built-in base ends in a slash and the value of h starts with one, and both are kept.
  EXPECT_EQ(map.MakeAbsoluteUrl("<h>/x").str(), "https://www.quorvale.example//help/x");
  SetBase("https://b.test");
  // A missing slash is put in between, so "page" and "/page" lead to the same address.
  EXPECT_EQ(map.MakeAbsoluteUrl("page").str(), "https://b.test/page");
  EXPECT_EQ(map.MakeAbsoluteUrl("/page").str(), "https://b.test/page");
}

TEST(FormatDocUrlTest, PlaceholdersTakeExactlyTheValuesGiven) {
  // Placeholders and values must agree in number, order and type: %s takes a string and %d an
  // integer. Anything else, such as %%, %n, %08d or a lone % at the end, makes the whole result
  // empty, so no half-filled address comes out.
  const struct {
    const char* url;
    std::initializer_list<DocUrlValue> values;
    const char* expected;
  } cases[] = {
      {"https://a/x?t=%s", {std::string("T1")}, "https://a/x?t=T1"},
      {"https://a/x?lid=%d&ix=0", {42}, "https://a/x?lid=42&ix=0"},
      {"https://a/c?id=%s&ticket=%s", {std::string("1"), std::string("T")}, "https://a/c?id=1&ticket=T"},
      {"https://a/plain", {}, "https://a/plain"},
      {"https://a/x?t=%s", {42}, ""},
      {"https://a/x?t=%d", {std::string("x")}, ""},
      {"https://a/x?t=%s%%", {std::string("x")}, ""},
      {"https://a/x?t=%n", {std::string("x")}, ""},
      {"https://a/x?t=%s&u=%s", {std::string("x")}, ""},
      {"https://a/x?t=%s", {std::string("x"), std::string("y")}, ""},
      {"https://a/x%", {}, ""},
      {"https://a/x?t=%08d", {1}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDocUrl(c.url, c.values).str(), c.expected) << c.url;
  }
}

}  // namespace
