/*
 * Connects window messages to C++ objects and runs a thread's message loop. Creation parks the
 * object in a thread-local; the window's first message reaches a shared start procedure, which
 * takes the object, gives it a thunk of its own and replays the message through it. From then on
 * the thunk leads to Route or RouteDialog, which ask the message map first and the previous
 * procedure or dialog default second. Every such call is bracketed by EnterCall and LeaveCall,
 * whose depth count decides when a destroyed window's object is released.
 */
#include "platform/winlib/WindowImpl.h"

#include <algorithm>

#include "platform/Win32Errors.h"

namespace platform {

namespace {
// Per thread, because window creation sends its first messages synchronously on the creating
// thread. Whichever start procedure runs first takes the pointer.
thread_local BoundWindowBase* t_creating = nullptr;
}  // namespace

// Searches direct children only, in z-order; with duplicate ids the topmost child wins.
HWND Window::GetDlgItem(int id) const {
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (::GetWindowLongPtr(child, GWLP_ID) == id) return child;
  }
  return nullptr;
}

// The wrapper holding the handle is a base class listed before this one in WindowImpl and
// DialogImpl, so it is destroyed later and Handle() still works here.
BoundWindowBase::~BoundWindowBase() {
  if (!m_thunk) return;
  // Deleted while still bound: unlink when we are the current procedure;
  // when a later subclass still calls ours, it keeps passing messages on to
  // the one before us until the window goes, so the class below still sees
  // its WM_NCDESTROY.
  HWND hwnd = Handle();
  if (dialog_ && hwnd &&
      reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, DWLP_DLGPROC)) == m_thunk) {
    ::SetWindowLongPtr(hwnd, DWLP_DLGPROC, 0);
  } else if (hwnd &&
             reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, GWLP_WNDPROC)) == m_thunk) {
    ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
  } else if (!dialog_ && hwnd && ::IsWindow(hwnd)) {
    // The thunk now belongs to the forwarding record, which frees it after WM_NCDESTROY; hence the
    // return before FreeThunk.
    ForwardThunk(m_thunk, m_pfnSuperWindowProc);
    return;
  }
  FreeThunk(m_thunk);
}

void BoundWindowBase::SetCreating(BoundWindowBase* object) {
  t_creating = object;
}

// Allocates first, so a full pool leaves the object unchanged. The handle and previous procedure
// are stored before the thunk is installed, so a message arriving through it finds them set.
bool BoundWindowBase::Bind(HWND hwnd, WNDPROC previous) {
  WNDPROC thunk = AllocateThunk(this, &BoundWindowBase::Route);
  if (!thunk) return false;
  m_thunk = thunk;
  m_pfnSuperWindowProc = previous ? previous : ::DefWindowProc;
  SetHandle(hwnd);
  ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(thunk));
  return true;
}

LRESULT BoundWindowBase::StartWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  BoundWindowBase* self = t_creating;
  if (!self) return ::DefWindowProc(hwnd, message, wParam, lParam);
  // Cleared before any handler runs, so a child window created by a handler cannot bind to this
  // same object.
  t_creating = nullptr;
  // FALSE in answer to WM_NCCREATE makes window creation fail.
  if (!self->Bind(hwnd, ::DefWindowProc)) return message == WM_NCCREATE ? FALSE : 0;
  return self->m_thunk(hwnd, message, wParam, lParam);
}

// Returns the message of the enclosing call; the caller hands it back to LeaveCall, so nested
// messages restore m_pCurrentMsg like a stack.
const MSG* BoundWindowBase::EnterCall(const MSG* current) {
  const MSG* outer = m_pCurrentMsg;
  m_pCurrentMsg = current;
  ++depth_;
  return outer;
}

void BoundWindowBase::LeaveCall(const MSG* outer, HWND hwnd) {
  m_pCurrentMsg = outer;
  // Example: a WM_CLOSE handler (depth 1) destroys the window, and WM_NCDESTROY arrives nested at
  // depth 2. Leaving that call gives depth 1, so nothing happens yet; when the WM_CLOSE call
  // leaves, depth is 0 and the final message runs.
  if (--depth_ == 0 && final_pending_) {
    final_pending_ = false;
    FreeThunk(m_thunk);
    m_thunk = nullptr;
    m_pfnSuperWindowProc = ::DefWindowProc;
    SetHandle(nullptr);
    OnFinalMessage(hwnd);  // may delete the object: nothing touches it after
  }
}

// Uses the object again after the map returns, so a handler must not delete it; OnFinalMessage is
// the place for that.
LRESULT BoundWindowBase::Route(void* object,
                               HWND hwnd,
                               UINT message,
                               WPARAM wParam,
                               LPARAM lParam) {
  auto* self = static_cast<BoundWindowBase*>(object);
  // Lives on this stack frame, so m_pCurrentMsg is valid only during the call. Its time and point
  // are zero.
  MSG current{hwnd, message, wParam, lParam, 0, {}};
  const MSG* outer = self->EnterCall(&current);
  LRESULT result = 0;
  if (!self->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0)) {
    result = ::CallWindowProc(self->m_pfnSuperWindowProc, hwnd, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, GWLP_WNDPROC)) == self->m_thunk) {
      ::SetWindowLongPtr(hwnd, GWLP_WNDPROC,
                         reinterpret_cast<LONG_PTR>(self->m_pfnSuperWindowProc));
    }
    self->final_pending_ = true;
  }
  self->LeaveCall(outer, hwnd);
  // A local copy, still valid if OnFinalMessage deleted the object.
  return result;
}

namespace {
// A bound dialog's default processing is DefDlgProc's, after the DLGPROC
// returns FALSE.
LRESULT NoDefault(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}
}  // namespace

// Does not use Bind, which would replace the dialog's window procedure; only the DLGPROC slot
// changes here.
INT_PTR BoundWindowBase::StartDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  BoundWindowBase* self = t_creating;
  if (!self) return FALSE;
  t_creating = nullptr;
  WNDPROC thunk = AllocateThunk(self, &BoundWindowBase::RouteDialog);
  if (!thunk) return FALSE;
  self->m_thunk = thunk;
  self->dialog_ = true;
  self->m_pfnSuperWindowProc = &NoDefault;
  self->SetHandle(hwnd);
  ::SetWindowLongPtr(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(thunk));
  return thunk(hwnd, message, wParam, lParam);
}

LRESULT BoundWindowBase::RouteDialog(void* object,
                                     HWND hwnd,
                                     UINT message,
                                     WPARAM wParam,
                                     LPARAM lParam) {
  auto* self = static_cast<BoundWindowBase*>(object);
  MSG current{hwnd, message, wParam, lParam, 0, {}};
  const MSG* outer = self->EnterCall(&current);
  LRESULT result = 0;
  INT_PTR answer = FALSE;
  if (self->ProcessWindowMessage(hwnd, message, wParam, lParam, result, 0)) {
    // For these messages the dialog manager reads the return value itself. For others TRUE means
    // handled, and the result travels in DWLP_MSGRESULT.
    if (IsDialogResultMessage(message)) {
      answer = result;
    } else {
      ::SetWindowLongPtr(hwnd, DWLP_MSGRESULT, result);
      answer = TRUE;
    }
  }
  if (message == WM_NCDESTROY) {
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, DWLP_DLGPROC)) == self->m_thunk) {
      ::SetWindowLongPtr(hwnd, DWLP_DLGPROC, 0);
    }
    self->final_pending_ = true;
  }
  self->LeaveCall(outer, hwnd);
  return answer;
}

BOOL BoundWindowBase::SubclassWindow(HWND hwnd) {
  if (Handle() || m_thunk) return FALSE;
  if (!::IsWindow(hwnd)) {
    ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (::GetWindowThreadProcessId(hwnd, nullptr) != ::GetCurrentThreadId()) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  WNDPROC previous = reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, GWLP_WNDPROC));
  return Bind(hwnd, previous) ? TRUE : FALSE;
}

HWND BoundWindowBase::UnsubclassWindow(BOOL force) {
  HWND hwnd = Handle();
  if (!hwnd || !m_thunk) return nullptr;
  // With `force`, the later subclasser is cut out of the chain as well, since the window goes
  // straight back to the procedure before ours.
  if (reinterpret_cast<WNDPROC>(::GetWindowLongPtr(hwnd, GWLP_WNDPROC)) != m_thunk && !force) {
    return nullptr;  // someone subclassed after us
  }
  ::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
  FreeThunk(m_thunk);
  m_thunk = nullptr;
  m_pfnSuperWindowProc = ::DefWindowProc;
  SetHandle(nullptr);
  return hwnd;
}

LRESULT BoundWindowBase::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::CallWindowProc(m_pfnSuperWindowProc, Handle(), message, wParam, lParam);
}

// Expects `handled` preset to TRUE and only ever clears it. WM_COMMAND from a menu has lParam 0,
// so it finds no child and stays unhandled.
LRESULT BoundWindowBase::ReflectNotifications(UINT message,
                                              WPARAM wParam,
                                              LPARAM lParam,
                                              BOOL& handled) {
  HWND child = nullptr;
  if (message == WM_COMMAND || message == WM_HSCROLL || message == WM_VSCROLL ||
      (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC)) {
    child = reinterpret_cast<HWND>(lParam);
  } else if (message == WM_NOTIFY && lParam) {
    child = reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
  } else if (wParam != 0 && lParam) {
    // Owner-draw traffic of controls; wParam 0 is a menu's.
    if (message == WM_DRAWITEM)
      child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
    else if (message == WM_DELETEITEM)
      child = reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem;
    else if (message == WM_COMPAREITEM)
      child = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem;
    else if (message == WM_MEASUREITEM && Handle())
      child = ::GetDlgItem(Handle(), static_cast<int>(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID));
  }
  if (!child || !::IsWindow(child)) {
    handled = FALSE;
    return 1;
  }
  return ::SendMessage(child, OCM__BASE + message, wParam, lParam);
}

BOOL BoundWindowBase::DefaultReflectionHandler(HWND hwnd,
                                               UINT message,
                                               WPARAM wParam,
                                               LPARAM lParam,
                                               LRESULT& result) {
  // Accepts OCM__BASE up to, but not including, OCM__BASE + WM_USER: the reflected forms of system
  // messages. Otherwise `result` is untouched.
  if (message < OCM__BASE || message >= OCM__BASE + WM_USER) return FALSE;
  result = ::DefWindowProc(hwnd, message - OCM__BASE, wParam, lParam);
  return TRUE;
}

MessageLoop* MessageLoop::Current() {
  thread_local MessageLoop loop;
  return &loop;
}

// Stores the bare pointer without owning it, so a filter must be removed before it is destroyed.
// Adding one twice keeps two entries, and each removal drops one.
BOOL MessageLoop::AddMessageFilter(CMessageFilter* filter) {
  if (!filter) return FALSE;
  filters_.push_back(filter);
  return TRUE;
}

BOOL MessageLoop::RemoveMessageFilter(CMessageFilter* filter) {
  auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it == filters_.end()) return FALSE;
  filters_.erase(it);
  return TRUE;
}

BOOL MessageLoop::AddIdleHandler(CIdleHandler* handler) {
  if (!handler) return FALSE;
  idle_.push_back(handler);
  return TRUE;
}

BOOL MessageLoop::RemoveIdleHandler(CIdleHandler* handler) {
  auto it = std::find(idle_.begin(), idle_.end(), handler);
  if (it == idle_.end()) return FALSE;
  idle_.erase(it);
  return TRUE;
}

// If WM_PAINT re-armed idling, an idle handler that invalidates a window would keep the loop
// spinning: idle, paint, idle again.
bool MessageLoop::IsIdleMessage(const MSG& msg) {
  return msg.message != WM_MOUSEMOVE && msg.message != WM_NCMOUSEMOVE && msg.message != WM_PAINT &&
         msg.message != WM_SYSTIMER;
}

int MessageLoop::Run() {
  bool idle = true;
  MSG msg;
  for (;;) {
    // Peeks without removing, so GetMessage below still gets the message. Handlers run once per
    // quiet spell, then the loop blocks.
    while (idle && !::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      // A handler may remove itself (or others) while running.
      auto handlers = idle_;
      for (auto* handler : handlers) {
        if (std::find(idle_.begin(), idle_.end(), handler) != idle_.end()) handler->OnIdle();
      }
      idle = false;
    }
    BOOL got = ::GetMessage(&msg, nullptr, 0, 0);
    if (got == -1) continue;
    if (!got) break;
    bool taken = false;
    auto filters = filters_;
    for (auto it = filters.rbegin(); it != filters.rend() && !taken; ++it) {
      // Works from a copy but checks the live list, so a filter removed by an earlier one is not
      // called; one added meanwhile waits for the next message.
      if (std::find(filters_.begin(), filters_.end(), *it) != filters_.end()) {
        taken = (*it)->PreTranslateMessage(&msg) != FALSE;
      }
    }
    if (!taken) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
    // Messages taken by a filter re-arm idling too.
    if (IsIdleMessage(msg)) idle = true;
  }
  // The loop ends on WM_QUIT, whose wParam is the exit code.
  return static_cast<int>(msg.wParam);
}

}  // namespace platform
