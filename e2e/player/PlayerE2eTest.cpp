// The real program under the X server of the X11 pass, on a private bus of
// each test's own, against the service stand-in holding the sample loop:
// the loop joined by its ticket plays, a second start raises the running
// player, and the close button hides it to the tray or, without one,
// minimises it until App.Show brings it back. Every wait is bounded and
// reads the program's state through its test hooks or the X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/CPlayerModuleRun.h"
#include "automation/TestHooksProxy.h"
#include "e2e/player/XScreen.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/imaging/Image.h"
#include "platform/ipc/Bus.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/Window.h"
#include "testsupport/LocalService.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TestTls.h"
#include "ui/skin/SkinPicture.h"

namespace {

using namespace std::chrono_literals;
using automation::StripState;
using automation::WindowRow;
using platform::ipc::BusConnection;

constexpr const char* kNoDisplayCtrl = "the window has no display control yet";
constexpr const char* kTitle = "Quorvale Player";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

e2e::Box BoxOf(const RECT& rect) {
  return e2e::Box{rect.left, rect.top, rect.right, rect.bottom};
}

// Off the screen, where the window kit keeps a minimised window's rect.
bool Minimised(const WindowRow& row) {
  return row.visible && row.rect.left <= -32000;
}

// A panel's tray on the private bus: owns the watcher's name on a
// connection and a thread of its own, and accepts every item.
class FakeWatcher {
 public:
  explicit FakeWatcher(const std::string& address) {
    std::promise<void> ready;
    thread_ = std::thread([&] {
      platform::ipc::ServedContext served;
      auto bus = BusConnection::ForAddress(address);
      platform::ipc::ExportedObject object(
          bus, "/StatusNotifierWatcher", kWatcherXml, kWatcherName,
          {{"RegisterStatusNotifierItem",
            [this](const platform::ipc::Call&) -> platform::ipc::Answer {
              ++items_;
              return nullptr;
            }},
           {"RegisterStatusNotifierHost",
            [](const platform::ipc::Call&) -> platform::ipc::Answer { return nullptr; }}});
      platform::ipc::NameOwner owner(bus, kWatcherName, nullptr, nullptr);
      MSG msg;
      PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
      thread_id_ = GetCurrentThreadId();
      ready.set_value();
      while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    });
    ready.get_future().wait();
  }
  ~FakeWatcher() {
    PostThreadMessage(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  int items() const { return items_; }

 private:
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<int> items_{0};
};

class PlayerE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) {
      if (std::getenv("QV_REQUIRE_X11")) FAIL() << "no X display";
      GTEST_SKIP() << "no X display (run under scripts/with-xvfb.sh)";
    }
    x.emplace();
    ASSERT_TRUE(x->ok()) << "cannot open " << std::getenv("DISPLAY");
    world.ClearProxies();
    devservice::Options options;
    options.sampleLoop = true;
    options.supportFiles = true;
    service.emplace(world, options);
    qvtest::TrustCaFile(service->CaFile());
    RegKey machine;
    ASSERT_TRUE(machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true));
    machine.WriteString("SiteHost", service->Host().c_str());
    machine.WriteDword("SitePort", service->TlsPort());
    machine.Close();
    RegKey general;
    ASSERT_TRUE(general.Open(HKEY_CURRENT_USER,
                             (std::string(GetRegistryRoot()) + "\\Settings\\General").c_str(),
                             KEY_ALL_ACCESS, true));
    // Changes of the service reach the player within a second.
    general.WriteDword("NotificationInterval", 1);
    general.Close();
    // A user who has given the profile already, as joining a loop needs.
    RegKey profile;
    ASSERT_TRUE(profile.Open(HKEY_CURRENT_USER,
                             (std::string(GetRegistryRoot()) + "\\UserProfile").c_str(),
                             KEY_ALL_ACCESS, true));
    profile.WriteString("FirstName", "Erin");
    profile.WriteString("LastName", "Tester");
    profile.WriteString("Email", "erin@example.test");
    profile.Close();
    world.SetEnv("QV_DISPLAY_BACKEND", "x11");
    world.SetEnv("QV_TEST_HOOKS", "1");
    bus.emplace(world);
    ASSERT_TRUE(bus->ok()) << bus->error();
    std::string error;
    client = BusConnection::ForAddress(bus->address(), &error);
    ASSERT_TRUE(client) << error;
    hooks.emplace(client);
  }

  void TearDown() override {
    EndPlayer();
    programs.KillAll();
  }

  // The installer's signal ends the player in order; it is killed by its
  // pid when it does not end.
  void EndPlayer() {
    if (player > 0 && programs.Wait(player, 0ms) == -1) {
      platform::ipc::SignalEmitter setup(client, app::kSetupObjectPath, app::kSetupInterface);
      setup.Emit(app::kShutdownSignal, nullptr);
      g_dbus_connection_flush_sync(client->get(), nullptr, nullptr);
      if (programs.Wait(player, 30s) == -1) ADD_FAILURE() << "the player did not end\n" << Log();
    }
    programs.KillAll();
    player = -1;
    main = 0;
  }

  std::filesystem::path LogPath(int n) const {
    return world.Root() / ("quorvale-" + std::to_string(n) + ".log");
  }
  std::string Log() const {
    return qvtest::ReadFile(LogPath(playerLog)) + "\n--- server.log\n" +
           qvtest::ReadFile(world.DataHome() / "Quorvale/Logs/server.log");
  }

  pid_t StartProgram(const std::vector<std::string>& args) {
    const pid_t pid = programs.Start(QV_QUORVALE, args, LogPath(starts++));
    EXPECT_GT(pid, 0);
    return pid;
  }

  // Starts the player and waits for its main window on the bus.
  bool StartPlayer() {
    playerLog = starts;
    player = StartProgram({});
    if (!qvtest::WaitFor([&] { return client->NameHasOwner(app::kPlayerBusName); }, 60s)) {
      ADD_FAILURE() << "the player did not come up\n" << Log();
      return false;
    }
    if (!qvtest::WaitFor([&] { return Main().has_value(); }, 30s)) {
      ADD_FAILURE() << "no main window listed: " << hooks->LastError().message;
      return false;
    }
    main = Main()->hwnd;
    return true;
  }

  std::optional<WindowRow> Main() {
    const auto rows = hooks->ListWindows();
    if (!rows) return std::nullopt;
    for (const WindowRow& row : *rows) {
      if (main ? row.hwnd == main : row.title == kTitle && row.className == "#32770") return row;
    }
    return std::nullopt;
  }

  StripState State() { return hooks->GetStripState(main).value_or(StripState{}); }

  // Whether the main window cannot play loops yet.
  bool NoDisplayCtrl() { return !State().HasDisplay(); }

  bool Show() {
    platform::ipc::Proxy app(client, app::kAppBusName, app::kAppObjectPath, app::kAppInterface);
    app.SetNoAutoStart(true);
    return app.Call("Show", nullptr, "()", 30000).ok();
  }

  // Where the window's close button is on the screen: its picture (the
  // first of PNG 375's four frames) looked for in the window's top right
  // corner of what the window drew, wherever the layout put it.
  std::optional<POINT> FindCloseButton(const WindowRow& row) {
    const std::filesystem::path path = world.Root() / "close-search.png";
    platform::Image shot;
    if (hooks->SnapshotWindow(row.hwnd, path.string()) != std::optional<bool>(true) ||
        !shot.Load(path.string())) {
      return std::nullopt;
    }
    const ui::SkinPicture art = ui::LoadSkinPng(375);
    if (!ui::IsValidPicture(art)) return std::nullopt;
    // The frames lie along the picture's long side.
    const bool stacked = art->GetHeight() > art->GetWidth();
    const int width = static_cast<int>(art->GetWidth()) / (stacked ? 1 : 4);
    const int height = static_cast<int>(art->GetHeight()) / (stacked ? 4 : 1);
    const int shotWidth = static_cast<int>(shot.GetWidth()),
              shotHeight = static_cast<int>(shot.GetHeight());
    long best = -1;
    int counted = 0;
    POINT at{0, 0};
    for (int y = 0; y + height <= std::min(shotHeight, 100); ++y) {
      for (int x = std::max(0, shotWidth - 120); x + width <= shotWidth; ++x) {
        long score = 0;
        int pixels = 0;
        for (int v = 0; v < height && (best < 0 || score < best); ++v) {
          for (int u = 0; u < width; ++u) {
            const platform::ImageColor want = art->GetPixelColor(u, v);
            if (want.alpha < 250) continue;
            const platform::ImageColor have = shot.GetPixelColor(x + u, y + v);
            score += std::abs(want.red - have.red) + std::abs(want.green - have.green) +
                     std::abs(want.blue - have.blue);
            ++pixels;
          }
        }
        if (best < 0 || score < best) {
          best = score;
          counted = pixels;
          at = POINT{x, y};
        }
      }
    }
    // Drawn as it is, give or take blending and rounding.
    if (best < 0 || counted == 0 || best / counted > 30) return std::nullopt;
    return POINT{row.rect.left + at.x + width / 2, row.rect.top + at.y + height / 2};
  }

  bool ClickAt(POINT point) {
    const pid_t click = programs.Start(
        "/usr/bin/xdotool",
        {"mousemove", "--sync", std::to_string(point.x), std::to_string(point.y), "click", "1"},
        world.Root() / "xdotool.log");
    return click > 0 && programs.Wait(click, 30s) == 0;
  }

  qvtest::PrivateWorld world;
  std::optional<e2e::XScreen> x;
  std::optional<qvtest::LocalService> service;
  std::optional<qvtest::PrivateBus> bus;
  std::shared_ptr<BusConnection> client;
  std::optional<automation::TestHooksProxy> hooks;
  qvtest::ProgramRun programs;
  pid_t player = -1;
  uint64_t main = 0;
  int starts = 0;
  int playerLog = 0;
};

TEST_F(PlayerE2eTest, TheSampleLoopJoinedByItsTicketPlaysItsTwelvePhotos) {
  ASSERT_TRUE(StartPlayer());
  const std::optional<std::string> ticket = service->SampleTicket();
  ASSERT_TRUE(ticket);
  platform::ipc::Proxy playerObject(client, app::kPlayerBusName, "/org/quorvale/QvPlayer/Player",
                                    "org.quorvale.QvPlayer.Player");
  playerObject.SetNoAutoStart(true);
  const platform::ipc::CallResult joined =
      playerObject.Call("SubscribeLoop", g_variant_new("(s)", ticket->c_str()), "()", 60000);
  ASSERT_TRUE(joined.ok()) << joined.error.name << " " << joined.error.message;
  // The service has the player's client among the loop's members.
  DWORD client = 0;
  EXPECT_TRUE(qvtest::WaitFor(
      [&] {
        RegKey user;
        if (user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_READ))
          client = user.ReadDword("ClientId", 0);
        return client != 0 && service->State(client).find("\"members\"") != std::string::npos;
      },
      30s))
      << "client " << client << ": " << (client ? service->State(client) : "") << "\n"
      << Log();
  if (NoDisplayCtrl()) GTEST_SKIP() << kNoDisplayCtrl;

  StripState state;
  ASSERT_TRUE(qvtest::WaitFor(
      [&] {
        state = State();
        return state.playing &&
               std::find(state.frames.begin(), state.frames.end(), 12u) != state.frames.end();
      },
      60s))
      << "loops " << state.loops << ", playing " << state.playing << "\n"
      << Log();
  const e2e::Box display = BoxOf(state.displayRect);
  ASSERT_GT(display.right - display.left, 0);
  ASSERT_GT(display.bottom - display.top, 0);

  // The ribbon moves: a grab at least 400 ms after the first differs from
  // it inside the display control.
  const std::vector<uint32_t> first = x->Grab(display);
  ASSERT_FALSE(first.empty()) << "the display control is off the screen";
  const auto taken = std::chrono::steady_clock::now();
  std::vector<uint32_t> later;
  EXPECT_TRUE(qvtest::WaitFor(
      [&] {
        if (std::chrono::steady_clock::now() - taken < 400ms) return false;
        later = x->Grab(display);
        return later != first;
      },
      30s))
      << "the display control's pixels did not change";
  EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](uint32_t pixel) {
    return pixel != first.front();
  })) << "nothing is drawn in the display control";
}

TEST_F(PlayerE2eTest, ASecondStartEndsWithZeroAndRaisesTheRunningPlayer) {
  ASSERT_TRUE(StartPlayer());
  const unsigned long native = x->FindWindow("Quorvale", kTitle);
  ASSERT_NE(native, 0u) << "the main window is not on the X server";
  const std::optional<WindowRow> row = Main();
  ASSERT_TRUE(row);
  // Another application's window covers the player and has the focus.
  const unsigned long cover = x->Cover(BoxOf(row->rect), 10s);
  ASSERT_NE(cover, 0u);
  ASSERT_TRUE(qvtest::WaitFor([&] { return x->StackedAbove(cover, native); }));

  const pid_t second = StartProgram({});
  EXPECT_EQ(programs.Wait(second, 60s), 0) << qvtest::ReadFile(LogPath(starts - 1));
  EXPECT_TRUE(qvtest::WaitFor([&] { return x->StackedAbove(native, cover); }, 10s))
      << "the player stays below the other window";
  EXPECT_TRUE(qvtest::WaitFor([&] { return x->Focus() == native; }, 10s))
      << "the player did not take the focus";
  EXPECT_EQ(programs.Wait(player, 0ms), -1) << "the first player runs on";
  const std::optional<WindowRow> after = Main();
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->visible);
}

TEST_F(PlayerE2eTest, TheCloseButtonHidesToTheTrayOrMinimisesWithoutOneAndShowRestores) {
  for (const bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "with a tray" : "without a tray");
    std::optional<FakeWatcher> watcher;
    if (tray) watcher.emplace(bus->address());
    ASSERT_TRUE(StartPlayer());
    if (NoDisplayCtrl()) GTEST_SKIP() << kNoDisplayCtrl;
    ASSERT_TRUE(qvtest::WaitFor([&] { return State().trayAvailable == tray; }, 30s));
    if (tray) {
      EXPECT_TRUE(qvtest::WaitFor([&] { return watcher->items() >= 1; }, 30s))
          << "the tray icon was not registered";
    }
    const std::optional<WindowRow> shown = Main();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(shown->visible);

    const std::optional<POINT> close = FindCloseButton(*shown);
    ASSERT_TRUE(close) << "no close button in the window's top right corner";
    ASSERT_TRUE(ClickAt(*close));
    std::optional<WindowRow> closed;
    EXPECT_TRUE(qvtest::WaitFor(
        [&] {
          closed = Main();
          return closed && (tray ? !closed->visible : Minimised(*closed));
        },
        30s))
        << (closed ? closed->visible : false) << " at " << (closed ? closed->rect.left : 0);
    EXPECT_EQ(programs.Wait(player, 0ms), -1) << "the player runs on";

    ASSERT_TRUE(Show());
    std::optional<WindowRow> restored;
    EXPECT_TRUE(qvtest::WaitFor(
        [&] {
          restored = Main();
          return restored && restored->visible && !Minimised(*restored);
        },
        30s));
    if (restored) {
      EXPECT_EQ(restored->rect.left, shown->rect.left);
      EXPECT_EQ(restored->rect.top, shown->rect.top);
    }
    EndPlayer();
  }
}

}  // namespace
