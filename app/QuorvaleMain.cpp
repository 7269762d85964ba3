// The program: the desktop player and the automation server of its
// classes, or, with "RegServer" or "UnregServer", their registration.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/CPlayerModuleRun.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/Registration.h"
#include "app/automation/ClassObjects.h"
#include "app/automation/TestHooks.h"
#include "data/share/LoopSharing.h"
#include "dialogs/CSharingDialogs.h"
#include "foundation/MessageBox.h"
#include "platform/com/ComInit.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/ipc/Bus.h"
#include "platform/window/WindowDrawing.h"
#include "replication/dataserver/DataServerErrorSource.h"
#include "shell/core/module/CPlayerModule.h"
#include "ui/dialog/SkinnedMessageBox.h"

namespace {

// Registration's result as an 8-bit exit code: 0 for S_OK only, else 1
// with the status and what could not be written on stderr.
int Register(app::ESwitch command) {
  const bool add = command == app::ESwitch::kRegServer;
  std::string failedPath;
  const HRESULT hr = add ? app::RegisterServer(&failedPath) : app::UnregisterServer(&failedPath);
  if (hr == S_OK) return 0;
  std::fprintf(stderr, "quorvale: %s failed (0x%08X)%s%s\n", add ? "RegServer" : "UnregServer",
               static_cast<unsigned>(hr), failedPath.empty() ? "" : ": ", failedPath.c_str());
  return 1;
}

// With QV_TEST_HOOKS=1, QV_TEST_WINDOW_DELAY_MS holds the main window back
// (activation tests: a client's first call waits for the window).
uint32_t TestWindowDelayMs() {
  const char* delay = std::getenv("QV_TEST_WINDOW_DELAY_MS");
  if (!app::TestHooksEnabled() || !delay) return 0;
  return static_cast<uint32_t>(std::strtoul(delay, nullptr, 10));
}

}  // namespace

int main(int argc, char** argv) {
  CoInitialize(nullptr);
  const app::CommandLine line = app::ParseCommandLine(argc, argv);
  if (line.command == app::ESwitch::kRegServer || line.command == app::ESwitch::kUnregServer) {
    const int code = Register(line.command);
    CoUninitialize();
    return code;
  }

  // Windows draw through GDI, and the standard controls exist before the
  // first dialog.
  platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
  platform::controls::RegisterStandardControls();
  ui::CSkinnedMessageBox::InstallAsMessageBoxPresenter();
  // The server error boxes read the data service's last error.
  InstallDataServerErrorSource();
  const app::ModulePolicy policy;
  int code = 0;
  {
    CPlayerModule module;
    CSharingDialogs sharingDialogs;
    module.m_sharingDialogs = &sharingDialogs;
    // The registration check and the share boxes read the module's profile.
    SharingHost sharing;
    sharing.user_profile = [&module] { return module.GetUserProfile(); };
    sharing.show_warning = [](const CString& text, const CString& caption, HWND owner) {
      ShowMessageBox(text, MB_OK | MB_ICONEXCLAMATION, caption, owner);
    };
    sharing.show_info = [](const CString& text, const CString& caption, HWND owner) {
      ShowMessageBox(text, MB_OK | MB_ICONINFORMATION, caption, owner);
    };
    SetSharingHost(sharing);
    const uint32_t delay = TestWindowDelayMs();
    module.CreateMainWindow = [delay](bool updatePending, bool startHidden) {
      app::WaitServingMessages(delay);
      return app::CreatePlayerWindow(updatePending, startHidden);
    };
    app::ModuleServices services = app::ModuleServices::Real();
    // The automation class objects, exported once the main window exists.
    services.exportClassObjects = [](std::shared_ptr<platform::ipc::BusConnection> bus) {
      return app::ExportClassObjects(std::move(bus));
    };
    if (app::TestHooksEnabled()) {
      services.exportTestHooks = [&module](std::shared_ptr<platform::ipc::BusConnection> bus) {
        return std::shared_ptr<void>(app::ExportTestHooks(std::move(bus), module.m_hMainWnd));
      };
    }
    app::PlayerModuleRun run(module, std::move(services), policy);
    code = run.StartSingleInstance(line);
    SetSharingHost({});
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(policy.pauseAfterRunMs));
  CoUninitialize();
  return code;
}
