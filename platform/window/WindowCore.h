#pragma once
// Internal to platform/window: the window table and the per-thread message
// queues that Window.cpp and MessageQueue.cpp share.
//
// Lock order: WindowTable::mu before Queue::mu. No lock is held while a
// window procedure, a timer procedure or a drop function runs.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window/Backend.h"
#include "platform/window/Window.h"
#include "platform/window/WindowDrawing.h"

namespace platform {
class WaitSource;
}

namespace platform::window_core {

using Clock = std::chrono::steady_clock;

struct Queue;
struct ScrollBarSet;  // ScrollBars.cpp

struct WindowClass {
  std::string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wnd_extra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  HICON icon_small = nullptr;
  int live_windows = 0;  // guarded by WindowTable::mu
  bool system = false;
};

// A shown top-level's presence on the display (Backend.h).
using TopLevelHost = platform::TopLevelHost;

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
  HWND owner = nullptr;
  RECT rect;                        // in the parent's client coordinates; screen for top-levels
  RECT client;                      // relative to rect's top-left corner
  cairo_region_t* shape = nullptr;  // relative to rect; owned
  BYTE alpha = 255;
  HICON icon_big = nullptr;  // WM_SETICON's; the class's when null
  HICON icon_small = nullptr;
  bool fading = false;  // AnimateWindow applies alpha without WS_EX_LAYERED
  bool redraw_off = false;
  void* object = nullptr;
  std::map<std::string, void*> props;
  RECT normal_rect;  // the restored rect while minimized or maximized
  POINT min_position{-1, -1};
  POINT max_position{-1, -1};
  HWND last_active_popup = nullptr;
  std::shared_ptr<TopLevelHost> host;
  std::shared_ptr<ScrollBarSet> scroll_bars;  // made on first use
  WORD ui_state = 0;  // UISF_ flags; a child starts with its parent's
  // Last shown with SWP_NOACTIVATE.
  bool shown_inactive = false;

  // Guarded by the owning queue's mu: false once messages may no longer be
  // queued for the window.
  bool alive = true;

  // Touched only by the owning thread.
  bool destroying = false;
  cairo_region_t* update = nullptr;  // client coordinates
  bool erase_pending = false;
  bool ncpaint_pending = false;

  ~Window();
};

struct PostedMessage {
  MSG msg;
  MessageDropFn on_drop = nullptr;
};

struct SentMessage {
  // A call that sends messages, run on the owning thread instead of a
  // message (cross-thread SetWindowPos, ShowWindow, ...).
  std::function<LRESULT()> task;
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

// Raw input as a backend reports it; it becomes a message when retrieved,
// so capture and focus set by earlier messages apply.
struct InputEvent {
  enum Kind {
    kMove,
    kButtonDown,
    kButtonUp,
    kWheel,
    kKeyDown,
    kKeyUp,
    kLeave,             // the pointer went to another thread's window or nowhere
    kOtherApplication,  // another application took the front
    kDrop               // files dropped at pt
  } kind = kMove;
  POINT pt;        // screen
  int button = 0;  // 0 left, 1 right, 2 middle
  int wheel = 0;
  UINT vk = 0;
  UINT scan = 0;
  std::string text;  // what a key types, UTF-8
  DWORD time = 0;
  std::vector<std::string> paths;  // what a drop brings
};

struct Hook {
  int id = 0;
  void* handle = nullptr;
  LRESULT (*proc)(int, WPARAM, LPARAM) = nullptr;
};

// One thread's message queue. Other threads only push (posted or sent
// messages, timers) under mu and then Wake(); the owning thread retrieves.
struct Queue {
  explicit Queue(DWORD thread_id);
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Wake() costs a system call only while the owner sleeps (between
  // ArmWake and DisarmWake); otherwise the owner finds the work when it
  // next looks, as DrainWake's count of wake-ups tells it.
  void Wake();
  // Owner: before it looks for work.
  void DrainWake();
  // Owner, just before it sleeps: false when a wake-up came since
  // DrainWake, and the sleep must not start.
  bool ArmWake();
  // Owner, after the sleep; `readable`: the poll saw wake_fd ready.
  void DisarmWake(bool readable);

  const DWORD thread_id;
  int wake_fd = -1;
  std::atomic<uint64_t> wakes{0};
  std::atomic<bool> sleeping{false};
  std::atomic<bool> wake_written{false};  // wake_fd was written this sleep
  uint64_t wakes_seen = 0;                // owner only

  std::mutex mu;
  std::deque<PostedMessage> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  bool dead = false;  // the thread has ended
  UINT_PTR next_thread_timer = 0x7F00;

  std::deque<InputEvent> input;
  // Set when a window of the thread may need WM_PAINT.
  std::atomic<bool> paint_hint{false};

  // Owning thread only: the last message retrieved with a drop function, so
  // that DispatchMessage can drop it if its window died in between.
  PostedMessage last_retrieved;
  bool has_last_retrieved = false;

  // Owning thread only.
  struct ReadyInput {
    MSG msg;
    int key = -1;  // the key or button whose state the message changes
    bool down = false;
    std::string text;
  };
  std::deque<ReadyInput> ready_input;  // input already turned into messages
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  BYTE key_state[256] = {};
  HWND mouse_over = nullptr;
  struct Tracking {
    HWND hwnd = nullptr;
    DWORD flags = 0;
    DWORD hover_ms = 400;
    Clock::time_point hover_due;
    POINT anchor;
  } tracking;
  struct LastClick {
    HWND hwnd = nullptr;
    UINT message = 0;
    DWORD time = 0;
    POINT pt;
    bool was_double = false;
  } last_click;
  std::vector<Hook> hooks;
  bool in_hook = false;
  std::vector<platform::WaitSource*> wait_sources;
  HCURSOR cursor = nullptr;
  DWORD message_time = 0;
  MSG key_message;  // the last key message retrieved, and what it types
  std::string key_text;
  int modal_depth = 0;
  std::atomic<int> cursor_count{0};  // ShowCursor's; others read it
};

constexpr size_t kPostedLimit = 10000;

struct WindowTable {
  std::mutex mu;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
  std::vector<std::shared_ptr<WindowClass>> classes;
  uintptr_t next_handle = 0x10000;
  ATOM next_atom = 0xC000;
  std::vector<HWND> top_levels;  // front to back, the topmost band first
  HWND foreground = nullptr;     // null while another application is in front
  HWND capture = nullptr;        // the process's capture window, if any
  DWORD last_mouse_thread = 0;   // whose queue the last pointer event went to
  BYTE async_keys[256] = {};
  POINT cursor;     // the pointer, in screen coordinates
  int buttons = 0;  // bit per button held
};

WindowTable& Windows();
std::shared_ptr<Window> LookupWindow(HWND hwnd);

// The calling thread's queue, made on first use.
std::shared_ptr<Queue> CurrentQueue();
std::shared_ptr<Queue> QueueOfThread(DWORD thread_id);

// Calls the window procedure, bounded in depth: a procedure that sends to
// itself without end stops at kMaxCallDepth with a log line.
LRESULT CallProc(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
// A sent message on the owning thread: CallProc, then WH_CALLWNDPROCRET.
LRESULT Send(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
constexpr int kMaxCallDepth = 256;
// Runs `task` on the window's owning thread, blocking like SendMessage.
LRESULT RunOnOwner(const std::shared_ptr<Window>& window, std::function<LRESULT()> task);
bool IsOwnThread(const Window& window);
// Runs every message waiting to be sent to this thread's windows.
void ServeSent(Queue& queue);
// Sleeps until something wakes the queue (a post, a send, a wait source,
// the test clock moving) or `timeout_ms` pass (-1: no limit). Retrieves
// nothing. The caller drains the wake-up (Queue::DrainWake) before it looks
// for work, never between that look and this sleep: a wake-up drained there
// would be lost, and the sleep would miss the work it announced.
void SleepUntilWoken(Queue& queue, int timeout_ms);
// Takes the window out of the table and its queue; queued messages for it
// are dropped and returned for their drop functions to run unlocked.
std::vector<PostedMessage> RetireWindow(const std::shared_ptr<Window>& window);
// At thread end: retires every window of the queue without messages.
std::vector<std::shared_ptr<Window>> TakeWindowsOf(const Queue& queue);

void RunDrops(const std::vector<PostedMessage>& dropped);
// The core clock: real, or the test clock while it is on.
Clock::time_point Now();
DWORD TickCount();
void WakeAllQueues();

// Geometry helpers (Geometry.cpp), all under WindowTable::mu.
POINT ClientOriginLocked(const Window& window);  // screen
RECT ScreenRectLocked(const Window& window);
HWND TopLevelOfLocked(HWND hwnd);
bool IsVisibleLocked(const Window& window);  // it and all ancestors
std::shared_ptr<Window> FindLocked(HWND hwnd);
// FindLocked without taking a reference, for reads that end before the lock
// is let go (the paint and geometry paths look windows up by the dozen).
Window* PeekLocked(HWND hwnd);
// FindLocked, with ERROR_INVALID_WINDOW_HANDLE for a dead handle.
std::shared_ptr<Window> FindOrFailLocked(HWND hwnd);
void LinkTopLevelLocked(Window& window);
void UnlinkTopLevelLocked(HWND hwnd);
// Sizes, placement and the first show of a new window (after WM_CREATE).
void FinishCreate(const std::shared_ptr<Window>& window, DWORD requested_style);
void HideForDestroy(const std::shared_ptr<Window>& window);

BOOL SetWindowPosOnOwner(const std::shared_ptr<Window>& window,
                         HWND insert_after,
                         int x,
                         int y,
                         int cx,
                         int cy,
                         UINT flags);
// DefWindowProc's share of sizing and hit testing; *handled tells whether
// the message was one of them.
LRESULT DefaultGeometry(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
std::vector<platform::Screen> CurrentScreens();
// The screens headless::SetScreens set.
std::vector<platform::Screen> HeadlessScreens();
RECT WorkAreaFor(const RECT& rect);
bool HitsShapeLocked(const Window& window, POINT point);
// Visible windows containing a screen point, frontmost first: top-levels,
// or the children of `parent`.
std::vector<HWND> CandidatesAt(HWND parent, POINT point);

// Painting helpers (Painting.cpp).
void InvalidateLocked(Window& window,
                      const cairo_region_t* client_region,
                      bool erase,
                      bool children,
                      bool all_children = false);
// The first window of the thread (pre-order) waiting for WM_PAINT.
HWND NextToPaint(Queue& queue);
void AttachHost(Window& window);
// Hands the window's state and the top-levels' order to its host
// (Backend.cpp).
void SyncHostLocked(Window& window);
// What of the client area shows on the store, in client coordinates, and
// where the client origin lies in the store.
cairo_region_t* VisibleClientLocked(const Window& window, POINT* store_origin);
// SetWindowLongPtr's GWL_STYLE and GWL_EXSTYLE (Styles.cpp): returns the
// old value.
LONG_PTR ChangeStyle(const std::shared_ptr<Window>& window, int index, DWORD value);
// DefWindowProc's WM_PRINT (Printing.cpp).
LRESULT DefaultPrint(HWND hwnd, HDC dc, LPARAM flags);

// Input and activation (Input.cpp).
bool TakeInput(Queue& queue, MSG* out, HWND filter, UINT filter_min, UINT filter_max, bool remove);
bool HoverDue(Queue& queue, MSG* out, bool remove, int* wait_ms);
// Drops a window's pending input and tracking (hidden), and its focus,
// activation and capture without messages (destroyed).
void ForgetWindowInput(Queue& queue, HWND hwnd, bool destroyed);
bool Activate(HWND hwnd, WORD how, bool from_mouse);
// Calls that act on the caller's own state take only its own windows: false,
// with the last error set, for another thread's window or none.
bool IsOwnWindow(HWND hwnd);
// The virtual key of pointer button 0 (left), 1 (right) or 2 (middle).
int ButtonVk(int button);
// Marks a key (or button) down or up for GetAsyncKeyState.
void SetAsyncKey(UINT vk, bool down);
// Queues raw input on the thread owning its target (pointer events: the
// capture, else the top-level under the point; keys: the foreground).
void QueueInput(const InputEvent& event, bool pointer);
void RunMoveSizeLoop(HWND hwnd, int edge, POINT start);
// DefWindowProc's share of input, activation and system commands.
LRESULT DefaultInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);
// Attached input (AttachedInput.cpp).
enum class SharedField { kFocus = 0, kActive = 1, kCapture = 2 };
// The window, when it belongs to another thread attached to the caller's.
std::shared_ptr<Window> AttachedPeerWindow(HWND hwnd);
// The caller changed a field: attached threads now see `value`.
void PublishInput(SharedField field, HWND value);
// The attached group's value, when the caller is attached and a member
// published one.
bool ReadSharedInput(SharedField field, HWND* value);
// Hooks (Hooks.cpp): true when a hook chain of this kind exists.
bool HasHooks(const Queue& queue, int id);
LRESULT CallHooks(int id, int code, WPARAM wParam, LPARAM lParam);

}  // namespace platform::window_core
