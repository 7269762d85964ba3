#include "shell/core/module/CPlayerModule.h"

#include <atomic>

#include "data/model/CUserProfile.h"
#include "foundation/log/Logger.h"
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
  name.Format("%s %c.", first.GetString(), last[0]);
}

bool CPlayerModule::LaunchUpdater() { return LaunchUpdaterProcess(); }
