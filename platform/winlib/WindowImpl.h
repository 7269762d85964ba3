#pragma once
// The window class library: a handle wrapper, windows bound to C++ objects
// with message maps, a dialog shell and the message loop.
//
// A bound object's window procedure is a real, unique WNDPROC from the
// thunk pool, so subclassing chains both ways: a plain GWLP_WNDPROC
// subclasser may store it and call it, and the object may subclass a window
// whose procedure someone else set. UnsubclassWindow fails while someone
// subclassed after us. At WM_NCDESTROY the object unsubclasses (when it still
// can) and forgets its handle; OnFinalMessage runs once the outermost call on
// the object returns, so `delete this` there is safe.
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/dialog/Dialog.h"
#include "platform/window/Window.h"
#include "platform/winlib/ProcThunks.h"

namespace platform {

// The handle wrapper; its only field is the handle.
class Window {
 public:
  HWND m_hWnd = nullptr;

  Window(HWND hwnd = nullptr) : m_hWnd(hwnd) {}
  operator HWND() const { return m_hWnd; }
  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  BOOL DestroyWindow() { return ::DestroyWindow(m_hWnd); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
  }
  BOOL SetWindowText(const char* text) { return ::SetWindowText(m_hWnd, text); }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
  BOOL GetWindowRect(RECT* rect) const { return ::GetWindowRect(m_hWnd, rect); }
  BOOL GetClientRect(RECT* rect) const { return ::GetClientRect(m_hWnd, rect); }
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
  }
  BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) {
    return ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
  }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  HWND GetDlgItem(int id) const;
  int GetDlgCtrlID() const { return static_cast<int>(::GetWindowLongPtr(m_hWnd, GWLP_ID)); }
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)); }
};

// What a message map implements.
class MessageMap {
 public:
  virtual ~MessageMap() = default;
  virtual BOOL ProcessWindowMessage(HWND hWnd,
                                    UINT uMsg,
                                    WPARAM wParam,
                                    LPARAM lParam,
                                    LRESULT& lResult,
                                    DWORD dwMsgMapID = 0) = 0;
};

// Shared machinery of bound windows and dialogs: binding, thunk, final
// message, reflection.
class BoundWindowBase : public MessageMap {
 public:
  virtual ~BoundWindowBase();
  virtual WNDPROC GetWindowProc() { return m_thunk; }
  virtual void OnFinalMessage(HWND) {}

  BoundWindowBase() = default;
  BoundWindowBase(const BoundWindowBase&) = delete;
  BoundWindowBase& operator=(const BoundWindowBase&) = delete;

  // Subclasses an existing window of this thread; FALSE if already bound.
  BOOL SubclassWindow(HWND hwnd);
  // Restores the previous procedure; null (nothing changes) when someone
  // subclassed after us, unless `force`.
  HWND UnsubclassWindow(BOOL force = FALSE);
  // The previous procedure in the chain (the class's, or the subclassed one).
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT DefWindowProc() {
    return m_pCurrentMsg
               ? DefWindowProc(m_pCurrentMsg->message, m_pCurrentMsg->wParam, m_pCurrentMsg->lParam)
               : 0;
  }
  // Sends control traffic (commands, notifications, scrolls, colours and
  // owner drawing) back to its control as message + OCM__BASE.
  LRESULT ReflectNotifications(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  // A control answering a reflected message as the plain one would.
  static BOOL DefaultReflectionHandler(HWND hwnd,
                                       UINT message,
                                       WPARAM wParam,
                                       LPARAM lParam,
                                       LRESULT& result);

 protected:
  HWND Handle() const { return handle_ ? *handle_ : nullptr; }
  void SetHandle(HWND hwnd) {
    if (handle_) *handle_ = hwnd;
  }
  // Binds the object to `hwnd` (first message of a created window).
  bool Bind(HWND hwnd, WNDPROC previous);
  static LRESULT Route(void* object, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The class procedure of every class the library registers: binds the
  // object being created on this thread at the window's first message.
  static LRESULT StartWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The DLGPROC of bound dialogs: binds the object being created on this
  // thread to the dialog at its first message.
  static INT_PTR StartDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT RouteDialog(void* object, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static void SetCreating(BoundWindowBase* object);

  WNDPROC m_pfnSuperWindowProc = ::DefWindowProc;
  WNDPROC m_thunk = nullptr;
  const MSG* m_pCurrentMsg = nullptr;
  HWND* handle_ = nullptr;  // the wrapper's m_hWnd

 private:
  // Around every call into the object: the final message runs when the
  // outermost call returns.
  const MSG* EnterCall(const MSG* current);
  void LeaveCall(const MSG* outer, HWND hwnd);

  int depth_ = 0;
  bool final_pending_ = false;
  bool dialog_ = false;  // bound as a DLGPROC, not a window procedure
};

template <class T, class Base = Window>
class WindowImpl : public Base, public BoundWindowBase {
 public:
  WindowImpl() { handle_ = &this->m_hWnd; }
  ~WindowImpl() override = default;

  // Registers T's class on first use (its name from T::GetWndClassName()
  // when T declares one) and creates the window bound to this object.
  HWND Create(HWND parent,
              RECT rect,
              const char* name = nullptr,
              DWORD style = 0,
              DWORD ex_style = 0,
              UINT id = 0,
              void* param = nullptr) {
    if (this->m_hWnd) {
      ::SetLastError(ERROR_INVALID_PARAMETER);  // already bound
      return nullptr;
    }
    const char* class_name = RegisterOnce();
    SetCreating(this);
    HWND hwnd =
        ::CreateWindowEx(ex_style, class_name, name, style, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, parent,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, param);
    SetCreating(nullptr);
    return hwnd;
  }

  static const char* GetWndClassName() { return nullptr; }

 private:
  // GCC 12 at -O2 takes building and copying the chosen name for a copy
  // past a short string's inline buffer (-Warray-bounds and
  // -Wstringop-overflow, false positives once this is inlined into a
  // window's Create).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  static const char* RegisterOnce() {
    static const std::string name = [] {
      const char* declared = T::GetWndClassName();
      std::string chosen = declared ? declared : std::string("QvWinLib:") + typeid(T).name();
      WNDCLASSEX wc;
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = &BoundWindowBase::StartWindowProc;
      wc.lpszClassName = chosen.c_str();
      ::RegisterClassEx(&wc);
      return chosen;
    }();
    return name.c_str();
  }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

// Dialogs bound to an object: T::IDD names the embedded template, unless T
// declares `static const platform::DialogTemplate* GetDialogTemplate()`
// returning one of its own (the platform's dialogs keep theirs in code). The
// object's DLGPROC is a real procedure from the thunk pool, bound at the
// dialog's first message. A handled message's result goes to DWLP_MSGRESULT,
// except for the messages whose DLGPROC return is the result
// (IsDialogResultMessage: WM_INITDIALOG, WM_CTLCOLOR*, ...). Unhandled
// messages get DefDlgProc's default; DefWindowProc() here answers 0.
template <class T, class Base = Window>
class DialogImpl : public Base, public BoundWindowBase {
 public:
  DialogImpl() { handle_ = &this->m_hWnd; }
  // DialogBoxParam's result; -1 when the object is bound already
  // (ERROR_INVALID_PARAMETER) or the dialog could not be made.
  intptr_t DoModal(HWND owner = ::GetActiveWindow(), LPARAM param = 0) {
    if (this->m_hWnd) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
    modal_ = true;
    SetCreating(this);
    const platform::DialogTemplate* own = T::GetDialogTemplate();
    intptr_t result =
        own ? ::DialogBoxIndirectParam(nullptr, own, owner, &BoundWindowBase::StartDialogProc, param)
            : ::DialogBoxParam(nullptr, MAKEINTRESOURCE(T::IDD), owner,
                               &BoundWindowBase::StartDialogProc, param);
    SetCreating(nullptr);
    modal_ = false;
    return result;
  }
  HWND Create(HWND parent = nullptr, LPARAM param = 0) {
    if (this->m_hWnd) {
      ::SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    modal_ = false;
    SetCreating(this);
    const platform::DialogTemplate* own = T::GetDialogTemplate();
    HWND hwnd = own ? ::CreateDialogIndirectParam(nullptr, own, parent,
                                                  &BoundWindowBase::StartDialogProc, param)
                    : ::CreateDialogParam(nullptr, MAKEINTRESOURCE(T::IDD), parent,
                                          &BoundWindowBase::StartDialogProc, param);
    SetCreating(nullptr);
    return hwnd;
  }
  // Ends a modal dialog; a modeless one is destroyed.
  BOOL EndDialog(intptr_t result) {
    if (!this->m_hWnd) return FALSE;
    return modal_ ? ::EndDialog(this->m_hWnd, result) : ::DestroyWindow(this->m_hWnd);
  }

  static const platform::DialogTemplate* GetDialogTemplate() { return nullptr; }

 private:
  bool modal_ = false;
};

// Message filters see every message the loop retrieves, newest first; a
// TRUE answer takes the message. Idle handlers run when the queue is empty.
class CMessageFilter {
 public:
  virtual ~CMessageFilter() = default;
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};

class CIdleHandler {
 public:
  virtual ~CIdleHandler() = default;
  virtual BOOL OnIdle() = 0;
};

// The thread's message loop. Modal loops of the platform (move, size) do not
// run these filters.
class MessageLoop {
 public:
  static MessageLoop* Current();
  BOOL AddMessageFilter(CMessageFilter* filter);
  BOOL RemoveMessageFilter(CMessageFilter* filter);
  BOOL AddIdleHandler(CIdleHandler* handler);
  BOOL RemoveIdleHandler(CIdleHandler* handler);
  // Until WM_QUIT; returns its exit code.
  int Run();
  // Whether a message re-arms idle processing (moves, paint and the caret
  // blink do not).
  static bool IsIdleMessage(const MSG& msg);

 private:
  std::vector<CMessageFilter*> filters_;
  std::vector<CIdleHandler*> idle_;
};

}  // namespace platform

// Message maps. `bHandled` is preset TRUE; a handler clears it to pass the
// message on.
#define MSG_MAP_BEGIN(theClass)                                                                   \
 public:                                                                                          \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                            DWORD dwMsgMapID = 0) override {                                      \
    BOOL bHandled = TRUE;                                                                         \
    (void)hWnd;                                                                                   \
    (void)wParam;                                                                                 \
    (void)lParam;                                                                                 \
    (void)lResult;                                                                                \
    (void)bHandled;                                                                               \
    switch (dwMsgMapID) {                                                                         \
      case 0:

#define ON_MESSAGE(msg, func)                       \
  if (uMsg == (msg)) {                              \
    bHandled = TRUE;                                \
    lResult = func(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                      \
  }

#define ON_MESSAGE_RANGE(msgFirst, msgLast, func)   \
  if (uMsg >= (msgFirst) && uMsg <= (msgLast)) {    \
    bHandled = TRUE;                                \
    lResult = func(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                      \
  }

#define ON_COMMAND(id, code, func)                                                            \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam) && (code) == HIWORD(wParam)) {             \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

#define ON_COMMAND_ID(id, func)                                                               \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam)) {                                         \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

#define ON_COMMAND_CODE(code, func)                                                           \
  if (uMsg == WM_COMMAND && (code) == HIWORD(wParam)) {                                       \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

#define ON_NOTIFY(id, cd, func)                                                           \
  if (uMsg == WM_NOTIFY && (id) == static_cast<int>(wParam) &&                            \
      (cd) == reinterpret_cast<NMHDR*>(lParam)->code) {                                   \
    bHandled = TRUE;                                                                      \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                            \
  }

#define ON_NOTIFY_CODE(cd, func)                                                          \
  if (uMsg == WM_NOTIFY && (cd) == reinterpret_cast<NMHDR*>(lParam)->code) {              \
    bHandled = TRUE;                                                                      \
    lResult = func(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                            \
  }

#define CHAIN_MSG_MAP(theChainClass)                                                           \
  {                                                                                            \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE; \
  }

#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                                     \
  {                                                                                              \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE; \
  }

#define ALT_MSG_MAP(msgMapID) \
  break;                      \
  case msgMapID:

#define REFLECT_NOTIFICATIONS()                                           \
  {                                                                       \
    bHandled = TRUE;                                                      \
    lResult = this->ReflectNotifications(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                                            \
  }

#define DEFAULT_REFLECTION_HANDLER()                                                              \
  if (::platform::BoundWindowBase::DefaultReflectionHandler(hWnd, uMsg, wParam, lParam, lResult)) \
    return TRUE;

#define MSG_MAP_END() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }
