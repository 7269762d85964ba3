// The fixture of the end-to-end cases: the real program under the X server
// of the X11 pass, on a private bus of each test's own, against the service
// stand-in holding the sample loop. Every wait is bounded and reads the
// program's state through its test hooks, the automation proxies or the X
// server.
#pragma once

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
#include "automation/EventContext.h"
#include "automation/Events.h"
#include "automation/FrameManagerProxy.h"
#include "automation/LoopManagerProxy.h"
#include "automation/TestHooksProxy.h"
#include "data/model/CLoopArray.h"
#include "e2e/player/XScreen.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/imaging/Image.h"
#include "platform/inet/ConnectedState.h"
#include "platform/ipc/Bus.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/Window.h"
#include "replication/tests/SecondMember.h"
#include "testsupport/LocalService.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TestTls.h"
#include "ui/skin/SkinPicture.h"
#include "webservice/session/CSessionPolicy.h"
#include "webservice/session/SecretKeyValue.h"

namespace playere2e {


using namespace std::chrono_literals;
using automation::StripState;
using automation::WindowRow;
using platform::ipc::BusConnection;

inline constexpr const char* kNoDisplayCtrl = "the window has no display control yet";
inline constexpr const char* kTitle = "Quorvale Player";
inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  </interface>
</node>)xml";

inline e2e::Box BoxOf(const RECT& rect) {
  return e2e::Box{rect.left, rect.top, rect.right, rect.bottom};
}

// Off the screen, where the window kit keeps a minimised window's rect.
inline bool Minimised(const WindowRow& row) {
  return row.visible && row.rect.left <= -32000;
}

// Both alerts are windows of the mini alert's class.
inline bool IsAlert(const WindowRow& row) {
  return row.className.find("CPopupAlertWnd") != std::string::npos;
}

// What a frame manager client hears of the player.
struct FrameEvents : automation::IQVFrameManagerEvents {
  struct Added {
    ULONG loop, frame;
    LONG playing;
  };
  void OnFrameAdded(ULONG loop, ULONG frame, LONG playing) override {
    added.push_back(Added{loop, frame, playing});
  }
  void OnFrameRemoved(ULONG, ULONG, LONG) override {}
  void OnFrameUpdated(ULONG, ULONG, LONG) override {}
  void OnFrameThumbnailUpdated(ULONG, ULONG, LONG) override {}
  std::vector<Added> added;
};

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
    other.reset();
    platform::ForceConnectedStateForTesting(std::nullopt);
  }

  // A second member of the sample loop, registered as the player registers
  // its client. Its session stores its key and counter where the player
  // keeps its own, which the player reads at start: made while no player
  // runs, and the player's values (or their absence) are put back.
  void AddSecondMember() {
    RegKey root;
    ASSERT_TRUE(root.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true));
    struct Saved {
      const char* name;
      std::vector<BYTE> bytes;
      DWORD type = 0;
      bool present = false;
    } saved[] = {{kSecretKeyValueName, {}}, {"SequenceNum", {}}};
    for (Saved& value : saved) {
      DWORD size = 0;
      value.present = root.QueryValue(value.name, nullptr, &size, &value.type);
      value.bytes.resize(size);
      if (value.present)
        value.present = root.QueryValue(value.name, value.bytes.data(), &size, &value.type);
    }
    platform::ForceConnectedStateForTesting(true);
    auto policy = std::make_shared<CSessionPolicy>();
    CHttpServiceConfig endpoint;
    endpoint.user_agent = "Quorvale/test";
    endpoint.secure_host = service->Host();
    endpoint.secure_port = service->TlsPort();
    endpoint.host = service->Host();
    endpoint.port = service->TlsPort();
    endpoint.timeout_ms = 10000;
    policy->SetEndpoint(endpoint);
    const DWORD id = policy->RegisterClient();
    ASSERT_NE(id, 0u);
    const std::string key = policy->GetSecretKey();
    const std::string serial = policy->GetSerialNumber();
    policy->SetClientId(id);
    policy->SetSecretKey(key);
    if (!serial.empty()) policy->SetSerialNumber(serial);
    other = std::make_unique<rtest::SecondMember>(policy);
    const std::optional<std::string> ticket = service->SampleTicket();
    ASSERT_TRUE(ticket);
    sampleLoop = other->Join(*ticket);
    ASSERT_NE(sampleLoop, 0u);
    for (const Saved& value : saved) {
      if (value.present) {
        ASSERT_TRUE(root.SetValue(value.name, value.bytes.data(),
                                  static_cast<DWORD>(value.bytes.size()), value.type));
      } else {
        root.DeleteValue(value.name);
      }
    }
  }

  // The sample loop joined by its ticket, and its twelve photos in the strip.
  bool JoinSampleLoop() {
    const std::optional<std::string> ticket = service->SampleTicket();
    if (!ticket) return false;
    platform::ipc::Proxy playerObject(client, app::kPlayerBusName, "/org/quorvale/QvPlayer/Player",
                                      "org.quorvale.QvPlayer.Player");
    playerObject.SetNoAutoStart(true);
    const platform::ipc::CallResult joined =
        playerObject.Call("SubscribeLoop", g_variant_new("(s)", ticket->c_str()), "()", 60000);
    if (!joined.ok()) {
      ADD_FAILURE() << joined.error.name << " " << joined.error.message;
      return false;
    }
    if (!StripHolds(12, 60s)) {
      ADD_FAILURE() << "the sample loop's photos are not in the strip\n" << Log();
      return false;
    }
    return true;
  }

  bool StripHolds(uint32_t frames, std::chrono::milliseconds bound) {
    return qvtest::WaitFor(
        [&] {
          const StripState state = State();
          return std::find(state.frames.begin(), state.frames.end(), frames) != state.frames.end();
        },
        bound);
  }

  std::optional<WindowRow> Alert() {
    const auto rows = hooks->ListWindows();
    if (!rows) return std::nullopt;
    for (const WindowRow& row : *rows) {
      if (IsAlert(row) && row.visible) return row;
    }
    return std::nullopt;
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
            const platform::ImageColor want = art->image.GetPixelColor(u, v);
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

  // The bus name the player's tray item owns, as a watcher hears it.
  std::optional<std::string> TrayItemName() {
    GVariant* reply = g_dbus_connection_call_sync(
        client->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ListNames", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        nullptr);
    if (!reply) return std::nullopt;
    const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(player) + "-";
    std::optional<std::string> found;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name)) {
      if (std::string(name).starts_with(prefix)) found = name;
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
  }

  // xdotool's own synced move waits long for a pointer that is on the spot
  // already, so the move is waited for here.
  bool MovePointer(POINT point) {
    const pid_t move = programs.Start(
        "/usr/bin/xdotool", {"mousemove", std::to_string(point.x), std::to_string(point.y)},
        world.Root() / "xdotool.log");
    if (move <= 0 || programs.Wait(move, 30s) != 0) return false;
    const e2e::Box at{point.x, point.y, point.x + 1, point.y + 1};
    return qvtest::WaitFor([&] { return x->Pointer() == at; }, 10s);
  }

  bool ClickAt(POINT point) {
    if (!MovePointer(point)) return false;
    const pid_t click = programs.Start("/usr/bin/xdotool", {"click", "1"}, world.Root() / "xdotool.log");
    return click > 0 && programs.Wait(click, 30s) == 0;
  }

  qvtest::PrivateWorld world;
  std::optional<e2e::XScreen> x;
  std::optional<qvtest::LocalService> service;
  std::optional<qvtest::PrivateBus> bus;
  std::shared_ptr<BusConnection> client;
  std::optional<automation::TestHooksProxy> hooks;
  qvtest::ProgramRun programs;
  std::unique_ptr<rtest::SecondMember> other;
  DWORD sampleLoop = 0;  // the service's id
  pid_t player = -1;
  uint64_t main = 0;
  int starts = 0;
  int playerLog = 0;
};

}  // namespace playere2e
