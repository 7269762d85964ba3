// The window core's message paths beside plain baselines in the same run:
// - 1,000,000 messages posted to a window and pumped through GetMessage and
//   DispatchMessage, against an eventfd-signalled deque drained by a plain
//   loop that calls a function per message (and, as the engine once did,
//   writes the eventfd per post and reads it per message; goal: at most
//   0.9x);
// - SendMessage round trips to a window on another thread, against a plain
//   mutex and condition-variable ping-pong between two threads (goal: at
//   most 1.5x).
// The paired benchmarks run a round of both sides back to back, the side
// that goes first alternating; the goals are the medians of the rounds'
// ratios.
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "platform/window/Window.h"

namespace {

constexpr int kPosted = 1000000;

int64_t g_sum = 0;

LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) {
    g_sum += static_cast<int64_t>(wParam);
    return 0;
  }
  if (message == WM_USER + 1) return static_cast<LRESULT>(wParam + 1);
  return DefWindowProc(hwnd, message, wParam, lParam);
}

const char* CountingClass() {
  static const char* name = [] {
    WNDCLASSEX wc;
    wc.lpfnWndProc = &CountingProc;
    wc.lpszClassName = "QvBenchCounting";
    RegisterClassEx(&wc);
    return "QvBenchCounting";
  }();
  return name;
}

// Posts in batches below the queue's limit and pumps each batch.
void PostAndPump(HWND hwnd) {
  g_sum = 0;
  for (int done = 0; done < kPosted;) {
    int batch = std::min(5000, kPosted - done);
    for (int i = 0; i < batch; ++i)
      PostMessage(hwnd, WM_USER, 1, 0);
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_USER + 2) break;
      DispatchMessage(&msg);
    }
    done += batch;
  }
  benchmark::DoNotOptimize(g_sum);
}

void BM_PostedThroughGetMessage(benchmark::State& state) {
  HWND hwnd =
      CreateWindowEx(0, CountingClass(), "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  for (auto _ : state)
    PostAndPump(hwnd);
  state.SetItemsProcessed(state.iterations() * kPosted);
  DestroyWindow(hwnd);
}
BENCHMARK(BM_PostedThroughGetMessage)->Unit(benchmark::kMillisecond);

struct PlainMessage {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

void PlainHandler(const PlainMessage& m) {
  if (m.message == WM_USER) g_sum += static_cast<int64_t>(m.wParam);
}

struct PlainEventfdDeque {
  PlainEventfdDeque() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~PlainEventfdDeque() { close(fd); }
  void Post(PlainMessage m) {
    {
      std::lock_guard<std::mutex> lock(mu);
      queue.push_back(m);
    }
    uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  }
  void PostAndPump() {
    g_sum = 0;
    for (int done = 0; done < kPosted;) {
      int batch = std::min(5000, kPosted - done);
      for (int i = 0; i < batch; ++i)
        Post(PlainMessage{WM_USER, 1, 0});
      for (;;) {
        uint64_t count;
        (void)!read(fd, &count, sizeof count);
        PlainMessage m;
        {
          std::lock_guard<std::mutex> lock(mu);
          if (queue.empty()) break;
          m = queue.front();
          queue.pop_front();
        }
        PlainHandler(m);
      }
      done += batch;
    }
    benchmark::DoNotOptimize(g_sum);
  }
  int fd;
  std::mutex mu;
  std::deque<PlainMessage> queue;
};

void BM_PlainEventfdDeque(benchmark::State& state) {
  PlainEventfdDeque plain;
  for (auto _ : state)
    plain.PostAndPump();
  state.SetItemsProcessed(state.iterations() * kPosted);
}
BENCHMARK(BM_PlainEventfdDeque)->Unit(benchmark::kMillisecond);

// A window on a thread of its own, answering WM_USER + 1 with wParam + 1.
struct OwnerThread {
  OwnerThread() {
    std::promise<HWND> made;
    thread = std::thread([&made] {
      made.set_value(CreateWindowEx(0, CountingClass(), "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                    nullptr, nullptr));
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0) > 0)
        DispatchMessage(&msg);
    });
    hwnd = made.get_future().get();
  }
  ~OwnerThread() {
    PostThreadMessage(GetWindowThreadProcessId(hwnd, nullptr), WM_QUIT, 0, 0);
    thread.join();
  }
  WPARAM RoundTrips(int count, WPARAM value) const {
    for (int i = 0; i < count; ++i)
      value = static_cast<WPARAM>(SendMessage(hwnd, WM_USER + 1, value, 0));
    return value;
  }
  std::thread thread;
  HWND hwnd = nullptr;
};

void BM_CrossThreadSendMessage(benchmark::State& state) {
  OwnerThread owner;
  WPARAM value = 0;
  for (auto _ : state)
    value = owner.RoundTrips(1, value);
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_CrossThreadSendMessage);

// A server thread adding one per request, woken through a condition variable.
struct PingPongServer {
  PingPongServer() {
    thread = std::thread([this] {
      std::unique_lock<std::mutex> lock(mu);
      for (;;) {
        cv.wait(lock, [&] { return request || stop; });
        if (stop) return;
        request = false;
        value += 1;
        reply = true;
        cv.notify_all();
      }
    });
  }
  ~PingPongServer() {
    {
      std::lock_guard<std::mutex> lock(mu);
      stop = true;
    }
    cv.notify_all();
    thread.join();
  }
  void RoundTrips(int count) {
    for (int i = 0; i < count; ++i) {
      std::unique_lock<std::mutex> lock(mu);
      request = true;
      cv.notify_all();
      cv.wait(lock, [&] { return reply; });
      reply = false;
    }
  }
  std::mutex mu;
  std::condition_variable cv;
  bool request = false;
  bool reply = false;
  bool stop = false;
  uintptr_t value = 0;
  std::thread thread;
};

void BM_PlainConditionVariablePingPong(benchmark::State& state) {
  PingPongServer server;
  for (auto _ : state)
    server.RoundTrips(1);
  benchmark::DoNotOptimize(server.value);
}
BENCHMARK(BM_PlainConditionVariablePingPong);

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  std::vector<double> ratios;
  double Ratio() const { return bench::Median(ratios); }
};
Figures g_posted, g_sent;

// One round: `ours`, then (or before) `plain`; the round's ratio is kept.
template <typename Ours, typename Plain>
void PairedRounds(benchmark::State& state, Figures* figures, Ours ours, Plain plain) {
  int round = 0;
  for (auto _ : state) {
    auto timed = [](auto& side) {
      auto start = std::chrono::steady_clock::now();
      side();
      return Seconds(start);
    };
    const auto [a, b] = bench::RunPaired(++round, [&] { return timed(ours); },
                                         [&] { return timed(plain); });
    figures->ratios.push_back(a / b);
    state.SetIterationTime(a);
  }
  state.counters["ratio"] = figures->Ratio();
}

void BM_Paired_Posted(benchmark::State& state) {
  HWND hwnd =
      CreateWindowEx(0, CountingClass(), "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  PlainEventfdDeque plain;
  PairedRounds(
      state, &g_posted, [&] { PostAndPump(hwnd); }, [&] { plain.PostAndPump(); });
  DestroyWindow(hwnd);
}
BENCHMARK(BM_Paired_Posted)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Paired_CrossThreadSend(benchmark::State& state) {
  constexpr int kTrips = 2000;
  OwnerThread owner;
  PingPongServer server;
  WPARAM value = 0;
  PairedRounds(
      state, &g_sent, [&] { value = owner.RoundTrips(kTrips, value); },
      [&] { server.RoundTrips(kTrips); });
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_Paired_CrossThreadSend)->Iterations(41)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_posted.ratios.empty())
    std::printf("goal posted-messages: %.2f (at most 0.9)\n", g_posted.Ratio());
  if (!g_sent.ratios.empty())
    std::printf("goal cross-thread-send: %.2f (at most 1.5)\n", g_sent.Ratio());
  return 0;
}
