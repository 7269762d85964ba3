/*
 * Holds the single manager and answers its calls with a record and a log line. GetPluginInfoList
 * still empties the caller's list, so entries from an earlier use do not survive.
 */
#include "studio/CPluginManager.h"

#include <string>

#include "foundation/ContractLog.h"
#include "foundation/log/Logger.h"

namespace {
CPluginManager* g_plugins = nullptr;

void Record(const std::string& call) {
  qvtest::ContractLog::Record(call);
  GetLogger()->Info("Plug-ins not available yet: %s", call.c_str());
}
}  // namespace

CPluginManager* CPluginManager::Instance() {
  // Created without locking, so first use must not happen on two threads at once.
  if (!g_plugins) g_plugins = new CPluginManager;
  return g_plugins;
}

void CPluginManager::DestroyInstance() {
  delete g_plugins;
  g_plugins = nullptr;
}

void CPluginManager::LoadPlugins() {
  Record("CPluginManager::LoadPlugins()");
}

void CPluginManager::GetPluginInfoList(int kind, std::vector<PluginInfo>& list) {
  list.clear();
  Record("CPluginManager::GetPluginInfoList(" + std::to_string(kind) + ")");
}
