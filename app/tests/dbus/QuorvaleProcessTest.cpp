// The real program on a private bus of each test's own, talking to the
// service stand-in in the test's world: one player per desktop, the names it
// owns while its main window exists, its end by the installer's signal, a
// start by activation, and a session without a bus.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/CPlayerModuleRun.h"
#include "automation/EventContext.h"
#include "automation/FrameManagerProxy.h"
#include "automation/LoopManagerProxy.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/ipc/Bus.h"
#include "platform/threading/KernelObjects.h"
#include "testsupport/LocalService.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TestTls.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using platform::ipc::BusConnection;

constexpr const char* kShownLine = "The player window was shown";

class QuorvaleProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.ClearProxies();
    service.emplace(world);
    qvtest::TrustCaFile(service->CaFile());
    RegKey machine;
    ASSERT_TRUE(machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true));
    machine.WriteString("SiteHost", service->Host().c_str());
    machine.WriteDword("SitePort", service->TlsPort());
    // The window fetches its support files from the web site: keep it here.
    machine.WriteString("WebSiteHost", service->Host().c_str());
    machine.Close();
    world.SetEnv("QV_DISPLAY_BACKEND", "headless");
    bus.emplace(world);
    ASSERT_TRUE(bus->ok()) << bus->error();
    std::string error;
    client = BusConnection::ForAddress(bus->address(), &error);
    ASSERT_TRUE(client) << error;
  }

  void TearDown() override { programs.KillAll(); }

  // Starts build/bin/quorvale with `args`; `env` adds to or replaces this
  // process's environment. Its output goes to quorvale-<n>.log.
  pid_t Start(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) {
    const std::filesystem::path log =
        world.Root() / ("quorvale-" + std::to_string(starts++) + ".log");
    const pid_t pid = programs.Start(QV_QUORVALE, args, log, env);
    EXPECT_GT(pid, 0);
    return pid;
  }

  // The exit code once the process ended within `bound`; -1 while it runs,
  // -2 when it ended by a signal.
  int Wait(pid_t pid, std::chrono::milliseconds bound) { return programs.Wait(pid, bound); }

  bool Owned(const char* name) { return client->NameHasOwner(name); }
  bool WaitOwned(const char* name, bool owned) {
    return qvtest::WaitFor([&] { return Owned(name) == owned; }, 30s);
  }

  std::string ServerLog() const {
    return qvtest::ReadFile(world.DataHome() / "Quorvale/Logs/server.log");
  }
  size_t Count(const std::string& text, const std::string& what) const {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++count;
    return count;
  }

  bool SendShutdownSignal() {
    platform::ipc::SignalEmitter setup(client, app::kSetupObjectPath, app::kSetupInterface);
    const bool sent = setup.Emit(app::kShutdownSignal, nullptr);
    g_dbus_connection_flush_sync(client->get(), nullptr, nullptr);
    return sent;
  }

  platform::ipc::CallResult CallShow() {
    platform::ipc::Proxy app(client, app::kAppBusName, app::kAppObjectPath, app::kAppInterface);
    app.SetNoAutoStart(true);
    return app.Call("Show", nullptr, "()", 30000);
  }

  qvtest::PrivateWorld world;
  std::optional<qvtest::LocalService> service;
  std::optional<qvtest::PrivateBus> bus;
  std::shared_ptr<BusConnection> client;
  qvtest::ProgramRun programs;
  size_t starts = 0;
};

TEST_F(QuorvaleProcessTest, TheInstallersSignalEndsThePlayerWith254AndBothNamesGo) {
  const pid_t player = Start({});
  ASSERT_TRUE(WaitOwned(app::kPlayerBusName, true)) << ServerLog();
  // The window's name comes first, so it is there once the player's is.
  EXPECT_TRUE(Owned(app::kAppBusName));
  ASSERT_TRUE(SendShutdownSignal());
  EXPECT_EQ(Wait(player, 60s), 254);
  EXPECT_FALSE(Owned(app::kPlayerBusName));
  EXPECT_FALSE(Owned(app::kAppBusName));
  EXPECT_NE(ServerLog().find("Processing Disconnect"), std::string::npos);
}

TEST_F(QuorvaleProcessTest, TerminatePlayerEndsThePlayerWith254AndBothNamesGo) {
  const pid_t player = Start({"-hide"});
  ASSERT_TRUE(WaitOwned(app::kPlayerBusName, true)) << ServerLog();
  platform::ipc::Proxy proxy(client, app::kPlayerBusName, "/org/quorvale/QvPlayer/Player",
                             "org.quorvale.QvPlayer.Player");
  proxy.SetNoAutoStart(true);
  const platform::ipc::CallResult result = proxy.Call("TerminatePlayer", nullptr, "()", 30000);
  ASSERT_TRUE(result.ok()) << result.error.name << " " << result.error.message;
  EXPECT_EQ(Wait(player, 60s), 254);
  EXPECT_FALSE(Owned(app::kPlayerBusName));
  EXPECT_FALSE(Owned(app::kAppBusName));
}

TEST_F(QuorvaleProcessTest, ASecondStartShowsTheRunningPlayerAndEndsWithZero) {
  const pid_t first = Start({"-hide"});
  ASSERT_TRUE(WaitOwned(app::kPlayerBusName, true)) << ServerLog();
  EXPECT_EQ(Count(ServerLog(), kShownLine), 0u);
  const pid_t second = Start({});
  EXPECT_EQ(Wait(second, 60s), 0);
  EXPECT_TRUE(qvtest::WaitFor([&] { return Count(ServerLog(), kShownLine) == 1; }));
  EXPECT_EQ(Wait(first, 0ms), -1) << "the first player runs on";
  ASSERT_TRUE(SendShutdownSignal());
  EXPECT_EQ(Wait(first, 60s), 254);
}

TEST_F(QuorvaleProcessTest, AStartByTheBusWhileAPlayerRunsEndsAtOnceWithoutShowingIt) {
  const pid_t first = Start({"-hide"});
  ASSERT_TRUE(WaitOwned(app::kPlayerBusName, true)) << ServerLog();
  const pid_t second = Start({"-Embedding"});
  EXPECT_EQ(Wait(second, 60s), 0);
  // A show of our own after it: the only one in the log.
  ASSERT_TRUE(CallShow().ok());
  EXPECT_TRUE(qvtest::WaitFor([&] { return Count(ServerLog(), kShownLine) >= 1; }));
  EXPECT_EQ(Count(ServerLog(), kShownLine), 1u);
  ASSERT_TRUE(SendShutdownSignal());
  EXPECT_EQ(Wait(first, 60s), 254);
}

TEST_F(QuorvaleProcessTest, AStartWhileAnotherHoldsTheMutexWithoutItsNameEndsSilently) {
  // A player between its mutex and its main window.
  HANDLE mutex = CreateMutex(nullptr, FALSE, app::kSingleInstanceMutex);
  ASSERT_NE(mutex, nullptr);
  const pid_t second = Start({});
  EXPECT_EQ(Wait(second, 60s), 0);
  EXPECT_FALSE(std::filesystem::exists(world.DataHome() / "Quorvale")) << "no data was opened";
  EXPECT_EQ(qvtest::ReadFile(world.Root() / "quorvale-0.log"), "");
  CloseHandle(mutex);
}

TEST_F(QuorvaleProcessTest, TheBusStartsThePlayerFromItsServiceFileAndHoldsTheCallForTheWindow) {
  qvtest::WriteFile(bus->ServiceDir() / "org.quorvale.QvPlayer.service",
                    std::string("[D-BUS Service]\nName=org.quorvale.QvPlayer\nExec=\"") +
                        QV_QUORVALE + "\" -Embedding\n");
  world.SetEnv("QV_TEST_HOOKS", "1");
  world.SetEnv("QV_TEST_WINDOW_DELAY_MS", "1000");
  ASSERT_TRUE(bus->UpdateActivationEnvironment()) << bus->error();
  ASSERT_FALSE(Owned(app::kAppBusName));
  // The first call starts the player and is answered once its main window
  // exists and the player's name is owned.
  platform::ipc::Proxy peer(client, app::kPlayerBusName, "/org/quorvale/QvPlayer",
                            "org.freedesktop.DBus.Peer");
  const platform::ipc::CallResult ping = peer.Call("Ping", nullptr, "()", 60000);
  ASSERT_TRUE(ping.ok()) << ping.error.name << " " << ping.error.message << "\n" << ServerLog();
  EXPECT_TRUE(Owned(app::kAppBusName));
  ASSERT_TRUE(SendShutdownSignal());
  EXPECT_TRUE(WaitOwned(app::kPlayerBusName, false));
  EXPECT_TRUE(WaitOwned(app::kAppBusName, false));
}

TEST_F(QuorvaleProcessTest, TheFirstCreateInstanceStartsAStoppedPlayer) {
  qvtest::WriteFile(bus->ServiceDir() / "org.quorvale.QvPlayer.service",
                    std::string("[D-BUS Service]\nName=org.quorvale.QvPlayer\nExec=\"") +
                        QV_QUORVALE + "\" -Embedding\n");
  world.SetEnv("QV_TEST_WINDOW_DELAY_MS", "1000");
  ASSERT_TRUE(bus->UpdateActivationEnvironment()) << bus->error();
  ASSERT_FALSE(Owned(app::kPlayerBusName));
  {
    automation::EventContext events;
    automation::LoopManagerProxy loops(client);
    ULONG count = 99;
    ASSERT_EQ(loops.GetNowPlayingLoopsCount(&count), S_OK) << ServerLog();
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(loops.InstancePath().starts_with("/org/quorvale/QvPlayer/QVLoopManager/"));
    struct Removed : automation::IQVLoopManagerEvents {
      void OnRemoteLoopRemoved(ULONG nLoopId, LONG) override { removed = nLoopId; }
      ULONG removed = 0;
    };
    auto sink = std::make_shared<Removed>();
    DWORD cookie = 0;
    ASSERT_EQ(loops.Advise(sink, &cookie), S_OK);
    automation::FrameManagerProxy frames(client);
    VARIANT archive;
    VariantInit(&archive);
    EXPECT_EQ(frames.GetAllFramesForLoop(1, &archive), S_OK);
    VariantClear(&archive);

    // The player ends under the instance: the next call says so, the one
    // after it starts a player again and makes a new instance there.
    platform::ipc::Proxy dbus(client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus");
    const platform::ipc::CallResult owner =
        dbus.Call("GetNameOwner", g_variant_new("(s)", app::kPlayerBusName), "(s)", 5000);
    ASSERT_TRUE(owner.ok());
    const gchar* unique = nullptr;
    g_variant_get(owner.reply.get(), "(&s)", &unique);
    const std::string ending = unique;
    ASSERT_TRUE(SendShutdownSignal());
    ASSERT_TRUE(WaitOwned(ending.c_str(), false));
    EXPECT_EQ(loops.GetNowPlayingLoopsCount(&count), RPC_E_DISCONNECTED);
    EXPECT_EQ(loops.GetNowPlayingLoopsCount(&count), S_OK) << ServerLog();
    EXPECT_FALSE(loops.InstancePath().empty());
    // The sink advised on the first instance hears the new one.
    EXPECT_EQ(loops.OnRemoteLoopRemoved(5, 1), S_OK);
    EXPECT_TRUE(events.Pump([&] { return sink->removed == 5u; }, 30s));
  }
  ASSERT_TRUE(SendShutdownSignal());
  EXPECT_TRUE(WaitOwned(app::kPlayerBusName, false));
}

TEST_F(QuorvaleProcessTest, WithoutASessionBusThePlayerRunsAndASecondStartEndsSilently) {
  const std::map<std::string, std::string> noBus{
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (world.Root() / "no-bus").string()}};
  const pid_t first = Start({}, noBus);
  ASSERT_TRUE(qvtest::WaitFor(
      [&] { return ServerLog().find("the player runs without automation") != std::string::npos; },
      30s))
      << ServerLog();
  const pid_t second = Start({}, noBus);
  EXPECT_EQ(Wait(second, 60s), 0);
  EXPECT_EQ(Wait(first, 0ms), -1) << "the first player runs on";
  kill(first, SIGKILL);
  EXPECT_EQ(Wait(first, 10s), -2);
}

TEST_F(QuorvaleProcessTest, WhenTheBusGoesAwayThePlayerRunsOnAndSaysSo) {
  const pid_t player = Start({});
  ASSERT_TRUE(WaitOwned(app::kPlayerBusName, true)) << ServerLog();
  bus->Kill();
  EXPECT_TRUE(qvtest::WaitFor(
      [&] { return ServerLog().find("the bus connection closed") != std::string::npos; }, 30s))
      << ServerLog();
  EXPECT_EQ(Wait(player, 0ms), -1) << "the player runs on";
  kill(player, SIGKILL);
  EXPECT_EQ(Wait(player, 10s), -2);
}

TEST_F(QuorvaleProcessTest, AFailedRegistrationEndsWithOneAndSaysWhyOnStderr) {
  // Nothing can be written below a data folder that is a file.
  std::filesystem::remove_all(world.DataHome());
  qvtest::WriteFile(world.DataHome(), "not a folder");
  const pid_t reg = Start({"-RegServer"});
  EXPECT_EQ(Wait(reg, 60s), 1);
  const std::string out = qvtest::ReadFile(world.Root() / "quorvale-0.log");
  // The status and the file that could not be written, after what the
  // desktop's tools said.
  EXPECT_NE(out.find("quorvale: RegServer failed (0x8"), std::string::npos) << out;
  EXPECT_NE(out.find("org.quorvale.QvPlayer.service"), std::string::npos) << out;
  EXPECT_FALSE(Owned(app::kAppBusName));
}

}  // namespace
