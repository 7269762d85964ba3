// The D-Bus layer against a real dbus-daemon on a private bus per test:
// calls both ways, signatures, names, signals, errors, nesting, a bus that
// goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/ipc/Bus.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateBus.h"

namespace {

using namespace platform::ipc;
using namespace std::chrono_literals;

// Several tests export this interface, and each of their tables has to name all five methods, even
// where the test calls only one: an object whose table differs from its XML is not exported.
constexpr const char* kServerXml = R"(
<node>
  <interface name="org.quorvale.Test.Server">
    <method name="Echo"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
    <method name="Set"><arg type="i" direction="in"/></method>
    <method name="Fail"><arg type="u" direction="in"/></method>
    <method name="Open"/>
    <method name="Poke"><arg type="u" direction="out"/></method>
  </interface>
</node>)";

constexpr const char* kClientXml = R"(
<node>
  <interface name="org.quorvale.Test.Client">
    <method name="Ping"><arg type="s" direction="out"/></method>
  </interface>
</node>)";

// Serves as both the well-known bus name and the interface name of the activated peer.
constexpr const char* kActivatedName = "org.quorvale.Test.Activated";
constexpr const char* kActivatedXml = R"(
<node>
  <interface name="org.quorvale.Test.Activated">
    <method name="Probe"><arg type="s" direction="out"/></method>
  </interface>
</node>)";

// This program started by the bus through an activation file: owns the
// name, answers with what its environment says, ends with the bus.
int ServeAsActivatedPeer() {
  // The daemon puts its own address into DBUS_STARTER_ADDRESS for a process it activates, which is
  // how this one finds the private bus that started it.
  auto bus = BusConnection::ForAddress(
      getenv("DBUS_STARTER_ADDRESS") ? getenv("DBUS_STARTER_ADDRESS") : "");
  if (!bus) return 1;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  {
    // The inner block destroys the object and the name before the loop is unreferenced, because
    // the lost callback holds the bare loop pointer. The object is exported before the name is
    // requested, so a caller that was waiting for the name finds the method in place.
    ExportedObject object(
        bus, "/test/Activated", kActivatedXml, kActivatedName,
        {{"Probe", [](const Call&) -> Answer {
            auto get = [](const char* name) { return getenv(name) ? getenv(name) : ""; };
            return g_variant_new("(s)", (std::string(get("QV_PROBE")) + "|" + get("HOME")).c_str());
          }}});
    // The lost callback runs when the name is refused as well as when the bus goes away, so either
    // one ends the loop and with it the process.
    NameOwner owner(bus, kActivatedName, nullptr, [loop] { g_main_loop_quit(loop); });
    g_main_loop_run(loop);
  }
  g_main_loop_unref(loop);
  return 0;
}
// Runs during static initialization, before main and so before any test. With QV_TEST_ACTIVATED
// set, the process acts only as the peer and leaves through _exit, which skips static destructors
// and exit handlers. Whatever the peer uses from here must be ready by then, as the constexpr
// strings are.
[[maybe_unused]] const int g_activated =
    getenv("QV_TEST_ACTIVATED") ? (_exit(ServeAsActivatedPeer()), 0) : 0;

// Serves the thread's messages and waits until `done` or the bound.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
  // The condition is tested before the deadline, so one that already holds returns true without
  // waiting, and one that comes true during the last wait still counts. The bound is checked
  // between rounds only: a handler that runs long inside a round can overrun it.
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // With a ServedContext on the thread, D-Bus callbacks run inside this wait. The 50 ms limit
    // makes the loop look at the condition again even when nothing arrives, which matters for
    // flags that another thread sets without posting a message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  return true;
}

// Gives each test its own bus and lets one process play several peers: Session() is GLib's shared
// connection, while each call of Second() opens another connection with a unique name of its own.
class BusTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may use the bus
    // without checking it again.
    bus.emplace(world);
    ASSERT_TRUE(bus->ok()) << bus->error();
  }
  std::shared_ptr<BusConnection> Second() {
    std::string error;
    auto connection = BusConnection::ForAddress(bus->address(), &error);
    EXPECT_TRUE(connection) << error;
    return connection;
  }
  // Optional because it is built from the world in SetUp, not together with the fixture. As a
  // member of the derived class it is destroyed before the base fixture.
  std::optional<qvtest::PrivateBus> bus;
};

// A thread that serves its own context and runs a message loop until it is
// stopped; `make` builds what it exports there.
class ServingThread {
 public:
  // The constructor returns only after `make` has finished on the new thread, so whatever `make`
  // exports or publishes is available to the code that follows.
  explicit ServingThread(std::function<std::shared_ptr<void>()> make) {
    std::promise<DWORD> ready;
    auto id = ready.get_future();
    thread_ = std::thread([&ready, make = std::move(make)] {
      // Declared before `held`, so the exported objects bind to this context when they are made
      // and are destroyed before it, on the same thread.
      ServedContext served;
      auto held = make();
      MSG msg;
      // By the Win32 rule, posting to a thread fails until it has a message queue. Peeking creates
      // the queue before the thread id is given out, so the destructor's WM_QUIT has somewhere to
      // go.
      PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
      // The promise lives on the constructor's stack and the constructor leaves once the value is
      // there, so nothing further down in this thread may use it.
      ready.set_value(GetCurrentThreadId());
      while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    });
    thread_id_ = id.get();
  }
  // WM_QUIT makes GetMessage return 0, which ends the loop and destroys the exported objects on
  // their own thread before the join returns. A handler that runs its own message loop has to pass
  // the quit on, or the join never ends.
  ~ServingThread() {
    PostThreadMessage(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

// Each Echo makes the server call Ping on the client while the client still waits for Echo. This
// works because the client's wait serves its own context; if it did not, each side would wait for
// the other until the 5 second limit.
TEST_F(BusTest, CallsGoBothWaysAndAPeerMayCallBackWhileTheCallerWaits) {
  ServedContext served;
  auto client = BusConnection::Session();
  ASSERT_TRUE(client);
  int pings = 0;
  ExportedObject ping(client, "/test/Client", kClientXml, "org.quorvale.Test.Client",
                      {{"Ping", [&](const Call&) -> Answer {
                          ++pings;
                          return g_variant_new("(s)", "pong");
                        }}});
  ASSERT_TRUE(ping.ok()) << ping.error();
  const std::string client_name = client->UniqueName();

  std::promise<std::string> named;
  ServingThread server([&]() -> std::shared_ptr<void> {
    // Built on the serving thread, so its calls are served there.
    auto conn = BusConnection::ForAddress(bus->address());
    named.set_value(conn->UniqueName());
    auto object = std::make_shared<ExportedObject>(
        conn, "/test/Server", kServerXml, "org.quorvale.Test.Server",
        MethodTable{{"Echo",
                     [conn, client_name](const Call& call) -> Answer {
                       // The & in the format borrows the string from the arguments instead of
                       // copying it, so it must not be freed and lasts no longer than they do.
                       const gchar* text = nullptr;
                       g_variant_get(call.args, "(&s)", &text);
                       // Back to the caller, which is waiting for this very call.
                       Proxy back(conn, client_name, "/test/Client", "org.quorvale.Test.Client");
                       CallResult pong = back.Call("Ping", nullptr, "(s)", 5000);
                       // An error from the inner call is passed on as this method's own error
                       // reply, so a failed Ping shows up in the outer result.
                       if (!pong.ok()) return pong.error;
                       const gchar* word = nullptr;
                       g_variant_get(pong.reply.get(), "(&s)", &word);
                       return g_variant_new("(s)", (std::string(text) + " " + word).c_str());
                     }},
                    {"Set", [](const Call&) -> Answer { return nullptr; }},
                    {"Fail", [](const Call&) -> Answer { return nullptr; }},
                    {"Open", [](const Call&) -> Answer { return nullptr; }},
                    {"Poke", [](const Call&) -> Answer { return g_variant_new("(u)", 0u); }}});
    // The pair keeps connection and object alive for as long as the thread holds it. Members are
    // destroyed in reverse order, so the object goes before the pair's reference to the
    // connection.
    return std::make_shared<std::pair<decltype(conn), decltype(object)>>(conn, object);
  });
  const std::string server_name = named.get_future().get();

  Proxy proxy(client, server_name, "/test/Server", "org.quorvale.Test.Server");
  // The empty word checks that an empty string travels as a real argument: its echo is " pong",
  // with the leading space.
  for (const char* word : {"ping", "two words", ""}) {
    CallResult result = proxy.Call("Echo", g_variant_new("(s)", word), "(s)", 5000);
    ASSERT_TRUE(result.ok()) << result.error.name << ": " << result.error.message;
    const gchar* echoed = nullptr;
    g_variant_get(result.reply.get(), "(&s)", &echoed);
    EXPECT_EQ(std::string(echoed), std::string(word) + " pong");
  }
  EXPECT_EQ(pings, 3);
  // A reply of another type than asked for is no answer.
  CallResult typed = proxy.Call("Echo", g_variant_new("(s)", "x"), "(i)", 5000);
  // The server did answer, with (s) where (i) was asked for. The result carries the status and no
  // reply, so a caller can't unpack a value of the wrong type.
  EXPECT_EQ(typed.hr, E_UNEXPECTED);
  EXPECT_FALSE(typed.reply);
}

TEST_F(BusTest, AWrongSignatureAnswersInvalidArgsAndReachesNoHandler) {
  ServedContext served;
  auto connection = BusConnection::Session();
  ASSERT_TRUE(connection);
  int value = 0, calls = 0;
  // Object and caller share this thread but use two connections, so calls pass through the bus and
  // the handlers run inside the waits of proxy.Call.
  ExportedObject object(
      connection, "/test/Server", kServerXml, "org.quorvale.Test.Server",
      {{"Echo", [](const Call&) -> Answer { return g_variant_new("(s)", ""); }},
       {"Set",
        [&](const Call& call) -> Answer {
          ++calls;
          g_variant_get(call.args, "(i)", &value);
          return nullptr;
        }},
       {"Fail", [](const Call&) -> Answer { return nullptr; }},
       {"Open", [](const Call&) -> Answer { return nullptr; }},
       // Answers a type its XML does not declare: a fault of ours.
       {"Poke", [](const Call&) -> Answer { return g_variant_new("(s)", "no"); }}});
  ASSERT_TRUE(object.ok()) << object.error();
  auto caller = Second();
  Proxy proxy(caller, connection->UniqueName(), "/test/Server", "org.quorvale.Test.Server");

  // A null args sends no arguments at all, which is as wrong for Set as a value of another type.
  // The unsigned case shows that u is not converted to i.
  struct Case {
    const char* what;
    GVariant* args;
  };
  Case cases[] = {
      {"a string for an int", g_variant_new("(s)", "7")},
      {"nothing", nullptr},
      {"two ints", g_variant_new("(ii)", 7, 8)},
      {"an unsigned int", g_variant_new("(u)", 7u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult result = proxy.Call("Set", c.args, nullptr, 5000);
    EXPECT_EQ(result.hr, E_INVALIDARG);
    EXPECT_EQ(result.error.name, kInvalidArgs);
  }
  // Four refused calls leave both variables at 0, so no handler ran. The accepted call after them
  // sets the value to 7, which shows that the handler is reachable and that the zeros mean
  // something.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(value, 0);
  // A handler that answers null sends an empty tuple, which is what the reply type "()" asks for.
  EXPECT_TRUE(proxy.Call("Set", g_variant_new("(i)", 7), "()", 5000).ok());
  EXPECT_EQ(value, 7);
  // Here the handler is at fault, not the caller: it answers (s) where the XML declares u. The
  // caller gets a Failed error in place of the mistyped value.
  EXPECT_EQ(proxy.Call("Poke", nullptr, "(u)", 5000).error.name, kFailed);
  // An unknown method and an unknown object path give the same status, because the error table
  // maps the unknown method, object and interface names all to E_NOINTERFACE.
  EXPECT_EQ(proxy.Call("Missing", nullptr, nullptr, 5000).hr, E_NOINTERFACE);
  Proxy nowhere(caller, connection->UniqueName(), "/test/Nowhere", "org.quorvale.Test.Server");
  EXPECT_EQ(nowhere.Call("Set", g_variant_new("(i)", 1), nullptr, 5000).hr, E_NOINTERFACE);
  EXPECT_EQ(value, 7);
}

TEST_F(BusTest, AnActivatedPeerSeesTheEnvironmentHandedToTheDaemon) {
  char exe[4096];
  // readlink writes no terminator, so one byte of the buffer is kept back for the one added below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  // The service file starts this same test program through env, which sets QV_TEST_ACTIVATED and
  // so turns it into the peer before main runs. The path is quoted so that a space in it does not
  // split the command.
  qvtest::WriteFile(bus->ServiceDir() / "org.quorvale.Test.Activated.service",
                    std::string("[D-BUS Service]\nName=") + kActivatedName +
                        "\nExec=/usr/bin/env QV_TEST_ACTIVATED=1 \"" + exe + "\"\n");
  // Made after the daemon started, so it knows nothing of it until told.
  world.SetEnv("QV_PROBE", "told");
  ASSERT_TRUE(bus->UpdateActivationEnvironment()) << bus->error();
  // This thread has no ServedContext, so the call waits for its reply on a context of its own. The
  // call itself triggers the activation, and the long limit has to cover starting a whole process.
  Proxy proxy(Second(), kActivatedName, "/test/Activated", kActivatedName);
  CallResult result = proxy.Call("Probe", nullptr, "(s)", 20000);
  ASSERT_TRUE(result.ok()) << result.error.name << ": " << result.error.message;
  const gchar* seen = nullptr;
  g_variant_get(result.reply.get(), "(&s)", &seen);
  // Probe joins the two variables with a bar, so one comparison covers both QV_PROBE, set after
  // the daemon started, and HOME.
  EXPECT_EQ(std::string(seen), "told|" + world.Home().string());
}

// Needs no bus and so runs outside the fixture. The comparison goes both ways: four of the five
// server methods report the missing Poke, and Pong next to Ping is reported as undeclared.
TEST(TableMismatchTest, EveryDeclaredMethodHasAHandlerAndNoOther) {
  const Method any = [](const Call&) -> Answer { return nullptr; };
  struct Case {
    const char* what;
    const char* xml;
    const char* interface;
    std::vector<std::string> handlers;
    const char* expected;
  };
  const Case cases[] = {
      {"the same methods", kClientXml, "org.quorvale.Test.Client", {"Ping"}, ""},
      {"a handler missing",
       kServerXml,
       "org.quorvale.Test.Server",
       {"Echo", "Set", "Fail", "Open"},
       "no handler for Poke"},
      {"a handler too many",
       kClientXml,
       "org.quorvale.Test.Client",
       {"Ping", "Pong"},
       "not declared: Pong"},
      {"another interface",
       kClientXml,
       "org.quorvale.Test.Other",
       {"Ping"},
       "the XML has no interface org.quorvale.Test.Other"},
      {"broken XML",
       "<node><interface",
       "org.quorvale.Test.Client",
       {"Ping"},
       "the XML does not parse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MethodTable table;
    for (const auto& name : c.handlers)
      table[name] = any;
    EXPECT_TRUE(TableMismatch(c.xml, c.interface, table).starts_with(c.expected))
        << TableMismatch(c.xml, c.interface, table);
    if (*c.expected) {
      EXPECT_FALSE(TableMismatch(c.xml, c.interface, table).empty());
    }
  }
}

TEST_F(BusTest, AnObjectWhoseTableDiffersFromItsXmlIsNotExported) {
  ServedContext served;
  auto connection = BusConnection::Session();
  ASSERT_TRUE(connection);
  // The empty table lacks Ping, so the constructor registers nothing and keeps the reason in
  // error(). A peer then finds no such object at the path.
  ExportedObject object(connection, "/test/Client", kClientXml, "org.quorvale.Test.Client", {});
  EXPECT_FALSE(object.ok());
  EXPECT_EQ(object.error(), "no handler for Ping");
  Proxy proxy(Second(), connection->UniqueName(), "/test/Client", "org.quorvale.Test.Client");
  EXPECT_EQ(proxy.Call("Ping", nullptr, "(s)", 5000).hr, E_NOINTERFACE);
}

TEST_F(BusTest, ASecondOwnerIsRefusedAndAWatcherSeesTheNameComeAndGo) {
  ServedContext served;
  auto first = BusConnection::Session();
  auto second = Second();
  ASSERT_TRUE(first && second);
  const std::string name = "org.quorvale.Test.Single";

  std::vector<std::string> seen;
  // The callbacks write to `seen`, which is declared first and therefore outlives the watcher. A
  // watcher reports the current state once at the start, so a name without an owner gives
  // "vanished" before anything has happened.
  NameWatcher watcher(
      second, name, [&](const std::string& owner) { seen.push_back("appeared " + owner); },
      [&] { seen.push_back("vanished"); });
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0], "vanished") << "not owned yet";

  int acquired = 0, lost = 0;
  // Held by pointer so that the name can be released in the middle of the test by destroying its
  // owner.
  auto owner = std::make_unique<NameOwner>(
      first, name, [&] { ++acquired; }, [&] { ++lost; });
  // The two reports arrive over different connections, with no fixed order between them, so the
  // wait asks for both.
  ASSERT_TRUE(PumpUntil([&] { return acquired == 1 && seen.size() == 2; }));
  EXPECT_EQ(seen[1], "appeared " + first->UniqueName());

  int second_acquired = 0, second_lost = 0;
  NameOwner refused(
      second, name, [&] { ++second_acquired; }, [&] { ++second_lost; });
  // A refusal is reported through the lost callback alone, without an acquired one before it.
  ASSERT_TRUE(PumpUntil([&] { return second_lost == 1; }));
  EXPECT_EQ(second_acquired, 0);
  EXPECT_EQ(lost, 0) << "the first owner keeps it";
  EXPECT_TRUE(second->NameHasOwner(name));

  // Releasing the name would hand it to the next owner in a queue. The watcher sees it vanish
  // instead and the second owner's count stays at 0, since a refused request is not kept.
  owner.reset();
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen[2], "vanished");
  EXPECT_EQ(second_acquired, 0) << "a refused owner is not queued";
  EXPECT_FALSE(second->NameHasOwner(name));
}

TEST_F(BusTest, SignalsReachEveryReceiverInOrderAndADirectedOneOnlyItsReceiver) {
  ServedContext served;
  auto a = BusConnection::Session();
  auto b = Second();
  auto sender = Second();
  ASSERT_TRUE(a && b && sender);
  std::vector<guint32> got_a, got_b;
  // Makes a handler that appends to the given vector. It checks the path itself because the second
  // subscription accepts any path.
  auto record = [](std::vector<guint32>* into) {
    return [into](const std::string&, const std::string& path, GVariant* args) {
      guint32 n = 0;
      g_variant_get(args, "(u)", &n);
      if (path == "/test/Events") into->push_back(n);
    };
  };
  // One subscription names sender, path and member, while the other leaves sender and path open,
  // so both the narrow and the wide form of matching are covered.
  SignalSubscription sub_a(a, sender->UniqueName(), "/test/Events", "org.quorvale.Test.Events",
                           "Tick", record(&got_a));
  SignalSubscription sub_b(b, "", "", "org.quorvale.Test.Events", "Tick", record(&got_b));
  // The match rules are in place once a round trip through the bus is done.
  ASSERT_TRUE(a->NameHasOwner(a->UniqueName()) && b->NameHasOwner(b->UniqueName()));

  SignalEmitter emitter(sender, "/test/Events", "org.quorvale.Test.Events");
  // Emits from a thread other than the one that made the emitter and the subscriptions. The
  // handlers still run on the subscribing thread, so the vectors need no lock.
  std::thread worker([&] {
    for (guint32 n = 1; n <= 3; ++n)
      EXPECT_TRUE(emitter.Emit("Tick", g_variant_new("(u)", n)));
    EXPECT_TRUE(emitter.Emit("Tick", g_variant_new("(u)", 4u), b->UniqueName()));
  });
  worker.join();
  // Waits for at least these counts; the exact contents are compared at the end, where an extra or
  // misplaced signal would show.
  ASSERT_TRUE(PumpUntil([&] { return got_a.size() >= 3 && got_b.size() >= 4; }));
  // A later broadcast proves the directed one has had its chance to arrive.
  EXPECT_TRUE(emitter.Emit("Tick", g_variant_new("(u)", 5u)));
  ASSERT_TRUE(PumpUntil([&] { return got_a.size() >= 4 && got_b.size() >= 5; }));
  // The 4 was addressed to b alone, so a goes from 3 to 5. One connection sent all five, and the
  // order within each vector shows that it was kept.
  EXPECT_EQ(got_a, (std::vector<guint32>{1, 2, 3, 5}));
  EXPECT_EQ(got_b, (std::vector<guint32>{1, 2, 3, 4, 5}));
}

TEST_F(BusTest, ASignalSentRightAfterASubscriptionIsHeard) {
  ServedContext served;
  auto a = BusConnection::Session();
  auto sender = Second();
  ASSERT_TRUE(a && sender);
  SignalEmitter emitter(sender, "/test/Events", "org.quorvale.Test.Events");
  // Subscribes afresh in each round and emits at once, with no round trip between. If the
  // constructor returned before the bus held the match, a signal could slip past; fifty rounds
  // give such a race many chances to show.
  for (guint32 n = 1; n <= 50; ++n) {
    SCOPED_TRACE(n);
    std::vector<guint32> got;
    SignalSubscription sub(a, sender->UniqueName(), "/test/Events", "org.quorvale.Test.Events",
                           "Tick", [&](const std::string&, const std::string&, GVariant* args) {
                             guint32 m = 0;
                             g_variant_get(args, "(u)", &m);
                             got.push_back(m);
                           });
    ASSERT_TRUE(emitter.Emit("Tick", g_variant_new("(u)", n)));
    ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }, 5s));
    // Compares the whole vector, so a second delivery already in it would fail too. The
    // subscription ends with each round, so the next round's signal goes to the new handler only.
    EXPECT_EQ(got, std::vector<guint32>{n});
  }
}

TEST(DbusErrorTest, NamesAndStatusesMapBothWays) {
  struct Case {
    const char* name;
    HRESULT hr;
    bool sent;  // whether this name is the one sent for hr
  };
  // Several names share a status, and only the first in the table is sent back. UnknownObject, for
  // example, reads as E_NOINTERFACE, but E_NOINTERFACE is sent as UnknownMethod, so its `sent` is
  // false. Names handled outside the table have no way back either.
  const Case cases[] = {
      {kInvalidArgs, E_INVALIDARG, true},
      {kUnknownMethod, E_NOINTERFACE, true},
      {kUnknownObject, E_NOINTERFACE, false},
      {kUnknownInterface, E_NOINTERFACE, false},
      {kServiceUnknown, CO_E_SERVER_EXEC_FAILURE, true},
      {"org.freedesktop.DBus.Error.Spawn.ChildExited", CO_E_SERVER_EXEC_FAILURE, false},
      {"org.freedesktop.DBus.Error.Spawn.ExecFailed", CO_E_SERVER_EXEC_FAILURE, false},
      {kTimedOut, CO_E_SERVER_EXEC_FAILURE, false},
      {kNoReply, RPC_E_TIMEOUT, true},
      {kDisconnected, RPC_E_DISCONNECTED, true},
      {kNoMemory, E_OUTOFMEMORY, true},
      {kServiceError, S_FALSE, false},
      {"org.example.Unheard.Of", E_FAIL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HResultFromDbusError({c.name, "text"}), c.hr);
    if (c.sent) {
      EXPECT_EQ(DbusErrorFromHResult(c.hr, "why").name, c.name);
    }
  }
  // Statuses without a name of their own come back unchanged through Failed.
  for (HRESULT hr : {E_FAIL, STG_E_MEDIUMFULL, DISP_E_BADINDEX, RPC_E_CALL_CANCELED, E_ABORT}) {
    SCOPED_TRACE(platform::FormatHResult(hr));
    // STG_E_MEDIUMFULL, for instance, becomes a Failed error with the text "0x80030070: disk
    // full", and the eight digits in front are enough to recover it. E_FAIL takes the same path,
    // having no table entry of its own.
    DbusError error = DbusErrorFromHResult(hr, "disk full");
    EXPECT_EQ(error.name, kFailed);
    EXPECT_EQ(error.message, platform::FormatHResult(hr) + ": disk full");
    EXPECT_EQ(HResultFromDbusError(error), hr);
  }
  // A Failed reply from anyone else is a plain failure, whatever its text.
  for (const char* text : {"", "0x", "0x1234", "0x00000001: success?", "0x8000FFFFF", "broken"}) {
    SCOPED_TRACE(text);
    // Each text misses a different condition: no prefix, no digits, four digits, a value without
    // the failure bit, nine digits, and plain words. Taking "0x00000001: success?" at its word
    // would turn an error reply into a success code.
    EXPECT_EQ(HResultFromDbusError({kFailed, text}), E_FAIL);
  }
}

TEST_F(BusTest, AStatusAnsweredByAHandlerIsTheStatusTheCallerSees) {
  ServedContext served;
  auto connection = BusConnection::Session();
  ASSERT_TRUE(connection);
  const Method none = [](const Call&) -> Answer { return nullptr; };
  ExportedObject object(connection, "/test/Server", kServerXml, "org.quorvale.Test.Server",
                        {{"Echo", [](const Call&) -> Answer { return g_variant_new("(s)", ""); }},
                         {"Set", none},
                         {"Fail",
                          [](const Call& call) -> Answer {
                            guint32 hr = 0;
                            g_variant_get(call.args, "(u)", &hr);
                            // HRESULT is signed while D-Bus type u is not, so the test casts on
                            // sending and the handler casts back; the 32 bits stay the same.
                            return DbusErrorFromHResult(static_cast<HRESULT>(hr), "as asked");
                          }},
                         {"Open", none},
                         {"Poke", [](const Call&) -> Answer { return g_variant_new("(u)", 0u); }}});
  ASSERT_TRUE(object.ok());
  Proxy proxy(Second(), connection->UniqueName(), "/test/Server", "org.quorvale.Test.Server");
  for (HRESULT hr : {E_INVALIDARG, E_NOINTERFACE, CO_E_SERVER_EXEC_FAILURE, RPC_E_TIMEOUT,
                     RPC_E_DISCONNECTED, E_OUTOFMEMORY, STG_E_READFAULT, E_FAIL}) {
    SCOPED_TRACE(platform::FormatHResult(hr));
    CallResult result =
        proxy.Call("Fail", g_variant_new("(u)", static_cast<guint32>(hr)), nullptr, 5000);
    // The first six statuses travel under their own error names; STG_E_READFAULT and E_FAIL travel
    // inside the text of Failed. The caller can't tell the difference.
    EXPECT_EQ(result.hr, hr);
    EXPECT_FALSE(result.reply);
  }
  // No such peer.
  Proxy absent(Second(), "org.quorvale.Test.Absent", "/test/Server", "org.quorvale.Test.Server");
  // No peer owns the name and the bus is told not to start one. Both names the bus could use for
  // that, ServiceUnknown and NameHasNoOwner, map to the status expected here.
  absent.SetNoAutoStart(true);
  EXPECT_EQ(absent.Call("Open", nullptr, nullptr, 5000).hr, CO_E_SERVER_EXEC_FAILURE);
}

TEST_F(BusTest, ACallIsServedInsideAModalLoopThatAnotherCallOpened) {
  ServedContext served;
  auto connection = BusConnection::Session();
  ASSERT_TRUE(connection);
  // Atomic because the poker thread polls it. `order` and `poked` are touched by the handlers only
  // while they run on this thread, so they are plain.
  std::atomic<int> depth{0};
  std::vector<std::string> order;
  bool poked = false;
  const Method none = [](const Call&) -> Answer { return nullptr; };
  ExportedObject object(connection, "/test/Server", kServerXml, "org.quorvale.Test.Server",
                        {{"Echo", [](const Call&) -> Answer { return g_variant_new("(s)", ""); }},
                         {"Set", none},
                         {"Fail", none},
                         {"Open",
                          [&](const Call&) -> Answer {
                            // A modal loop, as a dialog box runs it, until Poke ends it.
                            ++depth;
                            order.push_back("open");
                            MSG msg;
                            // Incoming calls are served inside GetMessage, so Poke can run while
                            // Open is still on the stack. `poked` is checked before each new wait.
                            while (!poked && GetMessage(&msg, nullptr, 0, 0) > 0)
                              DispatchMessage(&msg);
                            order.push_back("modal ends");
                            --depth;
                            return nullptr;
                          }},
                         {"Poke", [&](const Call&) -> Answer {
                            order.push_back("poke at depth " + std::to_string(depth.load()));
                            poked = true;
                            // Setting `poked` does not by itself end the GetMessage that is
                            // serving this call. The empty message makes it return, so that the
                            // modal loop sees the flag.
                            PostThreadMessage(GetCurrentThreadId(), WM_NULL, 0, 0);
                            return g_variant_new("(u)", static_cast<guint32>(depth.load()));
                          }}});
  ASSERT_TRUE(object.ok());
  const std::string server = connection->UniqueName();
  const std::string address = bus->address();
  std::atomic<bool> open_done{false};
  HRESULT open_hr = E_FAIL, poke_hr = E_FAIL;
  // No handler here answers 99, so a Poke that brought no reply can't pass for one at depth 1.
  guint32 poke_depth = 99;
  std::thread opener([&] {
    Proxy proxy(BusConnection::ForAddress(address), server, "/test/Server",
                "org.quorvale.Test.Server");
    // Open lasts as long as the modal loop, so the call has no time limit of its own.
    open_hr = proxy.Call("Open", nullptr, "()", G_MAXINT).hr;
    open_done = true;
  });
  std::thread poker([&] {
    // Only once the modal runs; this thread is not the one serving it.
    while (depth.load() != 1)
      std::this_thread::sleep_for(1ms);
    Proxy proxy(BusConnection::ForAddress(address), server, "/test/Server",
                "org.quorvale.Test.Server");
    CallResult result = proxy.Call("Poke", nullptr, "(u)", 10000);
    poke_hr = result.hr;
    if (result.ok()) g_variant_get(result.reply.get(), "(u)", &poke_depth);
  });
  // Open runs inside this wait, and Poke inside the modal loop that Open started. The result is
  // kept and checked after the joins, because returning with a joinable thread would terminate the
  // program.
  const bool served_both = PumpUntil([&] { return open_done.load(); });
  poker.join();
  opener.join();
  ASSERT_TRUE(served_both);
  EXPECT_EQ(poke_hr, S_OK);
  EXPECT_EQ(poke_depth, 1u);
  EXPECT_EQ(open_hr, S_OK);
  // "modal ends" comes after the poke, which proves the nesting: Poke was answered while Open had
  // not yet returned.
  EXPECT_EQ(order, (std::vector<std::string>{"open", "poke at depth 1", "modal ends"}));
}

// At namespace scope because the timer callback is a plain function pointer and its lambda can't
// capture. Atomic because the serving thread sets it and the timer reads it on the test's thread.
std::atomic<bool> g_open_entered{false};

TEST_F(BusTest, AnUnansweredCallTimesOutAndAQuitWhileACallWaitsAbandonsItAndIsKept) {
  ServedContext served;
  auto client = BusConnection::Session();
  ASSERT_TRUE(client);
  std::promise<std::string> named;
  ServingThread server([&]() -> std::shared_ptr<void> {
    auto conn = BusConnection::ForAddress(bus->address());
    const Method none = [](const Call&) -> Answer { return nullptr; };
    auto object = std::make_shared<ExportedObject>(
        conn, "/test/Server", kServerXml, "org.quorvale.Test.Server",
        MethodTable{{"Echo", [](const Call&) -> Answer { return g_variant_new("(s)", ""); }},
                    {"Set", none},
                    {"Fail", none},
                    {"Open",
                     [](const Call&) -> Answer {
                       // Never answers while the caller waits: runs until its thread ends.
                       g_open_entered = true;
                       MSG msg;
                       BOOL got;
                       while ((got = GetMessage(&msg, nullptr, 0, 0)) > 0)
                         DispatchMessage(&msg);
                       // This nested loop has consumed the WM_QUIT, which the thread's outer loop
                       // also needs. Posting it again with the same code unwinds each enclosing
                       // loop in turn; without it the ServingThread destructor would wait forever.
                       if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
                       return nullptr;
                     }},
                    {"Poke", [](const Call&) -> Answer { return g_variant_new("(u)", 0u); }}});
    named.set_value(conn->UniqueName());
    return std::make_shared<std::pair<decltype(conn), decltype(object)>>(conn, object);
  });
  const std::string server_name = named.get_future().get();
  Proxy proxy(client, server_name, "/test/Server", "org.quorvale.Test.Server");
  // The peer exists but gives no answer in 300 ms, which reads as RPC_E_TIMEOUT, the status of
  // NoReply. The table's TimedOut entry stands for another status, that of a server that could not
  // be started.
  EXPECT_EQ(proxy.Call("Open", nullptr, "()", 300).hr, RPC_E_TIMEOUT);
  // The quit comes while the call waits, from a timer of this thread, once
  // the peer is inside the call.
  SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
    if (!g_open_entered) return;
    // A timer repeats, so it is removed before the quit is posted. The id passed in is the one the
    // system chose, since there is no window.
    KillTimer(nullptr, id);
    PostQuitMessage(7);
  });
  // Without a time limit, only the quit can end this wait. The timer fires because the waiting
  // call keeps dispatching the thread's messages.
  CallResult result = proxy.Call("Open", nullptr, "()", G_MAXINT);
  EXPECT_EQ(result.hr, RPC_E_CALL_CANCELED);
  MSG msg;
  // The abandoned call put the quit back with its code 7, so the program's own loop would still
  // see it. Removing it here also keeps it from ending a loop in a later test on this thread.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(BusTest, ABusThatGoesAwayTakesItsNamesAndTheProgramCarriesOn) {
  ServedContext served;
  auto connection = BusConnection::Session();
  ASSERT_TRUE(connection);
  int acquired = 0, lost = 0;
  NameOwner owner(
      connection, "org.quorvale.Test.Gone", [&] { ++acquired; }, [&] { ++lost; });
  // The name has to be ours before the bus is killed, so that the later lost callback reports a
  // loss and not a refusal.
  ASSERT_TRUE(PumpUntil([&] { return acquired == 1; }));
  ExportedObject object(
      connection, "/test/Client", kClientXml, "org.quorvale.Test.Client",
      {{"Ping", [](const Call&) -> Answer { return g_variant_new("(s)", "pong"); }}});
  ASSERT_TRUE(object.ok());

  testing::internal::CaptureStderr();
  bus->Kill();
  const bool closed = PumpUntil([&] { return connection->Closed() && lost == 1; });
  // Collected before the assertion, so that the capture ends even when the wait has failed.
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(closed);
  EXPECT_NE(log.find("the bus went away"), std::string::npos) << log;
  EXPECT_NE(log.find("org.quorvale.Test.Gone is not ours"), std::string::npos) << log;
  Proxy proxy(connection, "org.quorvale.Test.Gone", "/test/Client", "org.quorvale.Test.Client");
  // The connection object is still usable after the bus has gone: a call fails with a status at
  // once instead of running into its limit, and NameHasOwner answers false, as it does for any
  // failure.
  EXPECT_EQ(proxy.Call("Ping", nullptr, "(s)", 1000).hr, RPC_E_DISCONNECTED);
  EXPECT_FALSE(connection->NameHasOwner("org.quorvale.Test.Gone"));
}

// The raw string needs a delimiter of its own because the type "(ii)" contains a closing
// parenthesis followed by a quote, which would end a plain raw string early.
constexpr const char* kPropertiesXml = R"xml(
<node>
  <interface name="org.quorvale.Test.Item">
    <method name="Nothing"/>
    <property name="Title" type="s" access="read"/>
    <property name="Size" type="(ii)" access="read"/>
    <property name="Broken" type="u" access="read"/>
  </interface>
</node>)xml";

TEST_F(BusTest, PropertiesAreReadThroughTheGetterAndOnlyWithTheirDeclaredType) {
  ServedContext served;
  auto connection = BusConnection::Session();
  ASSERT_TRUE(connection);
  std::string title = "first";
  ExportedObject object(connection, "/test/Item", kPropertiesXml, "org.quorvale.Test.Item",
                        {{"Nothing", [](const Call&) -> Answer { return nullptr; }}},
                        [&](const std::string& name) -> GVariant* {
                          if (name == "Title") return g_variant_new_string(title.c_str());
                          if (name == "Size") return g_variant_new("(ii)", 32, 16);
                          if (name == "Broken") return g_variant_new_string("not a number");
                          return nullptr;
                        });
  ASSERT_TRUE(object.ok()) << object.error();
  Proxy properties(Second(), connection->UniqueName(), "/test/Item",
                   "org.freedesktop.DBus.Properties");
  auto get = [&](const char* name) {
    // The standard Get method wraps the value in a variant, so the reply type is (v) whatever the
    // type of the property.
    return properties.Call("Get", g_variant_new("(ss)", "org.quorvale.Test.Item", name), "(v)",
                           5000);
  };
  auto text = [](const Variant& value) {
    // Printed without type annotations, a one-element tuple shows a trailing comma and a variant
    // shows angle brackets, which gives "(<'first'>,)". The printed string belongs to the caller
    // and is freed after copying.
    gchar* printed = g_variant_print(value.get(), FALSE);
    std::string out = printed;
    g_free(printed);
    return out;
  };
  CallResult read = get("Title");
  ASSERT_TRUE(read.ok()) << read.error.message;
  EXPECT_EQ(text(read.reply), "(<'first'>,)");
  title = "second";
  read = get("Title");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(text(read.reply), "(<'second'>,)");
  EXPECT_TRUE(get("Size").ok());
  EXPECT_FALSE(get("Broken").ok()) << "a value of another type is not sent";
  EXPECT_FALSE(get("Missing").ok());
  // GetAll covers Broken as well, and the call still has to succeed although that getter returns
  // the wrong type.
  CallResult all =
      properties.Call("GetAll", g_variant_new("(s)", "org.quorvale.Test.Item"), "(a{sv})", 5000);
  ASSERT_TRUE(all.ok()) << all.error.message;
}

TEST_F(BusTest, AnAsyncCallAnswersOnTheCallersContextAndACancelledOneSaysSo) {
  ServedContext served;
  auto connection = BusConnection::Session();
  ASSERT_TRUE(connection);
  int answered = 0;
  ExportedObject object(connection, "/test/Client", kClientXml, "org.quorvale.Test.Client",
                        {{"Ping", [&](const Call&) -> Answer {
                            ++answered;
                            return g_variant_new("(s)", "pong");
                          }}});
  ASSERT_TRUE(object.ok());
  // A peer that never answers: its object's calls wait on a context that
  // nobody serves.
  auto silent = Second();
  GMainContext* unserved = g_main_context_new();
  // An exported object is bound to the context that is thread-default when it is made. The push
  // and pop enclose only this object, so the connections and calls made afterwards use the served
  // context again.
  g_main_context_push_thread_default(unserved);
  auto deaf = std::make_unique<ExportedObject>(
      silent, "/test/Deaf", kClientXml, "org.quorvale.Test.Client",
      MethodTable{{"Ping", [](const Call&) -> Answer { return g_variant_new("(s)", "late"); }}});
  g_main_context_pop_thread_default(unserved);
  ASSERT_TRUE(deaf->ok());
  Proxy proxy(Second(), connection->UniqueName(), "/test/Client", "org.quorvale.Test.Client");
  std::vector<HRESULT> results;
  const DWORD caller = GetCurrentThreadId();
  std::vector<DWORD> threads;
  // Captures locals by reference, so each started call must have reported before the test ends;
  // the two waits below see to that.
  auto record = [&](const CallResult& result) {
    results.push_back(result.hr);
    threads.push_back(GetCurrentThreadId());
  };
  // Our own object answers only once this thread serves its context: the
  // call did not wait.
  proxy.CallAsync("Ping", nullptr, "(s)", 5000, nullptr, record);
  EXPECT_EQ(answered, 0);
  // The handler runs for this call too and only the reply has the wrong type, which is why
  // `answered` reaches 2 although one result is E_UNEXPECTED.
  proxy.CallAsync("Ping", nullptr, "(i)", 5000, nullptr, record);
  GCancellable* cancel = g_cancellable_new();
  Proxy never(Second(), silent->UniqueName(), "/test/Deaf", "org.quorvale.Test.Client");
  // With no time limit and a peer that never answers, cancelling is the only way for this call to
  // finish.
  never.CallAsync("Ping", nullptr, "(s)", G_MAXINT, cancel, record);
  // Cancelling only after the first two results are in fixes the order of the vector compared
  // below.
  ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }));
  g_cancellable_cancel(cancel);
  ASSERT_TRUE(PumpUntil([&] { return results.size() == 3; }));
  g_object_unref(cancel);
  EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, E_UNEXPECTED, RPC_E_CALL_CANCELED}));
  // Each callback ran on the thread that started its call, so `results` and `threads` need no
  // lock.
  EXPECT_EQ(threads, (std::vector<DWORD>{caller, caller, caller}));
  EXPECT_EQ(answered, 2);
  deaf.reset();
  g_main_context_unref(unserved);
}

}  // namespace
