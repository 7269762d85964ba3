// The run's services as the program has them: the desktop, the update
// check and the updater, the splash and the notice, the data service and
// the session bus.
#include "app/CPlayerModuleRun.h"
#include "app/CSplashWnd.h"
#include "foundation/RegKey.h"
#include "foundation/log/Logger.h"
#include "platform/desktop/DesktopName.h"
#include "platform/desktop/ScreenSaver.h"
#include "platform/ipc/Bus.h"
#include "platform/resources/Resources.h"
#include "platform/window/PumpedCall.h"
#include "platform/winlib/WindowImpl.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/module/CPlayerModule.h"
#include "shell/core/update/UpdateCheck.h"
#include "ui/dialog/NoticeDlg.h"

namespace app {

namespace {

constexpr UINT kNoticeCaption = 377;
constexpr UINT kNoticeText = 427;
constexpr UINT kShowBoxMsg = WM_USER + 1;

// Lives on the sender's stack and is passed by address, so it may only be sent, never posted.
struct BoxRequest {
  CString caption;
  CString text;
};

// A hidden window of the user-interface thread on which the data service's
// own boxes are shown: the service may raise one on the thread that runs
// its start, and a box belongs to the thread whose windows it blocks.
class CModuleBoxWindow : public platform::WindowImpl<CModuleBoxWindow> {
 public:
  static const char* GetWndClassName() { return "QuorvaleModuleBoxes"; }

  MSG_MAP_BEGIN(CModuleBoxWindow)
  ON_MESSAGE(kShowBoxMsg, OnShowBox)
  MSG_MAP_END()

 private:
  // Runs on the thread that made the window, whichever thread sent the request; the sender stays
  // blocked until the box is closed.
  LRESULT OnShowBox(UINT, WPARAM, LPARAM lParam, BOOL&) {
    const auto* box = reinterpret_cast<const BoxRequest*>(lParam);
    return ShowMessageBox(box->text, MB_OK | MB_ICONERROR, box->caption);
  }
};

// Owned jointly by the callbacks that capture it, so it lives as long as any copy of them.
struct RealState {
  std::unique_ptr<CSplashWnd> splash;
  std::unique_ptr<CModuleBoxWindow> boxes;
};

bool ReadForcedUpdate() {
  RegKey key;
  // A key that cannot be opened means no forced update.
  if (!key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS)) return false;
  return key.ReadDword("ForcedUpdate", 0) != 0;
}

void ClearForcedUpdate() {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS))
    key.WriteDword("ForcedUpdate", 0);
}

}  // namespace

ModuleServices ModuleServices::Real() {
  // Shared because std::function needs copyable callables, and what one callback creates another
  // must destroy.
  auto state = std::make_shared<RealState>();
  ModuleServices s;
  s.desktopName = [] { return platform::GetThreadDesktopName(); };
  s.screenSaverActive = [] { return platform::desktop::IsScreenSaverActive(); };
  s.forcedUpdate = &ReadForcedUpdate;
  s.clearForcedUpdate = &ClearForcedUpdate;
  s.checkForUpdate = [] {
    // CheckForUpdate fills in version and address, but only its yes or no is used here.
    return platform::PumpedCallResult([] {
      CString version, address;
      return CheckForUpdate(version, address);
    });
  };
  s.showUpdateNotice = [](uint32_t ms) {
    ui::CNoticeDlg notice;
    notice.Show(platform::LoadString(kNoticeText).c_str(),
                platform::LoadString(kNoticeCaption).c_str(), nullptr);
    // Serving messages during the wait lets the notice paint; a plain sleep would leave it blank.
    WaitServingMessages(ms);
    notice.Close();
  };
  s.launchUpdater = [] {
    CPlayerModule* module = CPlayerModule::Instance();
    // Without a module instance the updater process is started directly.
    return module ? module->LaunchUpdater() : LaunchUpdaterProcess();
  };
  s.createSplash = [state] {
    state->splash = std::make_unique<CSplashWnd>();
    // The result is not needed: without a picture the object simply has no window, and
    // destroySplash works the same.
    state->splash->Create();
    if (CPlayerModule* module = CPlayerModule::Instance()) module->m_splash = state->splash.get();
  };
  s.destroySplash = [state] {
    // The module only borrows the pointer, so it is cleared before the splash is deleted. With no
    // splash both steps do nothing, which lets RunModule and Shutdown each call this.
    if (CPlayerModule* module = CPlayerModule::Instance()) module->m_splash = nullptr;
    state->splash.reset();
  };
  s.initializeDataServer = [state](bool offline) {
    CDataServer* server = CDataServer::Instance();
    // Made on the calling thread and before Initialize, which may already raise a box while it
    // runs.
    state->boxes = std::make_unique<CModuleBoxWindow>();
    const HWND boxes = state->boxes->Create(nullptr, RECT{0, 0, 0, 0}, "", WS_POPUP);
    server->SetMessageBoxHandler([boxes](const CString& caption, const CString& text) {
      BoxRequest box{caption, text};
      // Returns only after the box is closed, so the local request stays valid. The user-interface
      // thread can answer because the pumped call below keeps serving its messages.
      SendMessage(boxes, kShowBoxMsg, 0, reinterpret_cast<LPARAM>(&box));
    });
    return platform::PumpedCallResult([server, offline] { return server->Initialize(offline); });
  };
  s.dataServer = [] { return CDataServer::Instance(); };
  s.connect = [](DWORD& connectionId, ServerError& error) {
    CDataServer* server = CDataServer::Instance();
    // Capturing by reference works because the call hands back its result before this callback
    // returns, so the caller's variables are still there.
    return platform::PumpedCallResult([&] {
      if (server->Connect(connectionId)) return true;
      // The last error is the connecting thread's own.
      const CDataServerError last = server->GetLastError();
      // Copied on the same thread as the failed Connect; read after the pumped call, it could be
      // another thread's error.
      error = {last.code, last.text};
      return false;
    });
  };
  s.startReplication = [] { CDataServer::Instance()->StartReplication(); };
  s.disconnect = [](DWORD connectionId, bool terminating) {
    CDataServer::Instance()->Disconnect(connectionId, terminating);
  };
  s.destroyDataServer = [state] {
    // The service goes first, since its message box handler still holds the window's handle. The
    // window may be missing when initialization was never tried.
    CDataServer::DestroyInstance();
    if (state->boxes) state->boxes->DestroyWindow();
    state->boxes.reset();
  };
  s.showError = [](const CString& text) { ShowMessageBox(text, MB_OK | MB_ICONERROR); };
  s.sessionBus = [] {
    std::string why;
    auto bus = platform::ipc::BusConnection::Session(&why);
    if (!bus) GetLogger()->Warning("No session bus: %s", why.c_str());
    return bus;
  };
  return s;
}

}  // namespace app
