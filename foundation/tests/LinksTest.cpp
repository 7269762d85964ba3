#include "foundation/Links.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/desktop/ShellExecute.h"
#include "platform/inet/ConnectedState.h"
#include "platform/resources/Resources.h"
#include "platform/window/Messages.h"
#include "testsupport/LocalService.h"
#include "testsupport/PrivateWorld.h"

namespace {

class LinksTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    // Dropped before the host name is written, so that a value cached by an earlier test cannot
    // hide it.
    ResetRegistrySettingsCacheForTesting();
    world.ClearProxies();
    // Returning true reports a successful launch, which the cases expecting a result of 1 rely on.
    // The lambda holds this, so TearDown has to put previous_ back before the fixture goes away.
    previous_ = platform::SetUriLauncherForTesting([this](const std::string& uri) {
      opened_.push_back(uri);
      return true;
    });
    RegKey machine(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true);
    ASSERT_TRUE(machine.WriteString("WebSiteHost", "site.test"));
  }
  void TearDown() override {
    platform::SetUriLauncherForTesting(previous_);
    // An empty optional ends the forcing, so a test that claimed to be online or offline does not
    // decide the state for the next one.
    platform::ForceConnectedStateForTesting(std::nullopt);
  }

  std::vector<std::string> opened_;
  platform::UriLauncher previous_;
};

TEST_F(LinksTest, OpenUrlTakesOnlyWebAndCommandLinks) {
  struct Case {
    const char* url;
    int result;
    const char* opened;  // null: nothing
  };
  const Case cases[] = {
      {"http://example.test/a", 1, "http://example.test/a"},
      {"https://example.test/", 1, "https://example.test/"},
      {"www.example.test/page", 1, "http://www.example.test/page"},
      {"qv://OpenZoomView?1", 1, "qv://OpenZoomView?1"},
      {"ftp://example.test/", 0, nullptr},
      {"http:/example.test", 0, nullptr},
      {"mailto:someone@example.test", 0, nullptr},
      {"file:///etc/passwd", 0, nullptr},
      {"", 0, nullptr},
  };
  for (const Case& c : cases) {
    // The fixture's list lasts for the whole test, so it is emptied for each case; otherwise a
    // refused link would appear to have opened the previous one.
    opened_.clear();
    SCOPED_TRACE(c.url);
    EXPECT_EQ(OpenUrl(nullptr, "open", c.url, nullptr, nullptr, SW_SHOWMAXIMIZED,
                      PartnerCode::kOmit),
              c.result);
    EXPECT_EQ(opened_, c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{});
  }
  EXPECT_EQ(OpenUrl(nullptr, "open", nullptr, nullptr, nullptr, 3, PartnerCode::kOmit), 0);
}

TEST_F(LinksTest, PartnerCodeGoesOnlyOnTheSitesRedirectLinks) {
  // The code is added when two things hold: the host is the registry's site.test and the caller
  // passes kAdd. The second call fails the first condition and the third fails the other. The link
  // already has a query, so the code joins it with "&".
  OpenUrl(nullptr, "Open", "http://site.test/x/redirect?to=7", nullptr, nullptr, 3,
          PartnerCode::kAdd);
  OpenUrl(nullptr, "Open", "http://other.test/x/redirect?to=7", nullptr, nullptr, 3,
          PartnerCode::kAdd);
  OpenUrl(nullptr, "Open", "http://site.test/x/redirect?to=8", nullptr, nullptr, 3,
          PartnerCode::kOmit);
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://site.test/x/redirect?to=7&px=QV",
                                               "http://other.test/x/redirect?to=7",
                                               "http://site.test/x/redirect?to=8"}));
}

TEST_F(LinksTest, HelpPagesLiveUnderTheSupportFolder) {
  // A named page goes under support/help/, while an empty or null name falls back to support/
  // itself, without the help part.
  ShowHelpPage(nullptr, "options.html");
  ShowHelpPage(nullptr, "");
  ShowHelpPage(nullptr, nullptr);
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://site.test/support/help/options.html",
                                               "http://site.test/support/",
                                               "http://site.test/support/"}));
}

TEST_F(LinksTest, InternetIsAvailableWhenConnectedAndTheServerAnswers) {
  qvtest::LocalService service(world);
  platform::ForceConnectedStateForTesting(true);
  EXPECT_TRUE(IsInternetAvailable());
  EXPECT_TRUE(IsInternetAvailable((service.PlainBase() + "/adimages/probe.jpg").c_str()));
  // Any answer counts, a refusal too.
  EXPECT_TRUE(IsInternetAvailable((service.PlainBase() + "/no/such/page").c_str()));

  // The connected state is still forced to true here, so these two fail because of the address
  // alone.
  EXPECT_FALSE(IsInternetAvailable("ftp://127.0.0.1/"));
  EXPECT_FALSE(IsInternetAvailable("not a url"));

  // Reported offline: the server is not even asked.
  platform::ForceConnectedStateForTesting(false);
  // Comparing the request count before and after catches a probe that was sent and then ignored,
  // which the false results alone would not reveal.
  const size_t asked = service.RequestLog().size();
  EXPECT_FALSE(IsInternetAvailable());
  EXPECT_FALSE(IsInternetAvailable((service.PlainBase() + "/adimages/probe.jpg").c_str()));
  EXPECT_EQ(service.RequestLog().size(), asked);
}

TEST_F(LinksTest, InternetIsNotAvailableWhenNobodyAnswers) {
  std::string closed;
  {
    // The inner scope ends the service before the probe, leaving an address that was valid but has
    // no listener. With the state forced to connected, the false result has to come from the
    // unanswered request.
    qvtest::LocalService stopped(world);
    closed = stopped.PlainBase() + "/adimages/probe.jpg";
  }
  platform::ForceConnectedStateForTesting(true);
  EXPECT_FALSE(IsInternetAvailable(closed.c_str()));
}

TEST_F(LinksTest, DownloadReplacesTheFileOnlyWithAWholeBody) {
  qvtest::LocalService service(world);
  const std::filesystem::path target = world.Temp() / "ad.jpg";
  {
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // the first download begins.
    std::ofstream(target) << "old content";
  }
  // A failed download keeps what was there, and leaves nothing beside it.
  EXPECT_FALSE(DownloadUrlToFile((service.PlainBase() + "/adimages/NOT-A-NAME").c_str(),
                                 target.c_str()));
  EXPECT_EQ(qvtest::ReadFile(target), "old content");
  // The fault has to be used up by one request, because the same address is fetched again below
  // and must then succeed.
  service.InjectFault("GET", "/adimages/*", 503);
  EXPECT_FALSE(DownloadUrlToFile((service.PlainBase() + "/adimages/one.jpg").c_str(),
                                 target.c_str()));
  EXPECT_EQ(qvtest::ReadFile(target), "old content");

  ASSERT_TRUE(DownloadUrlToFile((service.PlainBase() + "/adimages/one.jpg").c_str(),
                                target.c_str()));
  const std::string body = qvtest::ReadFile(target);
  // Stops the test before the bytes below are indexed in a body that is too short.
  ASSERT_GE(body.size(), 3u);
  EXPECT_EQ(static_cast<unsigned char>(body[0]), 0xFF);  // a JPEG
  EXPECT_EQ(static_cast<unsigned char>(body[1]), 0xD8);
  // Only ad.jpg may be in the folder. A partial file left by any of the three downloads would
  // raise the count to 2.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(world.Temp())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(LinksTest, ExtractXmlResourceWritesTheResourceOrReportsWhyNot) {
  const std::string xml = "<menus><menu id=\"1\"/></menus>";
  ASSERT_TRUE(platform::AddResource("XML", 64001, std::vector<uint8_t>(xml.begin(), xml.end())));
  const std::filesystem::path target = world.Temp() / "menus.xml";
  {
    // The old text has 53 characters and the XML 29, so a write that did not truncate would leave
    // 24 old characters at the end and fail the comparison.
    std::ofstream(target) << "a longer file that was there before the defaults came";
  }
  EXPECT_EQ(ExtractXmlResource(64001, target.c_str()), 1);
  EXPECT_EQ(qvtest::ReadFile(target), xml);

  EXPECT_EQ(ExtractXmlResource(64999, target.c_str()), 0);  // no such resource
  EXPECT_EQ(qvtest::ReadFile(target), xml);
  // A folder that does not exist: reported, not taken for success.
  EXPECT_EQ(ExtractXmlResource(64001, (world.Temp() / "missing/menus.xml").c_str()), 0);
}

}  // namespace
