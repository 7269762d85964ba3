#pragma once
// The loop organizer: one dialog per program, made on first use, that lists
// the user's loops or shows a web page of the service in its browser.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and logged;
// no window is shown.
#include "platform/CString.h"
#include "platform/window/Window.h"

class CLoopOrganizerDlg {
 public:
  static CLoopOrganizerDlg* Instance();
  // Safe when there is none.
  static void DestroyInstance();

  // The list of loops, browser hidden; the list is filled again.
  void ShowLoopList(HWND owner);
  // The browser at `url`; an empty URL keeps the last page.
  void ShowWebPage(HWND owner, const CString& url);

 private:
  CLoopOrganizerDlg() = default;
  ~CLoopOrganizerDlg() = default;
};
