/*
 * Sends each user-facing command to the player's single automation object through Invoke, which
 * expects an empty reply and returns only the status of the call. There is no instance to make or
 * release here, unlike with the data class proxies.
 */
#include "automation/PlayerProxy.h"

#include "automation/Names.h"

namespace automation {

PlayerProxy::PlayerProxy(std::shared_ptr<platform::ipc::BusConnection> bus, ActivationPolicy policy)
    : proxy_(std::move(bus),
             kPlayerBusName,
             kPlayerObjectPath,
             kPlayerInterface,
             std::move(policy)) {}

HRESULT PlayerProxy::Invoke(const char* method, GVariant* args) {
  // kMayOpenModal because a box in the player can hold up the answer for as long as the user
  // leaves it open.
  platform::ipc::CallResult result = proxy_.Call(method, args, "()", CallKind::kMayOpenModal);
  last_error_ = result.ok() ? platform::ipc::DbusError{} : result.error;
  return result.hr;
}

HRESULT PlayerProxy::SubscribeLoop(const char* bszTicket) {
  // The "s" format does not accept null, so a null ticket travels as an empty string.
  return Invoke("SubscribeLoop", g_variant_new("(s)", bszTicket ? bszTicket : ""));
}

HRESULT PlayerProxy::ShowFrame(ULONG nLoopId, ULONG nFrameId) {
  // Variadic arguments are not converted to the format's type; the casts give "u" the 32 bits it
  // reads.
  return Invoke("ShowFrame", g_variant_new("(uu)", static_cast<guint32>(nLoopId),
                                           static_cast<guint32>(nFrameId)));
}

HRESULT PlayerProxy::ShowComments(ULONG nLoopId, ULONG nFrameId) {
  return Invoke("ShowComments", g_variant_new("(uu)", static_cast<guint32>(nLoopId),
                                              static_cast<guint32>(nFrameId)));
}

HRESULT PlayerProxy::ShowPlayer() {
  return Invoke("ShowPlayer", nullptr);
}

HRESULT PlayerProxy::ShowLoopOptionsAndMembers(ULONG nLoopId) {
  return Invoke("ShowLoopOptionsAndMembers", g_variant_new("(u)", static_cast<guint32>(nLoopId)));
}

HRESULT PlayerProxy::TerminatePlayer() {
  return Invoke("TerminatePlayer", nullptr);
}

HRESULT PlayerProxy::ShowScreenSaverDlg() {
  return Invoke("ShowScreenSaverDlg", nullptr);
}

}  // namespace automation
