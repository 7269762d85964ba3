#pragma once
// Thin C++ over GDBus. Everything that calls back (method handlers, name and
// signal callbacks, replies) runs on the GLib context that was the calling
// thread's thread-default when it was made; on a UI thread that is the
// context of its ServedContext, so callbacks run inside the thread's waits
// (GetMessage, modal loops), never from another thread.
#include <gio/gio.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ipc/DbusError.h"
#include "platform/ipc/GlibWaitSource.h"

namespace platform::ipc {

// Owns one reference to a GVariant (a floating one is sunk).
class Variant {
 public:
  Variant() = default;
  explicit Variant(GVariant* value) : value_(value ? g_variant_ref_sink(value) : nullptr) {}
  Variant(const Variant& other) : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
  Variant(Variant&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  Variant& operator=(Variant other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Variant() {
    if (value_) g_variant_unref(value_);
  }
  // Owns a reference the caller hands over, floating or not.
  static Variant Take(GVariant* value) {
    Variant out;
    out.value_ = value ? g_variant_take_ref(value) : nullptr;
    return out;
  }
  GVariant* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  std::string TypeString() const { return value_ ? g_variant_get_type_string(value_) : ""; }

 private:
  GVariant* value_ = nullptr;
};

// The calling thread's own GLib context, made thread-default and served by
// the thread's waits while this lives. Make it before anything is exported
// or the connection is first taken on that thread.
class ServedContext {
 public:
  ServedContext();
  ~ServedContext();
  ServedContext(const ServedContext&) = delete;
  ServedContext& operator=(const ServedContext&) = delete;
  GMainContext* context() const { return context_; }

 private:
  GMainContext* context_;
  std::unique_ptr<GlibWaitSource> source_;
};

class BusConnection {
 public:
  // GLib's shared session connection, or null with the reason (no session
  // bus is no fault: the caller runs without automation). The connection
  // outlives its bus: when the daemon goes, it is closed, logged, and the
  // process carries on.
  static std::shared_ptr<BusConnection> Session(std::string* error = nullptr);
  // A connection of its own to a bus at `address`.
  static std::shared_ptr<BusConnection> ForAddress(const std::string& address,
                                                   std::string* error = nullptr);

  explicit BusConnection(GDBusConnection* connection);  // takes the reference
  ~BusConnection();
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;

  GDBusConnection* get() const { return connection_; }
  std::string UniqueName() const;
  bool Closed() const;
  // Asks the bus; false on any failure.
  bool NameHasOwner(const std::string& name);

 private:
  GDBusConnection* connection_;
  gulong closed_handler_ = 0;
};

struct Call {
  GVariant* args = nullptr;  // a tuple of the in-arguments, borrowed
  std::string sender;
};
// What a method answers: its out-arguments as a tuple (null for none; a
// new value, or a reference the handler hands over), or an error reply.
using Answer = std::variant<GVariant*, DbusError>;
using Method = std::function<Answer(const Call&)>;
using MethodTable = std::map<std::string, Method>;

// Empty when the interface `name` in `xml` declares exactly the methods of
// `table`; otherwise what differs, for the log and for tests.
std::string TableMismatch(const char* xml, const std::string& name, const MethodTable& table);

// The value of a readable property of the XML (a new value, or a reference
// the getter hands over); null answers that there is no such property.
using PropertyGetter = std::function<GVariant*(const std::string& name)>;

// One interface at one object path. GDBus checks each call's arguments
// against the XML before the handler sees them: a wrong signature answers
// InvalidArgs and reaches no handler. With a getter, the XML's properties
// are read through org.freedesktop.DBus.Properties (Get and GetAll); a
// value of another type than the XML's is not sent.
class ExportedObject {
 public:
  ExportedObject(std::shared_ptr<BusConnection> bus,
                 std::string path,
                 const char* xml,
                 std::string interface,
                 MethodTable methods,
                 PropertyGetter properties = {});
  ~ExportedObject();
  ExportedObject(const ExportedObject&) = delete;
  ExportedObject& operator=(const ExportedObject&) = delete;

  // Whether the object was exported; else why not.
  bool ok() const { return registration_ != 0; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  static void OnCall(GDBusConnection*,
                     const gchar* sender,
                     const gchar*,
                     const gchar*,
                     const gchar* method,
                     GVariant* parameters,
                     GDBusMethodInvocation* invocation,
                     gpointer self);
  static GVariant* OnGetProperty(GDBusConnection*,
                                 const gchar* sender,
                                 const gchar*,
                                 const gchar*,
                                 const gchar* name,
                                 GError** error,
                                 gpointer self);

  std::shared_ptr<BusConnection> bus_;
  std::string path_;
  std::string interface_;
  MethodTable methods_;
  PropertyGetter properties_;
  GDBusNodeInfo* node_ = nullptr;
  guint registration_ = 0;
  std::string error_;
};

// A well-known name, never queued for: either ours at once or refused.
class NameOwner {
 public:
  NameOwner(std::shared_ptr<BusConnection> bus,
            std::string name,
            std::function<void()> on_acquired,
            std::function<void()> on_lost);
  ~NameOwner();  // releases the name
  NameOwner(const NameOwner&) = delete;
  NameOwner& operator=(const NameOwner&) = delete;
  const std::string& name() const { return name_; }

 private:
  struct Callbacks;
  std::shared_ptr<BusConnection> bus_;
  std::string name_;
  guint id_ = 0;
};

class NameWatcher {
 public:
  // on_appeared gets the owner's unique name.
  NameWatcher(std::shared_ptr<BusConnection> bus,
              std::string name,
              std::function<void(const std::string& owner)> on_appeared,
              std::function<void()> on_vanished);
  ~NameWatcher();
  NameWatcher(const NameWatcher&) = delete;
  NameWatcher& operator=(const NameWatcher&) = delete;

 private:
  struct Callbacks;
  std::shared_ptr<BusConnection> bus_;
  guint id_ = 0;
};

// The result of a call: the reply or the error, and the status it maps to.
struct CallResult {
  HRESULT hr = E_FAIL;
  Variant reply;
  DbusError error;
  bool ok() const { return hr == S_OK; }
};

// Typed calls to one interface of one object of a peer.
class Proxy {
 public:
  Proxy(std::shared_ptr<BusConnection> bus,
        std::string destination,
        std::string path,
        std::string interface);

  // A call that returns once the peer answered or timeout_ms passed (-1:
  // D-Bus's default, G_MAXINT: none). While it waits the thread keeps
  // serving: on a thread with a ServedContext its messages, paints and
  // incoming calls (a peer may call back, a modal may open); elsewhere the
  // reply is waited for on a context of the call's own. A reply of another
  // type than `reply_type` is an error (E_UNEXPECTED). Quitting the thread's
  // loop meanwhile abandons the call (RPC_E_CALL_CANCELED); WM_QUIT is
  // posted again.
  CallResult Call(const std::string& method,
                  GVariant* args,
                  const char* reply_type,
                  int timeout_ms = -1);
  // A call that returns at once; `done` runs with its result on the calling
  // thread's thread-default context, once the peer answered, timeout_ms
  // passed or `cancel` was cancelled (RPC_E_CALL_CANCELED), so the thread
  // never waits for a peer that may be waiting for it.
  using Done = std::function<void(const CallResult&)>;
  void CallAsync(const std::string& method,
                 GVariant* args,
                 const char* reply_type,
                 int timeout_ms,
                 GCancellable* cancel,
                 Done done);
  // Don't start the peer by activation for the calls.
  void SetNoAutoStart(bool no_auto_start) { no_auto_start_ = no_auto_start; }

 private:
  std::shared_ptr<BusConnection> bus_;
  std::string destination_, path_, interface_;
  bool no_auto_start_ = false;
};

// A subscription to signals; ends with this object. The handler runs on the
// thread-default context of the thread that subscribed. On a message bus the
// constructor returns once the bus holds the match, so no signal sent after
// it is missed.
class SignalSubscription {
 public:
  using Handler =
      std::function<void(const std::string& sender, const std::string& path, GVariant* args)>;
  // Empty strings match any sender, path or member.
  SignalSubscription(std::shared_ptr<BusConnection> bus,
                     const std::string& sender,
                     const std::string& path,
                     const std::string& interface,
                     const std::string& member,
                     Handler handler);
  ~SignalSubscription();
  SignalSubscription(const SignalSubscription&) = delete;
  SignalSubscription& operator=(const SignalSubscription&) = delete;

 private:
  std::shared_ptr<BusConnection> bus_;
  guint id_ = 0;
};

// Sends signals from one object path; any thread may emit.
class SignalEmitter {
 public:
  SignalEmitter(std::shared_ptr<BusConnection> bus, std::string path, std::string interface);
  // To every receiver, or to `destination` only when given. False when the
  // connection refused (closed bus, bad arguments).
  bool Emit(const std::string& member, GVariant* args, const std::string& destination = {});

 private:
  std::shared_ptr<BusConnection> bus_;
  std::string path_, interface_;
};

// The D-Bus error a failed GIO call stands for.
DbusError ErrorFromGError(const GError* error);

}  // namespace platform::ipc
