#pragma once
// The user's options in memory: five groups read from the user's settings
// once after the first connect and written back as a whole when the options
// are confirmed (and once by the first-run setup). Saving pushes the values
// that must change at once into the components that hold them, and keeps
// the log-on entry in step.
//
// Differences from the program this follows:
// - "ProxyPwd" is kept protected for the user (platform/protect) as
//   REG_BINARY; a plain REG_SZ of an earlier version is still read and is
//   replaced by the protected form at the next save.
// - The log-on entry is the user's XDG autostart file
//   (platform/desktop/Autostart), not a machine-wide Run value; a file that
//   names another program is left alone when the entry is switched off, and
//   a write failure is logged and kept for the options page to show.
#include <string>

#include "platform/CString.h"
#include "platform/files/SafeFileWriter.h"

class CPlayerModule;

// "Settings\General".
class CGeneralSettings {
 public:
  virtual ~CGeneralSettings() = default;
  bool Load();
  bool Save();

  int DefaultMode = 0;
  int AlwaysOnTopStandard = 0;
  int AlwaysOnTopMini = 0;
  int AlwaysOnTopPocket = 0;
  int RunOnStartup = 0;
  int RunOnStartupWithUI = 0;
};

// "Settings\Connection".
class CConnectionSettings {
 public:
  virtual ~CConnectionSettings() = default;
  bool Load();
  bool Save();

  int ConnectionType = 0;
  int UseProxyAuth = 0;
  CString ProxyServer;
  CString ProxyPort;
  CString ProxyUser;
  CString ProxyPwd;
};

// "Settings\Cache".
class CCacheSettings {
 public:
  virtual ~CCacheSettings() = default;
  bool Load();
  bool Save();

  int CacheSize = 50;
};

// Alert values of "Settings\General".
class CAlertSettings {
 public:
  virtual ~CAlertSettings() = default;
  bool Load();
  // Also sets the process-wide new-photo interval and tells the message
  // list.
  bool Save();

  int NotifyUpdates = 1;
  int MinimumMessageCount = 1;
  int AlertDuration = 0;
  // Stored in seconds as "NewTimeInterval".
  int NewTimeIntervalDays = 0;
};

// Tip values of "Settings\General".
class CTipSettings {
 public:
  explicit CTipSettings(CPlayerModule* module) : module_(module) {}
  virtual ~CTipSettings() = default;
  bool Load();
  // Also switches the help tips and, when they go on, tells the main window
  // (0x81C7) to restart its tip panel.
  bool Save();

  int ShowTips = 0;

 private:
  CPlayerModule* module_;
};

class CSettings {
 public:
  explicit CSettings(CPlayerModule* module = nullptr);
  ~CSettings();
  CSettings(const CSettings&) = delete;
  CSettings& operator=(const CSettings&) = delete;

  void Load();
  void Save();

  // Writes the log-on entry for this program (with " -hide" when `hidden`)
  // or, with `set` false, removes ours.
  void UpdateRunKey(bool set, bool hidden);
  // The entry's command in `value` (a quoted program followed by its
  // arguments), and whether it is exactly this program without arguments.
  static bool IsRunKeyOurs(CString& value);
  // What the last write or removal of the log-on entry came to.
  const platform::files::FileResult& LastRunKeyResult() const { return runKeyResult_; }

  CGeneralSettings* m_general;
  CConnectionSettings* m_connection;
  CCacheSettings* m_cache;
  CAlertSettings* m_alerts;
  CTipSettings* m_tips;

 private:
  platform::files::FileResult runKeyResult_;
};

// The help tips' on/off switch, which the tip manager consults.
bool HelpTipsEnabled();
void SetHelpTipsEnabled(bool enabled);

// The message 0x81C7: tips were switched on.
constexpr unsigned kMsgHelpTipsOn = 0x81C7;
