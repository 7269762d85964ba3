/*
 * Copies each group of options between its fields and a key in the user's registry hive, opening
 * the key anew for every load and save. A load that cannot open its key returns false and leaves
 * the fields alone, while a save asks for the key to be created. General, alert and tip values
 * share one key, and each class touches only its own names there. CSettings runs the groups in
 * turn and, after a save, matches the log-on entry to the start-up flags. The alert and tip groups
 * also hand their values to running objects once they are written.
 */
#include "shell/core/settings/CSettings.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "data/model/CFrameItem.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/desktop/Autostart.h"
#include "platform/desktop/Process.h"
#include "platform/protect/DataProtection.h"
#include "platform/window/Window.h"
#include "replication/messages/CMessageList.h"
#include "shell/core/module/CPlayerModule.h"

namespace {

constexpr int kSecondsPerDay = 86400;
// Given to both ProtectData and UnprotectData, so that writing and reading name the same purpose.
constexpr const char* kProxyPasswordPurpose = "ProxyPwd";

// Off until it is set: CTipSettings::Save does so, while CTipSettings::Load fills only ShowTips.
// Being atomic, it can be read and set from different threads without a lock.
std::atomic<bool> g_helpTips{false};

// The group is joined straight to the root, so it must bring its own leading backslash.
CString GroupPath(const char* group) { return CString(GetRegistryRoot()) + group; }

bool OpenGroup(RegKey& key, const char* group, bool create) {
  return key.Open(HKEY_CURRENT_USER, GroupPath(group), KEY_ALL_ACCESS, create);
}

// The stored password: protected REG_BINARY, or plain REG_SZ from an earlier
// version. One that does not open reads as empty.
CString ReadProxyPassword(RegKey& key) {
  DWORD type = 0;
  DWORD size = 0;
  // Asks for type and size only, without a buffer; the type then decides how the value is read.
  if (!key.QueryValue("ProxyPwd", nullptr, &size, &type)) return CString();
  if (type == REG_SZ) return key.ReadString("ProxyPwd", "");
  if (type != REG_BINARY || size == 0) return CString();
  std::unique_ptr<BYTE[]> blob;
  const DWORD read = key.ReadBinary("ProxyPwd", &blob);
  std::string plain;
  if (read == 0 || !platform::UnprotectData(blob.get(), read, kProxyPasswordPurpose, &plain)) {
    GetLogger()->Warning("The stored proxy password (%u bytes) does not open; it reads as empty",
                         static_cast<unsigned>(read));
    return CString();
  }
  CString password(plain.c_str());
  std::fill(plain.begin(), plain.end(), '\0');
  return password;
}

// An empty password is written as a string and any other as binary, and ReadProxyPassword tells
// the two forms apart by the value's type.
void WriteProxyPassword(RegKey& key, const CString& password) {
  if (password.IsEmpty()) {
    key.WriteString("ProxyPwd", "");
    return;
  }
  std::vector<uint8_t> blob;
  if (!platform::ProtectData(password.str(), kProxyPasswordPurpose, &blob)) {
    // Never the clear text: an empty value keeps the secret off the disk.
    GetLogger()->Error("The proxy password could not be protected; it is not stored");
    key.WriteString("ProxyPwd", "");
    return;
  }
  key.WriteBinary("ProxyPwd", blob.data(), static_cast<DWORD>(blob.size()));
}

// A path that already starts with a quote is returned as it is. An empty path gives just the two
// quotes.
CString QuotedProgramPath() {
  const std::string path = platform::desktop::ProgramPath();
  if (!path.empty() && path.front() == '"') return CString(path.c_str());
  return CString(("\"" + path + "\"").c_str());
}

// The entry's command in the form the options page shows: the program in
// quotes, then its arguments.
CString CommandText(const std::vector<std::string>& argv) {
  // Needs at least one element because of front(); IsRunKeyOurs checks that before it calls. For
  // example, /opt/p and -hide become "/opt/p" -hide.
  std::string text = "\"" + argv.front() + "\"";
  for (size_t i = 1; i < argv.size(); ++i) text += " " + argv[i];
  return CString(text.c_str());
}

}  // namespace

bool HelpTipsEnabled() { return g_helpTips.load(); }
void SetHelpTipsEnabled(bool enabled) { g_helpTips.store(enabled); }

bool CGeneralSettings::Load() {
  RegKey key;
  if (!OpenGroup(key, "\\Settings\\General\\", false)) return false;
  DefaultMode = key.ReadInt("DefaultMode", 0);
  AlwaysOnTopStandard = key.ReadInt("AlwaysOnTopStandard", 0);
  AlwaysOnTopMini = key.ReadInt("AlwaysOnTopMini", 0);
  AlwaysOnTopPocket = key.ReadInt("AlwaysOnTopPocket", 0);
  RunOnStartup = key.ReadInt("RunOnStartup", 0);
  RunOnStartupWithUI = key.ReadInt("RunOnStartupWithUI", 0);
  return true;
}

bool CGeneralSettings::Save() {
  RegKey key;
  if (!OpenGroup(key, "\\Settings\\General\\", true)) return false;
  key.WriteInt("DefaultMode", DefaultMode);
  key.WriteInt("AlwaysOnTopStandard", AlwaysOnTopStandard);
  key.WriteInt("AlwaysOnTopMini", AlwaysOnTopMini);
  key.WriteInt("AlwaysOnTopPocket", AlwaysOnTopPocket);
  key.WriteInt("RunOnStartup", RunOnStartup);
  key.WriteInt("RunOnStartupWithUI", RunOnStartupWithUI);
  return true;
}

bool CConnectionSettings::Load() {
  RegKey key;
  if (!OpenGroup(key, "\\Settings\\Connection\\", false)) return false;
  ConnectionType = key.ReadInt("ConnectionType", 0);
  UseProxyAuth = key.ReadInt("UseProxyAuth", 0);
  ProxyServer = key.ReadString("ProxyServer", "");
  ProxyPort = key.ReadString("ProxyPort", "");
  ProxyUser = key.ReadString("ProxyUser", "");
  ProxyPwd = ReadProxyPassword(key);
  return true;
}

bool CConnectionSettings::Save() {
  RegKey key;
  if (!OpenGroup(key, "\\Settings\\Connection\\", true)) return false;
  // Proxy fields are stored only for ConnectionType 2, and user and password only when
  // UseProxyAuth is set as well. With type 1 and a server still in memory, the stored server
  // becomes empty and UseProxyAuth 0, so the next load no longer finds them.
  const bool proxy = ConnectionType == 2;
  const bool credentials = proxy && UseProxyAuth != 0;
  key.WriteInt("ConnectionType", ConnectionType);
  key.WriteString("ProxyServer", proxy ? ProxyServer.GetString() : "");
  key.WriteString("ProxyPort", proxy ? ProxyPort.GetString() : "");
  key.WriteInt("UseProxyAuth", proxy ? UseProxyAuth : 0);
  key.WriteString("ProxyUser", credentials ? ProxyUser.GetString() : "");
  WriteProxyPassword(key, credentials ? ProxyPwd : CString());
  return true;
}

bool CCacheSettings::Load() {
  RegKey key;
  if (!OpenGroup(key, "\\Settings\\Cache\\", false)) return false;
  CacheSize = key.ReadInt("CacheSize", 50);
  return true;
}

bool CCacheSettings::Save() {
  RegKey key;
  if (!OpenGroup(key, "\\Settings\\Cache\\", true)) return false;
  key.WriteInt("CacheSize", CacheSize);
  return true;
}

bool CAlertSettings::Load() {
  RegKey key;
  if (!OpenGroup(key, "\\Settings\\General\\", false)) return false;
  NotifyUpdates = key.ReadInt("NotifyUpdates", 1);
  MinimumMessageCount = key.ReadInt("MinimumMessageCount", 1);
  AlertDuration = key.ReadInt("AlertDuration", 7);
  // Whole days only: 172800 seconds give 2, and 100000 give 1, which the next save writes back as
  // 86400.
  NewTimeIntervalDays = key.ReadInt("NewTimeInterval", 2 * kSecondsPerDay) / kSecondsPerDay;
  return true;
}

bool CAlertSettings::Save() {
  RegKey key;
  if (!OpenGroup(key, "\\Settings\\General\\", true)) return false;
  // The product fits a 32-bit int up to 24855 days.
  const int seconds = NewTimeIntervalDays * kSecondsPerDay;
  key.WriteInt("NotifyUpdates", NotifyUpdates);
  key.WriteInt("MinimumMessageCount", MinimumMessageCount);
  key.WriteInt("AlertDuration", AlertDuration);
  key.WriteInt("NewTimeInterval", seconds);
  CFrameItem::SetNewTimeInterval(static_cast<DWORD>(seconds));
  key.Close();
  CMessageList* list = CMessageList::Instance();
  list->SetNotifyUpdates(NotifyUpdates != 0);
  list->SetMinimumMessageCount(MinimumMessageCount);
  return true;
}

bool CTipSettings::Load() {
  RegKey key;
  if (!OpenGroup(key, "\\Settings\\General\\", false)) return false;
  ShowTips = key.ReadInt("ShowTips", 1);
  return true;
}

bool CTipSettings::Save() {
  RegKey key;
  if (!OpenGroup(key, "\\Settings\\General\\", true)) return false;
  key.WriteInt("ShowTips", ShowTips);
  key.Close();
  // Only the value 1 switches the tips on; any other number is stored as it is but counts as off.
  SetHelpTipsEnabled(ShowTips == 1);
  if (ShowTips == 1 && module_) {
    // The module may be null, as it is by default in the CSettings constructor, and its window may
    // not exist yet. The message is posted, so the save does not wait for the window to handle it.
    const HWND main = module_->m_hMainWnd;
    if (main) PostMessage(main, kMsgHelpTipsOn, 1, 0);
  }
  return true;
}

CSettings::CSettings(CPlayerModule* module)
    : m_general(new CGeneralSettings),
      m_connection(new CConnectionSettings),
      m_cache(new CCacheSettings),
      m_alerts(new CAlertSettings),
      m_tips(new CTipSettings(module)) {}

// The groups belong to this object alone; copying is deleted in the class, so each is freed once.
CSettings::~CSettings() {
  delete m_general;
  delete m_connection;
  delete m_cache;
  delete m_alerts;
  delete m_tips;
}

// The results are ignored on purpose of independence: a group whose key does not open keeps its
// present values and the others still load.
void CSettings::Load() {
  m_general->Load();
  m_connection->Load();
  m_cache->Load();
  m_alerts->Load();
  m_tips->Load();
}

void CSettings::Save() {
  m_general->Save();
  m_connection->Save();
  m_cache->Save();
  m_alerts->Save();
  m_tips->Save();
  // RunOnStartupWithUI wins over RunOnStartup. With both set the entry has no -hide, with only
  // RunOnStartup it has, and with neither it is removed.
  if (m_general->RunOnStartupWithUI != 0) {
    UpdateRunKey(true, false);
  } else if (m_general->RunOnStartup != 0) {
    UpdateRunKey(true, true);
  } else {
    UpdateRunKey(false, false);
  }
}

void CSettings::UpdateRunKey(bool set, bool hidden) {
  namespace desktop = platform::desktop;
  const std::string program = desktop::ProgramPath();
  if (!set) {
    std::string exec;
    std::vector<std::string> argv;
    // Another program's entry is not ours to remove.
    if (desktop::ReadAutostartEntry(&exec, &argv) && (argv.empty() || argv.front() != program)) {
      // Leaving a foreign entry alone is no failure, so the result of an earlier attempt is
      // cleared as well.
      runKeyResult_ = platform::files::FileResult();
      return;
    }
    runKeyResult_ = desktop::RemoveAutostartEntry();
  } else {
    // Without a program path there is no command to write; the entry and the last result stay as
    // they were.
    if (program.empty()) return;
    std::vector<std::string> argv{program};
    if (hidden) argv.push_back("-hide");
    runKeyResult_ = desktop::WriteAutostartEntry(argv);
  }
  if (!runKeyResult_) {
    GetLogger()->Error("Could not %s the log-on entry %s: %s", set ? "write" : "remove",
                       desktop::AutostartFile().c_str(), runKeyResult_.Message().c_str());
  }
}

bool CSettings::IsRunKeyOurs(CString& value) {
  // Emptied first, so that a missing entry leaves no old text with the caller. For another
  // program's entry the text is filled in although the result is false.
  value.Empty();
  std::string exec;
  std::vector<std::string> argv;
  if (!platform::desktop::ReadAutostartEntry(&exec, &argv)) return false;
  CString text = argv.empty() ? CString(exec.c_str()) : CommandText(argv);
  if (text.IsEmpty()) return false;
  // A program stored with its own quotes gets a second pair from CommandText: ""/opt/p"" is cut by
  // one character at each end to "/opt/p".
  if (text.GetLength() >= 2 && text[0] == '"' && text[1] == '"') {
    text = text.Mid(1, text.GetLength() - 2);
  }
  value = text;
  // Arguments count in the comparison, so an entry with -hide gives false; letter case does not.
  return text.CompareNoCase(QuotedProgramPath()) == 0;
}
