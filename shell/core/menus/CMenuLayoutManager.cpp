/*
 * Stands in for the menu layouts: calls are recorded and logged, and no menu is shown.
 */
#include "shell/core/menus/CMenuLayoutManager.h"

#include <string>

#include "foundation/ContractLog.h"
#include "foundation/log/Logger.h"

namespace {
CMenuLayoutManager* g_manager = nullptr;

void Record(const std::string& call) {
  qvtest::ContractLog::Record(call);
  GetLogger()->Info("Menu layouts not available yet: %s", call.c_str());
}
}  // namespace

CMenuLayoutManager* CMenuLayoutManager::Instance() {
  if (!g_manager) {
    Record("CMenuLayoutManager::Instance()");
    g_manager = new CMenuLayoutManager;
  }
  return g_manager;
}

void CMenuLayoutManager::DestroyInstance() {
  // Recorded even when there is no manager; deleting null does nothing, and a later Instance call
  // makes a new one.
  Record("CMenuLayoutManager::DestroyInstance()");
  delete g_manager;
  g_manager = nullptr;
}

bool CMenuLayoutManager::TrackPopupMenu(const char* name, HWND, POINT, ILoopActionHandler*) {
  // A null name is recorded as empty, because std::string must not be built from null.
  Record(std::string("CMenuLayoutManager::TrackPopupMenu(") + (name ? name : "") + ")");
  return false;
}
