#pragma once
// Calls to an object of the player, which the bus may have to start first.
// The first call waits long enough for the player's whole start (the bus
// holds it until the player owns its name); a call that may open a modal
// box or dialog waits as long as the user takes; any other call waits the
// bus's default. A start whose program ended before owning the name
// (Spawn.ChildExited) is tried once more after a pause, since a program
// that meets its previous instance still on its way out ends at once.
//
// What it does not do: retry any other failure, or a call the player
// received (its effect may already have happened).
#include <memory>
#include <string>

#include "automation/ActivationPolicy.h"
#include "platform/ipc/Bus.h"

namespace automation {

enum class CallKind { kPlain, kMayOpenModal };

class ActivatingProxy {
 public:
  ActivatingProxy(std::shared_ptr<platform::ipc::BusConnection> bus,
                  std::string destination,
                  std::string path,
                  std::string interface,
                  ActivationPolicy policy = {});

  platform::ipc::CallResult Call(const std::string& method,
                                 GVariant* args,
                                 const char* reply_type,
                                 CallKind kind);
  // Whether a call has reached the peer yet (the next call is no first one).
  bool reached() const { return reached_; }

 private:
  int TimeoutFor(CallKind kind) const;

  platform::ipc::Proxy proxy_;
  ActivationPolicy policy_;
  bool reached_ = false;
};

}  // namespace automation
