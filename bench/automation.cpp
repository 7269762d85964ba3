// The data classes over the bus, each beside the plain work it wraps, in one
// run against a private bus and a Main.db with one loop of 200 frames:
// - GetAllFramesForLoop through FrameManagerProxy (the call, the archive's
//   bytes, ReloadFromArray) against CFrameManagerBase::GetAllFramesForLoop,
//   SaveToVariant and ReloadFromArray in process. Goal: at most 2x + 2 ms.
// - ArchiveToBytes and BytesToArchive of that archive against the plain
//   stream form of its elements written into a MemoryStream and read back.
//   Goal: at most 1.2x.
// - One frame event raised on the module's first frame manager to three
//   sinks of a client (our connection point, the instance's SignalEmitter,
//   the proxy's match rule) against a raw g_dbus_connection_emit_signal to
//   three raw subscriptions, each until the third sink has it. Goal: at
//   most 1.2x.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/automation/DataObjects.h"
#include "automation/EventContext.h"
#include "automation/FrameManagerProxy.h"
#include "automation/Names.h"
#include "bench/Median.h"
#include "bench/Paired.h"
#include "data/managers/FrameManagerBase.h"
#include "data/model/CFrameArray.h"
#include "platform/com/Stream.h"
#include "platform/com/VariantStream.h"
#include "platform/ipc/ArchiveBytes.h"
#include "platform/ipc/Bus.h"
#include "platform/window/Window.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/interfaces/QVFrameManagerEventSource.h"
#include "shell/core/module/CPlayerModule.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/PrivateWorld.h"

namespace {

using namespace std::chrono_literals;
using platform::ipc::BusConnection;

constexpr int kFrames = 200;
constexpr ULONG kLoop = 1;

void Require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One loop of 200 frames with captions, addresses and authors as the
// service sends them.
void FillMainDb(const std::filesystem::path& db) {
  sqlite3* raw = nullptr;
  Require(sqlite3_open(db.c_str(), &raw) == SQLITE_OK, "Main.db");
  std::string sql =
      "BEGIN;INSERT INTO QV_TAB_LOOP VALUES(1,10,'owner','Harbour','about','tag',1,0,0,1,'photo',"
      "200,100,100,1,1,'');";
  for (int i = 1; i <= kFrames; ++i) {
    const std::string n = std::to_string(i);
    sql += "INSERT INTO QV_TAB_FRAME VALUES(" + n + "," + std::to_string(5000 + i) + ",1," +
           "'Harbour at dusk, photo " + n + "'," + n + ",0,'https://site.example/loops/42/frames/" +
           n + "',1760000000,0,1,0,'Ada Example','https://site.example/img/42/" + n +
           "_t.jpg','https://site.example/img/42/" + n + "_z.jpg','',0,160,1760000100);";
  }
  sql += "COMMIT;";
  Require(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "frames");
  sqlite3_close(raw);
}

// The player's side on a thread of its own with a message loop, as its UI
// thread: the class objects, the player's name, and the module whose first
// frame manager the event benchmark raises on.
struct Player {
  explicit Player(const std::string& address) {
    std::promise<bool> ready;
    thread = std::thread([&] {
      platform::ipc::ServedContext served;
      auto bus = BusConnection::ForAddress(address);
      auto objects = app::ExportDataClassObjects(bus);
      std::atomic<bool> named{false};
      platform::ipc::NameOwner name(
          bus, automation::kPlayerBusName, [&] { named = true; }, nullptr);
      MSG msg;
      PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
      thread_id = GetCurrentThreadId();
      while (!named)
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      ready.set_value(objects != nullptr);
      while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    });
    Require(ready.get_future().get(), "class objects");
  }
  ~Player() {
    PostThreadMessage(thread_id, WM_QUIT, 0, 0);
    thread.join();
  }
  std::thread thread;
  DWORD thread_id = 0;
};

// A client program's thread, with three sinks on one frame manager and
// three raw subscriptions to the raw emitter's path, counting deliveries.
struct Receiver {
  struct Counting : automation::IQVFrameManagerEvents {
    explicit Counting(std::atomic<int>& count) : count(count) {}
    void OnFrameAdded(ULONG, ULONG, LONG) override { ++count; }
    void OnFrameRemoved(ULONG, ULONG, LONG) override {}
    void OnFrameUpdated(ULONG, ULONG, LONG) override {}
    void OnFrameThumbnailUpdated(ULONG, ULONG, LONG) override {}
    std::atomic<int>& count;
  };

  Receiver(const std::string& address, std::string rawSender) {
    std::promise<bool> ready;
    thread = std::thread([&, address, rawSender] {
      automation::EventContext events;
      auto bus = BusConnection::ForAddress(address);
      bool advised = true;
      {
        automation::FrameManagerProxy frames(bus);
        for (int i = 0; i < 3; ++i) {
          DWORD cookie = 0;
          advised = advised && frames.Advise(std::make_shared<Counting>(ours), &cookie) == S_OK;
        }
        std::vector<guint> raw;
        for (int i = 0; i < 3; ++i) {
          raw.push_back(g_dbus_connection_signal_subscribe(
              bus->get(), rawSender.c_str(), "org.quorvale.Bench.Events", "OnFrameAdded",
              "/bench/raw", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
              [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant*, gpointer count) { ++*static_cast<std::atomic<int>*>(count); },
              &plain, nullptr));
        }
        ready.set_value(advised);
        while (!stop)
          events.Pump([&] { return stop.load(); }, 50ms);
        for (guint id : raw)
          g_dbus_connection_signal_unsubscribe(bus->get(), id);
      }
      // The instance's release is answered by the player's thread.
      events.PumpPending();
    });
    Require(ready.get_future().get(), "sinks");
  }
  ~Receiver() {
    stop = true;
    thread.join();
  }
  std::atomic<int> ours{0}, plain{0};
  std::atomic<bool> stop{false};
  std::thread thread;
};

struct World {
  World() : bus(world) {
    Require(bus.ok(), "private bus");
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    Require(CDataServer::Instance()->Initialize(true), "data service");
    FillMainDb(world.DataHome() / "Quorvale" / "DB" / "Main.db");
    player = std::make_unique<Player>(bus.address());
  }
  ~World() {
    player.reset();
    CDataServer::DestroyInstance();
  }
  qvtest::PrivateWorld world;
  qvtest::PrivateBus bus;
  CPlayerModule module;
  std::unique_ptr<Player> player;
};

World* g_world = nullptr;

struct Goal {
  std::vector<double> ours, plain, ratios;
};
Goal g_frames, g_archive, g_event;

// The 200 frames, read back by the client as the screen saver does.
double ProxyRead(automation::FrameManagerProxy& frames) {
  const auto start = std::chrono::steady_clock::now();
  VARIANT archive;
  VariantInit(&archive);
  Require(frames.GetAllFramesForLoop(kLoop, &archive) == S_OK, "proxy read");
  CFrameArray read;
  read.ReloadFromArray(&archive);
  VariantClear(&archive);
  Require(read.GetCount() == kFrames, "proxy frames");
  return Seconds(start);
}

double DirectRead() {
  const auto start = std::chrono::steady_clock::now();
  CFrameManagerBase manager;
  auto frames = std::make_shared<CFrameArray>();
  manager.GetAllFramesForLoop(kLoop, frames);
  VARIANT archive;
  VariantInit(&archive);
  frames->SaveToVariant(&archive);
  CFrameArray read;
  read.ReloadFromArray(&archive);
  VariantClear(&archive);
  Require(read.GetCount() == kFrames, "direct frames");
  return Seconds(start);
}

void BM_GetAllFramesForLoop(benchmark::State& state) {
  automation::FrameManagerProxy frames(BusConnection::ForAddress(g_world->bus.address()));
  Require(frames.Create() == S_OK, "instance");
  int round = 0;
  for (auto _ : state) {
    const auto [ours, plain] = bench::RunPaired(
        ++round, [&] { return ProxyRead(frames); }, [] { return DirectRead(); });
    g_frames.ours.push_back(ours);
    g_frames.plain.push_back(plain);
    g_frames.ratios.push_back(ours / (2 * plain + 0.002));
    state.SetIterationTime(ours);
  }
}
BENCHMARK(BM_GetAllFramesForLoop)->Iterations(101)->UseManualTime()->Unit(benchmark::kMillisecond);

double Bytes(const VARIANT& archive) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> bytes;
  Require(platform::ArchiveToBytes(archive, &bytes) == S_OK, "to bytes");
  VARIANT back;
  VariantInit(&back);
  Require(platform::BytesToArchive(bytes, &back) == S_OK, "from bytes");
  benchmark::DoNotOptimize(back.parray);
  VariantClear(&back);
  return Seconds(start);
}

double Streams(const VARIANT& archive) {
  const ULONG count = archive.parray->rgsabound[0].cElements;
  const auto* elements = static_cast<const VARIANT*>(archive.parray->pvData);
  const auto start = std::chrono::steady_clock::now();
  auto stream = platform::MemoryStream::Create();
  for (ULONG e = 0; e < count; ++e)
    Require(!FAILED(platform::WriteVariantToStream(stream.get(), elements[e])), "write");
  stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
  std::vector<VARIANT> back(count);
  for (VARIANT& v : back) {
    VariantInit(&v);
    Require(!FAILED(platform::ReadVariantFromStream(stream.get(), &v)), "read");
  }
  benchmark::DoNotOptimize(back.data());
  for (VARIANT& v : back)
    VariantClear(&v);
  return Seconds(start);
}

void BM_ArchiveBytesOfTheLoop(benchmark::State& state) {
  CFrameManagerBase manager;
  auto frames = std::make_shared<CFrameArray>();
  manager.GetAllFramesForLoop(kLoop, frames);
  VARIANT archive;
  VariantInit(&archive);
  frames->SaveToVariant(&archive);
  int round = 0;
  for (auto _ : state) {
    const auto [ours, plain] = bench::RunPaired(
        ++round, [&] { return Bytes(archive); }, [&] { return Streams(archive); });
    g_archive.ours.push_back(ours);
    g_archive.plain.push_back(plain);
    g_archive.ratios.push_back(ours / plain);
    state.SetIterationTime(ours);
  }
  VariantClear(&archive);
}
BENCHMARK(BM_ArchiveBytesOfTheLoop)
    ->Iterations(201)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Until the third sink has the event; the receiver's thread delivers.
double Delivered(std::atomic<int>& count, const std::function<void()>& raise) {
  const int target = count.load() + 3;
  const auto start = std::chrono::steady_clock::now();
  raise();
  while (count.load() < target)
    std::this_thread::yield();
  return Seconds(start);
}

void BM_EventToThreeSinks(benchmark::State& state) {
  GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
      g_world->bus.address().c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  Require(raw != nullptr, "raw connection");
  {
    Receiver receiver(g_world->bus.address(), g_dbus_connection_get_unique_name(raw));
    QVFrameManagerEventSource* first = g_world->module.m_firstFrameManager;
    Require(first != nullptr, "the module's first frame manager");
    int round = 0;
    for (auto _ : state) {
      const auto [ours, plain] = bench::RunPaired(
          ++round,
          [&] { return Delivered(receiver.ours, [&] { first->OnFrameAdded(kLoop, 7, 1); }); },
          [&] {
            return Delivered(receiver.plain, [&] {
              g_dbus_connection_emit_signal(raw, nullptr, "/bench/raw", "org.quorvale.Bench.Events",
                                            "OnFrameAdded", g_variant_new("(uui)", kLoop, 7u, 1),
                                            nullptr);
            });
          });
      g_event.ours.push_back(ours);
      g_event.plain.push_back(plain);
      g_event.ratios.push_back(ours / plain);
      state.SetIterationTime(ours);
    }
  }
  g_dbus_connection_close_sync(raw, nullptr, nullptr);
  g_object_unref(raw);
}
BENCHMARK(BM_EventToThreeSinks)->Iterations(2001)->UseManualTime()->Unit(benchmark::kMicrosecond);

void Report(const char* name, const Goal& goal, double most, const char* what) {
  if (goal.ratios.empty()) return;
  std::printf("%s: ours %.1f us, plain %.1f us (medians of %zu rounds)\n", what,
              bench::Median(goal.ours) * 1e6, bench::Median(goal.plain) * 1e6, goal.ratios.size());
  std::printf("goal %s: %.2f (at most %.1f)\n", name, bench::Median(goal.ratios), most);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  {
    World world;
    g_world = &world;
    benchmark::RunSpecifiedBenchmarks();
    g_world = nullptr;
  }
  benchmark::Shutdown();
  // The first goal's ratio is against its allowance (2x the plain read plus
  // 2 ms), so 1.0 is the limit.
  Report("automation-frames", g_frames, 1.0,
         "GetAllFramesForLoop of 200 frames over the bus against in process");
  Report("automation-archive", g_archive, 1.2, "the archive's bytes against plain streams");
  Report("automation-event", g_event, 1.2, "an event to 3 sinks against a raw signal");
  return 0;
}
