#pragma once
// Windows and window messages, headless: the base every window of the
// program and the notification center stand on.
//
// Guarantees:
// - An HWND is never reused while the process runs, so IsWindow of a
//   destroyed window stays false and a message for it goes nowhere.
// - A window belongs to the thread that created it; its window procedure
//   only ever runs on that thread.
// - Each thread that owns windows (or waits in the message functions) has
//   one message queue. Posted messages of one sender to one window arrive
//   in the order they were posted.
// - SendMessage calls the procedure directly on the owning thread and
//   blocks across threads; while blocked, the sender still serves messages
//   sent to its own windows, so two threads sending to each other do not
//   deadlock. A message sent to a window that dies, or whose thread ends,
//   before it is served returns 0.
// - Waiting (GetMessage, WaitMessage, MsgWaitForMultipleObjects) sleeps in
//   poll() on the thread's own eventfd, which posts, sends and timers of any
//   thread wake; nothing polls in a loop.
// - Messages still queued for a window when it is destroyed, or when its
//   thread ends, are dropped; a message posted with a drop function has
//   that function called for it then, so what it carries is not leaked.
//
// When a thread ends, its windows are destroyed without further messages.
#include <cstdint>
#include <string>

#include "platform/threading/KernelObjects.h"
#include "platform/types.h"
#include "platform/window/WindowDrawing.h"

struct HWND__;
using HWND = HWND__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using ATOM = WORD;
using LONG_PTR = intptr_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

struct WNDCLASSEX {
  UINT cbSize = sizeof(WNDCLASSEX);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
  HICON hIconSm = nullptr;
};

struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr DWORD WS_CHILD = 0x40000000;

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_USERDATA = -21;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_ALLINPUT = 0x04FF;

constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// Window classes are per process; names compare without case. The system
// classes exist before any lookup and cannot be unregistered
// (ERROR_ACCESS_DENIED): "#32770" (WC_DIALOG, atom 0x8002), whose procedure
// is the dialog manager's DefDlgProc (platform/dialog/Dialog.h).
inline const char* const WC_DIALOG = reinterpret_cast<const char*>(0x8002);
constexpr int DLGWINDOWEXTRA = 30;
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ATOM RegisterClassEx(const WNDCLASSEX* windowClass);
BOOL UnregisterClass(const char* className, HINSTANCE instance);
// A class that behaves like the built-in ones (the standard controls): it
// cannot be unregistered. Fails like RegisterClassEx.
ATOM RegisterSystemClass(const WNDCLASSEX* windowClass);
BOOL GetClassInfoEx(HINSTANCE instance, const char* className, WNDCLASSEX* windowClass);

// Sends WM_NCCREATE (FALSE cancels), WM_NCCALCSIZE, WM_CREATE (-1 cancels)
// with a CREATESTRUCT, then WM_SIZE and WM_MOVE, and shows the window when
// WS_VISIBLE is set, before it returns. A child (WS_CHILD with a parent) is
// destroyed with its parent; for a top-level, the parent argument is the
// owner, and owned windows are destroyed before their owner.
HWND CreateWindowEx(DWORD exStyle,
                    const char* className,
                    const char* windowName,
                    DWORD style,
                    int x,
                    int y,
                    int width,
                    int height,
                    HWND parent,
                    HMENU menu,
                    HINSTANCE instance,
                    void* param);
// Only on the owning thread: destroys owned windows, hides the window, sends
// WM_DESTROY, destroys the children, sends WM_NCDESTROY, then the handle is
// dead. Focus, capture and activation leave it first.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// GWLP_WNDPROC replaces the procedure (subclassing); a non-negative index
// reads or writes the class's window extra bytes.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
BOOL SetWindowText(HWND hwnd, const char* text);
int GetWindowText(HWND hwnd, char* buffer, int size);
int GetWindowTextLength(HWND hwnd);

// A null window posts to the calling thread. Fails (FALSE) for a dead
// window or a queue already holding 10000 messages.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Serves sent messages, then returns posted messages, then WM_QUIT, then
// due WM_TIMER. A filter window of (HWND)-1 takes thread messages only.
// GetMessage returns 0 for WM_QUIT and -1 for an invalid filter window.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
LRESULT DispatchMessage(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
// Returns when the queue holds something to retrieve. Like every wait of
// this layer, it serves messages sent to the thread's windows meanwhile.
BOOL WaitMessage();
// Waits for one of the events or for input in the calling thread's queue
// (result WAIT_OBJECT_0 + count); waitAll must be FALSE. Event handles only.
// A wakeMask of QS_SENDMESSAGE alone waits only for sent messages: it
// serves those that arrive and then returns WAIT_OBJECT_0 + count, while
// posted messages, input and timers stay queued and do not end the wait.
// Any other mask waits for all input.
DWORD MsgWaitForMultipleObjects(DWORD count,
                                const HANDLE* handles,
                                BOOL waitAll,
                                DWORD milliseconds,
                                DWORD wakeMask);

// A null window makes a thread timer with a new id. WM_TIMER is made by the
// owning thread's queue when due (never more than one pending per timer),
// with the TIMERPROC, if any, in lParam; DispatchMessage calls it.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// The same number for the same name (without case) in every process of
// this user, in 0xC000-0xFFFF; 0 when the name is empty or too long or the
// range is used up.
UINT RegisterWindowMessage(const char* name);

namespace platform {
// The name a registered number was first given, in its first spelling;
// false for a number nobody registered.
bool RegisteredMessageName(UINT number, std::string* name);
}  // namespace platform

namespace platform {

// Called, on whichever thread drops it, for a message that was accepted
// but is discarded undelivered (its window or thread died first).
using MessageDropFn = void (*)(UINT message, WPARAM wParam, LPARAM lParam);

// PostMessage whose message carries a drop function. On FALSE nothing was
// queued and the drop function is not called: the caller still owns what
// the message carries.
bool PostMessageWithDrop(HWND hwnd,
                         UINT message,
                         WPARAM wParam,
                         LPARAM lParam,
                         MessageDropFn on_drop);

}  // namespace platform

#include "platform/window/Animation.h"
#include "platform/window/Geometry.h"
#include "platform/window/Hooks.h"
#include "platform/window/Input.h"
#include "platform/window/Painting.h"
