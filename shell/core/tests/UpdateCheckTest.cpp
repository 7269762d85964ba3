// The version compare as tables, the check against a real HTTPS server on
// loopback, and the hand-off to a recording updater.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/RegKey.h"
#include "shell/core/update/UpdateCheck.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/PrivateWorld.h"

namespace {

TEST(VersionWordTest, OnlyTheFirstWordCountsAndAnErrorPageIsNoVersion) {
  const struct {
    const char* text;
    bool ok;
    const char *version, *address;
    bool hasAddress;
  } cases[] = {
      {"2.1.17", true, "2.1.17", "", false},
      {"  \n\t2.2:https://a/b:c more words\nline", true, "2.2", "https://a/b:c", true},
      {"2.2:", true, "2.2", "", true},
      {"<html><body>404</body></html>", false, "", "", false},
      {"2.2<br>", false, "", "", false},
      {"", false, "", "", false},
      {"   \n ", false, "", "", false},
  };
  for (const auto& c : cases) {
    const VersionWord word = ParseVersionWord(c.text);
    EXPECT_EQ(word.ok, c.ok) << c.text;
    // For rejected text only the ok flag is checked, so the other columns of those rows are not
    // used.
    if (!c.ok) continue;
    EXPECT_EQ(word.version, c.version) << c.text;
    EXPECT_EQ(word.address, c.address) << c.text;
    EXPECT_EQ(word.hasAddress, c.hasAddress) << c.text;
  }
  // The limit is inclusive: a word of exactly kMaxVersionWord characters passes and one more is
  // refused.
  EXPECT_TRUE(ParseVersionWord(std::string(kMaxVersionWord, '1')).ok);
  EXPECT_FALSE(ParseVersionWord(std::string(kMaxVersionWord + 1, '1')).ok);
}

TEST(VersionCompareTest, PartsCompareAsNumbersUpToTheShorterVersion) {
  const struct {
    const char *remote, *installed;
    VersionOrder order;
  } cases[] = {
      {"2.2", "2.1.9", VersionOrder::kNewer},
      {"2.1.9", "2.1.10", VersionOrder::kNotNewer},
      {"2.1.0.1", "2.1.0", VersionOrder::kNotNewer},
      {"2.1", "2.1.0.1", VersionOrder::kNotNewer},
      {"2.1.17", "2.1.17", VersionOrder::kNotNewer},
      {"3", "2.9.9", VersionOrder::kNewer},
      {"+3", "2", VersionOrder::kNewer},
      {"-1", "0", VersionOrder::kNotNewer},
      {"2..1", "2.0.1", VersionOrder::kInvalid},
      {"2.1b", "2.1", VersionOrder::kInvalid},
      {"2.1", "", VersionOrder::kInvalid},
      {"", "2.1", VersionOrder::kInvalid},
      {"2.99999999999", "2.1", VersionOrder::kInvalid},
      {"2. 1", "2.1", VersionOrder::kInvalid},
      {"2.1 ", "2.1", VersionOrder::kNotNewer},
      // A difference before the bad part still decides.
      {"3.x", "2.1", VersionOrder::kNewer},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersions(c.remote, c.installed), c.order) << c.remote << " vs " << c.installed;
  }
}

class UpdateCheckTest : public qvtest::PrivateWorldTest {
 protected:
  // The certificate has to be trusted before the first request, and the handlers are registered
  // before the server starts.
  void SetUp() override {
    world.ClearProxies();
    tls = qvtest::MakeTlsMaterial(world.Root() / "tls");
    qvtest::TrustCaFile(tls.ca_certificate);
    server = std::make_unique<qvtest::LoopbackHttpServer>(tls);
    // The handler reads the body member at each request, so a test changes what is served by
    // assigning to it.
    server->Server().Get("/version.txt", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "text/plain");
    });
    server->Server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("<html>not here</html>", "text/html");
    });
    server->Start();
  }
  // Writes the two values the check works from: the address to ask and the version to compare
  // with.
  void Install(const std::string& remote, const char* installed) {
    RegKey key(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true);
    ASSERT_TRUE(key.WriteString("RemoteVersion", remote.c_str()));
    ASSERT_TRUE(key.WriteString("AppVersion", installed));
  }
  std::string Url(const char* path) {
    return "https://127.0.0.1:" + std::to_string(server->Port()) + path;
  }
  // Finds temporary files by a piece of their name. The iterator throws if the folder does not
  // exist, so the tests create it first.
  bool LeftoversInTemp() {
    for (const auto& entry : std::filesystem::directory_iterator(world.Temp())) {
      if (entry.path().filename().string().find("__qvver") != std::string::npos) return true;
    }
    return false;
  }

  qvtest::TlsMaterial tls;
  std::unique_ptr<qvtest::LoopbackHttpServer> server;
  std::string body;
};

TEST_F(UpdateCheckTest, TheServedVersionDecidesAndNoTemporaryFileStays) {
  std::filesystem::create_directories(world.Temp());
  // The version is filled in once a version word was read, even if it cannot be compared: "2.x" is
  // reported but is no update. The address changes only with an update, and an error page changes
  // neither.
  const struct {
    const char* served;
    bool update;
    const char *version, *address;
  } cases[] = {
      {"2.2:https://site/notes", true, "2.2", "https://site/notes"},
      {"2.0.9\n", false, "2.0.9", "unset"},
      {"2.1.0", false, "2.1.0", "unset"},
      {"<html>error</html>", false, "unset", "unset"},
      {"2.x", false, "2.x", "unset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.served);
    body = c.served;
    Install(Url("/version.txt"), "2.1.0");
    CString version("unset"), address("unset");
    EXPECT_EQ(CheckForUpdate(version, address), c.update);
    EXPECT_EQ(version.str(), c.version);
    EXPECT_EQ(address.str(), c.address);
    EXPECT_FALSE(LeftoversInTemp());
  }
}

TEST_F(UpdateCheckTest, FailuresAndPlainHttpAreNoUpdateAndLeaveTheOutputs) {
  std::filesystem::create_directories(world.Temp());
  // Newer than the installed 1.0, so if any of the sources below were accepted with this text, the
  // check would report an update.
  body = "9.9";
  // In order: an error status, plain HTTP, a port the test does not serve, and an empty address.
  for (const std::string& remote :
       {Url("/missing"), "http://127.0.0.1:" + std::to_string(server->Port()) + "/version.txt",
        std::string("https://127.0.0.1:1/version.txt"), std::string()}) {
    SCOPED_TRACE(remote);
    Install(remote, "1.0");
    CString version("unset"), address("unset");
    EXPECT_FALSE(CheckForUpdate(version, address));
    EXPECT_EQ(version.str(), "unset");
    EXPECT_EQ(address.str(), "unset");
    EXPECT_FALSE(LeftoversInTemp());
  }
  // No uninstall key at all.
  RegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
         KEY_ALL_ACCESS, true)
      .DeleteTree(true);
  CString version, address;
  EXPECT_FALSE(CheckForUpdate(version, address));
}

class LaunchUpdaterTest : public qvtest::PrivateWorldTest {
 protected:
  // A stand-in updater that writes its arguments, one a line, and ends.
  std::string MakeRecorder() {
    const auto script = world.Root() / "up dater $x" / "record.sh";
    // The arguments go to a ".part" file that is then renamed, so a test waiting for argv.txt
    // never reads it half written.
    qvtest::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" +
                                  (world.Root() / "argv.txt").string() + ".part\"\nmv \"" +
                                  (world.Root() / "argv.txt").string() + ".part\" \"" +
                                  (world.Root() / "argv.txt").string() + "\"\n");
    // The script can be started directly only with its execute bits set.
    chmod(script.c_str(), 0755);
    return script.string();
  }
  void SetCommand(const std::string& command) {
    RegKey key(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true);
    ASSERT_TRUE(key.WriteString("AutoUpdateString", command.c_str()));
    ASSERT_TRUE(key.WriteString("AppVersion", "1.0.6"));
  }
};

TEST_F(LaunchUpdaterTest, TheUpdaterGetsItsCommandFollowedByParentAndOurId) {
  const std::string recorder = MakeRecorder();
  // The quotes keep the path with its space and dollar sign together as one word.
  SetCommand("\"" + recorder + "\" /AutoUpdate {APP-ID}");
  ASSERT_TRUE(LaunchUpdaterProcess());
  const auto argv = world.Root() / "argv.txt";
  // The updater runs as a separate process, so its output may come after the launch call has
  // returned.
  ASSERT_TRUE(qvtest::WaitFor([&] { return std::filesystem::exists(argv); }));
  // The braces arrive unchanged, and the word "parent" and this process's id are added after the
  // command's own arguments.
  EXPECT_EQ(qvtest::ReadFile(argv),
            "/AutoUpdate\n{APP-ID}\nparent\n" + std::to_string(getpid()) + "\n");
  RegKey key(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, false);
  // The launch also copies the installed version to PrevAppVersion.
  EXPECT_EQ(key.ReadString("PrevAppVersion", "").str(), "1.0.6");
}

TEST_F(LaunchUpdaterTest, ADamagedCommandStartsNothing) {
  const std::string recorder = MakeRecorder();
  // In order: a quote that is never closed, a line break inside the command, an empty command, and
  // a program that does not exist.
  for (const std::string& command : {"\"" + recorder + " /AutoUpdate", recorder + "\n/x",
                                     std::string(), std::string(world.Root() / "none")}) {
    SCOPED_TRACE(command);
    SetCommand(command);
    EXPECT_FALSE(LaunchUpdaterProcess());
  }
  EXPECT_FALSE(std::filesystem::exists(world.Root() / "argv.txt"));
  // Without the uninstall key nothing at all happens.
  RegKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
         KEY_ALL_ACCESS, true)
      .DeleteTree(true);
  EXPECT_FALSE(LaunchUpdaterProcess());
}

}  // namespace
