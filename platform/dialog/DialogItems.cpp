/*
 * Reads and writes dialog controls by id. Most calls resolve the id through GetDlgItem, which also
 * sets the last error on failure, and then send a message or a text call to the control found. The
 * integer calls convert to and from the control's text, and MapDialogRect needs a window
 * registered in DefDlgProc.cpp.
 */
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Win32Errors.h"
#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogState.h"

using namespace platform::dialog;

// Searches direct children only, and the first match wins when an id occurs twice.
HWND GetDlgItem(HWND dialog, int id) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (static_cast<int>(GetWindowLongPtr(child, GWLP_ID)) == id) return child;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND control) {
  if (!IsWindow(control)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(GetWindowLongPtr(control, GWLP_ID));
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowText(control, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) {
    // Leaves an empty string, so a caller that ignores the result does not read old buffer
    // contents.
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowText(control, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The longest value, "-2147483648", takes 12 bytes with its terminator.
  char text[16];
  if (isSigned) {
    snprintf(text, sizeof text, "%d", static_cast<int>(value));
  } else {
    snprintf(text, sizeof text, "%u", value);
  }
  return SetDlgItemText(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  // Set first, so every early return below reports failure; only a fully checked number turns it
  // to TRUE.
  if (translated) *translated = FALSE;
  HWND control = GetDlgItem(dialog, id);
  if (!control) return 0;
  // The extra byte is for the terminator GetWindowText writes; the resize then drops it and
  // anything not copied.
  std::string text(static_cast<size_t>(GetWindowTextLength(control)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(control, text.data(), static_cast<int>(text.size()))));
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return 0;
  std::string number = text.substr(begin, end - begin + 1);
  // A minus counts only for signed reads: "-5" has its digits from index 1, a lone "-" is refused,
  // and "+5" fails the digit test.
  size_t digits = number[0] == '-' && isSigned ? 1 : 0;
  if (digits >= number.size()) return 0;
  for (size_t i = digits; i < number.size(); ++i) {
    if (!isdigit(static_cast<unsigned char>(number[i]))) return 0;
  }
  errno = 0;
  long long value = strtoll(number.c_str(), nullptr, 10);
  // Parsing in 64 bits lets the 32-bit limits be tested: unsigned 4294967295 passes, 4294967296
  // does not. errno catches text too long even for 64 bits.
  bool fits = errno == 0 && (isSigned ? value >= INT32_MIN && value <= INT32_MAX
                                      : value >= 0 && value <= static_cast<long long>(UINT32_MAX));
  if (!fits) return 0;
  if (translated) *translated = TRUE;
  // A signed -1 comes back as 0xFFFFFFFF; the caller casts it to int.
  return static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return FALSE;
  SendMessage(control, kBmSetCheck, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // 0 stands for both an unchecked button and a missing one; only the last error tells them apart.
  return control ? static_cast<UINT>(SendMessage(control, kBmGetCheck, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (first > last || check < first || check > last) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Goes by id, not by WS_GROUP: for 10..12 with check 11, buttons 10 and 12 are cleared. If no
  // child has the id `check`, the others are still cleared and the call succeeds.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    int id = static_cast<int>(GetWindowLongPtr(child, GWLP_ID));
    if (id >= first && id <= last) SendMessage(child, kBmSetCheck, id == check ? 1 : 0, 0);
  }
  return TRUE;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SendMessage(control, message, wParam, lParam) : 0;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!FindDialog(dialog)) {
    SetLastError(ERROR_WINDOW_NOT_DIALOG);
    return FALSE;
  }
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *rect = platform::DialogUnitsToPixels(*rect);
  return TRUE;
}
