/*
 * Publishes the module through an atomic pointer, builds the user's display name and keeps a table
 * of message loops by thread. A mutex guards the table, as each user-interface thread enters its
 * own loop.
 */
#include "shell/core/module/CPlayerModule.h"

#include <atomic>

#include "data/model/CUserProfile.h"
#include "foundation/log/Logger.h"
#include "shell/core/interfaces/IPlayerWindow.h"
#include "shell/core/update/UpdateCheck.h"

namespace {
std::atomic<CPlayerModule*> g_module{nullptr};
}

CPlayerModule::CPlayerModule()
    : m_userProfile(std::make_shared<CUserProfile>()), m_settings(this) {
  g_module.store(this);
}

CPlayerModule::~CPlayerModule() {
  CPlayerModule* self = this;
  // Clears the pointer only if it still names this module: when A and then B are built, destroying
  // A leaves B published.
  g_module.compare_exchange_strong(self, nullptr);
}

CPlayerModule* CPlayerModule::Instance() { return g_module.load(); }

void CPlayerModule::GetUserDisplayName(CString& name) const {
  name.Empty();
  if (!m_userProfile) return;
  const CString first = m_userProfile->GetFirstName();
  const CString last = m_userProfile->GetLastName();
  if (first.IsEmpty()) return;
  if (last.IsEmpty()) {
    name = first;
    return;
  }
  // The initial is the whole first character: texts are UTF-8 here, and
  // half a character would spoil the name.
  const std::string& text = last.str();
  // UTF-8 continuation bytes have the top bits 10, so they are taken along with the first byte:
  // "É" is two bytes, and "Ann" with "Élan" gives "Ann É.".
  size_t length = 1;
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
  name.Format("%s %s.", first.GetString(), text.substr(0, length).c_str());
}

bool CPlayerModule::LaunchUpdater() { return LaunchUpdaterProcess(); }

void CPlayerModule::AddMessageLoop(platform::MessageLoop* loop) {
  std::lock_guard<std::mutex> lock(m_csModule);
  m_messageLoops[GetCurrentThreadId()] = loop;
}

// Must run on the thread that added the loop, before the loop is destroyed: the table holds a bare
// pointer, and Windows may reuse the thread id.
void CPlayerModule::RemoveMessageLoop() {
  std::lock_guard<std::mutex> lock(m_csModule);
  m_messageLoops.erase(GetCurrentThreadId());
}

platform::MessageLoop* CPlayerModule::GetMessageLoop() const {
  std::lock_guard<std::mutex> lock(m_csModule);
  auto it = m_messageLoops.find(GetCurrentThreadId());
  return it == m_messageLoops.end() ? nullptr : it->second;
}
