/*
 * Gives each thread that uses message functions a queue and carries posted, sent, quit and timer
 * messages through it. Posting stores a message under the target queue's lock and wakes its owner;
 * sending to another thread queues a record and blocks until the owner answers, serving incoming
 * sends meanwhile. Retrieval serves sent messages, then looks for posted ones, quit, input, paint,
 * hover and timers. A thread about to sleep must note the wake count, look for work, then arm the
 * wake-up and poll, in that order. Timers and message times read one clock, which tests can
 * replace.
 */
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "platform/Win32Errors.h"
#include "platform/text/Utf8.h"
#include "platform/window/TestClock.h"
#include "platform/window/WaitSource.h"
#include "platform/window/Window.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

Queue::Queue(DWORD thread_id) : thread_id(thread_id) {
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) throw std::runtime_error("eventfd failed");
}

Queue::~Queue() {
  close(wake_fd);
}

// The count and the flag pair up as in Dekker's algorithm (all sequentially
// consistent): a waker counts and then looks for a sleeper, the owner says
// it sleeps and then looks at the count, so one of them sees the other.
void Queue::Wake() {
  // Counts even when nobody sleeps: the owner compares this number before it polls, so a busy
  // owner costs its wakers no system call. The exchange lets just the first waker of a sleep write
  // the descriptor.
  wakes.fetch_add(1);
  if (sleeping.load() && !wake_written.exchange(true)) {
    uint64_t one = 1;
    (void)!write(wake_fd, &one, sizeof one);
  }
}

// Must run before the owner looks for work, not after. Say it notes 5 wakes and finds nothing,
// then a post makes it 6: ArmWake sees 6 against 5 and refuses the sleep. Drained after the look,
// that post would count as seen and be slept through.
void Queue::DrainWake() {
  if (sleeping.load(std::memory_order_relaxed)) sleeping.store(false);
  wakes_seen = wakes.load();
}

bool Queue::ArmWake() {
  // A write still on its way from an earlier sleep only wakes this one early.
  wake_written.store(false);
  // Set after wake_written is cleared: a waker that sees the sleeper must also find the way free
  // to write, or it would skip the write and the poll would go on sleeping.
  sleeping.store(true);
  if (wakes.load() == wakes_seen) return true;
  // Not an error: the caller then polls with a zero timeout and goes back to look for work.
  sleeping.store(false);
  return false;
}

void Queue::DisarmWake(bool readable) {
  sleeping.store(false);
  // Reading sets the eventfd back to zero; left unread, it would make each later poll return at
  // once.
  if (readable) {
    uint64_t count;
    (void)!read(wake_fd, &count, sizeof count);
  }
}

namespace {

std::atomic<bool> g_test_clock{false};
std::atomic<int64_t> g_test_now_ms{0};

}  // namespace

// Time points from the two clocks don't compare, so a timer set under one has no useful due time
// under the other.
Clock::time_point Now() {
  if (!g_test_clock.load(std::memory_order_relaxed)) return Clock::now();
  return Clock::time_point(std::chrono::milliseconds(g_test_now_ms.load()));
}

DWORD TickCount() {
  // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; compare two
  // values by unsigned subtraction.
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Now().time_since_epoch()).count());
}

namespace {

struct QueueRegistry {
  std::mutex mu;
  // Weak, so that an entry doesn't keep the queue of an ended thread alive; the owner's
  // QueueHolder has the lasting reference.
  std::unordered_map<DWORD, std::weak_ptr<Queue>> by_thread;
};

QueueRegistry& Registry() {
  // Allocated and never deleted, so threads that end late in process exit can still unregister.
  static auto* registry = new QueueRegistry;
  return *registry;
}

// At thread end the thread's windows die without messages, messages sent
// to them return 0, and everything still queued is dropped.
void EndThread(const std::shared_ptr<Queue>& queue) {
  auto windows = TakeWindowsOf(*queue);
  std::vector<PostedMessage> dropped;
  std::deque<std::shared_ptr<SentMessage>> sent;
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    // Set under the lock that Post and SendAcross check before they push, so nothing can enter
    // after the lists are emptied below.
    queue->dead = true;
    for (auto& window : windows)
      window->alive = false;
    // Copied out and dropped after the lock is released: a drop function that posts or sends may
    // need this same non-recursive mutex.
    dropped.assign(queue->posted.begin(), queue->posted.end());
    queue->posted.clear();
    sent.swap(queue->sent);
    queue->timers.clear();
  }
  for (auto& message : sent) {
    auto sender = message->sender;
    message->result = 0;
    // Stored after the result; the release pairs with the acquire in SendAcross, so a sender that
    // sees done also sees the 0.
    message->done.store(true, std::memory_order_release);
    sender->Wake();
  }
  RunDrops(dropped);
  std::lock_guard<std::mutex> lock(Registry().mu);
  auto it = Registry().by_thread.find(queue->thread_id);
  // Erases just its own entry; another queue registered under the same thread id stays.
  if (it != Registry().by_thread.end() && it->second.lock() == queue) {
    Registry().by_thread.erase(it);
  }
}

struct QueueHolder {
  // Runs as the thread's locals are destroyed, which is what starts the cleanup. A thread that
  // never asked for a queue has nothing to end.
  ~QueueHolder() {
    if (queue) EndThread(queue);
  }
  std::shared_ptr<Queue> queue;
};
thread_local QueueHolder t_queue;

bool InRange(UINT message, UINT filter_min, UINT filter_max) {
  // Two zeros mean no filter. Otherwise both ends are included, so equal values pick one message,
  // and a minimum above the maximum matches nothing.
  if (filter_min == 0 && filter_max == 0) return true;
  return message >= filter_min && message <= filter_max;
}

bool Matches(HWND message_hwnd, UINT message, HWND filter, UINT filter_min, UINT filter_max) {
  // Three kinds of filter: -1 takes just messages without a window, null takes those of any window
  // or none, and a handle takes exact matches, so messages of its child windows stay queued.
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (message_hwnd) return false;
  } else if (filter && message_hwnd != filter) {
    return false;
  }
  return InRange(message, filter_min, filter_max);
}

HWND kThreadOnly = reinterpret_cast<HWND>(-1);

bool ValidFilter(HWND filter) {
  if (filter && filter != kThreadOnly && !IsWindow(filter)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return true;
}

// Milliseconds until the first timer is due, for poll(); -1 when none.
int TimerWaitLocked(const Queue& queue) {
  // The caller holds queue.mu. Here -1 is poll's "no timeout", so the thread sleeps until
  // something else wakes it.
  if (queue.timers.empty()) return -1;
  auto first = std::min_element(queue.timers.begin(), queue.timers.end(),
                                [](const Timer& a, const Timer& b) { return a.due < b.due; });
  auto left = first->due - Now();
  if (left <= Clock::duration::zero()) return 0;
  if (g_test_clock.load(std::memory_order_relaxed)) return -1;  // AdvanceClock wakes us
  // Rounded up: with 0.4 ms left, rounding down would give 0 and the thread would spin until the
  // timer came due, while 1 sleeps past it.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Finds the next message for the filter: posted messages first, then
// WM_QUIT, then a due timer. *wait_ms tells how long until a timer is due.
bool RetrieveLate(Queue& queue,
                  MSG* out,
                  HWND filter,
                  UINT filter_min,
                  UINT filter_max,
                  bool remove,
                  int* wait_ms);

// The first posted message the filter takes.
bool TakePostedLocked(Queue& queue,
                      MSG* out,
                      HWND filter,
                      UINT filter_min,
                      UINT filter_max,
                      bool remove) {
  // Oldest first. Messages the filter skips keep their place for a later call.
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!Matches(it->msg.hwnd, it->msg.message, filter, filter_min, filter_max)) continue;
    *out = it->msg;
    if (remove) {
      // Remembers a removed message that has a drop function, so DispatchMessage can release its
      // cargo if the window dies in between. Removing one without a drop function forgets the
      // earlier one.
      queue.has_last_retrieved = it->on_drop != nullptr;
      if (queue.has_last_retrieved) queue.last_retrieved = *it;
      queue.posted.erase(it);
    }
    return true;
  }
  return false;
}

bool Retrieve(Queue& queue,
              MSG* out,
              HWND filter,
              UINT filter_min,
              UINT filter_max,
              bool remove,
              int* wait_ms) {
  // Called without the lock, since the window procedures it runs may post to this same queue.
  ServeSent(queue);
  {
    std::lock_guard<std::mutex> lock(queue.mu);
    if (TakePostedLocked(queue, out, filter, filter_min, filter_max, remove)) return true;
    // Quit is a flag, not a queued message, so it shows up once no posted message matches. Just
    // the message range is checked: a window filter doesn't hold it back.
    if (queue.quit && InRange(WM_QUIT, filter_min, filter_max)) {
      *out = MSG{};
      out->message = WM_QUIT;
      out->wParam = static_cast<WPARAM>(queue.quit_code);
      out->time = TickCount();
      // A peek without removal leaves the flag set, and the next retrieval reports quit again.
      if (remove) queue.quit = false;
      return true;
    }
  }
  // The lock is released by now because this call takes it again for the timers.
  if (RetrieveLate(queue, out, filter, filter_min, filter_max, remove, wait_ms)) return true;
  // Turning input into messages may post (WM_MOUSELEAVE): those count now.
  std::lock_guard<std::mutex> lock(queue.mu);
  return TakePostedLocked(queue, out, filter, filter_min, filter_max, remove);
}

// Input, WM_PAINT, WM_MOUSEHOVER and WM_TIMER, which are made when asked for.
bool RetrieveLate(Queue& queue,
                  MSG* out,
                  HWND filter,
                  UINT filter_min,
                  UINT filter_max,
                  bool remove,
                  int* wait_ms) {
  if (TakeInput(queue, out, filter, filter_min, filter_max, remove)) return true;
  if (InRange(WM_PAINT, filter_min, filter_max)) {
    // Nothing is taken off here even when remove is set: WM_PAINT comes back for as long as
    // NextToPaint names a window.
    if (HWND hwnd = NextToPaint(queue)) {
      if (Matches(hwnd, WM_PAINT, filter, filter_min, filter_max) || !filter) {
        *out = MSG{};
        out->hwnd = hwnd;
        out->message = WM_PAINT;
        out->time = TickCount();
        return true;
      }
    }
  }
  // -1 means no hover is pending; otherwise the milliseconds left, merged into the wait below.
  int hover_wait = -1;
  if (InRange(WM_MOUSEHOVER, filter_min, filter_max) && HoverDue(queue, out, remove, &hover_wait) &&
      Matches(out->hwnd, out->message, filter, filter_min, filter_max)) {
    return true;
  }
  std::lock_guard<std::mutex> lock(queue.mu);
  auto now = Now();
  Timer* due = nullptr;
  for (auto& timer : queue.timers) {
    if (timer.due > now) continue;
    HWND hwnd = timer.hwnd;
    if (!Matches(hwnd, WM_TIMER, filter, filter_min, filter_max)) continue;
    // Of several due timers the one due longest wins, so a short timer can't starve the others.
    if (!due || timer.due < due->due) due = &timer;
  }
  if (due) {
    *out = MSG{};
    out->hwnd = due->hwnd;
    out->message = WM_TIMER;
    out->wParam = due->id;
    out->lParam = reinterpret_cast<LPARAM>(due->proc);
    out->time = TickCount();
    // Counted from now, not from the old due time, so missed ticks merge into one. A 100 ms timer
    // due at 1000 but retrieved at 1350 gives one message and is next due at 1450.
    if (remove) due->due = now + std::chrono::milliseconds(due->elapse);
    // The timer may be killed by the time the message is dispatched.
    return true;
  }
  // Null when the caller won't sleep, as in PeekMessage.
  if (wait_ms) {
    *wait_ms = TimerWaitLocked(queue);
    // Takes the shorter wait, with a negative one meaning none: timers -1 and hover 300 give 300,
    // timers 50 and hover 300 give 50.
    if (hover_wait >= 0 && (*wait_ms < 0 || hover_wait < *wait_ms)) *wait_ms = hover_wait;
  }
  return false;
}

// Whether a retrieval would find anything at all; serves sent messages.
bool HasInput(Queue& queue, int* wait_ms) {
  ServeSent(queue);
  {
    std::lock_guard<std::mutex> lock(queue.mu);
    // Sent messages are looked at again because one may have arrived since ServeSent returned.
    if (!queue.posted.empty() || queue.quit || !queue.sent.empty() || !queue.input.empty()) {
      return true;
    }
  }
  if (!queue.ready_input.empty() || NextToPaint(queue)) return true;
  MSG hover;
  int hover_wait = -1;
  // Asks without removing, so the hover message is still there for the retrieval that follows.
  if (HoverDue(queue, &hover, false, &hover_wait)) return true;
  std::lock_guard<std::mutex> lock(queue.mu);
  int wait = TimerWaitLocked(queue);
  if (hover_wait >= 0 && (wait < 0 || hover_wait < wait)) wait = hover_wait;
  // Zero means a timer is already due, which counts as input although no message exists yet.
  if (wait == 0) return true;
  if (wait_ms) *wait_ms = wait;
  return false;
}

// The wake-up descriptor and the thread's wait sources, as one thing to
// poll; every wait of the message functions sleeps on it.
class QueueWait : public platform::ExtraWait {
 public:
  explicit QueueWait(Queue& queue) : queue_(queue), sources_(queue.wait_sources) {}

  bool Ready(int* max_wait_ms) override {
    queue_.DrainWake();
    return HasInput(queue_, max_wait_ms);
  }
  void Prepare(std::vector<pollfd>* fds, int* timeout_ms) override {
    // Sources added or removed by a dispatch count from the next sleep.
    sources_ = queue_.wait_sources;
    starts_.clear();
    // The vector may already hold the caller's entries, so positions are kept absolute and made
    // relative in Dispatch.
    base_ = fds->size();
    fds->push_back(pollfd{queue_.wake_fd, POLLIN, 0});
    // Records where each source's entries begin, plus a final end mark. With base_ 2 and one
    // source adding two entries, starts_ becomes 3, 5, and Dispatch hands that source the 2
    // entries at offset 1.
    for (auto* source : sources_) {
      starts_.push_back(fds->size());
      source->Prepare(fds, timeout_ms);
    }
    starts_.push_back(fds->size());
    // Last, so that nothing between the look and the poll can miss a wake-up.
    if (!queue_.ArmWake()) *timeout_ms = 0;
  }
  void Dispatch(std::span<const pollfd> fds) override {
    // fds starts at the wake-up descriptor.
    queue_.DisarmWake(!fds.empty() && (fds[0].revents & POLLIN));
    for (size_t i = 0; i < sources_.size(); ++i)
      sources_[i]->Dispatch(fds.subspan(starts_[i] - base_, starts_[i + 1] - starts_[i]));
  }

 private:
  Queue& queue_;
  std::vector<platform::WaitSource*> sources_;
  std::vector<size_t> starts_;
  size_t base_ = 0;
};

// For a wait that takes only sent messages: serves them as they come and
// counts as ready once it has served one. Posted messages, input, timers and
// the wait sources stay where they are and do not end the wait.
class SentOnlyWait : public platform::ExtraWait {
 public:
  explicit SentOnlyWait(Queue& queue) : queue_(queue) {}

  bool Ready(int*) override {
    queue_.DrainWake();
    bool had;
    {
      std::lock_guard<std::mutex> lock(queue_.mu);
      // Noted before serving, because ServeSent leaves the list empty.
      had = !queue_.sent.empty();
    }
    ServeSent(queue_);
    return had;
  }
  void Prepare(std::vector<pollfd>* fds, int* timeout_ms) override {
    fds->push_back(pollfd{queue_.wake_fd, POLLIN, 0});
    // As in QueueWait: a sender writes the descriptor only to a sleeper.
    if (!queue_.ArmWake()) *timeout_ms = 0;
  }
  void Dispatch(std::span<const pollfd> fds) override {
    queue_.DisarmWake(!fds.empty() && (fds[0].revents & POLLIN));
  }

 private:
  Queue& queue_;
};

// Sleeps on the wake-up descriptor and the thread's wait sources.
void Sleep(Queue& queue, int timeout_ms) {
  QueueWait wait(queue);
  std::vector<pollfd> fds;
  wait.Prepare(&fds, &timeout_ms);
  // A signal restarts the poll with the same full timeout. Waking late or early does no harm to
  // the callers, which look again and work out a new wait.
  while (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno == EINTR) {
  }
  wait.Dispatch(fds);
}

}  // namespace

void SleepUntilWoken(Queue& queue, int timeout_ms) {
  Sleep(queue, timeout_ms);
}

namespace {

// On failure on_drop is not called, so whatever the message carries still belongs to the caller.
bool Post(const std::shared_ptr<Queue>& queue,
          const std::shared_ptr<Window>& window,
          HWND hwnd,
          UINT message,
          WPARAM wParam,
          LPARAM lParam,
          MessageDropFn on_drop) {
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    // Checked under the lock that EndThread holds while it marks both, so a message is either
    // refused here or dropped there, not lost.
    if (queue->dead || (window && !window->alive)) {
      SetLastError(window ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID);
      return false;
    }
    // A full queue refuses new messages and keeps the old ones.
    if (queue->posted.size() >= kPostedLimit) {
      SetLastError(ERROR_NOT_ENOUGH_QUOTA);
      return false;
    }
    PostedMessage posted;
    posted.msg.hwnd = hwnd;
    posted.msg.message = message;
    posted.msg.wParam = wParam;
    posted.msg.lParam = lParam;
    posted.msg.time = TickCount();
    posted.on_drop = on_drop;
    queue->posted.push_back(posted);
  }
  // After the lock is released, so the woken thread doesn't run straight into it.
  queue->Wake();
  return true;
}

bool SameMessage(const MSG& a, const MSG& b) {
  return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam &&
         a.lParam == b.lParam && a.time == b.time;
}

}  // namespace

// The first call on a thread creates and registers its queue; until then other threads can't post
// to it by thread id.
std::shared_ptr<Queue> CurrentQueue() {
  if (!t_queue.queue) {
    t_queue.queue = std::make_shared<Queue>(GetCurrentThreadId());
    std::lock_guard<std::mutex> lock(Registry().mu);
    Registry().by_thread[t_queue.queue->thread_id] = t_queue.queue;
  }
  return t_queue.queue;
}

std::shared_ptr<Queue> QueueOfThread(DWORD thread_id) {
  std::lock_guard<std::mutex> lock(Registry().mu);
  auto it = Registry().by_thread.find(thread_id);
  // Null both for a thread without a queue and for one whose queue has already gone.
  return it == Registry().by_thread.end() ? nullptr : it->second.lock();
}

void ServeSent(Queue& queue) {
  // Goes on until the list is empty, including messages that arrive while it works. Each is taken
  // out under the lock but run without it, so a procedure may send, post or pump messages itself.
  for (;;) {
    std::shared_ptr<SentMessage> message;
    {
      std::lock_guard<std::mutex> lock(queue.mu);
      if (queue.sent.empty()) return;
      message = queue.sent.front();
      queue.sent.pop_front();
    }
    // The sender is released even when the procedure throws.
    struct Reply {
      ~Reply() {
        auto sender = message->sender;
        message->done.store(true, std::memory_order_release);
        sender->Wake();
      }
      SentMessage* message;
    } reply{message.get()};
    if (message->task) {
      message->result = message->task();
      // Leaving the loop body here also runs the Reply destructor, after the result is stored.
      continue;
    }
    auto window = LookupWindow(message->hwnd);
    // If the window has gone or belongs to another queue, no procedure runs, but the sender is
    // still released.
    if (window && window->queue.get() == &queue) {
      message->result = Send(*window, message->message, message->wParam, message->lParam);
    }
  }
}

bool IsOwnThread(const Window& window) {
  return window.queue == CurrentQueue();
}

namespace {

// Queues a sent message (or task) on the window's thread and serves what is
// sent to this thread until it is answered.
LRESULT SendAcross(const std::shared_ptr<Window>& window, std::shared_ptr<SentMessage> sent) {
  auto me = CurrentQueue();
  // Set before the message is queued, since the receiver may answer and wake the sender at once.
  sent->sender = me;
  {
    std::lock_guard<std::mutex> lock(window->queue->mu);
    // Pairs with EndThread: a message that gets past this check is in the list before the queue
    // dies, so it is answered either by ServeSent or with 0, and the loop below ends.
    if (window->queue->dead || !window->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    window->queue->sent.push_back(sent);
  }
  window->queue->Wake();
  // Serve what others send to this thread meanwhile, so that two threads
  // sending to each other both get their answers.
  while (!sent->done.load(std::memory_order_acquire)) {
    me->DrainWake();
    ServeSent(*me);
    if (sent->done.load(std::memory_order_acquire)) break;
    // No timeout is needed: a reply that comes after the check above raises the wake count, so
    // this sleep ends at once. The thread's wait sources still run here, while its posted messages
    // stay queued.
    Sleep(*me, -1);
  }
  return sent->result;
}

}  // namespace

// Also works on the owner's own thread: the task goes into its own list and the waiting loop
// serves it after those sent earlier. Returns 0 without running the task if the window is dead.
LRESULT RunOnOwner(const std::shared_ptr<Window>& window, std::function<LRESULT()> task) {
  auto sent = std::make_shared<SentMessage>();
  sent->task = std::move(task);
  sent->hwnd = window->hwnd;
  return SendAcross(window, std::move(sent));
}

void WakeAllQueues() {
  std::vector<std::shared_ptr<Queue>> queues;
  {
    std::lock_guard<std::mutex> lock(Registry().mu);
    for (auto& [id, weak] : Registry().by_thread) {
      // The strong references keep each queue and its descriptor alive after the registry lock is
      // released.
      if (auto queue = weak.lock()) queues.push_back(queue);
    }
  }
  for (auto& queue : queues)
    queue->Wake();
}

}  // namespace platform::window_core

using namespace platform::window_core;

namespace platform {

namespace {

std::mutex g_test_clock_mu;
int g_test_clock_users = 0;  // under g_test_clock_mu
bool g_test_clock_started = false;

void TestClockOn() {
  std::lock_guard<std::mutex> lock(g_test_clock_mu);
  // Uses nest: just the first switches the clock over, and the last TestClockOff switches it back.
  if (g_test_clock_users++ > 0) return;
  // Sets the starting time once per process; a later use goes on from where the test time stood,
  // so it doesn't jump back.
  if (!g_test_clock_started) {
    g_test_now_ms.store(1000000);
    g_test_clock_started = true;
  }
  g_test_clock.store(true);
}

void TestClockOff() {
  {
    std::lock_guard<std::mutex> lock(g_test_clock_mu);
    if (--g_test_clock_users > 0) return;
    g_test_clock.store(false);
  }
  // Waits that sleep until the clock moves take their time from the real
  // clock from now on.
  WakeAllQueues();
}

}  // namespace

void UseTestClock() {
  TestClockOn();
}

ScopedTestClock::ScopedTestClock() {
  TestClockOn();
}

ScopedTestClock::~ScopedTestClock() {
  TestClockOff();
}

bool UsingTestClock() {
  return g_test_clock.load();
}

void AdvanceClock(uint32_t milliseconds) {
  // Waits under the test clock have no timer timeout, so sleepers must be woken to look again. A
  // 50 ms timer set at 1000000 stays asleep after an advance of 49 and is due after 1 more.
  g_test_now_ms.fetch_add(milliseconds);
  WakeAllQueues();
}

// Belongs to the calling thread's queue and is stored as a bare pointer: remove it on the same
// thread before it is destroyed.
void AddWaitSource(WaitSource* source) {
  CurrentQueue()->wait_sources.push_back(source);
}

void RemoveWaitSource(WaitSource* source) {
  auto& sources = CurrentQueue()->wait_sources;
  // Removes repeated entries too; an unknown source changes nothing.
  sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

bool PostMessageWithDrop(HWND hwnd,
                         UINT message,
                         WPARAM wParam,
                         LPARAM lParam,
                         MessageDropFn on_drop) {
  // Without a window the message goes to the calling thread's own queue.
  if (!hwnd) return Post(CurrentQueue(), nullptr, nullptr, message, wParam, lParam, on_drop);
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return Post(window->queue, window, hwnd, message, wParam, lParam, on_drop);
}

}  // namespace platform

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return platform::PostMessageWithDrop(hwnd, message, wParam, lParam, nullptr) ? TRUE : FALSE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  auto queue = QueueOfThread(threadId);
  if (!queue) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return Post(queue, nullptr, nullptr, message, wParam, lParam, nullptr) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // On the window's own thread this is a direct call that doesn't go through the queue, so it
  // overtakes messages already posted.
  if (window->queue == CurrentQueue()) return Send(*window, message, wParam, lParam);
  auto sent = std::make_shared<SentMessage>();
  sent->hwnd = hwnd;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  return SendAcross(window, std::move(sent));
}

void PostQuitMessage(int exitCode) {
  auto queue = CurrentQueue();
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    // Messages posted after this call are still delivered before WM_QUIT, and a second call before
    // retrieval just replaces the exit code.
    queue->quit = true;
    queue->quit_code = exitCode;
  }
  queue->Wake();
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // -1 counts as true in a plain while loop, so callers have to test for it separately from the
    // FALSE of WM_QUIT.
    return -1;
  }
  if (!ValidFilter(hwnd)) return -1;
  auto queue = CurrentQueue();
  for (;;) {
    // Before the retrieval, so that a message arriving between it and the sleep ends the sleep.
    queue->DrainWake();
    int wait_ms = -1;
    if (Retrieve(*queue, msg, hwnd, filterMin, filterMax, true, &wait_ms)) {
      queue->message_time = msg->time;
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    Sleep(*queue, wait_ms);
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ValidFilter(hwnd)) return FALSE;
  auto queue = CurrentQueue();
  if (!Retrieve(*queue, msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, nullptr)) {
    return FALSE;
  }
  if (removeFlags & PM_REMOVE) queue->message_time = msg->time;
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  auto queue = CurrentQueue();
  platform::MessageDropFn on_drop = nullptr;
  // Claimed at most once. If the window is alive, its procedure takes over the cargo and the drop
  // function isn't called.
  if (queue->has_last_retrieved && SameMessage(queue->last_retrieved.msg, *msg)) {
    on_drop = queue->last_retrieved.on_drop;
    queue->has_last_retrieved = false;
  }
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure that SetTimer registered is ever called: lParam of a
    // posted WM_TIMER is not trusted as code.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    bool registered = false;
    {
      std::lock_guard<std::mutex> lock(queue->mu);
      for (const auto& timer : queue->timers) {
        if (timer.hwnd == msg->hwnd && timer.id == msg->wParam && timer.proc == proc) {
          registered = true;
        }
      }
    }
    // Also covers a timer killed or given another procedure between retrieval and dispatch.
    if (!registered) return 0;
    // Called after the lock is released, so the procedure may set or kill timers on this queue.
    proc(msg->hwnd, WM_TIMER, msg->wParam, TickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  auto window = LookupWindow(msg->hwnd);
  if (!window) {
    // Retrieved while alive, dead before dispatch: its cargo is dropped.
    if (on_drop) on_drop(msg->message, msg->wParam, msg->lParam);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (window->queue != queue) {
    SetLastError(ERROR_ACCESS_DENIED);  // another thread's window
    return 0;
  }
  return CallProc(*window, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  auto queue = CurrentQueue();
  // Just the key message that the stored text belongs to is translated. The characters are posted,
  // so they are retrieved before later input; a two-byte "é" gives one message with wParam 0xE9.
  if (!SameMessage(queue->key_message, *msg) || queue->key_text.empty()) return FALSE;
  UINT char_message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  // One character message per code point, wParam the code point.
  for (char32_t code : platform::DecodeUtf8(queue->key_text))
    PostMessage(msg->hwnd, char_message, code, msg->lParam);
  // Translating the same message twice must not post its characters twice.
  queue->key_text.clear();
  return TRUE;
}

BOOL WaitMessage() {
  auto queue = CurrentQueue();
  for (;;) {
    queue->DrainWake();
    int wait_ms = -1;
    // Returns with the message still in place; sent messages have been served along the way, and
    // these alone don't end the wait.
    if (HasInput(*queue, &wait_ms)) return TRUE;
    Sleep(*queue, wait_ms);
  }
}

DWORD MsgWaitForMultipleObjects(DWORD count,
                                const HANDLE* handles,
                                BOOL waitAll,
                                DWORD milliseconds,
                                DWORD wakeMask) {
  // With no handles there is nothing to wait for together, so waitAll is accepted then.
  if (waitAll && count > 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  // An exact comparison: this flag combined with others gets the full wait, which doesn't tell the
  // remaining flags apart.
  if (wakeMask == QS_SENDMESSAGE) {
    SentOnlyWait wait(*CurrentQueue());
    return platform::WaitForEventsOr(count, handles, milliseconds, &wait);
  }
  QueueWait wait(*CurrentQueue());
  return platform::WaitForEventsOr(count, handles, milliseconds, &wait);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  // An elapse of 0 becomes the minimum, so a timer is not due again the moment it is retrieved.
  elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  std::shared_ptr<Window> window;
  std::shared_ptr<Queue> queue;
  if (hwnd) {
    window = LookupWindow(hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // The timer lives in the owner's queue, so another thread can set it and the owner still gets
    // the messages.
    queue = window->queue;
  } else {
    queue = CurrentQueue();
  }
  UINT_PTR result;
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    // The window may have died between the lookup and taking the lock.
    if (window && !window->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // Setting a known id again restarts that timer instead of adding a second one. Id 0 without a
    // window never matches, so each such call makes a new timer.
    auto it = std::find_if(queue->timers.begin(), queue->timers.end(), [&](const Timer& timer) {
      return timer.hwnd == hwnd && timer.id == id && (hwnd || id != 0);
    });
    if (it == queue->timers.end()) {
      Timer timer;
      timer.hwnd = hwnd;
      // A thread timer with an unknown id gets a new one, as on Windows.
      timer.id = hwnd ? id : queue->next_thread_timer++;
      queue->timers.push_back(timer);
      it = queue->timers.end() - 1;
    }
    it->elapse = elapse;
    it->proc = proc;
    it->due = Now() + std::chrono::milliseconds(elapse);
    // A return of 0 means failure, so a window timer with id 0 is reported as 1, while its stored
    // id and the wParam of its messages stay 0.
    result = hwnd ? (id ? id : 1) : it->id;
  }
  // The owner recomputes how long it may sleep.
  queue->Wake();
  return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<Queue> queue;
  if (hwnd) {
    auto window = LookupWindow(hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    queue = window->queue;
  } else {
    queue = CurrentQueue();
  }
  std::lock_guard<std::mutex> lock(queue->mu);
  auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                         [&](const Timer& timer) { return timer.hwnd == hwnd && timer.id == id; });
  if (it == queue->timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // No queued message needs clearing, as WM_TIMER is made on retrieval. Nor is a wake needed: an
  // owner sleeping towards this timer wakes early, finds nothing and sleeps again.
  queue->timers.erase(it);
  return TRUE;
}
