// The test hooks of the real program on a private bus: offered only with
// QV_TEST_HOOKS=1, the main window among the windows they list, and handles
// that are no window answered with nothing rather than a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/CPlayerModuleRun.h"
#include "automation/TestHooksProxy.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/imaging/Image.h"
#include "platform/ipc/Bus.h"
#include "testsupport/LocalService.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TestTls.h"

namespace {

using namespace std::chrono_literals;
using platform::ipc::BusConnection;

// Each test gets its own world, service, bus and client connection, since GoogleTest builds a new
// fixture object per test. Members are destroyed in reverse order of declaration, so programs goes
// before the client, the bus, the service and the world they were built on; a new member belongs
// after whatever it uses.
class TestHooksTest : public ::testing::Test {
 protected:
  // Everything the player reads at its start has to be in place before StartPlayer: the site's
  // host and port in the machine key, then the headless display setting. A fatal failure in here
  // makes GoogleTest skip the test body, so the tests can use client and bus without checking
  // them.
  void SetUp() override {
    world.ClearProxies();
    service.emplace(world);
    qvtest::TrustCaFile(service->CaFile());
    RegKey machine;
    ASSERT_TRUE(machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true));
    machine.WriteString("SiteHost", service->Host().c_str());
    machine.WriteDword("SitePort", service->TlsPort());
    machine.Close();
    world.SetEnv("QV_DISPLAY_BACKEND", "headless");
    bus.emplace(world);
    ASSERT_TRUE(bus->ok()) << bus->error();
    std::string error;
    client = BusConnection::ForAddress(bus->address(), &error);
    ASSERT_TRUE(client) << error;
  }

  // Starts the player with QV_TEST_HOOKS set to `hooks` (nullopt: unset)
  // and waits for its names.
  pid_t StartPlayer(const std::optional<std::string>& hooks) {
    world.SetEnv("QV_TEST_HOOKS", hooks);
    // starts is raised before it is used, so the first player of a test logs to quorvale-1.log and
    // the fourth to quorvale-4.log, and no start overwrites the log of an earlier one.
    const pid_t pid = programs.Start(
        QV_QUORVALE, {}, world.Root() / ("quorvale-" + std::to_string(++starts) + ".log"));
    // The checks here are EXPECT because ASSERT needs a function that returns void. The pid is
    // returned even when the name never showed up, so the caller can still wait for that process.
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(qvtest::WaitFor([&] { return client->NameHasOwner(app::kPlayerBusName); }, 30s))
        << ServerLog();
    return pid;
  }

  // Ends the player as the installer would and waits for its exit.
  void EndPlayer(pid_t pid) {
    platform::ipc::SignalEmitter setup(client, app::kSetupObjectPath, app::kSetupInterface);
    // A fatal failure here leaves only EndPlayer; the calling test goes on with its next
    // statement.
    ASSERT_TRUE(setup.Emit(app::kShutdownSignal, nullptr));
    // Emitting only queues the signal in GDBus. The flush blocks until it is written out, so the
    // wait below does not begin with the request still in this process.
    g_dbus_connection_flush_sync(client->get(), nullptr, nullptr);
    EXPECT_EQ(programs.Wait(pid, 60s), 254);
  }

  std::string ServerLog() const {
    return qvtest::ReadFile(world.DataHome() / "Quorvale/Logs/server.log");
  }

  std::string Introspection() {
    platform::ipc::Proxy peer(client, app::kAppBusName, app::kAppObjectPath,
                              "org.freedesktop.DBus.Introspectable");
    const platform::ipc::CallResult result = peer.Call("Introspect", nullptr, "(s)", 30000);
    EXPECT_TRUE(result.ok()) << result.error.name << " " << result.error.message;
    // The empty text makes the caller's search for the App interface fail too, so a failed call
    // cannot pass as an interface that is not offered.
    if (!result.ok()) return "";
    const gchar* xml = nullptr;
    g_variant_get(result.reply.get(), "(&s)", &xml);
    // xml points into the reply, which result owns. The conversion to std::string copies the text
    // before result is destroyed.
    return xml;
  }

  // The main window's row, once it is listed.
  std::optional<automation::WindowRow> MainWindow(automation::TestHooksProxy& hooks) {
    // A failed call and a list without the window both give nullopt, so WaitFor can poll this
    // while the player is still building its window. Title and class must both match.
    const auto rows = hooks.ListWindows();
    if (!rows) return std::nullopt;
    for (const auto& row : *rows) {
      if (row.title == "Quorvale Player" && row.className == "#32770") return row;
    }
    return std::nullopt;
  }

  qvtest::PrivateWorld world;
  std::optional<qvtest::LocalService> service;
  std::optional<qvtest::PrivateBus> bus;
  std::shared_ptr<BusConnection> client;
  qvtest::ProgramRun programs;
  int starts = 0;
};

TEST_F(TestHooksTest, TheInterfaceIsOfferedOnlyWhenTheVariableIsOne) {
  const struct {
    std::optional<std::string> hooks;
    bool offered;
  } cases[] = {{std::nullopt, false}, {"0", false}, {"yes", false}, {"1", true}};
  // Each player is ended before the next start. StartPlayer waits only until the name has an
  // owner, so a player left over from the case before would satisfy that wait at once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hooks.value_or("(unset)"));
    const pid_t player = StartPlayer(c.hooks);
    const std::string xml = Introspection();
    // The App interface is the control: finding it shows that the object was really reached, so a
    // missing Test interface means it is not offered. For "yes", the first search must hit and the
    // second must not.
    EXPECT_NE(xml.find("org.quorvale.Quorvale.App"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("org.quorvale.Quorvale.Test") != std::string::npos, c.offered) << xml;
    automation::TestHooksProxy hooks(client);
    const auto rows = hooks.ListWindows();
    EXPECT_EQ(rows.has_value(), c.offered) << hooks.LastError().name;
    if (!c.offered) {
      // GDBus names a missing interface of a known object UnknownMethod.
      const std::string error = hooks.LastError().name;
      EXPECT_TRUE(error == platform::ipc::kUnknownMethod ||
                  error == platform::ipc::kUnknownInterface)
          << error << " " << hooks.LastError().message;
    }
    EndPlayer(player);
  }
}

TEST_F(TestHooksTest, TheMainWindowIsListedAndItsStripAndPictureCanBeRead) {
  const pid_t player = StartPlayer("1");
  automation::TestHooksProxy hooks(client);
  std::optional<automation::WindowRow> main;
  // The lambda assigns to main on each try, so when the wait succeeds main holds the row that
  // ended it, with the handle and rectangle used below.
  ASSERT_TRUE(qvtest::WaitFor([&] { return (main = MainWindow(hooks)).has_value(); }, 30s))
      << hooks.LastError().name << " " << hooks.LastError().message;
  EXPECT_TRUE(main->visible);
  EXPECT_GT(main->rect.right - main->rect.left, 0);
  EXPECT_GT(main->rect.bottom - main->rect.top, 0);

  // A player window answers at least whether there is a tray; this bus has
  // no watcher.
  const auto state = hooks.GetStripState(main->hwnd);
  ASSERT_TRUE(state) << hooks.LastError().name;
  ASSERT_TRUE(state->Has("trayAvailable"));
  EXPECT_FALSE(state->trayAvailable);
  if (state->HasDisplay()) {
    EXPECT_EQ(state->frames.size(), state->loops);
    EXPECT_GT(state->displayRect.right, state->displayRect.left);
  }

  const std::filesystem::path picture = world.Root() / "main.png";
  // Comparing with a filled optional makes an answer without a value fail just as false does.
  EXPECT_EQ(hooks.SnapshotWindow(main->hwnd, picture.string()), std::optional<bool>(true));
  platform::Image image;
  ASSERT_TRUE(image.Load(picture.string())) << picture;
  // The picture must cover the window's rectangle exactly: a window from left 100 to right 900
  // needs an image 800 wide.
  EXPECT_EQ(static_cast<int>(image.GetWidth()), main->rect.right - main->rect.left);
  EXPECT_EQ(static_cast<int>(image.GetHeight()), main->rect.bottom - main->rect.top);
  // For looking at: QV_SNAPSHOT_DIR=<folder> keeps the picture there.
  if (const char* folder = std::getenv("QV_SNAPSHOT_DIR")) {
    std::filesystem::copy_file(picture, std::filesystem::path(folder) / "test-hooks-main.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  EndPlayer(player);
}

TEST_F(TestHooksTest, AHandleThatIsNoWindowGetsNothingAndThePlayerRunsOn) {
  const pid_t player = StartPlayer("1");
  automation::TestHooksProxy hooks(client);
  std::optional<automation::WindowRow> main;
  ASSERT_TRUE(qvtest::WaitFor([&] { return (main = MainWindow(hooks)).has_value(); }, 30s));
  // Window handles are even, so the one after the main window's is none.
  const uint64_t handles[] = {0, 1, 8, 0xdeadbeefULL, main->hwnd + 1, UINT64_MAX};
  for (uint64_t handle : handles) {
    SCOPED_TRACE(handle);
    const auto state = hooks.GetStripState(handle);
    // A handle that is no window is not a failed call: the state must arrive with no field known,
    // and the areas must arrive as an empty list.
    ASSERT_TRUE(state) << hooks.LastError().name;
    EXPECT_TRUE(state->known.empty());
    const auto areas = hooks.FrameAreas(handle, 0, 0);
    ASSERT_TRUE(areas) << hooks.LastError().name;
    EXPECT_TRUE(areas->empty());
    const std::filesystem::path picture = world.Root() / "bogus.png";
    EXPECT_EQ(hooks.SnapshotWindow(handle, picture.string()), std::optional<bool>(false));
    EXPECT_FALSE(std::filesystem::exists(picture));
  }
  // A real window, but a path that is not an absolute PNG's: nothing written.
  for (const std::string& path :
       {std::string("main.png"), (world.Root() / "main.txt").string(), std::string("")}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(hooks.SnapshotWindow(main->hwnd, path), std::optional<bool>(false));
  }
  EXPECT_FALSE(std::filesystem::exists(world.Root() / "main.txt"));
  // With a bound of 0 ms this is a look rather than a wait, and -1 stands for no exit yet. The
  // listing after it shows that the player also still answers on the bus.
  EXPECT_EQ(programs.Wait(player, 0ms), -1) << "the player runs on";
  EXPECT_TRUE(MainWindow(hooks).has_value());
  EndPlayer(player);
}

}  // namespace
