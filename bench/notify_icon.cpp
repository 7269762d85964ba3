// A tooltip change as a tray host sees it: NIM_MODIFY on our icon, its
// NewToolTip signal, and the host reading the new ToolTip property, beside
// the same three steps done with raw GDBus (an object registered with
// g_dbus_connection_register_object that emits the signal and answers the
// read), both served by this thread's context on one private bus. The host
// is a plain GLib thread that reads a property as soon as it hears the
// signal. Goal: ours at most 1.2x the raw change.
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "platform/desktop/NotifyIcon.h"
#include "platform/ipc/Bus.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateBus.h"

namespace {

constexpr const char* kItem = "org.kde.StatusNotifierItem";
// The type string must describe the same shape as the tuple RawItem's getter builds: a string, an
// array of (int, int, bytes), then two strings.
constexpr const char* kRawXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <signal name="NewToolTip"/>
  </interface>
</node>)xml";

void Require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

// Opens a connection of its own rather than a shared one, so the caller closes and unrefs it. The
// message bus flag makes GIO say Hello, which gives the connection the unique name that signals
// and calls are routed by. The result is null on failure.
GDBusConnection* Connect(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// The host: on each NewToolTip it reads ToolTip from the sender and then
// sets `read`.
struct Host {
  explicit Host(const std::string& address) {
    std::promise<void> ready;
    // Auto-reset, so one SetEvent ends one wait. It exists before the thread starts because the
    // reply callback sets it.
    read = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    thread = std::thread([&] {
      context = g_main_context_new();
      // GDBus delivers signals and replies to the context that is the thread's default when the
      // subscription or call is made, so this comes before both.
      g_main_context_push_thread_default(context);
      bus = Connect(address);
      // Sender and path are left open, so one subscription hears both items and the host's own
      // cost is the same for either side.
      g_dbus_connection_signal_subscribe(
          bus, nullptr, kItem, "NewToolTip", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar*,
             const gchar*, GVariant*, gpointer data) {
            g_dbus_connection_call(
                connection, sender, path, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", kItem, "ToolTip"), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                [](GObject* source, GAsyncResult* result, gpointer data) {
                  auto* host = static_cast<Host*>(data);
                  GVariant* reply =
                      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
                  // A failed read is not counted but still sets the event: the waiting side goes
                  // on, and the final count check reports the loss.
                  if (reply) {
                    ++host->reads;
                    g_variant_unref(reply);
                  }
                  SetEvent(host->read);
                },
                data);
          },
          this, nullptr);
      // The match rule is in place once a round trip through the bus is done.
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      // The loop is created before the promise is set, since the destructor uses `context` and
      // `loop` from another thread.
      loop = g_main_loop_new(context, FALSE);
      ready.set_value();
      g_main_loop_run(loop);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
      g_main_loop_unref(loop);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    ready.get_future().get();
  }
  ~Host() {
    // The quit is queued on the host's context and so runs inside its loop, even if the destructor
    // gets here before g_main_loop_run does.
    g_main_context_invoke(
        context,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop);
    // The thread closes its connection before it ends, so after the join no callback can touch the
    // event.
    thread.join();
    CloseHandle(read);
  }
  std::thread thread;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  HANDLE read = nullptr;
  // Raised on the host's thread before SetEvent, so a thread that has waited on `read` sees the
  // new count.
  int reads = 0;
};

// The raw item: its tooltip body and the object that answers for it.
struct RawItem {
  explicit RawItem(const std::string& address) {
    bus = Connect(address);
    node = g_dbus_node_info_new_for_xml(kRawXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        nullptr,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
           gpointer data) -> GVariant* {
          auto* item = static_cast<RawItem*>(data);
          // An empty array has no element to take its type from, so the type is given. The '@' in
          // the next format inserts this value as it is and takes over its floating reference.
          GVariant* none = g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
          return g_variant_new("(s@a(iiay)ss)", "", none, "Quorvale Player", item->body.c_str());
        },
        nullptr,
        {}};
    // The getter runs in the context that is this thread's default now, so reads are answered only
    // while that context is served. An id of 0 means the registration failed.
    id = g_dbus_connection_register_object(bus, "/StatusNotifierItem", node->interfaces[0], &vtable,
                                           this, nullptr, nullptr);
  }
  ~RawItem() {
    g_dbus_connection_unregister_object(bus, id);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  void SetTip(const char* text) {
    // The text is stored before the signal goes out, so the read that the signal causes finds the
    // new one.
    body = text;
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierItem", kItem, "NewToolTip", nullptr,
                                  nullptr);
  }
  GDBusConnection* bus = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint id = 0;
  std::string body;
};

// Waits for the host's read, serving this thread's context meanwhile.
void WaitForRead(HANDLE read) {
  // Waiting messages return WAIT_OBJECT_0 + 1, so they are dispatched and the wait resumes. Only
  // the event ends the loop, and the wait resets it for the next change.
  while (MsgWaitForMultipleObjects(1, &read, FALSE, 5000, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessage(&msg);
  }
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

qvtest::PrivateWorld* g_world = nullptr;
qvtest::PrivateBus* g_bus = nullptr;
std::vector<double> g_ours_us, g_raw_us;

void BM_TooltipChangeBesideRaw(benchmark::State& state) {
  // Declared first and so destroyed last, after the host and the raw item.
  platform::ipc::ServedContext served;
  WNDCLASSEX wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "QvBenchTray";
  RegisterClassEx(&wc);
  HWND hwnd =
      CreateWindowEx(0, "QvBenchTray", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  Require(hwnd != nullptr, "window");
  NOTIFYICONDATA data;
  data.hWnd = hwnd;
  data.uID = 461;
  data.uFlags = NIF_MESSAGE | NIF_TIP;
  data.uCallbackMessage = 0x800A;
  snprintf(data.szTip, sizeof data.szTip, "Quorvale Player\nStatus: Online");
  Require(Shell_NotifyIcon(NIM_ADD, &data), "icon");
  RawItem raw(g_bus->address());
  Require(raw.id != 0, "raw item");
  // Started once both items exist, as each NewToolTip it hears leads to a read that counts towards
  // the check below.
  Host host(g_bus->address());

  // Alternating two texts gives consecutive rounds different tips.
  const char* tips[] = {"Quorvale Player\nStatus: Online",
                        "Quorvale Player\nMessage: 3 new messages\nStatus: Online"};
  int round = 0;
  for (auto _ : state) {
    const char* tip = tips[round % 2];
    // Both sides get the tip chosen before `round` is raised. They share one event, so each must
    // wait for its own read before the other starts.
    auto [ours_us, raw_us] = bench::RunPaired(
        round++,
        [&] {
          const auto start = std::chrono::steady_clock::now();
          data.uFlags = NIF_TIP;
          snprintf(data.szTip, sizeof data.szTip, "%s", tip);
          Require(Shell_NotifyIcon(NIM_MODIFY, &data), "modify");
          WaitForRead(host.read);
          return Since(start);
        },
        [&] {
          const auto start = std::chrono::steady_clock::now();
          // sizeof counts the terminating null, 15 + 1 = 16, which also skips the newline: the raw
          // body starts at "Status:" or "Message:", and the getter sends the title separately.
          raw.SetTip(tip + sizeof "Quorvale Player");
          WaitForRead(host.read);
          return Since(start);
        });
    g_ours_us.push_back(ours_us);
    g_raw_us.push_back(raw_us);
    // SetIterationTime takes seconds: 250 us becomes 0.00025.
    state.SetIterationTime(ours_us / 1e6);
  }
  // One read per side and round: 2000 rounds make 4000.
  Require(host.reads == 2 * round, "every change was read");
  state.counters["raw_us"] = bench::Median(g_raw_us);
  data.uFlags = 0;
  Shell_NotifyIcon(NIM_DELETE, &data);
  DestroyWindow(hwnd);
}
// A fixed count spares the trial runs that would otherwise add their samples to the global
// vectors.
BENCHMARK(BM_TooltipChangeBesideRaw)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    // The bus is built on the world and is destroyed before it. The globals are cleared while both
    // still exist.
    qvtest::PrivateWorld world;
    qvtest::PrivateBus bus(world);
    Require(bus.ok(), "private bus");
    g_world = &world;
    g_bus = &bus;
    benchmark::RunSpecifiedBenchmarks();
    g_bus = nullptr;
    g_world = nullptr;
  }
  benchmark::Shutdown();
  // A filter can leave the benchmark out, and then there is no median to take.
  if (g_ours_us.empty() || g_raw_us.empty()) return 0;
  const double ours = bench::Median(g_ours_us), raw = bench::Median(g_raw_us);
  std::printf("tooltip change read by the host: ours %.1f us, raw GDBus %.1f us (medians)\n", ours,
              raw);
  std::printf("goal tooltip_change: %.2f (at most 1.20)\n", ours / raw);
  return 0;
}
