/*
 * Keeps one host, made on first request, whose ready flag is raised by Init and lowered by
 * Shutdown.
 */
#include "shell/core/script/CScriptHost.h"

namespace {
CScriptHost* g_scriptHost = nullptr;
}

CScriptHost* CScriptHost::Instance() {
  if (!g_scriptHost) g_scriptHost = new CScriptHost();
  return g_scriptHost;
}

void CScriptHost::DestroyInstance() {
  delete g_scriptHost;
  g_scriptHost = nullptr;
}

void CScriptHost::Init() {
  m_ready = true;
}

void CScriptHost::Shutdown() {
  m_ready = false;
}
