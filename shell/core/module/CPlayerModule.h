#pragma once
// The program's one application object: what the rest of the program
// reaches of it (the profile, the settings, the main window, the data
// service) lives here; the run order that fills it is the program's own
// (app/).
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/CString.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/Window.h"
#include "platform/winlib/WindowImpl.h"
#include "shell/core/interfaces/IPlayerWindow.h"
#include "shell/core/interfaces/ISharingDialogs.h"
#include "shell/core/settings/CSettings.h"

class CDataServer;
class CLogger;
class CUserProfile;
class CSplashWnd;
class QVFrameManagerEventSource;
class QVLoopManagerEventSource;

class CPlayerModule {
 public:
  CPlayerModule();
  ~CPlayerModule();
  CPlayerModule(const CPlayerModule&) = delete;
  CPlayerModule& operator=(const CPlayerModule&) = delete;

  // The module of this process: the last one constructed and not yet
  // destroyed; null outside the program (tests that build none).
  static CPlayerModule* Instance();

  std::shared_ptr<CUserProfile> GetUserProfile() const { return m_userProfile; }
  // The first name, or "First L." when the last name is known too; empty
  // without a first name. The initial is a whole UTF-8 character.
  void GetUserDisplayName(CString& name) const;
  std::shared_ptr<CLogger> GetLogger() const { return m_logger; }
  CString GetInitialTicket() const { return m_initialTicket; }
  void ClearInitialTicket() { m_initialTicket.Empty(); }

  // Stores the origin values of the user's key from a partner query:
  // "Tag" the query (the default "&px=QV&te=1" for an empty one), "Partner"
  // its partner code (PartnerFromQuery).
  void SavePartnerTag(const char* query);
  // The settings a new user starts with, saved as a whole (which also
  // writes the hidden log-on entry). The alert duration and the new-photo
  // interval keep what "Settings\General" holds.
  void ApplyFirstRunSettings();

  // Starts the updater the installer named, handing it our process id;
  // writes "PrevAppVersion" first. Whether the updater was started.
  bool LaunchUpdater();

  // The message loop of each user-interface thread, for the windows that
  // add their filters and idle handlers to it.
  void AddMessageLoop(platform::MessageLoop* loop);
  void RemoveMessageLoop();
  // The calling thread's loop, or null.
  platform::MessageLoop* GetMessageLoop() const;

  // The main window, made and created (dialog 105, no parent) by the
  // program, which sits floors above: the object and its handle, or none
  // when the window could not be created.
  struct MainWindow {
    std::unique_ptr<IPlayerWindow> object;
    HWND hwnd = nullptr;
  };
  std::function<MainWindow(bool updatePending, bool startHidden)> CreateMainWindow;

  int m_firstRunPending = 0;
  HWND m_hMainWnd = nullptr;
  CDataServer* m_dataServer = nullptr;
  int m_connectionId = 0;
  int m_clientId = 0;
  std::shared_ptr<CUserProfile> m_userProfile;
  std::shared_ptr<CLogger> m_logger;
  CSettings m_settings;
  IPlayerWindow* m_mainWnd = nullptr;
  // Filled by the program at start; null shows no such dialog.
  ISharingDialogs* m_sharingDialogs = nullptr;
  CSplashWnd* m_splash = nullptr;
  int m_hidden = 0;
  CString m_initialTicket;
  int m_noClickActionEnabled = 0;
  QVFrameManagerEventSource* m_firstFrameManager = nullptr;
  QVLoopManagerEventSource* m_firstLoopManager = nullptr;
  unsigned char m_offline = 0;
  platform::MessageLoop m_messageLoop;
  HANDLE m_hMutex = nullptr;
  int m_startedByCom = 0;

 private:
  mutable std::mutex m_csModule;
  std::map<DWORD, platform::MessageLoop*> m_messageLoops;
};
