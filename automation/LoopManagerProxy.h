#pragma once
// The player's loops, read from another program. A LoopManagerProxy is one
// instance of the player's loop manager: made in the player (which the bus
// starts when it is not running) by the first call or by Create, released
// when the proxy ends. Include this header and link qv_automation; nothing
// else is needed.
//
//   automation::LoopManagerProxy loops;          // the session bus
//   VARIANT archive;
//   VariantInit(&archive);
//   if (loops.GetNowPlayingLoops(&archive) == S_OK) {
//     CLoopArray playing;
//     playing.ReloadFromArray(&archive);         // data/model/CLoopArray.h
//   }
//   VariantClear(&archive);
//
// Results. Every method answers:
// - S_OK: the out-parameters hold the answer. A record comes as the VARIANT
//   archive the data model reads (CLoopItem::LoadFromVariant,
//   CLoopArray::ReloadFromArray); the VARIANT is cleared before it is
//   filled.
// - S_FALSE: the player's data service failed (an unknown loop, a database
//   failure). The out-parameters are untouched, and platform::GetErrorInfo()
//   (platform/com/ErrorInfo.h) on the calling thread gives the class
//   identifier kLoopManagerClsid, the source "QVLoopManager", the message
//   for the user as description and the data service's code as
//   helpContext (1001: the loop is no longer available).
// - a failure, with the out-parameters untouched: CO_E_SERVER_EXEC_FAILURE
//   (the player could not be started), RPC_E_DISCONNECTED (the player that
//   held the instance has ended: the next call makes a new instance, in a
//   player the bus starts again, and the advised sinks move to it),
//   E_NOINTERFACE (the instance ended while the player runs on: another
//   client released it, or the player is on its way out; the next call
//   makes a new one), RPC_E_TIMEOUT,
//   E_INVALIDARG (an archive that breaks the limits of
//   platform/ipc/ArchiveBytes.h).
// Each call clears the thread's error information first.
//
// Events. Advise hands a sink (automation/Events.h) to the instance; it is
// called for each event the player raises on it: the player raises its own
// on the first loop manager instance any client made, for its screen-saver
// loop; OnRemoteLoopRemoved called on this proxy reaches this instance's
// sinks too. The sink runs on the thread that called Advise, when that
// thread serves its GLib context: a UI thread with a
// platform::ipc::ServedContext does so in its waits, any other thread
// through an automation::EventContext made before Advise. Cookies are this
// proxy's own, from 1; Unadvise of an unknown one answers
// CONNECT_E_NOCONNECTION; a null sink is E_POINTER. (CONNECT_E_CANNOTCONNECT
// never comes: a sink is a typed interface, so it always takes the events.)
//
// Difference from a COM connection point: each sink gets its events in
// order, but the player never waits for a sink, so a slow sink does not
// hold the player up, and an event may arrive after the call that caused
// it returned.
//
// One proxy is meant for one thread.
#include <memory>
#include <string>

#include "automation/ActivationPolicy.h"
#include "automation/Events.h"
#include "platform/com/Variant.h"
#include "platform/types.h"

namespace platform::ipc {
class BusConnection;
}

namespace automation {

class InstanceProxy;

class LoopManagerProxy {
 public:
  // On the session bus (E_FAIL-free: a missing bus shows as
  // CO_E_SERVER_EXEC_FAILURE on the first call).
  LoopManagerProxy();
  explicit LoopManagerProxy(std::shared_ptr<platform::ipc::BusConnection> bus,
                            ActivationPolicy policy = {});
  ~LoopManagerProxy();
  LoopManagerProxy(const LoopManagerProxy&) = delete;
  LoopManagerProxy& operator=(const LoopManagerProxy&) = delete;

  // Makes the instance now (the methods do when there is none yet).
  HRESULT Create();

  // The loops of the type (1 the user's own, 2 joined), oldest first, as a
  // CLoopArray archive; a type without loops gives an archive of count 0.
  HRESULT GetLoopsByType(SHORT nLoopType, VARIANT* pvarLoopArray);
  // The loops that play, oldest first, as a CLoopArray archive.
  HRESULT GetNowPlayingLoops(VARIANT* pvarLoopArray);
  // One loop by its local id, as a CLoopItem archive.
  HRESULT GetLoopById(ULONG nLoopId, VARIANT* pvarLoop);
  HRESULT GetNowPlayingLoopsCount(ULONG* pCount);
  // Raises OnRemoteLoopRemoved on this instance's sinks.
  HRESULT OnRemoteLoopRemoved(ULONG nLoopId, LONG bNowPlaying);

  HRESULT Advise(std::shared_ptr<IQVLoopManagerEvents> sink, DWORD* pdwCookie);
  HRESULT Unadvise(DWORD dwCookie);

  // The instance's object path in the player; empty before it is made.
  const std::string& InstancePath() const;

 private:
  std::unique_ptr<InstanceProxy> instance_;
  std::shared_ptr<ConnectionPoint<IQVLoopManagerEvents>> sinks_;
};

}  // namespace automation
