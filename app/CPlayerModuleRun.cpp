/*
 * Carries one start of the player through to its exit code, using the callbacks in services_ for
 * the desktop, updater, splash, data service and bus. StartSingleInstance settles the mutex and
 * the hidden flag, then RunModule either hands over to the updater or goes through data service,
 * window, message loop and shutdown. State passes through fields of module_, while bus_ holds what
 * is published and connected_ tells Shutdown whether there is a connection to close. SessionBus
 * has to run before the window is made, and the names are withdrawn before the data service stops.
 */
#include "app/CPlayerModuleRun.h"

#include <optional>

#include "automation/interfaces/org.quorvale.Quorvale.App.xml.h"
#include "data/model/CFrameItem.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/Win32Errors.h"
#include "platform/gdiplus/GdiPlus.h"
#include "platform/ipc/Bus.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/Window.h"
#include "shell/core/module/CPlayerModule.h"
#include "shell/core/script/CScriptHost.h"
#include "shell/core/tips/CHelpTipManager.h"

namespace app {

namespace {

using platform::ipc::Answer;
using platform::ipc::BusConnection;
using platform::ipc::Call;

constexpr UINT kShowPlayerMsg = 0x418;
constexpr const char* kShutdownMessageName = "Quorvale_Process_Shutdown";
constexpr DWORD kDefaultNewTimeInterval = 172800;

// Exit codes of the message loop that end the program for good.
bool IsTermination(int code) {
  // Of the two, only 255 makes RunModule launch the updater; any other loop code is reported as 0.
  return code == 254 || code == 255;
}

}  // namespace

// What the run keeps on the bus. The served context is made first and goes
// last: every callback of the others runs on it.
struct PlayerModuleRun::Bus {
  // Set by the first SessionBus call even when no bus was found, so a null connection is
  // remembered and not asked for again.
  bool asked = false;
  std::unique_ptr<platform::ipc::ServedContext> served;
  std::shared_ptr<BusConnection> connection;
  std::unique_ptr<platform::ipc::ExportedObject> app;
  std::shared_ptr<void> testHooks;
  std::unique_ptr<platform::ipc::NameOwner> appName;
  std::unique_ptr<platform::ipc::SignalSubscription> shutdown;
  std::shared_ptr<void> classObjects;
  std::unique_ptr<platform::ipc::NameOwner> playerName;
};

PlayerModuleRun::PlayerModuleRun(CPlayerModule& module,
                                 ModuleServices services,
                                 ModulePolicy policy)
    : module_(module),
      services_(std::move(services)),
      policy_(policy),
      bus_(std::make_unique<Bus>()) {}

PlayerModuleRun::~PlayerModuleRun() {
  // Needs bus_, so it comes before the reset. After a full run the names are already gone and this
  // does nothing.
  WithdrawNames();
  bus_.reset();
}

int PlayerModuleRun::StartSingleInstance(const CommandLine& line) {
  // Decides two later cases: a duplicate start by the bus exits without calling Show, and a
  // pending update is left to the main window.
  module_.m_startedByCom = line.startedByDbus ? 1 : 0;
  module_.m_hMutex = nullptr;

  // Without the callback the desktop counts as "Default", so the single-instance test applies.
  const std::string desktop = services_.desktopName ? services_.desktopName() : "Default";
  if (desktop != "Default") {
    // The secure desktop's player serves the screen saver: offline, hidden,
    // beside the user's own.
    module_.m_offline = 1;
  } else {
    // Cleared first so that the error read below can only come from CreateMutex. An existing mutex
    // still yields a valid handle, so the error and not the handle tells a second instance; access
    // denied also means that the mutex exists.
    SetLastError(0);
    // Created without taking ownership: its mere existence is the signal, and nobody waits on it.
    module_.m_hMutex = CreateMutex(nullptr, FALSE, kSingleInstanceMutex);
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
      // A player started by the bus while one runs has nothing to do: the
      // running one owns the names the caller waits for.
      if (!module_.m_startedByCom) ShowRunningPlayer();
      ReleaseMutex();
      return 0;
    }
  }

  // Each way out of RunModule takes this loop off again, so a new early return there must do the
  // same.
  module_.AddMessageLoop(&module_.m_messageLoop);
  const bool saver = services_.screenSaverActive && services_.screenSaverActive();
  // The conditional applies to the whole "or": any one of the three hides the run. Hidden means no
  // splash, no update check and no move to the foreground.
  module_.m_hidden = line.hide || saver || module_.m_offline ? 1 : 0;
  if (!module_.m_hidden && services_.createSplash) services_.createSplash();
  return RunModule();
}

int PlayerModuleRun::RunModule() {
  bool updatePending = false;
  if (!module_.m_hidden) {
    // A forced update wins: available then stays false without checkForUpdate being called.
    const bool forced = services_.forcedUpdate && services_.forcedUpdate();
    const bool available = !forced && services_.checkForUpdate && services_.checkForUpdate();
    if (forced || available) {
      if (module_.m_startedByCom) {
        // A client waits for us: the update waits for the main window.
        updatePending = true;
      } else {
        if (services_.destroySplash) services_.destroySplash();
        if (services_.showUpdateNotice) services_.showUpdateNotice(policy_.updateNoticeMs);
        // The flag is cleared before the launch, so the updater starts with it already reset. No
        // data has been opened yet, which is why this exit needs no Shutdown.
        if (forced && services_.clearForcedUpdate) services_.clearForcedUpdate();
        if (services_.launchUpdater) services_.launchUpdater();
        module_.RemoveMessageLoop();
        ReleaseMutex();
        return 0;
      }
    }
  }

  if (!InitDataServer()) {
    // connected_ is still false on every failing path of InitDataServer, so this stops the service
    // without calling disconnect.
    Shutdown(false);
    module_.RemoveMessageLoop();
    ReleaseMutex();
    return 1;
  }
  module_.m_logger = std::make_shared<CNullLogger>();
  uintptr_t gdiplusToken = 0;
  Gdiplus::GdiplusStartupInput gdiplusInput;
  Gdiplus::GdiplusStartup(&gdiplusToken, &gdiplusInput, nullptr);
  CScriptHost::Instance()->Init();

  // The window's tray icon takes the bus while it is made: the served
  // context must be there first, or the bus's callbacks never run.
  SessionBus();
  CPlayerModule::MainWindow window;
  if (module_.CreateMainWindow)
    window = module_.CreateMainWindow(updatePending, module_.m_hidden != 0);
  // Both parts are needed; an object without a handle is dropped in the failure branch.
  const bool created = window.object && window.hwnd;
  int code = 0;
  if (created) {
    // Set before publishing, because PublishApp and the test hooks read the handle from the
    // module.
    module_.m_hMainWnd = window.hwnd;
    module_.m_mainWnd = window.object.get();
    SetMainPlayerWindow(window.hwnd);
    if (!module_.m_hidden) {
      if (services_.destroySplash) services_.destroySplash();
      SetForegroundWindow(window.hwnd);
    }
    PublishApp();
    PublishClassObjects();
    code = module_.m_messageLoop.Run();
    // Only the module's pointer is cleared; the window object itself lives until the end of this
    // method.
    module_.m_mainWnd = nullptr;
    WithdrawNames();
  } else {
    GetLogger()->Error("The main window could not be created: the player ends");
    window.object.reset();
  }

  // Code 255 gives Shutdown(true), the updater delay, the launch and exit code 255. Code 254 gives
  // the same without delay and launch. Code 0 gives Shutdown(false) and exit code 0.
  const bool terminating = created && IsTermination(code);
  Shutdown(terminating);
  module_.RemoveMessageLoop();
  ReleaseMutex();
  CScriptHost::Instance()->Shutdown();
  CScriptHost::DestroyInstance();
  // By now the data service is stopped and the mutex closed, so the updater finds neither in use
  // by this run.
  if (created && code == 255) {
    WaitServingMessages(policy_.updaterDelayMs);
    if (services_.launchUpdater) services_.launchUpdater();
  }
  Gdiplus::GdiplusShutdown(gdiplusToken);
  SetMainPlayerWindow(nullptr);
  window.object.reset();
  if (!created) return 1;
  return terminating ? code : 0;
}

bool PlayerModuleRun::InitDataServer() {
  // The wait cursor until the first connect is through.
  struct WaitCursor {
    // The destructor puts the previous cursor back on all three returns, failures included.
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    ~WaitCursor() { SetCursor(previous); }
  } waitCursor;
  // Taken before the service is initialized, so the module has the pointer even when that fails;
  // Shutdown clears it.
  if (services_.dataServer) module_.m_dataServer = services_.dataServer();
  // Unlike the optional callbacks, an empty initializeDataServer or connect counts as failure and
  // ends the run.
  if (!services_.initializeDataServer || !services_.initializeDataServer(module_.m_offline != 0))
    return false;
  DWORD connectionId = 0;
  ServerError error;
  if (!services_.connect || !services_.connect(connectionId, error)) {
    if (services_.showError) services_.showError(ServerErrorMessageText(kConnectFailedText, error));
    return false;
  }
  module_.m_connectionId = static_cast<int>(connectionId);
  // From here on the method can only return true, so a set flag means that Shutdown has a
  // connection to close.
  connected_ = true;
  if (services_.startReplication) services_.startReplication();

  RegKey user;
  // A key that cannot be opened and a missing value both give client id 0.
  module_.m_clientId = user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS)
                           ? static_cast<int>(user.ReadDword("ClientId", 0))
                           : 0;
  user.Close();
  module_.m_settings.Load();
  const std::string general = std::string(GetRegistryRoot()) + "\\Settings\\General\\";
  RegKey generalKey;
  // Stays in force when the key cannot be opened or holds no value.
  DWORD interval = kDefaultNewTimeInterval;
  if (generalKey.Open(HKEY_CURRENT_USER, general.c_str(), KEY_ALL_ACCESS, true))
    interval = generalKey.ReadDword("NewTimeInterval", kDefaultNewTimeInterval);
  CFrameItem::SetNewTimeInterval(interval);
  return true;
}

void PlayerModuleRun::Shutdown(bool terminating) {
  if (services_.destroySplash) services_.destroySplash();
  // Disconnecting needs the living service, so it precedes destroyDataServer. The flag is cleared
  // afterwards, and a second call would not disconnect again.
  if (connected_ && services_.disconnect)
    services_.disconnect(static_cast<DWORD>(module_.m_connectionId), terminating);
  connected_ = false;
  if (services_.destroyDataServer) services_.destroyDataServer();
  module_.m_dataServer = nullptr;
  CHelpTipManager::DestroyInstance();
}

std::shared_ptr<BusConnection> PlayerModuleRun::SessionBus() {
  if (!bus_->asked) {
    bus_->asked = true;
    if (services_.sessionBus) {
      // Callbacks of everything made on the bus run inside this thread's
      // waits, so the context comes before the connection is first taken.
      bus_->served = std::make_unique<platform::ipc::ServedContext>();
      bus_->connection = services_.sessionBus();
    }
  }
  return bus_->connection;
}

bool PlayerModuleRun::ShowRunningPlayer() {
  auto bus = SessionBus();
  if (!bus) return false;
  platform::ipc::Proxy app(bus, kAppBusName, kAppObjectPath, kAppInterface);
  // Only a running player may answer: activation would start another.
  app.SetNoAutoStart(true);
  // Blocks this second instance until the window has handled the message, for at most
  // kShowTimeoutMs. StartSingleInstance ignores the result and exits with 0 either way.
  const platform::ipc::CallResult result = app.Call("Show", nullptr, "()", kShowTimeoutMs);
  if (result.ok()) return true;
  // No owner: that player has no main window yet.
  if (result.error.name != platform::ipc::kNameHasNoOwner &&
      result.error.name != platform::ipc::kServiceUnknown) {
    GetLogger()->Warning("The running player did not show itself: %s %s", result.error.name.c_str(),
                         result.error.message.c_str());
  }
  return false;
}

void PlayerModuleRun::PublishApp() {
  auto bus = SessionBus();
  if (!bus) {
    GetLogger()->Warning(
        "There is no session bus: the player runs without automation, and a second start cannot "
        "show it");
    return;
  }
  // Captured by value, so the callbacks below hold the handle and do not reach into the module.
  const HWND main = module_.m_hMainWnd;
  bus_->app = std::make_unique<platform::ipc::ExportedObject>(
      bus, kAppObjectPath, automation::interfaces::org_quorvale_Quorvale_App, kAppInterface,
      platform::ipc::MethodTable{{"Show", [main](const Call&) -> Answer {
                                    // Sent, so the answer means the window has shown itself.
                                    SendMessage(main, kShowPlayerMsg, 0, 0);
                                    return static_cast<GVariant*>(nullptr);
                                  }}});
  if (services_.exportTestHooks) bus_->testHooks = services_.exportTestHooks(bus);
  bus_->appName = std::make_unique<platform::ipc::NameOwner>(bus, kAppBusName, nullptr, nullptr);
  // The same string gives the same number throughout the session, so a window that registers this
  // name recognizes the message.
  const UINT shutdownMsg = RegisterWindowMessage(kShutdownMessageName);
  bus_->shutdown = std::make_unique<platform::ipc::SignalSubscription>(
      bus, "", kSetupObjectPath, kSetupInterface, kShutdownSignal,
      [main, shutdownMsg](const std::string& sender, const std::string&, GVariant*) {
        GetLogger()->Info("The installer (%s) asks the player to end", sender.c_str());
        // Posted, unlike Show: the signal callback returns at once and the window acts on it from
        // the message loop.
        PostMessage(main, shutdownMsg, 0, 0);
      });
}

void PlayerModuleRun::PublishClassObjects() {
  auto bus = SessionBus();
  if (!bus) return;
  if (services_.exportClassObjects) bus_->classObjects = services_.exportClassObjects(bus);
  bus_->playerName =
      std::make_unique<platform::ipc::NameOwner>(bus, kPlayerBusName, nullptr, nullptr);
}

// Leaves the connection and the served context in place, since the window outlives the names.
// Resetting empty pointers does nothing, so it may run again from the destructor.
void PlayerModuleRun::WithdrawNames() {
  if (!bus_) return;
  bus_->playerName.reset();
  bus_->classObjects.reset();
  bus_->shutdown.reset();
  bus_->app.reset();
  bus_->testHooks.reset();
  bus_->appName.reset();
}

void PlayerModuleRun::ReleaseMutex() {
  // This member hides the Win32 function of the same name. The mutex was never owned, so closing
  // the handle is enough; once the last handle is closed, a new start passes the test.
  if (module_.m_hMutex) CloseHandle(module_.m_hMutex);
  module_.m_hMutex = nullptr;
}

void WaitServingMessages(uint32_t ms) {
  if (ms == 0) return;
  // Without a window the system picks the timer's id, and its WM_TIMER arrives with a null window
  // handle.
  const UINT_PTR timer = SetTimer(nullptr, 0, ms, nullptr);
  std::optional<WPARAM> quit;
  MSG msg;
  for (;;) {
    const BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == -1) continue;
    if (!got) {
      // Kept until the wait is over: posted again at once, it would come straight back from
      // GetMessage and keep the loop spinning. A later quit code replaces an earlier one.
      quit = msg.wParam;
      continue;
    }
    // Timers of windows, and other thread timers, fail this test and are dispatched as usual.
    if (msg.message == WM_TIMER && !msg.hwnd && msg.wParam == timer) break;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // The timer would otherwise go on firing after the wait.
  KillTimer(nullptr, timer);
  if (quit) PostQuitMessage(static_cast<int>(*quit));
}

}  // namespace app
