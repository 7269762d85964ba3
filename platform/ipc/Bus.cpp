/*
 * Wraps GDBus connections, exported objects, bus names, calls and signals in C++ objects that undo
 * their registration when destroyed. Those objects share ownership of a BusConnection, so it
 * outlives what is registered on it. GLib delivers their callbacks in the main context that was
 * the thread default at registration, so a ServedContext has to exist before anything it is meant
 * to serve. An incoming call runs through OnCall to a handler and back as a type-checked answer.
 * An outgoing one leaves through Proxy and comes back as a CallResult, and Proxy::Call chooses how
 * to wait by whether the current context has a GlibWaitSource.
 */
#include "platform/ipc/Bus.h"
#include "platform/Log.h"

#include <cstdio>
#include <exception>
#include <set>

#include "platform/window/Window.h"

namespace platform::ipc {

namespace {

// Milliseconds NameHasOwner may block its thread; running out of time there reads as "no owner".
constexpr int kBusCallTimeoutMs = 5000;

// Copies the message before freeing the error, then leaves *error null so the variable can be used
// again. *error may be null, error itself may not.
std::string TakeError(GError** error) {
  std::string text = *error ? (*error)->message : "unknown error";
  g_clear_error(error);
  return text;
}

// Only logs: nothing here reconnects or registers again. error is null when the close was asked
// for on this side. The temporary string behind c_str() lives until the whole LogWarning call is
// over.
void OnClosed(GDBusConnection*, gboolean remote_peer_vanished, GError* error, gpointer) {
  platform::LogWarning("ipc", "the bus connection closed (%s%s); its names and objects are gone",
                       remote_peer_vanished ? "the bus went away" : "closed here",
                       error ? (std::string(": ") + error->message).c_str() : "");
}

// Guards g_shared, since Session may be called from several threads.
std::mutex g_shared_mu;
// Weak, so remembering the session connection does not keep it open: the last user's shared_ptr
// releases it.
std::weak_ptr<BusConnection> g_shared;

}  // namespace

// The context becomes the thread default before the source is built on it, and stays so until the
// destructor. GLib wants push and pop on the same thread and in reverse order, so the object must
// be destroyed on the thread that made it, after any context pushed later is popped.
ServedContext::ServedContext() : context_(g_main_context_new()) {
  g_main_context_push_thread_default(context_);
  source_ = std::make_unique<GlibWaitSource>(context_);
}

ServedContext::~ServedContext() {
  // Replies and frees queued for this context run before it goes.
  while (g_main_context_iteration(context_, FALSE)) {
  }
  // The source was built on context_, so it goes while the context is still alive.
  source_.reset();
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

std::shared_ptr<BusConnection> BusConnection::Session(std::string* error) {
  GError* gerror = nullptr;
  // GLib keeps one session connection per process and gives each caller a new reference to it, so
  // two calls normally yield the same pointer.
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
  if (!connection) {
    std::string why = TakeError(&gerror);
    if (error) *error = why;
    return nullptr;
  }
  // GLib would end the process when the bus goes; we carry on without it.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  std::lock_guard<std::mutex> lock(g_shared_mu);
  // The remembered wrapper already holds a reference, so the one just obtained is surplus and is
  // dropped. If GLib handed out a different connection, a new wrapper takes the old one's place
  // here, while holders of the old wrapper keep it.
  if (auto shared = g_shared.lock(); shared && shared->get() == connection) {
    g_object_unref(connection);
    return shared;
  }
  auto shared = std::make_shared<BusConnection>(connection);
  g_shared = shared;
  return shared;
}

std::shared_ptr<BusConnection> BusConnection::ForAddress(const std::string& address,
                                                         std::string* error) {
  GError* gerror = nullptr;
  // Opens a private connection on each call; unlike Session it is never remembered or shared. The
  // message bus flag makes GLib introduce itself to the bus, which is how the connection gets a
  // unique name.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &gerror);
  if (!connection) {
    std::string why = TakeError(&gerror);
    if (error) *error = why;
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return std::make_shared<BusConnection>(connection);
}

// Takes over the caller's reference without adding one; the destructor gives it back.
BusConnection::BusConnection(GDBusConnection* connection) : connection_(connection) {
  closed_handler_ = g_signal_connect(connection_, "closed", G_CALLBACK(OnClosed), nullptr);
}

BusConnection::~BusConnection() {
  // Someone else may keep the connection alive after this wrapper. Were the handler left on it, a
  // later wrapper of the same connection would add a second one and the closing would be logged
  // twice.
  g_signal_handler_disconnect(connection_, closed_handler_);
  g_object_unref(connection_);
}

std::string BusConnection::UniqueName() const {
  // Null on a connection that is not to a message bus, which becomes an empty string.
  const gchar* name = g_dbus_connection_get_unique_name(connection_);
  return name ? name : "";
}

bool BusConnection::Closed() const {
  return g_dbus_connection_is_closed(connection_);
}

bool BusConnection::NameHasOwner(const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr);
  // A failed or timed-out call also gives false, so false means "not known to have an owner"
  // rather than proof that the name is free.
  if (!reply) return false;
  gboolean has = FALSE;
  g_variant_get(reply, "(b)", &has);
  g_variant_unref(reply);
  return has;
}

DbusError ErrorFromGError(const GError* error) {
  if (!error) return {kFailed, "unknown error"};
  // Tested first, because an error sent by the peer carries its D-Bus name inside the message,
  // whatever its domain. "GDBus.Error:org.example.Error.Busy: try later" gives the name
  // org.example.Error.Busy and the message "try later". Stripping changes the error in place,
  // hence the copy of the const argument.
  if (g_dbus_error_is_remote_error(error)) {
    gchar* name = g_dbus_error_get_remote_error(error);
    GError* copy = g_error_copy(error);
    g_dbus_error_strip_remote_error(copy);
    DbusError out{name, copy->message};
    g_error_free(copy);
    g_free(name);
    return out;
  }
  // From here on the error arose locally in GLib. Timeout and closed connection get their own
  // D-Bus names so that callers can tell them apart; other I/O errors fall through to kFailed.
  if (error->domain == G_IO_ERROR) {
    if (error->code == G_IO_ERROR_TIMED_OUT) return {kNoReply, error->message};
    if (error->code == G_IO_ERROR_CLOSED) return {kDisconnected, error->message};
  }
  if (error->domain == G_DBUS_ERROR) {
    gchar* name = g_dbus_error_encode_gerror(error);
    DbusError out{name, error->message};
    g_free(name);
    return out;
  }
  return {kFailed, error->message};
}

// ---- Exported objects ----

std::string TableMismatch(const char* xml, const std::string& name, const MethodTable& table) {
  // Compares names in both directions and returns an empty string when they agree. If the XML
  // declares A and B and the table has B and C, the result is "no handler for A; not declared: C".
  // Argument types are not compared here; OnCall checks the answer's type against the XML.
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
  if (!node) return "the XML does not parse: " + TakeError(&error);
  std::string out;
  GDBusInterfaceInfo* info = g_dbus_node_info_lookup_interface(node, name.c_str());
  if (!info) {
    out = "the XML has no interface " + name;
  } else {
    std::set<std::string> declared;
    // GLib's method array ends with a null entry, and is itself null for an interface without
    // methods.
    for (GDBusMethodInfo** method = info->methods; method && *method; ++method) {
      declared.insert((*method)->name);
      if (!table.count((*method)->name))
        out += (out.empty() ? "" : "; ") + std::string("no handler for ") + (*method)->name;
    }
    for (const auto& [method, handler] : table) {
      if (!declared.count(method))
        out += (out.empty() ? "" : "; ") + std::string("not declared: ") + method;
    }
  }
  g_dbus_node_info_unref(node);
  return out;
}

ExportedObject::ExportedObject(std::shared_ptr<BusConnection> bus,
                               std::string path,
                               const char* xml,
                               std::string interface,
                               MethodTable methods,
                               PropertyGetter properties)
    : bus_(std::move(bus)),
      path_(std::move(path)),
      interface_(std::move(interface)),
      methods_(std::move(methods)),
      properties_(std::move(properties)) {
  // Nothing is registered unless XML and table agree. The object is still constructed then, with
  // error_ saying why and registration_ left unset, which the destructor allows for.
  error_ = TableMismatch(xml, interface_, methods_);
  if (error_.empty()) {
    // The same XML has just parsed inside TableMismatch, so no error is collected. node_ is kept
    // for the object's life because OnGetProperty looks up property types in it.
    node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {OnCall, OnGetProperty, nullptr, {}};
    GError* error = nullptr;
    // GLib gets the bare this pointer and no free function, so the object must stay at its address
    // until it is unregistered. Calls arrive in the constructing thread's default context.
    registration_ = g_dbus_connection_register_object(
        bus_->get(), path_.c_str(), g_dbus_node_info_lookup_interface(node_, interface_.c_str()),
        &vtable, this, nullptr, &error);
    if (!registration_) error_ = TakeError(&error);
  }
  if (!error_.empty())
    platform::LogWarning("ipc", "%s on %s is not exported: %s", interface_.c_str(), path_.c_str(),
                         error_.c_str());
}

ExportedObject::~ExportedObject() {
  // Unregistering comes first, while the interface description and handlers still exist. Destroy
  // the object on the thread that serves it: an OnCall running elsewhere would be left with a
  // dangling self.
  if (registration_) g_dbus_connection_unregister_object(bus_->get(), registration_);
  if (node_) g_dbus_node_info_unref(node_);
}

void ExportedObject::OnCall(GDBusConnection*,
                            const gchar* sender,
                            const gchar*,
                            const gchar*,
                            const gchar* method,
                            GVariant* parameters,
                            GDBusMethodInvocation* invocation,
                            gpointer data) {
  // Each path below answers the invocation exactly once and returns. The return functions consume
  // the invocation, so it must not be touched afterwards.
  auto* self = static_cast<ExportedObject*>(data);
  auto it = self->methods_.find(method);
  if (it == self->methods_.end()) {
    g_dbus_method_invocation_return_dbus_error(invocation, kUnknownMethod, method);
    return;
  }
  Answer answer;
  // A C++ exception must not unwind through GLib's C frames, so it is turned into an error answer
  // here. The sender is null when the peer is not a bus, and the handler then sees an empty
  // string.
  try {
    answer = it->second(Call{parameters, sender ? sender : ""});
  } catch (const std::exception& e) {
    answer = DbusErrorFromHResult(E_FAIL, e.what());
  }
  if (auto* error = std::get_if<DbusError>(&answer)) {
    g_dbus_method_invocation_return_dbus_error(invocation, error->name.c_str(),
                                               error->message.c_str());
    return;
  }
  Variant value = Variant::Take(std::get<GVariant*>(answer));
  // The expected type is the tuple of the declared out arguments: "s" and "u" make "(su)", and no
  // out arguments make "()". An empty value counts as "()", so a method without results need not
  // build a tuple. A mismatch is answered with an error, so the caller does not wait in vain.
  std::string expected = "(";
  const GDBusMethodInfo* info = g_dbus_method_invocation_get_method_info(invocation);
  for (GDBusArgInfo** arg = info->out_args; arg && *arg; ++arg)
    expected += (*arg)->signature;
  expected += ")";
  std::string got = value ? value.TypeString() : "()";
  if (got != expected) {
    platform::LogWarning("ipc", "%s.%s answered %s, not %s", self->interface_.c_str(), method,
                         got.c_str(), expected.c_str());
    g_dbus_method_invocation_return_dbus_error(invocation, kFailed,
                                               "the answer has the wrong type");
    return;
  }
  g_dbus_method_invocation_return_value(invocation, value.get());
}

GVariant* ExportedObject::OnGetProperty(GDBusConnection*,
                                        const gchar*,
                                        const gchar*,
                                        const gchar*,
                                        const gchar* name,
                                        GError** error,
                                        gpointer data) {
  // GLib expects either a value or null with error set. A getter that throws, one that returns
  // nothing and a missing getter all end as "no property", the first with a log line as well.
  auto* self = static_cast<ExportedObject*>(data);
  Variant value;
  if (self->properties_) {
    try {
      value = Variant::Take(self->properties_(name));
    } catch (const std::exception& e) {
      platform::LogWarning("ipc", "%s.%s could not be read: %s", self->interface_.c_str(), name,
                           e.what());
    }
  }
  if (!value) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
  }
  const GDBusPropertyInfo* info = g_dbus_interface_info_lookup_property(
      g_dbus_node_info_lookup_interface(self->node_, self->interface_.c_str()), name);
  if (info && value.TypeString() != info->signature) {
    platform::LogWarning("ipc", "%s.%s is %s, not %s", self->interface_.c_str(), name,
                         value.TypeString().c_str(), info->signature);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "the property has the wrong type");
    return nullptr;
  }
  // GLib takes over the returned reference, while value drops its own at the end of this scope;
  // hence the extra one.
  return g_variant_ref(value.get());
}

// ---- Names ----

struct NameOwner::Callbacks {
  std::function<void()> acquired, lost;
};

NameOwner::NameOwner(std::shared_ptr<BusConnection> bus,
                     std::string name,
                     std::function<void()> on_acquired,
                     std::function<void()> on_lost)
    : bus_(std::move(bus)), name_(std::move(name)) {
  // Held on the heap and freed by GLib's destroy notification instead of the destructor, because
  // GLib decides when the last callback can run. The lambdas use only this block and never the
  // NameOwner.
  auto* callbacks = new Callbacks{std::move(on_acquired), std::move(on_lost)};
  // With DO_NOT_QUEUE a name that already has an owner is reported as lost at once, instead of
  // being granted at some later time. The lost callback can therefore run without acquired ever
  // having run, and it also runs when the connection closes.
  id_ = g_bus_own_name_on_connection(
      bus_->get(), name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* c = static_cast<Callbacks*>(data);
        if (c->acquired) c->acquired();
      },
      [](GDBusConnection*, const gchar* name, gpointer data) {
        platform::LogWarning("ipc", "the name %s is not ours", name);
        auto* c = static_cast<Callbacks*>(data);
        if (c->lost) c->lost();
      },
      callbacks, [](gpointer data) { delete static_cast<Callbacks*>(data); });
}

NameOwner::~NameOwner() {
  g_bus_unown_name(id_);
}

struct NameWatcher::Callbacks {
  std::function<void(const std::string&)> appeared;
  std::function<void()> vanished;
};

NameWatcher::NameWatcher(std::shared_ptr<BusConnection> bus,
                         std::string name,
                         std::function<void(const std::string&)> on_appeared,
                         std::function<void()> on_vanished)
    : bus_(std::move(bus)) {
  auto* callbacks = new Callbacks{std::move(on_appeared), std::move(on_vanished)};
  // The present state is reported too, not just changes: soon after construction either appeared
  // or vanished runs once. FLAGS_NONE means that watching does not start the service. The
  // callbacks block is freed by GLib, as in NameOwner.
  id_ = g_bus_watch_name_on_connection(
      bus_->get(), name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
        auto* c = static_cast<Callbacks*>(data);
        if (c->appeared) c->appeared(owner);
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        auto* c = static_cast<Callbacks*>(data);
        if (c->vanished) c->vanished();
      },
      callbacks, [](gpointer data) { delete static_cast<Callbacks*>(data); });
}

NameWatcher::~NameWatcher() {
  g_bus_unwatch_name(id_);
}

// ---- Calls ----

namespace {

// Lives on the stack of Proxy::Call while GLib holds its address, so Call may not return before
// done is set. event stays null when no message loop is waiting.
struct Pending {
  bool done = false;
  GVariant* reply = nullptr;
  GError* error = nullptr;
  HANDLE event = nullptr;
};

void OnReply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // Finishing yields either a reply or an error, both owned by pending from here on.
  pending->reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &pending->error);
  pending->done = true;
  if (pending->event) SetEvent(pending->event);
}

}  // namespace

Proxy::Proxy(std::shared_ptr<BusConnection> bus,
             std::string destination,
             std::string path,
             std::string interface)
    : bus_(std::move(bus)),
      destination_(std::move(destination)),
      path_(std::move(path)),
      interface_(std::move(interface)) {}

CallResult Proxy::Call(const std::string& method,
                       GVariant* args,
                       const char* reply_type,
                       int timeout_ms) {
  Pending pending;
  const auto flags = no_auto_start_ ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE;
  // Gives a reference even when it falls back to the global default context, so it is released on
  // both branches.
  GMainContext* current = g_main_context_ref_thread_default();
  bool cancelled = false;
  if (GlibWaitSource::ForContext(current)) {
    // As a modal loop: whatever reaches the thread meanwhile is served,
    // calls from the peer included.
    pending.event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Used only when WM_QUIT arrives during the wait; the timeout is GLib's own.
    GCancellable* cancel = g_cancellable_new();
    g_dbus_connection_call(bus_->get(), destination_.c_str(), path_.c_str(), interface_.c_str(),
                           method.c_str(), args, nullptr, flags, timeout_ms, cancel, OnReply,
                           &pending);
    std::optional<WPARAM> quit;
    while (!pending.done && !quit) {
      // Index 0 is the event, so any other success means input. The wait ignores input that was
      // already looked at, so the queue is drained before waiting again. If the wait fails, the
      // context loop further down still brings the call to its end.
      DWORD woke = MsgWaitForMultipleObjects(1, &pending.event, FALSE, INFINITE, QS_ALLINPUT);
      if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) break;
      MSG msg;
      // Checks done before each message: a dispatched handler may let the reply in, and the
      // remaining messages then stay queued for the caller's own loop.
      while (!pending.done && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessage has removed the quit message, so its exit code is kept and posted again
        // after the wait; otherwise the outer message loop would never end.
        if (msg.message == WM_QUIT) {
          quit = msg.wParam;
          break;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
    // If the reply came in before the quit was noticed, it is kept and nothing is cancelled.
    if (quit && !pending.done) {
      g_cancellable_cancel(cancel);
      cancelled = true;
    }
    // A cancelled call still completes through OnReply, which writes to this stack frame, so the
    // completion has to be awaited even when quitting.
    while (!pending.done)
      g_main_context_iteration(current, TRUE);
    if (quit) PostQuitMessage(static_cast<int>(*quit));
    g_object_unref(cancel);
    CloseHandle(pending.event);
  } else {
    // Without a wait source the reply is sent to a private context, pushed before the call because
    // GLib notes the thread default at that moment. Sources in the thread's usual context do not
    // run meanwhile, so this branch simply blocks.
    GMainContext* own = g_main_context_new();
    g_main_context_push_thread_default(own);
    g_dbus_connection_call(bus_->get(), destination_.c_str(), path_.c_str(), interface_.c_str(),
                           method.c_str(), args, nullptr, flags, timeout_ms, nullptr, OnReply,
                           &pending);
    while (!pending.done)
      g_main_context_iteration(own, TRUE);
    g_main_context_pop_thread_default(own);
    // Runs whatever GLib still has queued for the private context, such as deferred frees, before
    // it is released.
    while (g_main_context_iteration(own, FALSE)) {
    }
    g_main_context_unref(own);
  }
  g_main_context_unref(current);

  CallResult result;
  if (pending.reply) {
    result.reply = Variant::Take(pending.reply);
    // GLib was given no reply type, so the check is made here and a mismatch gets its own HRESULT.
    // A null reply_type accepts anything. The reply is emptied on mismatch, so a caller cannot
    // unpack it with the wrong format.
    if (reply_type && result.reply.TypeString() != reply_type) {
      result.hr = E_UNEXPECTED;
      result.error = {kInvalidArgs,
                      "the reply has type " + result.reply.TypeString() + ", not " + reply_type};
      result.reply = Variant();
    } else {
      result.hr = S_OK;
    }
    return result;
  }
  // Reached only without a reply: one that did arrive is handed over above, even after a cancel.
  if (cancelled || g_error_matches(pending.error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    result.hr = RPC_E_CALL_CANCELED;
    result.error = {kFailed, "the call was abandoned"};
  } else {
    result.error = ErrorFromGError(pending.error);
    result.hr = HResultFromDbusError(result.error);
  }
  g_clear_error(&pending.error);
  return result;
}

namespace {

// Carries the call's state from CallAsync to OnAsyncReply. The type is copied, so the caller's
// pointer need not outlive CallAsync; an empty one turns the check off.
struct AsyncCall {
  std::string reply_type;
  Proxy::Done done;
};

void OnAsyncReply(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership back from GLib's user pointer, so the block is freed on every way out, also if
  // done throws.
  std::unique_ptr<AsyncCall> call(static_cast<AsyncCall*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  CallResult out;
  if (reply) {
    out.reply = Variant::Take(reply);
    if (!call->reply_type.empty() && out.reply.TypeString() != call->reply_type) {
      out.hr = E_UNEXPECTED;
      out.error = {kInvalidArgs,
                   "the reply has type " + out.reply.TypeString() + ", not " + call->reply_type};
      out.reply = Variant();
    } else {
      out.hr = S_OK;
    }
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    out.hr = RPC_E_CALL_CANCELED;
    out.error = {kFailed, "the call was abandoned"};
  } else {
    out.error = ErrorFromGError(error);
    out.hr = HResultFromDbusError(out.error);
  }
  g_clear_error(&error);
  // done also runs for failed and cancelled calls, so whatever it captured must stay valid until
  // then. Cancelling ends the call with RPC_E_CALL_CANCELED, not with silence.
  if (call->done) call->done(out);
}

}  // namespace

void Proxy::CallAsync(const std::string& method,
                      GVariant* args,
                      const char* reply_type,
                      int timeout_ms,
                      GCancellable* cancel,
                      Done done) {
  const auto flags = no_auto_start_ ? G_DBUS_CALL_FLAGS_NO_AUTO_START : G_DBUS_CALL_FLAGS_NONE;
  // Released by OnAsyncReply, which GLib runs once per call in the context that is the thread
  // default now. That context has to be iterated, or done never runs.
  auto* call = new AsyncCall{reply_type ? reply_type : "", std::move(done)};
  g_dbus_connection_call(bus_->get(), destination_.c_str(), path_.c_str(), interface_.c_str(),
                         method.c_str(), args, nullptr, flags, timeout_ms, cancel, OnAsyncReply,
                         call);
}

// ---- Signals ----

namespace {
struct SignalData {
  SignalSubscription::Handler handler;
};
// Null is GLib's "any" in a subscription and "everyone" as a signal's destination. The pointer
// borrows from text and is good only while text lives.
const gchar* OrNull(const std::string& text) {
  return text.empty() ? nullptr : text.c_str();
}
}  // namespace

SignalSubscription::SignalSubscription(std::shared_ptr<BusConnection> bus,
                                       const std::string& sender,
                                       const std::string& path,
                                       const std::string& interface,
                                       const std::string& member,
                                       Handler handler)
    : bus_(std::move(bus)) {
  // GLib takes interface and member before path, unlike this constructor's parameters. The
  // handler's args belong to GLib and are valid during the call; keeping them needs a reference.
  // GLib frees the SignalData once it is done with the subscription.
  id_ = g_dbus_connection_signal_subscribe(
      bus_->get(), OrNull(sender), OrNull(interface), OrNull(member), OrNull(path), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* from, const gchar* at, const gchar*, const gchar*,
         GVariant* args, gpointer data) {
        static_cast<SignalData*>(data)->handler(from ? from : "", at ? at : "", args);
      },
      new SignalData{std::move(handler)},
      [](gpointer data) { delete static_cast<SignalData*>(data); });
  // The match rule goes out without waiting for the bus, which may then
  // route a signal another connection sends right after this to nobody.
  // The bus serves one connection's messages in order, so once a call to it
  // is answered the rule is in place.
  if (g_dbus_connection_get_unique_name(bus_->get())) {
    // Skipped without a unique name, as a plain peer connection has no bus to ask. The answer
    // itself is of no interest, and a failure is only logged: the subscription stays. This blocks
    // the constructing thread for up to GLib's default timeout.
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus_->get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetId", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
    } else {
      platform::LogWarning("ipc", "the bus did not confirm a signal subscription: %s",
                           TakeError(&error).c_str());
    }
  }
}

SignalSubscription::~SignalSubscription() {
  g_dbus_connection_signal_unsubscribe(bus_->get(), id_);
}

SignalEmitter::SignalEmitter(std::shared_ptr<BusConnection> bus,
                             std::string path,
                             std::string interface)
    : bus_(std::move(bus)), path_(std::move(path)), interface_(std::move(interface)) {}

bool SignalEmitter::Emit(const std::string& member,
                         GVariant* args,
                         const std::string& destination) {
  GError* error = nullptr;
  Variant hold(args);
  // True means the message was accepted for sending, not that anyone received it. An empty
  // destination broadcasts the signal.
  bool ok = g_dbus_connection_emit_signal(bus_->get(), OrNull(destination), path_.c_str(),
                                          interface_.c_str(), member.c_str(), hold.get(), &error);
  if (!ok)
    platform::LogWarning("ipc", "signal %s.%s not sent: %s", interface_.c_str(), member.c_str(),
                         TakeError(&error).c_str());
  return ok;
}

}  // namespace platform::ipc
