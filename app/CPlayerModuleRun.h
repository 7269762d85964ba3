#pragma once
// The program's run on its user-interface thread, in the application
// module's order: one player per desktop, the update before any data is
// opened, the first connect to the data service, the main window, the bus
// names, the message loop, and the orderly shutdown that may end in the
// updater hand-off.
//
// The running player is found through the bus instead of its window: the
// name org.quorvale.Quorvale is owned (with the App object) only once the
// main window exists, and org.quorvale.QvPlayer (with the automation class
// objects) right after it, as the class objects were registered. Without a
// session bus the program runs without them, and a second instance exits
// without showing the first.
//
// Differences from the program this follows:
// - The update check and the first connect run in platform::PumpedCall, so
//   windows keep painting; their order is unchanged.
// - When the main window cannot be created, the data service still stops in
//   order (Shutdown(false)) before the run returns.
// - The process exit code is the message loop's 254 or 255 when it ended
//   with them, 1 for a start that ended before the message loop (the data
//   service did not start or connect, the main window failed), else 0: exit
//   codes are 8-bit and scripts tell a termination from a normal end.
// - Each object is exported before its name is asked for, so no caller that
//   sees the name can reach a missing object.
// - The waits before the updater (5 s) and of the update notice (2 s) are
//   thread timers served by the thread's message queue, so they follow the
//   test clock; nothing but the notice is alive then.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "foundation/MessageBox.h"
#include "platform/CString.h"
#include "platform/types.h"

class CDataServer;
class CPlayerModule;
namespace platform::ipc {
class BusConnection;
}

namespace app {

// The run's times, in milliseconds of the platform's clock.
struct ModulePolicy {
  uint32_t pauseAfterRunMs = 1000;  // the entry's pause once the run returned
  uint32_t updateNoticeMs = 2000;   // "New Version Available" stays this long
  uint32_t updaterDelayMs = 5000;   // after shutdown for an update (code 255)
};

// What the run asks of the world. Real() fills every member; tests replace
// the ones they fake. Empty members are skipped (an empty check finds no
// update, an empty bus is no bus).
struct ModuleServices {
  std::function<std::string()> desktopName;
  std::function<bool()> screenSaverActive;

  // "ForcedUpdate" of the uninstall key, and clearing it.
  std::function<bool()> forcedUpdate;
  std::function<void()> clearForcedUpdate;
  std::function<bool()> checkForUpdate;
  // Shows "New Version Available" for `ms`, then closes it.
  std::function<void(uint32_t ms)> showUpdateNotice;
  std::function<bool()> launchUpdater;

  std::function<void()> createSplash;
  std::function<void()> destroySplash;

  // The data service. `connect` hands out the connection id and, on
  // failure, the data service's last error as the connecting thread saw it.
  std::function<bool(bool offline)> initializeDataServer;
  // The facade the module points at once it started.
  std::function<CDataServer*()> dataServer;
  std::function<bool(DWORD& connectionId, ServerError& error)> connect;
  std::function<void()> startReplication;
  std::function<void(DWORD connectionId, bool terminating)> disconnect;
  std::function<void()> destroyDataServer;
  // A modal error box with `text`.
  std::function<void(const CString& text)> showError;

  // The session bus, or null (no bus is no fault).
  std::function<std::shared_ptr<platform::ipc::BusConnection>()> sessionBus;
  // Exports the automation class objects on the bus; what it returns keeps
  // them exported until the shutdown drops it. Empty exports nothing.
  std::function<std::shared_ptr<void>(std::shared_ptr<platform::ipc::BusConnection>)>
      exportClassObjects;
  // Exports the test hooks beside App, before its name is asked for; kept
  // until the names go. Empty (the user's run) exports none.
  std::function<std::shared_ptr<void>(std::shared_ptr<platform::ipc::BusConnection>)>
      exportTestHooks;

  static ModuleServices Real();
};

inline constexpr const char* kSingleInstanceMutex = "EB365BA6-94CB-4171-B72C-F81B90D1C055";
inline constexpr const char* kAppBusName = "org.quorvale.Quorvale";
inline constexpr const char* kAppObjectPath = "/org/quorvale/Quorvale";
inline constexpr const char* kAppInterface = "org.quorvale.Quorvale.App";
inline constexpr const char* kPlayerBusName = "org.quorvale.QvPlayer";
inline constexpr const char* kSetupObjectPath = "/org/quorvale/Setupper";
inline constexpr const char* kSetupInterface = "org.quorvale.Quorvale.Setup";
inline constexpr const char* kShutdownSignal = "ShutdownRequested";
// How long a second instance waits for the running player to show itself.
inline constexpr int kShowTimeoutMs = 30000;
// What a failed first connect tells the user, above the data service's
// last error.
inline constexpr const char* kConnectFailedText =
    "Quorvale was unable to connect to the Quorvale Service.  The Quorvale player must connect to "
    "the Quorvale Service the first time the player is run.  Please check your internet "
    "connection and then restart Quorvale.";

class PlayerModuleRun {
 public:
  PlayerModuleRun(CPlayerModule& module, ModuleServices services, ModulePolicy policy = {});
  ~PlayerModuleRun();
  PlayerModuleRun(const PlayerModuleRun&) = delete;
  PlayerModuleRun& operator=(const PlayerModuleRun&) = delete;

  // The single-instance test and the whole run; the process's exit code.
  int StartSingleInstance(const CommandLine& line);
  // The run proper, from the update check to the end of the shutdown.
  int RunModule();
  // The first connect; false ends the run.
  bool InitDataServer();
  // The data side of the shutdown.
  void Shutdown(bool terminating);

  const ModulePolicy& Policy() const { return policy_; }

 private:
  struct Bus;

  std::shared_ptr<platform::ipc::BusConnection> SessionBus();
  // Asks the running player to show itself; false when none answered.
  bool ShowRunningPlayer();
  void PublishApp();
  void PublishClassObjects();
  void WithdrawNames();
  void ReleaseMutex();

  CPlayerModule& module_;
  ModuleServices services_;
  ModulePolicy policy_;
  std::unique_ptr<Bus> bus_;
  bool connected_ = false;
};

// Waits `ms` on a thread timer while serving the thread's messages, so the
// wait follows the platform's (or the test) clock. A WM_QUIT that comes
// meanwhile is posted again.
void WaitServingMessages(uint32_t ms);

}  // namespace app
