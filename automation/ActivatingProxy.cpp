/*
 * Makes calls to a bus object whose program may have to be started first. Each call's time limit
 * follows from its kind and from whether an earlier call got through. A call whose program ended
 * during its start is sent a second time after a pause; other results go back to the caller as
 * they came.
 */
#include "automation/ActivatingProxy.h"

#include <thread>

#include "platform/Log.h"

namespace automation {

namespace {

constexpr const char* kChildExited = "org.freedesktop.DBus.Error.Spawn.ChildExited";

// The failures after which the peer may not have seen a call yet, so the
// next one may still have to wait for its start.
bool NotReached(const platform::ipc::CallResult& result) {
  return result.hr == CO_E_SERVER_EXEC_FAILURE || result.hr == RPC_E_TIMEOUT ||
         result.hr == RPC_E_DISCONNECTED || result.hr == RPC_E_CALL_CANCELED;
}

}  // namespace

ActivatingProxy::ActivatingProxy(std::shared_ptr<platform::ipc::BusConnection> bus,
                                 std::string destination,
                                 std::string path,
                                 std::string interface,
                                 ActivationPolicy policy)
    : proxy_(std::move(bus), std::move(destination), std::move(path), std::move(interface)),
      policy_(std::move(policy)) {}

// The kind is tested first, so a first call that may open a modal box gets modal_ms, not
// first_call_ms.
int ActivatingProxy::TimeoutFor(CallKind kind) const {
  if (kind == CallKind::kMayOpenModal) return policy_.modal_ms;
  if (!reached_) return policy_.first_call_ms;
  return policy_.plain_ms;
}

platform::ipc::CallResult ActivatingProxy::Call(const std::string& method,
                                                GVariant* args,
                                                const char* reply_type,
                                                CallKind kind) {
  // The arguments are used twice when the first start fails.
  platform::ipc::Variant held(args);
  platform::ipc::CallResult result = proxy_.Call(method, held.get(), reply_type, TimeoutFor(kind));
  if (result.error.name == kChildExited) {
    platform::LogWarning("automation", "%s: the program ended as it started (%s); once more",
                         method.c_str(), result.error.message.c_str());
    if (policy_.sleep)
      policy_.sleep(policy_.retry_pause);
    else
      std::this_thread::sleep_for(policy_.retry_pause);
    result = proxy_.Call(method, held.get(), reply_type, TimeoutFor(kind));
  }
  // Error replies outside NotReached's four codes count as reached too, since something answered.
  // The flag is never set back, so later plain calls keep plain_ms.
  if (!NotReached(result)) reached_ = true;
  return result;
}

}  // namespace automation
