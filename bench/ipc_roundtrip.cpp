// A call across the bus answered with a short string: our Proxy from a
// thread that serves its context (as a UI thread does) to an ExportedObject
// method, beside a raw g_dbus_connection_call_sync to an object registered
// with g_dbus_connection_register_object, both peers on one private bus.
// Goal: ours at most 1.2x the raw round trip plus 50 us.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

#include "bench/Median.h"
#include "platform/ipc/Bus.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateBus.h"

namespace {

using platform::ipc::Answer;
using platform::ipc::BusConnection;
using platform::ipc::Call;
using platform::ipc::ExportedObject;
using platform::ipc::Proxy;

// Both servers register from this same text, and the raw one takes interfaces[0], so the
// benchmarked interface has to stay the first in the node.
constexpr const char* kXml = R"(
<node>
  <interface name="org.quorvale.Bench.Names">
    <method name="Name"><arg type="s" direction="out"/></method>
  </interface>
</node>)";
constexpr const char* kInterface = "org.quorvale.Bench.Names";

void Require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

// Both servers on threads of their own: ours in a message loop serving its
// context, the raw one in a plain GMainLoop.
struct Servers {
  // Starts both threads and returns only once each has delivered its unique bus name. The threads
  // use the promises on this frame by reference, so the wait must stay. A server that could not
  // export its object delivers an empty name, which World checks.
  explicit Servers(const std::string& address) {
    std::promise<std::string> ours_ready, raw_ready;
    ours = std::thread([&] {
      platform::ipc::ServedContext served;
      auto bus = BusConnection::ForAddress(address);
      ExportedObject object(
          bus, "/bench/Ours", kXml, kInterface,
          {{"Name", [](const Call&) -> Answer { return g_variant_new("(s)", "quorvale"); }}});
      MSG msg;
      // Makes the thread's message queue exist before its id is handed out; otherwise a WM_QUIT
      // posted early could be lost and the join would hang.
      PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
      ours_thread = GetCurrentThreadId();
      ours_ready.set_value(object.ok() ? bus->UniqueName() : "");
      while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    });
    raw = std::thread([&] {
      raw_context = g_main_context_new();
      // GDBus delivers an object's calls to the context that was the thread default at
      // registration, so this push has to come before registering, and the loop has to run on the
      // same context.
      g_main_context_push_thread_default(raw_context);
      GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, nullptr);
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
      static const GDBusInterfaceVTable vtable = {
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
             GDBusMethodInvocation* invocation, gpointer) {
            // Takes over the invocation and the floating variant, so neither is released here.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", "quorvale"));
          },
          nullptr,
          nullptr,
          {}};
      guint id = bus ? g_dbus_connection_register_object(bus, "/bench/Raw", node->interfaces[0],
                                                         &vtable, nullptr, nullptr, nullptr)
                     : 0;
      raw_loop = g_main_loop_new(raw_context, FALSE);
      // Without a connection or a registration the loop still runs, so the destructor stops this
      // thread the same way in either case.
      raw_ready.set_value(id ? g_dbus_connection_get_unique_name(bus) : "");
      g_main_loop_run(raw_loop);
      if (id) g_dbus_connection_unregister_object(bus, id);
      g_dbus_node_info_unref(node);
      if (bus) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
      }
      g_main_loop_unref(raw_loop);
      g_main_context_pop_thread_default(raw_context);
      g_main_context_unref(raw_context);
    });
    ours_name = ours_ready.get_future().get();
    raw_name = raw_ready.get_future().get();
  }
  ~Servers() {
    PostThreadMessage(ours_thread, WM_QUIT, 0, 0);
    ours.join();
    // Queues the quit on the raw thread's context, so it runs inside g_main_loop_run. A direct
    // quit could come before the loop starts, be overwritten by it and leave the join waiting.
    g_main_context_invoke(
        raw_context,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        raw_loop);
    raw.join();
  }
  std::thread ours, raw;
  // The server threads write these before fulfilling their promises, so the constructing thread
  // can read them once both names have arrived.
  DWORD ours_thread = 0;
  GMainContext* raw_context = nullptr;
  GMainLoop* raw_loop = nullptr;
  std::string ours_name, raw_name;
};

struct World {
  // The comma expression checks the bus before its address is used to start any thread.
  World() : bus(world), servers((Require(bus.ok(), "private bus"), bus.address())) {
    // The servers member is complete by now, so a throw here still runs its destructor and joins
    // both threads.
    Require(!servers.ours_name.empty() && !servers.raw_name.empty(), "servers");
  }
  // Order matters: the servers are destroyed first, while the bus they are connected to still
  // exists.
  qvtest::PrivateWorld world;
  qvtest::PrivateBus bus;
  Servers servers;
};

// Set only while main's World is alive; the benchmark function reaches the servers through it.
World* g_world = nullptr;
std::vector<double> g_ours_us, g_raw_us;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

// The two take turns call by call, so a change in the machine's load
// weighs on both alike.
void BM_ProxyBesideRawCallSync(benchmark::State& state) {
  platform::ipc::ServedContext served;
  // The server's unique name has meaning only on the private bus, so the session connection has to
  // lead there for the calls to arrive.
  auto bus = BusConnection::Session();
  Require(bus != nullptr, "session bus");
  Proxy proxy(bus, g_world->servers.ours_name, "/bench/Ours", kInterface);
  GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
      g_world->bus.address().c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  Require(raw != nullptr, "raw connection");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto result = proxy.Call("Name", nullptr, "(s)", 5000);
    const double ours_us = Since(start);
    // Checked after the clock is read, so the check is not part of the measured time.
    Require(result.ok(), "our call");
    start = std::chrono::steady_clock::now();
    GVariant* reply = g_dbus_connection_call_sync(
        raw, g_world->servers.raw_name.c_str(), "/bench/Raw", kInterface, "Name", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    const double raw_us = Since(start);
    Require(reply != nullptr, "raw call");
    g_variant_unref(reply);
    g_ours_us.push_back(ours_us);
    g_raw_us.push_back(raw_us);
    // Manual time is in seconds: 250 us is passed as 0.00025. Only our side is reported this way;
    // the raw median goes into a counter.
    state.SetIterationTime(ours_us / 1e6);
  }
  state.counters["raw_us"] = bench::Median(g_raw_us);
  g_dbus_connection_close_sync(raw, nullptr, nullptr);
  g_object_unref(raw);
}
BENCHMARK(BM_ProxyBesideRawCallSync)
    ->Iterations(3000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // The inner scope stops the servers and the bus before the results are printed.
    World world;
    g_world = &world;
    benchmark::RunSpecifiedBenchmarks();
    g_world = nullptr;
  }
  benchmark::Shutdown();
  // No samples, as when a filter leaves the benchmark out, means no goal line and still a
  // successful exit.
  if (g_ours_us.empty() || g_raw_us.empty()) return 0;
  const double ours = bench::Median(g_ours_us), raw = bench::Median(g_raw_us);
  // With a raw median of 100 us the allowance is 170 us, so 136 us on our side prints as 0.80.
  const double allowed = 1.2 * raw + 50;
  std::printf(
      "round trip returning a short string: ours %.1f us, raw GDBus %.1f us (medians), allowed "
      "%.1f us\n",
      ours, raw, allowed);
  std::printf("goal proxy_roundtrip: %.2f (at most 1.00)\n", ours / allowed);
  return 0;
}
