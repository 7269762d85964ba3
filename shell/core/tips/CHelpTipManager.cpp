/*
 * Makes the one manager on first request; after DestroyInstance the next Instance call builds a
 * new one.
 */
#include "shell/core/tips/CHelpTipManager.h"

namespace {
CHelpTipManager* g_tipManager = nullptr;
}

CHelpTipManager* CHelpTipManager::Instance() {
  if (!g_tipManager) g_tipManager = new CHelpTipManager();
  return g_tipManager;
}

void CHelpTipManager::DestroyInstance() {
  delete g_tipManager;
  g_tipManager = nullptr;
}
