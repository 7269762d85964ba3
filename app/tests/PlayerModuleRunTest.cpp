// The program's run order with the outside world faked: which steps run, in
// which order, for each start (update due or forced, started by the bus,
// hidden, a failed start, each exit code of the message loop), with the real
// player window on the headless backend.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/CPlayerModuleRun.h"
#include "app/MainWindow.h"
#include "data/model/CFrameItem.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/TestClock.h"
#include "player/CPlayerWnd.h"
#include "shell/core/module/CPlayerModule.h"
#include "shell/core/script/CScriptHost.h"
#include "shell/core/update/UpdateCheck.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using app::ModuleServices;

// How the faked world answers, and how the main window ends.
struct World {
  // Any other name stands for another desktop, where the player starts hidden and offline.
  std::string desktop = "Default";
  bool saver = false;
  bool forced = false;
  bool update = false;
  bool initOk = true;
  bool connectOk = true;
  // Handed out only when connectOk is false.
  ServerError connectError{};
  bool windowFails = false;
  // The message that ends the window's loop: 0x8082 carries `code`.
  UINT endMessage = CPlayerWnd::kExitMsg;
  int code = 1;
  // Code 2 first hides the player; the same message again ends the loop.
  int posts = 1;
};

// Each faked step adds a word to one trace string, so a single comparison checks which steps ran,
// in which order and with which arguments.
class PlayerModuleRunTest : public qvtest::WindowTest {
 protected:
  // The lambdas hold their own copy of the world, so a caller may pass a temporary, as the last
  // test does. They also hold this, so the fixture must outlive the run.
  ModuleServices Fakes(const World& w) {
    ModuleServices s;
    s.desktopName = [this, w] {
      Note("desktop");
      return w.desktop;
    };
    s.screenSaverActive = [this, w] {
      Note("saver");
      return w.saver;
    };
    s.forcedUpdate = [this, w] {
      Note("forced");
      return w.forced;
    };
    s.clearForcedUpdate = [this] { Note("clear-forced"); };
    s.checkForUpdate = [this, w] {
      Note("check");
      return w.update;
    };
    s.showUpdateNotice = [this](uint32_t ms) { Note("notice:" + std::to_string(ms)); };
    s.launchUpdater = [this] {
      Note("updater");
      updaterTick = GetTickCount();
      // Most tests stop at the trace and report success; only the updater test turns on the real
      // launch.
      return launchRealUpdater ? LaunchUpdaterProcess() : true;
    };
    s.createSplash = [this] { Note("splash"); };
    s.destroySplash = [this] { Note("unsplash"); };
    s.initializeDataServer = [this, w](bool offline) {
      Note("init:" + std::to_string(offline));
      return w.initOk;
    };
    s.connect = [this, w](DWORD& id, ServerError& error) {
      Note("connect");
      // This id has to come back at shutdown, which is why the traces end with "disconnect:77".
      id = 77;
      if (!w.connectOk) error = w.connectError;
      return w.connectOk;
    };
    s.startReplication = [this] { Note("replication"); };
    s.disconnect = [this](DWORD id, bool terminating) {
      Note("disconnect:" + std::to_string(id) + ":" + std::to_string(terminating));
      disconnectTick = GetTickCount();
      // Set after disconnectTick is taken. The clock thread waits for this flag, so the time
      // measured from that tick includes all the clock's steps.
      shutDown.store(true);
    };
    s.destroyDataServer = [this] { Note("destroy"); };
    s.showError = [this](const CString& text) {
      Note("error");
      errors.push_back(text.str());
    };
    return s;
  }

  void SetWindowFactory(CPlayerModule& module, const World& w) {
    module.CreateMainWindow = [this, w](bool pending, bool hidden) {
      Note("window:" + std::to_string(pending) + ":" + std::to_string(hidden));
      // Everything the window may use is up before it is made.
      EXPECT_TRUE(CScriptHost::Instance()->IsReady());
      EXPECT_GT(Gdiplus::GdiplusStartupCount(), 0);
      // An empty result stands for a window that could not be made; the step is in the trace all
      // the same.
      if (w.windowFails) return CPlayerModule::MainWindow{};
      auto made = app::CreatePlayerWindow(pending, hidden);
      EXPECT_EQ(IsWindowVisible(made.hwnd) != 0, !hidden);
      // An endMessage of 0 selects the message that the window itself names for shutdown, which
      // has to be asked of the object once it exists.
      const UINT end = w.endMessage
                           ? w.endMessage
                           : static_cast<CPlayerWnd*>(made.object.get())->ShutdownMessage();
      // The message is posted before the module's loop runs and waits in the queue, so the loop
      // ends by itself without a second thread.
      for (int i = 0; i < w.posts; ++i) PostMessage(made.hwnd, end, static_cast<WPARAM>(w.code), 0);
      window = made.hwnd;
      return made;
    };
  }

  // Runs the whole start with `args` and returns the exit code.
  int Run(const World& w, std::vector<std::string> args = {"quorvale"}) {
    // Cleared here because several tests call Run in a loop; errors is not cleared and collects
    // over all the runs of a test.
    trace.clear();
    CPlayerModule module;
    SetWindowFactory(module, w);
    int code;
    {
      // The inner block destroys the run before the checks below, which look at what is left
      // afterwards.
      app::PlayerModuleRun run(module, Fakes(w), app::ModulePolicy{0, 0, 5000});
      code = run.StartSingleInstance(app::ParseCommandLine(args));
    }
    // Nothing of the run outlives it.
    EXPECT_EQ(module.m_mainWnd, nullptr);
    EXPECT_EQ(module.m_hMutex, nullptr);
    EXPECT_EQ(module.GetMessageLoop(), nullptr);
    EXPECT_EQ(GetMainPlayerWindow(), nullptr);
    EXPECT_EQ(Gdiplus::GdiplusStartupCount(), 0);
    EXPECT_FALSE(CScriptHost::Instance()->IsReady());
    // Gives the next run a script host that starts from nothing.
    CScriptHost::DestroyInstance();
    // Null when the start ended before a window was made, as in an update or a failed connect.
    if (window) {
      EXPECT_FALSE(IsWindow(window));
    }
    window = nullptr;
    return code;
  }

  void Note(const std::string& step) {
    if (!trace.empty()) trace += ' ';
    trace += step;
  }

  std::string trace;
  std::vector<std::string> errors;
  HWND window = nullptr;
  bool launchRealUpdater = false;
  // Atomic because the updater test reads it from its clock thread.
  std::atomic<bool> shutDown{false};
  DWORD disconnectTick = 0, updaterTick = 0;
};

// The steps after the main window exists, for a loop that ended with 1.
constexpr const char* kStandardEnd = "unsplash disconnect:77:0 destroy";

TEST_F(PlayerModuleRunTest, EachStartRunsItsStepsInOrder) {
  World normal;
  World hidden;
  World saver;
  saver.saver = true;
  World secure;
  secure.desktop = "Winlogon";
  World update;
  update.update = true;
  World forced;
  forced.forced = true;
  World initFails;
  initFails.initOk = false;
  World windowFails;
  windowFails.windowFails = true;
  // In the traces, init:1 means offline, and window is followed by the pending and hidden flags.
  // The splash is taken down once after the window is up and again at shutdown, so "unsplash"
  // appears twice in a normal start, and once even in a hidden start that never showed a splash.
  // The path /opt/hideaway hides the player because "hide" counts anywhere in the line.
  const struct {
    const char* name;
    World world;
    std::vector<std::string> args;
    std::string trace;
    int exitCode;
  } cases[] = {
      {"normal",
       normal,
       {"quorvale"},
       "desktop saver splash forced check init:0 connect replication window:0:0 unsplash " +
           std::string(kStandardEnd),
       0},
      {"hidden by the command line",
       hidden,
       {"/opt/hideaway/quorvale"},
       "desktop saver init:0 connect replication window:0:1 " + std::string(kStandardEnd),
       0},
      {"hidden by a running screen saver",
       saver,
       {"quorvale"},
       "desktop saver init:0 connect replication window:0:1 " + std::string(kStandardEnd),
       0},
      {"another desktop: hidden and offline",
       secure,
       {"quorvale"},
       "desktop saver init:1 connect replication window:0:1 " + std::string(kStandardEnd),
       0},
      {"update due",
       update,
       {"quorvale"},
       "desktop saver splash forced check unsplash notice:0 updater",
       0},
      {"update forced: no check, the flag cleared",
       forced,
       {"quorvale"},
       "desktop saver splash forced unsplash notice:0 clear-forced updater",
       0},
      {"update due, started by the bus: pending",
       update,
       {"quorvale", "-Embedding"},
       "desktop saver splash forced check init:0 connect replication window:1:0 unsplash " +
           std::string(kStandardEnd),
       0},
      {"update forced, started by the bus: pending, the flag kept",
       forced,
       {"quorvale", "/automation"},
       "desktop saver splash forced init:0 connect replication window:1:0 unsplash " +
           std::string(kStandardEnd),
       0},
      {"update forced, hidden: no update now",
       forced,
       {"quorvale", "-hide"},
       "desktop saver init:0 connect replication window:0:1 " + std::string(kStandardEnd),
       0},
      {"the data service does not start: silent",
       initFails,
       {"quorvale"},
       "desktop saver splash forced check init:0 unsplash destroy",
       1},
      {"the main window cannot be made: the data service still stops in order",
       windowFails,
       {"quorvale"},
       "desktop saver splash forced check init:0 connect replication window:0:0 " +
           std::string(kStandardEnd),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.world, c.args), c.exitCode);
    EXPECT_EQ(trace, c.trace);
  }
  // Covers all the starts above, including the two that fail: neither shows an error text.
  EXPECT_TRUE(errors.empty());
}

TEST_F(PlayerModuleRunTest, AFailedConnectShowsTheFirstRunTextWithTheConnectingThreadsError) {
  World w;
  w.connectOk = false;
  w.connectError = {1001, "The service refused the connection"};
  EXPECT_EQ(Run(w), 1);
  // Without a connection there is no replication and no disconnect, but the data service is still
  // destroyed. The error is shown while the splash is still up.
  EXPECT_EQ(trace, "desktop saver splash forced check init:0 connect error unsplash destroy");
  ASSERT_EQ(errors.size(), 1u);
  // The service's text gets a full stop, and the code appears in decimal and as eight hex digits:
  // 1001 is 3E9.
  EXPECT_EQ(errors[0],
            "Quorvale was unable to connect to the Quorvale Service.  The Quorvale player must "
            "connect to the Quorvale Service the first time the player is run.  Please check your "
            "internet connection and then restart Quorvale.\nThe service refused the connection.\n"
            "Error Code: 1001 (000003E9)");
}

TEST_F(PlayerModuleRunTest, TheLoopsExitCodeDecidesTheShutdownAndTheProcessCode) {
  // Only 254 and the two terminating messages make the shutdown a terminating one and give exit
  // code 254; 1, 2 and 7 all end as 0. Code 2 needs two posts, since the first only hides the
  // player.
  const struct {
    UINT message;
    int code;
    bool terminating;
    int exitCode;
    int posts = 1;
  } cases[] = {
      {CPlayerWnd::kExitMsg, 1, false, 0},
      {CPlayerWnd::kExitMsg, 2, false, 0, 2},
      {CPlayerWnd::kExitMsg, 7, false, 0},
      {CPlayerWnd::kExitMsg, 254, true, 254},
      {CPlayerWnd::kTerminateMsg, 0, true, 254},
      // The installer's registered message.
      {0, 0, true, 254},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.message << std::dec << " " << c.code);
    World w;
    w.endMessage = c.message;
    w.code = c.code;
    w.posts = c.posts;
    EXPECT_EQ(Run(w), c.exitCode);
    EXPECT_EQ(trace, std::string("desktop saver splash forced check init:0 connect replication "
                                 "window:0:0 unsplash unsplash disconnect:77:") +
                         (c.terminating ? "1" : "0") + " destroy");
  }
}

TEST_F(PlayerModuleRunTest,
       AnExitForAnUpdateStartsTheUpdaterFiveSecondsAfterTheDataServiceStopped) {
  // A stand-in updater that writes its arguments, one a line.
  const auto argv = world.Root() / "argv.txt";
  const auto script = world.Root() / "record.sh";
  // The script writes to a .part file and then renames it, so once argv.txt exists it is complete.
  qvtest::WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" +
                                argv.string() + ".part\"\nmv \"" + argv.string() + ".part\" \"" +
                                argv.string() + "\"\n");
  chmod(script.c_str(), 0755);
  // The launcher takes its command from this value. The path is in quotes so that blanks in it do
  // not split it.
  RegKey key(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS, true);
  ASSERT_TRUE(
      key.WriteString("AutoUpdateString", ("\"" + script.string() + "\" /AutoUpdate").c_str()));
  key.Close();
  launchRealUpdater = true;

  // The clock moves only once the data service has stopped.
  std::atomic<bool> done{false};
  std::thread clock([&] {
    while (!done.load()) {
      // Each step adds 100 ms of test time for about 2 ms of real time, so five seconds pass in 50
      // steps.
      if (shutDown.load()) platform::AdvanceClock(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  World w;
  w.code = 255;
  const int code = Run(w);
  // The clock must keep moving until Run returns, because the wait before the updater happens
  // inside it.
  done.store(true);
  clock.join();
  EXPECT_EQ(code, 255);
  EXPECT_EQ(trace,
            "desktop saver splash forced check init:0 connect replication window:0:0 "
            "unsplash unsplash disconnect:77:1 destroy updater");
  EXPECT_GE(updaterTick - disconnectTick, 5000u);
  // The updater is a process of its own and may still be writing when Run has returned.
  ASSERT_TRUE(qvtest::WaitFor([&] { return std::filesystem::exists(argv); }));
  // The stored command holds only /AutoUpdate; "parent" and this process's id are added at launch.
  EXPECT_EQ(qvtest::ReadFile(argv), "/AutoUpdate\nparent\n" + std::to_string(getpid()) + "\n");
}

TEST_F(PlayerModuleRunTest, ASecondInstanceEndsAtTheMutexAndStartsNothing) {
  // Holding the mutex in the test is enough to play the first instance, because the run only needs
  // to find the name taken.
  HANDLE first = CreateMutex(nullptr, FALSE, app::kSingleInstanceMutex);
  ASSERT_NE(first, nullptr);
  // Each line goes in as one argument; the parser joins arguments by blanks, so the text is the
  // same as for two.
  for (const char* args : {"quorvale", "quorvale -Embedding"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(Run(World{}, {args}), 0);
    // The desktop is asked before the mutex is tried, since players on different desktops must not
    // block each other.
    EXPECT_EQ(trace, "desktop");
  }
  // Another desktop's player is no second instance.
  World secure;
  secure.desktop = "Winlogon";
  EXPECT_EQ(Run(secure), 0);
  EXPECT_EQ(trace,
            "desktop saver init:1 connect replication window:0:1 " + std::string(kStandardEnd));
  CloseHandle(first);
}

TEST_F(PlayerModuleRunTest, TheFirstConnectReadsTheClientIdAndTheNewPhotoInterval) {
  RegKey user(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true);
  ASSERT_TRUE(user.WriteDword("ClientId", 4242));
  RegKey general(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\General\\").c_str(), KEY_ALL_ACCESS,
                 true);
  ASSERT_TRUE(general.WriteDword("NewTimeInterval", 3600));
  CPlayerModule module;
  // Calls InitDataServer and Shutdown directly, without StartSingleInstance, so the trace has no
  // desktop, splash or window steps at its start.
  app::PlayerModuleRun run(module, Fakes(World{}), app::ModulePolicy{0, 0, 0});
  ASSERT_TRUE(run.InitDataServer());
  // The client id comes from the registry, while the connection id is the 77 that the faked
  // connect handed out.
  EXPECT_EQ(module.m_clientId, 4242);
  EXPECT_EQ(module.m_connectionId, 77);
  EXPECT_EQ(CFrameItem::GetNewTimeInterval(), 3600u);
  run.Shutdown(false);
  EXPECT_EQ(trace, "init:0 connect replication unsplash disconnect:77:0 destroy");
}

}  // namespace
