// The module's part of the first run: the origin values and the settings a
// new user starts with.
#include <string>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "shell/core/firstrun/FirstRun.h"
#include "shell/core/module/CPlayerModule.h"

void CPlayerModule::SavePartnerTag(const char* query) {
  std::string tag = query ? query : "";
  if (tag.empty()) tag = "&px=QV&te=1";
  const std::string partner = PartnerFromQuery(tag);
  RegKey user;
  if (!user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true)) return;
  user.WriteString("Partner", partner.c_str());
  user.WriteString("Tag", tag.c_str());
}

void CPlayerModule::ApplyFirstRunSettings() {
  constexpr int kSecondsPerDay = 86400;
  constexpr int kDefaultNewTimeInterval = 2 * kSecondsPerDay;
  CGeneralSettings& general = *m_settings.m_general;
  general.DefaultMode = 0;
  general.AlwaysOnTopStandard = 0;
  general.AlwaysOnTopMini = 0;
  general.AlwaysOnTopPocket = 0;
  general.RunOnStartup = 1;
  general.RunOnStartupWithUI = 0;

  CAlertSettings& alerts = *m_settings.m_alerts;
  alerts.NotifyUpdates = 1;
  alerts.MinimumMessageCount = 1;
  alerts.AlertDuration = 7;
  // A new user's settings were never loaded, and the save writes the
  // interval back: it is taken from the key (or its default) so that it
  // keeps its value instead of becoming 0.
  int interval = kDefaultNewTimeInterval;
  RegKey key;
  const std::string path = std::string(GetRegistryRoot()) + "\\Settings\\General\\";
  if (key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, false)) {
    alerts.AlertDuration = key.ReadInt("AlertDuration", 7);
    interval = key.ReadInt("NewTimeInterval", kDefaultNewTimeInterval);
  }
  key.Close();
  alerts.NewTimeIntervalDays = interval / kSecondsPerDay;

  m_settings.m_cache->CacheSize = 50;
  m_settings.m_connection->ConnectionType = 1;
  m_settings.Save();
}
