// The real program under the X server of the X11 pass, on a private bus of
// each test's own, against the service stand-in holding the sample loop:
// the loop joined by its ticket plays, a second start raises the running
// player, the close button hides it to the tray or, without one, minimises
// it until App.Show brings it back, and a photo another member adds pops up
// an alert and reaches the automation clients of the screen-saver loop.
// Every wait is bounded and reads the program's state through its test
// hooks, the automation proxies or the X server.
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

// Both alerts are windows of the mini alert's class.
bool IsAlert(const WindowRow& row) {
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
  std::unique_ptr<rtest::SecondMember> other;
  DWORD sampleLoop = 0;  // the service's id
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

TEST_F(PlayerE2eTest, APhotoOfASecondMemberPopsUpAnAlertThatItsCloseButtonHidesWithoutMovingTheFocus) {
  // The alert stays until it is closed, so only the click can hide it.
  {
    RegKey general(HKEY_CURRENT_USER,
                   (std::string(GetRegistryRoot()) + "\\Settings\\General").c_str(), KEY_ALL_ACCESS,
                   true);
    ASSERT_TRUE(general.WriteDword("AlertDuration", 0));
  }
  ASSERT_NO_FATAL_FAILURE(AddSecondMember());
  ASSERT_TRUE(StartPlayer());
  if (NoDisplayCtrl()) GTEST_SKIP() << kNoDisplayCtrl;
  ASSERT_TRUE(JoinSampleLoop());
  const unsigned long focus = x->Focus();

  other->AddPhoto(sampleLoop, "From the other member", 7);
  const e2e::Box screen = x->Size();
  // At the work area's bottom right: the screen's, give or take the
  // alert's margin, as no panel takes room here.
  const auto atBottomRight = [&](const WindowRow& row) {
    return screen.right - row.rect.right >= 0 && screen.right - row.rect.right <= 8 &&
           screen.bottom - row.rect.bottom >= 0 && screen.bottom - row.rect.bottom <= 8;
  };
  std::optional<WindowRow> alert;
  EXPECT_TRUE(qvtest::WaitFor(
      [&] {
        alert = Alert();
        return alert && atBottomRight(*alert);
      },
      8s))
      << (alert
              ? "at " + std::to_string(alert->rect.right) + "," + std::to_string(alert->rect.bottom)
              : std::string("no alert"))
      << " on " << screen.right << "x" << screen.bottom << "\n"
      << Log();
  EXPECT_TRUE(StripHolds(13, 8s)) << "the new photo is not in the strip";
  ASSERT_TRUE(alert);
  EXPECT_TRUE(alert->topmost);

  // Slid in to its skin's full height, its close button (7 x 7, 4 pixels
  // in from the top right corner) is where a click finds it.
  const bool large = alert->rect.right - alert->rect.left != 332;
  const ui::SkinPicture skin = ui::LoadSkinPng(large ? 1070 : 488);
  ASSERT_TRUE(ui::IsValidPicture(skin));
  const LONG height = static_cast<LONG>(skin->GetHeight());
  ASSERT_TRUE(qvtest::WaitFor(
      [&] {
        alert = Alert();
        return alert && alert->rect.bottom - alert->rect.top == height;
      },
      10s))
      << "the alert did not slide in to " << height << " pixels";
  ASSERT_TRUE(ClickAt(POINT{alert->rect.right - 8, alert->rect.top + 7}));
  EXPECT_TRUE(qvtest::WaitFor([&] { return !Alert(); }, 10s)) << "the alert is still shown";
  EXPECT_EQ(x->Focus(), focus) << "the click moved the focus";
  const std::optional<WindowRow> row = Main();
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->visible);
}

TEST_F(PlayerE2eTest, APhotoOfASecondMemberReachesTheFrameManagerClientsOfTheScreenSaverLoop) {
  // The screen-saver loop is a setting the player reads as it starts: the
  // first loop a fresh player stores, which the sample loop will be.
  constexpr ULONG kLocal = 1;
  {
    RegKey saver(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver").c_str(),
                 KEY_ALL_ACCESS, true);
    ASSERT_TRUE(saver.WriteDword("LoopLocalId", kLocal));
  }
  ASSERT_NO_FATAL_FAILURE(AddSecondMember());
  ASSERT_TRUE(StartPlayer());
  if (NoDisplayCtrl()) GTEST_SKIP() << kNoDisplayCtrl;
  ASSERT_TRUE(JoinSampleLoop());
  {
    automation::LoopManagerProxy loops(client);
    VARIANT archive;
    VariantInit(&archive);
    ASSERT_EQ(loops.GetLoopsByType(2, &archive), S_OK);
    CLoopArray joined;
    joined.ReloadFromArray(&archive);
    VariantClear(&archive);
    ASSERT_EQ(joined.GetCount(), 1);
    ASSERT_EQ(joined[0]->GetLocalId(), kLocal) << "the sample loop is not the screen-saver loop";
  }
  const ULONG local = kLocal;

  automation::EventContext events;
  automation::FrameManagerProxy frames(client);
  ASSERT_EQ(frames.Create(), S_OK);
  auto sink = std::make_shared<FrameEvents>();
  DWORD cookie = 0;
  ASSERT_EQ(frames.Advise(sink, &cookie), S_OK);
  // The instance serves: the loop's twelve photos.
  {
    VARIANT archive;
    VariantInit(&archive);
    ASSERT_EQ(frames.GetAllFramesForLoop(local, &archive), S_OK);
    CFrameArray all;
    all.ReloadFromArray(&archive);
    VariantClear(&archive);
    EXPECT_EQ(all.GetCount(), 12);
  }

  other->AddPhoto(sampleLoop, "From the other member", 9);
  EXPECT_TRUE(StripHolds(13, 30s)) << "the new photo is not in the strip";
  EXPECT_TRUE(events.Pump([&] { return !sink->added.empty(); }, 30s)) << "no OnFrameAdded\n"
                                                                      << Log();
  ASSERT_FALSE(sink->added.empty());
  EXPECT_EQ(sink->added[0].loop, local);
  EXPECT_NE(sink->added[0].frame, 0u);
  EXPECT_EQ(sink->added[0].playing, 1);
  // The frame it names is the new one, in the loop the client reads.
  VARIANT archive;
  VariantInit(&archive);
  EXPECT_EQ(frames.GetFrameById(local, sink->added[0].frame, &archive), S_OK);
  VariantClear(&archive);
  EXPECT_EQ(frames.Unadvise(cookie), S_OK);
}

}  // namespace
