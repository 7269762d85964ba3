#pragma once
// The sharing, comment and account dialogs that the shell core opens, which
// sit a floor above it. The program fills CPlayerModule's m_sharingDialogs
// with the real ones at start; until then (and in tests that install none)
// the shell core shows nothing and takes every dialog as cancelled.
#include <cstdint>

struct HWND__;
using HWND = HWND__*;

class ISharingDialogs {
 public:
  virtual ~ISharingDialogs() = default;
  // The profile dialog (dialog 812), modal over `owner`: the registration
  // layout of the first run, or the edit layout. IDOK (1) when the user
  // saved the profile, another result otherwise.
  virtual intptr_t RunUserProfileDlg(HWND owner, bool registration) = 0;
};
