/*
 * Serves loop reads to automation clients and passes on the removal of a remote loop. A read
 * refuses a null pointer, then runs as a lambda under RunLoopOperation, which supplies this
 * class's identifier and source name for the error information. The event path is separate: it
 * uses neither manager_ nor the error translation and goes straight to events_.
 */
#include "app/automation/QVLoopManager.h"

#include <memory>

#include "automation/Names.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "shell/core/module/CPlayerModule.h"

namespace {

HRESULT RunLoopOperation(auto&& operation) {
  return app::RunDataOperation(automation::kLoopManagerClsid, automation::kLoopManagerSource,
                               operation);
}

}  // namespace

QVLoopManager::QVLoopManager() {
  if (CPlayerModule* module = CPlayerModule::Instance()) {
    if (!module->m_firstLoopManager) module->m_firstLoopManager = this;
  }
}

QVLoopManager::~QVLoopManager() {
  if (CPlayerModule* module = CPlayerModule::Instance()) module->m_firstLoopManager = nullptr;
}

HRESULT QVLoopManager::GetLoopsByType(SHORT nLoopType, VARIANT* pvarLoopArray) {
  if (!pvarLoopArray) return E_POINTER;
  return RunLoopOperation([&] {
    auto loops = std::make_shared<CLoopArray>();
    manager_.GetLoopsByType(nLoopType, loops);
    app::ArchiveInto(*loops, pvarLoopArray);
  });
}

HRESULT QVLoopManager::GetNowPlayingLoops(VARIANT* pvarLoopArray) {
  if (!pvarLoopArray) return E_POINTER;
  return RunLoopOperation([&] {
    auto loops = std::make_shared<CLoopArray>();
    manager_.GetNowPlayingLoops(loops);
    app::ArchiveInto(*loops, pvarLoopArray);
  });
}

HRESULT QVLoopManager::GetLoopById(ULONG nLoopId, VARIANT* pvarLoop) {
  if (!pvarLoop) return E_POINTER;
  return RunLoopOperation([&] {
    auto loop = std::make_shared<CLoopItem>();
    manager_.GetLoopById(nLoopId, loop);
    app::ArchiveInto(*loop, pvarLoop);
  });
}

HRESULT QVLoopManager::GetNowPlayingLoopsCount(ULONG* pCount) {
  if (!pCount) return E_POINTER;
  return RunLoopOperation([&] {
    // Counted into a local so that a throw leaves *pCount alone. The call is static, so this read
    // does not go through manager_.
    ULONG count = 0;
    CLoopManagerBase::GetNowPlayingCount(count);
    *pCount = count;
  });
}

long QVLoopManager::OnRemoteLoopRemoved(uint32_t nLoopId, long bNowPlaying) {
  // The sinks' results are not looked at, so S_OK says only that the event was raised.
  events_.Raise([&](automation::IQVLoopManagerEvents& sink) {
    sink.OnRemoteLoopRemoved(nLoopId, static_cast<LONG>(bNowPlaying));
  });
  return S_OK;
}
