// The window core's message paths beside plain baselines in the same run:
// - 1,000,000 messages posted to a window and pumped through GetMessage and
//   DispatchMessage, against an eventfd-signalled deque drained by a plain
//   loop that calls a function per message;
// - SendMessage round trips to a window on another thread, against a plain
//   mutex and condition-variable ping-pong between two threads.
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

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
void BM_PostedThroughGetMessage(benchmark::State& state) {
  HWND hwnd =
      CreateWindowEx(0, CountingClass(), "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  for (auto _ : state) {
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

void BM_PlainEventfdDeque(benchmark::State& state) {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::mutex mu;
  std::deque<PlainMessage> queue;
  auto post = [&](PlainMessage m) {
    {
      std::lock_guard<std::mutex> lock(mu);
      queue.push_back(m);
    }
    uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  };
  for (auto _ : state) {
    g_sum = 0;
    for (int done = 0; done < kPosted;) {
      int batch = std::min(5000, kPosted - done);
      for (int i = 0; i < batch; ++i)
        post(PlainMessage{WM_USER, 1, 0});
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
  state.SetItemsProcessed(state.iterations() * kPosted);
  close(fd);
}
BENCHMARK(BM_PlainEventfdDeque)->Unit(benchmark::kMillisecond);

void BM_CrossThreadSendMessage(benchmark::State& state) {
  std::promise<HWND> made;
  std::thread owner([&made] {
    made.set_value(CreateWindowEx(0, CountingClass(), "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr));
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0)
      DispatchMessage(&msg);
  });
  HWND hwnd = made.get_future().get();
  WPARAM value = 0;
  for (auto _ : state) {
    value = static_cast<WPARAM>(SendMessage(hwnd, WM_USER + 1, value, 0));
  }
  benchmark::DoNotOptimize(value);
  PostThreadMessage(GetWindowThreadProcessId(hwnd, nullptr), WM_QUIT, 0, 0);
  owner.join();
}
BENCHMARK(BM_CrossThreadSendMessage);

void BM_PlainConditionVariablePingPong(benchmark::State& state) {
  std::mutex mu;
  std::condition_variable cv;
  bool request = false;
  bool reply = false;
  bool stop = false;
  uintptr_t value = 0;
  std::thread server([&] {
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
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mu);
    request = true;
    cv.notify_all();
    cv.wait(lock, [&] { return reply; });
    reply = false;
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;
  }
  cv.notify_all();
  server.join();
  benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_PlainConditionVariablePingPong);

}  // namespace

BENCHMARK_MAIN();
