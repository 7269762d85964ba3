/*
 * Keeps one object in the player on behalf of a data class proxy and carries its calls and events.
 * Create asks the class object for an instance, then stores its path and the player's unique name;
 * Call and Subscribe do this on demand, so their callers need no setup. A non-empty path_ means
 * there is an instance, and Forget empties it once the instance is released or found gone.
 * Handlers given to Subscribe outlive that: the next Create listens for them again on the new
 * path.
 */
#include "automation/InstanceProxy.h"

#include <cstdlib>

#include "automation/Names.h"
#include "platform/Log.h"
#include "platform/com/ErrorInfo.h"
#include "platform/ipc/ArchiveBytes.h"

namespace automation {

namespace {

// "<code>: <message>" as the player sends a data service failure.
platform::ErrorInfo ServiceErrorInfo(const std::string& text,
                                     const GUID& clsid,
                                     const std::string& source) {
  platform::ErrorInfo info;
  info.guid = clsid;
  info.source = source;
  // The number counts as a code only when it ends right at the first ": ". In "1011: No such
  // frame" both positions are 4, so helpContext becomes 1011 and the description "No such frame".
  // In "Disk error: 5" strtoul stops at 0 and the colon is at 10, so the whole text is the
  // description.
  const size_t colon = text.find(": ");
  char* end = nullptr;
  const unsigned long code = strtoul(text.c_str(), &end, 10);
  if (colon != std::string::npos && end == text.c_str() + colon) {
    info.helpContext = static_cast<DWORD>(code);
    info.description = text.substr(colon + 2);
  } else {
    info.description = text;
  }
  return info;
}

}  // namespace

InstanceProxy::InstanceProxy(std::shared_ptr<platform::ipc::BusConnection> bus,
                             std::string classPath,
                             std::string interface,
                             std::string eventsInterface,
                             const GUID& clsid,
                             std::string source,
                             ActivationPolicy policy)
    : bus_(std::move(bus)),
      class_path_(std::move(classPath)),
      interface_(std::move(interface)),
      events_interface_(std::move(eventsInterface)),
      clsid_(clsid),
      source_(std::move(source)),
      policy_(std::move(policy)) {}

InstanceProxy::~InstanceProxy() {
  if (!path_.empty()) (void)Release();
}

HRESULT InstanceProxy::Create() {
  if (!path_.empty()) return S_OK;
  if (!bus_) return CO_E_SERVER_EXEC_FAILURE;
  ActivatingProxy classObject(bus_, kPlayerBusName, class_path_, kClassObjectInterface, policy_);
  const platform::ipc::CallResult made =
      classObject.Call("CreateInstance", nullptr, "(o)", CallKind::kPlain);
  if (!made.ok()) return made.hr;
  // The instance belongs to this process of the player: later calls and
  // the events go to and come from its unique name only.
  platform::ipc::Proxy dbus(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus");
  const platform::ipc::CallResult owner =
      dbus.Call("GetNameOwner", g_variant_new("(s)", kPlayerBusName), "(s)", policy_.plain_ms);
  // path and, below, unique point into the replies, which stay in scope until both strings are
  // copied into the members.
  const gchar* path = nullptr;
  g_variant_get(made.reply.get(), "(&o)", &path);
  if (!owner.ok()) {
    // The player ended since it answered; its instance went with it.
    return owner.hr == CO_E_SERVER_EXEC_FAILURE ? RPC_E_DISCONNECTED : owner.hr;
  }
  const gchar* unique = nullptr;
  g_variant_get(owner.reply.get(), "(&s)", &unique);
  // The members are set only after both calls succeeded, so a failure leaves path_ empty and the
  // next call starts over.
  owner_ = unique;
  path_ = path;
  for (const auto& [member, handler] : handlers_)
    Listen(member, handler);
  return S_OK;
}

void InstanceProxy::Listen(const std::string& member, const EventHandler& handler) {
  // The lambda holds its own copy of the handler, so it does not depend on the element in
  // handlers_ staying in place.
  subscriptions_.push_back(std::make_unique<platform::ipc::SignalSubscription>(
      bus_, owner_, path_, events_interface_, member,
      [handler](const std::string&, const std::string&, GVariant* args) { handler(args); }));
}

void InstanceProxy::Forget() {
  subscriptions_.clear();
  path_.clear();
  owner_.clear();
}

HRESULT InstanceProxy::Release() {
  if (path_.empty()) return S_OK;
  platform::ipc::Proxy instance(bus_, owner_, path_, kInstanceInterface);
  const platform::ipc::CallResult done = instance.Call("Release", nullptr, "()", policy_.plain_ms);
  // Done whatever the answer was, so a failed release is not tried again by the destructor.
  Forget();
  return done.hr;
}

HRESULT InstanceProxy::Call(const char* method,
                            GVariant* args,
                            const char* replyType,
                            platform::ipc::Variant* reply) {
  // Takes hold of the arguments before Create can return early.
  platform::ipc::Variant held(args);
  platform::ClearErrorInfo();
  if (const HRESULT made = Create(); made != S_OK) return made;
  platform::ipc::Proxy instance(bus_, owner_, path_, interface_);
  platform::ipc::CallResult result = instance.Call(method, held.get(), replyType, policy_.plain_ms);
  if (result.hr == CO_E_SERVER_EXEC_FAILURE) {
    // The player that held the instance has ended; the next call makes a
    // new one (in a new player, started when needed).
    Forget();
    return RPC_E_DISCONNECTED;
  }
  if (result.error.name == platform::ipc::kUnknownObject) {
    // The instance ended in a player that runs on; so may the next call.
    Forget();
  }
  if (result.hr == S_FALSE) {
    platform::SetErrorInfo(ServiceErrorInfo(result.error.message, clsid_, source_));
    return S_FALSE;
  }
  if (result.ok() && reply) *reply = std::move(result.reply);
  return result.hr;
}

HRESULT InstanceProxy::ReadArchive(const platform::ipc::Variant& reply, VARIANT* out) {
  platform::ipc::Variant bytes =
      platform::ipc::Variant::Take(g_variant_get_child_value(reply.get(), 0));
  // data points into bytes, which therefore has to live until BytesToArchive returns; 1 is the
  // element size of "ay".
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytes.get(), &size, 1);
  return platform::BytesToArchive(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size),
                                  out);
}

HRESULT InstanceProxy::Subscribe(const std::string& member, EventHandler handler) {
  if (const HRESULT made = Create(); made != S_OK) return made;
  // Added only after Create: were the handler in the list already, a Create that makes an instance
  // would listen for it and the Listen below would do so again, giving each event twice.
  handlers_.emplace_back(member, std::move(handler));
  Listen(member, handlers_.back().second);
  return S_OK;
}

bool InstanceProxy::Subscribed() const {
  // Looks at the handlers, not the live subscriptions, so it stays true between Forget and the
  // next Create.
  return !handlers_.empty();
}

}  // namespace automation
