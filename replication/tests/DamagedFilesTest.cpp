// Start-up over damaged files: an unreadable Main.db or settings hive ends
// the start with its own error and stays as it is, and nothing the service
// sent meanwhile is lost; an empty Main.db starts over without the old
// cached images; the log of a session that did not stop is kept.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "platform/folders/KnownFolders.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/tests/DataServerTestSupport.h"
#include "replication/tests/SecondMember.h"

namespace {

namespace fs = std::filesystem;

class DamagedFilesTest : public rtest::DataServerWorldTest {
 protected:
  void SetUp() override {
    rtest::DataServerWorldTest::SetUp();
    rtest::PollOnlyWhenAsked();
  }

  fs::path MainDb() const { return DataFolder() / "DB/Main.db"; }
  void ReplaceMainDb(const std::string& content) {
    for (const char* extra : {"-wal", "-shm"})
      fs::remove(MainDb().string() + extra);
    qvtest::WriteFile(MainDb(), content);
  }
  // Polls once now; true once the ETag moved on (its batch applied).
  bool Poll() {
    std::shared_ptr<CReplicaManager> manager = Server()->GetReplicaManager();
    const std::string before = manager->GetNotificationETag();
    Server()->PollNotificationsNow();
    return qvtest::WaitFor([&] { return manager->GetNotificationETag() != before; },
                           std::chrono::seconds(20));
  }
};

TEST_F(DamagedFilesTest, AnUnreadableMainDbEndsTheStartWithItsOwnErrorAndIsLeftAlone) {
  ASSERT_TRUE(Server()->Initialize(false));
  CDataServer::DestroyInstance();
  const std::string good = qvtest::ReadFile(MainDb());
  const struct Case {
    const char* name;
    std::string content;  // empty: a folder in its place
    int code;
  } cases[] = {
      {"garbage", std::string(8192, 'Q'), SQLITE_NOTADB},
      {"cut short", good.substr(0, 100) + std::string(3996, '\0'), SQLITE_CORRUPT},
      {"a folder", "", SQLITE_CANTOPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(MainDb());
    if (c.content.empty()) {
      fs::create_directories(MainDb() / "inside");
    } else {
      ReplaceMainDb(c.content);
    }
    EXPECT_FALSE(Server()->Initialize(false));
    const CDataServerError error = Server()->GetLastError();
    EXPECT_EQ(error.code, c.code) << error.text.str();
    EXPECT_FALSE(error.text.IsEmpty());
    EXPECT_NE(FinalLog().find("Failed to open the database [" + MainDb().string() + "]"),
              std::string::npos);
    if (c.content.empty()) {
      EXPECT_TRUE(fs::is_directory(MainDb() / "inside"));
    } else {
      EXPECT_EQ(qvtest::ReadFile(MainDb()), c.content) << "the file is left as it was";
    }
  }
}

TEST_F(DamagedFilesTest, WhatTheServiceSendsWhileMainDbIsUnreadableArrivesOnceItIsBack) {
  DWORD joined = 0;
  {
    // Another user's loop; that client's identity leaves the settings
    // before this one's is stored.
    rtest::SecondMember owner(NewClient());
    joined = owner.CreateLoop("From the web");
  }
  ASSERT_TRUE(Server()->Initialize(false));
  const DWORD client = UserDword("ClientId");
  CDataServer::DestroyInstance();
  const std::string good = qvtest::ReadFile(MainDb());

  // The loop is joined on the web while Main.db cannot be read.
  ASSERT_TRUE(service.Service().SubscribeFromWeb(client, joined));
  ReplaceMainDb(std::string(8192, 'Q'));
  if (Server()->Initialize(false)) {
    ADD_FAILURE() << "the start went on without Main.db";
    Server()->StartReplication();
    Poll();
  }
  CDataServer::DestroyInstance();

  ReplaceMainDb(good);
  ASSERT_TRUE(Server()->Initialize(false));
  Server()->StartReplication();
  ASSERT_TRUE(Poll());
  DWORD local = 0;
  EXPECT_TRUE(Server()->GetLocalIdForLoopId(joined, local)) << "the joined loop arrived";
  EXPECT_NE(local, 0u);
}

TEST_F(DamagedFilesTest, AnEmptyOrUnreadableSettingsHiveEndsTheStartAndIsLeftAlone) {
  ASSERT_TRUE(Server()->Initialize(false));
  CDataServer::DestroyInstance();
  ASSERT_EQ(Registrations(), 1u);
  // The user's settings, then the installation's (the user's readable again).
  struct Hive {
    const char* variable;
    const char* file;
  };
  const Hive hives[] = {{"XDG_CONFIG_HOME", "quorvale/user-registry.db"},
                        {"QV_MACHINE_DIR", "machine-registry.db"}};
  const std::string userConfig = platform::ConfigHome().string();
  for (const Hive& hive : hives) {
    for (const std::string& damaged : {std::string(), std::string(4096, 'Q')}) {
      SCOPED_TRACE(std::string(hive.file) + ", " + std::to_string(damaged.size()) + " bytes");
      world.SetEnv("XDG_CONFIG_HOME", userConfig);
      // The same data folder, with settings that cannot be read.
      const fs::path config =
          world.Root() / (std::string(hive.variable) + std::to_string(damaged.size()));
      world.SetEnv(hive.variable, config.string());
      qvtest::WriteFile(config / hive.file, damaged);
      std::vector<std::string> shown;
      Server()->SetMessageBoxHandler(
          [&](const CString&, const CString& text) { shown.push_back(text.str()); });
      EXPECT_FALSE(Server()->Initialize(false));
      const CDataServerError error = Server()->GetLastError();
      EXPECT_EQ(error.code, ERROR_BADDB);
      EXPECT_NE(
          error.text.str().find("cannot read its settings in " + (config / hive.file).string()),
          std::string::npos)
          << error.text.str();
      EXPECT_EQ(shown, std::vector<std::string>{error.text.str()});
      EXPECT_EQ(Registrations(), 1u) << "no new client beside the old one's loops";
      EXPECT_NE(FinalLog().find(error.text.str()), std::string::npos);
      EXPECT_EQ(qvtest::ReadFile(config / hive.file), damaged);
    }
  }
}

TEST_F(DamagedFilesTest, AnEmptyMainDbStartsOverWithoutTheOldCachedImages) {
  ASSERT_TRUE(Server()->Initialize(true));
  const fs::path image = world.Temp() / "old.jpg";
  qvtest::WriteFile(image, "an old photo");
  GetThumbnailImageCache()->Put(1, 1, image.c_str());
  GetZoomImageCache()->Put(1, 1, image.c_str());
  CDataServer::DestroyInstance();

  ReplaceMainDb("");
  ASSERT_TRUE(Server()->Initialize(true));
  EXPECT_FALSE(GetThumbnailImageCache()->Contains(1, 1));
  EXPECT_FALSE(GetZoomImageCache()->Contains(1, 1));
  EXPECT_NE(FinalLog().find("is empty: a new database is made"), std::string::npos);
}

TEST_F(DamagedFilesTest, TheLogOfASessionThatDidNotStopIsKept) {
  ASSERT_TRUE(Server()->Initialize(true));
  CDataServer::DestroyInstance();
  const std::string clean = qvtest::ReadFile(DataFolder() / "Logs/server_copy.log");
  ASSERT_NE(clean.find("Server stopped."), std::string::npos);

  // A clean stop's copy stays what it was at the next start.
  ASSERT_TRUE(Server()->Initialize(true));
  EXPECT_EQ(qvtest::ReadFile(DataFolder() / "Logs/server_copy.log"), clean);
  CDataServer::DestroyInstance();

  // A session that ended without stopping left only server.log.
  const std::string crashed = "the last lines before the end\n";
  qvtest::WriteFile(DataFolder() / "Logs/server.log", crashed);
  ASSERT_TRUE(Server()->Initialize(true));
  EXPECT_EQ(qvtest::ReadFile(DataFolder() / "Logs/server_copy.log"), crashed);
}

}  // namespace
