#pragma once
// The dialogs of this floor as the shell core asks for them; the program
// installs one as CPlayerModule's m_sharingDialogs at start.
#include "shell/core/interfaces/ISharingDialogs.h"

class CSharingDialogs : public ISharingDialogs {
 public:
  intptr_t RunUserProfileDlg(HWND owner, bool registration) override;
};
