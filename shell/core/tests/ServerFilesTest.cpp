// The stand-in's support area read by the program's own code: the document
// map from its docs.xml names the files that the main window downloads, and
// its version text drives the update check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/Links.h"
#include "foundation/RegKey.h"
#include "shell/core/docs/CDocUrlMap.h"
#include "shell/core/update/UpdateCheck.h"
#include "testsupport/LocalService.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/TestTls.h"

namespace {

devservice::Options Serving(const char* version) {
  devservice::Options options;
  options.supportFiles = true;
  options.appVersion = version;
  return options;
}

class ServerFilesTest : public qvtest::PrivateWorldTest {
 protected:
  // The service member is built with the fixture, before SetUp runs, so its addresses and CA file
  // can be used here. The registry values must be in place before a test builds a map or checks
  // for an update.
  void SetUp() override {
    world.ClearProxies();
    qvtest::TrustCaFile(service.CaFile());
    RegKey machine(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true);
    ASSERT_TRUE(machine.WriteString("AppVersion", "2.0.1.1"));
    ASSERT_TRUE(machine.WriteString("RemoteVersion",
                                    (service.TlsBase() + "/client/win/version.txt").c_str()));
    RegKey user(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\Settings\\", KEY_ALL_ACCESS, true);
    ASSERT_TRUE(user.WriteString("infoserver", service.TlsBase().c_str()));
    std::filesystem::create_directories(world.Temp());
    std::filesystem::create_directories(db);
  }

  // The map as the main window loads it: the server's docs.xml fetched into
  // the DB folder, then read.
  void LoadMap(CDocUrlMap& map) {
    const std::string path = (db / "docs.xml").string();
    // The version part of the path comes from the map itself, so the request follows what the map
    // holds as its version.
    const CString url =
        map.MakeAbsoluteUrl("/client/win/" + map.GetVersion() + "/support/docs.xml");
    ASSERT_TRUE(DownloadUrlToFile(url, path.c_str())) << url.str();
    ASSERT_TRUE(map.LoadFile(path));
  }

  // The world belongs to the base class, so it exists before the service is built on it and
  // outlives it at teardown.
  qvtest::LocalService service{world, Serving("2.0.1.1")};
  const std::filesystem::path db = world.Root() / "data/DB";
};

TEST_F(ServerFilesTest, TheServedDocumentMapNamesFilesTheServiceHas) {
  CDocUrlMap map;
  LoadMap(map);
  const std::string support = service.TlsBase() + "/client/win/2/support/";
  const struct {
    const char* document;
    const char* file;
    const char* holds;
  } cases[] = {
      {"menus", "menus.xml", "<menulayout name=\"OptionsBtn\">"},
      {"invite", "invitemail.txt", "<ticket>"},
      {"tips", "tips.xml", "<helptips>"},
      {"welcome", "welcome/welcome.htm", "<html>"},
      {"quickhelp", "quickhelp/index.html", "<html>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    const CString url = map.GetUrl(c.document);
    EXPECT_EQ(url.str(), support + c.file);
    // Only the last part of the name is kept, so "welcome/welcome.htm" lands as "welcome.htm" and
    // no subfolder of the DB folder is needed.
    const auto local = db / std::filesystem::path(c.file).filename();
    ASSERT_TRUE(DownloadUrlToFile(url, local.string().c_str()));
    // Looking for a piece of the expected content catches a download that succeeded but brought
    // some other page.
    EXPECT_NE(qvtest::ReadFile(local).find(c.holds), std::string::npos);
  }
  // Nothing it names leads off this host.
  EXPECT_EQ(map.GetNetworkPageUrl().str().rfind(service.TlsBase(), 0), 0u)
      << map.GetNetworkPageUrl().str();
}

TEST_F(ServerFilesTest, TheVersionTextAnnouncesAnUpdateOnlyWhenATestMakesItNewer) {
  CString version, address;
  EXPECT_FALSE(CheckForUpdate(version, address));
  // The version is filled in even when it equals the installed one and there is no update.
  EXPECT_EQ(version.str(), "2.0.1.1");

  service.Service().SetVersionText("2.1:" + service.TlsBase() + "/notes");
  // Cleared so that the checks below cannot pass on what the first call left.
  version = address = "";
  EXPECT_TRUE(CheckForUpdate(version, address));
  EXPECT_EQ(version.str(), "2.1");
  EXPECT_EQ(address.str(), service.TlsBase() + "/notes");
}

}  // namespace
