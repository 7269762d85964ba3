#pragma once
// Internal to platform/window: the window table and the per-thread message
// queues that Window.cpp and MessageQueue.cpp share.
//
// Lock order: WindowTable::mu before Queue::mu. No lock is held while a
// window procedure, a timer procedure or a drop function runs.
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window/Window.h"

namespace platform::window_core {

using Clock = std::chrono::steady_clock;

struct Queue;

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  int live_windows = 0;  // guarded by WindowTable::mu
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<Queue> queue;  // the owning thread's; never changes
  std::shared_ptr<WindowClass> window_class;
  std::atomic<WNDPROC> proc{nullptr};

  // Guarded by WindowTable::mu.
  HWND parent = nullptr;
  std::vector<HWND> children;
  DWORD style = 0;
  DWORD ex_style = 0;
  LONG_PTR id = 0;
  LONG_PTR user_data = 0;
  HINSTANCE instance = nullptr;
  std::string text;
  std::vector<unsigned char> extra;

  // Guarded by the owning queue's mu: false once messages may no longer be
  // queued for the window.
  bool alive = true;

  // Touched only by the owning thread.
  bool destroying = false;
};

struct PostedMessage {
  MSG msg;
  MessageDropFn on_drop = nullptr;
};

struct SentMessage {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  std::atomic<bool> done{false};
  std::shared_ptr<Queue> sender;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  Clock::time_point due;
};

// One thread's message queue. Other threads only push (posted or sent
// messages, timers) under mu and then Wake(); the owning thread retrieves.
struct Queue {
  explicit Queue(DWORD thread_id);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  void Wake();
  void DrainWake();

  const DWORD thread_id;
  int wake_fd = -1;

  std::mutex mu;
  std::deque<PostedMessage> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  bool dead = false;  // the thread has ended
  UINT_PTR next_thread_timer = 0x7F00;

  // Owning thread only: the last message retrieved with a drop function, so
  // that DispatchMessage can drop it if its window died in between.
  PostedMessage last_retrieved;
  bool has_last_retrieved = false;
};

constexpr size_t kPostedLimit = 10000;

struct WindowTable {
  std::mutex mu;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
  std::vector<std::shared_ptr<WindowClass>> classes;
  uintptr_t next_handle = 0x10000;
  ATOM next_atom = 0xC000;
};

WindowTable& Windows();
std::shared_ptr<Window> LookupWindow(HWND hwnd);

// The calling thread's queue, made on first use.
std::shared_ptr<Queue> CurrentQueue();
std::shared_ptr<Queue> QueueOfThread(DWORD thread_id);

LRESULT CallProc(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs every message waiting to be sent to this thread's windows.
void ServeSent(Queue& queue);
// Takes the window out of the table and its queue; queued messages for it
// are dropped and returned for their drop functions to run unlocked.
std::vector<PostedMessage> RetireWindow(const std::shared_ptr<Window>& window);
// At thread end: retires every window of the queue without messages.
std::vector<std::shared_ptr<Window>> TakeWindowsOf(const Queue& queue);

void RunDrops(const std::vector<PostedMessage>& dropped);
DWORD TickCount();

}  // namespace platform::window_core
