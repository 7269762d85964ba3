#pragma once
// Win32-style waitable kernel objects: mutexes and events, unnamed or named.
// Handles are never reused while the process runs, so a stale handle fails
// cleanly. A name is shared by every process of this user: the first creator
// makes the object, a later creator gets the same object and
// ERROR_ALREADY_EXISTS, and the name is free again once every process that
// had it open has closed it or ended (lock files with flock in the runtime
// folder; the kernel drops a dead process's locks, so a crashed holder
// leaves no stale name or owned mutex behind).
//
// Mutexes are recursive and owned by a thread; a thread that ends while
// owning one hands it to the next waiter of this process as abandoned.
// Events are manual- or auto-reset; an auto-reset event releases exactly one
// waiter per SetEvent. Waits on events sleep in poll(), so the window layer
// can wait on events and its message queue at once.
#include <poll.h>

#include <span>
#include <vector>

#include "platform/types.h"

using HANDLE = void*;
struct SECURITY_ATTRIBUTES;

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

// Null when it fails (GetLastError says why). With a name that already
// exists, the existing object is returned, initialOwner and the initial
// state are ignored, and GetLastError() is ERROR_ALREADY_EXISTS; otherwise
// it is 0. A name held by an object of the other kind fails with
// ERROR_INVALID_HANDLE.
HANDLE CreateMutex(SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const char* name);
HANDLE CreateEvent(SECURITY_ATTRIBUTES* attributes,
                   BOOL manualReset,
                   BOOL initialState,
                   const char* name);
// Null with ERROR_FILE_NOT_FOUND (2) when no process has the name open.
HANDLE OpenMutex(DWORD access, BOOL inherit, const char* name);
HANDLE OpenEvent(DWORD access, BOOL inherit, const char* name);

BOOL ReleaseMutex(HANDLE mutex);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL CloseHandle(HANDLE handle);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits for any one of the events (waitAll must be FALSE); returns
// WAIT_OBJECT_0 + the lowest index that is signalled. A mutex can only be
// waited for on its own (ERROR_NOT_SUPPORTED otherwise).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

namespace platform {

// What the window layer waits for besides events: its queue and the
// thread's wait sources.
class ExtraWait {
 public:
  virtual ~ExtraWait() = default;
  // Asked before every sleep: whether the wait is over. May shorten that
  // sleep through *max_wait_ms (-1: no limit).
  virtual bool Ready(int* max_wait_ms) = 0;
  // Adds descriptors polled with the events for one sleep; may shorten it.
  virtual void Prepare(std::vector<pollfd>* fds, int* timeout_ms) = 0;
  // After that sleep, with the descriptors Prepare added, as polled.
  virtual void Dispatch(std::span<const pollfd> fds) = 0;
};

// Waits for one of the events or for extra (may be null) to be ready.
// Returns WAIT_OBJECT_0 + the event's index, + count for extra, WAIT_TIMEOUT
// or WAIT_FAILED.
DWORD WaitForEventsOr(DWORD count, const HANDLE* handles, DWORD milliseconds, ExtraWait* extra);

}  // namespace platform
