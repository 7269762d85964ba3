/*
 * Turns Win32-style message box flags into one of four box kinds, hands the box to an installable
 * presenter and turns its answer into the caller's result. ShowMessageBox is the path that the
 * string-table and server-error variants end in: it picks an owner, presents the box and then
 * enables the windows again. The presenter and the error source are shared by threads under one
 * mutex and are copied out before they are called. The main player window is a separate atomic.
 */
#include "foundation/MessageBox.h"

#include <atomic>
#include <mutex>

#include "foundation/log/Logger.h"
#include "platform/resources/Resources.h"
#include "platform/window/Geometry.h"
#include "platform/window/Input.h"
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

namespace {

constexpr const char* kDefaultCaption = "Quorvale";
constexpr UINT kServerUnavailableText = 273;
constexpr int kRpcServerUnavailable = 1722;
// The same error wrapped as an HRESULT: 0x8007 marks a failed Win32 code, and the low word 0x06BA
// is 1722.
constexpr int kRpcServerUnavailableHresult = static_cast<int>(0x800706BA);

// Guards the presenter and the error source; never held while either of them runs.
std::mutex g_mu;
MessageBoxPresenter g_presenter;
std::function<ServerError()> g_error_source;
std::atomic<HWND> g_main_player_window{nullptr};

const char* KindName(EMessageBoxKind kind) {
  switch (kind) {
    case EMessageBoxKind::kWarning:
      return "warning";
    case EMessageBoxKind::kYesNo:
      return "question";
    case EMessageBoxKind::kInfo:
      return "information";
    case EMessageBoxKind::kOkCancel:
      return "OK/Cancel";
  }
  return "?";
}

// Calls a copy of the presenter after the lock is gone. The mutex is not recursive, so a box that
// opens another box or replaces the presenter would otherwise lock up, and other threads would
// wait for as long as the box stays open.
int Present(EMessageBoxKind kind, const CString& text, const CString& caption, HWND owner) {
  MessageBoxPresenter presenter;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    presenter = g_presenter;
  }
  if (presenter) return presenter(kind, text, caption, owner);
  GetLogger()->Warning("Message box (%s) not shown, no window kit: %s: %s", KindName(kind),
                       caption.GetString(), text.GetString());
  return ClosedMessageBoxAnswer(kind);
}

}  // namespace

// The icon is tested first and wins over the buttons: MB_OKCANCEL with MB_ICONQUESTION gives the
// yes/no box, and MB_YESNO with MB_ICONEXCLAMATION gives a warning whose result is 0. The buttons
// count only when there is no icon, so type 0, which is MB_OK, gives a warning that returns its
// answer.
MessageBoxChoice ChooseMessageBox(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONQUESTION:
      return {EMessageBoxKind::kYesNo, true};
    case MB_ICONEXCLAMATION:
      return {EMessageBoxKind::kWarning, false};
    case 0:
      break;
    default:
      return {EMessageBoxKind::kInfo, false};
  }
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      return {EMessageBoxKind::kWarning, true};
    case MB_OKCANCEL:
      return {EMessageBoxKind::kOkCancel, true};
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return {EMessageBoxKind::kYesNo, true};
    default:
      return {EMessageBoxKind::kInfo, false};
  }
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_presenter = std::move(presenter);
}

int ClosedMessageBoxAnswer(EMessageBoxKind kind) {
  switch (kind) {
    case EMessageBoxKind::kYesNo:
      return IDNO;
    case EMessageBoxKind::kInfo:
      return 0;
    case EMessageBoxKind::kWarning:
    case EMessageBoxKind::kOkCancel:
      break;
  }
  return IDCANCEL;
}

void SetMainPlayerWindow(HWND hwnd) {
  g_main_player_window = hwnd;
}

HWND GetMainPlayerWindow() {
  return g_main_player_window;
}

// Climbs from the given window, or the main player window, past child windows, since only a
// top-level window can own a box. A null result means there was no window to start from.
HWND GetSafeOwner(HWND window, HWND* disabledTop) {
  HWND parent = window ? window : GetMainPlayerWindow();
  while (parent && (GetWindowLongPtr(parent, GWL_STYLE) & WS_CHILD))
    parent = GetParent(parent);
  HWND top = parent ? GetAncestor(parent, GA_ROOTOWNER) : nullptr;
  // Only a window found here is swapped for its last active popup; a window the caller named is
  // kept.
  if (!window && parent) parent = GetLastActivePopup(parent);
  if (disabledTop) {
    *disabledTop = nullptr;
    // A top window that is already disabled is not reported, so the caller will not enable
    // something that another modal state had disabled.
    if (top && IsWindowEnabled(top) && top != parent) {
      *disabledTop = top;
      EnableWindow(top, FALSE);
    }
  }
  return parent;
}

int ShowMessageBox(const char* text, UINT type, const char* caption, HWND owner) {
  HWND disabled = nullptr;
  HWND boxOwner = owner;
  if (!owner) {
    boxOwner = GetSafeOwner(nullptr, &disabled);
    // The popup chosen as owner may itself be disabled; the window just disabled above it must
    // stay so until the box closes.
    if (boxOwner && boxOwner != disabled) EnableWindow(boxOwner, TRUE);
  }
  CString shownCaption = caption && *caption ? caption : kDefaultCaption;
  MessageBoxChoice choice = ChooseMessageBox(type);
  int answer = Present(choice.kind, CString(text ? text : ""), shownCaption, boxOwner);
  // Undoes the disabling from above, or enables the owner the caller passed, so that the user can
  // go on working in it.
  if (disabled) {
    EnableWindow(disabled, TRUE);
  } else if (owner) {
    EnableWindow(owner, TRUE);
  }
  return choice.returnsAnswer ? answer : 0;
}

int ShowMessageBoxRes(UINT textId, UINT type, const char* caption, HWND owner) {
  std::string text = platform::LoadString(textId);
  // A missing text is logged, but the box still appears, with an empty text.
  if (text.empty()) GetLogger()->Warning("Message box text %u is not in the string table", textId);
  return ShowMessageBox(text.c_str(), type, caption, owner);
}

void SetServerErrorSource(std::function<ServerError()> source) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_error_source = std::move(source);
}

ServerError GetLastServerError() {
  std::function<ServerError()> source;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    source = g_error_source;
  }
  return source ? source() : ServerError{};
}

CString GetLastServerErrorText() {
  ServerError error = GetLastServerError();
  CString text;
  text.Format("%08X - %s", static_cast<unsigned>(error.code), error.message.GetString());
  return text;
}

int GetLastServerErrorCode() {
  return GetLastServerError().code;
}

// A nonzero code adds the server's message and the code under the caller's text: "Save failed",
// code 5 and message "Denied" give "Save failed", "Denied." and "Error Code: 5 (00000005)" on
// three lines. An unreachable server replaces the caller's text entirely. With code 0 the caller's
// text stands alone, or the server's message if that text is empty.
CString ServerErrorMessageText(const char* text, const ServerError& error) {
  const char* own = text ? text : "";
  CString shown;
  if (error.code == kRpcServerUnavailable || error.code == kRpcServerUnavailableHresult) {
    shown = platform::LoadString(kServerUnavailableText);
  } else if (error.code != 0) {
    shown.Format("%s%s%s.\nError Code: %d (%08X)", own, *own ? "\n" : "", error.message.GetString(),
                 error.code, static_cast<unsigned>(error.code));
  } else {
    shown = *own ? own : error.message.GetString();
  }
  return shown;
}

int ShowServerErrorMessage(UINT type, const char* text) {
  return ShowMessageBox(ServerErrorMessageText(text, GetLastServerError()), type);
}
