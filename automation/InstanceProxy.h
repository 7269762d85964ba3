#pragma once
// The part both data class proxies share: the instance made through the
// class object (and released at the end), calls on it with the error
// mapping of the data classes, and the match rule on its events. Used by
// LoopManagerProxy and FrameManagerProxy only; clients use those.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "automation/ActivatingProxy.h"
#include "platform/com/Guid.h"
#include "platform/com/Variant.h"

namespace automation {

class InstanceProxy {
 public:
  InstanceProxy(std::shared_ptr<platform::ipc::BusConnection> bus,
                std::string classPath,
                std::string interface,
                std::string eventsInterface,
                const GUID& clsid,
                std::string source,
                ActivationPolicy policy);
  ~InstanceProxy();  // releases the instance
  InstanceProxy(const InstanceProxy&) = delete;
  InstanceProxy& operator=(const InstanceProxy&) = delete;

  // Makes the instance unless there is one; the status of the making.
  HRESULT Create();
  HRESULT Release();
  const std::string& path() const { return path_; }

  // One call on the instance (made first when needed). The thread's error
  // information is cleared first; a service error becomes S_FALSE with
  // the error information set; any other failure its status. The reply is
  // set only on S_OK.
  HRESULT Call(const char* method,
               GVariant* args,
               const char* replyType,
               platform::ipc::Variant* reply);
  // Reads the archive bytes of the reply's first element into *out (left
  // as it was on failure: E_INVALIDARG).
  static HRESULT ReadArchive(const platform::ipc::Variant& reply, VARIANT* out);

  // A match rule on one event of the instance, sent by its player only;
  // the handler gets its arguments on the thread-default context of the
  // calling thread. It lasts as long as this, and moves to each new
  // instance this makes.
  using EventHandler = std::function<void(GVariant* args)>;
  HRESULT Subscribe(const std::string& member, EventHandler handler);
  bool Subscribed() const;

 private:
  std::shared_ptr<platform::ipc::BusConnection> bus_;
  std::string class_path_, interface_, events_interface_;
  GUID clsid_;
  std::string source_;
  ActivationPolicy policy_;
  void Listen(const std::string& member, const EventHandler& handler);
  void Forget();

  std::vector<std::pair<std::string, EventHandler>> handlers_;
  std::string path_;   // empty without an instance
  std::string owner_;  // the player's unique name
  std::vector<std::unique_ptr<platform::ipc::SignalSubscription>> subscriptions_;
};

}  // namespace automation
