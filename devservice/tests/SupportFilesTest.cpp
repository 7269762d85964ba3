// The support area and the version text, on both listeners, and files a
// test puts in their place while the service runs.
#include <gtest/gtest.h>

#include <string>

#include "devservice/tests/ServiceClient.h"

namespace devtest {
namespace {

devservice::Options Serving(const std::string& version) {
  devservice::Options options;
  options.supportFiles = true;
  options.appVersion = version;
  return options;
}

class SupportFilesTest : public qvtest::PrivateWorldTest {
 protected:
  HttpResult Get(bool tls, const std::string& path) {
    return http.Send("GET", http.Url(tls, path), "", {});
  }

  qvtest::LocalService service{world, Serving("2.0.1.1")};
  Http http{service};
};

TEST_F(SupportFilesTest, EachFileIsServedWithItsTypeOnBothListeners) {
  const struct {
    const char* path;
    const char* type;
    const char* holds;
  } cases[] = {
      {"/client/win/version.txt", "text/plain", "2.0.1.1\n"},
      {"/client/win/2/support/docs.xml", "text/xml",
       "<qvdoc name=\"menus\" url=\"<supportPath>/menus.xml\"/>"},
      {"/client/win/2/support/menus.xml", "text/xml", "<menulayout name=\"OptionsBtn\">"},
      {"/client/win/2/support/menus.xml", "text/xml", "<features>"},
      {"/client/win/2/support/tips.xml", "text/xml", "<helptips>"},
      {"/client/win/2/support/invitemail.txt", "text/plain", "<link>"},
      {"/client/win/2/support/welcome/welcome.htm", "text/html", "<html>"},
      {"/client/win/2/support/quickhelp/index.html", "text/html", "<html>"},
      // A client without a version asks with an empty segment.
      {"/client/win//support/tips.xml", "text/xml", "<helptips>"},
  };
  for (bool tls : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + (tls ? " over TLS" : " plain"));
      HttpResult answer = Get(tls, c.path);
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(answer.Header("content-type"), c.type);
      EXPECT_NE(answer.body.find(c.holds), std::string::npos) << answer.body;
    }
  }
  EXPECT_EQ(Get(true, "/client/win/version.txt").body, "2.0.1.1\n");
}

TEST_F(SupportFilesTest, OnlyTheFilesHeldAreServed) {
  for (const char* path : {"/client/win/2/support/nothing.xml", "/client/win/2/support/",
                           "/client/win/2/x/support/menus.xml", "/client/win/2/support/welcome",
                           "/client/win/2/support/Menus.xml", "/client/win/2/version.txt",
                           "/client/mac/2/support/menus.xml"}) {
    SCOPED_TRACE(path);
    HttpResult answer = Get(true, path);
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(JsonText(answer.body, "reason"), "ERR_RQ_UNKNOWN_RESOURCE");
  }
}

TEST_F(SupportFilesTest, ATestMayReplaceAFileWithOneOverTheClientsLimit) {
  // The client keeps its earlier copy of a server file over 256 KiB; the
  // stand-in serves such a file whole, so that rule can be met.
  const std::string large = "<menus>" + std::string(300 * 1024, ' ') + "</menus>";
  service.Service().SetSupportFile("menus.xml", large);
  HttpResult answer = Get(true, "/client/win/2/support/menus.xml");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, large);
  EXPECT_EQ(answer.Header("content-length"), std::to_string(large.size()));

  service.Service().SetSupportFile("extra/notes.txt", "new");
  EXPECT_EQ(Get(true, "/client/win/2/support/extra/notes.txt").body, "new");
  service.Service().RemoveSupportFile("tips.xml");
  EXPECT_EQ(Get(true, "/client/win/2/support/tips.xml").status, 404);
  service.Service().SetVersionText("2.1:https://127.0.0.1/notes");
  EXPECT_EQ(Get(true, "/client/win/version.txt").body, "2.1:https://127.0.0.1/notes");
  service.Service().SetVersionText(std::nullopt);
  EXPECT_EQ(Get(true, "/client/win/version.txt").status, 404);
}

TEST_F(SupportFilesTest, AServiceNotAskedForThemServesNoneUntilATestSetsOne) {
  devservice::Options plainOptions;
  plainOptions.stateFile = world.Root() / "bare/state.db";
  plainOptions.caFile = world.Root() / "bare/ca.pem";
  qvtest::LocalService bare{world, plainOptions};
  Http plain{bare};
  for (const char* path : {"/client/win/version.txt", "/client/win/2/support/docs.xml"}) {
    EXPECT_EQ(plain.Send("GET", plain.Url(true, path), "", {}).status, 404) << path;
  }
  bare.Service().SetSupportFile("docs.xml", "<qvdoc name=\"x\" url=\"/x\"/>");
  EXPECT_EQ(plain.Send("GET", plain.Url(true, "/client/win/2/support/docs.xml"), "", {}).status,
            200);
}

}  // namespace
}  // namespace devtest
